// SPDX-License-Identifier: MIT
// Throughput and memory of the whole program's Run download against curl.
//
// The child builds the real application object and the real window, shown,
// with its sites pointed at a loopback stand-in of the primary site, a
// recording shell and a signature check that always agrees (the download is
// measured, not the verification). It clicks Continue, then Run, and times
// the Run handler from the click to its return: discovery of the download
// address is outside that time, the whole transfer with its display updates
// and the launch step are inside. The parent serves the file, runs the
// child once per round and size, reads its peak resident set size from the
// kernel at its end, and in the same round times curl fetching the same
// body from the same server. It also reports the CPU time (user and system)
// of both processes, and the frames the window painted during the handler.
//
// With --tls the mirror file names an https address of the same file on a
// loopback lighttpd with a certificate from a CA made for the run; the
// window trusts that CA, curl is given it.
//
// Usage:
//   program_download_bench [--tls] [--platform NAME] [--rounds N] [--csv FILE] SIZE...
//       SIZE like 1M, 64M, 1G (default 1M 1G); NAME is the Qt platform of the
//       child (xcb under Xvfb, or offscreen; default: as the environment says)
//   program_download_bench --child HOST SIZE FOLDER [CA-FILE]
//       the child's part
// TZL_BENCH_COUNT_PAINTS=1 makes the child also print how many paint events
// each widget received during the Run handler (where an update's time goes).
// TZL_BENCH_CHILD_WRAPPER, when set, is a command put before the child's
// (words split at spaces), to profile the child alone, for example
// "valgrind --tool=callgrind --callgrind-out-file=/tmp/cg.out".
#include "bench_site.h"
#include "bench_tls_site.h"
#include "bench_util.h"

#include "platform/tls/tls_transport.h"
#include "window/application.h"
#include "window/filedownload.h"
#include "window/frame_pacer.h"
#include "window/widgets/page_control.h"
#include "window/widgets/push_button.h"
#include "window/widgets/save_dialog.h"
#include "window/window_fakes.h"

#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

// Counts the paint events of every widget by its object name.
class PaintCounter : public QObject
{
public:
    std::map<QString, int> counts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[watched->objectName().isEmpty()
                         ? QString::fromLatin1(watched->metaObject()->className())
                         : watched->objectName()];
        return false;
    }
};

