// SPDX-License-Identifier: GPL-3.0-or-later
// Orlisk's scan of the default range against the lab's Samba servers, measured against the obvious
// sequential loop over the same addresses: a reverse lookup each and `smbclient -L NAME -N -g` for
// every named host. Prints both times, their ratio, the slowest single probe (with and without the
// hosts that speak only SMB1), the slowest answers to the SMB negotiation and to the request after
// it, and the peak memory of the scanner with its helper processes; then the
// same scan while the lab's tarpit hosts accept connections and never answer, against the scan
// without them, and the same scan while the lab's stalling hosts answer the negotiation and then
// nothing more. Then the sign-in scans, in rounds: the lab anonymously, with a Kerberos ticket of the
// realm its modern hosts are named in, and with a password saved in the keyring for a Windows-like
// host, each against the anonymous scan of the same round (medians). Runs inside a lab, on a session
// bus of its own (bench/scan-bench.sh); --full runs more rounds.

#include "platform/widgets/Application.h"
#include "scanner/HostProbe.h"
#include "scanner/LogonChoice.h"
#include "scanner/ScanThread.h"
#include "scanner/Unit1.h"
#include "tests/lab/LabScan.h"
#include "tests/lab/LabSupport.h"
#include "tests/support/TestKeyring.h"
#include "tests/support/TestTicket.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <krb5.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr double kSpeedTarget = 5.0; // Orlisk at least this many times faster than the loop
constexpr qint64 kMemoryTargetKb = 250 * 1024;
constexpr double kTarpitTarget = 2.0;  // the scan with the tarpits at most this many times the one without
constexpr double kStallerTarget = 2.0; // the same for the hosts that stall after the negotiation
constexpr double kTicketTarget = 1.2;  // holding a ticket, hosts that need no sign-in at most this much slower

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A field of /proc/PID/status in kB, or 0.
qint64 statusKb(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The process and all its descendants (the share-listing helpers are children of the scanner).
QList<qint64> processTree(qint64 root) {
    QList<qint64> pids{root};
    for (int i = 0; i < pids.size(); ++i) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pids[i]));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (children.open(QIODevice::ReadOnly)) {
                for (const QByteArray& child : children.readAll().split(' '))
                    if (!child.trimmed().isEmpty())
                        pids << child.trimmed().toLongLong();
            }
        }
    }
    return pids;
}

qint64 summedKb(const char* field) {
    qint64 sum = 0;
    for (qint64 pid : processTree(getpid()))
        sum += statusKb(pid, field);
    return sum;
}

// Samples the resident memory of this process and its descendants, summed, while it lives.
class MemorySampler {
public:
    MemorySampler()
        : m_thread([this] {
            while (!m_stop) {
                const qint64 now = summedKb("VmRSS:");
                m_peakKb = std::max(m_peakKb.load(), now);
                m_peakHelpers = std::max<int>(m_peakHelpers.load(), int(processTree(getpid()).size()) - 1);
                std::this_thread::sleep_for(10ms);
            }
        }) {}
    ~MemorySampler() { stop(); }

    qint64 stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peakKb;
    }
    // The most helper processes seen at once since the last call.
    int takePeakHelpers() { return m_peakHelpers.exchange(0); }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_peakKb = 0;
    std::atomic<int> m_peakHelpers = 0;
    std::thread m_thread;
};

// The real probe, timed: the slowest probe of the scan and its address.
class TimedProbe {
public:
    scanner::HostProbe probe() {
        return [this, real = scanner::orliskHostProbe()](TScanThread& worker) {
            QElapsedTimer clock;
            clock.start();
            real(worker);
            record(std::chrono::milliseconds(clock.elapsed()), worker.Address, worker.scan());
        };
    }

