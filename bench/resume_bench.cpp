// SPDX-License-Identifier: MIT
// A download that breaks off and resumes, against one that does not.
//
// A loopback lighttpd serves a file of pseudo-random bytes (so that a byte
// out of place shows); the program's real window, shown, with its sites
// pointed at that lighttpd, downloads it with Run, the file coming through
// a loopback relay (tests/e2e/cutting_relay.h): once untouched, once with
// the relay resetting the connection CUTS times, each time after SIZE /
// (CUTS + 1) bytes of the connection towards the program, so that each cut
// falls a further share into the file. The program asks for the rest each
// time (Range, If-Range) after its waits of 1, 2, 4 ... seconds. Each round
// times the Run handler from the click to its return, the time spent in the
// waits before another attempt, and compares the file with the one served.
// lighttpd's access log gives what it was asked for and what it sent.
//
// Usage: resume_bench [--cuts N] [--rounds N] [--csv FILE] [SIZE]
//   SIZE like 64M (the default); N cuts 3, rounds 3 by default.
// The Qt platform is the environment's (QT_QPA_PLATFORM); run it through
// bench/run_resume.sh.
#include "bench_util.h"
#include "composition/platform_services.h"

#include "e2e/cutting_relay.h"
#include "window/application.h"
#include "window/download_window.h"
#include "window/widgets/page_control.h"
#include "window/widgets/push_button.h"
#include "wizard/service_fakes.h"

#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

void writeText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::trunc | std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool accepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// lighttpd in the foreground on a free loopback port, serving a folder, its
// access log beside it: the request line, the status, the bytes sent and
// the Range asked for.
class PlainSite
{
public:
    static constexpr const char *Server = "/usr/sbin/lighttpd";

