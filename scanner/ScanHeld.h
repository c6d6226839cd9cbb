// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/ScanThread.h"

#include <functional>
#include <memory>
#include <mutex>

namespace scanner {

// What the user's session holds for the scans (the Kerberos ticket, the keyring's saved accounts),
// read once per scan: the first worker of a scan that asks reads it, and every other worker of that
// scan gets what was read, so that up to 256 workers do not read it each and all of them see the
// same. A newer scan reads it again, and so sees what was taken, ended or saved between the two
// scans. A worker of a scan that has been given up gets a reading of its own, leaving the newer
// scan's alone; asked outside a scan (no worker on the calling thread), it is read each time.
template <typename T> class ScanHeld {
public:
    explicit ScanHeld(std::function<T()> read)
        : m_read(std::move(read)) {}

    T get() {
        const TScanThread* worker = TScanThread::current();
        if (!worker)
            return m_read();
        const std::lock_guard lock(m_mutex);
        if (m_scan.lock() == worker->scan())
            return m_value;
        if (worker->abandoned())
            return m_read();
        // Read under the lock: the scan's other workers wait for this reading rather than make
        // their own.
        m_value = m_read();
        m_scan = worker->scan();
        return m_value;
    }

private:
    const std::function<T()> m_read;
    std::mutex m_mutex;
    std::weak_ptr<ScanRun> m_scan;
    T m_value{};
};

} // namespace scanner
