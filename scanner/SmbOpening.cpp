// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/SmbOpening.h"

#include <QtEndian>

namespace scanner {

namespace {

using platform::FollowUp;

// A session message: a zero type byte, then its length in three bytes, most significant first.
constexpr qsizetype kSessionHeaderBytes = 4;
constexpr qsizetype kSmb2HeaderBytes = 64;

QByteArray sessionMessage(const QByteArray& message) {
    QByteArray bytes(kSessionHeaderBytes, '\0');
    qToBigEndian(quint32(message.size()), bytes.data()); // below 2^24: the type byte stays zero
    return bytes + message;
}

// An SMB1 request of a client that speaks Unicode, NT status codes, extended security and long
// names; no session, the given tree and message ids.
QByteArray smb1Request(quint8 command, quint16 treeId, quint16 messageId, const QByteArray& parametersAndData) {
    QByteArray header(32, '\0');
    header.replace(0, 4, "\xffSMB");
    header[4] = char(command);
    header[9] = 0x18;                                     // case-insensitive, canonical names
    qToLittleEndian(quint16(0xC801), header.data() + 10); // flags2
    qToLittleEndian(treeId, header.data() + 24);
    qToLittleEndian(quint16(0xFEFF), header.data() + 26); // process id
    qToLittleEndian(messageId, header.data() + 30);
    return sessionMessage(header + parametersAndData);
}

// An SMB2 request of message 1 (the SMB1 negotiation counts as message 0), asking one credit, no
// session.
QByteArray smb2Request(quint16 command, const QByteArray& body) {
    QByteArray header(kSmb2HeaderBytes, '\0');
    header.replace(0, 4, "\xfeSMB");
    header[4] = char(kSmb2HeaderBytes); // structure size
    qToLittleEndian(command, header.data() + 12);
    header[14] = 1; // credits asked
    header[24] = 1; // message id
    return sessionMessage(header + body);
}

// The next request after the server's SMB2 answer to the SMB1 negotiation: a negotiation in SMB2.
// Structure size 36, two dialects, signing enabled, no capabilities, a zero client id, then the
// dialects 0x0202 and 0x0210.
QByteArray smb2Negotiate() {
    QByteArray body(36, '\0');
    body[0] = 36;
    body[2] = 2;
    body[4] = 1;
    return smb2Request(0x0000, body + QByteArray("\x02\x02\x10\x02", 4));
}

// An SMB2 echo: structure size 4.
QByteArray smb2Echo() {
    return smb2Request(0x000D, QByteArray("\x04\x00\x00\x00", 4));
}

// An SMB1 echo, asked once (one parameter word), with one byte of data, on no tree.
QByteArray smb1Echo() {
    return smb1Request(0x2B, 0xFFFF, 1, QByteArray("\x01\x01\x00\x01\x00\x45", 6));
}

} // namespace

QByteArray smbNegotiateRequest() {
    // No parameter words, 34 bytes of dialects.
    return smb1Request(0x72, 0, 0, QByteArray("\x00\x22\x00\x02NT LM 0.12\x00\x02SMB 2.002\x00\x02SMB 2.???\x00", 37));
}

FollowUp smbNegotiationFollowUp(QByteArrayView answer) {
    if (answer.size() < kSessionHeaderBytes)
        return {FollowUp::Step::ReadMore, {}};
    if (answer[0] != '\0') // a keep-alive, or a refusal of the session: no SMB answer to follow up
        return {};
    const qsizetype whole = kSessionHeaderBytes + qFromBigEndian<quint32>(answer.data());
    if (whole > platform::kLongestFirstAnswer)
        return {};
    if (answer.size() < whole)
        return {FollowUp::Step::ReadMore, {}};
    if (answer.size() > whole) // it said more than its answer on its own
        return {};
    const QByteArrayView message = answer.sliced(kSessionHeaderBytes);
    if (message.startsWith("\xffSMB"))
        return {FollowUp::Step::Ask, smb1Echo()};
    // An SMB2 negotiation answer: the header, then the structure size, security mode and dialect.
    if (message.startsWith("\xfeSMB") && message.size() >= kSmb2HeaderBytes + 6) {
        const auto dialect = qFromLittleEndian<quint16>(message.data() + kSmb2HeaderBytes + 4);
        return {FollowUp::Step::Ask, dialect == 0x02FF ? smb2Negotiate() : smb2Echo()};
    }
    return {};
}

} // namespace scanner
