// SPDX-License-Identifier: MIT
// How a transfer ends, as the user sees it and as the disk keeps it: every
// way of ending (complete, cancelled, failed in each way) in each mode (Run,
// Save over a file that is there, Save to a new name), for a reply with a
// length and one in chunks. Each row checks the caption, the buttons, the
// file at the target path, its NAME.part sibling and what was started.
#include "wizard/wizard_rig.h"

#include "routines/progress/progress.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdio>
#include <string>
#include <tuple>

using namespace tzl;
using tzl::test::Reply;
using tzl::wizard::Button;
using tzl::wizard::Text;
using tzl::wizard::TransferLook;

namespace
{

enum class End {
    Complete,
    Cancelled,
    NotFound,      // 404 with a page
    ServerError,   // 500 with a page
    ResetHalfway,  // the connection breaks in the middle of the body
    Stall,         // the server goes silent past the read deadline
    WriteFailure,  // the disk takes no more
    BeforeTheBody, // the connection breaks before the reply's head ends
};

enum class Mode { Run, SaveOver, SaveNew };

enum class Body { Length, Chunks };

constexpr std::size_t Size = 100000;
constexpr std::size_t Half = 40000;
const std::string OldContent("the user's own file, which must survive");

// The bytes of a body in chunks of 8 KiB; with the last chunk when whole.
std::string inChunks(const std::string &content, bool whole)
{
    std::string bytes;
    for (std::size_t at = 0; at < content.size(); at += 8192) {
        const std::string part = content.substr(at, 8192);
        char size[32];
        std::snprintf(size, sizeof size, "%zx", part.size());
        bytes += std::string(size) + "\r\n" + part + "\r\n";
    }
    return whole ? bytes + "0\r\n\r\n" : bytes;
}

std::string head(int status, const char *reason, Body body, std::size_t length)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    text += body == Body::Length ? "Content-Length: " + std::to_string(length) + "\r\n"
                                 : std::string("Transfer-Encoding: chunked\r\n");
    return text + "\r\n";
}

// What the server answers for the file, for each way of ending.
Reply replyFor(End end, Body body)
{
    const std::string content = test::pattern(Size);
    const std::string half = content.substr(0, Half);
    const auto bodyBytes = [&](const std::string &bytes, bool whole) {
        return body == Body::Length ? bytes : inChunks(bytes, whole);
    };
    switch (end) {
    case End::Complete:
    case End::WriteFailure: {
        Reply reply = Reply::raw(head(200, "OK", body, Size));
        const std::string bytes = bodyBytes(content, true);
        const std::size_t step = (bytes.size() + 3) / 4;
        for (std::size_t at = 0; at < bytes.size(); at += step)
            reply.send(bytes.substr(at, step)).pause(std::chrono::milliseconds(20));
        return reply;
    }
    case End::Cancelled:
    case End::Stall:
        return Reply::raw(head(200, "OK", body, Size) + bodyBytes(half, false)).stall();
    case End::ResetHalfway:
        return Reply::raw(head(200, "OK", body, Size) + bodyBytes(half, false))
            .pause(std::chrono::milliseconds(50))
            .reset();
    case End::NotFound: {
        const std::string page = "<html><body>Not here.</body></html>";
        return Reply::raw(head(404, "Not Found", body, page.size()) + bodyBytes(page, true));
    }
    case End::ServerError: {
        const std::string page = "<html><body>" + std::string(5000, 'e') + "</body></html>";
        return Reply::raw(head(500, "Internal Server Error", body, page.size()) +
                          bodyBytes(page, true));
    }
    case End::BeforeTheBody:
        return Reply::raw("HTTP/1.1 200 OK\r\nContent-")
            .pause(std::chrono::milliseconds(50))
            .reset();
    }
    return Reply::raw("");
}

