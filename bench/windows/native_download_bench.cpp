// SPDX-License-Identifier: MIT
// The Windows program's Run download, timed: the real native window, shown,
// over the wizard, with its sites pointed at a loopback stand-in of the
// primary site, a recording shell and a signature check that always agrees
// (the download is measured, not the verification).
//
// It clicks Continue, then Run, with window messages as a user's clicks
// arrive, and times the Run from the click to the return of its handler
// (the point where the window's own loop takes over again): discovery is
// outside that time; the whole transfer with its display updates, closing
// the file and the launch step are inside. It also notes when the caption
// became "Download complete", the frames the window painted meanwhile, the
// work events of the transfer and the time spent in them, and the CPU time
// of the process during the Run.
//
// Usage: native_download_bench HOST SIZE
//   HOST  host:port of the stand-in site (the mirror file, the counter and
//         the file of SIZE bytes, with a Content-Length);
//   SIZE  the file's size in bytes: the download must bring exactly that.
// TZL_BENCH_CALLS=1 also prints to stderr how often the program's own code
// called the system functions through which the Run's time may go, and the
// time inside them (a call made inside another timed one counts only in the
// inner one). TZL_BENCH_SKIP_SAME_CAPTION=1
// drops a caption equal to the one shown before the system sees it: what
// the window would gain from setting its caption only when it changes.
// TZL_BENCH_WINESERVER_PID, when set, names the Linux process of the
// wineserver, whose CPU time during the Run is then reported too.
// Prints one line of key=value pairs; exit code 0 when the download
// completed, 3 when discovery failed, 4 when the download did not complete.
// Run by bench/run_windows_download.sh, which starts the site and curl.
#include "composition/platform_services.h"
#include "winview/native_window.h"
#include "winview/text.h"
#include "wizard/service_fakes.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <winsock2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using tzl::winview::Control;

// ---- Redirected imports ----

// Points this program's import of dll!function at `replacement`; returns
// the function it pointed at before, or 0 when there is no such import.
// Only the calls of this program's own code go through it, never those
// that the system's DLLs make among themselves.
ULONG_PTR redirectImport(const char *dll, const char *function, ULONG_PTR replacement)
{
    auto *base = reinterpret_cast<BYTE *>(GetModuleHandleW(nullptr));
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return 0;
    for (auto *entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char *>(base + entry->Name), dll) != 0)
            continue;
        // The names (never written) beside the addresses the loader wrote.
        const auto *name =
            reinterpret_cast<const IMAGE_THUNK_DATA *>(base + entry->OriginalFirstThunk);
        auto *slot = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                continue;
            const auto *byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) != 0)
                continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                                &protection))
                return 0;
            const ULONG_PTR before = slot->u1.Function;
            slot->u1.Function = replacement;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            return before;
        }
    }
    return 0;
}

// How often a system function was called and the time inside it, less
// the time of the timed calls that it made in turn (a panel hands a click
// on to the window with SendMessageW, inside which the whole Run goes on).
struct CallFigures {
    const char *name = "";
    long long calls = 0;
    Clock::duration spent{};
};

// The time of the timed calls inside the one under way.
Clock::duration nestedSpent{};

template <typename Call> auto timed(CallFigures &figures, Call &&call)
{
    struct Note {
        CallFigures &figures;
        Clock::duration outer = nestedSpent;
        Clock::time_point start = Clock::now();
        ~Note()
        {
            const auto elapsed = Clock::now() - start;
            figures.spent += elapsed - nestedSpent;
            ++figures.calls;
            nestedSpent = outer + elapsed;
        }
    } note{figures};
    nestedSpent = {};
    return call();
}

// Stands in for one imported function (Id tells apart those of the same
// type), counts and times its calls.
template <int Id, typename Function> struct TimedCall;
template <int Id, typename Result, typename... Args>
struct TimedCall<Id, Result(WINAPI *)(Args...)> {
    static inline Result(WINAPI *original)(Args...) = nullptr;
    static inline CallFigures figures;
    static Result WINAPI call(Args... args)
    {
        return timed(figures, [&] { return original(args...); });
    }
};

template <int Id, typename Function>
void timeCalls(std::vector<CallFigures *> &all, const char *dll, const char *name)
{
    using Timed = TimedCall<Id, Function>;
    Timed::figures.name = name;
    Timed::original = reinterpret_cast<Function>(
        redirectImport(dll, name, reinterpret_cast<ULONG_PTR>(&Timed::call)));
    if (Timed::original != nullptr)
        all.push_back(&Timed::figures);
}

