// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/Error.h"
#include "platform/core/HandOver.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>
#include <stdexcept>

using platform::handOver;
using platform::HandOverCancelled;

namespace {

// Runs body on a thread of its own and returns that thread, started.
std::unique_ptr<QThread> startWorker(std::function<void()> body) {
    std::unique_ptr<QThread> thread(QThread::create(std::move(body)));
    thread->start();
    return thread;
}

// Waits for a worker while the main thread goes on processing events (and so hand-over calls).
bool finishes(QThread& thread, int timeout = 5000) {
    return QTest::qWaitFor([&] { return thread.isFinished(); }, timeout);
}

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

class TestHandOver : public QObject {
    Q_OBJECT
private slots:
    void callRunsOnMainThread_data();
    void callRunsOnMainThread();
    void resultAndSideEffectsReachCaller();
    void exceptionIsRaisedAgainInCaller_data();
    void exceptionIsRaisedAgainInCaller();
    void handOversRunNestedInsidePumpOfAnother();
    void manyThreadsHandOverAtOnce();
    void waitingCallsRunWithoutOtherEvents();
    // Shutting down ends hand-overs for the rest of the process: keep it last.
    void shutDownReleasesWaitersAndRefusesLaterCalls();
};

void TestHandOver::callRunsOnMainThread_data() {
    QTest::addColumn<bool>("fromWorker");
    QTest::newRow("from a worker") << true;
    QTest::newRow("from the main thread") << false;
}

void TestHandOver::callRunsOnMainThread() {
    QFETCH(bool, fromWorker);
    std::atomic<bool> ranOnMain = false;
    auto body = [&] { handOver([&] { ranOnMain = onMainThread(); }); };
    if (fromWorker) {
        auto worker = startWorker(body);
        QVERIFY(finishes(*worker));
    } else {
        body(); // no pump in between: the call runs at once
    }
    QVERIFY(ranOnMain);
}

void TestHandOver::resultAndSideEffectsReachCaller() {
    QStringList mainThreadList{"PC1"}; // touched on the main thread only
    int seenByWorker = 0;
    QString result;
    auto worker = startWorker([&] {
        result = handOver([&] {
            mainThreadList << "C$";
            return mainThreadList.join(',');
        });
        seenByWorker = handOver([&] { return int(mainThreadList.size()); });
    });
    QVERIFY(finishes(*worker));
    QCOMPARE(result, QString("PC1,C$"));
    QCOMPARE(seenByWorker, 2);
}

void TestHandOver::exceptionIsRaisedAgainInCaller_data() {
    QTest::addColumn<bool>("fromWorker");
    QTest::addColumn<bool>("ownError");
    QTest::addColumn<QString>("message");
    QTest::newRow("own error, worker") << true << true << QString("TProgressBar property out of range");
    QTest::newRow("own error, main thread") << false << true << QString("Недопустимый диапазон");
    QTest::newRow("library error, worker") << true << false << QString("vector::_M_range_check");
    QTest::newRow("own error with empty text, worker") << true << true << QString();
}

void TestHandOver::exceptionIsRaisedAgainInCaller() {
    QFETCH(bool, fromWorker);
    QFETCH(bool, ownError);
    QFETCH(QString, message);
    QString caught;
    bool caughtOwn = false;
    bool wentOn = false;
    auto body = [&] {
        try {
            handOver([&] {
                if (ownError)
                    throw platform::Error(message);
                throw std::out_of_range(message.toStdString());
            });
        } catch (const platform::Error& e) {
            caughtOwn = true;
            caught = e.message();
        } catch (const std::exception& e) {
            caught = QString::fromUtf8(e.what());
        }
        handOver([&] { wentOn = true; }); // the hand-over machinery is intact afterwards
    };
    if (fromWorker) {
        auto worker = startWorker(body);
        QVERIFY(finishes(*worker));
    } else {
        body();
    }
    QCOMPARE(caughtOwn, ownError);
    QCOMPARE(caught, message);
    QVERIFY(wentOn);
}

void TestHandOver::handOversRunNestedInsidePumpOfAnother() {
    int depth = 0;
    int depthOfInner = 0;
    std::unique_ptr<QThread> inner;
    auto outer = startWorker([&] {
        handOver([&] {
            ++depth;
            // The outer call starts the inner worker and pumps until the inner call has run,
            // which it can only do nested inside this pump.
            inner = startWorker([&] {
                handOver([&] {
                    ++depth;
                    depthOfInner = depth;
                    --depth;
                });
            });
            while (!depthOfInner)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            --depth;
        });
    });
    QVERIFY(finishes(*outer));
    QVERIFY(finishes(*inner));
    QCOMPARE(depthOfInner, 2);
    QCOMPARE(depth, 0);
}

void TestHandOver::manyThreadsHandOverAtOnce() {
    constexpr int threads = 64;
    constexpr int callsEach = 50;
    int counter = 0; // no lock: only ever touched on the main thread
    std::atomic<int> offMain = 0;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int i = 0; i < threads; ++i) {
        workers.push_back(startWorker([&] {
            for (int c = 0; c < callsEach; ++c) {
                handOver([&] {
                    if (!onMainThread())
                        ++offMain;
                    ++counter;
                    if (counter % 7 == 0)
                        QCoreApplication::processEvents(); // pumps in between, as the counter setters do
                });
            }
        }));
    }
    for (auto& worker : workers)
        QVERIFY(finishes(*worker, 30000));
    QCOMPARE(counter, threads * callsEach);
    QCOMPARE(offMain.load(), 0);
}

