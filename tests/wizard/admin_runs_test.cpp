// SPDX-License-Identifier: MIT
// Runs for administrators: passive, quiet and layout runs go on by
// themselves from the first show of the window (or of none), end the
// program, and say how they ended in their exit code. Also the free-space
// rule before the first byte, the taskbar button's states and the support
// log, which every run has.
#include "routines/launch/run_result.h"
#include "wizard/wizard_rig.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tzl;
using tzl::command_line::RunStyle;
using tzl::launch::RunResult;
using tzl::test::Reply;
using tzl::wizard::Page;
using tzl::wizard::TaskbarProgress;
using Box = tzl::test::RecordingView::Box;

namespace
{

const std::string Body(3000, 'x');

// How the site and the system answer one run.
enum class Road {
    Started,         // the file arrives, its signature holds, it starts
    NoAddress,       // the mirror file is not there
    FileNotFound,    // the file is not there
    Refused,         // the file's signature is refused
    StartFails,      // the shell cannot start it
    CancelledOnPage, // Cancel once the first block shows
    ClosedOnPage,    // the window's close once the first block shows
};

struct Case {
    const char *name;
    RunStyle style;
    Road road;
    int exitCode;
    int starts; // what the shell was asked to start or run
};

class AdminRuns : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        rig.services.log = log;
        rig.options.style = GetParam().style;
        rig.options.layoutFolder = rig.temp.file("share/setup");
        rig.services.makeFolder = [](const std::string &folder) {
            std::filesystem::create_directories(test::fsPath(folder));
        };
        rig.services.removeFile = [](const std::string &path) {
            return std::filesystem::remove(test::fsPath(path));
        };
        if (GetParam().style == RunStyle::Quiet)
            rig.options.setupArguments = {"/S", "/D=C:\\Apps Folder"};
    }

    void script(Road road)
    {
        if (road == Road::NoAddress) {
            rig.server.expect(Reply::status(404, "Not Found"));
            return;
        }
        rig.server.expect(Reply::ok("http://" + rig.host() + "/files/tarnwick.exe"));
        rig.server.expect(Reply::ok(""));
        if (road == Road::FileNotFound) {
            rig.server.expect(Reply::status(404, "Not Found", "gone"));
            return;
        }
        rig.server.expect(road == Road::CancelledOnPage || road == Road::ClosedOnPage
                              ? Reply::inPieces(Body, 6)
                              : Reply::ok(Body));
        if (road == Road::Refused)
            rig.signature->verdict = {false, authenticode::Verdict::BadSignature,
                                      "The signature does not match the file.", "Mallory", nullptr};
        if (road == Road::StartFails)
            rig.shell->result = launch::ShellResult::NoAssociation;
        if (road == Road::CancelledOnPage)
            rig.view.whenBlockShown([this] { rig.wizard->progressButtonClicked(); });
        if (road == Road::ClosedOnPage)
            rig.view.whenBlockShown([this] { rig.wizard->closeRequested(); });
    }

    test::WizardRig rig;
    std::shared_ptr<test::RecordingLog> log = std::make_shared<test::RecordingLog>();
};

// The shell's exit code of a quiet run's setup file.
constexpr int SetupExitCode = 23;

