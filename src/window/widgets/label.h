// SPDX-License-Identifier: MIT
// A text label that sizes itself to its text, left-aligned with the text at
// the top. A word-wrapped label keeps its width and takes the height that
// its wrapped text needs.
#pragma once

#include <QLabel>

namespace tzl
{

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

protected:
    void changeEvent(QEvent *event) override;

private:
    int wrapWidth_ = 0;
};

} // namespace tzl
