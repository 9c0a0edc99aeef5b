// SPDX-License-Identifier: MIT
// When the download from the address of the day fails on the far side, the
// other site serves the file: the address in the other mirror file on the
// primary site, from the first byte, with attempts of its own. Which
// failures lead there and which do not, what the Progress page and the
// error box say, an other mirror file that names no other site, and Cancel
// or a close on the way. The day is a Monday: the primary site's mirror
// file is the day's, the mirror site's the other one.
#include "wizard/wizard_rig.h"

#include "platform/tls/tls_transport.h"
#include "routines/launch/run_result.h"
#include "servers/sockets.h"
#include "servers/test_pki.h"
#include "servers/tls_front.h"
#include "wizard/windowless_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace tzl;
using namespace std::chrono_literals;
using tzl::launch::RunResult;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::wizard::Text;
using tzl::wizard::TransferEnd;

namespace
{

constexpr std::size_t Size = 100000;
const std::string Content = test::pattern(Size);
constexpr const char *MirrorHost = "mirror.zolvane.test";
constexpr const char *OtherSiteLine = "Trying the other download site";
const std::string FromTheMirrorSite = std::string("tarnwick.exe from ") + MirrorHost;

std::string head(int status, const char *reason, const std::string &headers)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers + "\r\n";
}

Reply whole()
{
    return Reply::raw(
        head(200, "OK", "Content-Length: " + std::to_string(Size) + "\r\nETag: \"v1\"\r\n") +
        Content);
}

// The whole file announced, its first n bytes sent, then the connection
// closes.
Reply brokenAt(std::size_t n)
{
    return Reply::raw(
               head(200, "OK", "Content-Length: " + std::to_string(Size) + "\r\nETag: \"v1\"\r\n") +
               Content.substr(0, n))
        .pause(20ms)
        .close();
}

// The rest from n on, right in its numbers but of another version.
Reply restOfAnotherVersion(std::size_t n)
{
    return Reply::raw(head(206, "Partial Content",
                           "Content-Length: " + std::to_string(Size - n) +
                               "\r\nContent-Range: bytes " + std::to_string(n) + "-" +
                               std::to_string(Size - 1) + "/" + std::to_string(Size) +
                               "\r\nETag: \"v2\"\r\n") +
                      std::string(Size - n, 'x'));
}

Reply busy()
{
    return Reply::status(503, "Service Unavailable", "busy", "Retry-After: 0\r\n");
}

std::vector<Reply> times(int n, const Reply &reply)
{
    return std::vector<Reply>(static_cast<std::size_t>(n), reply);
}

// The target file on a disk that takes nothing more.
class FullDisk : public launch::DownloadTarget
{
public:
    explicit FullDisk(std::unique_ptr<launch::DownloadTarget> file) : file_(std::move(file)) {}
    void write(const char *, std::size_t) override
    {
        throw std::runtime_error("Cannot write to the file: no space left on the disk");
    }
    void restart() override { file_->restart(); }
    void commit() override { file_->commit(); }
    void keepPartial() noexcept override { file_->keepPartial(); }

private:
    std::unique_ptr<launch::DownloadTarget> file_;
};

// The wizard with the primary site (the rig's server), the host of the
// day's address, which fails, and the other site's host.
struct OtherSiteRig {
    OtherSiteRig()
    {
        rig.services.sites.mirrorHost = MirrorHost;
        rig.services.log = log;
    }

    std::string dayAddress() const { return down.url("/files/tarnwick.exe"); }
    std::string otherAddress() const { return other.url("/files/tarnwick.exe"); }
    std::string otherHost() const { return "127.0.0.1:" + std::to_string(other.port()); }

    // Continue, the day's mirror file naming the address given; the other
    // mirror file, asked for later, names the other site.
    void toChoicePage(const std::string &address)
    {
        rig.start();
        rig.server.expect(Reply::ok(address));
        rig.server.expect(Reply::ok("counted"));
        rig.server.expect(Reply::ok(otherAddress()));
        rig.wizard->continueClicked();
        ASSERT_EQ(rig.view.page, wizard::Page::Choice);
    }

