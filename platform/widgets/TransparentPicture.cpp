// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/TransparentPicture.h"

#include <QImage>

namespace widgets {

QImage withTransparentBackground(const QImage& picture) {
    if (picture.isNull())
        return picture;
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = image.pixel(0, image.height() - 1) | 0xFF000000u;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] | 0xFF000000u) == key)
                line[x] = 0;
        }
    }
    return image;
}

QPixmap transparentPixmap(const QString& resource) {
    return QPixmap::fromImage(withTransparentBackground(QImage(resource)));
}

} // namespace widgets
