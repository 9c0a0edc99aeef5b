// SPDX-License-Identifier: MIT
// A push button of 75 x 25. It is never a default or cancel button: Enter
// presses the focused button only, Escape does nothing.
#pragma once

#include <QPushButton>

namespace tzl
{

class PushButton : public QPushButton
{
    Q_OBJECT
public:
    PushButton(const QString &caption, QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace tzl
