// SPDX-License-Identifier: MIT
// The program from its command line to its exit code, as every system's
// main runs it: a wrong line ends it before anything is fetched, the log
// opens first, and the run goes with a window or without one.
#include "composition/program_run.h"
#include "wizard/wizard_rig.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tzl;
using tzl::command_line::RunStyle;
using tzl::test::Reply;

namespace
{

// The parts of a program whose window and system are the test's.
class ProgramRun : public testing::Test
{
protected:
    ProgramRun()
    {
        parts.spelling = command_line::Spelling::Windows;
        parts.setupTakesArguments = true;
        parts.description = "tarnwick_setup 1.0.0 on a test system";
        parts.environment = [this](const char *name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            if (found == environment.end())
                return std::nullopt;
            return found->second;
        };
        parts.openLog = [this](const std::string &path) -> std::shared_ptr<support::SupportLog> {
            if (path == "unwritable.log")
                throw std::runtime_error("The log file unwritable.log cannot be written: a link.");
            return log;
        };
        parts.report = [this](const std::string &text) {
            reports.push_back(text);
        };
        parts.showBox = [this](const std::string &text) {
            boxes.push_back(text);
        };
        parts.services = [this] {
            return rig.services;
        };
        parts.runWindow = [this](const wizard::RunOptions &options,
                                 std::shared_ptr<support::SupportLog> windowLog) {
            windowRuns.push_back(options);
            windowLogs.push_back(windowLog);
            return windowCode;
        };
    }

    int run(const std::vector<std::string> &arguments)
    {
        return composition::runProgram(arguments, parts);
    }

    test::WizardRig rig;
    composition::ProgramParts parts;
    std::map<std::string, std::string> environment;
    std::shared_ptr<test::RecordingLog> log = std::make_shared<test::RecordingLog>();
    std::vector<std::string> reports;
    std::vector<std::string> boxes;
    std::vector<wizard::RunOptions> windowRuns;
    std::vector<std::shared_ptr<support::SupportLog>> windowLogs;
    int windowCode = 0;
};

// A wrong line is reported, in a box too unless the run was to have no
// window, and ends with 87 before anything is fetched or shown.
TEST_F(ProgramRun, AWrongLineEndsWith87BeforeAnything)
{
    struct Case {
        std::vector<std::string> arguments;
        bool box;
    };
    for (const Case &c : {Case{{"/frobnicate"}, true}, Case{{"/quiet", "/frobnicate"}, false},
                          Case{{"/log", "unwritable.log"}, true},
                          Case{{"/layout", "share", "/log", "unwritable.log"}, false}}) {
        reports.clear();
        boxes.clear();
        EXPECT_EQ(run(c.arguments), 87) << c.arguments[0];
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_EQ(boxes.size(), c.box ? 1u : 0u);
    }
    EXPECT_TRUE(windowRuns.empty());
    EXPECT_TRUE(rig.server.requests().empty());
    EXPECT_EQ(run({"/?"}), 0) << "the options, when asked for, are no mistake";
}

// The proxy of the command line comes with the credentials of the
// environment, and the log names the proxy but neither of them.
TEST_F(ProgramRun, TheWindowGetsTheProxyWithTheEnvironmentsCredentials)
{
    environment = {{"TZL_PROXY_USER", "CORP\\alice"}, {"TZL_PROXY_PASSWORD", "s3cret-Pass"}};
    windowCode = 1602;
    EXPECT_EQ(run({"/passive", "/proxy", "proxy.corp:3128", "/log", "setup.log"}), 1602);
    ASSERT_EQ(windowRuns.size(), 1u);
    EXPECT_EQ(windowLogs[0], log) << "the window's run writes to the same log";
    const wizard::RunOptions &options = windowRuns[0];
    EXPECT_EQ(options.style, RunStyle::Passive);
    ASSERT_TRUE(options.proxy);
    EXPECT_TRUE(options.proxy->useProxy);
    EXPECT_EQ(options.proxy->server, "proxy.corp");
    EXPECT_EQ(options.proxy->port, "3128");
    EXPECT_TRUE(options.proxy->authenticate);
    EXPECT_EQ(options.proxy->user, "CORP\\alice");
    EXPECT_EQ(options.proxy->password, "s3cret-Pass");
    ASSERT_EQ(log->lines.size(), 3u);
    EXPECT_EQ(log->lines[0], "tarnwick_setup 1.0.0 on a test system");
    EXPECT_EQ(log->lines[1], "run: passive, proxy proxy.corp:3128 with the credentials of "
                             "TZL_PROXY_USER");
    EXPECT_EQ(log->lines[2], "exit code 1602");
    for (const std::string &line : log->lines) {
        EXPECT_EQ(line.find("s3cret-Pass"), std::string::npos);
        EXPECT_EQ(line.find("alice"), std::string::npos);
    }
}

// Without a user name in the environment the proxy is asked without
// credentials.
TEST_F(ProgramRun, AProxyWithoutAUserGoesWithoutCredentials)
{
    run({"/proxy", "proxy.corp:3128"});
    ASSERT_EQ(windowRuns.size(), 1u);
    ASSERT_TRUE(windowRuns[0].proxy);
    EXPECT_FALSE(windowRuns[0].proxy->authenticate);
    EXPECT_EQ(windowRuns[0].style, RunStyle::Wizard);
    EXPECT_EQ(windowLogs[0], nullptr) << "no log unless one is asked for";
}

// A quiet run has no window: it goes through the wizard's steps with the
// services, writes what a box would say to standard error, and ends with
// the run's code.
TEST_F(ProgramRun, AQuietRunNeedsNoWindow)
{
    rig.server.expect(Reply::status(404, "Not Found"));
    EXPECT_EQ(run({"/quiet", "/log", "setup.log"}), 1);
    EXPECT_TRUE(windowRuns.empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Unable to connect to the"), std::string::npos) << reports[0];
    EXPECT_TRUE(boxes.empty());
    ASSERT_FALSE(log->lines.empty());
    EXPECT_EQ(log->lines.back(), "exit code 1");
}

} // namespace
