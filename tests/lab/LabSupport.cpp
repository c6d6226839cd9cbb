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
#include <poll.h>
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
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(445);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (fd < 0 || inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr) != 1 ||
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || listen(fd, SOMAXCONN) != 0) {
            m_error =
                QStringLiteral("cannot listen on %1:445: %2").arg(address, QString::fromLocal8Bit(strerror(errno)));
            if (fd >= 0)
                close(fd);
            break;
        }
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
