// SPDX-License-Identifier: MIT
#include "window/widgets/label.h"

#include <QEvent>

namespace tzl
{

Label::Label(const QString &caption, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setContentsMargins(0, 0, 0, 0);
    setMargin(0);
    setIndent(0);
    setCaption(caption);
}

void Label::setCaption(const QString &caption)
{
    setText(caption);
    fitToText();
}

void Label::setWrapWidth(int width)
{
    wrapWidth_ = width;
    setWordWrap(width > 0);
    fitToText();
}

void Label::fitToText()
{
    if (wrapWidth_ > 0) {
        resize(wrapWidth_, heightForWidth(wrapWidth_));
        return;
    }
    const QFontMetrics metrics(font());
    // An empty caption keeps the height of one line, as a label with no
    // text still takes up a line.
    const QSize size = metrics.size(0, text().isEmpty() ? QStringLiteral(" ") : text());
    resize(text().isEmpty() ? 0 : size.width(), size.height());
}

void Label::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

} // namespace tzl