    void reset() {
        const std::lock_guard lock(m_mutex);
        m_took.clear();
        m_lastScan.reset();
    }
    // The slowest answers to the negotiation and to the request after it in the latest scan.
    std::pair<std::chrono::milliseconds, std::chrono::milliseconds> slowestOpening() {
        const std::lock_guard lock(m_mutex);
        if (!m_lastScan)
            return {};
        const scanner::ScanPace& pace = m_lastScan->pace();
        return {std::chrono::duration_cast<std::chrono::milliseconds>(pace.slowestNegotiation()),
                std::chrono::duration_cast<std::chrono::milliseconds>(pace.slowestFollowUp())};
    }
    // The slowest probe among the addresses that `counts` accepts, and its address.
    std::pair<std::chrono::milliseconds, QString> slowest(const std::function<bool(const QString&)>& counts) {
        const std::lock_guard lock(m_mutex);
        std::pair<std::chrono::milliseconds, QString> found{0, QString()};
        for (auto it = m_took.cbegin(); it != m_took.cend(); ++it) {
            if (counts(it.key()) && it.value() >= found.first)
                found = {it.value(), it.key()};
        }
        return found;
    }

private:
    void record(std::chrono::milliseconds took, quint32 address, std::shared_ptr<scanner::ScanRun> scan) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &address, text, sizeof text);
        const std::lock_guard lock(m_mutex);
        m_took.insert(QString::fromLatin1(text), took);
        m_lastScan = std::move(scan);
    }

    std::mutex m_mutex;
    QHash<QString, std::chrono::milliseconds> m_took;
    std::shared_ptr<scanner::ScanRun> m_lastScan;
};

struct ScanFigures {
    std::chrono::milliseconds took{0};
    std::pair<std::chrono::milliseconds, QString> slowest;       // every address
    std::pair<std::chrono::milliseconds, QString> slowestModern; // without the SMB1-only hosts
    std::pair<std::chrono::milliseconds, QString> slowestSmb1;   // the SMB1-only hosts alone
    int found = 0;
    bool exact = false;
    int mostHelpers = 0;
    std::pair<std::chrono::milliseconds, std::chrono::milliseconds> slowestOpening; // negotiation, after it
};

std::optional<QString> reverseName(const QString& address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    inet_pton(AF_INET, address.toLatin1().constData(), &peer.sin_addr);
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return std::nullopt;
    return QString::fromUtf8(name);
}

bool smbclientList(const QString& target) {
    QProcess smbclient;
    // NT1 as the lowest dialect: the loop lists the hosts that speak only SMB1 too.
    smbclient.start(QStringLiteral("smbclient"), {"-L", target, "-N", "-g", "--option=client min protocol=NT1"});
    return smbclient.waitForFinished(60000) && smbclient.exitCode() == 0;
}

QString octet4(int n) {
    return QStringLiteral("192.168.1.%1").arg(n);
}

double seconds(std::chrono::milliseconds ms) {
    return double(ms.count()) / 1000.0;
}

// The sign-in scans: the lab scanned anonymously, with a Kerberos ticket of the realm its modern
// hosts are named in (BENCH.TEST: pcNN.bench.test, plain guest hosts that need no sign-in), and with
// a password saved in the desktop's keyring for one host set up like Windows 10/11, side by side in
// rounds, so that the machine's load falls on all three alike.
constexpr char kBenchRealm[] = "BENCH.TEST";
// The realm's KDC: an address of the lab where nothing listens, which turns every request away at
// once, as a KDC that knows no service principal for a guest host answers at once.
constexpr char kBenchKdc[] = "192.168.1.1";
const QString kWindowsAddress = QStringLiteral("192.168.1.90");
const QString kWindowsName = QStringLiteral("winpc");
const QString kWindowsUser = QStringLiteral("benchuser");
const QStringList kWindowsShares{QStringLiteral("Docs"), QStringLiteral("Projects")};

enum SignInCase { Anonymous, Ticket, Password, kSignInCases };
const char* const kSignInTitles[kSignInCases] = {"anonymous", "with a ticket of the lab's realm",
                                                 "with a password saved for one host"};

struct SignInFigures {
    QList<std::chrono::milliseconds> took[kSignInCases];
    bool exact[kSignInCases] = {true, true, true};
    bool ran[kSignInCases] = {false, false, false};
    int kerberosListings = 0; // listings asked with the ticket, in the last ticket scan
    int hostsInRealm = 0;
    QString skipped; // why a case was left out
};

