// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThread>
#include <atomic>
#include <chrono>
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
    void retire() { m_display = nullptr; }

    // Set before the first worker starts and never changed: workers read it without a lock.
    const HostProbe& probe() const { return m_probe; }

private:
    ScanDisplay* m_display;
    const HostProbe m_probe;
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

    static inline std::atomic<int> s_live = 0;
};

namespace scanner {

// Starts a worker, or throws platform::Error("Thread creation error: <the system's text>") when the
// system refuses the thread; the worker is then released here.
void startScanThread(TScanThread* worker);

} // namespace scanner
