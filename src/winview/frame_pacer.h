// SPDX-License-Identifier: MIT
// Paints a top-level window at most once per screen refresh while the
// wizard pumps its messages.
//
// During a download the wizard pumps the window's messages after every
// block and while it waits on the network, hundreds of times a second,
// while no screen shows more than one frame per refresh. Those pumps take
// every message but WM_PAINT (PumpFilter), and then let the pacer paint:
// once a frame is due it paints whatever is invalid under the window. What
// changed meanwhile stays invalid and is painted with the next due frame,
// so the screen never lags the state by more than a frame while the pumps
// go on. The main loop paints as usual.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace tzl::winview
{

class FramePacer
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The PeekMessage flags of a pump that leaves the painting to the pacer.
    static constexpr UINT PumpFilter = PM_QS_INPUT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;

    // The clock is the steady clock unless a test hands in its own.
    explicit FramePacer(Clock clock = {});

    void attach(HWND window);
    // The window moved, perhaps onto another monitor, whose refresh rate
    // is then read.
    void windowMoved();
    // The display's settings changed: the refresh rate is read again.
    void displayChanged();

    // The time between two frames: one refresh of the window's monitor, or
    // of a 60 Hz screen when it reports none.
    std::chrono::nanoseconds frameInterval() const { return interval_; }

    // Whether anything under the window waits to be painted.
    bool holdsBackPaint() const;
    // Whether the next frame may be painted now.
    bool frameDue() const { return frameDue(clock_()); }
    // The pacer's clock.
    std::chrono::steady_clock::time_point now() const { return clock_(); }
    // Paints what is held back if a frame is due; nothing when nothing
    // changed.
    void paintIfDue();
    // Paints what is held back as soon as a frame is due, waiting for it
    // (at most one frame). For the moment before the program blocks without
    // painting, so that the screen shows the final state meanwhile.
    void paintWhenDue();

    // Frames the pacer has painted.
    int framesPainted() const { return frames_; }

private:
    bool frameDue(std::chrono::steady_clock::time_point now) const;
    void paint(std::chrono::steady_clock::time_point now);

    HWND window_ = nullptr;
    Clock clock_;
    HMONITOR monitor_ = nullptr;
    std::chrono::nanoseconds interval_{1'000'000'000 / 60};
    std::chrono::steady_clock::time_point lastFrame_{};
    bool painted_ = false; // no frame yet: the first is always due
    int frames_ = 0;
};

} // namespace tzl::winview
