// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/widgets/TaskbarFlash.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

// Stands in for the taskbar: records each flash step. A shared log, when given, puts its calls in
// order with those of other fakes.
class FakeTaskbarFlash : public widgets::TaskbarFlash {
public:
    explicit FakeTaskbarFlash(std::shared_ptr<QStringList> log = std::make_shared<QStringList>())
        : log(std::move(log)) {}

    void flash(bool invert) override {
        steps << invert;
        *log << QStringLiteral("flash %1").arg(invert ? QStringLiteral("true") : QStringLiteral("false"));
        if (whileFlashing)
            whileFlashing();
    }

    std::shared_ptr<QStringList> log;
    QList<bool> steps;
    std::function<void()> whileFlashing;
};
