// SPDX-License-Identifier: MIT
// A flat, single-line edit box with a thin frame. Its fill is button face
// while idle and white while it has the focus or the mouse is over it; the
// mouse alone does not light it while another flat edit box has the focus.
#pragma once

#include <QLineEdit>

namespace tzl
{

class FlatEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit FlatEdit(QWidget *parent = nullptr);

    // Every character typed shows as this one; 0 shows the text itself.
    void setMaskCharacter(QChar mask);

    bool isLit() const;
    QColor fillColor() const;

    static constexpr int FramePixels = 3;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool hovered_ = false;
};

} // namespace tzl
