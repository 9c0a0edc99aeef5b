// SPDX-License-Identifier: MIT
// A Kerberos realm of the test's own on loopback (MIT krb5's KDC), with a
// user who holds a ticket and the proxy's service key in a keytab: enough
// for a single sign-on with Negotiate at squid. POSIX only. While it lives,
// KRB5_CONFIG and KRB5CCNAME of this process (and of the programs it starts)
// name the realm's configuration and the user's ticket cache.
#pragma once

#include <cstdint>
#include <string>

namespace tzl::test
{

class KerberosRealm
{
public:
    static constexpr const char *Realm = "TZL.TEST";
    static constexpr const char *User = "alice";

    // Whether MIT krb5's KDC and tools are installed; tests skip when not,
    // naming the reason.
    static bool available();
    static std::string unavailableReason();

    // Makes the realm, starts its KDC, gets the user a ticket. Throws
    // std::runtime_error with the KDC's log when any step fails.
    KerberosRealm();
    ~KerberosRealm();
    KerberosRealm(const KerberosRealm &) = delete;
    KerberosRealm &operator=(const KerberosRealm &) = delete;

    // The keytab with the key of HTTP/127.0.0.1, the proxy's service.
    std::string keytab() const { return folder_ + "/http.keytab"; }
    std::string servicePrincipal() const { return std::string("HTTP/127.0.0.1@") + Realm; }
    // Drops the user's ticket: what a user who never signed on has.
    void forgetTicket();
    std::string log() const;

private:
    void run(const std::string &command);
    void cleanUp();

    std::string folder_;
    std::uint16_t port_ = 0;
    long pid_ = -1;
    std::string savedConfig_;
    std::string savedCache_;
    bool hadConfig_ = false;
    bool hadCache_ = false;
};

} // namespace tzl::test