void TestHandOver::waitingCallsRunWithoutOtherEvents() {
    bool otherEventRan = false;
    QTimer::singleShot(0, this, [&] { otherEventRan = true; });
    // A queued call on the application object, as the error box queues its own, is not a hand-over.
    bool queuedCallRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queuedCallRan = true; }, Qt::QueuedConnection);
    std::atomic<bool> called = false;
    auto worker = startWorker([&] { handOver([&] { called = true; }); });
    QDeadlineTimer deadline(5000);
    while (!called && !deadline.hasExpired()) {
        platform::runWaitingHandOvers();
        QThread::msleep(1);
    }
    QVERIFY(called);
    QVERIFY(worker->wait(QDeadlineTimer(5000)));
    QVERIFY(!otherEventRan);
    QVERIFY(!queuedCallRan);
    QTRY_VERIFY(otherEventRan);
    QTRY_VERIFY(queuedCallRan);
}

void TestHandOver::shutDownReleasesWaitersAndRefusesLaterCalls() {
    constexpr int waiters = 16;
    std::atomic<int> aboutToHandOver = 0;
    std::atomic<int> released = 0;
    std::atomic<int> callsRun = 0;
    std::vector<std::unique_ptr<QThread>> workers;
    bool allReleasedInTime = false;
    bool runningCallReturned = false;

    // The shutdown comes from inside a call that runs on the main thread and pumps no events: without
    // it the waiters would wait forever, and the running call itself is still finished.
    auto running = startWorker([&] {
        handOver([&] {
            for (int i = 0; i < waiters; ++i) {
                workers.push_back(startWorker([&] {
                    ++aboutToHandOver;
                    try {
                        handOver([&] { ++callsRun; });
                    } catch (const HandOverCancelled&) {
                        ++released;
                    }
                }));
            }
            while (aboutToHandOver < waiters)
                QThread::msleep(1);
            QThread::msleep(50); // let them post their calls and wait
            platform::shutDownHandOvers();
            allReleasedInTime = true;
            for (auto& worker : workers)
                allReleasedInTime = worker->wait(QDeadlineTimer(5000)) && allReleasedInTime;
        });
        runningCallReturned = true;
    });
    QVERIFY(finishes(*running));
    QVERIFY(runningCallReturned);
    QVERIFY(allReleasedInTime);
    QCOMPARE(released.load(), waiters);

    // The calls still queued for the main thread never run, and neither does a call made on it now.
    QCoreApplication::processEvents();
    QCOMPARE(callsRun.load(), 0);
    QVERIFY_THROWS_EXCEPTION(HandOverCancelled, handOver([&] { ++callsRun; }));
    QCOMPARE(callsRun.load(), 0);
}

PLATFORM_TEST_MAIN(TestHandOver)
#include "tst_handover.moc"
