// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/DesktopServices.h"

#include <QDesktopServices>

namespace widgets {

void SystemDesktopServices::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace widgets
