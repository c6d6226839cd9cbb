// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/ScanThread.h"

#include "platform/core/Error.h"
#include "platform/core/HandOver.h"
#include "platform/widgets/Application.h"
#include "scanner/ScanDisplay.h"
#include "scanner/WorkerEventDispatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {
thread_local TScanThread* t_currentWorker = nullptr;
}

TScanThread::TScanThread(std::shared_ptr<scanner::ScanRun> run)
    : m_run(std::move(run)) {
    ++s_live;
    // Set before the start, so that the thread never creates a dispatcher that holds a descriptor.
    setEventDispatcher(new scanner::WorkerEventDispatcher);
}

TScanThread* TScanThread::current() {
    return t_currentWorker;
}

TScanThread::~TScanThread() {
    --s_live;
    // Qt releases the dispatcher of a thread that ran, as the thread ends; one that never ran
    // (dropped before its start, or refused by the system) still holds the one given to it.
    if (!m_ran)
        delete eventDispatcher();
}

void TScanThread::setFreeOnTerminate(bool free) {
    if (free == m_freeOnTerminate)
        return;
    m_freeOnTerminate = free;
    // Asked for straight from the ending thread, so that the release needs nothing but the main
    // thread's next pass over its deferred deletions.
    if (free)
        connect(this, &QThread::finished, this, &QObject::deleteLater, Qt::DirectConnection);
    else
        disconnect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TScanThread::releaseEndingWorkers(std::chrono::milliseconds patience) {
    QDeadlineTimer deadline(patience);
    int live = s_live;
    while (live > 0 && !deadline.hasExpired()) {
        platform::runWaitingHandOvers();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
        // A machine under load starts and ends hundreds of threads slowly: wait on while they end.
        if (s_live < live) {
            live = s_live;
            deadline.setRemainingTime(patience);
        }
    }
}

void TScanThread::Synchronize(const std::function<void()>& call) {
    platform::handOver(call);
}

void TScanThread::CountIn() {
    if (scanner::ScanDisplay* display = MainForm())
        display->countIn();
}

void TScanThread::CountOut() {
    if (scanner::ScanDisplay* display = MainForm())
        display->countOut();
}

void TScanThread::run() {
    m_ran = true;
    t_currentWorker = this;
    try {
        Execute();
    } catch (...) {
        // An error that escapes a worker ends it silently: there is no window to show it on.
    }
}

void TScanThread::Execute() {
    Synchronize([this] { CountIn(); });
    try {
        m_run->probe()(*this);
    } catch (const platform::HandOverCancelled&) {
        throw; // the program is ending: there is nobody left to count out to
    } catch (...) {
        // A probe that fails shows nothing, but the worker still counts out, so that the running
        // count returns to 0 and the progress bar comes to its end.
    }
    Synchronize([this] { CountOut(); });
}

namespace scanner {

namespace {

// Qt reports a thread the system refused only as a warning of its own, which carries the system's
// text in brackets: "QThread::start: Thread creation error (Resource temporarily unavailable)".
// While a worker starts, the warnings of the starting thread are caught to take that text from them.
class StartWarningCatcher {
public:
    StartWarningCatcher() {
        s_thread = QThread::currentThreadId();
        s_catcher = this;
        s_previous = qInstallMessageHandler(&StartWarningCatcher::handle);
    }
    ~StartWarningCatcher() {
        qInstallMessageHandler(s_previous);
        s_catcher = nullptr;
    }
    StartWarningCatcher(const StartWarningCatcher&) = delete;
    StartWarningCatcher& operator=(const StartWarningCatcher&) = delete;

    QString systemText() const {
        const qsizetype open = m_warning.lastIndexOf(QLatin1Char('('));
        if (open < 0 || !m_warning.endsWith(QLatin1Char(')')))
            return m_warning;
        return m_warning.mid(open + 1, m_warning.size() - open - 2);
    }

private:
    // Other threads may log meanwhile: their messages go on to the handler that was there before.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        StartWarningCatcher* catcher = s_catcher;
        if (catcher && QThread::currentThreadId() == s_thread && message.startsWith(QLatin1String("QThread::start:")))
            catcher->m_warning = message;
        else if (QtMessageHandler previous = s_previous)
            previous(type, context, message);
        else // logged while the catcher was being put in place
            fprintf(stderr, "%s\n", qPrintable(message));
    }

    QString m_warning;
    static inline std::atomic<StartWarningCatcher*> s_catcher = nullptr;
    static inline std::atomic<Qt::HANDLE> s_thread = nullptr;
    static inline std::atomic<QtMessageHandler> s_previous = nullptr;
};

} // namespace

WorkerQueue::WorkerQueue(int limit, QObject* parent)
    : QObject(parent)
    , m_limit(std::max(1, limit)) {}

WorkerQueue::~WorkerQueue() {
    dropWaiting();
}

int WorkerQueue::defaultLimit() {
    constexpr int kMostWorkers = 256;
    // Descriptors the rest of the program keeps (the display connection, the helpers' pipes, the
    // listening of a sibling program) and two for each running worker: its resolver's socket and its
    // connection, or a forward lookup while the connection stands.
    constexpr rlim_t kKeptByTheProgram = 48;
    constexpr rlim_t kPerWorker = 2;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMostWorkers;
    if (limit.rlim_cur <= kKeptByTheProgram + kPerWorker)
        return 1;
    return int(std::min<rlim_t>(kMostWorkers, (limit.rlim_cur - kKeptByTheProgram) / kPerWorker));
}

void WorkerQueue::enqueue(TScanThread* worker) {
    m_waiting.push_back(worker);
    startWaiting();
}

void WorkerQueue::dropWaiting() {
    std::deque<TScanThread*> dropped;
    dropped.swap(m_waiting);
    for (TScanThread* worker : dropped)
        delete worker;
}

void WorkerQueue::startWaiting() {
    while (m_running < m_limit && !m_waiting.empty()) {
        TScanThread* worker = m_waiting.front();
        m_waiting.pop_front();
        // The ending is told on the main thread, after the worker's last hand-over.
        connect(worker, &QThread::finished, this, &WorkerQueue::workerEnded, Qt::QueuedConnection);
        try {
            startScanThread(worker);
        } catch (...) {
            // The scan cannot go on complete: what is left of it is not started at all.
            dropWaiting();
            throw;
        }
        ++m_running;
    }
}

void WorkerQueue::workerEnded() {
    --m_running;
    // A refused thread here has no command to end: it goes to the error box on its own.
    widgets::runGuarded([this] { startWaiting(); });
}

void startScanThread(TScanThread* worker) {
    QString systemText;
    {
        StartWarningCatcher catcher;
        worker->start();
        // A refused thread is neither running nor finished; one that already ran to its end is finished.
        if (worker->isRunning() || worker->isFinished())
            return;
        systemText = catcher.systemText();
    }
    delete worker;
    throw platform::Error(QStringLiteral("Thread creation error: %1").arg(systemText));
}

} // namespace scanner