TEST_P(AdminRuns, GoOnByThemselvesAndEndWithTheirExitCode)
{
    const Case &c = GetParam();
    script(c.road);
    rig.shell->exitCode = SetupExitCode;
    rig.start();
    EXPECT_EQ(rig.view.page, Page::Welcome) << "nothing happens before the window has settled";
    rig.wizard->windowSettled();

    EXPECT_EQ(rig.wizard->exitCode(), c.exitCode);
    EXPECT_EQ(static_cast<int>(rig.shell->calls.size()), c.starts);
    EXPECT_EQ(rig.view.programEnds, c.style == RunStyle::Wizard ? 0 : 1)
        << "a run for an administrator ends the program once it is over";
    // A box for whatever failed, nothing for a run that went well.
    const bool failed = c.style != RunStyle::Wizard && c.road != Road::Started &&
                        c.road != Road::CancelledOnPage && c.road != Road::ClosedOnPage;
    EXPECT_EQ(rig.view.boxes.size(), failed ? 1u : 0u);
    // Settling again starts nothing more.
    rig.wizard->windowSettled();
    EXPECT_EQ(static_cast<int>(rig.shell->calls.size()), c.starts);
    if (c.style != RunStyle::Wizard) {
        EXPECT_TRUE(log->hasStarting("run ended: ")) << "the log says how the run ended";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, AdminRuns,
    testing::Values(Case{"passive_started", RunStyle::Passive, Road::Started, 0, 1},
                    Case{"passive_no_address", RunStyle::Passive, Road::NoAddress, 1, 0},
                    Case{"passive_file_not_found", RunStyle::Passive, Road::FileNotFound, 2, 0},
                    Case{"passive_refused", RunStyle::Passive, Road::Refused, 3, 0},
                    Case{"passive_start_fails", RunStyle::Passive, Road::StartFails, 4, 1},
                    Case{"passive_cancelled", RunStyle::Passive, Road::CancelledOnPage,
                         launch::CancelledExitCode, 0},
                    Case{"passive_closed", RunStyle::Passive, Road::ClosedOnPage,
                         launch::CancelledExitCode, 0},
                    Case{"quiet_started_gives_the_setups_code", RunStyle::Quiet, Road::Started,
                         SetupExitCode, 1},
                    Case{"quiet_refused", RunStyle::Quiet, Road::Refused, 3, 0},
                    Case{"quiet_file_not_found", RunStyle::Quiet, Road::FileNotFound, 2, 0},
                    Case{"quiet_start_fails", RunStyle::Quiet, Road::StartFails, 4, 1},
                    Case{"layout_laid_out", RunStyle::Layout, Road::Started, 0, 0},
                    Case{"layout_refused", RunStyle::Layout, Road::Refused, 3, 0},
                    Case{"layout_no_address", RunStyle::Layout, Road::NoAddress, 1, 0},
                    // At a desk nothing happens by itself, and the exit code stays 0.
                    Case{"wizard_waits_for_the_user", RunStyle::Wizard, Road::NoAddress, 0, 0}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The wizard at a desk needs the user's Continue; a failure there still
// ends with 0.
TEST(AdminRunsAtADesk, AFailureStillEndsWithZero)
{
    test::WizardRig rig;
    rig.start();
    rig.wizard->windowSettled();
    EXPECT_TRUE(rig.server.requests().empty());
    rig.server.expect(Reply::status(404, "Not Found"));
    rig.wizard->continueClicked();
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.wizard->exitCode(), 0);
}

// A quiet run starts the setup file from its own folder with the arguments
// given, and waits for it.
TEST(QuietRun, HandsTheArgumentsToTheSetupFile)
{
    test::WizardRig rig;
    rig.options.style = RunStyle::Quiet;
    rig.options.setupArguments = {"/S", "/D=C:\\Apps"};
    rig.server.expect(Reply::ok("http://" + rig.host() + "/files/tarnwick.exe"));
    rig.server.expect(Reply::ok(""));
    rig.server.expect(Reply::ok(Body));
    rig.start();
    rig.wizard->windowSettled();
    ASSERT_EQ(rig.shell->calls.size(), 1u);
    EXPECT_EQ(rig.shell->calls[0].verb, "run");
    EXPECT_EQ(rig.shell->calls[0].parameters, "/S /D=C:\\Apps");
    EXPECT_EQ(rig.shell->calls[0].file, rig.runFile("tarnwick.exe"));
    EXPECT_EQ(rig.shell->calls[0].folder, rig.runFolder());
    EXPECT_EQ(rig.signature->checked, std::vector<std::string>{rig.runFile("tarnwick.exe")});
}

// A layout lands in the folder given (made with the folders above it),
// verified; a refused file is not left there for others to install.
TEST(LayoutRun, LandsVerifiedInTheFolderAndARefusedFileGoes)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "verified");
        test::WizardRig rig;
        rig.options.style = RunStyle::Layout;
        rig.options.layoutFolder = rig.temp.file("share/setup");
        rig.services.makeFolder = [](const std::string &folder) {
            std::filesystem::create_directories(test::fsPath(folder));
        };
        rig.services.removeFile = [](const std::string &path) {
            return std::filesystem::remove(test::fsPath(path));
        };
        if (refused)
            rig.signature->verdict = {false, authenticode::Verdict::BadSignature,
                                      "The signature does not match the file.", "", nullptr};
        rig.server.expect(Reply::ok("http://" + rig.host() + "/files/tarnwick.exe"));
        rig.server.expect(Reply::ok(""));
        rig.server.expect(Reply::ok(Body));
        rig.start();
        rig.wizard->windowSettled();
        const std::string file = rig.temp.file("share/setup/tarnwick.exe");
        EXPECT_EQ(rig.signature->checked, std::vector<std::string>{rig.wizard->targetPath()});
        EXPECT_EQ(test::fileExists(file), !refused);
        EXPECT_EQ(rig.wizard->exitCode(), refused ? 3 : 0);
        EXPECT_TRUE(rig.shell->calls.empty());
        EXPECT_EQ(rig.runFolder(), "") << "a layout makes no run folder";
    }
}

