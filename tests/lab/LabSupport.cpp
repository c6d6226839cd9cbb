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
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
        const QString name = fields[1] == QLatin1String("-") ? QString() : fields[1];
        table.m_hosts.append(Host{fields[0], name, fields[2]});
    }
    return table;
}

QList<Host> Table::named() const {
    QList<Host> hosts;
    std::copy_if(m_hosts.begin(), m_hosts.end(), std::back_inserter(hosts),
                 [](const Host& h) { return !h.name.isEmpty(); });
    return hosts;
}

QStringList Table::tarpits() const {
    QStringList addresses;
    for (const Host& host : m_hosts) {
        if (host.isTarpit())
            addresses << host.address;
    }
    return addresses;
}

QStringList Table::stallers() const {
    QStringList addresses;
    for (const Host& host : m_hosts) {
        if (host.isStaller())
            addresses << host.address;
    }
    return addresses;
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
    QList<Node> nodes;
    for (const Host& host : named()) {
        if (host.hasServer() && host.name != QStringLiteral("Неизвестно"))
            nodes.append(Node{host.name, shares(host.server)});
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

Tarpit::Tarpit(const QStringList& addresses) {
    for (const QString& address : addresses) {
        const int fd = listenOn445(address, m_error);
        if (fd < 0)
            break;
        m_listeners.push_back(fd);
    }
    if (m_error.isEmpty() && pipe2(m_stop, O_CLOEXEC) != 0)
        m_error = QStringLiteral("no pipe");
    if (m_error.isEmpty())
        m_thread = std::thread([this] { serve(); });
}

Tarpit::~Tarpit() {
    if (m_thread.joinable()) {
        close(m_stop[1]);
        m_thread.join();
    }
    for (const int fd : m_listeners)
        close(fd);
    if (m_stop[0] >= 0)
        close(m_stop[0]);
}

void Tarpit::serve() {
    std::vector<int> held;
    for (;;) {
        std::vector<pollfd> watched{{m_stop[0], POLLIN, 0}};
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

} // namespace lab

namespace lab {

Staller::Staller(const QStringList& addresses, const QString& server) {
    m_server.sin_family = AF_INET;
    m_server.sin_port = htons(445);
    if (inet_pton(AF_INET, server.toLatin1().constData(), &m_server.sin_addr) != 1)
        m_error = QStringLiteral("no server to answer the negotiation: '%1'").arg(server);
    for (const QString& address : addresses) {
        if (!m_error.isEmpty())
            break;
        const int fd = listenOn445(address, m_error);
        if (fd >= 0)
            m_listeners.push_back(fd);
    }
    if (m_error.isEmpty() && pipe2(m_stop, O_CLOEXEC) != 0)
        m_error = QStringLiteral("no pipe");
    if (m_error.isEmpty())
        m_acceptor = std::thread([this] { accept(); });
}

Staller::~Staller() {
    if (m_acceptor.joinable()) {
        close(m_stop[1]);
        m_acceptor.join();
    }
    // The acceptor has ended: nobody adds a connection any more.
    for (std::thread& connection : m_connections)
        connection.join();
    for (const int fd : m_listeners)
        close(fd);
    if (m_stop[0] >= 0)
        close(m_stop[0]);
}

void Staller::accept() {
    for (;;) {
        std::vector<pollfd> watched{{m_stop[0], POLLIN, 0}};
        for (const int fd : m_listeners)
            watched.push_back({fd, POLLIN, 0});
        if (poll(watched.data(), nfds_t(watched.size()), -1) < 0 && errno != EINTR)
            return;
        if (watched[0].revents)
            return;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            for (int fd; (fd = accept4(watched[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                ++m_accepted;
                const std::lock_guard lock(m_mutex);
                m_connections.emplace_back([this, fd] { serve(fd); });
            }
        }
    }
}

void Staller::serve(int client) {
    const int stop = m_stop[0];
    bool answered = false;
    if (const std::optional<std::string> request = readMessage(client, stop)) {
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server) == 0) {
            fcntl(server, F_SETFL, fcntl(server, F_GETFL) | O_NONBLOCK);
            if (sendWhole(server, *request, stop)) {
                if (const std::optional<std::string> answer = readMessage(server, stop))
                    answered = sendWhole(client, *answer, stop);
            }
        }
        if (server >= 0)
            close(server);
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

} // namespace lab
