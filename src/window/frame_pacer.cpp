// SPDX-License-Identifier: MIT
#include "window/frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <thread>

namespace tzl
{

using std::chrono::steady_clock;

// Filters the window's events so that an UpdateRequest starts a frame only when one is due. An
// early request is swallowed and noted in heldBack_, then replayed by the timer, or by paintIfDue
// or paintWhenDue when a caller blocks the event loop. Both routes to a paint pass through
// startFrame, which records the time, clears the flag and stops the timer before announcing the
// frame.
FramePacer::FramePacer(QWidget *window, Clock clock)
    : QObject(window), window_(window), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = [] {
            return steady_clock::now();
        };
    nextFrame_.setSingleShot(true);
    nextFrame_.setTimerType(Qt::PreciseTimer);
    connect(&nextFrame_, &QTimer::timeout, this, [this] {
        // The timer and clock_ may disagree, so an early wake-up waits again.
        if (heldBack_ && !frameDue(clock_()))
            waitForFrame(clock_());
        else
            deliverHeldBack();
    });
    window_->installEventFilter(this);
}

std::chrono::nanoseconds FramePacer::frameInterval() const
{
    const QScreen *screen = window_->screen();
    double hertz = screen ? screen->refreshRate() : 0.0;
    // Written as a negation because every comparison with NaN is false.
    if (!(hertz >= 1.0)) // none reported (or not a number)
        hertz = 60.0;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / hertz));
}

bool FramePacer::frameDue(steady_clock::time_point now) const
{
    return !painted_ || now - lastFrame_ >= frameInterval();
}

void FramePacer::startFrame(steady_clock::time_point now)
{
    painted_ = true;
    lastFrame_ = now;
    heldBack_ = false;
    nextFrame_.stop();
    ++frames_;
    Q_EMIT aboutToPaint();
}

bool FramePacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window_ || event->type() != QEvent::UpdateRequest || delivering_)
        return false;
    const auto now = clock_();
    if (frameDue(now)) {
        startFrame(now);
        return false;
    }
    // Too soon: what changed stays marked for the next frame.
    heldBack_ = true;
    if (!nextFrame_.isActive())
        waitForFrame(now);
    return true;
}

void FramePacer::waitForFrame(steady_clock::time_point now)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(lastFrame_ + frameInterval() - now);
    // Rounding up avoids waking before the frame is due: at 60 Hz, 10 ms after a frame, 6.67 ms
    // remain and the timer gets 7.
    nextFrame_.start(std::max(left, std::chrono::milliseconds(1)));
}

void FramePacer::deliverHeldBack()
{
    if (!heldBack_)
        return;
    startFrame(clock_());
    // startFrame has just reset lastFrame_, so without this flag the filter would hold the
    // replayed request back again.
    delivering_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    delivering_ = false;
}

void FramePacer::paintIfDue()
{
    // Posted requests go through eventFilter, which may paint at once or set heldBack_, so the
    // flag is read only afterwards.
    QCoreApplication::sendPostedEvents(window_, QEvent::UpdateRequest);
    if (heldBack_ && frameDue(clock_()))
        deliverHeldBack();
}

void FramePacer::paintWhenDue()
{
    QCoreApplication::sendPostedEvents(window_, QEvent::UpdateRequest);
    if (!heldBack_)
        return;
    const auto left = lastFrame_ + frameInterval() - clock_();
    // The cap keeps the sleep to one frame even if the clock reads earlier than lastFrame_.
    if (left > left.zero())
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, frameInterval()));
    deliverHeldBack();
}

} // namespace tzl
