// SPDX-License-Identifier: MIT
// Paints a top-level window at most once per screen refresh.
//
// Widgets mark what changed and the window paints on its own update request;
// during a download that happens after every 32 KiB block, hundreds of times
// a second, while no screen shows more than one frame per refresh. The pacer
// lets one update request through per frame and holds back the rest: what
// changed meanwhile stays marked, and the request that is held back is
// delivered when the next frame is due, so the screen never lags the state
// by more than a frame. Layouts that only painting needs (a label's text
// shaping) can wait for aboutToPaint.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QWidget;

namespace tzl
{

class FramePacer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Paces the window's painting; the clock is the steady clock unless a
    // test hands in its own.
    explicit FramePacer(QWidget *window, Clock clock = {});

    // The time between two frames: one refresh of the window's screen, or of
    // a 60 Hz screen when it reports none.
    std::chrono::nanoseconds frameInterval() const;

    // For loops that run outside the event loop (the network waits): takes
    // the window's posted update request, then paints what is held back if
    // a frame is due. Nothing happens when nothing changed.
    void paintIfDue();
    // Paints what is held back as soon as a frame is due, waiting for it
    // (at most one frame). For the moment before the program blocks without
    // painting, so that the screen shows the final state meanwhile.
    void paintWhenDue();

    bool holdsBackPaint() const { return heldBack_; }
    // Frames the window has painted since the pacer was made.
    int framesPainted() const { return frames_; }

Q_SIGNALS:
    // Just before the window paints a frame.
    void aboutToPaint();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool frameDue(std::chrono::steady_clock::time_point now) const;
    void startFrame(std::chrono::steady_clock::time_point now);
    void waitForFrame(std::chrono::steady_clock::time_point now);
    void deliverHeldBack();

    QWidget *window_;
    Clock clock_;
    QTimer nextFrame_;
    std::chrono::steady_clock::time_point lastFrame_{};
    bool painted_ = false; // no frame yet: the first is always due
    bool heldBack_ = false;
    bool delivering_ = false;
    int frames_ = 0;
};

} // namespace tzl
