// SPDX-License-Identifier: MIT
// The save-file dialog: its settings, and the path it holds.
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

    QString Title = QStringLiteral("Save as");
    // One entry: description "|" pattern.
    QString Filter = QStringLiteral("executable (*.exe)|*.exe");
    QString DefaultExt = QStringLiteral("*.exe");
    bool OverwritePrompt = true;
    bool HideReadOnly = true;
    bool EnableSizing = true;

    // The one place that holds the path of the downloaded file.
    QString FileName;

    // Sets FileName from a path in the system's bytes, which are kept as
    // they are: a byte that the locale cannot decode shows as a stand-in
    // character in FileName but stays itself in systemFileName().
    void setSystemFileName(const std::string &path);
    // The path to open: the bytes given to setSystemFileName() while
    // FileName still shows them, else FileName in the system's encoding.
    std::string systemFileName() const;

    // Shows the dialog with FileName as the proposed name. True when the
    // user chose a path, which is then in FileName.
    bool Execute(QWidget *parent);

    // The name filter in the dialog's own form: "executable (*.exe)".
    QString nameFilter() const;

private:
    std::string systemName_;
    QString systemNameShown_;
};

} // namespace tzl
