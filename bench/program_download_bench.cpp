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
// With --chunked BYTES the site sends the file in chunks of that size
// (Transfer-Encoding: chunked) instead of with a Content-Length; with
// --versus-length as well it serves the same file both ways from two
// servers, and every round downloads it both ways, the program and curl, so
// that each line gives both times and their ratio.
//
// Usage:
//   program_download_bench [--tls] [--chunked BYTES [--versus-length]]
//                          [--platform NAME] [--rounds N] [--csv FILE] SIZE...
//       SIZE and BYTES like 8K, 1M, 64M, 1G (SIZE by default 1M 1G); NAME is
//       the Qt platform of the child (xcb under Xvfb, or offscreen; default:
//       as the environment says). --chunked goes over http only. The CSV of
//       --versus-length has columns of its own (length_..., chunks_...).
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
#include "composition/platform_services.h"

#include "platform/tls/tls_transport.h"
#include "window/application.h"
#include "window/download_window.h"
#include "window/frame_pacer.h"
#include "window/widgets/page_control.h"
#include "window/widgets/push_button.h"
#include "window/widgets/save_dialog.h"
#include "wizard/service_fakes.h"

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

    auto services = tzl::composition::withPlatformServices<WindowServices>();
    services.sites.primaryHost = host;
    services.sites.mirrorHost = host;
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
    services.saveDialog = [](tzl::SaveDialog &, QWidget *) {
        return false;
    };
    if (!caFile.empty()) {
        std::ifstream in(caFile);
        std::ostringstream pem;
        pem << in.rdbuf();
        services.secureChannel = tzl::platform::makePlatformSecureChannel(pem.str());
    }

    DownloadWindow w(services);
    w.show();
    w.activateWindow();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was never exposed\n");
        return 3;
    }

    w.continueButton->click();
    if (w.pages->activePage() != w.choicePage) {
        std::fprintf(stderr, "discovery failed: the Choice page did not come\n");
        return 3;
    }

    // Counts the work events and the time spent inside the window's work
    // handler, around the window's own handler, which stays as it is.
    std::int64_t works = 0;
    Clock::duration inWork{};
    auto windowWork = w.wizard().downloadHooks().events.work;
    w.wizard().downloadHooks().events.work = [&](std::int64_t count) {
        const auto start = Clock::now();
        windowWork(count);
        inWork += Clock::now() - start;
        ++works;
    };

    PaintCounter paints;
    const char *countPaints = std::getenv("TZL_BENCH_COUNT_PAINTS");
    if (countPaints != nullptr && std::string(countPaints) == "1")
        app.installEventFilter(&paints);

    const int framesBefore = w.pacer->framesPainted();
    const auto start = Clock::now();
    w.runButton->click();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int frames = w.pacer->framesPainted() - framesBefore;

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

// The best of the rounds of one way of serving the file: the program's
// figures from its fastest round, curl's from curl's fastest; the peak RSS
// is the largest of all rounds.
struct Best {
    bool haveProgram = false;
    double seconds = 0;
    double processSeconds = 0;
    double workSeconds = 0;
    double cpuSeconds = 0;
    double siteCpuSeconds = 0; // the loopback site's threads, while the program ran
    long peakRssKib = 0;
    std::int64_t works = 0;
    std::int64_t frames = 0;
    bool haveCurl = false;
    double curlWall = 0;
    double curlTransfer = 0;
    double curlCpuSeconds = 0;
    long curlPeakRssKib = 0;
};

struct Options {
    int rounds = 3;
    std::string csvPath;
    bool tls = false;
    std::int64_t chunkBytes = 0; // 0: with a Content-Length
    bool versusLength = false;   // in chunks and with a length, side by side
};

// What every round of one size needs.
struct Setup {
    std::string self;
    std::string dir;
    std::vector<std::string> wrapper;
    bool haveCurl = false;
    std::int64_t size = 0;
};

constexpr const char *CurlPath = "/usr/bin/curl";

