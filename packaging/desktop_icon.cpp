// SPDX-License-Identifier: GPL-3.0-or-later
// Turns one of a program's icon pictures into a theme icon: a PNG with an alpha channel.
//   desktop_icon SOURCE SIZE OUTPUT
// The programs draw their keyed pictures transparently by the colour of the bottom-left pixel;
// desktops know nothing of that rule, so the key colour becomes real transparency here. A picture
// that already has an alpha channel is taken as it is. The picture must be SIZE pixels square:
// every size is drawn by the program's own artwork generator, never scaled here.
#include "platform/widgets/TransparentPicture.h"

#include <QImage>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: desktop_icon SOURCE SIZE OUTPUT\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    const QString output = QString::fromLocal8Bit(argv[3]);

    const QImage picture(source);
    if (picture.isNull()) {
        std::fprintf(stderr, "desktop_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    if (picture.width() != size || picture.height() != size) {
        std::fprintf(stderr, "desktop_icon: %s is %dx%d, not %dx%d\n", argv[1], picture.width(), picture.height(), size,
                     size);
        return 1;
    }
    const QImage icon = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_ARGB32)
                                                  : widgets::withTransparentBackground(picture);
    if (!icon.save(output, "PNG")) {
        std::fprintf(stderr, "desktop_icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
