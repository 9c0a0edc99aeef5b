// SPDX-License-Identifier: MIT
// A segmented progress bar: 8-pixel green blocks with 1-pixel gaps in a
// white field with a thin frame.
#pragma once

#include <QWidget>

namespace tzl
{

class FlatProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit FlatProgressBar(QWidget *parent = nullptr);

    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int position() const { return pos_; }

    // The position always lies within the range: setting the maximum below
    // it lowers it, and a position outside the range is stored clamped
    // (the maximum applied first).
    void setMinimum(int value);
    void setMaximum(int value);
    void setPosition(int value);

    // n blocks need 9 n + 3 pixels.
    int blockCount() const;
    // The blocks lit from the left; none for an empty range.
    int litBlocks() const;
    // The share of the range reached in whole percent, rounded down as the
    // blocks are; 0 for an empty range.
    int percentage() const;

    static int litBlocks(int minimum, int maximum, int position, int blocks);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Tells screen readers of the position.
    void announcePosition();

    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
};

} // namespace tzl
