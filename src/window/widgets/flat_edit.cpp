// SPDX-License-Identifier: MIT
#include "window/widgets/flat_edit.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>

namespace tzl
{

namespace
{

// Draws a line edit with its own frame and a fill that follows focus and mouse. The enter and
// leave events keep hovered_ and ask for a repaint, as does a focus change in the application.
// paintEvent then takes fillColor, which rests on isLit, and puts it in the palette before
// QLineEdit draws. Masking is separate: a proxy style supplies the character while the echo mode
// is Password.
const QColor FrameColor(160, 150, 131);

// Supplies the mask character of a password box.
class MaskStyle : public QProxyStyle
{
public:
    explicit MaskStyle(QChar mask) : mask_(mask) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return mask_.unicode();
        // No delay, so a typed character is masked at once.
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    QChar mask_;
};

} // namespace

FlatEdit::FlatEdit(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setTextMargins(FramePixels - 1, 0, FramePixels - 1, 0);
    setAttribute(Qt::WA_Hover);
    // A focus change anywhere can change the hover rule of this box.
    connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
}

void FlatEdit::setMaskCharacter(QChar mask)
{
    if (mask.isNull()) {
        setEchoMode(Normal);
        return;
    }
    auto *style = new MaskStyle(mask);
    // setStyle does not take ownership; as a child, the style is deleted with the box.
    style->setParent(this);
    setStyle(style);
    setEchoMode(Password);
}

bool FlatEdit::isLit() const
{
    if (hasFocus())
        return true;
    if (!hovered_)
        return false;
    QWidget *focus = QApplication::focusWidget();
    return !(focus != nullptr && focus != this && qobject_cast<FlatEdit *>(focus) != nullptr);
}

QColor FlatEdit::fillColor() const
{
    return isLit() ? QColor(Qt::white) : palette().color(QPalette::Button);
}

void FlatEdit::paintEvent(QPaintEvent *event)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, fillColor());
    // setPalette itself causes a repaint, so it is called only on a change; otherwise each paint
    // would ask for the next.
    if (pal != palette())
        setPalette(pal);
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(FrameColor);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void FlatEdit::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QLineEdit::enterEvent(event);
}

void FlatEdit::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QLineEdit::leaveEvent(event);
}

} // namespace tzl
