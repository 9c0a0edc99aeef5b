// SPDX-License-Identifier: MIT
// A download that broke off is tried again: what the Progress page tells
// while the wizard waits (a countdown on the time line, the percentage kept
// in the caption), how the download ends after the last attempt or a
// Cancel in the wait, which failures are tried again at all, and the one
// more attempt of asking the site. The waits run on the rig's clock.
#include "wizard/wizard_rig.h"

#include "routines/progress/progress.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace tzl;
using namespace std::chrono_literals;
using tzl::test::Reply;
using tzl::wizard::Page;
using tzl::wizard::Text;

namespace
{

constexpr std::size_t Size = 100000;
const std::string Content = test::pattern(Size);

std::string head(int status, const char *reason, const std::string &headers)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers + "\r\n";
}

// The whole file announced, its first n bytes sent, then the connection
// breaks: closed, or reset.
Reply brokenAt(std::size_t n, bool reset = false)
{
    Reply reply =
        Reply::raw(
            head(200, "OK", "Content-Length: " + std::to_string(Size) + "\r\nETag: \"v1\"\r\n") +
            Content.substr(0, n))
            .pause(20ms);
    return reset ? reply.reset() : reply.close();
}

// The bytes from `from` on as a 206, of which only up to `to` come before
// the connection closes (all of them when `to` is the size).
Reply restFrom(std::size_t from, std::size_t to = Size)
{
    Reply reply = Reply::raw(head(206, "Partial Content",
                                  "Content-Length: " + std::to_string(Size - from) +
                                      "\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                                      std::to_string(Size - 1) + "/" + std::to_string(Size) +
                                      "\r\nETag: \"v1\"\r\n") +
                             Content.substr(from, to - from));
    return to < Size ? reply.pause(20ms).close() : reply;
}

Reply whole()
{
    return Reply::raw(
        head(200, "OK", "Content-Length: " + std::to_string(Size) + "\r\nETag: \"v1\"\r\n") +
        Content);
}

