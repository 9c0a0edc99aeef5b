// SPDX-License-Identifier: MIT
// Pictures and plain panels of the window.
#pragma once

#include <QLabel>
#include <QWidget>

namespace tzl
{

// A picture drawn at its natural size from the top-left corner of its box.
class Picture : public QLabel
{
    Q_OBJECT
public:
    explicit Picture(QWidget *parent);
    void setPicture(const QPixmap &pixmap);
};

// The colour of a bitmap's bottom-left pixel becomes transparent wherever it
// appears in the picture.
QPixmap transparentFromBottomLeft(const QImage &bitmap);

// A panel without bevel or caption, filled with one colour.
class Panel : public QWidget
{
    Q_OBJECT
public:
    explicit Panel(QWidget *parent, const QColor &color = QColor());
};

} // namespace tzl
