// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopServices.h"

#include <QDesktopServices>

namespace platform {

void SystemDesktopServices::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace platform
