// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/HostProbe.h"

#include "platform/core/PortCheck.h"
#include "platform/core/ResourceShortage.h"
#include "platform/core/ReverseLookup.h"
#include "scanner/LogonChoice.h"
#include "scanner/ScanDisplay.h"
#include "scanner/ScanHeld.h"
#include "scanner/ShareAddress.h"
#include "scanner/SmbOpening.h"
#include "scanner/sharelister/ShareListerPool.h"
#include "scanner/signin/Keyring.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>

namespace scanner {

const char* const kUnknownHostName = "Неизвестно";

namespace {

// Port of the SMB service. A named host that never answers there would hold its worker for the SMB
// library's own connect timeout (5 s); real LAN hosts answer within milliseconds.
constexpr quint16 kSmbPort = 445;
constexpr std::chrono::milliseconds kSmbPortPatience{1000};

// A host that accepts the connection and then never answers (a tarpit, which exists to slow
// scanners down), or answers the negotiation only, would hold a share-lister helper until the
// listing's deadline. So each worker first asks its host to negotiate, and then the next request a
// client sends, on its own thread and in parallel with every other worker, and waits for the answers
// as the scan's pace says (ScanPace): while other hosts still answer, a busy server that answers late
// is waited for (under load some answered only after 3-6 s), and once the scan has gone quiet a host
// that says nothing is given up after a short while.
//
// How often a waiting worker asks whether a newer scan has begun.
constexpr std::chrono::milliseconds kAbandonCheck{250};

// Whether the host answers the negotiation, and the next request after it, waited for as its
// scan's pace says: the negotiation as long as other hosts still answer, the next request for the
// pace's follow-up quiet from the moment it went out. A host that answers the negotiation and then
// stalls so costs its own worker only, which exists anyway, and never a share-lister helper, of
// which there are few.
platform::PortAnswer answersNegotiation(const QString& address, const TScanThread* worker) {
    using Clock = ScanPace::Clock;
    platform::PortQuestion question;
    question.request = smbNegotiateRequest();
    if (!worker) { // not in a scan: the longest waits
        question.followUp = smbNegotiationFollowUp;
        const auto until = [](Clock::time_point sent) { return sent + ScanPace::kNegotiationRule.longest; };
        question.answerUntil = until;
        question.followUpUntil = until;
        return platform::answersOnTcpPort(address.toUtf8(), kSmbPort, kSmbPortPatience, question);
    }
    ScanPace& pace = worker->pace();
    Clock::time_point asked{};
    bool negotiated = false;
    question.answerUntil = [&](Clock::time_point sent) {
        asked = sent;
        if (worker->abandoned())
            return sent;
        return std::min(pace.negotiationGiveUpAt(sent), Clock::now() + kAbandonCheck);
    };
    // The negotiation's answer counts once it is whole, so that the wait for the next one knows of it.
    question.followUp = [&](QByteArrayView answer) {
        platform::FollowUp next = smbNegotiationFollowUp(answer);
        if (next.step != platform::FollowUp::Step::ReadMore && !negotiated) {
            negotiated = true;
            pace.negotiationAnswered(asked, Clock::now());
        }
        return next;
    };
    std::optional<Clock::time_point> followUpAsked;
    question.followUpUntil = [&](Clock::time_point sent) {
        followUpAsked = sent;
        if (worker->abandoned())
            return sent;
        return std::min(sent + pace.followUpQuiet(), Clock::now() + kAbandonCheck);
    };
    const platform::PortAnswer answer =
        platform::answersOnTcpPort(address.toUtf8(), kSmbPort, kSmbPortPatience, question);
    if (answer.answered) {
        // Not negotiated: an answer that ended the conversation early (the connection's end, more
        // than an answer's room).
        if (!negotiated)
            pace.negotiationAnswered(asked, Clock::now());
        else if (followUpAsked)
            pace.followUpAnswered(*followUpAsked, Clock::now());
    }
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

// Whether the forward lookup of the host's name gives its scanned address back. A name that could
// not be looked up for a shortage stands for nothing, so the host keeps its address, which is safe;
// the scan says it ran short, once, as it does for the other steps.
bool confirmedName(TScanThread& worker, const ProbeServices& services, const QByteArray& name) {
    if (!services.confirmName)
        return false;
    const platform::ForwardLookup forward = services.confirmName(name, worker.Address);
    if (forward.shortage) {
        reportShortage(worker, forward.shortage);
        return false;
    }
    return forward.includesAddress;
}

bool refusesLogon(const sharelister::ListingResult& listing) {
    return listing.failure && listing.failure->reason == sharelister::FailureReason::AccessDenied;
}

// A Kerberos listing that got no answer in time, or failed in its logon: a KDC that does not answer
// holds the helper until the listing is given up, or fails the logon once its own retries end.
bool kerberosWentUnanswered(const sharelister::ListingResult& listing) {
    return listing.failure && (listing.failure->reason == sharelister::FailureReason::NoAnswer ||
                               listing.failure->reason == sharelister::FailureReason::ProtocolFailure);
}

// A host that refused the anonymous logon, asked again with the password saved for its server.
// Without one it keeps its refusal.
sharelister::ListingResult listWithSavedPassword(const TScanThread& worker, const ProbeServices& services,
                                                 const QString& server) {
    const auto refused = sharelister::ListingResult::failed(sharelister::FailureReason::AccessDenied, EACCES);
    if (!services.savedSignIn || worker.abandoned())
        return refused;
    std::optional<sharelister::SignIn> saved = services.savedSignIn(server);
    if (!saved || worker.abandoned())
        return refused;
    // The password goes to the host by the name it was saved for where that name is confirmed,
    // otherwise to the scanned address, which is then the server it was saved for.
    sharelister::ListingRequest request{server, std::move(*saved)};
    return services.listShares(request);
}

// The user's ticket as one scan uses it: read when the scan starts, without the realms whose KDC
// did not answer one of the scan's listings.
class ScanTicket {
public:
    ScanTicket()
        : m_ticket(readKerberosTicket()) {}

    std::optional<KerberosTicket> ticket() const {
        const std::lock_guard lock(m_mutex);
        return m_ticket;
    }
    void dropRealm(const QString& realm) {
        const std::lock_guard lock(m_mutex);
        if (m_ticket)
            m_ticket->realms.removeAll(realm);
    }

private:
    mutable std::mutex m_mutex;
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
            confirmed = confirmedName(worker, services, Name);
        return *confirmed;
    };
    const std::optional<QString> realm = realmServing(ServerName, ticket);
    const sharelister::ListingRequest request =
        listingRequestFor(dottedAddress(worker.Address), ServerName, realm && confirm(), ticket);

    // The SMB port is checked once, at the scanned address (a name in the request is confirmed to
    // lead there), before the first listing; a host that does not answer there is not listed.
    if (services.smbPortAnswers) {
        const platform::PortAnswer port = services.smbPortAnswers(worker.Address);
        if (port.shortage) {
            reportShortage(worker, port.shortage);
            return;
        }
        if (!port.answered)
            return;
    }

    // Every reason a listing fails for ends the probe alike: the host is not shown.
    sharelister::ListingResult listing = services.listShares(request);
    if (request.signIn.kind == sharelister::LogonKind::Kerberos && kerberosWentUnanswered(listing) &&
        !worker.abandoned()) {
        // The host answered the port check, so what went unanswered is most likely the realm's
        // KDC: the host is asked again as a guest at its address, and the scan's later hosts of
        // that realm are asked as guests at once.
        if (services.realmUnanswered)
            services.realmUnanswered(*realm);
        listing = services.listShares(listingRequestFor(dottedAddress(worker.Address), ServerName, false, {}));
    }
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

platform::PortAnswer answersOnSmbPort(quint32 address) {
    return answersNegotiation(dottedAddress(address), TScanThread::current());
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
    // The keyring is searched, and the ticket read, once per scan (ScanHeld).
    const auto signIns = std::make_shared<ScanHeld<std::shared_ptr<SavedSignIns>>>(
        [keyring] { return std::make_shared<SavedSignIns>(keyring); });
    const auto ticket =
        std::make_shared<ScanHeld<std::shared_ptr<ScanTicket>>>([] { return std::make_shared<ScanTicket>(); });

    OrliskServices orlisk;
    ProbeServices& services = orlisk.probeServices;
    services.lookUpHostName = platform::lookUpHostName;
    services.confirmName = platform::nameIncludesAddress;
    services.kerberosTicket = [ticket] { return ticket->get()->ticket(); };
    services.realmUnanswered = [ticket](const QString& realm) { ticket->get()->dropRealm(realm); };
    services.smbPortAnswers = answersOnSmbPort;
    // One listing for the probe and the window's sign-in: a worker's listing ends once a newer scan
    // has begun; the window's has no scan to be abandoned by.
    services.listShares = [pool](const sharelister::ListingRequest& request) {
        const TScanThread* worker = TScanThread::current();
        if (!worker)
            return pool->listShares(request);
        return pool->listShares(request, [worker] { return worker->abandoned(); });
    };
    services.savedSignIn = [signIns](const QString& server) { return signIns->get()->signInFor(server); };
    orlisk.probe = hostProbe(services);
    orlisk.signIn.listShares = services.listShares;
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