    explicit PlainSite(std::string root, std::string logFolder)
        : root_(std::move(root)), logs_(std::move(logFolder))
    {
        for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt)
            start();
        if (pid_ < 0)
            throw std::runtime_error("lighttpd did not start; see " + logs_ + "/error.log");
    }
    ~PlainSite() { stop(); }
    PlainSite(const PlainSite &) = delete;
    PlainSite &operator=(const PlainSite &) = delete;

    std::uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string accessLog() const { return logs_ + "/access.log"; }

    // Stops the server, which writes out its access log.
    void stop()
    {
        if (pid_ < 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    void start()
    {
        port_ = freePort();
        const std::string conf = logs_ + "/lighttpd.conf";
        writeText(conf, "server.modules = ( \"mod_accesslog\" )\n"
                        "server.document-root = \"" +
                            root_ + "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " +
                            std::to_string(port_) + "\nserver.errorlog = \"" + logs_ +
                            "/error.log\"\naccesslog.filename = \"" + accessLog() +
                            "\"\naccesslog.format = \"%r %s %b %{Range}i\"\n"
                            "mimetype.assign = ( \"\" => \"application/octet-stream\" )\n");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(Server, Server, "-D", "-f", conf.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return; // gone: most likely the port was taken meanwhile
            if (accepts(port_)) {
                pid_ = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    std::string root_;
    std::string logs_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

struct Round {
    bool intact = false;
    double seconds = 0;     // the Run handler
    double waitSeconds = 0; // of it, in the waits before another attempt
    int attempts = 0;
    std::int64_t relayed = 0; // bytes the relay passed towards the program
};

// One Run download in a fresh window through the relay given.
Round download(tzl::Application &, const std::string &siteHost, const std::string &folder,
               const std::string &source)
{
    auto shell = std::make_shared<tzl::test::RecordingShell>();
    auto signature = std::make_shared<tzl::test::FakeSignatureCheck>();
    auto services = tzl::composition::withPlatformServices<WindowServices>();
    services.sites.primaryHost = siteHost;
    services.sites.mirrorHost = siteHost;
    // A Monday: the mirror file of the primary site is asked for.
    services.today = [] {
        return std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12),
                                           std::chrono::day(14)};
    };
    services.tempFolder = [folder] {
        return folder;
    };
    // The file goes straight into the bench's own folder, which it removes.
    services.makeRunFolder = [](const std::string &tempFolder) {
        return tempFolder;
    };
    services.shell = shell;
    services.signatureCheck = signature;

    DownloadWindow w(services);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        throw std::runtime_error("the window was never exposed");
    w.continueButton->click();
    if (w.pages->activePage() != w.choicePage)
        throw std::runtime_error("discovery failed: the Choice page did not come");

    Round round;
    tzl::http::HttpClient &client = w.wizard().httpClient();
    Clock::duration waited{};
    auto windowPause = client.retryPause;
    client.retryPause = [&](std::chrono::milliseconds wait) {
        const auto start = Clock::now();
        windowPause(wait);
        waited += Clock::now() - start;
    };
    auto windowRetrying = client.events.retrying;
    int retries = 0;
    client.events.retrying = [&](const tzl::http::RetryNotice &notice) {
        ++retries;
        windowRetrying(notice);
    };

    const auto start = Clock::now();
    w.runButton->click();
    round.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    round.waitSeconds = std::chrono::duration<double>(waited).count();
    round.attempts = retries + 1;

    const std::string target = folder + "/tarnwick.exe";
    round.intact = w.windowTitle() == QStringLiteral("Download complete") &&
                   shell->calls.size() == 1 && readAll(target) == source;
    ::unlink(target.c_str());
    return round;
}

int run(int argc, char **argv)
{
    std::int64_t size = tzl::bench::parseSize("64M");
    int cuts = 3;
    int rounds = 3;
    std::string csvPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cuts" && i + 1 < argc)
            cuts = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--csv" && i + 1 < argc)
            csvPath = argv[++i];
        else if (arg.starts_with("--"))
            throw std::runtime_error("unknown option " + arg);
        else
            size = tzl::bench::parseSize(arg);
    }
    if (::access(PlainSite::Server, X_OK) != 0)
        throw std::runtime_error("needs lighttpd");

    char made[] = "/tmp/tzl-resumebench-XXXXXX";
    if (::mkdtemp(made) == nullptr)
        throw std::runtime_error("cannot make a folder under /tmp");
    const std::string dir = made;
    const std::string root = dir + "/site";
    for (const std::string &folder : {root, root + "/updates", root + "/core",
                                      root + "/core/counter", root + "/files", dir + "/saved"})
        ::mkdir(folder.c_str(), 0700);
    std::string content(static_cast<std::size_t>(size), '\0');
    std::mt19937_64 random(20261217);
    for (std::size_t at = 0; at + 8 <= content.size(); at += 8) {
        const std::uint64_t word = random();
        std::memcpy(content.data() + at, &word, 8);
    }
    writeText(root + "/files/tarnwick.exe", content);
    writeText(root + "/core/counter/zlv_counter.php", "counted");

    int appArgc = 1;
    tzl::Application app(appArgc, argv);
    PlainSite site(root, dir);
    const std::int64_t share = size / (cuts + 1);
    std::printf("%lld bytes, %d round(s); platform %s; the relay resets the connection %d "
                "times, each after %lld bytes towards the program\n",
                static_cast<long long>(size), rounds,
                QGuiApplication::platformName().toLocal8Bit().constData(), cuts,
                static_cast<long long>(share));
    std::FILE *csv = nullptr;
    if (!csvPath.empty()) {
        struct stat st {
        };
        const bool fresh = ::stat(csvPath.c_str(), &st) != 0 || st.st_size == 0;
        csv = std::fopen(csvPath.c_str(), "a");
        if (csv == nullptr)
            throw std::runtime_error("cannot write " + csvPath);
        if (fresh)
            std::fprintf(csv, "platform,size_bytes,way,round,seconds,wait_seconds,"
                              "transfer_seconds,attempts,relayed_bytes,intact\n");
    }

    int failures = 0;
    const auto measure = [&](const char *way, int cutsNow, int round) {
        tzl::test::CuttingRelay relay(site.port(), cutsNow > 0 ? share : size * 2, cutsNow);
        writeText(root + "/updates/zlv_mirror1.txt",
                  "http://127.0.0.1:" + std::to_string(relay.port()) + "/files/tarnwick.exe");
        Round r = download(app, site.host(), dir + "/saved", content);
        r.relayed = relay.bytesTowardsClient();
        const double transfer = r.seconds - r.waitSeconds;
        std::printf("%-7s round %d: %8.3f s, of it %6.3f s waiting and %6.3f s transferring "
                    "(%7.1f MiB/s), %d attempt(s), %lld bytes relayed, %s\n",
                    way, round, r.seconds, r.waitSeconds, transfer,
                    static_cast<double>(size) / (1 << 20) / transfer, r.attempts,
                    static_cast<long long>(r.relayed), r.intact ? "intact" : "DAMAGED");
        std::fflush(stdout);
        if (csv != nullptr)
            std::fprintf(csv, "%s,%lld,%s,%d,%.6f,%.6f,%.6f,%d,%lld,%d\n",
                         QGuiApplication::platformName().toLocal8Bit().constData(),
                         static_cast<long long>(size), way, round, r.seconds, r.waitSeconds,
                         transfer, r.attempts, static_cast<long long>(r.relayed), r.intact ? 1 : 0);
        if (!r.intact || r.attempts != cutsNow + 1)
            ++failures;
    };
    for (int round = 1; round <= rounds; ++round) {
        // In turns which goes first, so that a change of load favours neither.
        if (round % 2 == 1) {
            measure("uncut", 0, round);
            measure("cut", cuts, round);
        } else {
            measure("cut", cuts, round);
            measure("uncut", 0, round);
        }
    }
    if (csv != nullptr)
        std::fclose(csv);

    // What the site was asked for and sent, request by request.
    site.stop();
    std::ifstream log(site.accessLog());
    std::int64_t sent = 0;
    int requests = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find("/files/tarnwick.exe") == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string method, path, version, range;
        int status = 0;
        std::int64_t bytes = 0;
        fields >> method >> path >> version >> status >> bytes >> range;
        sent += bytes;
        ++requests;
        std::printf("site: %d %lld bytes, Range %s\n", status, static_cast<long long>(bytes),
                    range.c_str());
    }
    std::printf("site: %d requests for the file, %lld bytes sent for %d downloads of %lld\n",
                requests, static_cast<long long>(sent), 2 * rounds, static_cast<long long>(size));

    for (const char *name :
         {"/site/files/tarnwick.exe", "/site/updates/zlv_mirror1.txt",
          "/site/core/counter/zlv_counter.php", "/lighttpd.conf", "/access.log", "/error.log"})
        ::unlink((dir + name).c_str());
    for (const char *name : {"/site/updates", "/site/core/counter", "/site/core", "/site/files",
                             "/site", "/saved", ""})
        ::rmdir((dir + name).c_str());
    if (failures > 0)
        std::fprintf(stderr, "%d download(s) failed or did not arrive intact\n", failures);
    return failures > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "resume_bench: %s\n", e.what());
        return 2;
    }
}
