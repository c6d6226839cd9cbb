// SPDX-License-Identifier: GPL-3.0-or-later
// Reverse lookups and the port check, run by CTest inside a private network and mount namespace
// of their own: only a loopback interface, a hosts file of the test's making over /etc/hosts, and a
// resolver address on which nothing answers, so that a lookup can neither leave the machine nor
// depend on its configuration.

#include "platform/core/PortCheck.h"
#include "platform/core/ReverseLookup.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/NoFreeDescriptors.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Name = std::optional<QByteArray>;

Q_DECLARE_METATYPE(Name)

namespace {

// A port that lets one connection wait and drops the SYNs of every other: a host that is there
// but never answers.
class SilentPort {
public:
    SilentPort() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        listen(m_listener, 0);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), length);
    }
    ~SilentPort() {
        close(m_filler);
        close(m_listener);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

// Answers each request that a connection to `listening` carries as `reply` says, told the
// connection, the request and how many requests the connection carried before it.
using Reply = std::function<void(QTcpSocket& peer, const QByteArray& request, int before)>;
void replyToRequests(QTcpServer& listening, const Reply& reply) {
    QObject::connect(&listening, &QTcpServer::newConnection, &listening, [&listening, reply] {
        while (QTcpSocket* peer = listening.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::readyRead, peer,
                             [peer, reply, before = 0]() mutable { reply(*peer, peer->readAll(), before++); });
        }
    });
}

// A port check, which blocks, run on a thread of its own while this thread's event loop serves the
// peers.
platform::PortAnswer checkedWhileServing(const std::function<platform::PortAnswer()>& check) {
    std::future<platform::PortAnswer> checked = std::async(std::launch::async, check);
    while (checked.wait_for(1ms) != std::future_status::ready)
        QCoreApplication::processEvents();
    return checked.get();
}

} // namespace