std::int64_t fileSize(const std::string &path)
{
    struct stat st {
    };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// ---- The child: the real window ----

int runWindow(int argc, char **argv, const std::string &host, std::int64_t size,
              const std::string &folder, const std::string &caFile)
{
    tzl::Application app(argc, argv);
    auto shell = std::make_shared<tzl::test::RecordingShell>();
    auto signature = std::make_shared<tzl::test::FakeSignatureCheck>();

    WindowServices services;
    services.sites.primaryHost = host;
    services.sites.mirrorHost = host;
    // A Monday: the mirror file of the primary site is asked for.
    services.today = [] {
        return QDate(2026, 12, 14);
    };
    services.tempFolder = [folder] {
        return folder;
    };
    services.shell = shell;
    services.signatureCheck = signature;
    services.saveDialog = [](tzl::SaveDialog &, QWidget *) {
        return false;
    };
    if (!caFile.empty()) {
        std::ifstream in(caFile);
        std::ostringstream pem;
        pem << in.rdbuf();
        services.secureChannel = tzl::platform::makePlatformSecureChannel(pem.str());
    }

    TZLVDownLoad w(services);
    w.show();
    w.activateWindow();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was never exposed\n");
        return 3;
    }

    w.LMDButtonContinue->click();
    if (w.AdvPageControl1->activePage() != w.AdvTabSheet1) {
        std::fprintf(stderr, "discovery failed: the Choice page did not come\n");
        return 3;
    }

    // Counts the work events and the time spent inside the window's work
    // handler, around the window's own handler, which stays as it is.
    std::int64_t works = 0;
    Clock::duration inWork{};
    auto windowWork = w.IdHTTP1.events.work;
    w.IdHTTP1.events.work = [&](std::int64_t count) {
        const auto start = Clock::now();
        windowWork(count);
        inWork += Clock::now() - start;
        ++works;
    };

    PaintCounter paints;
    const char *countPaints = std::getenv("TZL_BENCH_COUNT_PAINTS");
    if (countPaints != nullptr && std::string(countPaints) == "1")
        app.installEventFilter(&paints);

    const int framesBefore = w.Pacer->framesPainted();
    const auto start = Clock::now();
    w.LMDButton1->click();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int frames = w.Pacer->framesPainted() - framesBefore;

    const std::string target = folder + "/tarnwick.exe";
    const std::int64_t got = fileSize(target);
    ::unlink(target.c_str());
    const bool complete = got == size && w.windowTitle() == QStringLiteral("Download complete") &&
                          shell->calls.size() == 1 && signature->checked.size() == 1;
    std::printf("bytes=%lld seconds=%.6f mib_per_s=%.2f work_events=%lld work_seconds=%.6f "
                "frames=%d platform=%s\n",
                static_cast<long long>(got), seconds,
                static_cast<double>(got) / (1 << 20) / seconds, static_cast<long long>(works),
                std::chrono::duration<double>(inWork).count(), frames,
                QGuiApplication::platformName().toLocal8Bit().constData());
    for (const auto &[name, count] : paints.counts)
        std::fprintf(stderr, "paints %s=%d\n", name.toLocal8Bit().constData(), count);
    std::fflush(stdout);
    if (!complete) {
        std::fprintf(stderr, "the download did not complete: %lld of %lld bytes, caption \"%s\"\n",
                     static_cast<long long>(got), static_cast<long long>(size),
                     w.windowTitle().toLocal8Bit().constData());
        return 4;
    }
    return 0;
}

// ---- The parent ----

struct ChildRun {
    bool ok = false;
    double wallSeconds = 0; // fork to reaped
    double cpuSeconds = 0;  // user and system
    long peakRssKib = 0;
    std::string output; // what it printed
};