    // The paths the primary site was asked for, in order.
    std::vector<std::string> primaryPaths() const
    {
        std::vector<std::string> paths;
        for (const auto &request : rig.server.requests()) {
            const std::size_t from = request.raw.find(' ') + 1;
            paths.push_back(request.raw.substr(from, request.raw.find(' ', from) - from));
        }
        return paths;
    }

    bool toldOfTheOtherSite() const
    {
        const std::vector<std::string> lines = rig.view.textsOf(Text::TimeLeft);
        return std::find(lines.begin(), lines.end(), OtherSiteLine) != lines.end();
    }

    test::WizardRig rig;
    ScriptedServer down;
    ScriptedServer other;
    std::shared_ptr<test::RecordingLog> log = std::make_shared<test::RecordingLog>();
};

const std::vector<std::string> MirrorCounterMirror{
    "/updates/zlv_mirror1.txt", "/core/counter/zlv_counter.php", "/updates/zlv_mirror2.txt"};

enum class Where {
    DayHost,    // the day's address names the failing server
    ClosedPort, // nothing listens at the day's address
    NoSuchName, // the day's host name does not resolve
    Untrusted,  // the day's host is https with a certificate no one trusts
};

TEST(OtherSite, EveryFailureOfTheFarSideLeadsToTheOtherSite)
{
    const struct Row {
        const char *name;
        Where where;
        std::vector<Reply> replies; // of the day's host, in turn
        int attempts;               // that the day's address got
        std::chrono::milliseconds readTimeout = 10s;
    } rows[] = {
        {"connection refused", Where::ClosedPort, {}, 5},
        {"reset before the head", Where::DayHost,
         times(5, Reply::raw("HTTP/1.1 200 OK\r\nContent-").pause(20ms).reset()), 5},
        {"cut halfway, every time", Where::DayHost, times(5, brokenAt(40000)), 5},
        {"silent past the read deadline", Where::DayHost,
         times(5, Reply::raw(head(200, "OK", "Content-Length: 100000\r\n") + "abc").stall()), 5,
         300ms},
        {"a name that does not resolve", Where::NoSuchName, {}, 1},
        {"404", Where::DayHost, {Reply::status(404, "Not Found", "<html>gone</html>")}, 1},
        {"410", Where::DayHost, {Reply::status(410, "Gone", "<html>gone</html>")}, 1},
        {"500", Where::DayHost, times(5, Reply::status(500, "Internal Server Error", "e")), 5},
        {"503 with Retry-After: 0", Where::DayHost, times(5, busy()), 5},
        {"a refused certificate", Where::Untrusted, {}, 1},
        // The rest asked for comes of another version, twice: the one start
        // over is spent.
        {"a 206 that does not match",
         Where::DayHost,
         {brokenAt(40000), restOfAnotherVersion(40000), brokenAt(40000),
          restOfAnotherVersion(40000)},
         4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        OtherSiteRig site;
        test::WizardRig &rig = site.rig;
        rig.services.readTimeout = row.readTimeout;
        for (const Reply &reply : row.replies)
            site.down.expect(reply);
        std::string address = site.dayAddress();
        std::optional<test::TestCa> trusted, stranger;
        std::optional<test::TlsFront> front;
        if (row.where == Where::ClosedPort)
            address = "http://127.0.0.1:" + std::to_string(test::sockets::closedLoopbackPort()) +
                      "/files/tarnwick.exe";
        if (row.where == Where::NoSuchName)
            address = "http://no-such-host.invalid/files/tarnwick.exe";
        if (row.where == Where::Untrusted) {
            trusted.emplace();
            stranger.emplace("Stranger CA");
            front.emplace(site.down.port(), test::TlsFrontOptions{stranger->issue()});
            rig.services.secureChannel =
                platform::makePlatformSecureChannel(trusted->certificatePem());
            address = "https://127.0.0.1:" + std::to_string(front->port()) + "/files/tarnwick.exe";
        }
        site.other.expect(whole());
        site.toChoicePage(address);
        rig.wizard->runClicked();

        // The file of the other site, whole, verified and started once.
        const std::string target = rig.runFile("tarnwick.exe");
        EXPECT_TRUE(rig.view.boxes.empty()) << rig.view.boxes[0].text;
        EXPECT_EQ(rig.wizard->transferEnd(), TransferEnd::Complete);
        EXPECT_TRUE(test::fileBytes(target) == Content) << "the file arrived damaged";
        EXPECT_FALSE(test::fileExists(target + ".part"));
        EXPECT_EQ(rig.signature->checked, std::vector<std::string>{target});
        EXPECT_EQ(rig.shell->calls.size(), 1u);
        EXPECT_EQ(rig.wizard->result(), RunResult::Done);

        // The day's address got its attempts; the other mirror file was
        // asked for once, the counter never again; the other site was asked
        // once, for the whole file.
        if (row.where == Where::DayHost) {
            EXPECT_EQ(site.down.requests().size(), static_cast<std::size_t>(row.attempts));
        }
        EXPECT_EQ(site.primaryPaths(), MirrorCounterMirror);
        const auto others = site.other.requests();
        ASSERT_EQ(others.size(), 1u);
        EXPECT_EQ(others[0].raw.find("Range:"), std::string::npos);

        // The page told of the other site, and named it.
        EXPECT_TRUE(site.toldOfTheOtherSite());
        EXPECT_EQ(rig.view.text(Text::SavingFrom), FromTheMirrorSite);
        EXPECT_EQ(rig.wizard->downloadAddress(), site.otherAddress());
        EXPECT_TRUE(site.log->has("falling back to the other download site: " + site.otherHost()));
    }
}

TEST(OtherSite, TheOtherMirrorFileIsAskedForAsTheDaysOne)
{
    // Through a proxy with Basic credentials up front, which answers for
    // the day's host that it cannot reach it (502, 503, 504).
    for (const int status : {502, 503, 504}) {
        SCOPED_TRACE(status);
        OtherSiteRig site;
        test::WizardRig &rig = site.rig;
        ScriptedServer &proxy = rig.server;
        rig.view.proxy = {true, "127.0.0.1", std::to_string(proxy.port()),
                          true, "zolvane",   "pr0xy"};
        rig.start();
        proxy.expect(Reply::ok("http://down.zolvane.test/files/tarnwick.exe"));
        proxy.expect(Reply::ok("counted"));
        for (int attempt = 0; attempt < 5; ++attempt)
            proxy.expect(Reply::status(status, "From The Proxy", "", "Retry-After: 0\r\n"));
        proxy.expect(Reply::ok("http://other.zolvane.test/files/tarnwick.exe"));
        proxy.expect(whole());
        rig.wizard->continueClicked();
        rig.wizard->runClicked();

        EXPECT_EQ(rig.wizard->transferEnd(), TransferEnd::Complete);
        EXPECT_TRUE(test::fileBytes(rig.runFile("tarnwick.exe")) == Content);
        const auto requests = proxy.requests();
        ASSERT_EQ(requests.size(), 2u + 5u + 2u);
        EXPECT_EQ(requests[2].raw.rfind("GET http://down.zolvane.test:80/files/tarnwick.exe ", 0),
                  0u);
        EXPECT_EQ(requests[8].raw.rfind("GET http://other.zolvane.test:80/files/tarnwick.exe ", 0),
                  0u);
        // The same request as the day's mirror file, byte for byte, but its
        // name.
        std::string asked = requests[7].raw;
        const std::size_t name = asked.find("zlv_mirror2.txt");
        ASSERT_NE(name, std::string::npos);
        asked.replace(name, 15, "zlv_mirror1.txt");
        EXPECT_EQ(asked, requests[0].raw);
        EXPECT_NE(asked.find("\r\nProxy-Authorization: Basic "), std::string::npos);
        EXPECT_TRUE(site.log->has("falling back to the other download site: other.zolvane.test"));
    }
}

TEST(OtherSite, FailuresThatTheOtherSiteWouldMeetTooDoNotLeadThere)
{
    const struct Row {
        const char *name;
        std::function<void(OtherSiteRig &)> arrange; // before Continue
        std::function<void(OtherSiteRig &)> during;  // after Continue, before Run
        RunResult result;
        std::string box; // starts so; none when empty
    } rows[] = {
        {"403",
         [](OtherSiteRig &site) { site.down.expect(Reply::status(403, "Forbidden", "no")); },
         {},
         RunResult::DownloadFailed,
         "HTTP/1.1 403 Forbidden"},
        {"Cancel",
         [](OtherSiteRig &site) {
             site.down.expect(Reply::inPieces(Content));
             site.rig.view.whenBlockShown([&site] { site.rig.wizard->progressButtonClicked(); });
         },
         {},
         RunResult::Cancelled,
         ""},
        {"a close",
         [](OtherSiteRig &site) {
             site.down.expect(Reply::inPieces(Content));
             site.rig.view.whenBlockShown([&site] { site.rig.wizard->closeRequested(); });
         },
         {},
         RunResult::Cancelled,
         ""},
        {"the disk takes nothing more",
         [](OtherSiteRig &site) {
             site.down.expect(whole());
             site.rig.services.openTarget =
                 [open = site.rig.services.openTarget](const std::string &path) {
                     return std::make_unique<FullDisk>(open(path));
                 };
         },
         {},
         RunResult::DownloadFailed,
         "Cannot write to the file"},
        {"not enough free space",
         [](OtherSiteRig &site) {
             site.down.expect(whole());
             site.rig.services.freeSpace = [](const std::string &) {
                 return std::optional<std::int64_t>(1000);
             };
         },
         {},
         RunResult::NoFreeSpace,
         "There is not enough free space on "},
        {"a refused signature",
         [](OtherSiteRig &site) {
             site.down.expect(whole());
             site.rig.signature->verdict = {false, authenticode::Verdict::DigestMismatch,
                                            "The file was changed after it was signed.", "",
                                            nullptr};
         },
         {},
         RunResult::SignatureRefused,
         "The file "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        OtherSiteRig site;
        row.arrange(site);
        site.toChoicePage(site.dayAddress());
        site.rig.wizard->runClicked();

        EXPECT_EQ(site.rig.wizard->result(), row.result);
        ASSERT_EQ(site.rig.view.boxes.size(), row.box.empty() ? 0u : 1u);
        if (!row.box.empty()) {
            EXPECT_EQ(site.rig.view.boxes[0].text.rfind(row.box, 0), 0u)
                << site.rig.view.boxes[0].text;
        }
        EXPECT_EQ(site.down.requests().size(), 1u);
        EXPECT_EQ(site.primaryPaths().size(), 2u) << "the other mirror file was asked for";
        EXPECT_TRUE(site.other.requests().empty());
        EXPECT_FALSE(site.toldOfTheOtherSite());
    }
}

// The proxy itself: gone after Continue, or refusing the sign-on. The
// other site would be asked through it too.
TEST(OtherSite, TheProxysOwnFailuresDoNotLeadThere)
{
    for (const bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "the proxy is gone" : "the proxy refuses the sign-on");
        OtherSiteRig site;
        auto proxy = std::make_unique<ScriptedServer>();
        site.rig.view.proxy = {true, "127.0.0.1", std::to_string(proxy->port()), false, "", ""};
        site.rig.start();
        proxy->expect(Reply::ok("http://down.zolvane.test/files/tarnwick.exe"));
        proxy->expect(Reply::ok("counted"));
        proxy->expect(Reply::status(407, "Proxy Authentication Required", "",
                                    "Proxy-Authenticate: Basic realm=\"p\"\r\n"));
        proxy->expect(Reply::ok("http://other.zolvane.test/files/tarnwick.exe"));
        site.rig.wizard->continueClicked();
        ASSERT_EQ(site.rig.view.page, wizard::Page::Choice);
        if (gone)
            proxy.reset();
        site.rig.wizard->runClicked();

        ASSERT_EQ(site.rig.view.boxes.size(), 1u);
        const std::string &box = site.rig.view.boxes[0].text;
        if (gone) {
            EXPECT_EQ(box.rfind("Cannot connect to 127.0.0.1:", 0), 0u) << box;
            EXPECT_TRUE(box.ends_with(" (5 attempts)")) << box;
        } else {
            EXPECT_EQ(box, "HTTP/1.1 407 Proxy Authentication Required");
            EXPECT_EQ(proxy->requests().size(), 3u);
        }
        EXPECT_FALSE(site.toldOfTheOtherSite());
        EXPECT_EQ(site.rig.wizard->result(), RunResult::DownloadFailed);
    }
}

// Then the first failure stands, as it would have alone, and the other
// site is not asked.
TEST(OtherSite, AnOtherMirrorFileWithoutAnotherSiteLeavesTheFirstFailure)
{
    const Reply reset = Reply::raw("HTTP/1.1 200 OK\r\n").pause(20ms).reset();
    const struct Row {
        const char *name;
        std::vector<Reply> replies; // of the primary site for the other mirror file
        bool sameHost = false;      // it names the day's host
    } rows[] = {
        {"404", {Reply::status(404, "Not Found", "gone")}},
        {"reset twice", {reset, reset}},
        {"a login page", {Reply::ok("<html>Please sign in: http://portal.test/</html>")}},
        {"empty", {Reply::ok("")}},
        {"the day's host", {}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        OtherSiteRig site;
        test::WizardRig &rig = site.rig;
        rig.start();
        rig.server.expect(Reply::ok(site.dayAddress()));
        rig.server.expect(Reply::ok("counted"));
        for (const Reply &reply : row.replies)
            rig.server.expect(reply);
        if (row.sameHost)
            rig.server.expect(Reply::ok(site.down.url("/other/tarnwick.exe")));
        for (int attempt = 0; attempt < 5; ++attempt)
            site.down.expect(busy());
        site.down.expect(whole()); // a sixth request would get the file
        site.other.expect(whole());
        rig.wizard->continueClicked();
        rig.wizard->runClicked();

        ASSERT_EQ(rig.view.boxes.size(), 1u);
        EXPECT_EQ(rig.view.boxes[0].text, "HTTP/1.1 503 Service Unavailable (5 attempts)");
        EXPECT_EQ(rig.view.boxes[0].captionUnder, "Download failed");
        EXPECT_EQ(rig.wizard->transferEnd(), TransferEnd::Failed);
        EXPECT_EQ(rig.wizard->result(), RunResult::DownloadFailed);
        EXPECT_EQ(site.down.requests().size(), 5u);
        EXPECT_TRUE(site.other.requests().empty());
        EXPECT_TRUE(site.toldOfTheOtherSite());
        EXPECT_EQ(rig.view.text(Text::SavingFrom), "tarnwick.exe from " + rig.host());
        EXPECT_EQ(rig.wizard->downloadAddress(), site.dayAddress());
        EXPECT_FALSE(site.log->has("falling back to the other download site: " + site.otherHost()));
        EXPECT_TRUE(rig.signature->checked.empty());
    }
}

TEST(OtherSite, WhenTheOtherSiteFailsTooTheBoxNamesBothTheLastFirst)
{
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(test::sockets::closedLoopbackPort()) +
        "/files/tarnwick.exe";
    const std::string notFound = "HTTP/1.1 404 Not Found";
    {
        SCOPED_TRACE("refused, then busy");
        OtherSiteRig site;
        for (int attempt = 0; attempt < 5; ++attempt)
            site.other.expect(busy());
        site.toChoicePage(refused);
        site.rig.wizard->runClicked();

        ASSERT_EQ(site.rig.view.boxes.size(), 1u);
        const std::string &box = site.rig.view.boxes[0].text;
        const std::string first = "HTTP/1.1 503 Service Unavailable (5 attempts)\n";
        EXPECT_EQ(box.substr(0, first.size()), first) << box;
        EXPECT_EQ(box.rfind("\nBefore: Cannot connect to 127.0.0.1:"), first.size() - 1) << box;
        EXPECT_TRUE(box.ends_with(". (5 attempts)")) << box;
        EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), 1);
        EXPECT_EQ(site.rig.view.boxes[0].captionUnder, "Download failed");
        EXPECT_EQ(site.rig.wizard->result(), RunResult::DownloadFailed);
        EXPECT_EQ(site.other.requests().size(), 5u);
        EXPECT_EQ(site.primaryPaths(), MirrorCounterMirror);
        EXPECT_EQ(site.rig.view.text(Text::SavingFrom), FromTheMirrorSite);
    }
    {
        // A single attempt each: each line as a single failure shows it.
        SCOPED_TRACE("not found at both");
        OtherSiteRig site;
        site.down.expect(Reply::status(404, "Not Found", "gone"));
        site.other.expect(Reply::status(404, "Not Found", "gone"));
        site.toChoicePage(site.dayAddress());
        site.rig.wizard->runClicked();

        ASSERT_EQ(site.rig.view.boxes.size(), 1u);
        EXPECT_EQ(site.rig.view.boxes[0].text, notFound + ".\nBefore: " + notFound + ".");
    }
}

