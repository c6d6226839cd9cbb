// SPDX-License-Identifier: GPL-3.0-or-later
// A user's Kerberos ticket whose realm's KDC never answers (kdc-lab-table.txt: the KDC is a silent
// address of the lab): the hosts named in the realm are asked with the ticket, wait for the KDC in
// vain, and are then listed as guests; the scan ends and lists every guest host, and no host is
// held longer than a listing's deadline.

#include "scanner/HostProbe.h"
#include "scanner/Unit1.h"
#include "tests/lab/LabScan.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestTicket.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <mutex>

using namespace std::chrono_literals;

namespace {

constexpr char kRealm[] = "DEAD.TEST";
// A listing's deadline in the share-lister pool, with the port check before it: a host held
// longer than this has cost more than a host that never answers.
constexpr auto kHostBound = 15s + 3s;

// How long each address's probe took, in the last scan.
class ProbeTimes {
public:
    scanner::HostProbe wrap(scanner::HostProbe real) {
        return [this, real = std::move(real)](TScanThread& worker) {
            QElapsedTimer clock;
            clock.start();
            real(worker);
            const std::lock_guard lock(m_mutex);
            m_took.insert(QHostAddress(qFromBigEndian(worker.Address)).toString(),
                          std::chrono::milliseconds(clock.elapsed()));
        };
    }
    void clear() {
        const std::lock_guard lock(m_mutex);
        m_took.clear();
    }
    std::chrono::milliseconds of(const QString& address) {
        const std::lock_guard lock(m_mutex);
        return m_took.value(address, std::chrono::milliseconds(-1));
    }

private:
    std::mutex m_mutex;
    QHash<QString, std::chrono::milliseconds> m_took;
};

} // namespace

class TestLabKdc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scanEndsAndListsEveryGuest_data();
    void scanEndsAndListsEveryGuest();

private:
    lab::Table m_table;
    QString m_kdc;
    QTemporaryDir m_folder;
    QString m_cache;
    ProbeTimes m_times;
    std::unique_ptr<TMainForm> m_form;
};

void TestLabKdc::initTestCase() {
    QString why;
    m_table = lab::enterLab(&why);
    QVERIFY2(!m_table.hosts().isEmpty(), qPrintable(why));
    for (const lab::Host& host : m_table.hosts()) {
        if (host.isSilent())
            m_kdc = host.address;
    }
    QVERIFY2(!m_kdc.isEmpty(), "the lab has no silent address for the KDC");
    QVERIFY(m_folder.isValid());

    // Kerberos settings of the test's own: the realm's KDC is the silent address, and nothing is
    // looked up in DNS. The helpers are started by the pool with this environment.
    QFile config(m_folder.filePath(QStringLiteral("krb5.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[libdefaults]\n"
                                "    default_realm = %1\n"
                                "    dns_lookup_realm = false\n"
                                "    dns_lookup_kdc = false\n"
                                "    rdns = false\n"
                                "[realms]\n"
                                "    %1 = {\n"
                                "        kdc = %2\n"
                                "        admin_server = %2\n"
                                "    }\n"
                                "[domain_realm]\n"
                                "    .%3 = %1\n")
                     .arg(QLatin1String(kRealm), m_kdc, QString::fromLatin1(kRealm).toLower())
                     .toUtf8());
    config.close();
    qputenv("KRB5_CONFIG", QFile::encodeName(config.fileName()));
    // One credential cache for the whole run, as a desktop session names one: the helpers, which
    // the pool starts with this environment, find the ticket where the scanner found it. Each case
    // writes the ticket there or removes it, as kinit and kdestroy do.
    m_cache = m_folder.filePath(QStringLiteral("ccache"));
    qputenv("KRB5CCNAME", "FILE:" + QFile::encodeName(m_cache));

    m_form = std::make_unique<TMainForm>();
    m_form->setHostProbe(m_times.wrap(scanner::orliskHostProbe()));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestLabKdc::cleanupTestCase() {
    m_form.reset();
}

void TestLabKdc::scanEndsAndListsEveryGuest_data() {
    QTest::addColumn<bool>("withTicket");
    // The first scan also starts the servers' RPC workers, which every later scan finds running.
    QTest::newRow("without a ticket") << false;
    QTest::newRow("a ticket of the realm, its KDC silent") << true;
}

void TestLabKdc::scanEndsAndListsEveryGuest() {
    QFETCH(bool, withTicket);
    QFile::remove(m_cache);
    if (withTicket)
        QVERIFY(writeTicketCache(m_cache, "alice", kRealm));
    m_times.clear();
    const std::optional<std::chrono::milliseconds> took = lab::scan(*m_form, 120s);
    QVERIFY2(took, "the scan did not end within two minutes");
    qInfo("scan of 192.168.1.1-254: %.3f s", double(took->count()) / 1000.0);

    QCOMPARE(lab::describe(lab::shownNodes(*m_form)), lab::describe(m_table.expectedNodes()));
    QCOMPARE(m_form->FoundCount, int(m_table.expectedNodes().size()));
    for (const lab::Host& host : m_table.named()) {
        const std::chrono::milliseconds hostTook = m_times.of(host.address);
        const bool inRealm = host.name.endsWith(QLatin1Char('.') + QString::fromLatin1(kRealm), Qt::CaseInsensitive);
        qInfo("  %s (%s, %s): %.3f s", qPrintable(host.address), qPrintable(host.name),
              inRealm ? "in the realm" : "outside the realm", double(hostTook.count()) / 1000.0);
        QVERIFY2(hostTook >= 0ms, "the host was not probed");
        QVERIFY2(hostTook <= kHostBound, qPrintable(host.name + " was held past a listing's deadline"));
    }
}

PLATFORM_TEST_MAIN(TestLabKdc)
#include "tst_lab_kdc.moc"
