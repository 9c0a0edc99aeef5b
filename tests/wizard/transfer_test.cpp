// SPDX-License-Identifier: MIT
// Run and Save, the live Progress page, Cancel, closing and the failures of
// a transfer: what the wizard shows, what lands on the disk and what is
// started, against the scripted server.
#include "wizard/wizard_rig.h"

#include "platform/locale/system_text.h"
#include "routines/progress/progress.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace tzl;
using tzl::test::Reply;
using tzl::wizard::Button;
using tzl::wizard::DownloadMode;
using tzl::wizard::Page;
using tzl::wizard::Text;
using tzl::wizard::TransferLook;

namespace
{

bool startsWith(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class Transfer : public testing::Test
{
protected:
    // The Choice page, the site naming the file given; the captions from
    // here on only.
    void toChoicePage(const std::string &fileName = "tarnwick.exe")
    {
        rig.toChoicePage(fileName);
        rig.view.captions.clear();
    }

    wizard::Wizard &wizard() { return *rig.wizard; }
    // The file a Run downloads, in the folder the Run made.
    std::string target(const std::string &name = "tarnwick.exe") const { return rig.runFile(name); }

    std::string endLine(std::int64_t total)
    {
        return progress::endText(total, wizard().transferSeconds(), progress::NumberSeparators{});
    }

    // The Progress page of a file that arrived whole.
    void expectComplete(const std::string &timeLine)
    {
        test::RecordingView &view = rig.view;
        EXPECT_EQ(view.page, Page::Progress);
        EXPECT_EQ(view.caption, "Download complete");
        EXPECT_EQ(view.text(Text::TimeLeftHeading), "Downloaded:");
        EXPECT_EQ(view.text(Text::TimeLeft), timeLine);
        EXPECT_EQ(view.text(Text::SavingHeading), "Saved:");
        EXPECT_EQ(view.text(Text::TransferState), "Download Completed");
        EXPECT_EQ(view.buttonTexts[Button::Progress], "Close");
        EXPECT_EQ(view.look, TransferLook::Complete);
        EXPECT_FALSE(view.secondTimerRunning);
        EXPECT_EQ(wizard().transferEnd(), wizard::TransferEnd::Complete);
    }

    test::WizardRig rig;
};

// The address carries a query: the file is named by the path alone, and
// the query goes to the site.
TEST_F(Transfer, RunDownloadsShowsEachShareThenVerifiesAndStarts)
{
    toChoicePage("tarnwick.exe?v=2&src=stub");
    EXPECT_EQ(rig.view.text(Text::FileName), "tarnwick.exe");
    const std::string body = test::pattern(100000);
    rig.server.expect(Reply::inPieces(body));
    wizard().runClicked();

    EXPECT_TRUE(test::fileBytes(target()) == body) << "the file differs from what was sent";
    EXPECT_EQ(wizard().targetPath(), target());
    // A new folder of the Run's own in the temporary folder, and in it the
    // file and the Run's lock, nothing else.
    EXPECT_EQ(rig.temp.entries(), 1u) << "another file beside " << rig.runFolder();
    EXPECT_EQ(test::ScratchFolder::entriesIn(rig.runFolder()), 2u)
        << "another file beside " << target();
    EXPECT_EQ(wizard().mode(), DownloadMode::Run);
    // The caption: 0% before any byte, then each block's share (the whole
    // file's, taken in floating point, reads 99), then done.
    const std::vector<std::string> expected{
        "0% of tarnwick.exe Completed",  "32% of tarnwick.exe Completed",
        "65% of tarnwick.exe Completed", "98% of tarnwick.exe Completed",
        "99% of tarnwick.exe Completed", "Download complete"};
    EXPECT_EQ(rig.view.captions, expected);
    EXPECT_EQ(rig.view.text(Text::SavingFrom), "tarnwick.exe from " + rig.host());
    EXPECT_EQ(rig.view.text(Text::SavingTo), "Temporary Folder");
    EXPECT_EQ(rig.view.barMaximum, 100000);
    EXPECT_EQ(rig.view.barPosition, 100000);
    expectComplete(endLine(100000));
    EXPECT_TRUE(endsWith(rig.view.text(Text::TransferRate), " KB/Sec"))
        << rig.view.text(Text::TransferRate);
    EXPECT_FALSE(rig.view.enabled[Button::OpenFolder]);
    EXPECT_FALSE(rig.view.enabled[Button::RunSetup]);
    EXPECT_TRUE(rig.view.boxes.empty());
    // Verified, then started once from its folder.
    EXPECT_EQ(rig.signature->checked, std::vector<std::string>{target()});
    ASSERT_EQ(rig.shell->calls.size(), 1u);
    const test::RecordingShell::Call &call = rig.shell->calls[0];
    EXPECT_EQ(call.verb, "open");
    EXPECT_EQ(call.file, target());
    EXPECT_EQ(call.parameters, "");
    EXPECT_EQ(call.folder, rig.runFolder());
    EXPECT_EQ(call.show, launch::ShowCommand::Show);
    // The third request, for the file itself, on a new connection.
    const auto requests = rig.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(startsWith(requests[2].raw, "GET /files/tarnwick.exe?v=2&src=stub HTTP/1.1\r\n"));
    EXPECT_NE(requests[2].connection, requests[1].connection);
}

// The seconds come from the clock, read at every event: blocks that come
// 5 s apart count 5 s each, however few timer ticks ran meanwhile, and the
// time left, the rate and the end line follow.
TEST_F(Transfer, SecondsComeFromTheClock)
{
    rig.useScriptedClock();
    toChoicePage();
    rig.server.expect(Reply::inPieces(test::pattern(4 * 32768)));
    std::vector<std::string> timeLines;
    std::vector<std::string> rates;
    auto work = wizard().downloadHooks().events.work;
    wizard().downloadHooks().events.work = [&](std::int64_t received) {
        rig.now += std::chrono::seconds(5);
        work(received);
        timeLines.push_back(rig.view.text(Text::TimeLeft));
        rates.push_back(rig.view.text(Text::TransferRate));
    };
    wizard().runClicked();

    // E = 6, 11, 16, 21 at P = 1, 2, 3, 4 blocks of 32 KiB.
    ASSERT_EQ(timeLines.size(), 4u);
    EXPECT_EQ(timeLines[0], "18 sec (0.03 MB of 0.13 MB copied)");
    EXPECT_EQ(timeLines[1], "11 sec (0.06 MB of 0.13 MB copied)");
    EXPECT_EQ(rates[0], "5 KB/Sec");
    EXPECT_EQ(rates[3], "6 KB/Sec");
    EXPECT_EQ(wizard().transferSeconds(), 21);
    expectComplete(endLine(4 * 32768));
    EXPECT_TRUE(endsWith(rig.view.text(Text::TimeLeft), " in 21 sec"))
        << rig.view.text(Text::TimeLeft);
}

// A name with a byte that is not UTF-8: the program keeps the address's
// own bytes, verifies and starts the file by them (a POSIX file system
// takes them as they are, Windows' wide calls as U+FFFD), and the texts
// name it with U+FFFD on both systems.
TEST_F(Transfer, NameWithAByteTheLocaleCannotDecode)
{
    const std::string name = "tarnwi\xE9k.exe";          // Latin-1 e acute
    const std::string shown = "tarnwi\xEF\xBF\xBDk.exe"; // U+FFFD
    toChoicePage(name);
    EXPECT_EQ(rig.view.text(Text::FileName), shown);
    const std::string body = test::pattern(40000);
    rig.server.expect(Reply::ok(body));
    wizard().runClicked();

    const std::string path = rig.runFile(name);
    EXPECT_TRUE(test::fileBytes(path) == body) << "the file differs from what was sent";
    EXPECT_EQ(wizard().targetPath(), path);
    EXPECT_EQ(rig.signature->checked, std::vector<std::string>{path});
    ASSERT_EQ(rig.shell->calls.size(), 1u);
    EXPECT_EQ(rig.shell->calls[0].file, path);
    ASSERT_FALSE(rig.view.captions.empty());
    EXPECT_EQ(rig.view.captions[0], "0% of " + shown + " Completed");
    EXPECT_EQ(rig.view.text(Text::SavingFrom), shown + " from " + rig.host());
    // Nothing was written under another name, such as the decoded one:
    // the file and the lock.
    EXPECT_EQ(test::ScratchFolder::entriesIn(rig.runFolder()), 2u);
}

TEST_F(Transfer, SaveDownloadsToTheChosenFileAndStartsNothing)
{
    toChoicePage();
    const std::string chosen = rig.temp.file("chosen.exe");
    rig.view.saveAnswer = chosen;
    const std::string body = test::pattern(70000);
    rig.server.expect(Reply::inPieces(body));
    wizard().saveClicked();

    EXPECT_EQ(rig.view.proposedSaveName, "tarnwick.exe");
    EXPECT_TRUE(test::fileBytes(chosen) == body) << "the file differs from what was sent";
    EXPECT_EQ(rig.temp.entries(), 1u) << "a Save made more than the chosen file";
    EXPECT_EQ(wizard().mode(), DownloadMode::Save);
    EXPECT_EQ(wizard().targetPath(), chosen);
    EXPECT_EQ(rig.view.text(Text::SavingTo), chosen);
    expectComplete(endLine(70000));
    EXPECT_TRUE(rig.view.enabled[Button::OpenFolder]);
    EXPECT_TRUE(rig.view.enabled[Button::RunSetup]);
    EXPECT_TRUE(rig.signature->checked.empty());
    EXPECT_TRUE(rig.shell->calls.empty());
}

// Giving up in the save dialog leaves the Choice page as it was, with
// nothing requested; Run then goes ahead.
TEST_F(Transfer, SaveGivenUpThenRun)
{
    toChoicePage();
    wizard().saveClicked();
    EXPECT_EQ(rig.view.page, Page::Choice);
    EXPECT_EQ(wizard().mode(), DownloadMode::Save);
    EXPECT_EQ(rig.server.requests().size(), 2u);
    EXPECT_TRUE(rig.view.captions.empty());

    rig.server.expect(Reply::ok("MZ setup"));
    wizard().runClicked();
    EXPECT_EQ(wizard().mode(), DownloadMode::Run);
    EXPECT_EQ(test::fileBytes(target()), "MZ setup");
    EXPECT_EQ(rig.shell->calls.size(), 1u);
}

// What another account may have put at the file's name in a shared
// temporary folder, a part file and a folder, neither stops the Run nor is
// touched by it: the Run has a folder of its own.
TEST_F(Transfer, WhatStandsAtTheNameInTheTemporaryFolderDoesNotStopARun)
{
    toChoicePage();
    test::writeFile(rig.temp.file("tarnwick.exe.part"), "theirs");
    std::filesystem::create_directory(rig.temp.file("tarnwick.exe"));
    rig.server.expect(Reply::ok("new"));
    wizard().runClicked();

    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_EQ(rig.view.caption, "Download complete");
    EXPECT_EQ(test::fileBytes(target()), "new");
    EXPECT_FALSE(test::fileExists(target() + ".part"));
    ASSERT_EQ(rig.shell->calls.size(), 1u);
    EXPECT_EQ(rig.shell->calls[0].file, target());
    EXPECT_EQ(test::fileBytes(rig.temp.file("tarnwick.exe.part")), "theirs");
    EXPECT_TRUE(std::filesystem::is_directory(rig.temp.file("tarnwick.exe")));
}

// Cancel once the first block is on the page: no box, the cancelled state,
// and every block taken in kept beside the target, for a reply with a
// length and one in chunks.
struct CancelRow {
    const char *name;
    std::string head;
    std::string sent;    // the body that arrives before the server stalls
    std::string content; // what of it is the file's
    std::int64_t total;  // 0: none announced
};

class CancelDuringTheBody : public Transfer, public testing::WithParamInterface<CancelRow>
{
};

TEST_P(CancelDuringTheBody, KeepsWhatArrivedAndShowsItOfTheTotal)
{
    const CancelRow &row = GetParam();
    toChoicePage();
    rig.server.expect(Reply::raw(row.head + row.sent).stall());
    rig.view.whenBlockShown([this] { wizard().progressButtonClicked(); });
    wizard().runClicked();

    EXPECT_TRUE(rig.view.blockActionRan);
    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_EQ(wizard().mode(), DownloadMode::None);
    EXPECT_EQ(wizard().transferEnd(), wizard::TransferEnd::Cancelled);
    EXPECT_FALSE(test::fileExists(target()));
    const std::string kept = test::fileBytes(target() + ".part");
    ASSERT_FALSE(kept.empty());
    ASSERT_LE(kept.size(), row.content.size());
    EXPECT_TRUE(kept == row.content.substr(0, kept.size())) << "a kept byte differs";
    if (row.total > 0)
        EXPECT_EQ(static_cast<std::int64_t>(kept.size()), rig.view.barPosition);
    else
        EXPECT_EQ(kept, row.content);
    // What arrived of the total, not the total.
    EXPECT_EQ(rig.view.caption, "Download cancelled");
    EXPECT_EQ(rig.view.text(Text::TimeLeft),
              progress::partialEndText(static_cast<std::int64_t>(kept.size()), row.total,
                                       wizard().transferSeconds(), progress::NumberSeparators{}));
    EXPECT_EQ(rig.view.buttonTexts[Button::Progress], "Close");
    EXPECT_FALSE(rig.view.enabled[Button::OpenFolder]);
    EXPECT_FALSE(rig.view.enabled[Button::RunSetup]);
    EXPECT_TRUE(rig.shell->calls.empty());
    EXPECT_TRUE(rig.signature->checked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    LengthAndChunks, CancelDuringTheBody,
    testing::Values(CancelRow{"Length", "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n",
                              test::pattern(200000).substr(0, 40000),
                              test::pattern(200000).substr(0, 40000), 200000},
                    CancelRow{"Chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                              "1000\r\n" + std::string(4096, 'c') + "\r\n", std::string(4096, 'c'),
                              0}),
    [](const testing::TestParamInfo<CancelRow> &info) { return std::string(info.param.name); });

// A reply in chunks is one transfer: one begin, the bar and the caption
// counting over the whole body as for a reply without a total, and one
// finished state at its end.
TEST_F(Transfer, ChunkedReplyIsOneTransfer)
{
    toChoicePage();
    const std::string chosen = rig.temp.file("chunked.exe");
    rig.view.saveAnswer = chosen;
    std::vector<std::string> chunks;
    std::string content;
    for (int i = 0; i < 64; ++i) {
        chunks.push_back(std::string(8192, char('a' + i % 26)));
        content += chunks.back();
    }
    rig.server.expect(Reply::chunked(chunks));
    int begins = 0;
    auto begin = wizard().downloadHooks().events.begin;
    wizard().downloadHooks().events.begin = [&](std::int64_t total) {
        ++begins;
        begin(total);
    };
    wizard().saveClicked();

    EXPECT_TRUE(test::fileBytes(chosen) == content) << "the file differs from what was sent";
    EXPECT_EQ(begins, 1);
    const std::vector<std::string> &captions = rig.view.captions;
    ASSERT_GE(captions.size(), 3u);
    EXPECT_EQ(captions.front(), "0% of tarnwick.exe Completed");
    EXPECT_EQ(std::count(captions.begin(), captions.end(), "Download complete"), 1);
    EXPECT_EQ(captions.back(), "Download complete");
    for (std::size_t i = 1; i + 1 < captions.size(); ++i)
        EXPECT_TRUE(startsWith(captions[i], "tarnwick.exe - ") &&
                    endsWith(captions[i], " received"))
            << captions[i];
    expectComplete(progress::unknownTotalEndText(64 * 8192, wizard().transferSeconds(),
                                                 progress::NumberSeparators{}));
    EXPECT_EQ(rig.view.barPosition, rig.view.barMaximum);
    EXPECT_GT(rig.view.barMaximum, 0);
    EXPECT_TRUE(rig.view.enabled[Button::OpenFolder]);
    EXPECT_TRUE(rig.view.enabled[Button::RunSetup]);
}

// A body that runs until the server closes: no box, the size received in
// the caption, the whole file started.
TEST_F(Transfer, BodyWithoutALength)
{
    toChoicePage();
    const std::string body = test::pattern(50000);
    rig.server.expect(Reply::closeDelimited(body));
    wizard().runClicked();

    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_TRUE(test::fileBytes(target()) == body) << "the file differs from what was sent";
    ASSERT_GE(rig.view.captions.size(), 2u);
    EXPECT_EQ(rig.view.captions[1], "tarnwick.exe - 0.03 MB received");
    expectComplete(progress::unknownTotalEndText(50000, wizard().transferSeconds(),
                                                 progress::NumberSeparators{}));
    EXPECT_EQ(rig.view.barPosition, rig.view.barMaximum);
    EXPECT_EQ(rig.shell->calls.size(), 1u);
}

// An empty body fires no progress event, yet it is a whole file that
// arrived: the page ends complete, and the empty file goes to the launch.
TEST_F(Transfer, EmptyBodyFiresNoEventYetEndsComplete)
{
    toChoicePage();
    rig.server.expect(Reply::ok(""));
    wizard().runClicked();

    expectComplete(endLine(0));
    EXPECT_EQ(rig.view.captions,
              (std::vector<std::string>{"0% of tarnwick.exe Completed", "Download complete"}));
    EXPECT_EQ(rig.view.barPosition, rig.view.barMaximum);
    EXPECT_TRUE(test::fileExists(target()));
    EXPECT_EQ(test::fileBytes(target()), "");
    EXPECT_EQ(rig.signature->checked, std::vector<std::string>{target()});
    EXPECT_EQ(rig.shell->calls.size(), 1u);
}

// Close when done: ticked, the program is asked to end once the file has
// arrived, and the file is still started (the view ends the program only
// once the handler has returned); ticked and unticked during the transfer,
// it goes on.
struct AutoCloseRow {
    const char *name;
    bool untickDuringTheTransfer;
};

class AutoClose : public Transfer, public testing::WithParamInterface<AutoCloseRow>
{
};

TEST_P(AutoClose, AsksForTheEndOnlyWhileTicked)
{
    toChoicePage();
    wizard().autoCloseToggled(true);
    if (GetParam().untickDuringTheTransfer)
        rig.view.whenBlockShown([this] { wizard().autoCloseToggled(false); });
    rig.server.expect(Reply::inPieces(test::pattern(50000)));
    wizard().runClicked();

    EXPECT_EQ(rig.view.blockActionRan, GetParam().untickDuringTheTransfer);
    EXPECT_EQ(rig.view.caption, "Download complete");
    EXPECT_EQ(rig.shell->calls.size(), 1u);
    EXPECT_EQ(rig.view.programEnds, GetParam().untickDuringTheTransfer ? 0 : 1);
    EXPECT_FALSE(rig.view.secondTimerRunning);
}

INSTANTIATE_TEST_SUITE_P(TickedAndUnticked, AutoClose,
                         testing::Values(AutoCloseRow{"Ticked", false},
                                         AutoCloseRow{"TickedThenUnticked", true}),
                         [](const testing::TestParamInfo<AutoCloseRow> &info) {
                             return std::string(info.param.name);
                         });

// Closing during the transfer asks the view to end the program; the view
// ends it only once the handler has returned, so the transfer runs to its
// end and the file is started.
TEST_F(Transfer, CloseDuringTheTransfer)
{
    toChoicePage();
    const std::string body = test::pattern(120000);
    rig.server.expect(Reply::inPieces(body, 6));
    std::int32_t secondsAtClose = -1;
    rig.view.whenBlockShown([&] {
        wizard().closeRequested();
        secondsAtClose = wizard().transferSeconds();
    });
    wizard().runClicked();

    // The close cancels the download: what came stays in the part file,
    // nothing is started, and the program ends.
    EXPECT_TRUE(rig.view.blockActionRan);
    EXPECT_EQ(rig.view.programEnds, 1);
    EXPECT_FALSE(test::fileExists(target()));
    EXPECT_TRUE(body.starts_with(test::fileBytes(target() + ".part")));
    EXPECT_EQ(rig.view.caption, "Download cancelled");
    EXPECT_TRUE(rig.shell->calls.empty());
    // The seconds shown are the transfer's own, read from the clock.
    EXPECT_GE(wizard().transferSeconds(), secondsAtClose);
    EXPECT_FALSE(rig.view.secondTimerRunning);
}

TEST_F(Transfer, ProxyPageDuringTheTransfer)
{
    toChoicePage();
    rig.server.expect(Reply::inPieces(test::pattern(100000), 5));
    rig.view.whenBlockShown([this] {
        wizard().proxyPageRequested();
        EXPECT_EQ(rig.view.page, Page::Proxy);
        EXPECT_FALSE(rig.view.menusEnabled);
        wizard().proxyContinueClicked();
    });
    wizard().runClicked();

    EXPECT_TRUE(rig.view.blockActionRan);
    EXPECT_EQ(rig.view.page, Page::Progress);
    EXPECT_TRUE(rig.view.menusEnabled);
    EXPECT_EQ(rig.view.caption, "Download complete");
    EXPECT_EQ(rig.shell->calls.size(), 1u);
}

// A target that cannot be made: no request is sent, the failure box names
// what failed over a page that says so, and Close ends the program. A Run
// fails so when its folder cannot be made in the temporary folder, a Save
// when the chosen folder is missing.
TEST(TransferTarget, ThatCannotBeCreated)
{
    struct Case {
        const char *name;
        DownloadMode mode;
    };
    for (const Case &c : {Case{"run, no temporary folder", DownloadMode::Run},
                          Case{"save, no such folder", DownloadMode::Save}}) {
        SCOPED_TRACE(c.name);
        test::WizardRig rig;
        rig.toChoicePage();
        const std::string folder = rig.temp.file("no-such-folder");
        const std::string missing = (std::filesystem::path(folder) / "tarnwick.exe").string();
        if (c.mode == DownloadMode::Run) {
            rig.wizard->services().tempFolder = [folder] {
                return folder;
            };
            rig.wizard->runClicked();
            EXPECT_EQ(rig.wizard->targetPath(), "");
        } else {
            rig.view.saveAnswer = missing;
            rig.wizard->saveClicked();
            EXPECT_EQ(rig.wizard->targetPath(), missing);
        }

        ASSERT_EQ(rig.view.boxes.size(), 1u);
        EXPECT_EQ(rig.view.boxes[0].kind, test::RecordingView::Box::UnexpectedFailure);
        const std::string named = c.mode == DownloadMode::Run ? "\"" + folder + "\"" : missing;
        EXPECT_NE(rig.view.boxes[0].text.find(named), std::string::npos) << rig.view.boxes[0].text;
        EXPECT_EQ(rig.view.boxes[0].captionUnder, "Download failed");
        EXPECT_EQ(rig.server.requests().size(), 2u);
        EXPECT_EQ(rig.view.page, Page::Progress);
        EXPECT_EQ(rig.view.caption, "Download failed");
        EXPECT_EQ(rig.view.look, TransferLook::Stopped);
        EXPECT_EQ(rig.view.buttonTexts[Button::Progress], "Close");
        EXPECT_FALSE(test::fileExists(folder));
        EXPECT_TRUE(rig.shell->calls.empty());
        rig.wizard->progressButtonClicked();
        EXPECT_EQ(rig.view.programEnds, 1);
    }
}

} // namespace
