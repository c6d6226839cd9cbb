// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>

namespace widgets {

// Every picture on a window, button or menu item is drawn transparently: the pixels that have the
// colour of the picture's bottom-left pixel are not drawn.
QImage withTransparentBackground(const QImage& picture);
QPixmap transparentPixmap(const QString& resource);

} // namespace widgets