// CPU time (user and system) of this process so far: the threads of the
// loopback site, the parent itself next to nothing.
double ownCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One round against one server: the program's window (its sites at `host`),
// then curl fetching `url`. Returns the number of runs that failed.
int runRound(const Setup &setup, const std::string &host, const std::string &url,
             const std::string &caFile, Best &best)
{
    std::vector<std::string> child = setup.wrapper;
    child.insert(child.end(), {setup.self, "--child", host, std::to_string(setup.size), setup.dir});
    if (!caFile.empty())
        child.push_back(caFile);
    const double siteCpuBefore = ownCpuSeconds();
    const ChildRun p = runChild(child);
    const double siteCpu = ownCpuSeconds() - siteCpuBefore;
    const auto seconds = field(p.output, "seconds");
    if (!p.ok || !seconds) {
        std::fprintf(stderr, "program run failed: %s\n", p.output.c_str());
        return 1;
    }
    if (!best.haveProgram || *seconds < best.seconds) {
        best.seconds = *seconds;
        best.processSeconds = p.wallSeconds;
        best.workSeconds = field(p.output, "work_seconds").value_or(0);
        best.works = static_cast<std::int64_t>(field(p.output, "work_events").value_or(0));
        best.frames = static_cast<std::int64_t>(field(p.output, "frames").value_or(0));
        best.cpuSeconds = p.cpuSeconds;
        best.siteCpuSeconds = siteCpu;
    }
    best.haveProgram = true;
    best.peakRssKib = std::max(best.peakRssKib, p.peakRssKib);
    if (!setup.haveCurl)
        return 0;

    const std::string curlOut = setup.dir + "/curl.bin";
    std::vector<std::string> curlArgs = {CurlPath, "-s", "-o",
                                         curlOut,  "-w", "time_total=%{time_total}\\n"};
    if (!caFile.empty())
        curlArgs.insert(curlArgs.end(), {"--cacert", caFile});
    curlArgs.push_back(url);
    const ChildRun k = runChild(curlArgs);
    const bool whole = k.ok && fileSize(curlOut) == setup.size;
    ::unlink(curlOut.c_str());
    if (!whole) {
        std::fprintf(stderr, "curl run failed\n");
        return 1;
    }
    if (!best.haveCurl || k.wallSeconds < best.curlWall) {
        best.curlWall = k.wallSeconds;
        best.curlTransfer = field(k.output, "time_total").value_or(0);
        best.curlCpuSeconds = k.cpuSeconds;
    }
    best.haveCurl = true;
    best.curlPeakRssKib = std::max(best.curlPeakRssKib, k.peakRssKib);
    return 0;
}

// A sparse file of `size` bytes in a folder of its own under dir (the
// program saves into dir): the page cache serves it, the disk limits nobody.
// It is read through once here, so that no round pays for filling the page
// cache.
std::string makeServedFile(const std::string &dir, std::int64_t size)
{
    const std::string served = dir + "/served";
    ::mkdir(served.c_str(), 0700);
    const std::string source = served + "/tarnwick.exe";
    const int fd = ::open(source.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0)
        throw std::runtime_error("cannot make " + source);
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return source;
}

void removeServedFile(const std::string &source)
{
    ::unlink(source.c_str());
    ::rmdir(source.substr(0, source.rfind('/')).c_str());
}

std::FILE *openCsv(const std::string &path, const char *header)
{
    if (path.empty())
        return nullptr;
    const bool fresh = fileSize(path) <= 0;
    std::FILE *csv = std::fopen(path.c_str(), "a");
    if (csv == nullptr)
        throw std::runtime_error("cannot write " + path);
    if (fresh)
        std::fprintf(csv, "%s\n", header);
    return csv;
}

