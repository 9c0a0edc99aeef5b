// SPDX-License-Identifier: MIT
// The mirror of the day, the proxy settings and Continue on the Welcome page,
// against the scripted server.
#include "wizard/wizard_rig.h"

#include <string>
#include <vector>

using namespace tzl;
using tzl::test::Reply;
using tzl::wizard::Button;
using tzl::wizard::Page;
using tzl::wizard::Text;

namespace
{

// Drives the wizard from its start to the Choice page and checks what the site receives and what
// the window shows. A test sets up the rig's services first, since start() picks the site from the
// date, then queues the server's replies and calls continueClicked(). That call asks for the
// mirror file, which holds the address of the setup file, and then for the counter; only when both
// succeed does the Choice page appear. Results are read from the recording view, the wizard and
// the server's list of requests. The helpers below build the expected request, failure message and
// date.
const std::string UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

// The request as the client must write it, directly to the site.
std::string directGet(const std::string &path, const std::string &host)
{
    // Tests compare this with the raw bytes received, so the order of the headers, their spelling
    // and the closing blank line all count. The request line carries only the path; through a
    // proxy it carries the whole address instead, so this helper does not fit those requests.
    return "GET " + path + " HTTP/1.1\r\nContent-Type: text/html\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nUser-Agent: " + UserAgent + "\r\n\r\n";
}

// The host stands in the message as it was configured, with its port if it has one. The two line
// breaks are bare carriage returns, and the tests compare the text exactly.
std::string failureMessage(const std::string &host)
{
    return "Unable to connect to the http://" + host +
           " website\r\rPlease check your firewall or configure proxy settings";
}

// The ISO weekday d of the week of Monday 14 December 2026 (8: the next Monday).
std::chrono::year_month_day weekDay(int isoDay)
{
    // Day 1 is the 14th itself, hence the minus one: day 4 gives Thursday the 17th and day 8 gives
    // Monday the 21st. Going through sys_days lets the calendar do the arithmetic.
    return std::chrono::year_month_day{std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) +
                                       std::chrono::days(isoDay - 1)};
}

// The Welcome page as it stays after a failure.
void expectWelcomeStays(const test::RecordingView &view)
{
    // A successful Continue sets the file name for the Choice page, so a text that was never set
    // shows that discovery stopped before that. count() looks the key up without adding it to the
    // map.
    EXPECT_EQ(view.page, Page::Welcome);
    EXPECT_EQ(view.texts.count(Text::FileName), 0u);
}

// Runs one day past Sunday to cover the turn of the week: Sunday is 7 and the next Monday is 1,
// both odd, so the primary site is asked two days running. A choice that merely alternated from
// day to day would fail at day 8.
TEST(MirrorOfTheDay, OddIsoWeekdaysAskThePrimaryEvenOnesTheMirror)
{
    const std::string primary = "www.zolvane.test (primary download site)";
    const std::string mirror = "mirror.zolvane.test (zolvane.test official mirror site)";
    for (int day = 1; day <= 8; ++day) {
        SCOPED_TRACE("ISO weekday " + std::to_string((day - 1) % 7 + 1));
        test::WizardRig rig;
        rig.services.sites.primaryHost = "www.zolvane.test";
        rig.services.sites.mirrorHost = "mirror.zolvane.test";
        rig.services.sites.primaryDomain = "zolvane.test";
        rig.services.today = [day] {
            return weekDay(day);
        };
        rig.start();
        // Folds the running day back to an ISO weekday: 7 stays 7, and 8 becomes (8 - 1) % 7 + 1 =
        // 1.
        const bool odd = ((day - 1) % 7 + 1) % 2 == 1;
        EXPECT_EQ(rig.wizard->mirrorId(), odd ? "mirror1" : "mirror2");
        EXPECT_EQ(rig.view.text(Text::FromSite), odd ? primary : mirror);
    }
}