ChildRun runChild(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ChildRun run;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakRssKib = usage.ru_maxrss;
    const auto cpu = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    run.cpuSeconds = cpu(usage.ru_utime) + cpu(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The value of "key=" in a line of key=value pairs.
std::optional<double> field(const std::string &line, const std::string &key)
{
    const std::size_t at = line.find(key + "=");
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtod(line.c_str() + at + key.size() + 1, nullptr);
}

struct Best {
    double seconds = 0;
    double processSeconds = 0;
    double workSeconds = 0;
    double cpuSeconds = 0;
    long peakRssKib = 0;
    std::int64_t works = 0;
    std::int64_t frames = 0;
    double curlWall = 0;
    double curlTransfer = 0;
    double curlCpuSeconds = 0;
    long curlPeakRssKib = 0;
};

int runParent(const std::vector<std::string> &sizes, int rounds, const std::string &csvPath,
              bool tls)
{
    char made[] = "/tmp/tzl-progbench-XXXXXX";
    if (::mkdtemp(made) == nullptr)
        throw std::runtime_error("cannot make a folder under /tmp");
    const std::string dir = made;
    const std::string self = tzl::bench::selfPath();
    const char *curlPath = "/usr/bin/curl";
    const bool haveCurl = ::access(curlPath, X_OK) == 0;
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const std::string platformName = platform != nullptr ? platform : "default";
    std::vector<std::string> wrapper;
    if (const char *wrap = std::getenv("TZL_BENCH_CHILD_WRAPPER")) {
        std::string word;
        for (const char *c = wrap;; ++c) {
            if (*c == ' ' || *c == '\0') {
                if (!word.empty())
                    wrapper.push_back(word);
                word.clear();
                if (*c == '\0')
                    break;
            } else {
                word += *c;
            }
        }
    }

    std::FILE *csv = nullptr;
    if (!csvPath.empty()) {
        const bool fresh = fileSize(csvPath) <= 0;
        csv = std::fopen(csvPath.c_str(), "a");
        if (csv == nullptr)
            throw std::runtime_error("cannot write " + csvPath);
        if (fresh)
            std::fprintf(csv, "platform,size_bytes,program_seconds,program_mib_s,"
                              "program_process_seconds,work_events,work_handler_seconds,"
                              "program_peak_rss_kib,curl_seconds,curl_mib_s,"
                              "curl_transfer_seconds,curl_peak_rss_kib,ratio,ratio_transfer,"
                              "program_cpu_seconds,curl_cpu_seconds,frames\n");
    }

    std::printf("platform %s%s, best of %d round(s); program = the Run handler, curl = the whole "
                "curl process (its own transfer time in brackets)\n",
                platformName.c_str(), tls ? ", over https" : "", rounds);
    std::printf("%-6s %11s %9s %15s %9s %9s %13s %13s %8s %10s %8s %13s\n", "size", "program s",
                "MiB/s", "curl s", "MiB/s", "ratio", "program RSS", "curl RSS", "events",
                "in handler", "frames/s", "CPU s prog/curl");
    int failures = 0;
    for (const auto &sizeText : sizes) {
        const std::int64_t size = tzl::bench::parseSize(sizeText);
        // A sparse file: the page cache serves it, the disk limits nobody. It
        // has a folder of its own, as the program saves into dir.
        const std::string served = dir + "/served";
        ::mkdir(served.c_str(), 0700);
        const std::string source = served + "/tarnwick.exe";
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, size) != 0)
            throw std::runtime_error("cannot make " + source);
        ::close(fd);
        std::unique_ptr<tzl::bench::TlsSite> tlsSite;
        if (tls)
            tlsSite = std::make_unique<tzl::bench::TlsSite>(served);
        const std::string fileUrl = tls ? tlsSite->url("tarnwick.exe") : std::string();
        tzl::bench::LoopbackSite site(source, size, fileUrl);
        const std::string curlOut = dir + "/curl.bin";

        Best best;
        bool first = true;
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::string> child = wrapper;
            child.insert(child.end(), {self, "--child", site.host(), std::to_string(size), dir});
            if (tls)
                child.push_back(tlsSite->caFile());
            const ChildRun p = runChild(child);
            const auto seconds = field(p.output, "seconds");
            if (!p.ok || !seconds) {
                ++failures;
                std::fprintf(stderr, "program run failed: %s\n", p.output.c_str());
                continue;
            }
            if (first || *seconds < best.seconds) {
                best.seconds = *seconds;
                best.processSeconds = p.wallSeconds;
                best.workSeconds = field(p.output, "work_seconds").value_or(0);
                best.works = static_cast<std::int64_t>(field(p.output, "work_events").value_or(0));
                best.frames = static_cast<std::int64_t>(field(p.output, "frames").value_or(0));
                best.cpuSeconds = p.cpuSeconds;
            }
            best.peakRssKib = std::max(best.peakRssKib, p.peakRssKib);

            if (haveCurl) {
                std::vector<std::string> curlArgs = {curlPath, "-s", "-o",
                                                     curlOut,  "-w", "time_total=%{time_total}\\n"};
                if (tls)
                    curlArgs.insert(curlArgs.end(), {"--cacert", tlsSite->caFile(), fileUrl});
                else
                    curlArgs.push_back(site.fileUrl());
                const ChildRun k = runChild(curlArgs);
                const bool whole = k.ok && fileSize(curlOut) == size;
                ::unlink(curlOut.c_str());
                if (!whole) {
                    ++failures;
                    std::fprintf(stderr, "curl run failed\n");
                } else {
                    if (first || k.wallSeconds < best.curlWall) {
                        best.curlWall = k.wallSeconds;
                        best.curlTransfer = field(k.output, "time_total").value_or(0);
                        best.curlCpuSeconds = k.cpuSeconds;
                    }
                    best.curlPeakRssKib = std::max(best.curlPeakRssKib, k.peakRssKib);
                }
            }
            first = false;
        }
        tlsSite.reset();
        ::unlink(source.c_str());
        ::rmdir(served.c_str());
        if (first)
            continue;

        const double mib = static_cast<double>(size) / (1 << 20);
        const double rate = mib / best.seconds;
        const double curlRate = haveCurl ? mib / best.curlWall : 0;
        const double ratio = haveCurl ? rate / curlRate : 0;
        const double ratioTransfer =
            haveCurl && best.curlTransfer > 0 ? best.curlTransfer / best.seconds : 0;
        char curlText[32];
        std::snprintf(curlText, sizeof curlText, "%.3f (%.3f)", best.curlWall, best.curlTransfer);
        char cpuText[32];
        std::snprintf(cpuText, sizeof cpuText, "%.3f/%.3f", best.cpuSeconds, best.curlCpuSeconds);
        std::printf("%-6s %11.3f %9.1f %15s %9.1f %4.2f/%4.2f %9ld KiB %9ld KiB %8lld %9.3fs "
                    "%8.1f %13s\n",
                    sizeText.c_str(), best.seconds, rate, curlText, curlRate, ratio, ratioTransfer,
                    best.peakRssKib, best.curlPeakRssKib, static_cast<long long>(best.works),
                    best.workSeconds, static_cast<double>(best.frames) / best.seconds, cpuText);
        std::fflush(stdout);
        if (csv != nullptr) {
            std::fprintf(csv,
                         "%s,%lld,%.6f,%.2f,%.6f,%lld,%.6f,%ld,%.6f,%.2f,%.6f,%ld,%.4f,%.4f,%.4f,"
                         "%.4f,%lld\n",
                         platformName.c_str(), static_cast<long long>(size), best.seconds, rate,
                         best.processSeconds, static_cast<long long>(best.works), best.workSeconds,
                         best.peakRssKib, best.curlWall, curlRate, best.curlTransfer,
                         best.curlPeakRssKib, ratio, ratioTransfer, best.cpuSeconds,
                         best.curlCpuSeconds, static_cast<long long>(best.frames));
            std::fflush(csv);
        }
    }
    std::printf("ratio = program MiB/s / curl MiB/s (whole curl process) / (curl's own transfer "
                "time); RSS = peak resident set size, the largest of the rounds; frames/s = "
                "frames painted per second of the handler; CPU = user + system of each whole "
                "process\n");
    if (csv != nullptr)
        std::fclose(csv);
    ::rmdir(dir.c_str());
    if (failures > 0)
        std::fprintf(stderr, "%d run(s) failed\n", failures);
    return failures > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--child")
            return runWindow(argc, argv, argv[2], std::atoll(argv[3]), argv[4],
                             argc == 6 ? argv[5] : "");

        std::vector<std::string> sizes;
        int rounds = 3;
        std::string csv;
        bool tls = false;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--tls")
                tls = true;
            else if (arg == "--rounds" && i + 1 < argc)
                rounds = std::max(1, std::atoi(argv[++i]));
            else if (arg == "--csv" && i + 1 < argc)
                csv = argv[++i];
            else if (arg == "--platform" && i + 1 < argc)
                ::setenv("QT_QPA_PLATFORM", argv[++i], 1);
            else
                sizes.push_back(arg);
        }
        if (sizes.empty())
            sizes = {"1M", "1G"};
        if (tls && !tzl::bench::TlsSite::available()) {
            std::fprintf(stderr, "--tls needs lighttpd and lighttpd-mod-openssl\n");
            return 2;
        }
        return runParent(sizes, rounds, csv, tls);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "program_download_bench: %s\n", e.what());
        return 2;
    }
}