// The program against curl, one line per size.
int runTable(const Setup &common, const std::vector<std::string> &sizes, const Options &options,
             const std::string &platformName)
{
    std::FILE *csv =
        openCsv(options.csvPath, "platform,size_bytes,program_seconds,program_mib_s,"
                                 "program_process_seconds,work_events,work_handler_seconds,"
                                 "program_peak_rss_kib,curl_seconds,curl_mib_s,"
                                 "curl_transfer_seconds,curl_peak_rss_kib,ratio,ratio_transfer,"
                                 "program_cpu_seconds,curl_cpu_seconds,frames");
    std::string served = options.tls ? ", over https" : "";
    if (options.chunkBytes > 0)
        served += ", in chunks of " + std::to_string(options.chunkBytes) + " bytes";
    std::printf("platform %s%s, best of %d round(s); program = the Run handler, curl = the whole "
                "curl process (its own transfer time in brackets)\n",
                platformName.c_str(), served.c_str(), options.rounds);
    std::printf("%-6s %11s %9s %15s %9s %9s %13s %13s %8s %10s %8s %13s\n", "size", "program s",
                "MiB/s", "curl s", "MiB/s", "ratio", "program RSS", "curl RSS", "events",
                "in handler", "frames/s", "CPU s prog/curl");
    int failures = 0;
    for (const auto &sizeText : sizes) {
        Setup setup = common;
        setup.size = tzl::bench::parseSize(sizeText);
        const std::string source = makeServedFile(setup.dir, setup.size);
        std::unique_ptr<tzl::bench::TlsSite> tlsSite;
        if (options.tls)
            tlsSite = std::make_unique<tzl::bench::TlsSite>(setup.dir + "/served");
        const std::string tlsUrl = options.tls ? tlsSite->url("tarnwick.exe") : std::string();
        const std::string caFile = options.tls ? tlsSite->caFile() : std::string();
        tzl::bench::LoopbackSite site(source, setup.size, tlsUrl, options.chunkBytes);
        const std::string url = options.tls ? tlsUrl : site.fileUrl();

        Best best;
        for (int round = 0; round < options.rounds; ++round)
            failures += runRound(setup, site.host(), url, caFile, best);
        tlsSite.reset();
        removeServedFile(source);
        if (!best.haveProgram)
            continue;

        const double mib = static_cast<double>(setup.size) / (1 << 20);
        const double rate = mib / best.seconds;
        const double curlRate = best.haveCurl ? mib / best.curlWall : 0;
        const double ratio = best.haveCurl ? rate / curlRate : 0;
        const double ratioTransfer =
            best.haveCurl && best.curlTransfer > 0 ? best.curlTransfer / best.seconds : 0;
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
                         platformName.c_str(), static_cast<long long>(setup.size), best.seconds,
                         rate, best.processSeconds, static_cast<long long>(best.works),
                         best.workSeconds, best.peakRssKib, best.curlWall, curlRate,
                         best.curlTransfer, best.curlPeakRssKib, ratio, ratioTransfer,
                         best.cpuSeconds, best.curlCpuSeconds, static_cast<long long>(best.frames));
            std::fflush(csv);
        }
    }
    std::printf("ratio = program MiB/s / curl MiB/s (whole curl process) / (curl's own transfer "
                "time); RSS = peak resident set size, the largest of the rounds; frames/s = "
                "frames painted per second of the handler; CPU = user + system of each whole "
                "process\n");
    if (csv != nullptr)
        std::fclose(csv);
    return failures;
}

