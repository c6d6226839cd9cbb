// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/Error.h"
#include "scanner/HostProbe.h"
#include "scanner/ResultNodes.h"
#include "tests/scanner/ScanTestSupport.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/TestMain.h"

#include <QTest>
#include <atomic>
#include <cerrno>
#include <mutex>

using namespace scanner;
using namespace scantest;
using Name = std::optional<QByteArray>;
using Shares = std::optional<QStringList>;
using sharelister::FailureReason;
using sharelister::ListingResult;

Q_DECLARE_METATYPE(Name)
Q_DECLARE_METATYPE(Shares)
Q_DECLARE_METATYPE(FailureReason)

namespace {

const QByteArray kUnknown = QByteArray("Неизвестно");

// Names and shares of a made-up network, and what the probes asked of it. Asked from many worker
// threads at once.
class FakeNetwork {
public:
    void name(const QString& address, const Name& name) { m_names.insert(inetAddr(address), name); }
    void shares(const QString& host, const Shares& shares) { m_shares.insert(host, shares); }
    // Why a host without shares (Shares()) fails to be listed; refused unless set.
    void failure(const QString& host, FailureReason reason) { m_failures.insert(host, reason); }
    // What the SMB port check at an address finds; an answer unless set.
    void port(const QString& address, platform::PortAnswer answer) { m_ports.insert(inetAddr(address), answer); }

    ProbeServices services() {
        ProbeServices services;
        services.lookUpHostName = [this](quint32 address) {
            const std::lock_guard lock(m_mutex);
            lookedUp.append(address);
            return m_names.value(address);
        };
        services.smbPortAnswers = [this](quint32 address) {
            const std::lock_guard lock(m_mutex);
            portChecked.append(address);
            return m_ports.value(address, platform::PortAnswer{true, 0});
        };
        services.listShares = [this](const sharelister::ListingRequest& request) {
            const std::lock_guard lock(m_mutex);
            listed.append(request.target);
            logons.append(request.signIn);
            const Shares shares = m_shares.value(request.target);
            if (!shares)
                return ListingResult::failed(m_failures.value(request.target, FailureReason::Refused));
            sharelister::ShareListing listing;
            for (const QString& name : *shares)
                listing.append({name, sharelister::ShareType::Disk});
            return ListingResult::listed(std::move(listing));
        };
        return services;
    }

    QList<quint32> lookedUp;
    QList<quint32> portChecked;
    QStringList listed;
    QList<sharelister::SignIn> logons;

private:
    std::mutex m_mutex;
    QHash<quint32, Name> m_names;
    QHash<QString, Shares> m_shares;
    QHash<QString, FailureReason> m_failures;
    QHash<quint32, platform::PortAnswer> m_ports;
};

// The tree as text: one "host: share, share" line per top-level node, in the tree's order.
QStringList treeOf(const QTreeWidget* tree) {
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* host = tree->topLevelItem(i);
        QStringList shares;
        for (int c = 0; c < host->childCount(); ++c)
            shares << host->child(c)->text(0);
        lines << host->text(0) + ": " + shares.join(", ");
    }
    return lines;
}

bool anyExpanded(const QTreeWidget* tree) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->isExpanded())
            return true;
    return false;
}

// The window with a hand on the found count of a host's display: the step, inside the tree's hold,
// where the display pumps events and other code may run in the middle of it.
class CountHookForm : public TMainForm {
public:
    // Runs in place of the window's own count while it is set.
    std::function<void()> countFound;
    // Every host shown, as the probe handed it over.
    QList<ProbedHost> shownHosts;

    void showHost(const ProbedHost& host) override {
        shownHosts.append(host);
        TMainForm::showHost(host);
    }

protected:
    void countFoundHost() override {
        if (countFound)
            countFound();
        else
            TMainForm::countFoundHost();
    }
};

} // namespace

