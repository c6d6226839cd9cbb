// SPDX-License-Identifier: GPL-3.0-or-later
// Plays the arrival sound once, as the messenger does for a message, then reports an error of its
// own: the sound test runs it on a machine without a sound card and reads what it printed.
#include "platform/widgets/Sound.h"
#include "tests/support/PlayToItsEnd.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    widgets::CanberraSound sound;
    playToItsEnd(sound, QString::fromLocal8Bit(argc > 1 ? argv[1] : "message.wav"));
    qWarning("sound probe: an error of the program itself");
    return 0;
}
