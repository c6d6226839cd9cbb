// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/ScanThread.h"

#include "platform/core/Error.h"
#include "platform/core/HandOver.h"
#include "scanner/ScanDisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>

TScanThread::TScanThread(std::shared_ptr<scanner::ScanRun> run)
    : m_run(std::move(run)) {
    ++s_live;
}

TScanThread::~TScanThread() {
    --s_live;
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