// Cancel and the close are obeyed while the other mirror file is asked for
// and during the second download: the download ends as cancelled, and
// nothing more is asked.
TEST(OtherSite, CancelOrCloseOnTheWayToTheOtherSite)
{
    enum class Moment { OtherMirrorFile, SecondDownload };
    for (const Moment moment : {Moment::OtherMirrorFile, Moment::SecondDownload})
        for (const bool close : {false, true}) {
            SCOPED_TRACE(std::string(moment == Moment::OtherMirrorFile ? "mirror file" : "second") +
                         (close ? ", close" : ", Cancel"));
            OtherSiteRig site;
            test::WizardRig &rig = site.rig;
            rig.start();
            rig.server.expect(Reply::ok(site.dayAddress()));
            rig.server.expect(Reply::ok("counted"));
            if (moment == Moment::OtherMirrorFile)
                rig.server.expect(Reply::raw("HTTP/1.1 200 OK\r\n").stall());
            else
                rig.server.expect(Reply::ok(site.otherAddress()));
            for (int attempt = 0; attempt < 5; ++attempt)
                site.down.expect(busy());
            site.other.expect(Reply::inPieces(Content, 8));
            rig.wizard->continueClicked();
            bool asked = false;
            rig.view.onPump = [&] {
                const bool now = moment == Moment::OtherMirrorFile
                                     ? rig.view.text(Text::TimeLeft) == OtherSiteLine
                                     : rig.view.barPosition > 0;
                if (asked || !now)
                    return;
                asked = true;
                if (close)
                    rig.wizard->closeRequested();
                else
                    rig.wizard->progressButtonClicked();
            };
            rig.wizard->runClicked();

            ASSERT_TRUE(asked);
            EXPECT_TRUE(rig.view.boxes.empty()) << rig.view.boxes[0].text;
            EXPECT_EQ(rig.wizard->transferEnd(), TransferEnd::Cancelled);
            EXPECT_EQ(rig.view.caption, "Download cancelled");
            EXPECT_EQ(rig.wizard->result(), RunResult::Cancelled);
            EXPECT_EQ(rig.view.programEnds, close ? 1 : 0);
            EXPECT_TRUE(rig.shell->calls.empty());
            const std::string target = rig.runFile("tarnwick.exe");
            EXPECT_FALSE(test::fileExists(target));
            if (moment == Moment::OtherMirrorFile) {
                EXPECT_TRUE(site.other.requests().empty());
            } else {
                // What came of the other site is kept, and nothing else.
                EXPECT_EQ(site.other.requests().size(), 1u);
                const std::string kept = test::fileBytes(target + ".part");
                EXPECT_GT(kept.size(), 0u);
                EXPECT_LT(kept.size(), Size);
                EXPECT_TRUE(kept == Content.substr(0, kept.size()));
            }
            EXPECT_EQ(rig.server.requests().size(), 3u);
        }
}

