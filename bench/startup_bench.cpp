// SPDX-License-Identifier: MIT
// Start-up to the first painted window. One source, three programs:
//
//   startup_program   what the program's main does (the application object
//                     and the main window, shown), plus a watcher of the
//                     first paint
//   startup_minimal   the smallest Qt window for comparison: a QApplication
//                     and an empty QWidget, shown, with the same watcher
//   startup_bench     the runner: starts each program RUNS times, taking the
//                     monotonic clock just before fork; each program prints
//                     the monotonic clock when its window gets its first paint
//                     event, so start-to-paint is the difference of two
//                     readings of one system-wide clock (finer than the
//                     10 ms ticks of the start time in /proc/<pid>/stat)
//
// With TZL_QUIT_AFTER_PAINT=1 a window program quits right after its first
// paint ("start, paint, exit", which is what hyperfine times); without it, it
// stays open like the real program.
//
//   startup_bench [--runs N] [--csv FILE] PROGRAM...
#if defined(TZL_STARTUP_PROGRAM) || defined(TZL_STARTUP_MINIMAL)

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#ifdef TZL_STARTUP_PROGRAM
#include "composition/platform_services.h"
#include "window/application.h"
#include "window/download_window.h"
#endif

namespace
{

long long monotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Notes the first paint event that the top-level window itself receives.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *window) : window_(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!seen_ && watched == window_ && event->type() == QEvent::Paint) {
            seen_ = true;
            std::printf("first_paint_ns=%lld\n", monotonicNs());
            std::fflush(stdout);
            const char *quit = std::getenv("TZL_QUIT_AFTER_PAINT");
            // Quits once this paint and the rest of its frame are done.
            if (quit != nullptr && *quit != '\0' && *quit != '0')
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }

private:
    QWidget *window_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char **argv)
{
#ifdef TZL_STARTUP_PROGRAM
    // As the program's main does, with the watcher added.
    tzl::Application app(argc, argv);
    std::unique_ptr<DownloadWindow> window;
    try {
        window = std::make_unique<DownloadWindow>(
            tzl::composition::withPlatformServices<WindowServices>());
    } catch (...) {
        return 1;
    }
    FirstPaint watcher(window.get());
    window->installEventFilter(&watcher);
    window->show();
    app.exec();
#else
    QApplication app(argc, argv);
    QWidget window;
    FirstPaint watcher(&window);
    window.installEventFilter(&watcher);
    window.show();
    QApplication::exec();
#endif
    return 0;
}

#else // the runner

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

long long monotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Sample {
    double toPaintMs = 0;
    double toExitMs = 0;
    long peakRssKib = 0;
};

bool runOnce(const std::string &program, Sample &sample)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    char *const args[] = {const_cast<char *>(program.c_str()), nullptr};
    const long long start = monotonicNs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::setenv("TZL_QUIT_AFTER_PAINT", "1", 1);
        ::execv(args[0], args);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const long long end = monotonicNs();
    const std::size_t at = text.find("first_paint_ns=");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos)
        return false;
    const long long painted = std::atoll(text.c_str() + at + 15);
    sample.toPaintMs = static_cast<double>(painted - start) / 1e6;
    sample.toExitMs = static_cast<double>(end - start) / 1e6;
    sample.peakRssKib = usage.ru_maxrss;
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string baseName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 20;
    std::string csvPath;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--csv" && i + 1 < argc)
            csvPath = argv[++i];
        else
            programs.push_back(arg);
    }
    if (programs.empty()) {
        std::fprintf(stderr, "usage: startup_bench [--runs N] [--csv FILE] PROGRAM...\n");
        return 2;
    }
    std::FILE *csv = nullptr;
    if (!csvPath.empty()) {
        csv = std::fopen(csvPath.c_str(), "w");
        if (csv == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", csvPath.c_str());
            return 2;
        }
        std::fprintf(csv, "program,platform,run,start_to_paint_ms,start_to_exit_ms,peak_rss_kib\n");
    }
    const char *platformEnv = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = platformEnv != nullptr ? platformEnv : "default";

    // One run of each first, not counted: the binaries, libraries and fonts
    // come into the page cache. Then the programs take turns, so that the
    // noise of a shared machine falls on both alike.
    std::vector<std::vector<Sample>> samples(programs.size());
    int failures = 0;
    for (int round = -1; round < runs; ++round) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            Sample s;
            if (!runOnce(programs[p], s)) {
                ++failures;
                continue;
            }
            if (round < 0)
                continue;
            samples[p].push_back(s);
            if (csv != nullptr)
                std::fprintf(csv, "%s,%s,%d,%.3f,%.3f,%ld\n", baseName(programs[p]).c_str(),
                             platform.c_str(), round + 1, s.toPaintMs, s.toExitMs, s.peakRssKib);
        }
    }
    if (csv != nullptr)
        std::fclose(csv);

    std::printf("platform %s, %d runs each (after one warm-up run), milliseconds from fork\n",
                platform.c_str(), runs);
    std::printf("%-18s %14s %10s %10s %14s %13s\n", "program", "to paint: med", "min", "max",
                "to exit: med", "peak RSS");
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const auto &v = samples[p];
        if (v.empty())
            continue;
        std::vector<double> paint, exit;
        long rss = 0;
        for (const auto &s : v) {
            paint.push_back(s.toPaintMs);
            exit.push_back(s.toExitMs);
            rss = std::max(rss, s.peakRssKib);
        }
        std::printf("%-18s %14.1f %10.1f %10.1f %14.1f %9ld KiB\n", baseName(programs[p]).c_str(),
                    median(paint), *std::min_element(paint.begin(), paint.end()),
                    *std::max_element(paint.begin(), paint.end()), median(exit), rss);
    }
    if (failures > 0)
        std::fprintf(stderr, "%d run(s) failed\n", failures);
    return failures > 0 ? 1 : 0;
}

#endif
