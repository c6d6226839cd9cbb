// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/ScanRange.h"

#include <arpa/inet.h>

namespace scanner {

namespace {

quint32 parsed(const QByteArray& dotted) {
    return ntohl(inet_addr(dotted.constData()));
}

} // namespace

ScanRange::ScanRange(const QByteArray& from, const QByteArray& to)
    : m_from(parsed(from))
    , m_to(parsed(to)) {}

bool ScanRange::sharesFirstThreeOctets() const {
    return (m_from >> 8) == (m_to >> 8);
}

int ScanRange::first() const {
    return int(m_from & 0xFF);
}

int ScanRange::last() const {
    return int(m_to & 0xFF);
}

QList<quint32> ScanRange::addresses() const {
    const quint32 firstThreeOctets = m_from & 0xFFFFFF00;
    QList<quint32> list;
    for (int octet4 = first(); octet4 <= last(); ++octet4)
        list.append(htonl(firstThreeOctets | quint32(octet4)));
    return list;
}

} // namespace scanner
