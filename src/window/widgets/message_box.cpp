// SPDX-License-Identifier: MIT
#include "window/widgets/message_box.h"

#include "window/application.h"

namespace tzl
{

QString boxText(const QString &message)
{
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::unique_ptr<QMessageBox> buildMessageBox(QMessageBox::Icon icon, const QString &message,
                                             QWidget *parent)
{
    // The parent goes in through the constructor, which keeps the box a
    // dialog window; a later setParent() would turn it into a child widget.
    auto box = std::make_unique<QMessageBox>(icon, QString::fromLatin1(ApplicationTitle),
                                             boxText(message), QMessageBox::Ok, parent);
    // A message may quote a path or a server's text: never read it as markup.
    box->setTextFormat(Qt::PlainText);
    box->setProperty("message", message);
    box->setDefaultButton(QMessageBox::Ok);
    return box;
}

void showPlainMessage(const QString &message)
{
    buildMessageBox(QMessageBox::NoIcon, message)->exec();
}

} // namespace tzl
