// SPDX-License-Identifier: MIT
#include "window/widgets/file_copy_animation.h"

#include <QPainter>

#include <algorithm>

namespace tzl
{

FileCopyAnimation::FileCopyAnimation(QWidget *parent) : QWidget(parent)
{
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
    for (int i = 0; i < count; ++i)
        frames_.push_back(
            strip.copy(0, (FirstFrame - 1 + i) * frameHeight, strip.width(), frameHeight));
    frame_ = 0;
    update();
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
    if (sinceFrame_.isValid() && sinceFrame_.elapsed() < FrameMilliseconds - 5)
        return;
    sinceFrame_.restart();
    frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
    repaintNow();
}

void FileCopyAnimation::repaintNow()
{
    if (isVisible())
        repaint();
}

void FileCopyAnimation::paintEvent(QPaintEvent *)
{
    if (frames_.empty())
        return;
    QPainter painter(this);
    const QImage &image = frames_[static_cast<size_t>(frame_)];
    const QPoint topLeft((width() - image.width()) / 2, (height() - image.height()) / 2);
    painter.drawImage(topLeft, image);
}

} // namespace tzl
