// SPDX-License-Identifier: MIT
// The certificate host match that every TLS backend uses: names, wildcards,
// addresses, the common name, case and the last dot.
#include "routines/http/host_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tzl::http
{
namespace
{

using namespace std::string_literals;

// The bytes of an address, written as hex digits.
std::string hexBytes(const std::string &hex)
{
    std::string bytes;
    // Takes two digits at a time, so "7f000001" becomes the four bytes 7f 00 00 01. The bound i +
    // 1 keeps substr on whole pairs; a last odd digit would be dropped silently, so literals need
    // an even length. A pair that doesn't start with a hex digit makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The reverse of hexBytes, used so that a failed comparison prints readable digits instead of raw
// bytes. It writes lower case, so expected values must too, and an empty string stays empty, which
// the address table reads as "no address".
std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The bytes are read as unsigned because plain char may be signed: 0xc0 would then be
    // negative, and the shift would index before the start of digits.
    for (unsigned char b : bytes) {
        // High half first, then the low one: 0xc0 gives 'c' and then '0'.
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Addresses are held as raw bytes in network order, 4 for IPv4 and 16 for IPv6, so the length
// alone already tells the families apart.
const std::string Loopback4 = hexBytes("7f000001");
const std::string Loopback6 = hexBytes("00000000000000000000000000000001");
const std::string Mapped4 = hexBytes("00000000000000000000ffff7f000001");
const std::string Doc6 = hexBytes("20010db8000000000000000000000001");

// The certificate's names are filled by position: DNS names, then addresses as raw bytes, then
// common names. A value put in the wrong braces would still compile, since all three lists hold
// strings.
struct MatchCase {
    const char *name;
    CertificateNames certificate;
    std::string host;
    bool issued;
};

// Builds a certificate with DNS names only. With addresses and common names left empty, a match in
// such a row can come only from the DNS names.
CertificateNames dns(std::vector<std::string> names)
{
    return {std::move(names), {}, {}};
}

// One fixture serves four instantiations below. Their prefixes keep equal row names apart, such as
// "another_name", which is used under both Names and CommonNames.
class HostMatch : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(HostMatch, DecidesWhetherTheCertificateNamesTheHost)
{
    const MatchCase &c = GetParam();
    EXPECT_EQ(issuedFor(c.certificate, c.host), c.issued) << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostMatch,
    ::testing::Values(
        MatchCase{"equal_name", dns({"www.site.test"}), "www.site.test", true},
        MatchCase{"any_of_the_names", dns({"a.test", "www.site.test", "b.test"}), "www.site.test",
                  true},
        MatchCase{"another_name", dns({"www.other.test"}), "www.site.test", false},
        MatchCase{"a_longer_name", dns({"www.site.test"}), "www.site.test.evil", false},
        MatchCase{"case_of_either_side", dns({"WWW.Site.test"}), "www.SITE.Test", true},
        // The user's root dot is no part of the name; one in the
        // certificate is, and matches nothing.
        MatchCase{"root_dot_on_the_host", dns({"www.site.test"}), "www.site.test.", true},
        MatchCase{"two_dots_on_the_host", dns({"www.site.test"}), "www.site.test..", false},
        MatchCase{"root_dot_in_the_certificate", dns({"www.site.test."}), "www.site.test.", false},
        // A name with a NUL in it, as a CA may have been tricked into
        // issuing, is not the name before the NUL.
        MatchCase{"nul_inside_a_name", dns({"www.site.test\0.evil.test"s}), "www.site.test", false},
        MatchCase{"no_names_at_all", {}, "www.site.test", false}));

INSTANTIATE_TEST_SUITE_P(
    Wildcards, HostMatch,
    ::testing::Values(
        MatchCase{"first_label", dns({"*.site.test"}), "www.site.test", true},
        MatchCase{"first_label_any_case", dns({"*.SITE.test"}), "WWW.site.TEST", true},
        MatchCase{"with_root_dot_on_the_host", dns({"*.site.test"}), "www.site.test.", true},
        MatchCase{"hyphens_and_digits", dns({"*.site.test"}), "a-1.site.test", true},
        MatchCase{"not_the_bare_domain", dns({"*.site.test"}), "site.test", false},
        MatchCase{"not_two_labels", dns({"*.site.test"}), "a.b.site.test", false},
        MatchCase{"not_an_empty_label", dns({"*.site.test"}), ".site.test", false},
        MatchCase{"not_an_underscore", dns({"*.site.test"}), "a_b.site.test", false},
        MatchCase{"not_for_a_top_level_domain", dns({"*.test"}), "site.test", false},
        MatchCase{"partial_before", dns({"w*.site.test"}), "www.site.test", false},
        MatchCase{"partial_after", dns({"*w.site.test"}), "www.site.test", false},
        MatchCase{"only_in_the_first_label", dns({"www.*.test"}), "www.site.test", false},
        MatchCase{"only_one", dns({"*.*.test"}), "www.site.test", false},
        MatchCase{"with_a_root_dot", dns({"*.site.test."}), "www.site.test.", false},
        MatchCase{"with_an_empty_label", dns({"*..test"}), "www..test", false},
        MatchCase{"with_a_label_ending_in_a_hyphen", dns({"*.site-.test"}), "www.site-.test",
                  false},
        // A whole-label wildcard stands for an IDNA A-label as for any
        // other; a wildcard inside an A-label is partial.
        MatchCase{"for_an_a_label", dns({"*.site.test"}), "xn--bcher-kva.site.test", true},
        MatchCase{"inside_an_a_label", dns({"xn--*.site.test"}), "xn--bcher-kva.site.test", false},
        MatchCase{"before_an_a_label", dns({"*.xn--bcher-kva.test"}), "www.xn--bcher-kva.test",
                  true}));

// The common name is a fallback that counts only if the certificate has no DNS name. One DNS name
// switches it off, even if that name doesn't match; addresses do not. Once in use, it follows the
// same wildcard rule as a DNS name.
INSTANTIATE_TEST_SUITE_P(
    CommonNames, HostMatch,
    ::testing::Values(
        MatchCase{"without_subject_alt_names", {{}, {}, {"www.site.test"}}, "www.site.test", true},
        MatchCase{
            "beside_addresses_alone", {{}, {Loopback4}, {"www.site.test"}}, "www.site.test", true},
        MatchCase{"ignored_beside_dns_names",
                  {{"www.other.test"}, {}, {"www.site.test"}},
                  "www.site.test",
                  false},
        MatchCase{
            "any_of_them", {{}, {}, {"www.other.test", "www.site.test"}}, "www.site.test", true},
        MatchCase{"with_a_wildcard", {{}, {}, {"*.site.test"}}, "www.site.test", true},
        MatchCase{"another_name", {{}, {}, {"www.other.test"}}, "www.site.test", false}));

// An address host is turned into bytes and compared with the address list, so "::1" and
// "0:0:0:0:0:0:0:1" are equal, and upper-case hex makes no difference. The first row puts the
// matching address second, so checking only the first entry would fail. The trailing dot is taken
// off before an IPv4 host is read, as it is for names.
INSTANTIATE_TEST_SUITE_P(
    Addresses, HostMatch,
    ::testing::Values(
        MatchCase{"ipv4", {{}, {Loopback6, Loopback4}, {}}, "127.0.0.1", true},
        MatchCase{"ipv4_with_root_dot", {{}, {Loopback4}, {}}, "127.0.0.1.", true},
        MatchCase{"another_ipv4", {{}, {hexBytes("7f000002")}, {}}, "127.0.0.1", false},
        MatchCase{"ipv6", {{}, {Loopback4, Loopback6}, {}}, "::1", true},
        MatchCase{"ipv6_written_out", {{}, {Loopback6}, {}}, "0:0:0:0:0:0:0:1", true},
        MatchCase{"ipv6_upper_case", {{}, {Doc6}, {}}, "2001:DB8::1", true},
        MatchCase{"another_ipv6", {{}, {Doc6}, {}}, "2001:db8::2", false},
        // The same address in another family is another address.
        MatchCase{"ipv4_against_its_mapped_ipv6", {{}, {Mapped4}, {}}, "127.0.0.1", false},
        MatchCase{"ipv6_against_ipv4", {{}, {Loopback4}, {}}, "::ffff:127.0.0.1", false},
        MatchCase{"mapped_ipv6", {{}, {Mapped4}, {}}, "::ffff:127.0.0.1", true},
        // An address is never compared with a name, neither a DNS name nor
        // the common name.
        MatchCase{"address_as_dns_name", {{"127.0.0.1"}, {}, {"127.0.0.1"}}, "127.0.0.1", false},
        MatchCase{"address_as_common_name", {{}, {}, {"127.0.0.1"}}, "127.0.0.1", false},
        MatchCase{"ipv6_as_dns_name", dns({"::1"}), "::1", false},
        // Leading zeros make no address (a resolver may read them as
        // octal), so it is compared as the name it then is.
        MatchCase{"leading_zero_is_no_address", {{}, {Loopback4}, {}}, "127.0.0.01", false},
        MatchCase{"leading_zero_as_a_name", dns({"127.0.0.01"}), "127.0.0.01", true}));

// The address literals, and what is not one.
TEST(HostAddress, TellsAddressesFromNames)
{
    struct Case {
        std::string host;
        std::string hex; // empty: no address
    };
    const Case cases[] = {
        {"127.0.0.1", "7f000001"},
        {"0.0.0.0", "00000000"},
        {"255.255.255.255", "ffffffff"},
        {"256.0.0.1", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"1..3.4", ""},
        {"1.2.3.", ""},
        {"01.2.3.4", ""},
        {"1.2.3.1234", ""},
        {"+1.2.3.4", ""},
        {"1.2.3.4x", ""},
        {"::", "00000000000000000000000000000000"},
        {"::1", "00000000000000000000000000000001"},
        {"1::", "00010000000000000000000000000000"},
        {"2001:db8::a:b", "20010db80000000000000000000a000b"},
        {"1:2:3:4:5:6:7:8", "00010002000300040005000600070008"},
        {"1:2:3:4:5:6:7::", "00010002000300040005000600070000"},
        {"::2:3:4:5:6:7:8", "00000002000300040005000600070008"},
        {"::ffff:192.0.2.1", "00000000000000000000ffffc0000201"},
        {"1:2:3:4:5:6:192.0.2.1", "000100020003000400050006c0000201"},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1:2:3:4:5:6:7:8::", ""},
        {"1:2:3:4:5:6:7", ""},
        {":::", ""},
        {"1:::2", ""},
        {"1::2::3", ""},
        {":1::", ""},
        {"1::2:", ""},
        {"12345::", ""},
        {"g::", ""},
        {"192.0.2.1::", ""},
        {"::192.0.2.1:1", ""},
        {"fe80::1%eth0", ""},
        {"[::1]", ""},
        {"localhost", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hexOf(addressBytes(c.host)), c.hex) << c.host;
}

} // namespace
} // namespace tzl::http
