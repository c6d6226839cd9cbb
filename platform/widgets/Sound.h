// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

namespace widgets {

// Plays sound files without holding the caller: a sound plays beside the event loop.
class Sound {
public:
    virtual ~Sound();
    // Starts playing and returns at once. fileName names a file without a directory, looked up in
    // the current directory; when it cannot be played the desktop's default message sound plays
    // instead; failure of both is ignored. ended runs once on the caller's thread, from its event
    // loop and never inside play(), when the sound has ended, failed or was given up.
    virtual void play(const QString& fileName, std::function<void()> ended) = 0;
};

// The desktop's sound through libcanberra and the freedesktop sound theme. It is the only part of
// the programs that knows libcanberra, so a build for another system swaps this one file.
class CanberraSound : public Sound {
public:
    void play(const QString& fileName, std::function<void()> ended) override;
};

} // namespace widgets
