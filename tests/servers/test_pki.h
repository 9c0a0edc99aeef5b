// SPDX-License-Identifier: MIT
// Certificates made for one test run with OpenSSL, in memory: a CA and the
// server certificates it issues, good ones and every kind of bad one. EC
// P-256 keys, so that making them takes milliseconds.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tzl::test
{

// A certificate and its private key, both PEM.
struct ServerCredentials {
    std::string certificatePem;
    std::string keyPem;
};

struct ServerCertificate {
    std::vector<std::string> dnsNames = {"localhost"};
    std::vector<std::string> ipAddresses = {"127.0.0.1", "::1"};
    // The subject's common name; empty: the first DNS name, else the first
    // address.
    std::string commonName;
    // Valid from now + notBefore to now + notAfter.
    std::chrono::hours notBefore{-1};
    std::chrono::hours notAfter{24};
    // Signed with its own key instead of the CA's.
    bool selfSigned = false;
};

class TestCa
{
public:
    // A self-signed root CA whose common name is name.
    explicit TestCa(const std::string &name = "Tarnwick Test Root CA");
    ~TestCa();
    TestCa(const TestCa &) = delete;
    TestCa &operator=(const TestCa &) = delete;

    // The root certificate, to be trusted by the client.
    const std::string &certificatePem() const { return certificatePem_; }

    // A server certificate issued by this CA (or signed by itself).
    ServerCredentials issue(const ServerCertificate &wanted = {}) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificatePem_;
};

} // namespace tzl::test
