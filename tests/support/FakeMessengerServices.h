// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "messenger/MessengerServices.h"
#include "tests/support/FakeSound.h"
#include "tests/support/FakeTaskbarFlash.h"

#include <QStringList>
#include <memory>

// The messenger window's sound card and taskbar faked, both writing to one log so that a test
// sees the order of their calls. The desktop is left unset; a test of the window's links sets its own.
struct FakeMessengerServices {
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::shared_ptr<FakeSound> sound = std::make_shared<FakeSound>(log);
    std::shared_ptr<FakeTaskbarFlash> flash = std::make_shared<FakeTaskbarFlash>(log);

    // What the window gets: these fakes, listening on port (0: any free one).
    messenger::MessengerServices forPort(quint16 port) const {
        messenger::MessengerServices services;
        services.sound = sound;
        services.flash = flash;
        services.port = port;
        return services;
    }
};