class TestProbe : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_form = new CountHookForm;
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form));
    }
    void cleanup() {
        QVERIFY(QTest::qWaitFor([] { return TScanThread::liveCount() == 0; }, 20000));
        delete m_form;
    }

    // One probe, run where the display runs (a hand-over from the main thread runs at once), so
    // that the worker's own state can be read afterwards.
    void probeOutcome_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<Name>("name");
        QTest::addColumn<Shares>("shares");
        QTest::addColumn<bool>("failWhileShown");
        QTest::addColumn<bool>("looksUp");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("tree");

        const Shares pc1 = QStringList{"C$", "IPC$", "Docs"};
        QTest::newRow("INADDR_NONE: no lookup")
            << "255.255.255.255" << Name("PC1") << pc1 << false << false << QStringList() << QStringList();
        QTest::newRow("no name: no listing")
            << "192.168.1.5" << Name() << pc1 << false << true << QStringList() << QStringList();
        QTest::newRow("name is the fallback text")
            << "192.168.1.5" << Name(kUnknown) << pc1 << false << true << QStringList() << QStringList();
        QTest::newRow("listing fails") << "192.168.1.5" << Name("PC1") << Shares() << false << true
                                       << QStringList{"192.168.1.5"} << QStringList();
        QTest::newRow("listing finds no share") << "192.168.1.5" << Name("PC1") << Shares(QStringList()) << false
                                                << true << QStringList{"192.168.1.5"} << QStringList();
        QTest::newRow("error while the host is shown")
            << "192.168.1.5" << Name("PC1") << pc1 << true << true << QStringList{"192.168.1.5"}
            << QStringList{"PC1: C$, IPC$, Docs"};
        QTest::newRow("host with shares, in the host's order")
            << "192.168.1.5" << Name("PC1") << pc1 << false << true << QStringList{"192.168.1.5"}
            << QStringList{"PC1: C$, IPC$, Docs"};
        QTest::newRow("Cyrillic name and shares")
            << "192.168.1.5" << Name("Сервер") << Shares(QStringList{"Документы", "Принтер", "ADMIN$"}) << false << true
            << QStringList{"192.168.1.5"} << QStringList{"Сервер: Документы, Принтер, ADMIN$"};
        QTest::newRow("name bytes that are not UTF-8: listed as shown")
            << "192.168.1.5" << Name("PC\xff") << Shares(QStringList{"C$"}) << false << true
            << QStringList{"192.168.1.5"} << QStringList{"PC\uFFFD: C$"};
    }
    void probeOutcome() {
        QFETCH(QString, address);
        QFETCH(Name, name);
        QFETCH(Shares, shares);
        QFETCH(bool, failWhileShown);
        QFETCH(bool, looksUp);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, tree);

        FakeNetwork network;
        network.name(address, name);
        network.shares(address, shares);
        const ProbeServices services = network.services();
        QList<bool> heldWhileCounted;
        m_form->countFound = [&] {
            heldWhileCounted << !m_form->tvResult->updatesEnabled();
            m_form->SetFoundCount(m_form->FoundCount + 1);
            if (failWhileShown)
                throw platform::Error("Out of system resources");
        };
        m_form->tvResult->addTopLevelItem(new QTreeWidgetItem(QStringList{"EARLIER"}));
        m_form->SetFoundCount(1);

        TScanThread worker(std::make_shared<ScanRun>(m_form, HostProbe()));
        worker.Address = inetAddr(address);
        bool raised = false;
        try {
            ProbeHost(worker, services);
        } catch (const platform::Error&) {
            raised = true;
        }

        QCOMPARE(raised, failWhileShown);
        QCOMPARE(network.lookedUp, looksUp ? QList<quint32>{inetAddr(address)} : QList<quint32>());
        QCOMPARE(network.portChecked, listed.isEmpty() ? QList<quint32>() : QList<quint32>{inetAddr(address)});
        QCOMPARE(network.listed, listed);
        QCOMPARE(treeOf(m_form->tvResult), QStringList{"EARLIER: "} + tree);
        QCOMPARE(m_form->FoundCount, 1 + int(tree.size()));
        QCOMPARE(heldWhileCounted, QList<bool>(tree.size(), true));
        QVERIFY(m_form->tvResult->updatesEnabled());
        QVERIFY(!anyExpanded(m_form->tvResult));
    }

    // Whatever the reason a listing fails for, the probe ends there: the host is not shown.
    void everyListingFailureShowsNothing_data() {
        QTest::addColumn<FailureReason>("reason");
        QTest::newRow("refused") << FailureReason::Refused;
        QTest::newRow("no answer") << FailureReason::NoAnswer;
        QTest::newRow("protocol failure") << FailureReason::ProtocolFailure;
        QTest::newRow("helper crashed") << FailureReason::HelperCrashed;
        QTest::newRow("not asked") << FailureReason::NotAsked;
        QTest::newRow("cancelled") << FailureReason::Cancelled;
    }
    void everyListingFailureShowsNothing() {
        QFETCH(FailureReason, reason);
        FakeNetwork network;
        network.name("192.168.1.5", Name("PC1"));
        network.shares("192.168.1.5", Shares());
        network.failure("192.168.1.5", reason);
        TScanThread worker(std::make_shared<ScanRun>(m_form, HostProbe()));
        worker.Address = inetAddr("192.168.1.5");
        ProbeHost(worker, network.services());
        QCOMPARE(network.listed, QStringList{"192.168.1.5"});
        QCOMPARE(m_form->tvResult->topLevelItemCount(), 0);
        QCOMPARE(m_form->FoundCount, 0);
    }

    // A named host that does not answer on the SMB port is not listed, not shown, and its name is
    // not looked up forward.
    void hostWithoutSmbPortIsNotListed() {
        FakeNetwork network;
        network.name("192.168.1.5", Name("PC1"));
        network.shares("192.168.1.5", QStringList{"Docs"});
        network.port("192.168.1.5", platform::PortAnswer{false, 0});
        ProbeServices services = network.services();
        int confirmations = 0;
        services.confirmName = [&](const QByteArray&, quint32) {
            ++confirmations;
            return platform::ForwardLookup{true};
        };
        TScanThread worker(std::make_shared<ScanRun>(m_form, HostProbe()));
        worker.Address = inetAddr("192.168.1.5");
        ProbeHost(worker, services);
        QCOMPARE(network.portChecked, QList<quint32>{inetAddr("192.168.1.5")});
        QCOMPARE(network.listed, QStringList());
        QCOMPARE(confirmations, 0);
        QCOMPARE(m_form->tvResult->topLevelItemCount(), 0);
        QCOMPARE(m_form->FoundCount, 0);
    }

    // A reverse answer is the host's own claim: whatever it names (a number, the scanning machine,
    // an address outside the range, another host), the listing goes to the scanned address, the
    // name is what the host is shown by, and it stands for the host only where its forward lookup
    // gives the scanned address back.
    void listingGoesToTheScannedAddress_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("its own name") << QByteArray("PC5") << true;
        QTest::newRow("another host's name") << QByteArray("PC2") << false;
        QTest::newRow("loopback") << QByteArray("127.0.0.1") << false;
        QTest::newRow("an address outside the range") << QByteArray("10.88.1.7") << false;
        QTest::newRow("its own address as a number") << QByteArray("10.0.0.5") << true;
        QTest::newRow("the scanner's own name") << QByteArray("localhost") << false;
    }
    void listingGoesToTheScannedAddress() {
        QFETCH(QByteArray, name);
        QFETCH(bool, confirmed);
        FakeNetwork network;
        network.name("10.0.0.5", Name(name));
        network.shares("10.0.0.5", QStringList{"Docs"});
        ProbeServices services = network.services();
        // The made-up network's forward answers: PC5 at 10.0.0.5, PC2 at 10.0.0.2, numbers as such.
        QList<QPair<QByteArray, quint32>> asked;
        services.confirmName = [&](const QByteArray& forward, quint32 address) {
            asked.append({forward, address});
            const QHash<QByteArray, QByteArray> forwardAnswers{
                {"PC5", "10.0.0.5"}, {"PC2", "10.0.0.2"}, {"localhost", "127.0.0.1"}};
            const QByteArray answer = forwardAnswers.value(forward, forward);
            return platform::ForwardLookup{inetAddr(QString::fromLatin1(answer)) == address};
        };
        TScanThread worker(std::make_shared<ScanRun>(m_form, HostProbe()));
        worker.Address = inetAddr("10.0.0.5");
        ProbeHost(worker, services);

        QCOMPARE(network.listed, QStringList{"10.0.0.5"});
        QCOMPARE(asked, (QList<QPair<QByteArray, quint32>>{{name, inetAddr("10.0.0.5")}}));
        QCOMPARE(m_form->shownHosts.size(), 1);
        const ProbedHost& shown = m_form->shownHosts.first();
        QCOMPARE(shown.name, QString::fromUtf8(name));
        QCOMPARE(shown.address, inetAddr("10.0.0.5"));
        QCOMPARE(shown.nameConfirmed, confirmed);
        QCOMPARE(treeOf(m_form->tvResult), QStringList{QString::fromUtf8(name) + ": Docs"});
    }

    // With a Kerberos ticket, a host whose name lies in a realm of the ticket and leads back to the
    // scanned address is listed by that name with the ticket, its name confirmed before the
    // listing; every other host anonymously at its address, as without a ticket.
    void realmHostsAreListedByNameWithTheTicket_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QStringList>("realms");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("kerberos");
        QTest::addColumn<bool>("confirmedFirst");
        const QStringList lab{"LAB.TEST"};
        QTest::newRow("realm host") << QByteArray("dc1.lab.test") << lab << "dc1.lab.test" << true << true;
        QTest::newRow("realm host, name in capitals")
            << QByteArray("DC1.Lab.Test") << lab << "DC1.Lab.Test" << true << true;
        QTest::newRow("realm host of a cross-realm ticket")
            << QByteArray("fs.other.test") << QStringList{"LAB.TEST", "OTHER.TEST"} << "fs.other.test" << true << true;
        QTest::newRow("realm name that leads elsewhere")
            << QByteArray("fake.lab.test") << lab << "10.0.0.5" << false << true;
        QTest::newRow("realm name not looked up for a shortage")
            << QByteArray("short.lab.test") << lab << "10.0.0.5" << false << true;
        QTest::newRow("host outside the realm") << QByteArray("PC5") << lab << "10.0.0.5" << false << false;
        QTest::newRow("name that only ends like the realm")
            << QByteArray("pc5.notlab.test") << lab << "10.0.0.5" << false << false;
        QTest::newRow("no ticket") << QByteArray("dc1.lab.test") << QStringList() << "10.0.0.5" << false << false;
    }
    void realmHostsAreListedByNameWithTheTicket() {
        QFETCH(QByteArray, name);
        QFETCH(QStringList, realms);
        QFETCH(QString, target);
        QFETCH(bool, kerberos);
        QFETCH(bool, confirmedFirst);
        ErrorBoxRecorder errors;
        FakeNetwork network;
        network.name("10.0.0.5", Name(name));
        network.shares(target, QStringList{"Docs"});
        ProbeServices services = network.services();
        QStringList steps;
        const auto enumerate = services.listShares;
        services.listShares = [&](const sharelister::ListingRequest& request) {
            steps << "list";
            return enumerate(request);
        };
        const auto checkPort = services.smbPortAnswers;
        services.smbPortAnswers = [&](quint32 address) {
            steps << "port";
            return checkPort(address);
        };
        // Every name leads to 10.0.0.5 but fake.lab.test, which leads to 10.0.0.9, and
        // short.lab.test, whose lookup runs out of descriptors.
        services.confirmName = [&](const QByteArray& forward, quint32 address) {
            steps << "confirm";
            if (forward == "short.lab.test")
                return platform::ForwardLookup::ranShort(EMFILE);
            return platform::ForwardLookup{forward != "fake.lab.test" && address == inetAddr("10.0.0.5")};
        };
        const KerberosTicket ticket{"alice@LAB.TEST", realms};
        services.kerberosTicket = [&]() -> std::optional<KerberosTicket> {
            return realms.isEmpty() ? std::nullopt : std::optional(ticket);
        };
        TScanThread worker(std::make_shared<ScanRun>(m_form, HostProbe()));
        worker.Address = inetAddr("10.0.0.5");
        ProbeHost(worker, services);

        QCOMPARE(network.listed, QStringList{target});
        QCOMPARE(network.logons.size(), 1);
        const sharelister::SignIn& logon = network.logons.first();
        QCOMPARE(logon.kind, kerberos ? sharelister::LogonKind::Kerberos : sharelister::LogonKind::Anonymous);
        QCOMPARE(logon.user, kerberos ? QStringLiteral("alice@LAB.TEST") : QString());
        QVERIFY(logon.password.empty());
        // The name is confirmed once: before the listing where the logon depends on it, else after;
        // the SMB port is checked at the scanned address right before the listing, whatever its target.
        QCOMPARE(steps,
                 confirmedFirst ? QStringList({"confirm", "port", "list"}) : QStringList({"port", "list", "confirm"}));
        QCOMPARE(network.portChecked, QList<quint32>{inetAddr("10.0.0.5")});
        QCOMPARE(m_form->shownHosts.size(), 1);
        QCOMPARE(m_form->shownHosts.first().address, inetAddr("10.0.0.5"));
        // A name not looked up stands for nothing: the host keeps its address, and the scan says
        // it ran short.
        const bool ranShort = name == "short.lab.test";
        QCOMPARE(m_form->shownHosts.first().nameConfirmed, name != "fake.lab.test" && !ranShort);
        QCOMPARE(errors.texts, ranShort ? QStringList{"Too many open files."} : QStringList());
    }

    // A listing with the ticket that goes unanswered (a KDC that never answers holds it until it
    // is given up) or fails its logon is asked again anonymously at the address, and the scan is
    // told to leave the realm out; a refusal is not a silent KDC and is not asked again.
    void unansweredKerberosListingIsAskedAgainAsGuest_data() {
        QTest::addColumn<FailureReason>("kerberosFailure");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("unanswered");
        QTest::addColumn<QStringList>("tree");
        const QStringList both{"dc1.lab.test", "10.0.0.5"};
        QTest::newRow("no answer") << FailureReason::NoAnswer << both << QStringList{"LAB.TEST"}
                                   << QStringList{"dc1.lab.test: Public"};
        QTest::newRow("logon failed") << FailureReason::ProtocolFailure << both << QStringList{"LAB.TEST"}
                                      << QStringList{"dc1.lab.test: Public"};
        QTest::newRow("refused to the ticket") << FailureReason::AccessDenied << QStringList{"dc1.lab.test"}
                                               << QStringList() << QStringList{"dc1.lab.test: "};
        QTest::newRow("connection turned away")
            << FailureReason::Refused << QStringList{"dc1.lab.test"} << QStringList() << QStringList();
    }
    void unansweredKerberosListingIsAskedAgainAsGuest() {
        QFETCH(FailureReason, kerberosFailure);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, unanswered);
        QFETCH(QStringList, tree);
        FakeNetwork network;
        network.name("10.0.0.5", Name("dc1.lab.test"));
        network.failure("dc1.lab.test", kerberosFailure);
        network.shares("10.0.0.5", QStringList{"Public"});
        ProbeServices services = network.services();
        services.confirmName = [](const QByteArray&, quint32) { return platform::ForwardLookup{true}; };
        services.kerberosTicket = [] { return std::optional(KerberosTicket{"alice@LAB.TEST", {"LAB.TEST"}}); };
        QStringList told;
        services.realmUnanswered = [&](const QString& realm) { told << realm; };
        TScanThread worker(std::make_shared<ScanRun>(m_form, HostProbe()));
        worker.Address = inetAddr("10.0.0.5");
        ProbeHost(worker, services);

        QCOMPARE(network.listed, listed);
        QCOMPARE(network.logons.first().kind, sharelister::LogonKind::Kerberos);
        if (listed.size() > 1)
            QCOMPARE(network.logons.last().kind, sharelister::LogonKind::Anonymous);
        QCOMPARE(told, unanswered);
        QCOMPARE(treeOf(m_form->tvResult), tree);
    }

    // Hosts that could not be asked because the process ran short of something are not passed off
    // as hosts without shares: the scan says so once, with the system's text, and the next scan
    // says so again.
    void shortageIsReportedOncePerScan_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("listing: descriptors") << "listing" << int(EMFILE) << QStringList{"Too many open files."};
        QTest::newRow("listing: processes")
            << "listing" << int(EAGAIN) << QStringList{"Resource temporarily unavailable."};
        QTest::newRow("listing: buffers") << "listing" << int(ENOBUFS) << QStringList{"No buffer space available."};
        QTest::newRow("listing: helper missing, no shortage") << "listing" << int(ENOENT) << QStringList();
        QTest::newRow("lookup: descriptors") << "lookup" << int(EMFILE) << QStringList{"Too many open files."};
        QTest::newRow("lookup: memory") << "lookup" << int(ENOMEM) << QStringList{"Cannot allocate memory."};
        QTest::newRow("port check: descriptors") << "port" << int(EMFILE) << QStringList{"Too many open files."};
        QTest::newRow("port check: local ports")
            << "port" << int(EAGAIN) << QStringList{"Resource temporarily unavailable."};
        QTest::newRow("forward lookup: descriptors") << "forward" << int(EMFILE) << QStringList{"Too many open files."};
        QTest::newRow("forward lookup: memory") << "forward" << int(ENOMEM) << QStringList{"Cannot allocate memory."};
    }
    void shortageIsReportedOncePerScan() {
        QFETCH(QString, step);
        QFETCH(int, systemError);
        QFETCH(QStringList, boxes);
        ErrorBoxRecorder errors;
        ProbeServices services;
        std::atomic<int> listings = 0;
        services.lookUpHostName = [=](quint32) {
            return step == "lookup" ? platform::HostNameLookup::ranShort(systemError)
                                    : platform::HostNameLookup(QByteArray("PC"));
        };
        services.smbPortAnswers = [=](quint32) {
            return step == "port" ? platform::PortAnswer{false, systemError} : platform::PortAnswer{true, 0};
        };
        services.confirmName = [=](const QByteArray&, quint32) {
            return step == "forward" ? platform::ForwardLookup::ranShort(systemError) : platform::ForwardLookup{true};
        };
        services.listShares = [&listings, step, systemError](const sharelister::ListingRequest&) {
            ++listings;
            if (step != "listing")
                return ListingResult::listed({{"Docs", sharelister::ShareType::Disk}});
            return ListingResult::failed(FailureReason::NotAsked, systemError);
        };
        m_form->setHostProbe(hostProbe(services));
        setRange(*m_form, "10.0.0.1", "10.0.0.20");
        for (int scan = 0; scan < 2; ++scan) {
            QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
            QVERIFY(QTest::qWaitFor([] { return TScanThread::liveCount() == 0; }, 20000));
            QCOMPARE(errors.texts, boxes);
            // An address that was not looked up, or whose port was not checked, is not listed; a
            // name whose forward lookup ran short is not confirmed, and its host is shown by its
            // address.
            const bool listedAll = step == "listing" || step == "forward";
            QCOMPARE(listings.load(), listedAll ? 20 * (scan + 1) : 0);
            QCOMPARE(m_form->tvResult->topLevelItemCount(), step == "forward" ? 20 : 0);
            for (int i = 0; i < m_form->tvResult->topLevelItemCount(); ++i)
                QVERIFY(!resultNodeOf(*m_form->tvResult->topLevelItem(i)).nameConfirmed);
            errors.texts.clear();
        }
    }

    // A display that runs inside the event pump of another (from its found count) leaves the tree
    // held until the outer display ends.
    void nestedDisplaysHoldTheTreeToTheEnd() {
        const auto run = std::make_shared<ScanRun>(m_form, HostProbe());
        TScanThread outer(run);
        TScanThread inner(run);
        const ProbedHost outerHost{"OUTER", {{"A$", sharelister::ShareType::Disk}}};
        const ProbedHost innerHost{"INNER", {{"B$", sharelister::ShareType::Disk}}};
        QList<bool> held;
        bool innerShown = false;
        m_form->countFound = [&] {
            if (innerShown) { // the inner host's count
                held << !m_form->tvResult->updatesEnabled();
                m_form->SetFoundCount(m_form->FoundCount + 1);
                return;
            }
            // The outer host's count, in whose event pump the inner host is shown.
            innerShown = true;
            m_form->SetFoundCount(m_form->FoundCount + 1);
            ShowResults(inner, innerHost);
            held << !m_form->tvResult->updatesEnabled();
        };
        ShowResults(outer, outerHost);
        QCOMPARE(held, QList<bool>({true, true}));
        QVERIFY(m_form->tvResult->updatesEnabled());
        QCOMPARE(treeOf(m_form->tvResult), QStringList({"OUTER: A$", "INNER: B$"}));
        QCOMPARE(m_form->FoundCount, 2);
    }

    // The probe as the Scan command runs it, one worker thread per address: every host that has
    // a name and at least one share becomes a node of its own, same names included.
    void scanShowsEachNamedHostWithShares() {
        FakeNetwork network;
        network.name("10.0.0.1", Name("TWIN"));
        network.name("10.0.0.2", Name("TWIN"));
        network.name("10.0.0.4", Name("PC1"));
        network.name("10.0.0.5", Name(kUnknown));
        network.name("10.0.0.6", Name("EMPTY"));
        network.name("10.0.0.7", Name("DOWN"));
        network.shares("10.0.0.1", QStringList{"C$", "IPC$"});
        network.shares("10.0.0.2", QStringList{"C$", "IPC$"});
        network.shares("10.0.0.4", QStringList{"C$", "IPC$", "Docs"});
        network.shares("10.0.0.6", QStringList());
        network.shares("10.0.0.7", Shares());
        m_form->setHostProbe(hostProbe(network.services()));

        setRange(*m_form, "10.0.0.1", "10.0.0.8");
        QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([] { return TScanThread::liveCount() == 0; }, 20000));

        QStringList tree = treeOf(m_form->tvResult);
        tree.sort(); // nodes stand in the order the probes finished
        QCOMPARE(tree, QStringList({"PC1: C$, IPC$, Docs", "TWIN: C$, IPC$", "TWIN: C$, IPC$"}));
        QCOMPARE(m_form->FoundCount, 3);
        QCOMPARE(m_form->ThreadCount, 0);
        QVERIFY(m_form->tvResult->updatesEnabled());
        QVERIFY(!anyExpanded(m_form->tvResult));
        QStringList listed = network.listed;
        listed.sort();
        QCOMPARE(listed, QStringList({"10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.6", "10.0.0.7"}));
        QCOMPARE(network.lookedUp.size(), 8);
    }

    // A host that lists nothing to anonymous callers is asked again with the password saved for its
    // server (its confirmed name, or its address); if none is saved or that is refused too, it
    // shows as a host that needs a sign-in: by its name, locked, without shares and not counted.
    void refusedHostIsAskedWithItsSavedPassword_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<FailureReason>("signedIn"); // NotAsked: the signed-in listing succeeds
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<bool>("locked");
        QTest::newRow("nothing saved") << true << false << FailureReason::NotAsked << "PC5" << QStringList{"PC5: "}
                                       << true;
        QTest::newRow("saved for its name")
            << true << true << FailureReason::NotAsked << "PC5" << QStringList{"PC5: Docs, IPC$"} << false;
        QTest::newRow("unconfirmed name: saved for its address")
            << false << true << FailureReason::NotAsked << "10.0.0.5" << QStringList{"PC5: Docs, IPC$"} << false;
        QTest::newRow("saved password refused")
            << true << true << FailureReason::AccessDenied << "PC5" << QStringList{"PC5: "} << true;
        QTest::newRow("no answer to the signed-in listing")
            << true << true << FailureReason::NoAnswer << "PC5" << QStringList{"PC5: "} << true;
    }
    void refusedHostIsAskedWithItsSavedPassword() {
        QFETCH(bool, confirmed);
        QFETCH(bool, saved);
        QFETCH(FailureReason, signedIn);
        QFETCH(QString, server);
        QFETCH(QStringList, tree);
        QFETCH(bool, locked);
        FakeNetwork network;
        network.name("10.0.0.5", Name("PC5"));
        network.shares("10.0.0.5", Shares());
        network.failure("10.0.0.5", FailureReason::AccessDenied);
        ProbeServices services = network.services();
        services.confirmName = [confirmed](const QByteArray&, quint32) { return platform::ForwardLookup{confirmed}; };
        QStringList lookedFor;
        services.savedSignIn = [&](const QString& asked) -> std::optional<sharelister::SignIn> {
            lookedFor << asked;
            if (!saved)
                return std::nullopt;
            return sharelister::SignIn{sharelister::LogonKind::Password, "alice", "LAB", sharelister::Secret("pw")};
        };
        QList<QStringList> requests;
        QList<sharelister::LogonKind> attempts;
        const auto anonymous = services.listShares;
        services.listShares = [&](const sharelister::ListingRequest& request) {
            attempts << request.signIn.kind;
            if (request.signIn.kind != sharelister::LogonKind::Password)
                return anonymous(request);
            requests << QStringList{
                request.target, request.signIn.user, request.signIn.domain,
                QString::fromUtf8(request.signIn.password.view().data(), qsizetype(request.signIn.password.size()))};
            if (signedIn != FailureReason::NotAsked)
                return ListingResult::failed(signedIn);
            return ListingResult::listed(
                {{"Docs", sharelister::ShareType::Disk}, {"IPC$", sharelister::ShareType::Ipc}});
        };
        TScanThread worker(std::make_shared<ScanRun>(m_form, HostProbe()));
        worker.Address = inetAddr("10.0.0.5");
        ProbeHost(worker, services);

        QCOMPARE(lookedFor, QStringList{server});
        const QList<QStringList> expected =
            saved ? QList<QStringList>{{server, "alice", "LAB", "pw"}} : QList<QStringList>();
        QCOMPARE(requests, expected);
        // Anonymously first, then with the saved password; the SMB port is checked once, before both.
        using sharelister::LogonKind;
        const QList<LogonKind> order = saved ? QList<LogonKind>{LogonKind::Anonymous, LogonKind::Password}
                                             : QList<LogonKind>{LogonKind::Anonymous};
        QCOMPARE(attempts, order);
        QCOMPARE(network.listed, QStringList{"10.0.0.5"});
        QCOMPARE(network.portChecked, QList<quint32>{inetAddr("10.0.0.5")});
        QCOMPARE(treeOf(m_form->tvResult), tree);
        QCOMPARE(m_form->FoundCount, locked ? 0 : 1);
        QCOMPARE(m_form->shownHosts.size(), 1);
        QCOMPARE(m_form->shownHosts.first().needsSignIn, locked);
        const QTreeWidgetItem* node = m_form->tvResult->topLevelItem(0);
        QCOMPARE(node->text(0), QStringLiteral("PC5"));
        QCOMPARE(node->data(0, Qt::AccessibleDescriptionRole).toString(),
                 locked ? QStringLiteral("Требуется вход") : QStringLiteral("PC5"));
        QCOMPARE(node->icon(0).isNull(), !locked);
        QCOMPARE(resultNodeOf(*node).needsSignIn, locked);
    }

private:
    CountHookForm* m_form = nullptr;
};

PLATFORM_TEST_MAIN(TestProbe)
#include "tst_probe.moc"