bool startsWith(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The lines of the time line that tell of another attempt, in order.
std::vector<std::string> retryLines(const test::RecordingView &view)
{
    std::vector<std::string> lines;
    for (const std::string &line : view.textsOf(Text::TimeLeft))
        if (line.find("trying again") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The countdown of the wait before each attempt from the second to the
// last, then the line of the attempt under way.
std::vector<std::string> countdown(int lastAttempt, const std::string &cause = "Connection lost")
{
    std::vector<std::string> lines;
    for (int attempt = 2; attempt <= lastAttempt; ++attempt) {
        const std::string of =
            " (attempt " + std::to_string(attempt) + " of " + std::to_string(5) + ")";
        for (int left = 1 << (attempt - 2); left >= 1; --left)
            lines.push_back(cause + ": trying again in " + std::to_string(left) + " sec" + of);
        lines.push_back(cause + ": trying again" + of);
    }
    return lines;
}

bool neverBack(const std::vector<std::int64_t> &positions)
{
    return std::is_sorted(positions.begin(), positions.end());
}

TEST(Retry, ABreakResumesAndTheWholeFileIsStartedOnce)
{
    test::WizardRig rig;
    rig.toChoicePage();
    wizard::Wizard &wizard = *rig.wizard;
    rig.server.expect(brokenAt(40000, true));
    rig.server.expect(restFrom(40000));
    std::string captionInTheWait;
    bool tickKeptTheCountdown = true;
    rig.view.onPump = [&] {
        if (startsWith(rig.view.text(Text::TimeLeft), "Connection lost: trying again in")) {
            captionInTheWait = rig.view.caption;
            // The second's tick leaves the countdown alone.
            wizard.secondElapsed();
            tickKeptTheCountdown =
                tickKeptTheCountdown &&
                startsWith(rig.view.text(Text::TimeLeft), "Connection lost: trying again in");
        }
    };
    wizard.runClicked();

    const std::string target = rig.runFile("tarnwick.exe");
    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_EQ(rig.view.caption, "Download complete");
    EXPECT_TRUE(test::fileBytes(target) == Content) << "the file arrived damaged";
    EXPECT_FALSE(test::fileExists(target + ".part"));
    EXPECT_EQ(rig.signature->checked, std::vector<std::string>{target});
    EXPECT_EQ(rig.shell->calls.size(), 1u);

    // The rest of the same file was asked for, once, a second later.
    const auto requests = rig.server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].raw.find("Range:"), std::string::npos);
    EXPECT_NE(requests[3].raw.find("\r\nRange: bytes=40000-\r\nIf-Range: \"v1\"\r\n\r\n"),
              std::string::npos);
    EXPECT_GE(rig.waited, 1s);
    EXPECT_LE(rig.waited, 1100ms);

    // While it waited the page said so, kept the percentage in the caption,
    // and once data flowed again the time line told the time left again.
    EXPECT_EQ(retryLines(rig.view), countdown(2));
    EXPECT_EQ(captionInTheWait, "40% of tarnwick.exe Completed");
    EXPECT_TRUE(tickKeptTheCountdown);
    const std::vector<std::string> lines = rig.view.textsOf(Text::TimeLeft);
    const auto last = std::find(lines.rbegin(), lines.rend(), countdown(2).back());
    ASSERT_NE(last, lines.rend());
    EXPECT_TRUE(std::any_of(lines.rbegin(), last, [](const std::string &line) {
        return line.find(" copied)") != std::string::npos;
    })) << "no time left after the wait";
    EXPECT_EQ(rig.view.text(Text::TimeLeft),
              progress::endText(Size, wizard.transferSeconds(), progress::NumberSeparators{}));
    // One body: the bar never went back.
    EXPECT_TRUE(neverBack(rig.view.barPositions));
    EXPECT_EQ(rig.view.barPosition, static_cast<std::int64_t>(Size));
}

// The server sends the whole file again instead of the rest (it ignores
// ranges, or the file changed): the download starts over from its first
// byte, the bar back at 0 once, and what came before is not kept.
TEST(Retry, AWholeFileInReplyToTheRangeStartsOverFrom0)
{
    test::WizardRig rig;
    rig.toChoicePage();
    rig.server.expect(brokenAt(40000, true));
    rig.server.expect(whole());
    rig.wizard->runClicked();

    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_EQ(rig.wizard->transferEnd(), wizard::TransferEnd::Complete);
    EXPECT_TRUE(test::fileBytes(rig.runFile("tarnwick.exe")) == Content)
        << "the file arrived damaged";
    const std::vector<std::int64_t> &bar = rig.view.barPositions;
    const auto drop = std::is_sorted_until(bar.begin(), bar.end());
    ASSERT_NE(drop, bar.end());
    EXPECT_EQ(*drop, 0);
    EXPECT_TRUE(std::is_sorted(drop, bar.end()));
    EXPECT_EQ(bar.back(), static_cast<std::int64_t>(Size));
    EXPECT_EQ(rig.shell->calls.size(), 1u);
}

TEST(Retry, FiveBreaksInARowEndInTheErrorBoxAfterTheFifth)
{
    test::WizardRig rig;
    rig.toChoicePage();
    wizard::Wizard &wizard = *rig.wizard;
    rig.server.expect(brokenAt(10000));
    for (std::size_t from = 10000; from < 50000; from += 10000)
        rig.server.expect(restFrom(from, from + 10000));
    // Only a sixth request would get this; the next one, for the other
    // mirror file, finds no address in it.
    rig.server.expect(restFrom(50000));
    wizard.runClicked();

    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].kind, test::RecordingView::Box::UnexpectedFailure);
    EXPECT_EQ(rig.view.boxes[0].text, "Connection closed after 50000 of 100000 bytes (5 attempts)");
    EXPECT_EQ(rig.view.boxes[0].captionUnder, "Download failed");
    EXPECT_EQ(wizard.transferEnd(), wizard::TransferEnd::Failed);
    EXPECT_EQ(rig.server.requests().size(), 2u + 5u + 1u);
    // Waits of 1, 2, 4 and 8 seconds, each up to a tenth longer.
    EXPECT_GE(rig.waited, 15s);
    EXPECT_LE(rig.waited, 16500ms);
    EXPECT_EQ(retryLines(rig.view), countdown(5));
    EXPECT_TRUE(neverBack(rig.view.barPositions));

    // What came is kept beside the target, which was never made, and the
    // time line says how much of the total.
    const std::string target = rig.runFile("tarnwick.exe");
    EXPECT_FALSE(test::fileExists(target));
    EXPECT_TRUE(test::fileBytes(target + ".part") == Content.substr(0, 50000));
    EXPECT_EQ(rig.view.text(Text::TimeLeft),
              progress::partialEndText(50000, Size, wizard.transferSeconds(),
                                       progress::NumberSeparators{}));
    EXPECT_TRUE(rig.signature->checked.empty());
    EXPECT_TRUE(rig.shell->calls.empty());
}

TEST(Retry, CancelDuringTheWaitEndsTheDownloadAsCancelled)
{
    test::WizardRig rig;
    rig.toChoicePage();
    wizard::Wizard &wizard = *rig.wizard;
    rig.server.expect(brokenAt(40000, true));
    rig.server.expect(restFrom(40000));
    rig.view.onPump = [&] {
        if (startsWith(rig.view.text(Text::TimeLeft), "Connection lost: trying again in") &&
            wizard.mode() != wizard::DownloadMode::None)
            wizard.progressButtonClicked();
    };
    wizard.runClicked();

    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_EQ(wizard.transferEnd(), wizard::TransferEnd::Cancelled);
    EXPECT_EQ(rig.view.caption, "Download cancelled");
    // The wait ended at once, and no other attempt was made.
    EXPECT_LT(rig.waited, 1s);
    EXPECT_EQ(rig.server.requests().size(), 3u);
    const std::string target = rig.runFile("tarnwick.exe");
    EXPECT_FALSE(test::fileExists(target));
    EXPECT_TRUE(test::fileBytes(target + ".part") == Content.substr(0, 40000));
    EXPECT_EQ(rig.view.text(Text::TimeLeft),
              progress::partialEndText(40000, Size, wizard.transferSeconds(),
                                       progress::NumberSeparators{}));
    EXPECT_TRUE(rig.shell->calls.empty());
}

