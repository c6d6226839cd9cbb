// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/ProbedHost.h"

namespace scanner {

// What a scan shows of its workers and of the hosts they find. The workers never call it from
// their own threads: each call reaches it by hand-over (TScanThread::Synchronize) and so runs on
// the main thread, where the display may pump events in the middle of any call.
class ScanDisplay {
public:
    virtual ~ScanDisplay() = default;

    // A worker has begun its probe.
    virtual void countIn() = 0;
    // A worker has ended its probe, whichever way it ended.
    virtual void countOut() = 0;
    // A found host: it and its shares, in the host's order, join the results, and the host is
    // counted as found; a host that needs a sign-in joins them without shares and is not counted.
    // What fails meanwhile propagates to the caller.
    virtual void showHost(const ProbedHost& host) = 0;
    // A host could not be asked because the process ran short of something (descriptors, memory,
    // processes): the scan's result is not complete, and the display says so once per scan, with
    // the system's text for the error number.
    virtual void reportShortage(int systemError) = 0;
};

} // namespace scanner
