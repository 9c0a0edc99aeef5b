// SPDX-License-Identifier: MIT
#include "window/widgets/picture.h"

#include "window/widgets/accessibility.h"

#include <QBitmap>
#include <QImage>

namespace tzl
{

// Supplies an unscaled picture label, a conversion that makes one colour of an image transparent,
// and a panel that fills its own background.
Picture::Picture(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
}

void Picture::setPicture(const QPixmap &pixmap)
{
    setPixmap(pixmap);
}

QPixmap transparentFromBottomLeft(const QImage &bitmap)
{
    if (bitmap.isNull())
        return {};
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    // Read before the loop, which clears this very pixel too. The match is exact, alpha included,
    // so a shade one step off is kept.
    const QRgb key = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == key)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return QPixmap::fromImage(image);
}

Panel::Panel(QWidget *parent, const QColor &color) : QWidget(parent)
{
    installAccessibleInterfaces(); // a panel leaves its decorations out
    setAutoFillBackground(true);
    // Without a valid colour the panel is filled with the Window colour it already has.
    if (color.isValid()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, color);
        setPalette(pal);
    }
}

} // namespace tzl
