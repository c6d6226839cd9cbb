// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>

namespace scanner {

// The addresses one press of Scan covers, from the dotted texts of the two address controls. Each
// text is read once, the way inet_addr reads it, so a text it refuses stands for 255.255.255.255. A
// scan stays within one /24: both ends have to share octets 1 to 3, and octet 4 runs from the first
// end's up to the last end's.
class ScanRange {
public:
    ScanRange(const QByteArray& from, const QByteArray& to);

    // Whether both ends share octets 1 to 3; a range that does not is refused.
    bool sharesFirstThreeOctets() const;
    // Octet 4 of each end. The last may lie below the first, which leaves no address to scan.
    int first() const;
    int last() const;
    // Octets 1 to 3 of the first end with octet 4 from first to last, in that order, each in
    // network byte order as inet_addr gives it.
    QList<quint32> addresses() const;

private:
    // Host byte order: octet 1 in bits 24 to 31.
    quint32 m_from;
    quint32 m_to;
};

} // namespace scanner
