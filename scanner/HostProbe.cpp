// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/HostProbe.h"

#include "platform/core/PortCheck.h"
#include "platform/core/ReverseLookup.h"
#include "scanner/LogonChoice.h"
#include "scanner/ScanDisplay.h"
#include "scanner/ShareAddress.h"
#include "scanner/sharelister/ShareListerPool.h"

#include <QCoreApplication>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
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
// gives up on a host that says nothing within this time. The wait costs only the worker's thread,
// not a helper, so it is long enough for a busy server that is slow but does answer: under load
// some answered only after more than 3 s, and were lost.
constexpr std::chrono::milliseconds kSmbAnswerPatience{10000};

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

// The user's ticket as the workers of a scan see it: the credential cache is read once for all of
// them rather than by each of up to 256 workers, and read again when a scan comes a little later,
// so that a ticket taken or ended between scans counts.
class CachedKerberosTicket {
public:
    std::optional<KerberosTicket> get() {
        const std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        if (!m_readAt || now - *m_readAt > kFreshFor) {
            m_ticket = readKerberosTicket();
            m_readAt = now;
        }
        return m_ticket;
    }

private:
    static constexpr std::chrono::seconds kFreshFor{5};
    std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_readAt;
    std::optional<KerberosTicket> m_ticket;
};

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

    // A name in a realm of the user's ticket is confirmed before the listing, which then goes to
    // that name with the ticket; every other name is confirmed only for a host that is shown.
    const std::optional<KerberosTicket> ticket =
        services.kerberosTicket ? services.kerberosTicket() : std::optional<KerberosTicket>();
    std::optional<bool> confirmed;
    const auto confirm = [&] {
        if (!confirmed)
            confirmed = services.confirmName && services.confirmName(Name, worker.Address);
        return *confirmed;
    };
    const bool inRealm = realmServing(ServerName, ticket).has_value();
    const sharelister::ListingRequest request =
        listingRequestFor(dottedAddress(worker.Address), ServerName, inRealm && confirm(), ticket);

    // Every reason a listing fails for ends the probe alike: the host is not shown.
    sharelister::ListingResult listing = services.enumerateShares(request);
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
    const ProbedHost host{QString::fromUtf8(ShownName), std::move(listing.shares), worker.Address, confirm()};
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
    services.kerberosTicket = [ticket = std::make_shared<CachedKerberosTicket>()] { return ticket->get(); };
    services.enumerateShares = [pool](const sharelister::ListingRequest& request) {
        // The SMB port is checked at the scanned address: a name in the request is confirmed to
        // lead there.
        const TScanThread* worker = TScanThread::current();
        const QByteArray address = worker ? dottedAddress(worker->Address).toUtf8() : request.target.toUtf8();
        if (!platform::answersOnTcpPort(address, kSmbPort, kSmbNegotiate, kSmbPortPatience, kSmbAnswerPatience))
            return sharelister::ListingResult::failed(sharelister::FailureReason::NoAnswer);
        return pool->listShares(request, [worker] { return worker && worker->abandoned(); });
    };
    return hostProbe(std::move(services));
}

} // namespace scanner
