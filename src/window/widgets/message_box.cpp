// SPDX-License-Identifier: MIT
#include "window/widgets/message_box.h"

#include "window/application.h"

#include <QMessageBox>
#include <QScreen>

namespace tzl
{

QString boxText(const QString &message)
{
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void showPlainMessage(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(ApplicationTitle), boxText(message),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setProperty("message", message);
    box.adjustSize();
    if (QScreen *screen = box.screen())
        box.move(screen->availableGeometry().center() - box.rect().center());
    box.exec();
}

} // namespace tzl
