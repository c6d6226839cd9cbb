// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/lab/LabSupport.h"

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lab {

namespace {

bool sameFile(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A listening socket on address:445, or -1 with `error` set.
int listenOn445(const QString& address, QString& error) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(445);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr) != 1 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || listen(fd, SOMAXCONN) != 0) {
        error = QStringLiteral("cannot listen on %1:445: %2").arg(address, QString::fromLocal8Bit(strerror(errno)));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Waits for `events` on fd or for the stop pipe; false once the stop has come, or after 10 s.
bool waitFor(int fd, short events, int stop) {
    pollfd watched[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    for (;;) {
        const int ready = poll(watched, 2, 10000);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && !watched[1].revents;
    }
}

// One whole SMB message: the 4-byte session header, whose last three bytes give the length, and
// the body. Nothing when the peer leaves, the stop comes, or the message is larger than 64 KiB.
std::optional<std::string> readMessage(int fd, int stop) {
    std::string message;
    std::size_t want = 4;
    while (message.size() < want) {
        char chunk[4096];
        const ssize_t got = recv(fd, chunk, std::min(sizeof chunk, want - message.size()), 0);
        if (got > 0) {
            message.append(chunk, std::size_t(got));
            if (message.size() == 4) {
                const auto byte = [&](int i) { return std::size_t(static_cast<unsigned char>(message[i])); };
                want = 4 + (byte(1) << 16 | byte(2) << 8 | byte(3));
                if (want > 65536 + 4)
                    return std::nullopt;
            }
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return std::nullopt;
        } else if (!waitFor(fd, POLLIN, stop)) {
            return std::nullopt;
        }
    }
    return message;
}

bool sendWhole(int fd, const std::string& bytes, int stop) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put > 0)
            done += std::size_t(put);
        else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, stop))
                return false;
        } else
            return false;
    }
    return true;
}

