// SPDX-License-Identifier: MIT
// The command line: each style with what it takes, both spellings on both
// systems, and every mistake refused with the options listed.
#include "routines/command_line/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tzl::command_line;

namespace
{

// Runs the command-line parser over tables of argument lists, one set that must parse and one that
// must be refused, and then over a help request. Each row carries the spelling to parse under, the
// arguments and the full expected outcome, so a new rule usually means a new row rather than new
// test code. A parse that succeeds fills the optional line in the result. A refusal or a help
// request leaves it empty and puts the text to show in the error, and helpAsked tells those two
// apart. No test shares state with another.
struct Accepted {
    const char *name;
    Spelling spelling;
    std::vector<std::string> arguments;
    RunStyle style;
    std::string layoutFolder;
    std::string proxyHost;
    int proxyPort;
    std::string logFile;
    std::vector<std::string> setupArguments;
};

// An empty fixture that only ties the suite to its row type; the refused lines have a fixture of
// their own because their rows hold other fields.
class AcceptedLines : public testing::TestWithParam<Accepted>
{
};

TEST_P(AcceptedLines, GiveTheRunTheyName)
{
    const Accepted &c = GetParam();
    // The last argument says that the setup file can take arguments. It is true for all accepted
    // rows, Posix ones included, so the refusal that depends on it can't occur here.
    const ParseResult parsed = parseCommandLine(c.arguments, c.spelling, true);
    // This has to be an assertion that ends the test: the lines below dereference the optional
    // line, which is empty after a refusal. The error is printed so that a failing row shows why
    // it was refused.
    ASSERT_TRUE(parsed.line) << parsed.error;
    EXPECT_EQ(parsed.line->style, c.style);
    EXPECT_EQ(parsed.line->layoutFolder, c.layoutFolder);
    // An empty host and port 0 in a row stand for "no proxy given", so the optional proxy is
    // mapped to the same values before comparing. A row that expects no proxy thus needs no field
    // of its own.
    EXPECT_EQ(parsed.line->proxy ? parsed.line->proxy->host : "", c.proxyHost);
    EXPECT_EQ(parsed.line->proxy ? parsed.line->proxy->port : 0, c.proxyPort);
    EXPECT_EQ(parsed.line->logFile, c.logFile);
    // Compared as a whole vector, so the order, the number and the exact text of the arguments
    // passed on all count.
    EXPECT_EQ(parsed.line->setupArguments, c.setupArguments);
}

// Only the first "--" separates: in the second row the later "--" reaches the setup as an ordinary
// argument, and "/D=C:\Apps Folder" stays one argument despite its space. A separator with nothing
// after it leaves the setup arguments empty. The brackets of "[fd00::1]:8080" mark where the
// address ends and are not part of the host, which is "fd00::1". The lambda turns the row name
// into the test name, so names must be unique here and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedLines,
    testing::Values(Accepted{"nothing", Spelling::Windows, {}, RunStyle::Wizard, "", "", 0, "", {}},
                    Accepted{"quiet_with_setup_arguments",
                             Spelling::Windows,
                             {"/quiet", "--", "/S", "/D=C:\\Apps Folder", "--"},
                             RunStyle::Quiet,
                             "",
                             "",
                             0,
                             "",
                             {"/S", "/D=C:\\Apps Folder", "--"}},
                    Accepted{"windows_takes_any_case_and_the_other_spelling",
                             Spelling::Windows,
                             {"/PASSIVE", "--Log", "C:\\Logs\\setup.log"},
                             RunStyle::Passive,
                             "",
                             "",
                             0,
                             "C:\\Logs\\setup.log",
                             {}},
                    Accepted{"posix_takes_the_windows_spelling",
                             Spelling::Posix,
                             {"/Layout", "/srv/share", "--proxy", "proxy.corp:3128"},
                             RunStyle::Layout,
                             "/srv/share",
                             "proxy.corp",
                             3128,
                             "",
                             {}},
                    Accepted{"a_style_given_twice",
                             Spelling::Posix,
                             {"--quiet", "--quiet"},
                             RunStyle::Quiet,
                             "",
                             "",
                             0,
                             "",
                             {}},
                    Accepted{"ipv6_proxy",
                             Spelling::Windows,
                             {"/proxy", "[fd00::1]:8080"},
                             RunStyle::Wizard,
                             "",
                             "fd00::1",
                             8080,
                             "",
                             {}},
                    Accepted{"separator_alone",
                             Spelling::Posix,
                             {"--quiet", "--"},
                             RunStyle::Quiet,
                             "",
                             "",
                             0,
                             "",
                             {}}),
    [](const testing::TestParamInfo<Accepted> &info) { return std::string(info.param.name); });

