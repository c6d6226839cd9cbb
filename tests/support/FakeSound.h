// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/widgets/Sound.h"

#include <QStringList>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>

// Stands in for the sound card: records what would play and holds the caller for as long as a
// sound would last. A shared log, when given, puts its calls in order with those of other fakes.
class FakeSound : public widgets::Sound {
public:
    explicit FakeSound(std::shared_ptr<QStringList> log = std::make_shared<QStringList>())
        : log(std::move(log)) {}

    void playSync(const QString& fileName) override {
        played << fileName;
        *log << QStringLiteral("sound %1").arg(fileName);
        if (whilePlaying)
            whilePlaying();
        if (duration.count() > 0)
            QThread::msleep(static_cast<unsigned long>(duration.count()));
    }

    std::shared_ptr<QStringList> log;
    QStringList played;
    std::chrono::milliseconds duration{0};
    std::function<void()> whilePlaying; // runs while the "sound" plays: to look at the window then
};
