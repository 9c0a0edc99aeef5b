// SPDX-License-Identifier: MIT
#include "routines/failure_text.h"
#include "routines/launch/launch_messages.h"

#include <gtest/gtest.h>

namespace tzl::launch
{
namespace
{

// Pins the exact wording of the messages shown when the site can't be reached, when a file can't
// be started or opened, and when a file is refused for its signature. It also pins the small
// helper that closes a message with a full stop. The tests compare whole strings, so spaces and
// line breaks count as much as words. Line breaks here are single carriage returns, without a line
// feed.
struct DiscoveryFailureCase {
    const char *name;
    std::string_view siteAddress;
    std::string_view message;
};

// The site is named with the scheme the build asks it with; the rest of the
// text is the same, one empty line between the two sentences.
const DiscoveryFailureCase DiscoveryFailureCases[] = {
    {"Http", "http://www.primary.test",
     "Unable to connect to the http://www.primary.test website\x0D\x0D"
     "Please check your firewall or configure proxy settings"},
    {"HttpWithPort", "http://127.0.0.1:8780",
     "Unable to connect to the http://127.0.0.1:8780 website\r\r"
     "Please check your firewall or configure proxy settings"},
    {"Https", "https://www.primary.test",
     "Unable to connect to the https://www.primary.test website\r\r"
     "Please check your firewall or configure proxy settings"},
    {"HttpsWithPort", "https://127.0.0.1:8443",
     "Unable to connect to the https://127.0.0.1:8443 website\r\r"
     "Please check your firewall or configure proxy settings"},
};

class DiscoveryFailure : public ::testing::TestWithParam<DiscoveryFailureCase>
{
};

TEST_P(DiscoveryFailure, NamesTheSiteWithItsScheme)
{
    EXPECT_EQ(discoveryFailureMessage(GetParam().siteAddress), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Messages, DiscoveryFailure, ::testing::ValuesIn(DiscoveryFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Messages, LaunchAndOpenFailuresFrameThePath)
{
    // The frame is a carriage return and six spaces in front, and six spaces and a carriage return
    // behind. The full stop belongs to the frame, so it directly follows the path.
    EXPECT_EQ(launchFailureMessage("C:\\Temp\\tarnwick.exe"),
              "\x0D      Unable to execute C:\\Temp\\tarnwick.exe.      \x0D");
    EXPECT_EQ(openFailureMessage("C:\\Temp"), "\x0D      Unable to open C:\\Temp.      \x0D");
    // An empty path is not treated specially: the frame stays and the stop follows the space.
    EXPECT_EQ(launchFailureMessage(""), "\r      Unable to execute .      \r");

    // A long path is kept whole.
    const std::string path = "/tmp/" + std::string(4000, 'p') + "/x.exe";
    EXPECT_EQ(launchFailureMessage(path), "\r      Unable to execute " + path + ".      \r");
    EXPECT_EQ(openFailureMessage(path), "\r      Unable to open " + path + ".      \r");
}

TEST(LaunchMessages, RefusalNamesFileReasonAndSigner)
{
    // The reason comes without a full stop here and with one below; both must end in exactly one.
    // An empty signer leaves out the whole "Signer:" sentence.
    EXPECT_EQ(refusalMessage("/tmp/x.exe", "The file is not signed", ""),
              "The file /tmp/x.exe was not started: its code signature did not pass the "
              "check. The file is not signed.");
    EXPECT_EQ(refusalMessage("/tmp/x.exe", "Not trusted.", "Zolvane Ltd"),
              "The file /tmp/x.exe was not started: its code signature did not pass the "
              "check. Not trusted. Signer: Zolvane Ltd.");
}

struct FullStopCase {
    const char *name;
    std::string_view message;
    std::string_view shown;
};

// A full stop is added only after a last character whose code is above '.'.
const FullStopCase FullStopCases[] = {
    {"Empty", "", ""},
    {"Word", "failed", "failed."},
    {"FullStop", "failed.", "failed."},
    {"ExclamationBelowFullStop", "failed!", "failed!"},
    {"Ellipsis", "...", "..."},
    {"SpaceInside", "a b", "a b."},
    {"TrailingSpaceBelowFullStop", "failed ", "failed "},
    {"SlashAboveFullStop", "a/", "a/."},
    {"HighByte", "caf\xC3\xA9", "caf\xC3\xA9."},
    {"ClosedGracefully", "Connection Closed Gracefully.", "Connection Closed Gracefully."},
};

class FullStop : public ::testing::TestWithParam<FullStopCase>
{
};

TEST_P(FullStop, AppendedAfterHigherCharacter)
{
    // '/' is the character right after '.', so it gets a stop, while '!' and the space lie below
    // and get none. The last byte must be compared as unsigned: 0xA9 in a signed char would be
    // negative and miss its stop. An empty message has no last character and stays empty.
    EXPECT_EQ(withFullStop(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Messages, FullStop, ::testing::ValuesIn(FullStopCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tzl::launch