const char *endName(End end)
{
    switch (end) {
    case End::Complete:
        return "Complete";
    case End::Cancelled:
        return "Cancelled";
    case End::NotFound:
        return "NotFoundWithAPage";
    case End::ServerError:
        return "ServerErrorWithAPage";
    case End::ResetHalfway:
        return "ResetHalfway";
    case End::Stall:
        return "Stall";
    case End::WriteFailure:
        return "WriteFailure";
    case End::BeforeTheBody:
        return "FailureBeforeTheBody";
    }
    return "";
}

using Row = std::tuple<End, Mode, Body>;

std::string rowName(const testing::TestParamInfo<Row> &info)
{
    const auto [end, mode, body] = info.param;
    const char *modes[] = {"Run", "SaveOverAFile", "SaveToANewName"};
    return std::string(endName(end)) + "_" + modes[static_cast<int>(mode)] + "_" +
           (body == Body::Length ? "Length" : "Chunks");
}

class TransferEnds : public testing::TestWithParam<Row>
{
};

TEST_P(TransferEnds, ShowTheEndKeepTheFilesAndStartOnlyAWholeFile)
{
    const auto [end, mode, body] = GetParam();
#ifdef _WIN32
    if (end == End::WriteFailure)
        GTEST_SKIP() << "Windows has no file-size limit of a process to stand in for a full disk";
#endif
    test::WizardRig rig;
    // A Run's target is in the folder the Run makes; set once it has run.
    std::string target =
        mode == Mode::SaveOver ? rig.temp.file("saved.exe") : rig.temp.file("new.exe");
    if (mode == Mode::SaveOver)
        test::writeFile(target, OldContent);
    rig.view.saveAnswer = target;
    if (end == End::Stall)
        rig.services.readTimeout = std::chrono::milliseconds(300);
    rig.toChoicePage();
    wizard::Wizard &wizard = *rig.wizard;

    // A failure on the way is tried again, up to five attempts in all: the
    // server fails each of them the same way. A reply of the client's own
    // fault, the disk's failure and Cancel end the download at once.
    const bool triedAgain = end == End::ServerError || end == End::ResetHalfway ||
                            end == End::Stall || end == End::BeforeTheBody;
    const std::size_t attempts = triedAgain ? 5 : 1;
    for (std::size_t attempt = 0; attempt < attempts; ++attempt)
        rig.server.expect(replyFor(end, body));
    // The user cancels once the first block is on the page.
    bool cancelled = false;
    if (end == End::Cancelled)
        rig.view.onPump = [&] {
            if (!cancelled && rig.view.text(Text::TransferRate) != ".") {
                cancelled = true;
                wizard.progressButtonClicked();
            }
        };
#ifndef _WIN32
    struct rlimit limit {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    if (end == End::WriteFailure) {
        struct rlimit small = limit;
        small.rlim_cur = 50000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
#endif
    if (mode == Mode::Run)
        wizard.runClicked();
    else
        wizard.saveClicked();
#ifndef _WIN32
    ::setrlimit(RLIMIT_FSIZE, &limit);
#endif
    if (mode == Mode::Run)
        target = rig.runFile("tarnwick.exe");
    const std::string part = target + ".part";

    const std::string content = test::pattern(Size);
    // A failure on the site's side then asks the primary site for the other
    // mirror file (unscripted here: no other site, the failure stands).
    const bool otherSiteAsked = triedAgain || end == End::NotFound;
    EXPECT_EQ(rig.server.requests().size(), 2 + attempts + (otherSiteAsked ? 1 : 0));
    const bool complete = end == End::Complete;
    const bool failed = !complete && end != End::Cancelled;
    // Only a failure has an error box; the page under it already shows the
    // failed state.
    ASSERT_EQ(rig.view.boxes.size(), failed ? 1u : 0u);
    if (failed) {
        EXPECT_EQ(rig.view.boxes[0].kind, test::RecordingView::Box::UnexpectedFailure);
        EXPECT_EQ(rig.view.boxes[0].captionUnder, "Download failed");
    }
    EXPECT_EQ(rig.view.caption, complete  ? "Download complete"
                                : !failed ? "Download cancelled"
                                          : "Download failed");
    EXPECT_EQ(rig.view.text(Text::TransferState), complete  ? "Download Completed"
                                                  : !failed ? "Download Cancelled"
                                                            : "Download Failed");
    EXPECT_EQ(rig.view.text(Text::SavingHeading), complete ? "Saved:" : "Not saved:");
    EXPECT_EQ(rig.view.look, complete ? TransferLook::Complete : TransferLook::Stopped);
    EXPECT_EQ(rig.view.buttonTexts[Button::Progress], "Close");
    EXPECT_FALSE(rig.view.secondTimerRunning);
    EXPECT_EQ(wizard.transferEnd(), complete  ? wizard::TransferEnd::Complete
                                    : !failed ? wizard::TransferEnd::Cancelled
                                              : wizard::TransferEnd::Failed);
    const bool saved = complete && mode != Mode::Run;
    EXPECT_EQ(rig.view.enabled[Button::OpenFolder], saved);
    EXPECT_EQ(rig.view.enabled[Button::RunSetup], saved);

    // The target holds the whole file, or what was there before.
    if (complete) {
        EXPECT_EQ(test::fileBytes(target), content);
        EXPECT_FALSE(test::fileExists(part));
    } else if (mode == Mode::SaveOver) {
        EXPECT_EQ(test::fileBytes(target), OldContent);
    } else {
        EXPECT_FALSE(test::fileExists(target));
    }
    // What arrived of an unfinished file stays beside it; an error page is
    // never written, and an empty sibling is removed.
    if (!complete) {
        const std::string kept = test::fileBytes(part);
        if (end == End::NotFound || end == End::ServerError || end == End::BeforeTheBody) {
            EXPECT_FALSE(test::fileExists(part));
        } else {
            EXPECT_TRUE(test::fileExists(part));
            EXPECT_GT(kept.size(), 0u);
            EXPECT_LT(kept.size(), Size);
            EXPECT_EQ(kept, content.substr(0, kept.size()));
            if (end == End::Cancelled && body == Body::Length) {
                EXPECT_EQ(static_cast<std::int64_t>(kept.size()), rig.view.barPosition);
            }
        }
        // The time line says what arrived, of the total when there is one.
        const std::int64_t total = body == Body::Length && end != End::NotFound &&
                                           end != End::ServerError && end != End::BeforeTheBody
                                       ? std::int64_t(Size)
                                       : 0;
        // A block that the disk refused part of was never reported.
        const std::int64_t shown =
            end == End::WriteFailure ? 32768 : static_cast<std::int64_t>(kept.size());
        EXPECT_EQ(rig.view.text(Text::TimeLeft),
                  progress::partialEndText(shown, total, wizard.transferSeconds(),
                                           progress::NumberSeparators{}));
    }
    // Only a whole file is verified and started, and only by Run.
    if (complete && mode == Mode::Run) {
        EXPECT_EQ(rig.signature->checked, std::vector<std::string>{target});
        ASSERT_EQ(rig.shell->calls.size(), 1u);
        EXPECT_EQ(rig.shell->calls[0].file, target);
    } else {
        EXPECT_TRUE(rig.signature->checked.empty());
        EXPECT_TRUE(rig.shell->calls.empty());
    }

    // Close ends the program, whatever the end.
    wizard.progressButtonClicked();
    EXPECT_EQ(rig.view.programEnds, 1);
}

std::vector<Row> rows()
{
    std::vector<Row> all;
    for (const End end : {End::Complete, End::Cancelled, End::NotFound, End::ServerError,
                          End::ResetHalfway, End::Stall, End::WriteFailure, End::BeforeTheBody})
        for (const Mode mode : {Mode::Run, Mode::SaveOver, Mode::SaveNew})
            for (const Body body : {Body::Length, Body::Chunks}) {
                // Before the body there is no body to come in either way.
                if (end != End::BeforeTheBody || body == Body::Length)
                    all.emplace_back(end, mode, body);
            }
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryEndModeAndBody, TransferEnds, testing::ValuesIn(rows()), rowName);

} // namespace
