// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/widgets/Sound.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

// Stands in for the sound card: records what would play and reports its end from the event loop
// after as long as a sound would last. A shared log, when given, puts its calls in order with those
// of other fakes.
class FakeSound : public widgets::Sound {
public:
    explicit FakeSound(std::shared_ptr<QStringList> log = std::make_shared<QStringList>())
        : log(std::move(log)) {}

    void play(const QString& fileName, std::function<void()> ended) override {
        played << fileName;
        *log << QStringLiteral("sound %1").arg(fileName);
        ++*playing;
        if (whilePlaying)
            whilePlaying();
        QTimer::singleShot(duration, QCoreApplication::instance(), [playing = playing, ended = std::move(ended)] {
            --*playing;
            ended();
        });
    }

    std::shared_ptr<QStringList> log;
    QStringList played;
    std::shared_ptr<int> playing = std::make_shared<int>(0); // sounds started and not yet ended
    std::chrono::milliseconds duration{0};
    std::function<void()> whilePlaying; // runs as the "sound" starts: to look at the window then
};
