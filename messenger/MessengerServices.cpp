// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessengerServices.h"

MessengerServices MessengerServices::system() {
    MessengerServices services;
    services.sound = std::make_shared<platform::CanberraSound>();
    services.flash = std::make_shared<platform::WindowAttentionFlash>();
    services.desktop = std::make_shared<platform::SystemDesktopServices>();
    return services;
}