// Before the first byte: a length that does not fit the folder's free space
// fails at once, in every mode, with nothing written; without an answer
// from the system, or with room enough, the download goes on.
TEST(FreeSpace, ALengthThatDoesNotFitFailsBeforeTheFirstByte)
{
    struct Space {
        const char *name;
        std::optional<std::int64_t> free;
        bool fits;
    };
    for (const Space &space : {Space{"too little", 1000, false}, Space{"exactly", 3000, true},
                               Space{"unknown", std::nullopt, true}}) {
        for (const RunStyle style : {RunStyle::Wizard, RunStyle::Quiet}) {
            SCOPED_TRACE(std::string(space.name) + (style == RunStyle::Quiet ? ", quiet" : ""));
            test::WizardRig rig;
            rig.options.style = style;
            std::vector<std::string> asked;
            rig.services.freeSpace = [&](const std::string &folder) {
                asked.push_back(folder);
                return space.free;
            };
            rig.server.expect(Reply::ok("http://" + rig.host() + "/files/tarnwick.exe"));
            rig.server.expect(Reply::ok(""));
            rig.server.expect(Reply::ok(Body));
            rig.start();
            if (style == RunStyle::Wizard) {
                rig.wizard->continueClicked();
                rig.wizard->runClicked();
            } else {
                rig.wizard->windowSettled();
            }
            EXPECT_EQ(asked, std::vector<std::string>{rig.runFolder()});
            if (space.fits) {
                EXPECT_EQ(rig.view.caption, "Download complete");
                continue;
            }
            ASSERT_EQ(rig.view.boxes.size(), 1u);
            // The sizes as the Progress page writes them.
            EXPECT_EQ(rig.view.boxes[0].text, "There is not enough free space on " +
                                                  rig.runFolder() + ": " +
                                                  progress::sizeText(3000, {}) + " needed, " +
                                                  progress::sizeText(1000, {}) + " free.");
            EXPECT_EQ(rig.view.caption, "Download failed");
            EXPECT_FALSE(test::fileExists(rig.runFile("tarnwick.exe")));
            EXPECT_FALSE(test::fileExists(rig.runFile("tarnwick.exe.part")));
            EXPECT_TRUE(rig.shell->calls.empty());
            EXPECT_EQ(rig.wizard->exitCode(), style == RunStyle::Wizard ? 0 : 5);
        }
    }
}

// The taskbar button follows the download: under way, paused in the wait
// before another attempt, red after a failure, cleared at the end.
TEST(Taskbar, FollowsTheDownload)
{
    struct Ending {
        const char *name;
        std::vector<Reply> replies;
        std::vector<TaskbarProgress> states;
    };
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n";
    for (const Ending &ending :
         {Ending{"complete",
                 {Reply::ok(Body)},
                 {TaskbarProgress::Unknown, TaskbarProgress::Normal, TaskbarProgress::None}},
          Ending{"not found",
                 {Reply::status(404, "Not Found")},
                 {TaskbarProgress::Unknown, TaskbarProgress::Failed}},
          Ending{
              "cut once, then whole",
              {Reply::raw(head + Body.substr(0, 1000)).pause(std::chrono::milliseconds(20)).close(),
               Reply::ok(Body)},
              {TaskbarProgress::Unknown, TaskbarProgress::Normal, TaskbarProgress::Paused,
               TaskbarProgress::Normal, TaskbarProgress::None}}}) {
        SCOPED_TRACE(ending.name);
        test::WizardRig rig;
        rig.toChoicePage();
        for (const Reply &reply : ending.replies)
            rig.server.expect(reply);
        rig.wizard->runClicked();
        EXPECT_EQ(rig.view.taskbar, ending.states);
    }
}

// The support log of a run that went well: the address without its query,
// the verdict with the publisher, the start and the end.
TEST(SupportLog, TellsTheRunsStepsWithoutTheQuery)
{
    test::WizardRig rig;
    auto log = std::make_shared<test::RecordingLog>();
    rig.services.log = log;
    rig.options.style = RunStyle::Passive;
    rig.server.expect(Reply::ok("http://" + rig.host() + "/files/tarnwick.exe?token=T0KEN123"));
    rig.server.expect(Reply::ok(""));
    rig.server.expect(Reply::ok(Body));
    rig.start();
    rig.wizard->windowSettled();
    ASSERT_EQ(rig.wizard->exitCode(), 0);
    EXPECT_TRUE(log->hasStarting("download address: http://" + rig.host() + "/files/tarnwick.exe"));
    EXPECT_TRUE(log->hasStarting("download complete: 3000 bytes"));
    EXPECT_TRUE(log->hasStarting("signature verified: publisher Zolvane Test Publisher"));
    EXPECT_TRUE(log->hasStarting("the setup file was started"));
    EXPECT_TRUE(log->hasStarting("run ended: done"));
    for (const std::string &line : log->lines)
        EXPECT_EQ(line.find("T0KEN123"), std::string::npos) << line;
}

} // namespace

namespace
{

// A step that fails before the download begins (no temporary folder) still
// ends the run with the download's code, after its box.
TEST(AdminRunsBeforeTheDownload, AFailedStepEndsTheRunAsAFailedDownload)
{
    test::WizardRig rig;
    rig.options.style = RunStyle::Quiet;
    rig.services.tempFolder = []() -> std::string {
        throw std::runtime_error("The temporary folder cannot be found");
    };
    rig.server.expect(Reply::ok("http://" + rig.host() + "/files/tarnwick.exe"));
    rig.server.expect(Reply::ok(""));
    rig.start();
    rig.wizard->windowSettled();
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].text, "The temporary folder cannot be found");
    EXPECT_EQ(rig.wizard->exitCode(), 2);
    EXPECT_EQ(rig.view.programEnds, 1);
}

} // namespace
