// SPDX-License-Identifier: MIT
// A text label that sizes itself to its text, left-aligned with the text at
// the top. A word-wrapped label keeps its width and takes the height that
// its wrapped text needs.
#pragma once

#include <QLabel>
#include <QStaticText>

namespace tzl
{

class FramePacer;

class Label : public QLabel
{
    Q_OBJECT
public:
    Label(const QString &caption, QWidget *parent);

    QString caption() const { return text(); }
    void setCaption(const QString &caption);
    // Word wrap with a fixed width.
    void setWrapWidth(int width);
    // Sizes the label to its text again (after a font change, say).
    void fitToText();
    // From now on a new caption is laid out and sized just before the
    // window paints its next frame, not when it is set: for captions that
    // change many times a frame.
    void layOutWhenPainted(FramePacer *pacer);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int wrapWidth_ = 0;
    bool paced_ = false;
    bool layoutPending_ = false;
    // A one-line caption is laid out once, when it is set, and drawn from
    // that layout; the progress texts change after every block.
    QStaticText line_;
};

} // namespace tzl