// The clock is captured by reference, so the test can move it while the wizard runs. Tuesday is
// even and gives mirror2; had the choice been made again on Wednesday, it would be mirror1.
TEST(MirrorOfTheDay, TheChoiceHoldsForTheRun)
{
    test::WizardRig rig;
    auto day = weekDay(2); // a Tuesday, shortly before midnight
    rig.services.today = [&day] {
        return day;
    };
    rig.start();
    day = weekDay(3);
    // Shown again, after midnight (restored from the task bar).
    rig.view.setCaption("elsewhere");
    // The caption was overwritten just before, so its staying "elsewhere" shows that a second
    // showing does not repeat the set-up of the window, besides leaving the mirror alone.
    rig.wizard->windowShown();
    EXPECT_EQ(rig.wizard->mirrorId(), "mirror2");
    EXPECT_EQ(rig.view.caption, "elsewhere");
}

// Calls applyProxySettings() directly and reads the client's parameters, with no request sent. The
// two boxes work independently: an unticked proxy box empties the server, and an unticked
// authentication box empties the name and password, even when the fields hold text. A port with a
// leading $ is read as hexadecimal: $C38 is 12 * 256 + 3 * 16 + 8 = 3128. "31a8" has no $ and is
// no decimal number, so 8080 is used.
TEST(ProxySettings, ThePageAsItStandsGoesToTheClientAtEachRequest)
{
    struct Row {
        const char *name;
        proxy::ProxyPageFields page;
        std::string server;
        int port;
        bool authentication;
        std::string user;
        std::string password;
    };
    const Row rows[] = {
        {"all off", {false, "proxy", "3128", false, "u", "p"}, "", 0, false, "", ""},
        {"proxy with hex port, text not trimmed",
         {true, " proxy ", "$C38", false, "u", "p"},
         " proxy ",
         3128,
         false,
         "",
         ""},
        {"bad port gives 8080",
         {true, "proxy", "31a8", false, "", ""},
         "proxy",
         8080,
         false,
         "",
         ""},
        {"authentication without the proxy box",
         {false, "proxy", "3128", true, "alice", "s3cret"},
         "",
         0,
         true,
         "alice",
         "s3cret"},
        {"proxy box with an empty server",
         {true, "", "3128", true, "", ""},
         "",
         3128,
         true,
         "",
         ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::WizardRig rig;
        rig.start();
        rig.view.proxy = row.page;
        rig.wizard->applyProxySettings();
        const proxy::ProxyParams &p = rig.wizard->httpClient().proxyParams;
        EXPECT_EQ(p.proxyServer, row.server);
        // Without a server the port has no meaning, so it is not compared; the port given in rows
        // with an empty server is therefore not checked.
        if (!p.proxyServer.empty()) {
            EXPECT_EQ(p.proxyPort, row.port);
        }
        EXPECT_EQ(p.basicAuthentication, row.authentication);
        EXPECT_EQ(p.proxyUsername, row.user);
        EXPECT_EQ(p.proxyPassword, row.password);
    }
}

TEST(Continue, AsksTheMirrorFileAndTheCounterThenShowsTheChoicePage)
{
    // Wednesday is odd and Thursday even, which covers both mirror files. The rig's server answers
    // for both sites, so the expected Host header is the same and only the path differs.
    const struct {
        int isoDay;
        const char *mirrorPath;
    } rows[] = {{3, "/updates/zlv_mirror1.txt"}, {4, "/updates/zlv_mirror2.txt"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mirrorPath);
        test::WizardRig rig;
        rig.services.today = [&] {
            return weekDay(row.isoDay);
        };
        rig.start();
        // The address names a file on the same server, but Continue only stores it: the count of
        // two requests below shows that the file itself is not asked for yet.
        const std::string address = "http://" + rig.host() + "/files/tarnwick.exe";
        rig.server.expect(Reply::ok(address));
        rig.server.expect(Reply::ok("counted"));
        rig.wizard->continueClicked();

        test::RecordingView &view = rig.view;
        EXPECT_EQ(rig.wizard->downloadAddress(), address);
        EXPECT_EQ(view.page, Page::Choice);
        EXPECT_TRUE(view.boxes.empty());
        EXPECT_EQ(view.text(Text::FileName), "tarnwick.exe");
        // The Progress page is prepared for the transfer.
        EXPECT_EQ(view.text(Text::SavingHeading), "Saving:");
        EXPECT_EQ(view.text(Text::TimeLeftHeading), "Estimated time left:");
        for (const Text dot : {Text::TimeLeft, Text::SavingTo, Text::TransferRate})
            EXPECT_EQ(view.text(dot), ".");
        EXPECT_FALSE(view.enabled[Button::OpenFolder]);
        EXPECT_FALSE(view.enabled[Button::RunSetup]);
        EXPECT_EQ(view.buttonTexts[Button::Progress], "Cancel");
        EXPECT_EQ(view.look, wizard::TransferLook::Ready);
        EXPECT_EQ(rig.wizard->transferSeconds(), 1);
        // The progress events of discovery changed nothing.
        EXPECT_EQ(view.barMaximum, 100);
        EXPECT_FALSE(view.secondTimerRunning);
        EXPECT_FALSE(view.inputBlocked);
        // Both requests, exactly as written, on one connection that is then
        // closed.
        const auto requests = rig.server.requests();
        // An assertion that ends the test, because the lines below index the list.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].raw, directGet(row.mirrorPath, rig.host()));
        EXPECT_EQ(requests[1].raw, directGet("/core/counter/zlv_counter.php", rig.host()));
        EXPECT_EQ(requests[1].connection, requests[0].connection);
        EXPECT_FALSE(rig.wizard->httpClient().connected());
    }
}

// Every row must end the same way: one message box naming the site, the Welcome page still shown
// and input allowed again. The rows differ in how far discovery gets, which the number of requests
// tells.
TEST(Continue, EveryFailureKeepsTheWelcomePageWithOneMessage)
{
    const std::string address = "http://127.0.0.1:1/tarnwick.exe";
    const struct Row {
        const char *name;
        std::vector<Reply> replies;
        // The requests the server must have seen in the end. Many rows queue a counter reply that
        // must stay unused: if a bad address were accepted, the counter would be asked too and the
        // count would be 2 instead of 1.
        std::size_t requests;
    } rows[] = {
        // The mirror file must hold the address of a file; anything else
        // fails before the counter is asked.
        {"empty mirror file", {Reply::ok(""), Reply::ok("counted")}, 1},
        {"a login page in its place",
         {Reply::ok("<html><body>Please sign in to use this network: "
                    "http://portal.test/login.exe</body></html>"),
          Reply::ok("counted")},
         1},
        {"two addresses", {Reply::ok(address + "\r\n" + address), Reply::ok("counted")}, 1},
        {"another scheme", {Reply::ok("ftp://127.0.0.1/tarnwick.exe"), Reply::ok("counted")}, 1},
        {"an address without a host", {Reply::ok("http:///tarnwick.exe"), Reply::ok("counted")}, 1},
        {"the address of a folder",
         {Reply::ok("http://127.0.0.1:1/files/"), Reply::ok("counted")},
         1},
        {"a name of dots", {Reply::ok("http://127.0.0.1:1/files/.."), Reply::ok("counted")}, 1},
        // The setup file is a Windows program: a name Windows cannot hold
        // is refused on every system.
        {"a device name",
         {Reply::ok("http://127.0.0.1:1/files/nul.exe?v=2"), Reply::ok("counted")},
         1},
        {"a name with a character Windows refuses",
         {Reply::ok("http://127.0.0.1:1/files/tarnwick|1.exe"), Reply::ok("counted")},
         1},
        {"a relative address", {Reply::ok("/files/tarnwick.exe"), Reply::ok("counted")}, 1},
        {"mirror file 404: no counter request",
         {Reply::status(404, "Not Found", "<html>gone</html>")},
         1},
        {"counter 404", {Reply::ok(address), Reply::status(404, "Not Found", "nope")}, 2},
        {"redirect not followed",
         {Reply::status(302, "Found", "", "Location: http://127.0.0.1:1/other.txt\r\n")},
         1},
        {"over-long header line",
         {Reply::raw("HTTP/1.1 200 OK\r\nX-Long: " + std::string(16400, 'a') + "\r\n\r\n")},
         1},
        // A broken connection is tried once more, a second later.
        {"reset twice",
         {Reply::raw("HTTP/1.1 200 OK\r\n").reset(), Reply::raw("HTTP/1.1 200 OK\r\n").reset()},
         2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::WizardRig rig;
        rig.start();
        for (const Reply &reply : row.replies)
            rig.server.expect(reply);
        rig.wizard->continueClicked();
        ASSERT_EQ(rig.view.boxes.size(), 1u);
        EXPECT_EQ(rig.view.boxes[0].kind, test::RecordingView::Box::Message);
        EXPECT_EQ(rig.view.boxes[0].text, failureMessage(rig.host()));
        expectWelcomeStays(rig.view);
        // When the counter fails, the address from the mirror file has already been accepted and
        // may remain, so it must be empty only in rows that end after one request.
        EXPECT_TRUE(rig.wizard->downloadAddress().empty() || row.requests == 2);
        EXPECT_EQ(rig.server.requests().size(), row.requests);
        EXPECT_FALSE(rig.view.inputBlocked);
        EXPECT_FALSE(rig.wizard->discovering());
    }
}

// The inner block destroys the server before the wizard starts, which frees its port, so the
// connection fails without any reply. The host must be replaced before start(), and the message
// then shows it with the port.
TEST(Continue, AnUnreachableSiteEndsInTheMessage)
{
    test::WizardRig rig;
    // Nobody listens on a port that was just given up.
    std::uint16_t closedPort = 0;
    {
        test::ScriptedServer gone;
        closedPort = gone.port();
    }
    const std::string host = "127.0.0.1:" + std::to_string(closedPort);
    rig.services.sites.primaryHost = host;
    rig.start();
    rig.wizard->continueClicked();
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].text, failureMessage(host));
    expectWelcomeStays(rig.view);
}

