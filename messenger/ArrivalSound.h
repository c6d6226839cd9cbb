// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/widgets/Sound.h"

#include <QString>
#include <memory>

namespace messenger {

// The sound of arriving messages, played beside the window. A burst of arrivals does not line up a
// burst of sounds: while one plays, later arrivals leave at most one sound to follow it.
class ArrivalSound {
public:
    ArrivalSound(std::shared_ptr<widgets::Sound> sound, QString fileName);
    ~ArrivalSound();
    ArrivalSound(const ArrivalSound&) = delete;
    ArrivalSound& operator=(const ArrivalSound&) = delete;

    // A message has arrived: its sound starts now, or follows the one playing.
    void arrived();

    bool isPlaying() const { return m_playing; }
    bool isFollowing() const { return m_following; }

private:
    void start();
    void ended();

    std::shared_ptr<widgets::Sound> m_sound;
    QString m_fileName;
    bool m_playing = false;
    bool m_following = false;
    // What a sound's end holds of this object: it may come after the object is gone.
    std::shared_ptr<ArrivalSound*> m_self;
};

} // namespace messenger
