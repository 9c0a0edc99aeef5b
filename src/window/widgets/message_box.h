// SPDX-License-Identifier: MIT
// The message boxes of the program, all captioned with its title.
#pragma once

#include <QString>

namespace tzl
{

// The plain message box: no icon, one OK button, centred on the screen.
// A carriage return in the message breaks the line. The box keeps the
// message as given in its "message" property.
void showPlainMessage(const QString &message);

// A message as a box shows it: each carriage return (alone or before a
// line feed) breaks the line.
QString boxText(const QString &message);

} // namespace tzl
