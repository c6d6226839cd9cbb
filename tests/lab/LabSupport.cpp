#include "LabSupport.h"

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <sys/stat.h>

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

} // namespace lab
