// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/MessengerServices.h"

namespace messenger {

MessengerServices MessengerServices::system() {
    MessengerServices services;
    services.sound = std::make_shared<widgets::CanberraSound>();
    services.flash = std::make_shared<widgets::WindowAttentionFlash>();
    services.desktop = std::make_shared<widgets::SystemDesktopServices>();
    services.notification = std::make_shared<widgets::DesktopNotification>(
        widgets::NotificationSource{QStringLiteral("Quorrel"), QStringLiteral("quorrel"), QStringLiteral("quorrel")});
    return services;
}

} // namespace messenger