class TestReverseLookup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QFile hosts("/etc/hosts");
        QVERIFY(hosts.open(QIODevice::ReadOnly));
        if (!hosts.readAll().contains("# orlisk reverse lookup test"))
            QFAIL("refusing to run outside the test's own namespace (see tests/scanner/CMakeLists.txt)");
    }

    void lookUp_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<Name>("expected");
        QTest::newRow("named") << QByteArray("127.0.0.1") << Name("localhost");
        QTest::newRow("UTF-8 name") << QByteArray("127.0.0.6") << Name("Сервер-6");
        QTest::newRow("name is the address's own text") << QByteArray("127.0.0.7") << Name();
        QTest::newRow("no name") << QByteArray("127.0.0.9") << Name();
        QTest::newRow("INADDR_NONE") << QByteArray("255.255.255.255") << Name();
    }
    void lookUp() {
        QFETCH(QByteArray, address);
        QFETCH(Name, expected);
        QCOMPARE(platform::lookUpHostName(inet_addr(address.constData())), platform::HostNameLookup(expected));
    }

    // Out of descriptors, neither the lookups nor the port check can be made: each says so with the
    // error number, instead of "no name", "not that address" or "no answer"; with room again, all
    // work. A name that is a number needs no lookup and is answered all the same.
    void shortageIsSaid() {
        QTcpServer listening;
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        platform::HostNameLookup named, unnamed;
        platform::ForwardLookup forward, forwardUnknown, forwardNumber;
        platform::PortAnswer answer;
        {
            const NoFreeDescriptors none;
            QVERIFY(open("/dev/null", O_RDONLY | O_CLOEXEC) < 0 && errno == EMFILE);
            named = platform::lookUpHostName(inet_addr("127.0.0.1"));
            unnamed = platform::lookUpHostName(inet_addr("127.0.0.9"));
            forward = platform::nameIncludesAddress("localhost", inet_addr("127.0.0.1"));
            forwardUnknown = platform::nameIncludesAddress("no-such-host", inet_addr("127.0.0.9"));
            forwardNumber = platform::nameIncludesAddress("127.0.0.7", inet_addr("127.0.0.7"));
            answer = platform::answersOnTcpPort("127.0.0.1", listening.serverPort(), QByteArray(), 1000ms, 1000ms);
        }
        QCOMPARE(named, platform::HostNameLookup::ranShort(EMFILE));
        QCOMPARE(unnamed, platform::HostNameLookup::ranShort(EMFILE));
        QCOMPARE(forward, platform::ForwardLookup::ranShort(EMFILE));
        QCOMPARE(forwardUnknown, platform::ForwardLookup::ranShort(EMFILE));
        QCOMPARE(forwardNumber, (platform::ForwardLookup{true, 0}));
        QCOMPARE(answer, (platform::PortAnswer{false, EMFILE}));

        QCOMPARE(platform::lookUpHostName(inet_addr("127.0.0.1")), platform::HostNameLookup(QByteArray("localhost")));
        QCOMPARE(platform::nameIncludesAddress("localhost", inet_addr("127.0.0.1")),
                 (platform::ForwardLookup{true, 0}));
        QCOMPARE(platform::answersOnTcpPort("127.0.0.1", listening.serverPort(), QByteArray(), 1000ms, 1000ms),
                 (platform::PortAnswer{true, 0}));
    }

    // The service check of the SMB port: connection refused, SYNs dropped, a tarpit that accepts
    // and never answers, a server that answers or ends the connection on the request.
    // Only a name whose forward lookup gives the address back may stand for it; a name that is a
    // number stands for that number alone.
    void forwardLookup_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("included");
        QTest::newRow("name of the address") << QByteArray("localhost") << QByteArray("127.0.0.1") << true;
        QTest::newRow("UTF-8 name of the address") << QByteArray("Сервер-6") << QByteArray("127.0.0.6") << true;
        QTest::newRow("another host's name") << QByteArray("localhost") << QByteArray("127.0.0.6") << false;
        QTest::newRow("the address's own text") << QByteArray("127.0.0.7") << QByteArray("127.0.0.7") << true;
        QTest::newRow("loopback's text for another address")
            << QByteArray("127.0.0.1") << QByteArray("127.0.0.9") << false;
        QTest::newRow("an address outside the range") << QByteArray("10.88.1.7") << QByteArray("127.0.0.7") << false;
        QTest::newRow("unknown name") << QByteArray("no-such-host") << QByteArray("127.0.0.9") << false;
        QTest::newRow("empty name") << QByteArray() << QByteArray("127.0.0.1") << false;
    }
    void forwardLookup() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, address);
        QFETCH(bool, included);
        QCOMPARE(platform::nameIncludesAddress(name, inet_addr(address.constData())),
                 (platform::ForwardLookup{included, 0}));
    }

    void portCheck_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("answers");
        const QByteArray hello("hello");
        QTest::newRow("answers the request") << QByteArray("localhost") << "echo" << hello << true;
        QTest::newRow("ends the connection on the request") << QByteArray("localhost") << "hang-up" << hello << true;
        QTest::newRow("accepts, never answers") << QByteArray("localhost") << "tarpit" << hello << false;
        QTest::newRow("accepts, no request to answer") << QByteArray("localhost") << "tarpit" << QByteArray() << true;
        QTest::newRow("refused") << QByteArray("localhost") << "closed" << hello << false;
        QTest::newRow("silent") << QByteArray("localhost") << "silent" << hello << false;
        QTest::newRow("unresolvable name") << QByteArray("no-such-host") << "echo" << hello << false;
    }
    void portCheck() {
        QFETCH(QByteArray, host);
        QFETCH(QString, port);
        QFETCH(QByteArray, request);
        QFETCH(bool, answers);
        QTcpServer listening;
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        // The peers' behaviour on the listening port; the tarpit takes the request and says nothing.
        replyToRequests(listening, [port](QTcpSocket& peer, const QByteArray& request, int) {
            if (port == "hang-up")
                peer.abort();
            else if (port == "echo")
                peer.write(request);
        });
        const SilentPort silent;
        const quint16 number = port == "silent"   ? silent.port()
                               : port == "closed" ? loopback::closedPort()
                                                  : listening.serverPort();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(checkedWhileServing([&] { return platform::answersOnTcpPort(host, number, request, 1000ms, 1000ms); }),
                 (platform::PortAnswer{answers, 0}));
        // The deadlines are a promise to the scan: a silent host or a tarpit costs about a second.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    // A host that answers the request and then the follow-up asked on the same connection answers;
    // one that stalls after its first answer (or sends part of it and stalls) does not, within the
    // follow-up's own wait. The follow-up asks once the echo of "hello" is whole.
    void portCheckFollowUp_data() {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("answers");
        QTest::newRow("answers both") << "echo" << true;
        QTest::newRow("answers the first only") << "once" << false;
        QTest::newRow("ends the connection after the first") << "once, then hang up" << true;
        QTest::newRow("part of the first answer") << "part" << false;
        QTest::newRow("never answers") << "tarpit" << false;
    }
    void portCheckFollowUp() {
        QFETCH(QString, peer);
        QFETCH(bool, answers);
        QTcpServer listening;
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        replyToRequests(listening, [peer](QTcpSocket& socket, const QByteArray& request, int before) {
            if (peer == "echo" || (peer == "once" && before == 0))
                socket.write(request);
            else if (peer == "part" && before == 0)
                socket.write(request.left(2));
            else if (peer == "once, then hang up")
                before == 0 ? void(socket.write(request)) : socket.abort();
        });
        const auto within = [](std::chrono::steady_clock::time_point sent) { return sent + 500ms; };
        platform::PortQuestion question;
        question.request = "hello";
        question.answerUntil = within;
        question.followUpUntil = within;
        question.followUp = [](QByteArrayView answer) {
            if (answer.size() < 5)
                return platform::FollowUp{platform::FollowUp::Step::ReadMore, {}};
            return platform::FollowUp{platform::FollowUp::Step::Ask, "again"};
        };
        QCOMPARE(checkedWhileServing(
                     [&] { return platform::answersOnTcpPort("127.0.0.1", listening.serverPort(), 1000ms, question); }),
                 (platform::PortAnswer{answers, 0}));
    }
};

PLATFORM_TEST_MAIN(TestReverseLookup)
#include "tst_reverselookup.moc"