// A Save lands where the user chose, over the file there: what the day's
// site sent before it broke off is not kept in front of the other site's.
TEST(OtherSite, ASaveLandsAtTheChosenPathWholeFromTheOtherSite)
{
    OtherSiteRig site;
    test::WizardRig &rig = site.rig;
    const std::string target = rig.temp.file("chosen.exe");
    test::writeFile(target, "the user's own file");
    rig.view.saveAnswer = target;
    site.down.expect(brokenAt(30000));
    for (int attempt = 1; attempt < 5; ++attempt)
        site.down.expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-").pause(20ms).reset());
    site.other.expect(Reply::inPieces(Content, 4));
    site.toChoicePage(site.dayAddress());
    rig.wizard->saveClicked();

    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_EQ(rig.wizard->transferEnd(), TransferEnd::Complete);
    EXPECT_TRUE(test::fileBytes(target) == Content) << "the file arrived damaged";
    EXPECT_FALSE(test::fileExists(target + ".part"));
    EXPECT_EQ(rig.view.text(Text::SavingTo), target);
    // The bar went back to 0 once, as on any start over, and ended full.
    const std::vector<std::int64_t> &bar = rig.view.barPositions;
    const auto drop = std::is_sorted_until(bar.begin(), bar.end());
    ASSERT_NE(drop, bar.end());
    EXPECT_EQ(*drop, 0);
    EXPECT_TRUE(std::is_sorted(drop, bar.end()));
    EXPECT_EQ(bar.back(), static_cast<std::int64_t>(Size));
}

