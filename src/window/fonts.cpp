// SPDX-License-Identifier: MIT
#include "window/fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace tzl
{

void registerWindowFonts()
{
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Tahoma")) &&
        families.contains(QStringLiteral("MS Sans Serif")))
        return;
    // Metric-compatible faces of the two fonts, as Debian installs them.
    // The bold Tahoma file there draws no heavier than the regular one, so
    // it is left out and the bold texts are emboldened from the regular face.
    static const char *const candidates[] = {
        "/usr/share/wine/fonts/tahoma.ttf",
        "/usr/share/wine/fonts/ms_sans_serif.ttf",
    };
    for (const char *path : candidates) {
        const QString file = QString::fromLatin1(path);
        if (QFile::exists(file))
            QFontDatabase::addApplicationFont(file);
    }
}

QFont formFont(wizard::form::Font font)
{
    const wizard::form::Face &face = wizard::form::faceOf(font);
    QFont f(QString::fromLatin1(face.family));
    f.setPixelSize(face.pixels);
    f.setBold(face.bold);
    f.setStyleStrategy(QFont::PreferDefault);
    return f;
}

} // namespace tzl