// The first Continue gets a good address and fails at the counter; the second begins again with
// the mirror file instead of reusing that address. The same server then plays the proxy, so its
// list holds all four requests: the first two name only a path, the last two a whole address.
TEST(Continue, ARetryMakesBothRequestsAgainWithTheProxyPageAsItIsThen)
{
    test::WizardRig rig;
    rig.start();
    const std::string address = "http://" + rig.host() + "/dl/tarnwick.exe";
    rig.server.expect(Reply::ok(address));
    rig.server.expect(Reply::status(404, "Not Found", "nope"));
    rig.server.expect(Reply::ok(address));
    rig.server.expect(Reply::ok("counted"));
    rig.wizard->continueClicked();
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    // The Proxy page changed in between is applied again.
    rig.view.proxy = {true, "127.0.0.1", std::to_string(rig.server.port()), false, "", ""};
    rig.wizard->continueClicked();
    // Still the one box from the first attempt: the second added none.
    EXPECT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.page, Page::Choice);
    const auto requests = rig.server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests[1].raw.starts_with("GET /core/counter/zlv_counter.php "));
    EXPECT_TRUE(
        requests[2].raw.starts_with("GET http://" + rig.host() + "/updates/zlv_mirror1.txt "));
    EXPECT_TRUE(
        requests[3].raw.starts_with("GET http://" + rig.host() + "/core/counter/zlv_counter.php "));
}