// One line that must be refused. The field says holds only a part of the expected message, because
// the full text also carries the list of options. setupTakesArguments is passed straight to the
// parser, and boxAllowed is the expected flag of the same name in the result.
struct Refused {
    const char *name;
    Spelling spelling;
    bool setupTakesArguments;
    std::vector<std::string> arguments;
    std::string says;
    bool boxAllowed;
};

class RefusedLines : public testing::TestWithParam<Refused>
{
};

TEST_P(RefusedLines, SayWhyAndListTheOptions)
{
    const Refused &c = GetParam();
    const ParseResult parsed = parseCommandLine(c.arguments, c.spelling, c.setupTakesArguments);
    // A refused line must give no run at all, not a partly filled one, so nothing further is worth
    // checking if this fails.
    ASSERT_FALSE(parsed.line);
    // Help also comes back without a line, so this flag is what keeps a mistake from being taken
    // for a help request.
    EXPECT_FALSE(parsed.helpAsked);
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    // The list has to be in the spelling the line was parsed under, so a Posix mistake is answered
    // with the Posix options.
    EXPECT_NE(parsed.error.find(optionsText(c.spelling)), std::string::npos) << parsed.error;
    EXPECT_EQ(parsed.boxAllowed, c.boxAllowed);
}

// boxAllowed turns false as soon as quiet or layout appears anywhere on the line: "/frobnicate
// /QUIET" fails at its first word, yet the later "/QUIET" still counts. Passive alone keeps it
// true. An option's value may not be the separator, so "/log -- x" lacks its FILE instead of
// logging to "--". Port 65536 is one above the largest port, 65535. "--Quiet" is refused under
// Posix, although "/Layout" is accepted there: only the slash spelling ignores case.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLines,
    testing::Values(Refused{"unknown",
                            Spelling::Windows,
                            true,
                            {"/frobnicate"},
                            "Unknown option \"/frobnicate\".",
                            true},
                    Refused{"unknown_beside_quiet_shows_no_box",
                            Spelling::Windows,
                            true,
                            {"/frobnicate", "/QUIET"},
                            "Unknown option",
                            false},
                    Refused{"a_plain_word",
                            Spelling::Posix,
                            false,
                            {"tarnwick.exe"},
                            "Unknown option \"tarnwick.exe\".",
                            true},
                    Refused{"posix_spelling_keeps_its_case",
                            Spelling::Posix,
                            false,
                            {"--Quiet"},
                            "Unknown option \"--Quiet\".",
                            true},
                    Refused{"two_styles",
                            Spelling::Posix,
                            false,
                            {"--quiet", "--passive"},
                            "Only one of --quiet, --passive and --layout can be given.",
                            false},
                    Refused{"layout_without_a_folder",
                            Spelling::Windows,
                            true,
                            {"/layout"},
                            "/layout needs FOLDER.",
                            false},
                    Refused{"log_before_the_separator",
                            Spelling::Windows,
                            true,
                            {"/log", "--", "x"},
                            "/log needs FILE.",
                            true},
                    Refused{"proxy_without_a_port",
                            Spelling::Windows,
                            true,
                            {"/proxy", "proxy.corp"},
                            "/proxy needs HOST:PORT",
                            true},
                    Refused{"proxy_port_out_of_range",
                            Spelling::Posix,
                            false,
                            {"--proxy", "p:65536"},
                            "not \"p:65536\"",
                            true},
                    Refused{"proxy_with_credentials",
                            Spelling::Posix,
                            false,
                            {"--proxy", "alice:pw@proxy:8080"},
                            "--proxy needs HOST:PORT",
                            true},
                    Refused{"setup_arguments_without_quiet",
                            Spelling::Windows,
                            true,
                            {"/passive", "--", "/S"},
                            "taken only with /quiet",
                            true},
                    Refused{"setup_arguments_where_the_opener_takes_none",
                            Spelling::Posix,
                            false,
                            {"--quiet", "--", "/S"},
                            "the desktop's opener starts the file",
                            false}),
    [](const testing::TestParamInfo<Refused> &info) { return std::string(info.param.name); });

TEST(Help, ListsTheOptionsInTheSystemsSpelling)
{
    // Each tuple holds the spelling, the word that asks for help under it, and an option line that
    // must appear in the answer. The two tuples need identical types, or the braced list could not
    // be deduced.
    for (const auto &[spelling, asked, shown] :
         {std::tuple{Spelling::Windows, "/?", "/layout FOLDER"},
          std::tuple{Spelling::Posix, "--help", "--layout FOLDER"}}) {
        const ParseResult parsed = parseCommandLine({asked}, spelling, true);
        EXPECT_FALSE(parsed.line);
        EXPECT_TRUE(parsed.helpAsked);
        // The help text travels in the error field although nothing went wrong, so a caller has to
        // look at helpAsked before treating that text as a mistake.
        EXPECT_NE(parsed.error.find(shown), std::string::npos) << parsed.error;
    }
}

} // namespace
