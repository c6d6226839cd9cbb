// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/widgets/Sound.h"

#include <QEventLoop>
#include <QString>

// Plays a sound as the messenger does and returns once it has ended, failed or been given up: the
// end is reported through the event loop, which runs here until then.
inline void playToItsEnd(widgets::Sound& sound, const QString& fileName) {
    QEventLoop loop;
    bool ended = false;
    sound.play(fileName, [&] {
        ended = true;
        loop.quit();
    });
    if (!ended)
        loop.exec();
}
