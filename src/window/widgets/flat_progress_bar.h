// SPDX-License-Identifier: MIT
// A segmented progress bar: 8-pixel green blocks with 1-pixel gaps in a
// white field with a thin frame.
#pragma once

#include <QWidget>

#include <cstdint>

namespace tzl
{

class FlatProgressBar : public QWidget
{
    Q_OBJECT
public:
    explicit FlatProgressBar(QWidget *parent = nullptr);

    // 64-bit, so that a range holds a file of any size byte for byte.
    std::int64_t minimum() const { return min_; }
    std::int64_t maximum() const { return max_; }
    std::int64_t position() const { return pos_; }

    // The position always lies within the range: setting the maximum below
    // it lowers it, and a position outside the range is stored clamped
    // (the maximum applied first).
    void setMinimum(std::int64_t value);
    void setMaximum(std::int64_t value);
    void setPosition(std::int64_t value);

    // n blocks need 9 n + 3 pixels.
    int blockCount() const;
    // The blocks lit from the left; none for an empty range.
    int litBlocks() const;
    // The share of the range reached in whole percent, rounded down as the
    // blocks are; 0 for an empty range.
    int percentage() const;

    static int litBlocks(std::int64_t minimum, std::int64_t maximum, std::int64_t position,
                         int blocks);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Tells screen readers of the position.
    void announcePosition();

    std::int64_t min_ = 0;
    std::int64_t max_ = 100;
    std::int64_t pos_ = 0;
};

} // namespace tzl
