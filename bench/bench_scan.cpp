// SPDX-License-Identifier: GPL-3.0-or-later
// Orlisk's scan of the default range against the lab's Samba servers, measured against the obvious
// sequential loop over the same addresses: a reverse lookup each and `smbclient -L NAME -N -g` for
// every named host. Prints both times, their ratio, the slowest single probe (with and without the
// hosts that speak only SMB1) and the peak memory of the scanner with its helper processes; then the
// same scan while the lab's tarpit hosts accept connections and never answer, against the scan
// without them, and the same scan while the lab's stalling hosts answer the negotiation and then
// nothing more. Runs inside a lab (bench/scan-bench.sh).

#include "platform/widgets/Application.h"
#include "scanner/HostProbe.h"
#include "scanner/Unit1.h"
#include "tests/lab/LabScan.h"
#include "tests/lab/LabSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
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
            record(std::chrono::milliseconds(clock.elapsed()), worker.Address);
        };
    }

    void reset() {
        const std::lock_guard lock(m_mutex);
        m_took.clear();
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
    void record(std::chrono::milliseconds took, quint32 address) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &address, text, sizeof text);
        const std::lock_guard lock(m_mutex);
        m_took.insert(QString::fromLatin1(text), took);
    }

    std::mutex m_mutex;
    QHash<QString, std::chrono::milliseconds> m_took;
};

struct ScanFigures {
    std::chrono::milliseconds took{0};
    std::pair<std::chrono::milliseconds, QString> slowest;       // every address
    std::pair<std::chrono::milliseconds, QString> slowestModern; // without the SMB1-only hosts
    std::pair<std::chrono::milliseconds, QString> slowestSmb1;   // the SMB1-only hosts alone
    int found = 0;
    bool exact = false;
    int mostHelpers = 0;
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

// A credential cache that holds a ticket-granting ticket of a realm none of the lab's hosts is in,
// as a user who signed in to a domain holds one while scanning a network of other hosts. The
// ticket is never used: nothing in the lab asks for it. Its path, or nothing.
std::optional<QByteArray> writeOutsideRealmTicket(const QString& folder) {
    const QByteArray path = "FILE:" + QFile::encodeName(folder) + "/ccache";
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0)
        return std::nullopt;
    krb5_ccache cache = nullptr;
    krb5_creds credentials{};
    bool written = krb5_cc_resolve(context, path.constData(), &cache) == 0 &&
                   krb5_parse_name(context, "bench@BENCH.TEST", &credentials.client) == 0 &&
                   krb5_parse_name(context, "krbtgt/BENCH.TEST@BENCH.TEST", &credentials.server) == 0 &&
                   krb5_cc_initialize(context, cache, credentials.client) == 0;
    if (written) {
        credentials.times.authtime = credentials.times.starttime = krb5_timestamp(std::time(nullptr));
        credentials.times.endtime = credentials.times.starttime + 3600;
        static char ticket[] = "ticket";
        credentials.ticket.data = ticket;
        credentials.ticket.length = sizeof ticket - 1;
        written = krb5_cc_store_cred(context, cache, &credentials) == 0;
        credentials.ticket.data = nullptr;
    }
    krb5_free_principal(context, credentials.client);
    krb5_free_principal(context, credentials.server);
    if (cache)
        krb5_cc_close(context, cache);
    krb5_free_context(context);
    return written ? std::optional(path) : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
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
                    sampler.takePeakHelpers()};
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
    // The second scan once more, while the user holds a Kerberos ticket of a realm none of the lab's
    // hosts is in: every host needs no sign-in and is still listed anonymously at its address. The
    // scanner reads the ticket again only a few seconds after it last did: the scan waits for that.
    std::optional<ScanFigures> ticketScan;
    QTemporaryDir ticketFolder;
    if (const std::optional<QByteArray> cache = writeOutsideRealmTicket(ticketFolder.path())) {
        // Like the second scan, without the tarpits and the stalling hosts; the stalling hosts
        // listen again afterwards.
        tarpit.reset();
        staller.reset();
        const QByteArray before = qgetenv("KRB5CCNAME");
        qputenv("KRB5CCNAME", *cache);
        QTest::qWait(6000);
        timed.reset();
        if (const std::optional<std::chrono::milliseconds> took = lab::scan(form, 300s))
            ticketScan = ScanFigures{*took,
                                     timed.slowest([](const QString&) { return true; }),
                                     {},
                                     {},
                                     int(form.FoundCount),
                                     lab::shownNodes(form) == expected,
                                     sampler.takePeakHelpers()};
        before.isNull() ? qunsetenv("KRB5CCNAME") : qputenv("KRB5CCNAME", before);
        if (!stallers.isEmpty())
            staller = std::make_unique<lab::Staller>(stallers, table.firstServer());
    } else {
        std::fprintf(stderr, "warning: no credential cache could be written; the scan with a ticket is left out\n");
    }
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
    if (ticketScan)
        std::printf("With a Kerberos ticket of another realm: %.3f s against %.3f s without one, %.2fx (target <= "
                    "%.1fx); hosts shown: %d, tree %s\n",
                    seconds(ticketScan->took), seconds(scans[1].took),
                    double(ticketScan->took.count()) / double(std::max<qint64>(1, scans[1].took.count())),
                    kTicketTarget, ticketScan->found, ticketScan->exact ? "exact" : "WRONG");
    std::printf("30 presses of Scan 0.5 s apart over the range with the tarpits: at most %d threads, the window "
                "unanswered for at most %lld ms\n",
                mostThreads, longestPause);
    std::printf("Sequential loop (reverse lookup each, smbclient -L for %d named, %d listed): %7.3f s\n",
                int(table.named().size()), listed, seconds(loopTime));
    std::printf("Peak memory, scanner and helpers summed: %.1f MB\n", double(peakKb) / 1024.0);
    std::printf("Targets: loop / Orlisk >= %.0fx on the first scan; peak memory < %lld MB; with the tarpits <= %.0fx "
                "and with the stalling hosts <= %.0fx the scan without them\n",
                kSpeedTarget, static_cast<long long>(kMemoryTargetKb / 1024), kTarpitTarget, kStallerTarget);

    if (!scans[0].exact || !scans[1].exact || !scans[2].exact || !scans[3].exact || (ticketScan && !ticketScan->exact))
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
    if (ticketScan && double(ticketScan->took.count()) > kTicketTarget * double(scans[1].took.count()))
        std::printf("MISSED: the scan with a ticket took more than %.1fx the scan without one\n", kTicketTarget);
    if (!tarpits.isEmpty() && tarpitRatio > kTarpitTarget)
        std::printf("MISSED: the scan with the tarpits took %.2fx the scan without them\n", tarpitRatio);
    if (!stallers.isEmpty() && stallerRatio > kStallerTarget)
        std::printf("MISSED: the scan with the stalling hosts took %.2fx the scan without them\n", stallerRatio);
    return 0;
}
