// SPDX-License-Identifier: MIT
// Shared pieces of the window tests: the application they run in, and a
// watcher that answers modal boxes.
#pragma once

#include "window/application.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace tzl::test
{

// Answers every modal box that opens while it lives: records its text and
// caption, then closes it (OK).
class ModalAnswerer : public QObject
{
public:
    struct Seen {
        QString caption;
        QString text;    // as shown
        QString message; // as given, where the box keeps it
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The window the box is centred over; null: centred on the screen.
        const QWidget *parent = nullptr;
        bool okIsDefault = false;
    };

    ModalAnswerer()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
        timer_.start();
    }

    const QList<Seen> &seen() const { return seen_; }

    // Runs before a box is closed; it may look at the window meanwhile.
    std::function<void(QWidget *)> onBox;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == last_)
            return;
        last_ = modal;
        Seen s;
        s.caption = modal->windowTitle();
        s.parent = modal->parentWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            s.text = box->text();
            s.message = box->property("message").toString();
            s.icon = box->icon();
            s.okIsDefault = box->defaultButton() != nullptr &&
                            box->defaultButton() == box->button(QMessageBox::Ok);
        }
        seen_.append(s);
        if (onBox)
            onBox(modal);
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            box->done(QMessageBox::Ok);
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    }

    QTimer timer_;
    QPointer<QWidget> last_;
    QList<Seen> seen_;
};

} // namespace tzl::test

// The main of a window test program: the tests run inside the program's own
// application object, so the handler guard and the end request are real.
#define TZL_WINDOW_TEST(TestClass)                                                                 \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        tzl::Application app(argc, argv);                                                          \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