// SendMessageW by what it sends: the labels' redraw switched off and on
// around a new text; the click that a panel hands on to the window, whose
// own time is all that no other timed call took; and the rest.
decltype(&SendMessageW) systemSendMessage = nullptr;
CallFigures setRedrawSends{"SendMessageW WM_SETREDRAW"};
CallFigures commandSends{"SendMessageW WM_COMMAND"};
CallFigures otherSends{"SendMessageW, other"};

LRESULT WINAPI timedSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CallFigures &figures = message == WM_SETREDRAW ? setRedrawSends
                           : message == WM_COMMAND ? commandSends
                                                   : otherSends;
    return timed(figures, [&] { return systemSendMessage(window, message, wParam, lParam); });
}

// The calls through which the Run's time may go under wine: the window's
// messages, texts, layout and painting, the socket and the file.
std::vector<CallFigures *> timeSystemCalls()
{
    std::vector<CallFigures *> all;
    timeCalls<1, decltype(&PeekMessageW)>(all, "user32.dll", "PeekMessageW");
    timeCalls<2, decltype(&GetQueueStatus)>(all, "user32.dll", "GetQueueStatus");
    timeCalls<3, decltype(&GetUpdateRect)>(all, "user32.dll", "GetUpdateRect");
    timeCalls<4, decltype(&InvalidateRect)>(all, "user32.dll", "InvalidateRect");
    timeCalls<5, decltype(&SetWindowTextW)>(all, "user32.dll", "SetWindowTextW");
    timeCalls<6, decltype(&GetWindowTextW)>(all, "user32.dll", "GetWindowTextW");
    timeCalls<7, decltype(&GetWindowTextLengthW)>(all, "user32.dll", "GetWindowTextLengthW");
    timeCalls<8, decltype(&GetWindowLongPtrW)>(all, "user32.dll", "GetWindowLongPtrW");
    timeCalls<9, decltype(&NotifyWinEvent)>(all, "user32.dll", "NotifyWinEvent");
    timeCalls<10, decltype(&GetDC)>(all, "user32.dll", "GetDC");
    timeCalls<11, decltype(&ReleaseDC)>(all, "user32.dll", "ReleaseDC");
    timeCalls<12, decltype(&SetWindowPos)>(all, "user32.dll", "SetWindowPos");
    timeCalls<13, decltype(&GetTextExtentPoint32W)>(all, "gdi32.dll", "GetTextExtentPoint32W");
    timeCalls<14, decltype(&GetTextMetricsW)>(all, "gdi32.dll", "GetTextMetricsW");
    timeCalls<15, decltype(&select)>(all, "ws2_32.dll", "select");
    timeCalls<16, decltype(&recv)>(all, "ws2_32.dll", "recv");
    timeCalls<17, decltype(&WriteFile)>(all, "kernel32.dll", "WriteFile");
    systemSendMessage = reinterpret_cast<decltype(&SendMessageW)>(redirectImport(
        "user32.dll", "SendMessageW", reinterpret_cast<ULONG_PTR>(&timedSendMessage)));
    if (systemSendMessage != nullptr) {
        all.push_back(&setRedrawSends);
        all.push_back(&commandSends);
        all.push_back(&otherSends);
    }
    return all;
}

// ---- Frames: the window paints through RedrawWindow ----

// The frame pacer paints a frame with one RedrawWindow call on the whole
// window (RDW_UPDATENOW | RDW_ALLCHILDREN); counting those calls counts the
// frames without reaching into the window, and timing them gives the time
// spent painting.
using RedrawWindowFunction = BOOL(WINAPI *)(HWND, const RECT *, HRGN, UINT);
RedrawWindowFunction systemRedrawWindow = nullptr;
int framesPainted = 0;
Clock::duration framePainting{};                 // the whole calls
CallFigures frameCalls{"RedrawWindow (frames)"}; // less the timed calls inside

BOOL WINAPI countingRedrawWindow(HWND window, const RECT *rect, HRGN region, UINT flags)
{
    constexpr UINT Frame = RDW_UPDATENOW | RDW_ALLCHILDREN;
    if ((flags & Frame) != Frame)
        return systemRedrawWindow(window, rect, region, flags);
    const auto start = Clock::now();
    const BOOL result =
        timed(frameCalls, [&] { return systemRedrawWindow(window, rect, region, flags); });
    framePainting += Clock::now() - start;
    ++framesPainted;
    return result;
}

// ---- The caption: when "Download complete" arrived ----

