// SPDX-License-Identifier: MIT
#include "window/widgets/message_box.h"

#include "window/application.h"

#include <QMessageBox>

namespace tzl
{

QString boxText(const QString &message)
{
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void showPlainMessage(const QString &message)
{
    // Without a parent the box is centred on the screen.
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(ApplicationTitle), boxText(message),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setProperty("message", message);
    box.exec();
}

} // namespace tzl