TEST(Retry, WhichFailuresOfTheDownloadAreTriedAgain)
{
    const struct Row {
        const char *name;
        Reply first;
        std::vector<std::string> lines; // the time line in the wait
        std::chrono::milliseconds readTimeout = 10s;
        // Failed on the site's side: the other mirror file is asked for
        // (the next reply, which is no address).
        bool otherSiteAsked = false;
    } rows[] = {
        {"404: never", Reply::status(404, "Not Found", "gone"), {}, 10s, true},
        {"403: never", Reply::status(403, "Forbidden", "no"), {}},
        {"503: after a second",
         Reply::status(503, "Service Unavailable", "busy"),
         {"Server busy: trying again in 1 sec (attempt 2 of 5)",
          "Server busy: trying again (attempt 2 of 5)"}},
        {"503 with Retry-After: 3: after 3 seconds",
         Reply::status(503, "Service Unavailable", "", "Retry-After: 3\r\n"),
         {"Server busy: trying again in 3 sec (attempt 2 of 5)",
          "Server busy: trying again in 2 sec (attempt 2 of 5)",
          "Server busy: trying again in 1 sec (attempt 2 of 5)",
          "Server busy: trying again (attempt 2 of 5)"}},
        {"503 with Retry-After: 61: never",
         Reply::status(503, "Service Unavailable", "", "Retry-After: 61\r\n"),
         {},
         10s,
         true},
        {"a reset before the head", Reply::raw("HTTP/1.1 200 OK\r\nContent-").pause(20ms).reset(),
         countdown(2)},
        {"silent past the read deadline",
         Reply::raw(head(200, "OK", "Content-Length: " + std::to_string(Size) + "\r\n") +
                    Content.substr(0, 40000))
             .stall(),
         countdown(2), 300ms},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::WizardRig rig;
        rig.services.readTimeout = row.readTimeout;
        rig.toChoicePage();
        rig.server.expect(row.first);
        rig.server.expect(whole());
        rig.wizard->runClicked();
        const bool tried = !row.lines.empty();
        EXPECT_EQ(rig.server.requests().size(), (tried ? 4u : 3u) + (row.otherSiteAsked ? 1u : 0u));
        EXPECT_EQ(rig.wizard->transferEnd(),
                  tried ? wizard::TransferEnd::Complete : wizard::TransferEnd::Failed);
        ASSERT_EQ(rig.view.boxes.size(), tried ? 0u : 1u) << rig.view.boxes[0].text;
        EXPECT_EQ(retryLines(rig.view), row.lines);
        if (tried)
            EXPECT_TRUE(test::fileBytes(rig.runFile("tarnwick.exe")) == Content);
        else
            EXPECT_EQ(rig.waited, 0ms);
    }
}

// Asking the site for the address: once more after a second when the
// connection broke or went silent, never after a reply of any status. The
// Welcome page tells nothing of it.
TEST(Retry, AskingTheSiteIsTriedOnceMoreOnlyWhenTheConnectionFailed)
{
    const Reply reset = Reply::raw("HTTP/1.1 200 OK\r\n").pause(20ms).reset();
    const Reply silent = Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n").stall();
    const Reply address = Reply::ok("ADDRESS"); // the rig's own address in its place
    const struct Row {
        const char *name;
        std::vector<Reply> replies;
        bool found;
        std::size_t requests;
        bool retried;
        std::chrono::milliseconds readTimeout = 10s;
    } rows[] = {
        {"mirror file reset, then fine", {reset, address, Reply::ok("")}, true, 3, true},
        {"counter reset, then fine", {address, reset, Reply::ok("")}, true, 3, true},
        {"mirror file silent past the read deadline, then fine",
         {silent, address, Reply::ok("")},
         true,
         3,
         true,
         300ms},
        {"mirror file reset twice", {reset, reset, address, Reply::ok("")}, false, 2, true},
        {"mirror file 404",
         {Reply::status(404, "Not Found", "gone"), address, Reply::ok("")},
         false,
         1,
         false},
        {"mirror file 503",
         {Reply::status(503, "Service Unavailable", "busy"), address, Reply::ok("")},
         false,
         1,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::WizardRig rig;
        rig.services.readTimeout = row.readTimeout;
        rig.start();
        for (const Reply &reply : row.replies)
            rig.server.expect(&reply == &address || reply.steps()[0].bytes.ends_with("ADDRESS")
                                  ? Reply::ok("http://" + rig.host() + "/files/tarnwick.exe")
                                  : reply);
        rig.wizard->continueClicked();
        EXPECT_EQ(rig.view.page, row.found ? Page::Choice : Page::Welcome);
        EXPECT_EQ(rig.view.boxes.size(), row.found ? 0u : 1u);
        EXPECT_EQ(rig.server.requests().size(), row.requests);
        // Exactly a second: the site is asked again without jitter.
        EXPECT_EQ(rig.waited, row.retried ? 1s : 0s);
        EXPECT_TRUE(retryLines(rig.view).empty());
        EXPECT_FALSE(rig.view.inputBlocked);
    }
}

} // namespace
