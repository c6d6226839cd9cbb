// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/widgets/DesktopNotification.h"
#include "platform/widgets/DesktopServices.h"
#include "platform/widgets/Sound.h"
#include "platform/widgets/TaskbarFlash.h"

#include <QtGlobal>
#include <memory>

namespace messenger {

// What the messenger's window uses of the world outside it: the real devices in the program,
// stand-ins in the tests.
struct MessengerServices {
    std::shared_ptr<widgets::Sound> sound;
    std::shared_ptr<widgets::TaskbarFlash> flash;
    std::shared_ptr<widgets::DesktopServices> desktop;
    // The desktop's notifications of arrivals; none when unset.
    std::shared_ptr<widgets::DesktopNotification> notification;
    quint16 port = 7000;

    static MessengerServices system();
};

} // namespace messenger
