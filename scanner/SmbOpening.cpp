// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/SmbOpening.h"

namespace scanner {

namespace {

using platform::FollowUp;

// A session message: a zero type byte, then its length in three bytes, most significant first.
constexpr qsizetype kSessionHeaderBytes = 4;
constexpr qsizetype kSmb2HeaderBytes = 64;

quint16 littleEndian16(QByteArrayView bytes, qsizetype at) {
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

// The next request after the server's SMB2 negotiation answer to the SMB1 request: a negotiation
// in SMB2, message 1, offering the dialects 2.0.2 and 2.1.
const QByteArray kSmb2Negotiate = QByteArray(
    // session message, 104 bytes
    "\x00\x00\x00\x68"
    // SMB2 header: negotiate, one credit asked, message 1, no session
    "\xfeSMB\x40\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    // structure size 36, two dialects, signing enabled, no capabilities, a zero client id, then the
    // dialects 0x0202 and 0x0210
    "\x24\x00\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x02\x02\x10\x02",
    108);

// An SMB2 echo, message 1, no session.
const QByteArray kSmb2Echo = QByteArray(
    // session message, 68 bytes
    "\x00\x00\x00\x44"
    "\xfeSMB\x40\x00\x00\x00\x00\x00\x00\x00\x0d\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    // structure size 4
    "\x04\x00\x00\x00",
    72);

// An SMB1 echo, message 1, asked once, one byte of data.
const QByteArray kSmb1Echo = QByteArray(
    // session message, 38 bytes
    "\x00\x00\x00\x26"
    "\xffSMB\x2b\x00\x00\x00\x00\x18\x01\xc8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\xff\xff\xff\xfe\x00\x00\x01\x00"
    // one parameter word: echo once; one byte of data
    "\x01\x01\x00\x01\x00\x45",
    42);

} // namespace

QByteArray smbNegotiateRequest() {
    return QByteArray(
        // session message, 69 bytes
        "\x00\x00\x00\x45"
        // SMB1 header: negotiate; case-insensitive names; Unicode, NT status, extended security, long names
        "\xffSMB\x72\x00\x00\x00\x00\x18\x01\xc8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\xff\xfe\x00\x00\x00\x00"
        // no parameter words, 34 bytes of dialects
        "\x00\x22\x00"
        "\x02NT LM 0.12\x00\x02SMB 2.002\x00\x02SMB 2.???\x00",
        73);
}

FollowUp smbNegotiationFollowUp(QByteArrayView answer) {
    if (answer.size() < kSessionHeaderBytes)
        return {FollowUp::Step::ReadMore, {}};
    if (answer[0] != '\0') // a keep-alive, or a refusal of the session: no SMB answer to follow up
        return {};
    const qsizetype length = qsizetype(quint8(answer[1])) << 16 | qsizetype(quint8(answer[2])) << 8 | quint8(answer[3]);
    const qsizetype whole = kSessionHeaderBytes + length;
    if (whole > platform::kLongestFirstAnswer)
        return {};
    if (answer.size() < whole)
        return {FollowUp::Step::ReadMore, {}};
    if (answer.size() > whole) // it said more than its answer on its own
        return {};
    const QByteArrayView message = answer.sliced(kSessionHeaderBytes);
    if (message.startsWith("\xffSMB"))
        return {FollowUp::Step::Ask, kSmb1Echo};
    // An SMB2 negotiation answer: the header, then the structure size, security mode and dialect.
    if (message.startsWith("\xfeSMB") && message.size() >= kSmb2HeaderBytes + 6) {
        const quint16 dialect = littleEndian16(message, kSmb2HeaderBytes + 4);
        return {FollowUp::Step::Ask, dialect == 0x02FF ? kSmb2Negotiate : kSmb2Echo};
    }
    return {};
}

} // namespace scanner
