// SPDX-License-Identifier: MIT
// Whether a server's certificate was issued for the host the user named:
// the one rule of every TLS backend, which reads the names out of the
// certificate in its own way and hands them in here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tzl::http
{

// The names a certificate carries, as its bytes say them.
struct CertificateNames {
    // The dNSName entries of its subjectAltName.
    std::vector<std::string> dnsNames;
    // The iPAddress entries of its subjectAltName: 4 bytes for IPv4, 16 for
    // IPv6.
    std::vector<std::string> ipAddresses;
    // The common names of its subject, UTF-8, in their order. A common name
    // that cannot be read ends the list: the names after it are not read.
    std::vector<std::string> commonNames;
};

// The host without the last dot of a fully qualified name ("site.test."):
// that dot is no part of the name a certificate carries, nor of the server
// name sent (RFC 6066, 3). A lone "." stays.
std::string_view withoutRootDot(std::string_view host);

// The 4 bytes of an IPv4 address in dotted decimal ("192.0.2.1", no
// leading zeros) or the 16 bytes of an IPv6 address in its text form (RFC
// 4291, 2.2, without brackets or zone); empty for anything else.
std::string addressBytes(std::string_view host);

// Whether the certificate was issued for host (a name or an address, a
// last dot ignored):
// - an address is compared byte for byte with the certificate's IP
//   addresses alone, never with a name;
// - a name is compared with the DNS names, or, when the certificate has no
//   DNS name, with the common names; ASCII letters in either case.
// A wildcard stands only for the whole first label of a name of three
// labels or more, and for one label of letters, digits and hyphens:
// "*.site.test" is valid for "www.site.test", not for "site.test" nor
// "a.b.site.test"; "w*.site.test" and "*.test" stand only for themselves.
bool issuedFor(const CertificateNames &names, std::string_view host);

} // namespace tzl::http