// The same bytes in chunks and with a Content-Length, one line per size:
// two servers of the same file, and in every round both downloads one after
// the other, in turns which goes first (a machine whose load changes
// favours neither).
int runVersusLength(const Setup &common, const std::vector<std::string> &sizes,
                    const Options &options, const std::string &platformName)
{
    std::FILE *csv =
        openCsv(options.csvPath,
                "platform,size_bytes,chunk_bytes,length_seconds,chunks_seconds,ratio,"
                "length_work_events,chunks_work_events,length_work_handler_seconds,"
                "chunks_work_handler_seconds,length_frames,chunks_frames,length_cpu_seconds,"
                "chunks_cpu_seconds,length_site_cpu_seconds,chunks_site_cpu_seconds,"
                "length_peak_rss_kib,chunks_peak_rss_kib,curl_length_seconds,"
                "curl_chunks_seconds,curl_length_transfer_seconds,curl_chunks_transfer_seconds,"
                "curl_ratio_transfer");
    std::printf("platform %s, chunks of %lld bytes against a Content-Length, best of %d "
                "round(s); program = the Run handler, curl = the whole curl process (its own "
                "transfer time in brackets)\n",
                platformName.c_str(), static_cast<long long>(options.chunkBytes), options.rounds);
    std::printf("%-6s %9s %9s %6s %15s %15s %6s %13s %15s %11s %13s %13s %19s\n", "size",
                "length s", "chunks s", "ratio", "curl length s", "curl chunks s", "ratio",
                "events", "in handler s", "frames", "CPU s", "site CPU s", "peak RSS KiB");
    int failures = 0;
    for (const auto &sizeText : sizes) {
        Setup setup = common;
        setup.size = tzl::bench::parseSize(sizeText);
        const std::string source = makeServedFile(setup.dir, setup.size);
        tzl::bench::LoopbackSite withLength(source, setup.size);
        tzl::bench::LoopbackSite inChunks(source, setup.size, {}, options.chunkBytes);

        Best length;
        Best chunks;
        for (int round = 0; round < options.rounds; ++round) {
            if (round % 2 == 0) {
                failures += runRound(setup, withLength.host(), withLength.fileUrl(), {}, length);
                failures += runRound(setup, inChunks.host(), inChunks.fileUrl(), {}, chunks);
            } else {
                failures += runRound(setup, inChunks.host(), inChunks.fileUrl(), {}, chunks);
                failures += runRound(setup, withLength.host(), withLength.fileUrl(), {}, length);
            }
        }
        removeServedFile(source);
        if (!length.haveProgram || !chunks.haveProgram)
            continue;

        const double ratio = chunks.seconds / length.seconds;
        const bool curl = length.haveCurl && chunks.haveCurl && length.curlTransfer > 0;
        const double curlRatio = curl ? chunks.curlTransfer / length.curlTransfer : 0;
        char curlLength[32];
        std::snprintf(curlLength, sizeof curlLength, "%.3f (%.3f)", length.curlWall,
                      length.curlTransfer);
        char curlChunks[32];
        std::snprintf(curlChunks, sizeof curlChunks, "%.3f (%.3f)", chunks.curlWall,
                      chunks.curlTransfer);
        char events[32];
        std::snprintf(events, sizeof events, "%lld/%lld", static_cast<long long>(length.works),
                      static_cast<long long>(chunks.works));
        char handler[32];
        std::snprintf(handler, sizeof handler, "%.3f/%.3f", length.workSeconds, chunks.workSeconds);
        char frames[32];
        std::snprintf(frames, sizeof frames, "%lld/%lld", static_cast<long long>(length.frames),
                      static_cast<long long>(chunks.frames));
        char cpu[32];
        std::snprintf(cpu, sizeof cpu, "%.3f/%.3f", length.cpuSeconds, chunks.cpuSeconds);
        char siteCpu[32];
        std::snprintf(siteCpu, sizeof siteCpu, "%.3f/%.3f", length.siteCpuSeconds,
                      chunks.siteCpuSeconds);
        char rss[32];
        std::snprintf(rss, sizeof rss, "%ld/%ld", length.peakRssKib, chunks.peakRssKib);
        std::printf("%-6s %9.3f %9.3f %6.2f %15s %15s %6.2f %13s %15s %11s %13s %13s %19s\n",
                    sizeText.c_str(), length.seconds, chunks.seconds, ratio, curlLength, curlChunks,
                    curlRatio, events, handler, frames, cpu, siteCpu, rss);
        std::fflush(stdout);
        if (csv != nullptr) {
            std::fprintf(csv,
                         "%s,%lld,%lld,%.6f,%.6f,%.4f,%lld,%lld,%.6f,%.6f,%lld,%lld,%.4f,%.4f,%.4f,"
                         "%.4f,%ld,%ld,%.6f,%.6f,%.6f,%.6f,%.4f\n",
                         platformName.c_str(), static_cast<long long>(setup.size),
                         static_cast<long long>(options.chunkBytes), length.seconds, chunks.seconds,
                         ratio, static_cast<long long>(length.works),
                         static_cast<long long>(chunks.works), length.workSeconds,
                         chunks.workSeconds, static_cast<long long>(length.frames),
                         static_cast<long long>(chunks.frames), length.cpuSeconds,
                         chunks.cpuSeconds, length.siteCpuSeconds, chunks.siteCpuSeconds,
                         length.peakRssKib, chunks.peakRssKib, length.curlWall, chunks.curlWall,
                         length.curlTransfer, chunks.curlTransfer, curlRatio);
            std::fflush(csv);
        }
    }
    std::printf("ratio = chunks s / length s (the program's Run handler; for curl its own transfer "
                "time); the other columns are length/chunks: work events, seconds in the work "
                "handler, frames painted, CPU s (user + system of the whole process), site CPU s "
                "(the loopback site's threads while the program downloaded), peak RSS (the "
                "largest of the rounds)\n");
    if (csv != nullptr)
        std::fclose(csv);
    return failures;
}

