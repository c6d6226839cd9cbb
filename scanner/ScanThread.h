// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/ScanPace.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class TScanThread;

namespace scanner {

class ScanDisplay;

// What a worker does between counting itself in and counting itself out: the probe of its address.
// It runs on the worker's thread; whatever it shows goes to the display of its scan through the
// worker's Synchronize.
using HostProbe = std::function<void(TScanThread&)>;

// One press of Scan, held by the window and by each of its workers. Once a newer scan has begun or
// the window is closing, the run no longer leads to the display: workers of an earlier scan still
// end by themselves, but leave the new scan's counters, progress bar and tree alone.
class ScanRun {
public:
    ScanRun(ScanDisplay* display, HostProbe probe)
        : m_display(display)
        , m_probe(std::move(probe)) {}

    // On the main thread only.
    ScanDisplay* display() const { return m_display; }
    void retire() {
        m_display = nullptr;
        m_abandoned = true;
    }

    // Whether the run has been retired; on any thread. A worker of a retired run asks no host for
    // anything more, and its waiting or running share listing is given up.
    bool abandoned() const { return m_abandoned; }

    // Set before the first worker starts and never changed: workers read it without a lock.
    const HostProbe& probe() const { return m_probe; }

    // How long this scan's workers wait for their hosts; on any thread.
    ScanPace& pace() { return m_pace; }

private:
    ScanDisplay* m_display;
    const HostProbe m_probe;
    ScanPace m_pace;
    std::atomic<bool> m_abandoned = false;
};

} // namespace scanner

// One worker of a scan: counts itself in, probes its address, counts itself out. Created without
// running; once set to free itself on termination it is released when its body ends, so nothing
// else keeps hold of it.
class TScanThread : public QThread {
    Q_OBJECT
public:
    explicit TScanThread(std::shared_ptr<scanner::ScanRun> run);
    ~TScanThread() override;

    void setFreeOnTerminate(bool free);

    // The address to probe, in network byte order as inet_addr gives it. Written before the start.
    quint32 Address = 0;

    // Runs a call on the main thread and waits for it (platform::handOver). Throws
    // platform::HandOverCancelled once the program is ending: the worker then just ends.
    void Synchronize(const std::function<void()>& call);

    // The display of this worker's scan, or nullptr once a newer scan has begun or the window is
    // closing. On the main thread only, that is inside a Synchronize call.
    scanner::ScanDisplay* MainForm() const { return m_run->display(); }

    // Whether a newer scan has begun or the window is closing; on any thread.
    bool abandoned() const { return m_run->abandoned(); }
    // The scan this worker belongs to; on any thread.
    const std::shared_ptr<scanner::ScanRun>& scan() const { return m_run; }

    // The pace of this worker's scan, shared with the scan's other workers; on any thread.
    scanner::ScanPace& pace() const { return m_run->pace(); }

    // The worker whose body runs on the calling thread, or nullptr on any other thread.
    static TScanThread* current();

    // Tell the display of the scan that this worker has begun or ended; on the main thread, by
    // hand-over.
    void CountIn();
    void CountOut();

    // Workers created and not yet released; lets the tests see that none is left behind.
    static int liveCount() { return s_live.load(); }

    // As the window goes: the workers of its scans, cut off from it, end within moments once their
    // waiting hand-overs have run (they change nothing now), and are given those moments to release
    // themselves rather than be cut off with the process. Once no worker has ended for the patience,
    // the rest are taken to be busy in their probes and not waited for.
    static void releaseEndingWorkers(std::chrono::milliseconds patience);

protected:
    void run() override;

private:
    void Execute();

    const std::shared_ptr<scanner::ScanRun> m_run;
    bool m_freeOnTerminate = false;
    std::atomic<bool> m_ran = false;

    static inline std::atomic<int> s_live = 0;
};

namespace scanner {

// Starts the workers of the scans while the number of running workers stays within a bound, so that
// threads and the descriptors they use in their probes (a resolver socket, a connection) do not grow
// with the range or with repeated presses of Scan. Workers wait in the order given; those of a
// retired scan that have not started yet are dropped. On the main thread only.
class WorkerQueue : public QObject {
public:
    explicit WorkerQueue(int limit = defaultLimit(), QObject* parent = nullptr);
    ~WorkerQueue() override;

    // Takes the worker over; starts it now when the bound allows, else when a running one ends.
    // Throws platform::Error("Thread creation error: ...") when the system refuses a thread: the
    // workers still waiting are then dropped.
    void enqueue(TScanThread* worker);
    // Releases every worker that has not started yet.
    void dropWaiting();

    int running() const { return m_running; }
    int waiting() const { return int(m_waiting.size()); }
    int limit() const { return m_limit; }

    // The bound for this process: at most 256 (one scan's range), fewer when the descriptor limit is
    // low, so that every running worker has room for the descriptors of its probe.
    static int defaultLimit();

private:
    void startWaiting();
    void workerEnded();

    std::deque<TScanThread*> m_waiting;
    int m_running = 0;
    const int m_limit;
};

// Starts a worker, or throws platform::Error("Thread creation error: <the system's text>") when the
// system refuses the thread; the worker is then released here.
void startScanThread(TScanThread* worker);

} // namespace scanner
