// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace widgets {

// Plays a sound file and returns when it has ended. The caller's thread waits for the whole
// sound: nothing else runs meanwhile, not even the event loop.
class Sound {
public:
    virtual ~Sound();
    // fileName names a file without a directory, looked up in the current directory. When it cannot
    // be played the desktop's default message sound plays instead; failure of both is ignored.
    virtual void playSync(const QString& fileName) = 0;
};

// The desktop's sound through libcanberra and the freedesktop sound theme. It is the only part of
// the programs that knows libcanberra, so a build for another system swaps this one file.
class CanberraSound : public Sound {
public:
    void playSync(const QString& fileName) override;
};

} // namespace widgets