struct CaptionWatch {
    std::optional<Clock::time_point> complete;
    // A caption equal to the one shown is dropped before the system sees it.
    bool skipSame = false;
    long long skipped = 0;
    CallFigures setText{"WM_SETTEXT of the caption"};
};

LRESULT CALLBACK watchCaption(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR data)
{
    if (message != WM_SETTEXT || lParam == 0)
        return DefSubclassProc(window, message, wParam, lParam);
    auto *watch = reinterpret_cast<CaptionWatch *>(data);
    if (watch->skipSame &&
        tzl::winview::windowText(window) == reinterpret_cast<const wchar_t *>(lParam)) {
        ++watch->skipped;
        return TRUE;
    }
    const LRESULT result =
        timed(watch->setText, [&] { return DefSubclassProc(window, message, wParam, lParam); });
    const auto end = Clock::now();
    if (!watch->complete &&
        std::wcscmp(reinterpret_cast<const wchar_t *>(lParam), L"Download complete") == 0)
        watch->complete = end;
    return result;
}

// ---- The rest ----

// User and kernel time of this process so far, in seconds.
double processCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const auto seconds = [](const FILETIME &t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

// User and system time of a Linux process, read from its /proc/PID/stat
// through wine's drive Z: (the host's root); -1 when there is none. For the
// wineserver, which serves every window and socket call of the program.
double hostCpuSeconds(const std::string &pid)
{
    const std::string path = "Z:\\proc\\" + pid + "\\stat";
    std::FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return -1;
    char line[1024] = {};
    const std::size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    // The fields after the command's name in brackets: state (3) ... utime
    // (14) and stime (15), in ticks of 1/100 s.
    const char *at = std::strrchr(line, ')');
    if (n == 0 || at == nullptr)
        return -1;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) != 2)
        return -1;
    return static_cast<double>(user + system) / 100.0;
}

std::int64_t fileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                     data.nFileSizeLow);
}

