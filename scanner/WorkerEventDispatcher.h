// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractEventDispatcher>

namespace scanner {

// The event dispatcher of a scan worker's thread. A worker runs its body straight through and never
// runs an event loop, so its thread needs no dispatcher that waits on anything; the one a thread
// would otherwise get holds a descriptor of its own (a wake-up pipe or eventfd) for as long as the
// thread lives, and a few hundred workers would use up the process's descriptors. This one holds
// none: it has no timers or socket notifiers and returns from every pass at once.
class WorkerEventDispatcher final : public QAbstractEventDispatcher {
public:
    using QAbstractEventDispatcher::QAbstractEventDispatcher;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override {}
    void interrupt() override {}
};

} // namespace scanner
