#include "DesktopServices.h"

#include <QDesktopServices>

namespace platform {

void SystemDesktopServices::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace platform
