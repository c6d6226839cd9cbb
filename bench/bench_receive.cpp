// SPDX-License-Identifier: GPL-3.0-or-later
// Receives a burst of messages from concurrent loopback senders through the messenger's receive path
// and through a plain accept-and-read sink, in the same run, and prints both rates and their ratio.
// Fails when a message is lost or split.

#include "messenger/MessageServer.h"
#include "messenger/Unit1.h"
#include "platform/widgets/Application.h"
#include "tests/support/FakeMessengerServices.h"
#include "tests/support/LoopbackClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSenders = 20;

struct Outcome {
    int sent = 0;
    int lost = 0;
    int split = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? sent / seconds : 0; }
};

QByteArray messageText(int sender, int number) {
    return QStringLiteral("127.0.0.1\\BENCH%1>message %2 of a burst from sender %1").arg(sender).arg(number).toLatin1();
}

// Each sender writes its messages one connection after another, as separate presses of Send would.
std::vector<std::thread> startSenders(quint16 port, int messages, std::atomic<int>& failures) {
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
        threads.emplace_back([=, &failures] {
            for (int m = s; m < messages; m += kSenders) {
                if (!loopback::sendPieces(port, {messageText(s, m)}))
                    ++failures;
            }
        });
    }
    return threads;
}

QSet<QByteArray> expectedMessages(int messages) {
    QSet<QByteArray> expected;
    for (int m = 0; m < messages; ++m)
        expected.insert(messageText(m % kSenders, m));
    return expected;
}

Outcome judge(const QList<QByteArray>& received, int messages, double seconds) {
    QSet<QByteArray> missing = expectedMessages(messages);
    Outcome outcome;
    outcome.sent = messages;
    outcome.seconds = seconds;
    for (const QByteArray& message : received) {
        if (!missing.remove(message))
            ++outcome.split;
    }
    outcome.lost = int(missing.size());
    return outcome;
}

// The messenger's receive path, with a sound that takes soundMs.
Outcome receiveWithMessenger(int messages, int soundMs) {
    messenger::MessageServer server;
    server.open(0);
    QList<QByteArray> received;
    QObject::connect(&server, &messenger::MessageServer::messageReceived, [&](const QString& line) {
        if (soundMs > 0)
            QThread::msleep(soundMs);
        received << line.toLatin1();
    });
    std::atomic<int> failures{0};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads = startSenders(server.port(), messages, failures);
    QElapsedTimer quiet;
    quiet.start();
    qsizetype seen = 0;
    while (received.size() < messages && quiet.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (received.size() != seen) {
            seen = received.size();
            quiet.restart();
        }
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    for (std::thread& t : threads)
        t.join();
    Outcome outcome = judge(received, messages, seconds);
    outcome.lost = qMax(outcome.lost, int(failures));
    return outcome;
}

// The peer: a plain sink that accepts one connection at a time and reads it to its end.
Outcome receiveWithSink(int messages) {
    const loopback::Listener listener = loopback::listenOnFreePort();
    std::atomic<int> failures{0};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads = startSenders(listener.port, messages, failures);
    QList<QByteArray> received;
    pollfd waiting{listener.fd, POLLIN, 0};
    while (received.size() < messages && poll(&waiting, 1, 5000) > 0) {
        const int fd = accept(listener.fd, nullptr, nullptr);
        QByteArray message;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            message.append(buffer, n);
        ::close(fd);
        received << message;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    for (std::thread& t : threads)
        t.join();
    ::close(listener.fd);
    Outcome outcome = judge(received, messages, seconds);
    outcome.lost = qMax(outcome.lost, int(failures));
    return outcome;
}

// Seconds since this process started, from the kernel's record of its start.
double secondsSinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which ends with the last ')': state is field 3, starttime 22.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double started = fields.value(22 - 3).toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9 - started;
}

void print(const char* name, const Outcome& o) {
    std::printf("%-28s %5d messages from %d senders in %6.2f s: %8.0f messages/s, lost %d, split %d\n", name, o.sent,
                kSenders, o.seconds, o.rate(), o.lost, o.split);
}

} // namespace

int main(int argc, char** argv) {
    widgets::Application app(argc, argv);
    const bool full = app.arguments().contains(QStringLiteral("--full"));

    // The messenger's window as the program builds it (sound and taskbar faked), on a free port.
    double startToListening = -1;
    {
        TForm1 window(FakeMessengerServices().forPort(0));
        if (window.ServerSocket1->isListening())
            startToListening = secondsSinceProcessStart();
    }

    const Outcome messenger = receiveWithMessenger(2000, 0);
    const Outcome sink = receiveWithSink(2000);
    // The slow round costs 50 ms per message; the full 2,000 take almost two minutes.
    const Outcome slow = receiveWithMessenger(full ? 2000 : 400, 50);

    print("messenger, sound faked:", messenger);
    print("plain accept-and-read sink:", sink);
    const double ratio = messenger.rate() > 0 ? sink.rate() / messenger.rate() : 0;
    std::printf("sink / messenger: %.2f (target: within 3)\n", ratio);
    print("messenger, 50 ms sound:", slow);
    std::printf("process start to listening: %.3f s (target: under 0.5 s)\n", startToListening);

    const bool whole = messenger.lost + messenger.split + slow.lost + slow.split == 0;
    if (!whole)
        std::printf("FAILED: messages were lost or split\n");
    return whole ? 0 : 1;
}