int runParent(const std::vector<std::string> &sizes, const Options &options)
{
    char made[] = "/tmp/tzl-progbench-XXXXXX";
    if (::mkdtemp(made) == nullptr)
        throw std::runtime_error("cannot make a folder under /tmp");
    Setup setup;
    setup.dir = made;
    setup.self = tzl::bench::selfPath();
    setup.haveCurl = ::access(CurlPath, X_OK) == 0;
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    const std::string platformName = platform != nullptr ? platform : "default";
    if (const char *wrap = std::getenv("TZL_BENCH_CHILD_WRAPPER")) {
        std::string word;
        for (const char *c = wrap;; ++c) {
            if (*c == ' ' || *c == '\0') {
                if (!word.empty())
                    setup.wrapper.push_back(word);
                word.clear();
                if (*c == '\0')
                    break;
            } else {
                word += *c;
            }
        }
    }

    const int failures = options.versusLength ? runVersusLength(setup, sizes, options, platformName)
                                              : runTable(setup, sizes, options, platformName);
    ::rmdir(setup.dir.c_str());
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
        Options options;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--tls")
                options.tls = true;
            else if (arg == "--rounds" && i + 1 < argc)
                options.rounds = std::max(1, std::atoi(argv[++i]));
            else if (arg == "--csv" && i + 1 < argc)
                options.csvPath = argv[++i];
            else if (arg == "--platform" && i + 1 < argc)
                ::setenv("QT_QPA_PLATFORM", argv[++i], 1);
            else if (arg == "--chunked" && i + 1 < argc)
                options.chunkBytes = tzl::bench::parseSize(argv[++i]);
            else if (arg == "--versus-length")
                options.versusLength = true;
            else if (arg.starts_with("--"))
                throw std::runtime_error("unknown option " + arg);
            else
                sizes.push_back(arg);
        }
        if (sizes.empty())
            sizes = {"1M", "1G"};
        if (options.versusLength && options.chunkBytes <= 0) {
            std::fprintf(stderr, "--versus-length needs --chunked SIZE\n");
            return 2;
        }
        if (options.tls && options.chunkBytes > 0) {
            std::fprintf(stderr, "--chunked serves over http only (the https site is lighttpd's "
                                 "static file, with a length)\n");
            return 2;
        }
        if (options.tls && !tzl::bench::TlsSite::available()) {
            std::fprintf(stderr, "--tls needs lighttpd and lighttpd-mod-openssl\n");
            return 2;
        }
        return runParent(sizes, options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "program_download_bench: %s\n", e.what());
        return 2;
    }
}
