// SPDX-License-Identifier: MIT
// The window for a screen reader's full read, idle and during a download
// (bench/run_atspi_read.sh drives it; bench/atspi_read.py is the reader).
//
// It shows the real window (DownloadWindow over the wizard) with its sites
// pointed at a loopback stand-in of the primary site that sends the file
// paced, a batch every interval, so that the download lasts the whole
// measurement; a recording shell and a signature check that always agrees,
// so nothing is verified or started. It clicks Continue, then Run, and
// keeps the Progress page up during the transfer. Its lines on standard
// output tell a driver when to read (times are CLOCK_MONOTONIC seconds, the
// clock of Python's time.monotonic()):
//   site URL bytes=N pace_bytes=N pace_ms=N
//   ready transfer pid=PID at=T      the first block has arrived
//   transfer_end at=T complete=0|1 bytes=N work_events=N seconds=S unpaced_at=T|-
//   ready idle pid=PID at=T          the Run has returned: the Progress page
//                                    of a completed download, in the event loop
// SIGUSR1 makes the site send the rest of the file at once (the driver is
// done reading during the transfer); SIGTERM, SIGINT or SIGHUP end the
// program, during the transfer once the rest has arrived; SIGUSR2 is the
// program's own. The downloaded
// file and the served one live in a folder of its own under /tmp, removed
// at the end.
//
// Usage: atspi_read_bench [--pace BYTES] [--every MS] [--seconds S]
//                         [--platform NAME]
//   BYTES like 64K (default 64K), MS the interval (default 50), S how long
//   the paced download lasts (default 90; the file is pace x S / interval).
#include "bench_site.h"
#include "bench_util.h"
#include "composition/platform_services.h"

#include "window/application.h"
#include "window/download_window.h"
#include "window/widgets/page_control.h"
#include "window/widgets/push_button.h"
#include "window/widgets/save_dialog.h"
#include "wizard/service_fakes.h"

#include <QMetaObject>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

double monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Options {
    std::int64_t paceBytes = 64 << 10;
    int everyMs = 50;
    double seconds = 90;
};

// A sparse file of `size` bytes: the page cache serves it.
void makeSparseFile(const std::string &path, std::int64_t size)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot make " + path);
    }
    ::close(fd);
}

std::int64_t fileSize(const std::string &path)
{
    struct stat st {
    };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// The signals the program takes are waited for by one thread of its own:
// they are blocked in every thread, Qt's included, before any is made.
sigset_t handledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, s);
    return set;
}