// A run without a window goes the same way, and its support log says so.
TEST(OtherSite, ALayoutRunFallsBackAndTheLogSaysSo)
{
    OtherSiteRig site;
    test::WizardRig &rig = site.rig;
    rig.server.expect(Reply::ok(site.dayAddress()));
    rig.server.expect(Reply::ok("counted"));
    rig.server.expect(Reply::ok(site.otherAddress()));
    for (int attempt = 0; attempt < 5; ++attempt)
        site.down.expect(busy());
    site.other.expect(whole());
    rig.services.makeFolder = [](const std::string &folder) {
        std::filesystem::create_directories(test::fsPath(folder));
    };
    wizard::RunOptions options;
    options.style = command_line::RunStyle::Layout;
    options.layoutFolder = rig.temp.file("share");
    std::vector<std::string> reported;
    const int code = wizard::runWithoutWindow(
        rig.services, options, {[&](const std::string &text) { reported.push_back(text); }, {}});

    EXPECT_EQ(code, launch::exitCodeOf(RunResult::Done));
    EXPECT_TRUE(reported.empty()) << reported[0];
    EXPECT_TRUE(test::fileBytes(rig.temp.file("share") + test::PathSeparator + "tarnwick.exe") ==
                Content);
    const std::vector<std::string> &lines = site.log->lines;
    const auto fallback = std::find(lines.begin(), lines.end(),
                                    "falling back to the other download site: " + site.otherHost());
    const auto ended = std::find(lines.begin(), lines.end(), "run ended: done");
    ASSERT_NE(fallback, lines.end());
    EXPECT_LT(fallback, ended);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "download failed: HTTP/1.1 503 Service Unavailable (5 attempts)"),
              1);
}

} // namespace

namespace
{

// The other site may name its file otherwise: the download keeps the name
// of the file the user chose to run, on the page and on the disk.
TEST(OtherSite, TheFileKeepsTheNameItWasChosenUnder)
{
    OtherSiteRig site;
    test::WizardRig &rig = site.rig;
    rig.start();
    rig.server.expect(Reply::ok(site.dayAddress()));
    rig.server.expect(Reply::ok("counted"));
    rig.server.expect(Reply::ok(site.other.url("/files/tarnwick-1.0.1.exe")));
    rig.wizard->continueClicked();
    site.down.expect(Reply::status(404, "Not Found", "gone"));
    site.other.expect(whole());
    rig.wizard->runClicked();
    ASSERT_EQ(rig.wizard->transferEnd(), TransferEnd::Complete);
    EXPECT_TRUE(test::fileBytes(rig.runFile("tarnwick.exe")) == Content);
    EXPECT_EQ(rig.view.text(Text::SavingFrom), FromTheMirrorSite);
    EXPECT_EQ(rig.shell->calls.size(), 1u);
    for (const std::string &caption : rig.view.captions)
        EXPECT_EQ(caption.find("tarnwick-1.0.1"), std::string::npos) << caption;
}

} // namespace
