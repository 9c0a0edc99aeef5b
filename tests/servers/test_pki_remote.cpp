// SPDX-License-Identifier: MIT
// The test CA on Windows: the native peer makes it and issues its
// certificates (see test_pki.h); the keys come back as PEM like there.
#if !defined(_WIN32)
#error "test_pki_remote.cpp is for Windows; POSIX systems build test_pki.cpp"
#endif

#include "servers/peer_wire.h"
#include "servers/test_pki.h"

namespace tzl::test
{

struct TestCa::Keys {
    sockets::Socket control = wire::connectToNativePeer();
    ~Keys() { sockets::closeSocket(control); }
};

TestCa::TestCa(const std::string &name) : keys_(std::make_unique<Keys>())
{
    certificatePem_ = wire::ask(keys_->control, {"ca", name}).at(0);
}

TestCa::~TestCa() = default;

ServerCredentials TestCa::issue(const ServerCertificate &wanted) const
{
    wire::Message request = {"issue",
                             wanted.selfSigned ? "1" : "0",
                             std::to_string(wanted.notBefore.count()),
                             std::to_string(wanted.notAfter.count()),
                             wanted.commonName,
                             std::to_string(wanted.dnsNames.size())};
    request.insert(request.end(), wanted.dnsNames.begin(), wanted.dnsNames.end());
    request.insert(request.end(), wanted.ipAddresses.begin(), wanted.ipAddresses.end());
    const wire::Message answer = wire::ask(keys_->control, request);
    return {answer.at(0), answer.at(1)};
}

} // namespace tzl::test
