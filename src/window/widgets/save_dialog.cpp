// SPDX-License-Identifier: MIT
#include "window/widgets/save_dialog.h"

#include "window/system_text.h"

#include <QFileDialog>

namespace tzl
{

QString SaveDialog::nameFilter() const
{
    const qsizetype bar = Filter.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return Filter;
    const QString description = Filter.left(bar);
    const QString pattern = Filter.mid(bar + 1);
    // The description already shows the pattern in brackets; Qt takes the
    // pattern from the last brackets of the entry.
    return description.endsWith(QLatin1Char(')'))
               ? description
               : description + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

void SaveDialog::setSystemFileName(const std::string &path)
{
    FileName = fromSystemText(path);
    systemName_ = path;
    systemNameShown_ = FileName;
}

std::string SaveDialog::systemFileName() const
{
    if (!systemNameShown_.isNull() && FileName == systemNameShown_)
        return systemName_;
    return toSystemText(FileName);
}

bool SaveDialog::Execute(QWidget *parent)
{
    QFileDialog dialog(parent, Title);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilter());
    // The dialog appends the extension without its wildcard.
    QString suffix = DefaultExt;
    suffix.remove(QLatin1Char('*'));
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setSizeGripEnabled(EnableSizing);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace tzl
