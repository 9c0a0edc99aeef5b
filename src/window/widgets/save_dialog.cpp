// SPDX-License-Identifier: MIT
#include "window/widgets/save_dialog.h"

#include "window/text_encodings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tzl
{

QString SaveDialog::nameFilter() const
{
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return filter;
    const QString description = filter.left(bar);
    const QString pattern = filter.mid(bar + 1);
    // The description already shows the pattern in brackets; Qt takes the
    // pattern from the last brackets of the entry.
    return description.endsWith(QLatin1Char(')'))
               ? description
               : description + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

void SaveDialog::setSystemFileName(const std::string &path)
{
    fileName = fromSystemText(path);
    systemName_ = path;
    systemNameShown_ = fileName;
}

std::string SaveDialog::systemFileName() const
{
    if (!systemNameShown_.isNull() && fileName == systemNameShown_)
        return systemName_;
    return toSystemText(fileName);
}

namespace
{

// Qt's file dialog keeps its last folder, its history and its view in the
// user's settings ("QtProject" in the user's configuration folder) when it
// closes, and reads them back when it opens, whichever dialog it shows; it
// has no switch for that. This program keeps nothing between runs, so while
// a dialog lives those settings point at an empty private folder, which is
// removed with everything in it afterwards. Nothing else in the program
// uses settings, so they need not point back.
class NoStoredSettings
{
public:
    NoStoredSettings()
    {
        if (folder_.isValid()) {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_.path());
        }
    }
    NoStoredSettings(const NoStoredSettings &) = delete;
    NoStoredSettings &operator=(const NoStoredSettings &) = delete;

private:
    QTemporaryDir folder_;
};

// The folder the dialog opens for a name without one: the user's
// download folder where it exists, else the home folder.
QString startFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

} // namespace

bool SaveDialog::choose(QWidget *parent)
{
    // Declared first, so that it outlives the dialog, which writes its
    // settings as it is destroyed.
    const NoStoredSettings noStoredSettings;
    QFileDialog dialog(parent, title);
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilter());
    // The dialog appends the extension without its wildcard.
    QString suffix = defaultExtension;
    suffix.remove(QLatin1Char('*'));
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !overwritePrompt);
    // The desktop's own dialog where it offers one (a platform theme or the
    // desktop portal); Qt's own otherwise.
    dialog.setSizeGripEnabled(sizeGrip);
    // A proposed name with a folder opens that folder. For a bare name Qt
    // would hand the dialog the working folder, wherever the program was
    // started from, and a desktop's dialog on Linux (GTK, the portal) opens
    // what it is handed just as Qt's own does: both open where downloads go
    // instead.
    if (!QDir::fromNativeSeparators(fileName).contains(QLatin1Char('/')))
        dialog.setDirectory(startFolder());
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // Qt names the file with '/' on every system; the rest of the program
    // (the folder of Run Setup and Open Folder, the Progress page) reads
    // the system's own form, with backslashes on Windows.
    fileName = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    return true;
}

} // namespace tzl
