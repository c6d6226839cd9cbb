// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/ArrivalSound.h"

namespace messenger {

ArrivalSound::ArrivalSound(std::shared_ptr<widgets::Sound> sound, QString fileName)
    : m_sound(std::move(sound))
    , m_fileName(std::move(fileName))
    , m_self(std::make_shared<ArrivalSound*>(this)) {}

ArrivalSound::~ArrivalSound() {
    *m_self = nullptr;
}

void ArrivalSound::arrived() {
    if (m_playing)
        m_following = true;
    else
        start();
}

void ArrivalSound::start() {
    m_playing = true;
    m_sound->play(m_fileName, [self = std::weak_ptr<ArrivalSound*>(m_self)] {
        if (const auto alive = self.lock(); alive && *alive)
            (*alive)->ended();
    });
}

void ArrivalSound::ended() {
    m_playing = false;
    if (std::exchange(m_following, false))
        start();
}

} // namespace messenger
