// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/HostProbe.h"

#include "platform/core/PortCheck.h"
#include "platform/core/ResourceShortage.h"
#include "platform/core/ReverseLookup.h"
#include "scanner/LogonChoice.h"
#include "scanner/ScanDisplay.h"
#include "scanner/ShareAddress.h"
#include "scanner/sharelister/ShareListerPool.h"
#include "scanner/signin/Keyring.h"

#include <QCoreApplication>
#include <algorithm>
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
platform::PortAnswer answersNegotiation(const QString& address, const TScanThread* worker) {
    using Clock = ScanPace::Clock;
    if (!worker) // not in a scan: the longest wait
        return platform::answersOnTcpPort(address.toUtf8(), kSmbPort, kSmbNegotiate, kSmbPortPatience,
                                          ScanPace::kNegotiationRule.longest);
    ScanPace& pace = worker->pace();
    Clock::time_point asked{};
    const platform::PortAnswer answer = platform::answersOnTcpPort(
        address.toUtf8(), kSmbPort, kSmbNegotiate, kSmbPortPatience, [&](Clock::time_point sent) {
            asked = sent;
            if (worker->abandoned())
                return sent;
            return std::min(pace.negotiationGiveUpAt(sent), Clock::now() + kAbandonCheck);
        });
    if (answer.answered)
        pace.negotiationAnswered(asked, Clock::now());
    return answer;
}

// A host not asked because the process ran short of descriptors, processes or memory: the scan
// misses it through no fault of the host.
bool isShortage(const sharelister::ListingFailure& failure) {
    return failure.reason == sharelister::FailureReason::NotAsked && platform::isResourceShortage(failure.systemError);
}

// The scan's result is not complete: its display says so, once per scan.
void reportShortage(TScanThread& worker, int systemError) {
    worker.Synchronize([&] {
        if (ScanDisplay* display = worker.MainForm())
            display->reportShortage(systemError);
    });
}

// The saved accounts of the scan that asks: each scan searches the keyring once, and a newer scan
// sees what was saved meanwhile.
class ScanSignIns {
public:
    explicit ScanSignIns(std::shared_ptr<const Keyring> keyring)
        : m_keyring(std::move(keyring)) {}

    std::optional<sharelister::SignIn> signInFor(const QString& server) { return savedOfThisScan()->signInFor(server); }

private:
    std::shared_ptr<SavedSignIns> savedOfThisScan() {
        const TScanThread* worker = TScanThread::current();
        if (!worker)
            return std::make_shared<SavedSignIns>(m_keyring);
        const std::lock_guard lock(m_mutex);
        if (m_scan.lock() != worker->scan()) {
            m_scan = worker->scan();
            m_saved = std::make_shared<SavedSignIns>(m_keyring);
        }
        return m_saved;
    }

    const std::shared_ptr<const Keyring> m_keyring;
    std::mutex m_mutex;
    std::weak_ptr<ScanRun> m_scan;
    std::shared_ptr<SavedSignIns> m_saved;
};

bool refusesLogon(const sharelister::ListingResult& listing) {
    return listing.failure && listing.failure->reason == sharelister::FailureReason::AccessDenied;
}

// A host that refused the anonymous logon, asked again with the password saved for its server.
// Without one it keeps its refusal.
sharelister::ListingResult listWithSavedPassword(const TScanThread& worker, const ProbeServices& services,
                                                 const QString& server) {
    const auto refused = sharelister::ListingResult::failed(sharelister::FailureReason::AccessDenied, EACCES);
    if (!services.savedSignIn || !services.enumerateSharesAs || worker.abandoned())
        return refused;
    std::optional<sharelister::SignIn> saved = services.savedSignIn(server);
    if (!saved || worker.abandoned())
        return refused;
    // The password goes to the host by the name it was saved for where that name is confirmed,
    // otherwise to the scanned address, which is then the server it was saved for.
    sharelister::ListingRequest request{server, std::move(*saved)};
    return services.enumerateSharesAs(request);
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

QByteArray ResolveHostName(quint32 Address, const ProbeServices& services, int* shortage) {
    QByteArray Name = kUnknownHostName;
    if (Address == INADDR_NONE)
        return Name;
    const platform::HostNameLookup found = services.lookUpHostName(Address);
    if (found.name)
        Name = *found.name;
    if (shortage)
        *shortage = found.shortage;
    return Name;
}

void ProbeHost(TScanThread& worker, const ProbeServices& services) {
    int lookupShortage = 0;
    const QByteArray Name = ResolveHostName(worker.Address, services, &lookupShortage);
    // An address not looked up is not an address without a name.
    if (lookupShortage) {
        reportShortage(worker, lookupShortage);
        return;
    }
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
        reportShortage(worker, listing.failure->systemError);
        return;
    }
    const bool nameConfirmed = (listing.isListed() || refusesLogon(listing)) && confirm();
    bool needsSignIn = false;
    if (refusesLogon(listing)) {
        listing = listWithSavedPassword(worker, services, signInServer(ServerName, worker.Address, nameConfirmed));
        needsSignIn = refusesLogon(listing) || (!listing.isListed() && !worker.abandoned());
    }
    if (!needsSignIn && (!listing.isListed() || listing.shares.isEmpty()))
        return;
    const ProbedHost host{QString::fromUtf8(ShownName), std::move(listing.shares), worker.Address, nameConfirmed,
                          needsSignIn};
    worker.Synchronize([&] { ShowResults(worker, host); });
}