// The space and tab before the address and the line end after it are dropped, while the query
// stays part of the address. The file name is the last part of the path without the query:
// /a/b/tarnwick.exe?v=2 gives tarnwick.exe.
TEST(Continue, WhiteSpaceAroundTheAddressIsDropped)
{
    test::WizardRig rig;
    rig.start();
    const std::string address = "http://" + rig.host() + "/a/b/tarnwick.exe?v=2";
    rig.server.expect(Reply::ok(" \t" + address + "\r\n"));
    rig.server.expect(Reply::ok(""));
    rig.wizard->continueClicked();
    EXPECT_EQ(rig.view.page, Page::Choice);
    EXPECT_EQ(rig.wizard->downloadAddress(), address);
    EXPECT_EQ(rig.view.text(Text::FileName), "tarnwick.exe");
}

// The site's host is only a name here, as the client connects to the proxy's address. The request
// line holds the whole address with port 80 written out, while the Host header leaves the port
// off. The credentials follow as the last header, the name and password joined by a colon in
// Base64, as Basic authentication requires.
TEST(Continue, ThroughTheProxyWithBasicAuthentication)
{
    // The scripted server stands in for the proxy here, so the request line
    // can be checked byte for byte.
    test::WizardRig rig;
    rig.services.sites.primaryHost = "www.zolvane.test";
    rig.start();
    rig.view.proxy = {true, "127.0.0.1", std::to_string(rig.server.port()),
                      true, "alice",     "s3cret"};
    rig.server.expect(Reply::ok("http://www.zolvane.test/tarnwick.exe"));
    rig.server.expect(Reply::ok(""));
    rig.wizard->continueClicked();
    EXPECT_EQ(rig.view.page, Page::Choice);
    const auto requests = rig.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].raw,
              "GET http://www.zolvane.test:80/updates/zlv_mirror1.txt HTTP/1.1\r\n"
              "Content-Type: text/html\r\nHost: www.zolvane.test\r\nAccept: text/html, */*\r\n"
              "User-Agent: " +
                  UserAgent + "\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n");
}

