// SPDX-License-Identifier: MIT
#include "window/widgets/file_copy_animation.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace tzl
{

// Cuts a strip of stacked images into frames, lays each over the page colour and shows them in
// turn. setClip fills frames_, composeFrames derives composed_ from it, and paintEvent draws the
// entry that frame_ points at. The timer and direct callers both go through tick, which holds the
// pace with sinceFrame_, so extra calls do not speed the clip up.
FileCopyAnimation::FileCopyAnimation(QWidget *parent) : QWidget(parent)
{
    // The clip's transparent parts are filled with the page colour here, so
    // a repaint need not draw the page behind it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(FrameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &FileCopyAnimation::tick);
}

void FileCopyAnimation::setClip(const QImage &strip, int frameHeight)
{
    frames_.clear();
    if (strip.isNull() || frameHeight <= 0)
        return;
    const int available = strip.height() / frameHeight;
    const int count = std::min(available, LastFrame - FirstFrame + 1);
    // A strip 1320 pixels high with frames of 60 holds 22, of which the first 20 are kept; a
    // shorter strip gives as many as fit whole.
    for (int i = 0; i < count; ++i)
        frames_.push_back(
            strip.copy(0, (FirstFrame - 1 + i) * frameHeight, strip.width(), frameHeight));
    frame_ = 0;
    composeFrames();
    update();
}

void FileCopyAnimation::composeFrames()
{
    composed_.clear();
    const QColor page = palette().color(QPalette::Window);
    for (const QImage &frame : frames_) {
        // At least as large as the control, so that a small frame still yields a pixmap covering
        // all of it.
        QImage opaque(size().expandedTo(frame.size()), QImage::Format_RGB32);
        opaque.fill(page);
        QPainter painter(&opaque);
        painter.drawImage(
            QPoint((opaque.width() - frame.width()) / 2, (opaque.height() - frame.height()) / 2),
            frame);
        painter.end();
        composed_.push_back(QPixmap::fromImage(opaque));
    }
}

void FileCopyAnimation::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The page colour is baked into the composed frames.
    if (event->type() == QEvent::PaletteChange)
        composeFrames();
}

void FileCopyAnimation::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active_) {
        sinceFrame_.start();
        timer_.start();
    } else {
        timer_.stop();
    }
}

void FileCopyAnimation::tick()
{
    if (!active_ || frames_.empty())
        return;
    // The limit is 61 ms, so a timer shot a few milliseconds early still counts; a late call moves
    // on by one frame, not several.
    if (sinceFrame_.isValid() && sinceFrame_.elapsed() < FrameMilliseconds - 5)
        return;
    sinceFrame_.restart();
    frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
    update();
}

void FileCopyAnimation::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (composed_.empty()) {
        painter.fillRect(rect(), palette().color(QPalette::Window));
        return;
    }
    const QPixmap &frame = composed_[static_cast<size_t>(frame_)];
    if (frame.size() != size())
        painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.drawPixmap(QPoint((width() - frame.width()) / 2, (height() - frame.height()) / 2),
                       frame);
}

} // namespace tzl
