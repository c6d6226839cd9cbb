// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/HandOver.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

namespace {

// One call on its way to the main thread. The caller's function is borrowed: the caller waits until
// the call is done, or is released before it began.
struct PendingCall {
    enum class State { Queued, Running, Done, Cancelled };

    explicit PendingCall(const std::function<void()>& c)
        : call(c) {}

    const std::function<void()>& call;
    State state = State::Queued;
    std::exception_ptr error;
    std::condition_variable settled;
};

class HandOverQueue {
public:
    // Never destroyed: a worker that is still running while the process exits may hand over late,
    // and must find the queue and its lock intact.
    static HandOverQueue& instance() {
        static auto* queue = new HandOverQueue;
        return *queue;
    }

    void handOver(const std::function<void()>& call) {
        std::unique_lock lock(m_mutex);
        QCoreApplication* app = QCoreApplication::instance();
        if (m_shutDown || !app)
            throw HandOverCancelled();
        if (QThread::currentThread() == app->thread()) {
            lock.unlock();
            call();
            return;
        }
        watch(app);

        auto pending = std::make_shared<PendingCall>(call);
        m_waiting.push_back(pending);
        // Posted under the lock, so that shutting down (which takes it) cannot slip in between the
        // check above and the post, while the application object might be on its way out.
        QMetaObject::invokeMethod(
            app, [this, pending] { run(*pending); }, Qt::QueuedConnection);
        pending->settled.wait(lock, [&] {
            return pending->state == PendingCall::State::Done || pending->state == PendingCall::State::Cancelled;
        });
        std::erase(m_waiting, pending);
        if (pending->state == PendingCall::State::Cancelled)
            throw HandOverCancelled();
        // Taken out under the lock: the error then lives and dies in this thread alone.
        if (std::exception_ptr error = std::exchange(pending->error, nullptr))
            std::rethrow_exception(error);
    }

    void shutDown() {
        std::lock_guard lock(m_mutex);
        m_shutDown = true;
        for (const std::shared_ptr<PendingCall>& pending : m_waiting) {
            if (pending->state == PendingCall::State::Queued) {
                pending->state = PendingCall::State::Cancelled;
                pending->settled.notify_one();
            }
        }
    }

    // The calls waiting now, in the order they came; those that another pump runs first, or that a
    // shutdown cancels meanwhile, are passed over. Calls that come meanwhile wait for the next turn.
    void runWaiting() {
        std::vector<std::shared_ptr<PendingCall>> waiting;
        {
            std::lock_guard lock(m_mutex);
            waiting = m_waiting;
        }
        for (const std::shared_ptr<PendingCall>& pending : waiting)
            run(*pending);
    }

private:
    HandOverQueue() = default;

    // On the main thread, from its event loop or a pump.
    void run(PendingCall& pending) {
        {
            std::lock_guard lock(m_mutex);
            if (pending.state != PendingCall::State::Queued)
                return;
            pending.state = PendingCall::State::Running;
        }
        std::exception_ptr error;
        try {
            pending.call();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        pending.error = std::move(error);
        pending.state = PendingCall::State::Done;
        pending.settled.notify_one();
    }

    // Called under the lock. Without a context object the connections run on the emitting (main) thread.
    void watch(QCoreApplication* app) {
        if (m_watched == app)
            return;
        m_watched = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, [this] { shutDown(); });
        QObject::connect(app, &QObject::destroyed, [this] { shutDown(); });
    }

    std::mutex m_mutex;
    bool m_shutDown = false;
    std::vector<std::shared_ptr<PendingCall>> m_waiting; // shared with the posted runs, in order
    QCoreApplication* m_watched = nullptr;
};

} // namespace

void handOver(const std::function<void()>& call) {
    HandOverQueue::instance().handOver(call);
}

void runWaitingHandOvers() {
    // Runs them from the queue itself: the queued invocations that carry them stay posted and find
    // them done, while other posted calls and events are left to the event loop.
    HandOverQueue::instance().runWaiting();
}

void shutDownHandOvers() {
    HandOverQueue::instance().shutDown();
}

} // namespace platform
