// SPDX-License-Identifier: MIT
#include "window/widgets/label.h"

#include "window/frame_pacer.h"

#include <QEvent>
#include <QPainter>
#include <QtMath>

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
    if (caption == text() && !line_.text().isNull())
        return;
    setText(caption);
    if (paced_) {
        layoutPending_ = true;
        return;
    }
    fitToText();
}

void Label::layOutWhenPainted(FramePacer *pacer)
{
    paced_ = true;
    connect(pacer, &FramePacer::aboutToPaint, this, [this] {
        if (layoutPending_)
            fitToText();
    });
}

void Label::setWrapWidth(int width)
{
    wrapWidth_ = width;
    setWordWrap(width > 0);
    fitToText();
}

void Label::fitToText()
{
    layoutPending_ = false;
    if (wrapWidth_ > 0) {
        resize(wrapWidth_, heightForWidth(wrapWidth_));
        return;
    }
    line_.setTextFormat(Qt::PlainText);
    line_.setText(text().isNull() ? QStringLiteral("") : text());
    line_.prepare(QTransform(), font());
    // An empty caption keeps the height of one line, as a label with no
    // text still takes up a line.
    resize(qCeil(line_.size().width()), QFontMetrics(font()).height());
}

void Label::paintEvent(QPaintEvent *event)
{
    if (wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    if (layoutPending_) {
        // Painted outside a frame of the window (an expose): the new text
        // is drawn now, the size follows with the next frame.
        line_.setText(text());
        line_.prepare(QTransform(), font());
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawStaticText(0, 0, line_);
}

void Label::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

} // namespace tzl
