// SPDX-License-Identifier: MIT
#include "winview/frame_pacer.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tzl::winview
{

using std::chrono::steady_clock;

namespace
{

std::chrono::nanoseconds refreshInterval(HMONITOR monitor)
{
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    const wchar_t *device = nullptr;
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info))
        device = info.szDevice;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    int hertz = 60;
    // 0 and 1 stand for the hardware's default rate.
    if (EnumDisplaySettingsW(device, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
        hertz = static_cast<int>(mode.dmDisplayFrequency);
    return std::chrono::nanoseconds(1'000'000'000 / hertz);
}

} // namespace

FramePacer::FramePacer(Clock clock) : clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] {
            return steady_clock::now();
        };
}

void FramePacer::attach(HWND window)
{
    window_ = window;
    displayChanged();
}

void FramePacer::windowMoved()
{
    if (window_ != nullptr && MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST) != monitor_)
        displayChanged();
}

void FramePacer::displayChanged()
{
    if (window_ == nullptr)
        return;
    monitor_ = MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
    interval_ = refreshInterval(monitor_);
}

bool FramePacer::holdsBackPaint() const
{
    if (window_ == nullptr)
        return false;
    // Something of the thread waits to be painted: as good as always the
    // window or one of its controls, as a box paints itself in its own
    // loop. Asking each control instead would cost a trip to the window
    // system for each, every frame (under wine more than a millisecond).
    return (HIWORD(GetQueueStatus(QS_PAINT)) & QS_PAINT) != 0;
}

bool FramePacer::frameDue(steady_clock::time_point now) const
{
    return !painted_ || now - lastFrame_ >= interval_;
}

void FramePacer::paint(steady_clock::time_point now)
{
    painted_ = true;
    lastFrame_ = now;
    ++frames_;
    RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void FramePacer::paintIfDue()
{
    const auto now = clock_();
    if (frameDue(now) && holdsBackPaint())
        paint(now);
}

void FramePacer::paintWhenDue()
{
    if (!holdsBackPaint())
        return;
    const auto left = lastFrame_ + interval_ - clock_();
    if (painted_ && left > left.zero())
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, interval_));
    paint(clock_());
}

} // namespace tzl::winview
