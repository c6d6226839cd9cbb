// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile loads against the messenger's window in a process of its own, on loopback, each followed
// by one real message: idle connections, slowloris connections, one endless stream, one huge
// message, a message of line feeds, a line without a break opportunity, a storm of resets, and the
// loads on the memory of open connections (many connections each passing 1 MiB and staying open,
// many 1 MiB messages at once, one message of C1 controls).
// For each it prints the receiver's peak memory (VmHWM) and open descriptors and the time until the
// following message shows, beside the same figures for a plain accept-and-discard sink under the
// same load. A missed target is printed as MISSED; the run fails only when a receiver dies or the
// following message never shows.
//
//   bench_hostile            a round that keeps CI time modest
//   bench_hostile --full     the full sizes (10,000 idle, 2,000 slowloris, 300 MiB, 60,000 resets,
//                            1,000 open connections of 1 MiB, 300 messages of 1 MiB...)
//   bench_hostile --load TEXT   only the loads whose name holds TEXT
//   bench_hostile --layout-only [--full]   only the layout loads (64 KiB each, 1 MiB with --full)
//
// The layout loads (a section of their own below) are messages whose text costs the history's
// layout: every class of space and separator, joiners, combining floods, right-to-left and mixed
// scripts, emoji sequences and random code points; for each, the time until the following message
// shows, beside the sink's.
//
// The same executable is the receiver (--receiver: the window with sound and taskbar faked; its
// error boxes are real and answered after kBoxAnswerMs) and the sink (--sink).

#include "messenger/MessageServer.h"
#include "messenger/Unit1.h"
#include "platform/widgets/Application.h"
#include "tests/support/FakeMessengerServices.h"
#include "tests/support/LoopbackClient.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr char kProbeMark[] = "BENCHPROBE";
constexpr int kBoxAnswerMs = 20;          // how long the receiver leaves an error box open
constexpr double kShowTarget = 1.0;       // seconds until the following message shows
constexpr int kProbeTimeoutSeconds = 240; // after this the message counts as lost

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Writes `total` bytes of a repeated piece.
bool sendRepeated(int fd, const QByteArray& piece, qint64 total) {
    QByteArray block;
    while (block.size() < 1024 * 1024)
        block += piece;
    for (qint64 sent = 0; sent < total;) {
        const qint64 n = qMin<qint64>(block.size(), total - sent);
        if (!sendAll(fd, block.constData(), size_t(n)))
            return false;
        sent += n;
    }
    return true;
}

// Reads a status field of a process in kB ("VmHWM:").
long statusKb(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

int openDescriptors(qint64 pid) {
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// ---- the receiver: the messenger's window ----

int runReceiver(int argc, char** argv) {
    widgets::Application app(argc, argv);
    TForm1 window(FakeMessengerServices().forPort(0));
    window.show();
    // A user who answers every error box shortly after it opens.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    answer.start(kBoxAnswerMs);
    // Connected after the window's own handler, so it runs once the line is in the history.
    QObject::connect(window.ServerSocket1, &messenger::MessageServer::messageReceived, [&](const QString& line) {
        const qsizetype mark = line.indexOf(QLatin1String(kProbeMark));
        if (mark < 0)
            return;
        window.Memo1->viewport()->repaint(); // shown means drawn
        std::printf("SHOWN %s %lld\n", qPrintable(line.mid(mark).section(QLatin1Char(' '), 0, 0)),
                    static_cast<long long>(monotonicNs()));
        std::fflush(stdout);
    });
    std::printf("PORT %d\n", window.ServerSocket1->port());
    std::fflush(stdout);
    return app.exec();
}

// ---- the peer: a plain sink that accepts everything and discards it ----

int runSink() {
    raiseDescriptorLimit();
    const loopback::Listener listener = loopback::listenOnFreePort(SOCK_NONBLOCK);
    std::printf("PORT %d\n", listener.port);
    std::fflush(stdout);
    const int poller = epoll_create1(0);
    epoll_event event{EPOLLIN, {.fd = listener.fd}};
    epoll_ctl(poller, EPOLL_CTL_ADD, listener.fd, &event);
    // The first bytes of each connection, enough to find the probe's mark.
    QHash<int, QByteArray> heads;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        epoll_event ready[256];
        const int count = epoll_wait(poller, ready, 256, -1);
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener.fd) {
                for (int client; (client = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                    epoll_event in{EPOLLIN, {.fd = client}};
                    epoll_ctl(poller, EPOLL_CTL_ADD, client, &in);
                }
                continue;
            }
            ssize_t n;
            while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
                QByteArray& head = heads[fd];
                if (head.size() < 64)
                    head.append(buffer.data(), qMin<ssize_t>(n, 64));
            }
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                const QByteArray head = heads.take(fd);
                const qsizetype mark = head.indexOf(kProbeMark);
                if (mark >= 0) {
                    std::printf("SHOWN %s %lld\n", head.mid(mark).split(' ').value(0).constData(),
                                static_cast<long long>(monotonicNs()));
                    std::fflush(stdout);
                }
                ::close(fd);
            }
        }
    }
}

