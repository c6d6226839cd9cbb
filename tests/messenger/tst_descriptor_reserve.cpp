// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/MessageSender.h"
#include "messenger/MessageServer.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowPauses.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLimit = 128;     // the open-file limit of this test
constexpr int kOthersHold = 96; // descriptors the rest of the program holds, as a desktop session would
constexpr int kPeers = 300;

// Idle peers in a process of their own, so that their sockets take none of this process's
// descriptors. They connect, report that they have, and hold on until the end.
class IdlePeers {
public:
    IdlePeers(quint16 port, int count) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_hold) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(m_hold[1]);
            rlimit plenty{};
            ::getrlimit(RLIMIT_NOFILE, &plenty);
            plenty.rlim_cur = plenty.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &plenty);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            int connected = 0;
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
                    ++connected;
            }
            const char done = connected == count ? 'y' : 'n';
            if (::write(ready[1], &done, 1) != 1)
                ::_exit(1);
            char end;
            while (::read(m_hold[0], &end, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_hold[0]);
        m_ready = ready[0];
        ::fcntl(m_ready, F_SETFL, O_NONBLOCK);
    }
    ~IdlePeers() {
        ::close(m_hold[1]);
        ::close(m_ready);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    // 'y' once all are connected, 'n' when some could not be, 0 while they are connecting.
    char state() {
        char done = 0;
        if (::read(m_ready, &done, 1) == 1)
            m_state = done;
        return m_state;
    }

private:
    pid_t m_child = -1;
    int m_ready = -1;
    int m_hold[2] = {-1, -1};
    char m_state = 0;
};

} // namespace

// A crowd of idle peers against a program that is short of descriptors: the listener leaves a
// reserve, so that Send still gets its socket and its failure still reaches the error box, and a
// real message still shows.
class TestDescriptorReserve : public QObject {
    Q_OBJECT
    std::vector<int> othersHold;

private slots:
    void initTestCase() {
        // The listener's bound is taken from the limit once, raised to the hard limit: the limit
        // is lowered after that, as a user's ulimit -S -n would be, so the bound alone leaves nothing.
        (void)platform::TcpListener::defaultMaxConnections();
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        limit.rlim_cur = kLimit;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd < kOthersHold;)
            othersHold.push_back(fd);
    }
    void cleanupTestCase() {
        for (int fd : othersHold)
            ::close(fd);
    }

    void crowdLeavesAReserve() {
        ErrorBoxRecorder boxes;
        messenger::MessageServer server;
        server.open(0);
        int opened = 0;
        QStringList lines;
        connect(&server.listener(), &platform::TcpListener::connectionOpened, this, [&] { ++opened; });
        connect(&server, &messenger::MessageServer::messageReceived, this, [&](const QString& line) { lines << line; });
        // What runs while the listener closes connections to make room (the receivers of its
        // signals, the libraries they call) finds a descriptor free for a moment's pipe.
        int closedWithNoneFree = 0;
        connect(&server.listener(), &platform::TcpListener::connectionClosed, this, [&] {
            int ends[2];
            if (::pipe(ends) != 0) {
                ++closedWithNoneFree;
                return;
            }
            ::close(ends[0]);
            ::close(ends[1]);
        });
        QVERIFY(server.listener().maxConnections() > kLimit - kOthersHold); // the bound alone leaves nothing

        // The window's answer: the longest gap between ticks of a timer on its thread.
        WindowPauses pauses;
        pauses.start();

        IdlePeers peers(server.port(), kPeers);
        QTRY_COMPARE_WITH_TIMEOUT(peers.state(), 'y', 30000);
        // Every peer has been taken in once, the oldest making room for the newer.
        QTRY_COMPARE_WITH_TIMEOUT(opened, kPeers, 30000);
        QCOMPARE(closedWithNoneFree, 0);

        // An error box on a desktop takes a few descriptors of its own (the display's shared memory,
        // fonts, icons): they are free.
        std::vector<int> forTheBox;
        for (int fd; forTheBox.size() < 8 && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            forTheBox.push_back(fd);
        const qsizetype freeForTheBox = qsizetype(forTheBox.size());
        for (int fd : forTheBox)
            ::close(fd);
        QCOMPARE(freeForTheBox, 8);

        messenger::MessageSender sender(loopback::closedPort());
        widgets::runGuarded([&] { sender.send(QStringLiteral("127.0.0.1"), QStringLiteral("x")); });
        QTRY_COMPARE(boxes.texts, QStringList{"Asynchronous socket error 111."});
        QTRY_COMPARE(sender.openConnections(), 0);

        QVERIFY(loopback::sendPieces(server.port(), {"127.0.0.1\\PC>real"}));
        QTRY_COMPARE(lines, QStringList{"127.0.0.1\\PC>real"});
        pauses.stop();
        const qint64 longestGap = pauses.longestMs();
        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("held %1 ms").arg(longestGap)));
        server.close();
    }
};

PLATFORM_TEST_MAIN(TestDescriptorReserve)
#include "tst_descriptor_reserve.moc"