// Accepts the connections of the listening sockets until the stop pipe turns readable, handing each
// new connection (non-blocking) to `take`.
void acceptUntilStop(const std::vector<int>& listeners, int stop, const std::function<void(int)>& take) {
    for (;;) {
        std::vector<pollfd> watched{{stop, POLLIN, 0}};
        for (const int fd : listeners)
            watched.push_back({fd, POLLIN, 0});
        if (poll(watched.data(), nfds_t(watched.size()), -1) < 0 && errno != EINTR)
            return;
        if (watched[0].revents)
            return;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            for (int fd; (fd = accept4(watched[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
                take(fd);
        }
    }
}

// A non-blocking connection to `server`, or -1.
int connectTo(const sockaddr_in& server) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// The server address of a forwarding lab host, or an error.
bool serverAddress(const QString& server, sockaddr_in& address, QString& error) {
    address.sin_family = AF_INET;
    address.sin_port = htons(445);
    if (inet_pton(AF_INET, server.toLatin1().constData(), &address.sin_addr) == 1)
        return true;
    error = QStringLiteral("no server to carry the connections to: '%1'").arg(server);
    return false;
}

} // namespace

bool insideLab(QString* why) {
    const QByteArray ns = qgetenv("ORLISK_LAB_NS");
    if (ns.isEmpty()) {
        *why = QStringLiteral("not started inside a lab (run it through tests/lab/smb-lab.sh)");
        return false;
    }
    if (!sameFile("/proc/self/ns/net", ("/run/netns/" + ns).constData())) {
        *why = QStringLiteral("this process is not in the lab namespace %1").arg(QString::fromUtf8(ns));
        return false;
    }
    QStringList links;
    for (const QNetworkInterface& link : QNetworkInterface::allInterfaces())
        links << link.name();
    links.sort();
    if (links != QStringList{"lab0", "lab1", "lo"}) {
        *why = QStringLiteral("the namespace has other links than the lab's: %1").arg(links.join(' '));
        return false;
    }
    return true;
}

Table enterLab(QString* why) {
    if (!insideLab(why)) {
        why->prepend(QStringLiteral("refused: "));
        return {};
    }
    return Table::load(why);
}

Table Table::load(QString* error) {
    Table table;
    table.m_path = QString::fromLocal8Bit(qgetenv("ORLISK_LAB_TABLE"));
    QFile file(table.m_path);
    if (table.m_path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read the lab table '%1'").arg(table.m_path);
        return {};
    }
    static const QRegularExpression blank(QStringLiteral("\\s+"));
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        line.truncate(line.indexOf('#') < 0 ? line.size() : line.indexOf('#'));
        const QStringList fields = line.split(blank, Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        if (fields.size() < 3) {
            *error = QStringLiteral("bad line in the lab table: %1").arg(line);
            return {};
        }
        QString name = fields[1] == QLatin1String("-") ? QString() : fields[1];
        const bool reverseOnly = name.startsWith(QLatin1String("ptr:"));
        if (reverseOnly)
            name.remove(0, 4);
        table.m_hosts.append(Host{fields[0], name, reverseOnly, fields[2]});
    }
    return table;
}

QList<Host> Table::named() const {
    QList<Host> hosts;
    std::copy_if(m_hosts.begin(), m_hosts.end(), std::back_inserter(hosts),
                 [](const Host& h) { return !h.name.isEmpty(); });
    return hosts;
}

QStringList Table::addressesOf(bool (Host::*kind)() const) const {
    QStringList addresses;
    for (const Host& host : m_hosts) {
        if ((host.*kind)())
            addresses << host.address;
    }
    return addresses;
}

QStringList Table::tarpits() const {
    return addressesOf(&Host::isTarpit);
}

QStringList Table::stallers() const {
    return addressesOf(&Host::isStaller);
}

QStringList Table::slowHosts() const {
    return addressesOf(&Host::isSlow);
}

QString Table::firstServer() const {
    for (const Host& host : m_hosts) {
        if (host.hasServer())
            return host.address;
    }
    return {};
}

QStringList Table::shares(const QString& server) const {
    QStringList names;
    for (const QString& line : listing(server))
        names << line.section('|', 1);
    return names;
}

QStringList Table::listing(const QString& server) const {
    // The lab script reads the table's share notation; one reader keeps the lab and the tests agreed.
    QProcess listing;
    listing.start(QString::fromLocal8Bit(qgetenv("ORLISK_LAB_SCRIPT")), {"listing", m_path, server});
    if (!listing.waitForFinished(30000) || listing.exitCode() != 0)
        return {};
    return QString::fromUtf8(listing.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QList<Node> Table::expectedNodes() const {
    QString firstId;
    for (const Host& host : m_hosts) {
        if (host.hasServer() && firstId.isEmpty())
            firstId = host.server;
    }
    QList<Node> nodes;
    for (const Host& host : named()) {
        if (host.name == QStringLiteral("Неизвестно"))
            continue;
        if (host.hasServer())
            nodes.append(Node{host.name, shares(host.server)});
        else if (host.isSlow() && !firstId.isEmpty())
            nodes.append(Node{host.name, shares(firstId)});
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

ServingThread::~ServingThread() {
    stop();
    if (m_stop[0] >= 0)
        close(m_stop[0]);
}

bool ServingThread::start(std::function<void()> serve) {
    if (pipe2(m_stop, O_CLOEXEC) != 0)
        return false;
    m_thread = std::thread(std::move(serve));
    return true;
}

void ServingThread::stop() {
    if (!m_thread.joinable())
        return;
    close(m_stop[1]);
    m_stop[1] = -1;
    m_thread.join();
}

Tarpit::Tarpit(const QStringList& addresses) {
    for (const QString& address : addresses) {
        const int fd = listenOn445(address, m_error);
        if (fd < 0)
            break;
        m_listeners.push_back(fd);
    }
    if (m_error.isEmpty() && !m_thread.start([this] { serve(); }))
        m_error = QStringLiteral("no pipe");
}

Tarpit::~Tarpit() {
    m_thread.stop();
    for (const int fd : m_listeners)
        close(fd);
}

void Tarpit::serve() {
    std::vector<int> held;
    for (;;) {
        std::vector<pollfd> watched{{m_thread.stopFd(), POLLIN, 0}};
        for (const int fd : m_listeners)
            watched.push_back({fd, POLLIN, 0});
        for (const int fd : held)
            watched.push_back({fd, POLLIN, 0});
        if (poll(watched.data(), nfds_t(watched.size()), -1) < 0 && errno != EINTR)
            break;
        if (watched[0].revents)
            break;
        for (std::size_t i = 1; i <= m_listeners.size(); ++i) {
            if (!watched[i].revents)
                continue;
            for (int fd; (fd = accept4(watched[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
                held.push_back(fd);
        }
        // Whatever a peer sends is dropped unanswered; a peer that leaves is let go.
        for (std::size_t i = 1 + m_listeners.size(); i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            char sink[4096];
            ssize_t got;
            while ((got = recv(watched[i].fd, sink, sizeof sink, 0)) > 0) {
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                close(watched[i].fd);
                std::erase(held, watched[i].fd);
            }
        }
    }
    for (const int fd : held)
        close(fd);
}

namespace {

// A question's name from a DNS message, lower case, dotted; empty when it cannot be read. `end`
// receives the offset after it.
QByteArray questionName(const QByteArray& message, int& end) {
    QByteArray name;
    int at = 12;
    while (at < message.size()) {
        const int length = quint8(message[at]);
        if (length == 0) {
            end = at + 1;
            return name;
        }
        if (length > 63 || at + 1 + length > message.size())
            return {};
        if (!name.isEmpty())
            name += '.';
        name += message.mid(at + 1, length).toLower();
        at += 1 + length;
    }
    return {};
}

QByteArray encodedName(const QByteArray& name) {
    QByteArray encoded;
    for (const QByteArray& label : name.split('.')) {
        encoded += char(label.size());
        encoded += label;
    }
    return encoded + '\0';
}

} // namespace

ReverseNameServer::ReverseNameServer(const QHash<QString, QByteArray>& names) {
    for (auto it = names.begin(); it != names.end(); ++it) {
        QStringList octets = it.key().split(QLatin1Char('.'));
        std::reverse(octets.begin(), octets.end());
        m_answers.insert((octets.join(QLatin1Char('.')) + QStringLiteral(".in-addr.arpa")).toLatin1(), it.value());
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(53);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        m_error = QStringLiteral("cannot listen on 127.0.0.1:53: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    if (!m_thread.start([this] { serve(); }))
        m_error = QStringLiteral("no pipe");
}

ReverseNameServer::~ReverseNameServer() {
    m_thread.stop();
    if (m_socket >= 0)
        close(m_socket);
}

void ReverseNameServer::serve() {
    for (;;) {
        pollfd watched[2] = {{m_thread.stopFd(), POLLIN, 0}, {m_socket, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        if (watched[0].revents)
            return;
        if (!watched[1].revents)
            continue;
        char buffer[512];
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t got =
            recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (got < 12)
            continue;
        const QByteArray question(buffer, int(got));
        int end = 0;
        const QByteArray name = questionName(question, end);
        if (name.isEmpty() || end + 4 > question.size())
            continue;
        const int type = (quint8(question[end]) << 8) | quint8(question[end + 1]);
        const auto answer = m_answers.constFind(name);
        const bool answered = type == 12 && answer != m_answers.cend(); // PTR
        // The header: the question's id and its recursion wish; an answer, authoritative, with
        // recursion available; "no such name" unless answered; one question, one answer or none.
        QByteArray reply = question.left(2);
        reply += char(0x84 | (question[2] & 0x01));
        reply += char(answered || m_answers.contains(name) ? 0x80 : 0x83);
        reply += QByteArray("\0\x01\0", 3) + char(answered ? 1 : 0) + QByteArray(4, '\0');
        reply += question.mid(12, end + 4 - 12);
        if (answered) {
            const QByteArray target = encodedName(*answer);
            reply += QByteArray("\xc0\x0c\0\x0c\0\x01\0\0\0\0", 10);
            reply += char(target.size() >> 8);
            reply += char(target.size() & 0xff);
            reply += target;
        }
        sendto(m_socket, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<const sockaddr*>(&peer),
               peerLength);
    }
}

PacketSentinel::PacketSentinel(const QString& range24) {
    in_addr network{};
    if (inet_pton(AF_INET, range24.toLatin1().constData(), &network) != 1) {
        m_error = QStringLiteral("not an address: %1").arg(range24);
        return;
    }
    m_network = ntohl(network.s_addr) & 0xffffff00u;
    // Cooked packets, IPv4 only: each begins with its IP header, whatever the link.
    m_socket = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (m_socket < 0) {
        m_error = QStringLiteral("no packet socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    if (!m_thread.start([this] { watch(); }))
        m_error = QStringLiteral("no pipe");
}

PacketSentinel::~PacketSentinel() {
    m_thread.stop();
    if (m_socket >= 0)
        close(m_socket);
}

QStringList PacketSentinel::seen() const {
    const std::lock_guard lock(m_mutex);
    return m_seen;
}

void PacketSentinel::clear() {
    const std::lock_guard lock(m_mutex);
    m_seen.clear();
}

void PacketSentinel::watch() {
    for (;;) {
        pollfd watched[2] = {{m_thread.stopFd(), POLLIN, 0}, {m_socket, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        if (watched[0].revents)
            return;
        if (!watched[1].revents)
            continue;
        unsigned char packet[256];
        sockaddr_ll from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            recvfrom(m_socket, packet, sizeof packet, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A socket of one protocol sees each packet once, as it arrives: on loopback, or on the far
        // end of the lab's veth pair.
        if (got < 20 || (packet[0] >> 4) != 4)
            continue;
        const int headerLength = (packet[0] & 0x0f) * 4;
        const int protocol = packet[9];
        quint32 source;
        quint32 destination;
        std::memcpy(&source, packet + 12, 4);
        std::memcpy(&destination, packet + 16, 4);
        source = ntohl(source);
        destination = ntohl(destination);
        int sourcePort = 0;
        int destinationPort = 0;
        if ((protocol == IPPROTO_TCP || protocol == IPPROTO_UDP) && got >= headerLength + 4) {
            sourcePort = (packet[headerLength] << 8) | packet[headerLength + 1];
            destinationPort = (packet[headerLength + 2] << 8) | packet[headerLength + 3];
        }
        if ((destination & 0xffffff00u) == m_network)
            continue;
        const quint32 loopback = INADDR_LOOPBACK;
        if (source == loopback && destination == loopback && (sourcePort == 53 || destinationPort == 53))
            continue; // the resolver and the lab's name server
        const in_addr shown{htonl(destination)};
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &shown, dotted, sizeof dotted);
        const QString what = protocol == IPPROTO_TCP   ? QStringLiteral("TCP")
                             : protocol == IPPROTO_UDP ? QStringLiteral("UDP")
                                                       : QStringLiteral("protocol %1").arg(protocol);
        const std::lock_guard lock(m_mutex);
        m_seen << QStringLiteral("%1 %2:%3").arg(what, QString::fromLatin1(dotted)).arg(destinationPort);
    }
}

ThreadPerConnection::ThreadPerConnection(const QStringList& addresses, Serve serve)
    : m_serve(std::move(serve)) {
    for (const QString& address : addresses) {
        const int fd = listenOn445(address, m_error);
        if (fd < 0)
            break;
        m_listeners.push_back(fd);
    }
    if (m_error.isEmpty() && !m_acceptor.start([this] {
            acceptUntilStop(m_listeners, m_acceptor.stopFd(), [this](int fd) {
                ++m_accepted;
                const std::lock_guard lock(m_mutex);
                m_connections.emplace_back([this, fd] { m_serve(fd, m_acceptor.stopFd()); });
            });
        }))
        m_error = QStringLiteral("no pipe");
}

ThreadPerConnection::~ThreadPerConnection() {
    m_acceptor.stop();
    // The acceptor has ended: nobody adds a connection any more.
    for (std::thread& connection : m_connections)
        connection.join();
    for (const int fd : m_listeners)
        close(fd);
}

Staller::Staller(const QStringList& addresses, const QString& server) {
    if (serverAddress(server, m_server, m_error))
        m_connections.emplace(addresses, [this](int client, int stop) { serve(client, stop); });
}

void Staller::serve(int client, int stop) {
    bool answered = false;
    if (const std::optional<std::string> request = readMessage(client, stop)) {
        // "\xffSMB" or "\xfeSMB": the server's answer to the first of each kind is kept.
        const QByteArray mark = QByteArray::fromStdString(request->substr(4, 4));
        // The first connection of each kind asks the server while the others wait for its answer.
        std::optional<std::string> answer;
        {
            const std::lock_guard lock(m_answersMutex);
            if (m_answers.contains(mark)) {
                answer = m_answers.value(mark).toStdString();
            } else if (const int server = connectTo(m_server); server >= 0) {
                if (sendWhole(server, *request, stop))
                    answer = readMessage(server, stop);
                close(server);
                if (answer)
                    m_answers.insert(mark, QByteArray::fromStdString(*answer));
            }
        }
        if (answer)
            answered = sendWhole(client, *answer, stop);
    }
    if (answered) {
        ++m_negotiated;
        // From now on nothing is answered: what arrives is dropped until the peer leaves.
        for (;;) {
            pollfd watched[2] = {{client, POLLIN, 0}, {stop, POLLIN, 0}};
            if (poll(watched, 2, -1) < 0 && errno != EINTR)
                break;
            if (watched[1].revents)
                break;
            if (!watched[0].revents)
                continue;
            char sink[4096];
            const ssize_t got = recv(client, sink, sizeof sink, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
        }
    }
    close(client);
}

SlowHost::SlowHost(const QStringList& addresses, const QString& server, std::chrono::milliseconds delay)
    : m_delay(delay) {
    if (serverAddress(server, m_server, m_error))
        m_connections.emplace(addresses, [this](int client, int stop) { serve(client, stop); });
}

void SlowHost::serve(int client, int stop) {
    const int server = connectTo(m_server);
    while (server >= 0) {
        pollfd watched[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(watched, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[2].revents)
            break;
        if (watched[0].revents) {
            // What the client says goes on at once.
            char chunk[16384];
            const ssize_t got = recv(client, chunk, sizeof chunk, 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
            if (got > 0 && !sendWhole(server, std::string(chunk, std::size_t(got)), stop))
                break;
        }
        if (watched[1].revents) {
            // Each answer of the server is held back, then passed on whole.
            const std::optional<std::string> answer = readMessage(server, stop);
            if (!answer)
                break;
            pollfd stopping{stop, POLLIN, 0};
            if (poll(&stopping, 1, int(m_delay.count())) != 0)
                break;
            if (!sendWhole(client, *answer, stop))
                break;
            ++m_answered;
        }
    }
    if (server >= 0)
        close(server);
    close(client);
}

} // namespace lab