// ---- the loads ----

// A load runs on its own threads from start() until stop(); delivered() tells when all of it has
// been written, so that the following message goes after it.
struct Load {
    std::atomic<bool> stopping{false};
    std::atomic<bool> delivered{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    std::vector<int> held; // connections kept open until the end
    void stop() {
        stopping = true;
        for (std::thread& t : threads)
            t.join();
        for (int fd : held)
            ::close(fd);
    }
};

struct Scenario {
    const char* name;
    QString size;
    std::function<void(Load&, quint16 port)> start;
};

// Connections that send nothing and stay open.
void idleConnections(Load& load, quint16 port, int count) {
    load.threads.emplace_back([&load, port, count] {
        std::vector<int> fds;
        for (int i = 0; i < count && !load.stopping; ++i) {
            const int fd = loopback::connectTo(port);
            if (fd < 0)
                ++load.failures;
            else
                fds.push_back(fd);
        }
        load.held = fds;
        load.delivered = true;
    });
}

// Connections that each send one byte now and then, never ending their message.
void slowlorisConnections(Load& load, quint16 port, int count) {
    load.threads.emplace_back([&load, port, count] {
        std::vector<int> fds;
        for (int i = 0; i < count && !load.stopping; ++i) {
            const int fd = loopback::connectTo(port);
            if (fd >= 0)
                fds.push_back(fd);
        }
        const qint64 started = monotonicNs();
        for (int round = 0; !load.stopping; ++round) {
            for (int fd : fds)
                ::send(fd, "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (monotonicNs() - started > 2'000'000'000LL)
                load.delivered = true; // a few rounds in, while they keep trickling
            for (int i = 0; i < 10 && !load.stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        load.held = fds;
    });
}

// One connection that writes `bytes` and then closes (a message) or stays open (a stream).
void oneConnection(Load& load, quint16 port, QByteArray piece, qint64 bytes, bool close) {
    load.threads.emplace_back([&load, port, piece, bytes, close] {
        const int fd = loopback::connectTo(port);
        if (fd < 0 || !sendRepeated(fd, QByteArrayLiteral("127.0.0.1\\BENCH>"), 16) || !sendRepeated(fd, piece, bytes))
            ++load.failures;
        if (close) {
            ::close(fd);
        } else {
            load.held.push_back(fd);
        }
        load.delivered = true;
    });
}

// Connections that send a few bytes and then reset, from two threads.
void resetStorm(Load& load, quint16 port, int count) {
    auto remaining = std::make_shared<std::atomic<int>>(count);
    auto running = std::make_shared<std::atomic<int>>(2);
    for (int t = 0; t < 2; ++t) {
        load.threads.emplace_back([&load, port, remaining, running] {
            while (!load.stopping && remaining->fetch_sub(1) > 0) {
                const int fd = loopback::connectTo(port);
                if (fd < 0) {
                    ++load.failures;
                    continue;
                }
                ::send(fd, "127.0.0.1\\RST>", 14, MSG_NOSIGNAL);
                loopback::resetConnection(fd);
            }
            if (running->fetch_sub(1) == 1)
                load.delivered = true;
        });
    }
}

// ---- loads on the memory of open connections ----

// Connections that each send one byte, wait until all have, then send `bytes` and stay open.
void openConnectionsEachSending(Load& load, quint16 port, int count, qint64 bytes) {
    load.threads.emplace_back([&load, port, count, bytes] {
        std::vector<int> fds;
        for (int i = 0; i < count && !load.stopping; ++i) {
            const int fd = loopback::connectTo(port);
            if (fd < 0 || !sendAll(fd, "1", 1))
                ++load.failures;
            if (fd >= 0)
                fds.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int fd : fds) {
            if (load.stopping || !sendRepeated(fd, "filler words of a long message ", bytes))
                ++load.failures;
        }
        load.held = fds;
        load.delivered = true;
    });
}

// Connections that all send a whole message of `bytes` before any of them closes.
void messagesAtOnce(Load& load, quint16 port, int count, qint64 bytes) {
    load.threads.emplace_back([&load, port, count, bytes] {
        std::vector<int> fds;
        for (int i = 0; i < count && !load.stopping; ++i) {
            const int fd = loopback::connectTo(port);
            if (fd < 0 || !sendRepeated(fd, QByteArrayLiteral("127.0.0.1\\BENCH>"), 16) ||
                !sendRepeated(fd, "filler words of a long message ", bytes))
                ++load.failures;
            if (fd >= 0)
                fds.push_back(fd);
        }
        for (int fd : fds)
            ::close(fd);
        load.delivered = true;
    });
}

// The loads that once grew the receiver's memory past its bounds, each with its target in MB.
std::vector<std::pair<Scenario, long>> memoryLoads(bool full) {
    const int openConnections = full ? 1000 : 50;
    const int messages = full ? 300 : 20;
    // One message of C1 control characters (U+0080..U+009F in UTF-8), each shown as a placeholder.
    QByteArray controls;
    for (char16_t c = 0x80; c <= 0x9F; ++c)
        controls += QString(QChar(c)).toUtf8();
    return {
        {{"open, 1 MiB each", QString::number(openConnections),
          [=](Load& l, quint16 p) { openConnectionsEachSending(l, p, openConnections, kMiB); }},
         200},
        {{"1 MiB messages at once", QString::number(messages),
          [=](Load& l, quint16 p) { messagesAtOnce(l, p, messages, kMiB); }},
         200},
        {{"C1 controls", QStringLiteral("1 MiB"),
          [=](Load& l, quint16 p) { oneConnection(l, p, controls, kMiB - 16, true); }},
         200},
    };
}

// ---- one run against one receiver ----

struct Figures {
    bool crashed = false;
    bool lost = false;
    double showSeconds = -1;
    long peakKb = -1;
    int peakDescriptors = 0;
    int loadFailures = 0;
};

Figures runAgainst(const QString& mode, const Scenario& scenario, int number) {
    Figures figures;
    QProcess receiver;
    receiver.setProgram(QCoreApplication::applicationFilePath());
    receiver.setArguments({mode});
    // The offscreen platform warns at every box it opens; the figures are what matters here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.warning=false"));
    receiver.setProcessEnvironment(environment);
    receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver.start();
    quint16 port = 0;
    QByteArray output;
    while (port == 0 && receiver.waitForReadyRead(30000)) {
        output += receiver.readAll();
        const qsizetype at = output.indexOf("PORT ");
        const qsizetype end = output.indexOf('\n', at);
        if (at >= 0 && end > at)
            port = quint16(output.mid(at + 5, end - at - 5).toInt());
    }
    if (port == 0) {
        figures.crashed = true;
        return figures;
    }
    const qint64 pid = receiver.processId();
    auto sample = [&] { figures.peakDescriptors = qMax(figures.peakDescriptors, openDescriptors(pid)); };

    Load load;
    scenario.start(load, port);
    while (!load.delivered && receiver.state() == QProcess::Running) {
        receiver.waitForReadyRead(100);
        sample();
    }

    const QByteArray token = kProbeMark + QByteArray::number(number);
    const qint64 sent = monotonicNs();
    if (!loopback::sendPieces(port, {"127.0.0.1\\BENCH>" + token + " the following message"}))
        ++load.failures;

    const QByteArray shownLine = "SHOWN " + token + ' ';
    while (receiver.state() == QProcess::Running && (monotonicNs() - sent) / 1e9 < kProbeTimeoutSeconds) {
        receiver.waitForReadyRead(100);
        output += receiver.readAll();
        sample();
        const qsizetype at = output.indexOf(shownLine);
        const qsizetype end = output.indexOf('\n', at);
        if (at >= 0 && end > at) {
            figures.showSeconds =
                (output.mid(at + shownLine.size(), end - at - shownLine.size()).toLongLong() - sent) / 1e9;
            break;
        }
    }
    figures.peakKb = statusKb(pid, "VmHWM:");
    figures.crashed = receiver.state() != QProcess::Running;
    figures.lost = figures.showSeconds < 0;
    // The receiver goes first, so that no writer of the load can stay blocked on it.
    receiver.kill();
    receiver.waitForFinished(10000);
    load.stop();
    figures.loadFailures = load.failures;
    return figures;
}

// ---- layout loads: text that costs the history's layout, each followed by one message ----
//
// Each load is one message of a generated text: runs of every Unicode space and separator class,
// no-break spaces, joiners, combining floods, right-to-left and mixed scripts, emoji sequences and
// random code points. The text is valid UTF-8 and ends on a character, so that it is read as sent.

// Repeats pieces, in turn, until the UTF-8 text has `size` bytes at most.
QByteArray textOf(const QStringList& pieces, qint64 size) {
    QByteArray text;
    text.reserve(size);
    for (qsizetype i = 0;; ++i) {
        const QByteArray piece = pieces.at(i % pieces.size()).toUtf8();
        if (text.size() + piece.size() > size)
            return text;
        text += piece;
    }
}

QString codePoint(char32_t c) {
    return QString::fromUcs4(&c, 1);
}

// Letters with each character of a list between them: "a<c1>a<c2>...".
QStringList lettersAnd(std::initializer_list<char32_t> between) {
    QStringList pieces;
    for (char32_t c : between)
        pieces << QStringLiteral("a") + codePoint(c);
    return pieces;
}

struct LayoutLoad {
    const char* name;
    QByteArray text;
};

std::vector<LayoutLoad> layoutCorpus(qint64 size) {
    // Space separators (Zs), the line and paragraph separators (Zl, Zp) and the other characters
    // that some code takes for blanks: tab, the Mongolian vowel separator, the zero width space and
    // the byte order mark.
    const std::initializer_list<char32_t> spaces = {0x0020, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002,
                                                    0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                                    0x2009, 0x200A, 0x202F, 0x205F, 0x3000};
    std::vector<LayoutLoad> loads = {
        {"letters only", textOf({QStringLiteral("L")}, size)},
        {"no-break spaces", textOf(lettersAnd({0x00A0}), size)},
        {"narrow no-break", textOf(lettersAnd({0x202F}), size)},
        {"figure spaces", textOf(lettersAnd({0x2007}), size)},
        {"every space (Zs)", textOf(lettersAnd(spaces), size)},
        {"Zl and Zp", textOf(lettersAnd({0x2028, 0x2029}), size)},
        {"other blanks", textOf(lettersAnd({0x0009, 0x180E, 0x200B, 0xFEFF}), size)},
        {"blanks only", textOf(lettersAnd({0x0020}).replaceInStrings(QStringLiteral("a"), QString()), size)},
        {"joiners", textOf(lettersAnd({0x200D, 0x200C, 0x2060, 0x034F}), size)},
        {"combining flood", QByteArray("e") + textOf({codePoint(0x0301)}, size - 1)},
        {"mixed marks", textOf({QStringLiteral("a"), codePoint(0x0301), codePoint(0x0323), codePoint(0x20DD),
                                codePoint(0x0E49), codePoint(0x093F)},
                               size)},
        {"right-to-left words", textOf({QString::fromUtf8("שלום "), QString::fromUtf8("مرحبا ")}, size)},
        {"right-to-left run", textOf({QString::fromUtf8("שלוםمرحبا")}, size)},
        {"mixed scripts", textOf({QString::fromUtf8("abcשלוםمرحبا日本語हिन्दीไทย123")}, size)},
        {"emoji sequences",
         textOf({QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), // woman technologist
                 QString::fromUtf8("\xF0\x9F\x87\xBA\xF0\x9F\x87\xA6"),             // a flag
                 QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"),             // skin tone
                 QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7")},
                size)},
    };
    // Random scalar values, the same in every run.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<char32_t> anywhere(0x20, 0x10FFFF);
    QStringList randomPieces;
    for (int i = 0; i < 4096; ++i) {
        char32_t c;
        do
            c = anywhere(random);
        while (c >= 0xD800 && c <= 0xDFFF);
        randomPieces << codePoint(c);
    }
    loads.push_back({"random code points", textOf(randomPieces, size)});
    return loads;
}

// Each load against the window and the sink; prints one line per load. False when a receiver died
// or a following message was lost.
bool runLayoutLoads(bool full, int& number) {
    const qint64 size = full ? kMiB - 64 : 64 * 1024;
    std::printf("\nlayout loads: one message of %lld bytes each, then one message\n", static_cast<long long>(size));
    std::printf("%-22s | %-11s | %-11s | %-7s | %s\n", "load", "messenger", "sink", "ratio", "target");
    bool whole = true;
    for (const LayoutLoad& load : layoutCorpus(size)) {
        const QByteArray text = load.text;
        const Scenario scenario{load.name, QString::number(text.size()),
                                [text](Load& l, quint16 p) { oneConnection(l, p, text, text.size(), true); }};
        const Figures messenger = runAgainst(QStringLiteral("--receiver"), scenario, ++number);
        const Figures sink = runAgainst(QStringLiteral("--sink"), scenario, ++number);
        const double ratio = sink.showSeconds >= 0 ? messenger.showSeconds / qMax(sink.showSeconds, 0.001) : 0;
        QString verdict =
            QStringLiteral("shown<1s %1")
                .arg(messenger.showSeconds >= 0 && messenger.showSeconds < kShowTarget ? "met" : "MISSED");
        if (messenger.crashed)
            verdict += QStringLiteral(", RECEIVER DIED");
        if (messenger.lost)
            verdict += QStringLiteral(", MESSAGE LOST");
        std::printf("%-22s | %9.3f s | %9.3f s | %7.1f | %s\n", load.name, messenger.showSeconds, sink.showSeconds,
                    ratio, qPrintable(verdict));
        std::fflush(stdout);
        whole = whole && !messenger.crashed && !messenger.lost && !sink.lost;
    }
    return whole;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--receiver") == 0)
            return runReceiver(argc, argv);
        if (qstrcmp(argv[i], "--sink") == 0)
            return runSink();
    }
    QCoreApplication app(argc, argv);
    raiseDescriptorLimit();
    const bool full = app.arguments().contains(QStringLiteral("--full"));
    if (app.arguments().contains(QStringLiteral("--layout-only"))) {
        int number = 0;
        return runLayoutLoads(full, number) ? 0 : 1;
    }

    const int idle = full ? 10000 : 2000;
    const int slowloris = full ? 2000 : 500;
    const qint64 stream = (full ? 300 : 20) * kMiB;
    const qint64 huge = (full ? 300 : 20) * kMiB;
    const qint64 lineFeeds = (full ? 64 : 2) * kMiB;
    const int resets = full ? 60000 : 2000;
    const QByteArray words = "filler words of a long message ";

    // Target for peak memory: 200 MB for the listener's loads, 300 MB for the history's.
    std::vector<std::pair<Scenario, long>> scenarios = {
        {{"idle connections", QString::number(idle), [=](Load& l, quint16 p) { idleConnections(l, p, idle); }}, 200},
        {{"slowloris connections", QString::number(slowloris),
          [=](Load& l, quint16 p) { slowlorisConnections(l, p, slowloris); }},
         200},
        {{"one endless stream", QStringLiteral("%1 MiB").arg(stream / kMiB),
          [=](Load& l, quint16 p) { oneConnection(l, p, words, stream, false); }},
         200},
        {{"one huge message", QStringLiteral("%1 MiB").arg(huge / kMiB),
          [=](Load& l, quint16 p) { oneConnection(l, p, words, huge, true); }},
         300},
        {{"line feeds", QStringLiteral("%1 MiB").arg(lineFeeds / kMiB),
          [=](Load& l, quint16 p) { oneConnection(l, p, "\n", lineFeeds, true); }},
         300},
        {{"unbreakable line", QStringLiteral("1 MiB"),
          [=](Load& l, quint16 p) { oneConnection(l, p, "L", kMiB - 16, true); }},
         300},
        {{"reset storm", QString::number(resets), [=](Load& l, quint16 p) { resetStorm(l, p, resets); }}, 200},
    };
    for (auto& load : memoryLoads(full))
        scenarios.push_back(std::move(load));
    // --load TEXT: only the loads whose name holds TEXT.
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--load"));
        at > 0 && at + 1 < app.arguments().size()) {
        const QString wanted = app.arguments().at(at + 1);
        std::erase_if(scenarios,
                      [&](const auto& load) { return !QString::fromUtf8(load.first.name).contains(wanted); });
    }

    std::printf("%-22s %-9s | %-27s | %-27s | %-7s | %s\n", "load", "size", "messenger: peak RSS, fds, shown",
                "sink: peak RSS, fds, shown", "ratio", "targets");
    bool whole = true;
    int number = 0;
    for (const auto& [scenario, rssTarget] : scenarios) {
        const Figures messenger = runAgainst(QStringLiteral("--receiver"), scenario, ++number);
        const Figures sink = runAgainst(QStringLiteral("--sink"), scenario, ++number);
        // The sink often reads the message within the clock's noise: its time counts as at least 1 ms.
        const double ratio = sink.showSeconds >= 0 ? messenger.showSeconds / qMax(sink.showSeconds, 0.001) : 0;
        const bool rssMet = messenger.peakKb >= 0 && messenger.peakKb / 1024.0 < rssTarget;
        const bool showMet = messenger.showSeconds >= 0 && messenger.showSeconds < kShowTarget;
        QString verdict = QStringLiteral("RSS<%1MB %2, shown<1s %3")
                              .arg(rssTarget)
                              .arg(rssMet ? "met" : "MISSED", showMet ? "met" : "MISSED");
        if (messenger.crashed)
            verdict += QStringLiteral(", RECEIVER DIED");
        if (messenger.lost)
            verdict += QStringLiteral(", MESSAGE LOST");
        if (messenger.loadFailures > 0)
            verdict += QStringLiteral(", %1 load writes failed").arg(messenger.loadFailures);
        std::printf("%-22s %-9s | %7.1f MB %6d fds %7.3f s | %7.1f MB %6d fds %7.3f s | %7.1f | %s\n", scenario.name,
                    qPrintable(scenario.size), messenger.peakKb / 1024.0, messenger.peakDescriptors,
                    messenger.showSeconds, sink.peakKb / 1024.0, sink.peakDescriptors, sink.showSeconds, ratio,
                    qPrintable(verdict));
        std::fflush(stdout);
        whole = whole && !messenger.crashed && !messenger.lost && !sink.lost;
    }
    whole = runLayoutLoads(full, number) && whole;
    if (!whole)
        std::printf("FAILED: a receiver died or a following message was lost\n");
    return whole ? 0 : 1;
}
