// SPDX-License-Identifier: MIT
#include "window/widgets/flat_progress_bar.h"
#include "routines/progress/progress.h"

#include "window/widgets/accessibility.h"

#include <QAccessible>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tzl
{

namespace
{
// Keeps a 64-bit position in a range and draws it as a row of blocks. setPosition clamps its
// value, then repaints or announces only when the lit blocks or the percentage differ. Both
// figures come from one calculation, given the number of blocks that fit or 100. paintEvent works
// out the lit blocks afresh, so no drawn state has to be kept in step.
const QColor FrameColor(160, 150, 131);
const QColor BlockColor(46, 211, 49);
constexpr int BlockWidth = 8;
constexpr int BlockStep = 9;
constexpr int Inset = 2;
} // namespace

FlatProgressBar::FlatProgressBar(QWidget *parent) : QWidget(parent)
{
    installAccessibleInterfaces();
}

void FlatProgressBar::setMinimum(std::int64_t value)
{
    min_ = value;
    setPosition(pos_);
    announcePosition();
}

void FlatProgressBar::setMaximum(std::int64_t value)
{
    max_ = value;
    if (pos_ > max_)
        pos_ = max_;
    // A new maximum changes the share even when the position stays: 50 of 100 is half, 50 of 200 a
    // quarter.
    update();
    announcePosition();
}

void FlatProgressBar::setPosition(std::int64_t value)
{
    if (value > max_)
        value = max_;
    // Checked last, so the minimum wins if it exceeds the maximum.
    if (value < min_)
        value = min_;
    if (value == pos_)
        return;
    const int litBefore = litBlocks();
    const int percentageBefore = percentage();
    pos_ = value;
    // A download moves the position after every block, but the picture
    // changes only when another block lights up, and a screen reader hears
    // of it only when another percent is reached.
    if (litBlocks() != litBefore)
        update();
    if (percentage() != percentageBefore)
        announcePosition();
}

void FlatProgressBar::announcePosition()
{
    QAccessibleValueChangeEvent event(this, QVariant::fromValue(pos_));
    QAccessible::updateAccessibility(&event);
}

int FlatProgressBar::blockCount() const
{
    // A width of 93 gives 90 / 9 = 10 blocks: the last covers pixels 83 to 90, leaving one pixel
    // for the gap and one for the frame.
    return std::max(0, (width() - 3) / BlockStep);
}

int FlatProgressBar::litBlocks() const
{
    return litBlocks(min_, max_, pos_, blockCount());
}

int FlatProgressBar::percentage() const
{
    return litBlocks(min_, max_, pos_, 100);
}

int FlatProgressBar::litBlocks(std::int64_t minimum, std::int64_t maximum, std::int64_t position,
                               int blocks)
{
    return progress::litBlocks(minimum, maximum, position, blocks);
}

void FlatProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(FrameColor);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const int lit = litBlocks();
    const int blockHeight = height() - 2 * Inset;
    for (int i = 0; i < lit; ++i)
        painter.fillRect(Inset + i * BlockStep, Inset, BlockWidth, blockHeight, BlockColor);
}

} // namespace tzl
