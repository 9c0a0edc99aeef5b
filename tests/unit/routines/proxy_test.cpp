// SPDX-License-Identifier: MIT
#include "routines/proxy/port_rule.h"
#include "routines/proxy/proxy_settings.h"

#include <gtest/gtest.h>

namespace tzl::proxy
{
namespace
{

using namespace std::string_view_literals;

struct PortCase {
    const char *name;
    std::string_view text;
    std::optional<std::int32_t> value; // nothing: the text does not convert
};

const PortCase PortCases[] = {
    {"Decimal", "3128", 3128},
    {"LeadingBlanks", "   3128", 3128},
    {"PlusSign", "+3128", 3128},
    {"LeadingZero", "03128", 3128},
    {"DollarHex", "$C38", 3128},
    {"ZeroXHexLeadingZero", "0x0C38", 3128},
    {"UpperZeroXHex", "0X0c38", 3128},
    {"LoneXHex", "xC38", 3128},
    {"LoneUpperXHex", "XC38", 3128},
    {"BlanksSignHex", "  +$c38", 3128},
    {"Zero", "0", 0},
    {"Negative", "-5", -5},
    {"AboveTcpRange", "70000", 70000},
    {"Int32Max", "2147483647", 2147483647},
    {"Int32Min", "-2147483648", std::numeric_limits<std::int32_t>::min()},
    {"ManyLeadingZeros", "000000000000003128", 3128},
    {"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
    {"HexNegated", "-$1", -1},
    {"HexNegatedAllOnes", "-$FFFFFFFF", 1},
    {"HexSignBit", "$80000000", std::numeric_limits<std::int32_t>::min()},
    {"HexNegatedSignBit", "-$80000000", std::numeric_limits<std::int32_t>::min()},
    {"HexEightDigitsAfterZeros", "$0000007FFFFFFF", 2147483647},
    {"TrailingBlank", "3128 ", std::nullopt},
    {"Empty", "", std::nullopt},
    {"BlanksOnly", "   ", std::nullopt},
    {"LetterInside", "31a8", std::nullopt},
    {"LoneMinus", "-", std::nullopt},
    {"LonePlus", "+", std::nullopt},
    {"TwoSigns", "+-5", std::nullopt},
    {"BlankAfterSign", "- 5", std::nullopt},
    {"Int32MaxPlusOne", "2147483648", std::nullopt},
    {"Int32MinMinusOne", "-2147483649", std::nullopt},
    {"HugeDecimal", "99999999999999999999", std::nullopt},
    {"HexNineSignificantDigits", "$100000000", std::nullopt},
    {"LeadingTab", "\t3128", std::nullopt},
    {"TrailingTab", "3128\t", std::nullopt},
    {"ZeroXWithoutDigits", "0x", std::nullopt},
    {"DollarWithoutDigits", "$", std::nullopt},
    {"SignAfterPrefix", "$-5", std::nullopt},
    {"DoublePrefix", "0x$5", std::nullopt},
    {"ZeroZeroX", "00x5", std::nullopt},
    {"HexDigitsWithoutPrefix", "C38", std::nullopt},
    {"NotAHexDigit", "$C3G", std::nullopt},
    {"DecimalPoint", "3128.0", std::nullopt},
    {"EmbeddedNul",
     "31\0"sv
     "28"sv,
     std::nullopt},
    {"LeadingNoBreakSpace",
     "\xC2\xA0"
     "3128",
     std::nullopt},
};

class PortRule : public ::testing::TestWithParam<PortCase>
{
};

TEST_P(PortRule, ConvertsOrFallsBackTo8080)
{
    const PortCase &c = GetParam();
    EXPECT_EQ(parsePortText(c.text), c.value);
    EXPECT_EQ(proxyPort(c.text), c.value.value_or(8080));
}

INSTANTIATE_TEST_SUITE_P(Texts, PortRule, ::testing::ValuesIn(PortCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct ApplyCase {
    const char *name;
    ProxyPageFields fields;
    ProxyParams expected;
};

const ApplyCase ApplyCases[] = {
    {"AllOff", {}, {"", 0, false, "", ""}},
    {"ProxyOffAuthenticationOn",
     {false, "proxy.test", "3128", true, "user", "secret"},
     {"", 0, true, "user", "secret"}},
    {"ProxyOnEmptyServer",
     {true, "", "3128", true, "user", "secret"},
     {"", 3128, true, "user", "secret"}},
    {"ProxyOnBadPort",
     {true, "proxy.test", "31a8", false, "", ""},
     {"proxy.test", 8080, false, "", ""}},
    {"ProxyOnEmptyPort",
     {true, "proxy.test", "", false, "", ""},
     {"proxy.test", 8080, false, "", ""}},
    {"NothingTrimmed",
     {true, " proxy.test ", " 3128", true, " user ", " pass "},
     {" proxy.test ", 3128, true, " user ", " pass "}},
    {"AuthenticationWithEmptyTexts",
     {true, "proxy.test", "3128", true, "", ""},
     {"proxy.test", 3128, true, "", ""}},
    {"AuthenticationOffDropsCredentials",
     {true, "proxy.test", "3128", false, "user", "secret"},
     {"proxy.test", 3128, false, "", ""}},
    {"PortOutsideTcpRangeUnchanged",
     {true, "proxy.test", "-5", false, "", ""},
     {"proxy.test", -5, false, "", ""}},
};

class ApplyProxySettings : public ::testing::TestWithParam<ApplyCase>
{
};

TEST_P(ApplyProxySettings, PageFieldsBecomeParams)
{
    const ApplyCase &c = GetParam();
    const ProxyParams params = proxyParamsFrom(c.fields);
    EXPECT_EQ(params.proxyServer, c.expected.proxyServer);
    EXPECT_EQ(params.proxyPort, c.expected.proxyPort);
    EXPECT_EQ(params.basicAuthentication, c.expected.basicAuthentication);
    EXPECT_EQ(params.proxyUsername, c.expected.proxyUsername);
    EXPECT_EQ(params.proxyPassword, c.expected.proxyPassword);
}

INSTANTIATE_TEST_SUITE_P(Fields, ApplyProxySettings, ::testing::ValuesIn(ApplyCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tzl::proxy
