// SPDX-License-Identifier: MIT
// The message boxes of the program, all captioned with its title.
#pragma once

#include <QMessageBox>
#include <QString>

#include <memory>

class QWidget;

namespace tzl
{

// Builds a message box the way every box of the program looks: captioned
// with the program's title, the given icon, the message shown as plain text
// (see boxText), one OK button that is also the default. The box keeps the
// message as given in its "message" property. With a parent the box is
// centred over it and kept wholly on the desktop; without one it is centred
// on the screen. The caller shows it (exec()).
std::unique_ptr<QMessageBox> buildMessageBox(QMessageBox::Icon icon, const QString &message,
                                             QWidget *parent = nullptr);

// The plain message box: no icon, no parent, one OK button, centred on the
// screen.
void showPlainMessage(const QString &message);

// A message as a box shows it: each carriage return (alone or before a
// line feed) breaks the line.
QString boxText(const QString &message);

} // namespace tzl