// While the site is asked, the window takes no input but the close, and
// what still reaches the wizard (a screen reader's action) changes nothing.
// The close is the one input obeyed: see close_test.cpp.
TEST(Continue, WhileTheSiteIsAskedNothingElseHappens)
{
    test::WizardRig rig;
    rig.start();
    const std::string address = "http://" + rig.host() + "/files/tarnwick.exe";
    // The headers arrive at once and the body 200 milliseconds later, so the wizard has to wait in
    // the middle of a reply and pumps the window meanwhile.
    rig.server.expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(address.size()) + "\r\n\r\n")
                          .pause(std::chrono::milliseconds(200))
                          .send(address));
    rig.server.expect(Reply::ok(""));
    int pumps = 0;
    bool blockedWhileWaiting = true;
    rig.view.onPump = [&] {
        ++pumps;
        // Once false it stays false, so a single pump with input allowed fails the test.
        blockedWhileWaiting = blockedWhileWaiting && rig.view.inputBlocked;
        rig.wizard->continueClicked();
        rig.wizard->runClicked();
        rig.wizard->saveClicked();
        rig.wizard->proxyPageRequested();
        rig.wizard->progressButtonClicked();
    };
    rig.wizard->continueClicked();
    // Removed so that no later pump clicks anything; the handler also refers to local variables
    // that are destroyed before the rig.
    rig.view.onPump = nullptr;
    // Without at least one pump no click was tried, and the checks below would pass without
    // proving anything.
    EXPECT_GT(pumps, 0);
    EXPECT_TRUE(blockedWhileWaiting);
    EXPECT_FALSE(rig.view.inputBlocked);
    EXPECT_EQ(rig.view.page, Page::Choice);
    EXPECT_EQ(rig.wizard->mode(), wizard::DownloadMode::None);
    EXPECT_EQ(rig.view.programEnds, 0);
    EXPECT_TRUE(rig.view.menusEnabled);
    EXPECT_TRUE(rig.view.boxes.empty());
    // Two requests mean that the Continue clicks made during the wait started no second discovery,
    // and that neither Run nor Save began a download.
    EXPECT_EQ(rig.server.requests().size(), 2u);
}

} // namespace
