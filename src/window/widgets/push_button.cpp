// SPDX-License-Identifier: MIT
#include "window/widgets/push_button.h"

#include <QKeyEvent>

namespace tzl
{

// Makes a button that takes the focus by Tab or click and is pressed by a plain Enter.
PushButton::PushButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}

void PushButton::keyPressEvent(QKeyEvent *event)
{
    // With a modifier held, the key goes on to QPushButton.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace tzl