// Handles the window's messages until none has come for `quiet`, or for
// `limit` at most: the window is then on the screen and painted.
void settle(tzl::winview::NativeWindow &window, std::chrono::milliseconds quiet,
            std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    auto calmSince = Clock::now();
    while (Clock::now() < end && Clock::now() - calmSince < quiet) {
        if (GetQueueStatus(QS_ALLINPUT) != 0) {
            window.processPendingMessages();
            calmSince = Clock::now();
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// A folder of its own under the system's temporary folder, in the system's
// bytes as the wizard takes it; the download lands in it.
std::string makeFolder()
{
    char temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length > MAX_PATH)
        return {};
    std::string folder(temp, length);
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    folder += "\\tzl-download-bench-" + std::to_string(GetCurrentProcessId());
    return CreateDirectoryA(folder.c_str(), nullptr) ? folder : std::string();
}

int run(const std::string &host, std::int64_t size)
{
    const std::string folder = makeFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "cannot make a folder under the temporary folder\n");
        return 2;
    }
    const std::string target = folder + "\\tarnwick.exe";

    auto shell = std::make_shared<tzl::test::RecordingShell>();
    auto signature = std::make_shared<tzl::test::FakeSignatureCheck>();
    std::wstring box;
    auto services = tzl::composition::withPlatformServices<tzl::winview::NativeServices>();
    services.sites.primaryHost = host;
    services.sites.mirrorHost = host;
    services.sites.primaryScheme = "http";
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
    // A box would wait for a person; the first one's text is reported.
    services.messageBox = [&box](const std::wstring &text, UINT) {
        if (box.empty())
            box = text;
    };
    services.saveDialog = [](const std::string &) {
        return std::optional<std::string>();
    };

    systemRedrawWindow = reinterpret_cast<RedrawWindowFunction>(redirectImport(
        "user32.dll", "RedrawWindow", reinterpret_cast<ULONG_PTR>(&countingRedrawWindow)));
    const bool countFrames = systemRedrawWindow != nullptr;
    const char *timeCallsSetting = std::getenv("TZL_BENCH_CALLS");
    const std::vector<CallFigures *> calls =
        timeCallsSetting != nullptr && std::string(timeCallsSetting) == "1"
            ? timeSystemCalls()
            : std::vector<CallFigures *>();

    auto window = std::make_unique<tzl::winview::NativeWindow>(GetModuleHandleW(nullptr), services);
    window->show();
    settle(*window, std::chrono::milliseconds(200), std::chrono::seconds(5));

    SendMessageW(window->control(Control::ContinueButton), BM_CLICK, 0, 0);
    window->processPendingMessages();
    if (window->activePage() != tzl::wizard::Page::Choice) {
        std::fprintf(stderr, "discovery failed: the Choice page did not come (%ls)\n", box.c_str());
        RemoveDirectoryA(folder.c_str());
        return 3;
    }
    settle(*window, std::chrono::milliseconds(200), std::chrono::seconds(5));

    // Counts the work events and the time inside the window's handler of
    // them, which stays as it is.
    std::int64_t works = 0;
    Clock::duration inWork{};
    auto &events = window->wizard().httpClient().events;
    auto windowWork = events.work;
    events.work = [&](std::int64_t count) {
        const auto start = Clock::now();
        windowWork(count);
        inWork += Clock::now() - start;
        ++works;
    };
    CaptionWatch caption;
    const char *skipSetting = std::getenv("TZL_BENCH_SKIP_SAME_CAPTION");
    caption.skipSame = skipSetting != nullptr && std::string(skipSetting) == "1";
    SetWindowSubclass(window->handle(), watchCaption, 1, reinterpret_cast<DWORD_PTR>(&caption));

    for (CallFigures *figures : calls)
        *figures = CallFigures{figures->name};
    frameCalls = CallFigures{frameCalls.name};
    const int framesBefore = framesPainted;
    const Clock::duration paintingBefore = framePainting;
    const char *serverPid = std::getenv("TZL_BENCH_WINESERVER_PID");
    const std::string server = serverPid != nullptr ? serverPid : "";
    const double serverCpuBefore = server.empty() ? -1 : hostCpuSeconds(server);
    const double cpuBefore = processCpuSeconds();
    const auto start = Clock::now();
    SendMessageW(window->control(Control::RunButton), BM_CLICK, 0, 0);
    const auto returned = Clock::now();
    const double cpu = processCpuSeconds() - cpuBefore;
    const double serverCpuAfter = server.empty() ? -1 : hostCpuSeconds(server);
    const double serverCpu =
        serverCpuBefore < 0 || serverCpuAfter < 0 ? -1 : serverCpuAfter - serverCpuBefore;
    const int frames = framesPainted - framesBefore;
    const Clock::duration painting = framePainting - paintingBefore;
    window->processPendingMessages();

    const double seconds = std::chrono::duration<double>(returned - start).count();
    const double captionSeconds =
        caption.complete ? std::chrono::duration<double>(*caption.complete - start).count() : -1;
    const std::int64_t got = fileSize(target);
    const std::wstring title = tzl::winview::windowText(window->handle());
    const bool complete = got == size && title == L"Download complete" &&
                          shell->calls.size() == 1 && signature->checked.size() == 1;
    RemoveWindowSubclass(window->handle(), watchCaption, 1);
    window.reset();
    DeleteFileA(target.c_str());
    RemoveDirectoryA(folder.c_str());

    std::printf("bytes=%lld seconds=%.6f mib_per_s=%.2f caption_seconds=%.6f work_events=%lld "
                "work_seconds=%.6f frames=%d paint_seconds=%.6f cpu_seconds=%.3f "
                "wineserver_cpu_seconds=%.2f\n",
                static_cast<long long>(got), seconds,
                static_cast<double>(got) / (1 << 20) / seconds, captionSeconds,
                static_cast<long long>(works), std::chrono::duration<double>(inWork).count(),
                countFrames ? frames : -1, std::chrono::duration<double>(painting).count(), cpu,
                serverCpu);
    std::fflush(stdout);
    if (!calls.empty()) {
        std::vector<const CallFigures *> rows(calls.begin(), calls.end());
        rows.push_back(&frameCalls);
        rows.push_back(&caption.setText);
        for (const CallFigures *row : rows) {
            const double spent = std::chrono::duration<double>(row->spent).count();
            std::fprintf(stderr, "calls %-26s %9lld %9.3f s %8.1f us each\n", row->name, row->calls,
                         spent, row->calls > 0 ? spent * 1e6 / row->calls : 0.0);
        }
        if (caption.skipSame)
            std::fprintf(stderr, "calls %-26s %9lld\n", "(same caption, dropped)", caption.skipped);
    }
    if (!complete) {
        std::fprintf(stderr,
                     "the download did not complete: %lld of %lld bytes, caption \"%ls\"%s%ls\n",
                     static_cast<long long>(got), static_cast<long long>(size), title.c_str(),
                     box.empty() ? "" : ", box: ", box.c_str());
        return 4;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: native_download_bench HOST SIZE\n");
        return 2;
    }
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = 2;
    try {
        result = run(argv[1], std::atoll(argv[2]));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "native_download_bench: %s\n", e.what());
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return result;
}
