// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/HostProbe.h"

#include "platform/core/PortCheck.h"
#include "platform/core/ReverseLookup.h"
#include "scanner/ScanDisplay.h"
#include "scanner/ShareAddress.h"
#include "scanner/sharelister/ShareListerPool.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <netinet/in.h>

namespace scanner {

const char* const kUnknownHostName = "Неизвестно";

namespace {

// Port of the SMB service. A named host that never answers there would hold its worker for the SMB
// library's own connect timeout (5 s); real LAN hosts answer within milliseconds.
constexpr quint16 kSmbPort = 445;
constexpr std::chrono::milliseconds kSmbPortPatience{1000};

// A host that accepts the connection and then never answers (a tarpit, which exists to slow
// scanners down) would hold a share-lister helper until the listing's deadline. So each worker
// first asks its host to negotiate, on its own thread and in parallel with every other worker, and
// waits for the answer as the scan's pace says (ScanPace): while other hosts still answer, a busy
// server that answers late is waited for (under load some answered only after 3-6 s), and once the
// scan has gone quiet a host that says nothing is given up after a short while.
//
// How often a waiting worker asks whether a newer scan has begun.
constexpr std::chrono::milliseconds kAbandonCheck{250};

// The opening request of every SMB client: a negotiation that offers the SMB1 dialect "NT LM 0.12"
// and SMB2 ("SMB 2.002", and "SMB 2.???" for any newer). Servers of every generation answer it;
// what they answer is not read.
const QByteArray kSmbNegotiate = QByteArray(
    // session message, 69 bytes
    "\x00\x00\x00\x45"
    // SMB1 header: negotiate; case-insensitive names; Unicode, NT status, extended security, long names
    "\xffSMB\x72\x00\x00\x00\x00\x18\x01\xc8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\xff\xfe\x00\x00\x00\x00"
    // no parameter words, 34 bytes of dialects
    "\x00\x22\x00"
    "\x02NT LM 0.12\x00\x02SMB 2.002\x00\x02SMB 2.???\x00",
    73);

// Whether the host answers the negotiation, waited for as its scan's pace says.
bool answersNegotiation(const QString& address, const TScanThread* worker) {
    using Clock = ScanPace::Clock;
    if (!worker) // not in a scan: the longest wait
        return platform::answersOnTcpPort(address.toUtf8(), kSmbPort, kSmbNegotiate, kSmbPortPatience,
                                          ScanPace::kNegotiationRule.longest);
    ScanPace& pace = worker->pace();
    Clock::time_point asked{};
    const bool answered = platform::answersOnTcpPort(
        address.toUtf8(), kSmbPort, kSmbNegotiate, kSmbPortPatience, [&](Clock::time_point sent) {
            asked = sent;
            if (worker->abandoned())
                return sent;
            return std::min(pace.negotiationGiveUpAt(sent), Clock::now() + kAbandonCheck);
        });
    if (answered)
        pace.negotiationAnswered(asked, Clock::now());
    return answered;
}

// A host not asked because the process ran short of descriptors, processes or memory: the scan
// misses it through no fault of the host.
bool isShortage(const sharelister::ListingFailure& failure) {
    if (failure.reason != sharelister::FailureReason::NotAsked)
        return false;
    switch (failure.systemError) {
    case EMFILE:
    case ENFILE:
    case EAGAIN:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

} // namespace

QByteArray ResolveHostName(quint32 Address, const ProbeServices& services) {
    QByteArray Name = kUnknownHostName;
    if (Address == INADDR_NONE)
        return Name;
    if (const std::optional<QByteArray> found = services.lookUpHostName(Address))
        Name = *found;
    return Name;
}

void ProbeHost(TScanThread& worker, const ProbeServices& services) {
    const QByteArray Name = ResolveHostName(worker.Address, services);
    // The name that is shown is the one that went through the conversion the listing gets, and it
    // is that one that is compared with the fallback text.
    const QString ServerName = QString::fromUtf8(Name);
    const QByteArray ShownName = ServerName.toUtf8();
    if (ShownName == kUnknownHostName)
        return;
    // A newer scan has begun meanwhile: its hosts get the helpers, this one is not asked.
    if (worker.abandoned())
        return;

    // Every reason a listing fails for ends the probe alike: the host is not shown.
    sharelister::ListingResult listing = services.enumerateShares(dottedAddress(worker.Address));
    if (listing.failure && isShortage(*listing.failure)) {
        const int systemError = listing.failure->systemError;
        worker.Synchronize([&] {
            if (ScanDisplay* display = worker.MainForm())
                display->reportShortage(systemError);
        });
        return;
    }
    if (!listing.isListed() || listing.shares.isEmpty())
        return;
    const bool confirmed = services.confirmName && services.confirmName(Name, worker.Address);
    const ProbedHost host{QString::fromUtf8(ShownName), std::move(listing.shares), worker.Address, confirmed};
    worker.Synchronize([&] { ShowResults(worker, host); });
}

void ShowResults(TScanThread& worker, const ProbedHost& host) {
    ScanDisplay* display = worker.MainForm();
    if (!display) // a newer scan has begun, or the window is closing
        return;
    display->showHost(host);
}

HostProbe hostProbe(ProbeServices services) {
    return [services = std::move(services)](TScanThread& worker) { ProbeHost(worker, services); };
}

HostProbe orliskHostProbe() {
    sharelister::ShareListerPool::Options options;
    options.program = sharelister::ShareListerPool::defaultProgram();
    // A host that answered the negotiation and then says nothing more is given up, and its helper
    // ended, once the scan's other listings have gone quiet for a while (ScanPace).
    options.stalled = [](ScanPace::TimePoint quietSince) {
        const TScanThread* worker = TScanThread::current();
        return worker && worker->pace().listingStalled(quietSince, ScanPace::Clock::now());
    };
    options.replied = [](ScanPace::TimePoint asked) {
        if (const TScanThread* worker = TScanThread::current())
            worker->pace().listingReplied(asked, ScanPace::Clock::now());
    };
    const auto pool = std::make_shared<sharelister::ShareListerPool>(options);
    // Workers still busy when the program ends are not waited for; their helpers are.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [weak = std::weak_ptr(pool)] {
            if (const auto alive = weak.lock())
                alive->shutDown();
        });
    }
    ProbeServices services;
    services.lookUpHostName = platform::lookUpHostName;
    services.confirmName = platform::nameIncludesAddress;
    services.enumerateShares = [pool](const QString& address) {
        const TScanThread* worker = TScanThread::current();
        if (!answersNegotiation(address, worker))
            return sharelister::ListingResult::failed(sharelister::FailureReason::NoAnswer);
        return pool->listShares(address, [worker] { return worker && worker->abandoned(); });
    };
    return hostProbe(std::move(services));
}

} // namespace scanner