std::chrono::milliseconds median(QList<std::chrono::milliseconds> values) {
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return std::chrono::milliseconds(0);
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double medianRatio(const QList<std::chrono::milliseconds>& of, const QList<std::chrono::milliseconds>& against) {
    QList<double> ratios;
    for (qsizetype i = 0; i < std::min(of.size(), against.size()); ++i)
        ratios << double(of[i].count()) / double(std::max<qint64>(1, against[i].count()));
    std::sort(ratios.begin(), ratios.end());
    if (ratios.isEmpty())
        return 0;
    const qsizetype middle = ratios.size() / 2;
    return ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
}

// Kerberos settings of the benchmark's own (the realm and its KDC, nothing looked up in DNS) and
// one credential cache for the whole run, as a desktop session names one; false when they cannot
// be written. Set before the helpers that list with the ticket start, which inherit them.
bool useBenchKerberos(const QTemporaryDir& folder) {
    QFile config(folder.filePath(QStringLiteral("krb5.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(
        QStringLiteral("[libdefaults]\n    default_realm = %1\n    dns_lookup_realm = false\n"
                       "    dns_lookup_kdc = false\n    rdns = false\n[realms]\n    %1 = {\n"
                       "        kdc = %2\n    }\n[domain_realm]\n    .%3 = %1\n")
            .arg(QLatin1String(kBenchRealm), QLatin1String(kBenchKdc), QString::fromLatin1(kBenchRealm).toLower())
            .toUtf8());
    config.close();
    qputenv("KRB5_CONFIG", QFile::encodeName(config.fileName()));
    qputenv("KRB5CCNAME", "FILE:" + QFile::encodeName(folder.filePath(QStringLiteral("ccache"))));
    return true;
}

// The Windows-like host, started and stopped with tests/lab/windows-peer.sh.
class WindowsPeer {
public:
    bool start(const QByteArray& password) {
        m_script =
            QFileInfo(qEnvironmentVariable("ORLISK_LAB_SCRIPT")).absolutePath() + QStringLiteral("/windows-peer.sh");
        if (!m_folder.isValid() || !QFileInfo::exists(m_script))
            return false;
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedChannels);
        peer.start(m_script,
                   QStringList{QStringLiteral("start"), m_folder.path(), kWindowsAddress, kWindowsName, kWindowsUser} +
                       kWindowsShares);
        if (!peer.waitForStarted())
            return false;
        peer.write(password + '\n');
        peer.closeWriteChannel();
        m_started = peer.waitForFinished(60000) && peer.exitStatus() == QProcess::NormalExit && peer.exitCode() == 0;
        return m_started;
    }
    ~WindowsPeer() {
        if (!m_script.isEmpty())
            QProcess::execute(m_script, {QStringLiteral("stop"), m_folder.path()});
    }

private:
    QTemporaryDir m_folder;
    QString m_script;
    bool m_started = false;
};

// `rounds` rounds of the three scans of the whole lab, in an order that turns each round, with a
// probe of the program's own services (one pool of helpers, the desktop's keyring on the session
// bus the benchmark runs on). The ticket is written before each ticket scan and removed after it,
// as kinit and kdestroy do; the password is saved before each password scan and cleared after it.
SignInFigures signInScans(TMainForm& form, const lab::Table& table, int rounds) {
    SignInFigures figures;
    for (const lab::Host& host : table.named())
        figures.hostsInRealm += host.hasServer() && scanner::liesInRealm(host.name, QLatin1String(kBenchRealm));
    QTemporaryDir kerberos;
    if (!kerberos.isValid() || !useBenchKerberos(kerberos)) {
        figures.skipped = QStringLiteral("no Kerberos settings could be written");
        return figures;
    }
    const QString cache = kerberos.filePath(QStringLiteral("ccache"));

    const QByteArray password = "Bench-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + "-9a!";
    TestKeyring keyring;
    WindowsPeer windows;
    bool withPassword = false;
    if (const QString why = TestKeyring::whyNot(); !why.isEmpty())
        figures.skipped = QStringLiteral("the scan with a saved password is left out: ") + why;
    else if (!keyring.start("unlock-bench"))
        figures.skipped = QStringLiteral("the scan with a saved password is left out: the keyring did not start");
    else if (!windows.start(password))
        figures.skipped =
            QStringLiteral("the scan with a saved password is left out: the Windows-like host did not start");
    else
        withPassword = true;

    scanner::OrliskServices orlisk = scanner::orliskServices();
    scanner::ProbeServices services = orlisk.probeServices;
    const auto kerberosListings = std::make_shared<std::atomic<int>>(0);
    services.listShares = [real = services.listShares, kerberosListings](const sharelister::ListingRequest& request) {
        if (request.signIn.kind == sharelister::LogonKind::Kerberos)
            ++*kerberosListings;
        return real(request);
    };
    form.setHostProbe(scanner::hostProbe(services));
    lab::setRange(form, QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.254"));

    QList<lab::Node> locked = table.expectedNodes();
    QList<lab::Node> unlocked = locked;
    if (withPassword) {
        locked << lab::Node{kWindowsName, {}};
        unlocked << lab::Node{kWindowsName, kWindowsShares + QStringList{QStringLiteral("IPC$")}};
    }
    std::sort(locked.begin(), locked.end());
    std::sort(unlocked.begin(), unlocked.end());

    // The new pool's helpers start, and the Windows-like host's server its workers: paid by neither.
    lab::scan(form, 120s);
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < kSignInCases; ++step) {
            const auto which = SignInCase((round + step) % kSignInCases);
            if (which == Password && !withPassword)
                continue;
            if (which == Ticket && !writeTicketCache(cache, "bench", kBenchRealm)) {
                figures.skipped = QStringLiteral("no credential cache could be written");
                continue;
            }
            if (which == Password && !keyring.store(kWindowsName, kWindowsUser, QString(), password)) {
                figures.skipped = QStringLiteral("the password could not be saved");
                continue;
            }
            *kerberosListings = 0;
            const std::optional<std::chrono::milliseconds> took = lab::scan(form, 120s);
            QFile::remove(cache);
            if (which == Password)
                keyring.clear(kWindowsName);
            if (!took) {
                std::fprintf(stderr, "the %s scan did not end within 120 s\n", kSignInTitles[which]);
                figures.exact[which] = false;
                continue;
            }
            figures.ran[which] = true;
            figures.took[which] << *took;
            figures.exact[which] &= lab::shownNodes(form) == (which == Password ? unlocked : locked);
            if (which == Ticket)
                figures.kerberosListings = *kerberosListings;
        }
    }
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    // --full: more rounds of the sign-in scans, for steadier medians; --no-sign-in: none of them.
    const auto given = [&](const char* option) {
        return std::any_of(argv + 1, argv + argc, [&](const char* argument) { return qstrcmp(argument, option) == 0; });
    };
    const int signInRounds = given("--no-sign-in") ? 0 : given("--full") ? 15 : 5;
    widgets::Application app(argc, argv);
    QString why;
    const lab::Table table = lab::enterLab(&why);
    if (table.hosts().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }

    int smbAddresses = 0, refusedNames = 0;
    bool silentHost = false;
    QSet<QString> servers, smb1Only;
    for (const lab::Host& host : table.hosts()) {
        smbAddresses += host.hasServer();
        refusedNames += !host.name.isEmpty() && host.server == QLatin1String("-");
        silentHost |= host.isSilent();
        if (host.server.endsWith(QLatin1String(":NT1")))
            smb1Only.insert(host.address);
    }
    const QStringList tarpits = table.tarpits();
    const QStringList stallers = table.stallers();
    std::printf("== Orlisk scan of 192.168.1.1-254: %d SMB addresses (%lld speak only SMB1), %d named without a "
                "server, %s silent host, %lld tarpit hosts, %lld hosts that stall after the negotiation\n",
                smbAddresses, static_cast<long long>(smb1Only.size()), refusedNames,
                silentHost ? "with the" : "without a", static_cast<long long>(tarpits.size()),
                static_cast<long long>(stallers.size()));

    // A fresh server's first listing starts its RPC workers: half a second that neither side pays.
    for (const lab::Host& host : table.hosts()) {
        if (host.hasServer() && !servers.contains(host.server)) {
            servers.insert(host.server);
            if (!smbclientList("//" + host.address))
                std::fprintf(stderr, "warning: warming up %s failed\n", qPrintable(host.address));
        }
    }

    TimedProbe timed;
    TMainForm form;
    form.setHostProbe(timed.probe());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    const QList<lab::Node> expected = table.expectedNodes();

    // The first scan starts the share-listing helpers, as the first Scan after starting Orlisk
    // does; the second finds them running.
    // A third scan, with the helpers running, while the tarpit hosts accept and never answer; a
    // fourth while the stalling hosts answer the negotiation and then nothing more.
    MemorySampler sampler;
    ScanFigures scans[4];
    std::unique_ptr<lab::Tarpit> tarpit;
    std::unique_ptr<lab::Staller> staller;
    const auto holdTarpits = [&] {
        tarpit = std::make_unique<lab::Tarpit>(tarpits);
        if (!tarpit->listening())
            std::fprintf(stderr, "tarpits: %s\n", qPrintable(tarpit->error()));
        return tarpit->listening();
    };
    for (int i = 0; i < 4; ++i) {
        if (i == 2 && !holdTarpits())
            return 1;
        if (i == 3) {
            tarpit.reset();
            staller = std::make_unique<lab::Staller>(stallers, table.firstServer());
            if (!staller->listening()) {
                std::fprintf(stderr, "stallers: %s\n", qPrintable(staller->error()));
                return 1;
            }
        }
        timed.reset();
        sampler.takePeakHelpers();
        const std::optional<std::chrono::milliseconds> took = lab::scan(form, 300s);
        if (!took) {
            std::fprintf(stderr, "the scan did not end within 300 s\n");
            return 1;
        }
        scans[i] = {*took,
                    timed.slowest([](const QString&) { return true; }),
                    timed.slowest([&](const QString& address) { return !smb1Only.contains(address); }),
                    timed.slowest([&](const QString& address) { return smb1Only.contains(address); }),
                    int(form.FoundCount),
                    lab::shownNodes(form) == expected,
                    sampler.takePeakHelpers(),
                    timed.slowestOpening()};
        // Said at once, so that a run cut short by its time-out still shows what it measured.
        std::printf("scan %d: %.3f s, %d hosts shown, at most %d helpers\n", i + 1, seconds(scans[i].took),
                    scans[i].found, scans[i].mostHelpers);
        if (!scans[i].exact) {
            const QStringList shown = lab::describe(lab::shownNodes(form));
            for (const QString& node : lab::describe(expected))
                if (!shown.contains(node))
                    std::printf("  not shown: %s\n", qPrintable(node.left(60)));
        }
        std::fflush(stdout);
    }
    const int stallsNegotiated = staller ? staller->negotiated() : 0;
    // A scan of five honest hosts alone, then the same scan pressed while a scan of the tarpits has
    // just begun (abandoned), then thirty presses of Scan half a second apart over the whole range
    // with the tarpits, watching the process's threads and how long the window stays unanswered.
    // Timed from the press until this scan has shown its five hosts and counted out, whatever
    // workers of the abandoned scan are still ending.
    const auto honestScan = [&form]() -> std::optional<std::chrono::milliseconds> {
        QElapsedTimer clock;
        clock.start();
        form.BitBtn1Click();
        if (!QTest::qWaitFor([&] { return form.FoundCount == 5 && form.ThreadCount == 0; }, 120000))
            return std::nullopt;
        const std::chrono::milliseconds took(clock.elapsed());
        if (!QTest::qWaitFor([] { return TScanThread::liveCount() == 0; }, 120000))
            std::fprintf(stderr, "warning: workers of earlier scans still ran after 120 s\n");
        return took;
    };
    const QString honestFrom = QStringLiteral("192.168.1.11"), honestTo = QStringLiteral("192.168.1.15");
    lab::setRange(form, honestFrom, honestTo);
    const std::optional<std::chrono::milliseconds> honestAlone = honestScan();
    // Pressed while the hosts of the earlier range are being listed and stall, then while they
    // have not answered the negotiation yet.
    std::optional<std::chrono::milliseconds> honestAfterStallers;
    if (!stallers.isEmpty()) {
        lab::setRange(form, stallers.first(), stallers.last());
        form.BitBtn1Click();
        QTest::qWait(1000);
        lab::setRange(form, honestFrom, honestTo);
        honestAfterStallers = honestScan();
        if (honestAfterStallers)
            std::printf("5 honest hosts pressed 1 s after a scan of the stalling hosts: %.3f s\n",
                        seconds(*honestAfterStallers));
        std::fflush(stdout);
    }
    staller.reset();
    std::optional<std::chrono::milliseconds> honestAfter;
    if (!tarpits.isEmpty()) {
        if (!holdTarpits())
            return 1;
        lab::setRange(form, tarpits.first(), tarpits.last());
        form.BitBtn1Click();
        QTest::qWait(500);
        lab::setRange(form, honestFrom, honestTo);
        honestAfter = honestScan();
    }
    int mostThreads = 0;
    qint64 longestPause = 0;
    {
        lab::setRange(form, QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.254"));
        QElapsedTimer sincePass;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            longestPause = std::max(longestPause, sincePass.restart());
            mostThreads = std::max<int>(mostThreads, int(statusKb(QCoreApplication::applicationPid(), "Threads:")));
        });
        sincePass.start();
        watch.start(20);
        for (int press = 0; press < 30; ++press) {
            form.BitBtn1Click();
            QTest::qWait(500);
        }
        lab::scan(form, 120s);
    }
    tarpit.reset();
    qint64 peakKb = sampler.stop();
    // Each process's own peak, summed: never below the peak of the sum.
    peakKb = std::max(peakKb, summedKb("VmHWM:"));

    QElapsedTimer clock;
    clock.start();
    int listed = 0;
    for (int n = 1; n <= 254; ++n) {
        if (const std::optional<QString> name = reverseName(octet4(n)))
            listed += smbclientList(*name);
    }
    const std::chrono::milliseconds loopTime(clock.elapsed());

    const SignInFigures signIn = signInRounds > 0 ? signInScans(form, table, signInRounds) : SignInFigures{};

    const char* const titles[4] = {"first scan, helpers starting", "second scan, helpers running",
                                   "third scan, with the tarpits", "fourth scan, with the stalling hosts"};
    double ratios[4];
    for (int i = 0; i < 4; ++i) {
        const ScanFigures& figures = scans[i];
        ratios[i] = double(loopTime.count()) / double(std::max<qint64>(1, figures.took.count()));
        std::printf("Orlisk %s (offscreen window, Scan until the running count is 0): %7.3f s, %.1fx faster\n",
                    titles[i], seconds(figures.took), ratios[i]);
        std::printf("  hosts shown: %d of %lld expected, tree %s; slowest single probe %.3f s at %s; at most %d "
                    "helpers\n",
                    figures.found, static_cast<long long>(expected.size()), figures.exact ? "exact" : "WRONG",
                    seconds(figures.slowest.first), qPrintable(figures.slowest.second), figures.mostHelpers);
        if (!smb1Only.isEmpty())
            std::printf(
                "  slowest probe without the SMB1-only hosts %.3f s at %s; slowest SMB1-only host %.3f s at %s\n",
                seconds(figures.slowestModern.first), qPrintable(figures.slowestModern.second),
                seconds(figures.slowestSmb1.first), qPrintable(figures.slowestSmb1.second));
        std::printf("  slowest answer to the negotiation %.3f s, to the request after it %.3f s\n",
                    seconds(figures.slowestOpening.first), seconds(figures.slowestOpening.second));
    }
    const double tarpitRatio = double(scans[2].took.count()) / double(std::max<qint64>(1, scans[1].took.count()));
    std::printf("With %lld tarpit hosts: %.3f s against %.3f s without them, %.2fx\n",
                static_cast<long long>(tarpits.size()), seconds(scans[2].took), seconds(scans[1].took), tarpitRatio);
    const double stallerRatio = double(scans[3].took.count()) / double(std::max<qint64>(1, scans[1].took.count()));
    std::printf("With %lld hosts that stall after the negotiation (%d negotiations answered): %.3f s against %.3f s "
                "without them, %.2fx\n",
                static_cast<long long>(stallers.size()), stallsNegotiated, seconds(scans[3].took),
                seconds(scans[1].took), stallerRatio);
    if (honestAlone && honestAfterStallers)
        std::printf("5 honest hosts: %.3f s alone, %.3f s pressed 1 s after a scan of %lld stalling hosts, %.2fx\n",
                    seconds(*honestAlone), seconds(*honestAfterStallers), static_cast<long long>(stallers.size()),
                    double(honestAfterStallers->count()) / double(std::max<qint64>(1, honestAlone->count())));
    if (honestAlone && honestAfter)
        std::printf("5 honest hosts: %.3f s alone, %.3f s pressed just after a scan of %lld tarpit hosts, %.2fx\n",
                    seconds(*honestAlone), seconds(*honestAfter), static_cast<long long>(tarpits.size()),
                    double(honestAfter->count()) / double(std::max<qint64>(1, honestAlone->count())));
    if (!signIn.skipped.isEmpty())
        std::printf("warning: %s\n", qPrintable(signIn.skipped));
    const std::chrono::milliseconds anonymousMedian = median(signIn.took[Anonymous]);
    for (int which = 0; which < kSignInCases; ++which) {
        if (!signIn.ran[which])
            continue;
        QStringList each;
        for (const std::chrono::milliseconds took : signIn.took[which])
            each << QString::number(seconds(took), 'f', 3);
        std::printf("Sign-in scan %s: median %.3f s of %lld (%s), tree %s", kSignInTitles[which],
                    seconds(median(signIn.took[which])), static_cast<long long>(signIn.took[which].size()),
                    qPrintable(each.join(QStringLiteral(", "))), signIn.exact[which] ? "exact" : "WRONG");
        if (which != Anonymous)
            std::printf("; %.2fx the anonymous median, %.2fx as the median of each round's ratio (target <= %.1fx)",
                        double(median(signIn.took[which]).count()) /
                            double(std::max<qint64>(1, anonymousMedian.count())),
                        medianRatio(signIn.took[which], signIn.took[Anonymous]), kTicketTarget);
        std::printf("\n");
    }
    if (signIn.ran[Ticket])
        std::printf("  with the ticket, %d listings were asked with Kerberos; %d listed hosts are named in %s\n",
                    signIn.kerberosListings, signIn.hostsInRealm, kBenchRealm);
    std::printf("30 presses of Scan 0.5 s apart over the range with the tarpits: at most %d threads, the window "
                "unanswered for at most %lld ms\n",
                mostThreads, longestPause);
    std::printf("Sequential loop (reverse lookup each, smbclient -L for %d named, %d listed): %7.3f s\n",
                int(table.named().size()), listed, seconds(loopTime));
    std::printf("Peak memory, scanner and helpers summed: %.1f MB\n", double(peakKb) / 1024.0);
    std::printf("Targets: loop / Orlisk >= %.0fx on the first scan; peak memory < %lld MB; with the tarpits <= %.0fx "
                "and with the stalling hosts <= %.0fx the scan without them\n",
                kSpeedTarget, static_cast<long long>(kMemoryTargetKb / 1024), kTarpitTarget, kStallerTarget);

    if (!scans[0].exact || !scans[1].exact || !scans[2].exact || !scans[3].exact || !signIn.exact[Anonymous] ||
        !signIn.exact[Ticket] || !signIn.exact[Password])
        return 1;
    if (kSanitized) {
        std::printf("(sanitizer build: figures printed, targets not checked)\n");
        return 0;
    }
    // Speed and memory are reported, not asserted: on this lab the servers share the cores with
    // the scanner, so the figures say as much about the machine's load as about the code. A wrong
    // tree above is a fault and fails the run.
    if (ratios[0] < kSpeedTarget)
        std::printf("MISSED: Orlisk's first scan is only %.1fx faster than the loop\n", ratios[0]);
    if (peakKb >= kMemoryTargetKb)
        std::printf("MISSED: peak memory %.1f MB\n", double(peakKb) / 1024.0);
    for (const SignInCase which : {Ticket, Password}) {
        const double ratio = medianRatio(signIn.took[which], signIn.took[Anonymous]);
        if (signIn.ran[which] && ratio > kTicketTarget)
            std::printf("MISSED: the scan %s took %.2fx the anonymous scan\n", kSignInTitles[which], ratio);
    }
    if (!tarpits.isEmpty() && tarpitRatio > kTarpitTarget)
        std::printf("MISSED: the scan with the tarpits took %.2fx the scan without them\n", tarpitRatio);
    if (!stallers.isEmpty() && stallerRatio > kStallerTarget)
        std::printf("MISSED: the scan with the stalling hosts took %.2fx the scan without them\n", stallerRatio);
    return 0;
}
