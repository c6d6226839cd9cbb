// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/HostProbe.h"

#include "platform/core/PortCheck.h"
#include "platform/core/ReverseLookup.h"
#include "platform/core/ShareListerPool.h"
#include "scanner/ScanDisplay.h"

#include <QCoreApplication>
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
// scanners down) would hold a share-lister helper until the listing's deadline, and the other hosts
// would queue behind it. So each worker first asks its host to negotiate, on its own thread and in
// parallel with every other worker, and gives up on a host that says nothing within this time:
// LAN servers answer within a few milliseconds, and within well under a second on a loaded lab.
constexpr std::chrono::milliseconds kSmbAnswerPatience{3000};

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

// Empties the worker's results whichever way the probe ends.
class ResultsRelease {
public:
    explicit ResultsRelease(TScanThread& worker)
        : m_worker(worker) {}
    ~ResultsRelease() {
        m_worker.Results.clear();
        m_worker.shareTypes.clear();
    }
    ResultsRelease(const ResultsRelease&) = delete;
    ResultsRelease& operator=(const ResultsRelease&) = delete;

private:
    TScanThread& m_worker;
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

    const ResultsRelease release(worker);
    worker.Results = QStringList{QString::fromUtf8(ShownName)};
    const std::optional<platform::ShareListing> shares = services.enumerateShares(ServerName);
    if (!shares)
        return;
    if (!shares->isEmpty()) {
        for (const platform::ListedShare& share : *shares) {
            worker.Results += share.name;
            worker.shareTypes += share.type;
        }
        worker.Synchronize([&] { ShowResults(worker); });
    }
}

void ShowResults(TScanThread& worker) {
    ScanDisplay* display = worker.MainForm();
    if (!display) // a newer scan has begun, or the window is closing
        return;
    platform::ShareListing shares;
    for (qsizetype i = 1; i < worker.Results.size(); ++i)
        shares.append({worker.Results.at(i), worker.shareTypes.value(i - 1, sharelister::ShareType::Disk)});
    display->showHost(worker.Results.first(), shares);
}

HostProbe hostProbe(ProbeServices services) {
    return [services = std::move(services)](TScanThread& worker) { ProbeHost(worker, services); };
}

HostProbe orliskHostProbe() {
    platform::ShareListerPool::Options options;
    options.program = platform::ShareListerPool::defaultProgram();
    const auto pool = std::make_shared<platform::ShareListerPool>(options);
    // Workers still busy when the program ends are not waited for; their helpers are.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [weak = std::weak_ptr(pool)] {
            if (const auto alive = weak.lock())
                alive->shutDown();
        });
    }
    ProbeServices services;
    services.lookUpHostName = platform::lookUpHostName;
    services.enumerateShares = [pool](const QString& hostName) -> std::optional<platform::ShareListing> {
        if (!platform::answersOnTcpPort(hostName.toUtf8(), kSmbPort, kSmbNegotiate, kSmbPortPatience,
                                        kSmbAnswerPatience))
            return std::nullopt;
        return pool->listShares(hostName);
    };
    return hostProbe(std::move(services));
}

} // namespace scanner