QString signInServer(const QString& name, quint32 address, bool nameConfirmed) {
    return nameConfirmed ? name : dottedAddress(address);
}

void ShowResults(TScanThread& worker, const ProbedHost& host) {
    ScanDisplay* display = worker.MainForm();
    if (!display) // a newer scan has begun, or the window is closing
        return;
    display->showHost(host);
}

std::optional<sharelister::ListingResult> smbPortCheckFailure(const QString& address) {
    const platform::PortAnswer answer = answersNegotiation(address, TScanThread::current());
    if (answer.shortage)
        return sharelister::ListingResult::failed(sharelister::FailureReason::NotAsked, answer.shortage);
    if (!answer.answered)
        return sharelister::ListingResult::failed(sharelister::FailureReason::NoAnswer);
    return std::nullopt;
}

HostProbe hostProbe(ProbeServices services) {
    return [services = std::move(services)](TScanThread& worker) { ProbeHost(worker, services); };
}

OrliskServices orliskServices() {
    sharelister::ShareListerPool::Options options;
    options.program = sharelister::ShareListerPool::defaultProgram();
    // A host that answered the negotiation and then says nothing more is given up, and its helper
    // ended, once the scan's other listings have gone quiet for a while (ScanPace).
    options.stalled = [](ScanPace::TimePoint quietSince, int answers) {
        const TScanThread* worker = TScanThread::current();
        return worker && worker->pace().listingStalled(quietSince, ScanPace::Clock::now(), answers);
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
    const auto keyring = std::make_shared<const Keyring>();
    const auto signIns = std::make_shared<ScanSignIns>(keyring);

    OrliskServices orlisk;
    ProbeServices& services = orlisk.probeServices;
    services.lookUpHostName = platform::lookUpHostName;
    services.confirmName = platform::nameIncludesAddress;
    services.kerberosTicket = [ticket = std::make_shared<CachedKerberosTicket>()] { return ticket->get(); };
    services.enumerateShares = [pool](const sharelister::ListingRequest& request) {
        // The SMB port is checked at the scanned address: a name in the request is confirmed to
        // lead there.
        const TScanThread* worker = TScanThread::current();
        const QString address = worker ? dottedAddress(worker->Address) : request.target;
        if (std::optional<sharelister::ListingResult> failure = smbPortCheckFailure(address))
            return std::move(*failure);
        return pool->listShares(request, [worker] { return worker && worker->abandoned(); });
    };
    services.savedSignIn = [signIns](const QString& server) { return signIns->signInFor(server); };
    services.enumerateSharesAs = [pool](const sharelister::ListingRequest& request) {
        const TScanThread* worker = TScanThread::current();
        return pool->listShares(request, [worker] { return worker && worker->abandoned(); });
    };
    orlisk.probe = hostProbe(services);
    orlisk.signIn.listShares = [pool](const sharelister::ListingRequest& request) { return pool->listShares(request); };
    orlisk.signIn.savePassword = [keyring](const QString& server, const QString& user, const QString& domain,
                                           const sharelister::Secret& password) {
        return keyring->save(server, user, domain, password);
    };
    return orlisk;
}

HostProbe orliskHostProbe() {
    return orliskServices().probe;
}

} // namespace scanner
