// SPDX-License-Identifier: MIT
// The save-file dialog of the Qt view: its settings, the name it proposes
// and the path the user chose, handed back to the wizard, which keeps it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace tzl
{

class SaveDialog : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QString title = QStringLiteral("Save as");
    // One entry: description "|" pattern.
    QString filter = QStringLiteral("executable (*.exe)|*.exe");
    QString defaultExtension = QStringLiteral("*.exe");
    bool overwritePrompt = true;
    bool sizeGrip = true;

    // The proposed name while the dialog is shown, then the path the user
    // chose; the wizard keeps the target path, not this.
    QString fileName;

    // Sets fileName from a path in the system's bytes, which are kept as
    // they are: a byte that the locale cannot decode shows as a stand-in
    // character in fileName but stays itself in systemFileName().
    void setSystemFileName(const std::string &path);
    // The path to open: the bytes given to setSystemFileName() while
    // fileName still shows them, else fileName in the system's encoding.
    std::string systemFileName() const;

    // Shows the dialog with fileName as the proposed name. True when the
    // user chose a path, which is then in fileName.
    bool choose(QWidget *parent);

    // The name filter in the dialog's own form: "executable (*.exe)".
    QString nameFilter() const;

private:
    std::string systemName_;
    QString systemNameShown_;
};

} // namespace tzl
