// SPDX-License-Identifier: MIT
#if defined(_WIN32)
#error "kerberos_realm_posix.cpp is for POSIX systems"
#endif

#include "servers/kerberos_realm.h"

#include "servers/child_process_posix.h"
#include "servers/sockets.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace tzl::test
{

namespace
{

constexpr const char *Kdc = "/usr/sbin/krb5kdc";
constexpr const char *Tools[] = {"/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local", "/usr/bin/kinit",
                                 "/usr/bin/kdestroy"};
// The user's password: a throwaway of the throwaway realm.
constexpr const char *Password = "realm-of-the-test";

} // namespace

// One missing or non-executable program is enough for false, because the constructor needs the KDC
// and the tools together.
bool KerberosRealm::available()
{
    if (::access(Kdc, X_OK) != 0)
        return false;
    for (const char *tool : Tools)
        if (::access(tool, X_OK) != 0)
            return false;
    return true;
}

std::string KerberosRealm::unavailableReason()
{
    return "MIT krb5's KDC and tools are not installed (krb5-kdc, krb5-admin-server, krb5-user)";
}

// Runs the command through the shell inside the realm's folder and appends its output to
// tools.log, so the exception thrown on a non-zero status can carry what the tool printed.
void KerberosRealm::run(const std::string &command)
{
    const std::string line =
        "cd '" + folder_ + "' && " + command + " >>'" + folder_ + "/tools.log' 2>&1";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("the realm's step failed: " + command + "\n" + log());
}

KerberosRealm::KerberosRealm()
{
    char folder[] = "/tmp/tzl-kerberos-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        throw std::runtime_error("cannot create a temporary folder for the realm");
    folder_ = folder;
    // squid's helper reads the keytab as squid's own user.
    ::chmod(folder_.c_str(), 0755);
    // Chosen before either file is written: krb5.conf sends clients to this port and kdc.conf
    // makes the KDC listen on it, so the two must agree.
    port_ = sockets::closedLoopbackPort();
    const std::string port = std::to_string(port_);
    {
        std::ofstream out(folder_ + "/krb5.conf");
        out << "[libdefaults]\n default_realm = " << Realm
            << "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n rdns = false\n"
            << " dns_canonicalize_hostname = false\n"
            << "[realms]\n " << Realm << " = {\n  kdc = 127.0.0.1:" << port << "\n }\n"
            << "[domain_realm]\n 127.0.0.1 = " << Realm << "\n";
    }
    {
        std::ofstream out(folder_ + "/kdc.conf");
        out << "[kdcdefaults]\n kdc_listen = 127.0.0.1:" << port
            << "\n kdc_tcp_listen = 127.0.0.1:" << port << "\n"
            << "[realms]\n " << Realm << " = {\n  database_name = " << folder_
            << "/principal\n  key_stash_file = " << folder_ << "/stash\n  acl_file = " << folder_
            << "/kadm5.acl\n }\n"
            << "[logging]\n kdc = FILE:" << folder_ << "/kdc.log\n";
    }
    const char *config = std::getenv("KRB5_CONFIG");
    const char *cache = std::getenv("KRB5CCNAME");
    // The flags tell an unset variable from an empty one, which the saved strings alone cannot;
    // cleanUp() unsets the former and restores the latter.
    hadConfig_ = config != nullptr;
    hadCache_ = cache != nullptr;
    savedConfig_ = config ? config : "";
    savedCache_ = cache ? cache : "";
    ::setenv("KRB5_CONFIG", (folder_ + "/krb5.conf").c_str(), 1);
    ::setenv("KRB5_KDC_PROFILE", (folder_ + "/kdc.conf").c_str(), 1);
    ::setenv("KRB5CCNAME", ("FILE:" + folder_ + "/tickets").c_str(), 1);

    // The destructor does not run for an object whose constructor throws, so a failing step has to
    // undo the environment, the KDC and the folder here.
    try {
        const std::string realm = Realm;
        // With -s the master key goes to the stash file, from which the KDC opens the database
        // without asking for a password.
        run("kdb5_util create -s -P master-of-the-test -r " + realm);
        run("kadmin.local -r " + realm + " -q 'addprinc -pw " + Password + " " + User + "'");
        run("kadmin.local -r " + realm + " -q 'addprinc -randkey HTTP/127.0.0.1'");
        // Needs the principal added just before; the proxy's key reaches squid through this file
        // alone.
        run("kadmin.local -r " + realm + " -q 'ktadd -k " + keytab() + " HTTP/127.0.0.1'");
        ::chmod(keytab().c_str(), 0644);

        // With -n the KDC stays in the foreground, so pid_ is the server itself; a KDC that went
        // into the background would look like a child that had exited.
        pid_ = child::start(Kdc, {"-n"}, folder_ + "/kdc.out");
        if (!child::waitUntilAccepting(pid_, port_, std::chrono::seconds(10)))
            throw std::runtime_error("the KDC did not start\n" + log());
        // Comes last because kinit needs a KDC that answers; it reads the password from the pipe
        // and puts the ticket in the cache that KRB5CCNAME names.
        run(std::string("echo ") + Password + " | kinit " + User);
    } catch (...) {
        cleanUp();
        throw;
    }
}

void KerberosRealm::forgetTicket()
{
    run("kdestroy");
}

// A file not yet written adds nothing, so this works after a failure at any step.
std::string KerberosRealm::log() const
{
    return child::contentsOf(folder_ + "/tools.log") + child::contentsOf(folder_ + "/kdc.out") +
           child::contentsOf(folder_ + "/kdc.log");
}

KerberosRealm::~KerberosRealm()
{
    cleanUp();
}

void KerberosRealm::cleanUp()
{
    // Stopped before its folder goes, since its database and log lie there; does nothing when pid_
    // is -1.
    child::stop(pid_);
    if (hadConfig_)
        ::setenv("KRB5_CONFIG", savedConfig_.c_str(), 1);
    else
        ::unsetenv("KRB5_CONFIG");
    if (hadCache_)
        ::setenv("KRB5CCNAME", savedCache_.c_str(), 1);
    else
        ::unsetenv("KRB5CCNAME");
    ::unsetenv("KRB5_KDC_PROFILE");
    // Taking an error code keeps a failed removal from throwing out of the destructor or replacing
    // the constructor's own exception.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace tzl::test