int run(int argc, char **argv, const Options &options)
{
    const sigset_t signals = handledSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    char made[] = "/tmp/tzl-atspibench-XXXXXX";
    if (::mkdtemp(made) == nullptr)
        throw std::runtime_error("cannot make a folder under /tmp");
    const std::string dir = made;
    const std::string servedDir = dir + "/served";
    ::mkdir(servedDir.c_str(), 0700);
    const std::string served = servedDir + "/tarnwick.exe";
    const std::string target = dir + "/tarnwick.exe";
    const auto batches = static_cast<std::int64_t>(options.seconds * 1000 / options.everyMs);
    const std::int64_t size = std::max<std::int64_t>(1, batches) * options.paceBytes;
    makeSparseFile(served, size);
    const auto removeFiles = [&] {
        ::unlink(target.c_str());
        ::unlink((target + ".part").c_str());
        ::unlink(served.c_str());
        ::rmdir(servedDir.c_str());
        ::rmdir(dir.c_str());
    };

    int status = 0;
    try {
        tzl::bench::LoopbackSite site(
            served, size, {}, 0, {options.paceBytes, std::chrono::milliseconds(options.everyMs)});
        std::printf("site %s bytes=%lld pace_bytes=%lld pace_ms=%d\n", site.fileUrl().c_str(),
                    static_cast<long long>(size), static_cast<long long>(options.paceBytes),
                    options.everyMs);
        std::fflush(stdout);

        tzl::Application app(argc, argv);
        std::atomic<bool> stop{false};
        // Set once the Run has returned. The event loop is quit only then: a
        // quit handed to the application during the Run would close the
        // window, and with it cancel the download.
        bool idle = false;
        std::atomic<double> unpacedAt{0};
        std::atomic<bool> ending{false};
        std::thread watcher([&] {
            for (;;) {
                int got = 0;
                if (sigwait(&signals, &got) != 0)
                    continue;
                if (got == SIGUSR2) {
                    if (ending)
                        return; // the program ends
                    continue;
                }
                if (unpacedAt == 0)
                    unpacedAt = monotonicSeconds();
                site.unpace();
                if (got != SIGUSR1) {
                    stop = true;
                    QMetaObject::invokeMethod(
                        &app,
                        [&] {
                            if (idle)
                                QCoreApplication::quit();
                        },
                        Qt::QueuedConnection);
                }
            }
        });
        struct Join {
            std::thread &watcher;
            std::atomic<bool> &ending;
            ~Join()
            {
                ending = true;
                pthread_kill(watcher.native_handle(), SIGUSR2);
                watcher.join();
            }
        } join{watcher, ending};

        auto shell = std::make_shared<tzl::test::RecordingShell>();
        auto signature = std::make_shared<tzl::test::FakeSignatureCheck>();
        auto services = tzl::composition::withPlatformServices<WindowServices>();
        services.sites.primaryHost = site.host();
        services.sites.mirrorHost = site.host();
        // A Monday: the mirror file of the primary site is asked for.
        services.today = [] {
            return std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12),
                                               std::chrono::day(14)};
        };
        services.tempFolder = [dir] {
            return dir;
        };
        // The file goes straight into the bench's own folder, which it
        // removes at the end.
        services.makeRunFolder = [](const std::string &tempFolder) {
            return tempFolder;
        };
        // Straight to the loopback site, whatever the environment names.
        services.systemProxy = nullptr;
        services.shell = shell;
        services.signatureCheck = signature;
        services.saveDialog = [](tzl::SaveDialog &, QWidget *) {
            return false;
        };

        DownloadWindow w(services);
        w.show();
        w.activateWindow();
        if (!QTest::qWaitForWindowExposed(&w)) {
            std::fprintf(stderr, "the window was never exposed\n");
            removeFiles();
            return 3;
        }
        w.continueButton->click();
        if (w.pages->activePage() != w.choicePage) {
            std::fprintf(stderr, "discovery failed: the Choice page did not come\n");
            removeFiles();
            return 3;
        }

        // The window's own handler stays as it is; the first block tells
        // the driver that the Progress page is up and the body flows.
        std::int64_t works = 0;
        auto windowWork = w.wizard().downloadHooks().events.work;
        w.wizard().downloadHooks().events.work = [&](std::int64_t count) {
            windowWork(count);
            if (works++ == 0) {
                std::printf("ready transfer pid=%d at=%.6f\n", static_cast<int>(::getpid()),
                            monotonicSeconds());
                std::fflush(stdout);
            }
        };

        const double start = monotonicSeconds();
        w.runButton->click();
        const double end = monotonicSeconds();
        idle = true;
        const std::int64_t got = fileSize(target);
        const bool complete = got == size &&
                              w.windowTitle() == QStringLiteral("Download complete") &&
                              w.pages->activePage() == w.progressPage && shell->calls.size() == 1 &&
                              signature->checked.size() == 1;
        char unpaced[32] = "-";
        if (unpacedAt != 0)
            std::snprintf(unpaced, sizeof unpaced, "%.6f", unpacedAt.load());
        std::printf("transfer_end at=%.6f complete=%d bytes=%lld work_events=%lld seconds=%.3f "
                    "unpaced_at=%s\n",
                    end, complete ? 1 : 0, static_cast<long long>(got),
                    static_cast<long long>(works), end - start, unpaced);
        std::fflush(stdout);
        if (!complete) {
            std::fprintf(stderr,
                         "the download did not complete: %lld of %lld bytes, caption \"%s\"\n",
                         static_cast<long long>(got), static_cast<long long>(size),
                         w.windowTitle().toLocal8Bit().constData());
            status = 4;
        } else if (!stop) {
            std::printf("ready idle pid=%d at=%.6f\n", static_cast<int>(::getpid()),
                        monotonicSeconds());
            std::fflush(stdout);
            app.exec();
        }
    } catch (...) {
        removeFiles();
        throw;
    }
    removeFiles();
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        Options options;
        // Qt gets the program's name alone.
        std::vector<char *> qtArgs{argv[0], nullptr};
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--pace" && i + 1 < argc)
                options.paceBytes = tzl::bench::parseSize(argv[++i]);
            else if (arg == "--every" && i + 1 < argc)
                options.everyMs = std::atoi(argv[++i]);
            else if (arg == "--seconds" && i + 1 < argc)
                options.seconds = std::strtod(argv[++i], nullptr);
            else if (arg == "--platform" && i + 1 < argc)
                ::setenv("QT_QPA_PLATFORM", argv[++i], 1);
            else
                throw std::runtime_error("unknown argument " + arg);
        }
        if (options.paceBytes <= 0 || options.everyMs <= 0 || options.seconds <= 0)
            throw std::runtime_error("the pace, the interval and the seconds are positive");
        int qtArgc = 1;
        return run(qtArgc, qtArgs.data(), options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "atspi_read_bench: %s\n", e.what());
        return 2;
    }
}
