// SPDX-License-Identifier: GPL-3.0-or-later
// What the scanner asks a host after its answer to the SMB negotiation: the table of answer shapes
// a host may send, and the requests themselves, as a server reads them.

#include "scanner/SmbOpening.h"

#include <QTest>

using namespace scanner;
using Step = platform::FollowUp::Step;
Q_DECLARE_METATYPE(Step)

namespace {

QByteArray sessionMessage(const QByteArray& message) {
    const auto length = quint32(message.size());
    return QByteArray(1, '\0') + char(length >> 16) + char(length >> 8) + char(length) + message;
}

// An SMB2 negotiation answer naming `dialect`: the header, then structure size 65, security mode
// and the dialect, then the rest of a real answer's fixed part.
QByteArray smb2NegotiationAnswer(quint16 dialect) {
    QByteArray header(64, '\0');
    header.replace(0, 4, "\xfeSMB");
    header[4] = 64;
    header[12] = 1; // one credit granted
    QByteArray body(64, '\0');
    body[0] = 65;
    body[2] = 1;
    body[4] = char(dialect & 0xFF);
    body[5] = char(dialect >> 8);
    return sessionMessage(header + body);
}

QByteArray smb1NegotiationAnswer() {
    QByteArray header(32, '\0');
    header.replace(0, 5, "\xffSMB\x72");
    return sessionMessage(header + QByteArray(3, '\0'));
}

// The command of an SMB request: SMB1's byte, or SMB2's 16 bits, read as a server reads them.
int commandOf(const QByteArray& request) {
    const QByteArray message = request.mid(4);
    if (message.startsWith("\xffSMB"))
        return quint8(message[4]);
    if (message.startsWith("\xfeSMB"))
        return quint8(message[12]) | quint8(message[13]) << 8;
    return -1;
}

} // namespace

class TestSmbOpening : public QObject {
    Q_OBJECT
private slots:
    // Every request is one whole session message, whose length says what follows it.
    void requestsAreWholeMessages_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("negotiation") << smbNegotiateRequest();
        QTest::newRow("after 0x02FF") << smbNegotiationFollowUp(smb2NegotiationAnswer(0x02FF)).request;
        QTest::newRow("after 2.0.2") << smbNegotiationFollowUp(smb2NegotiationAnswer(0x0202)).request;
        QTest::newRow("after SMB1") << smbNegotiationFollowUp(smb1NegotiationAnswer()).request;
    }
    void requestsAreWholeMessages() {
        QFETCH(QByteArray, request);
        QVERIFY(request.size() > 4);
        QCOMPARE(request[0], '\0');
        const int length = quint8(request[1]) << 16 | quint8(request[2]) << 8 | quint8(request[3]);
        QCOMPARE(length, request.size() - 4);
    }

    void followUp_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("command"); // of the request asked next: 0 negotiate, 0x0d SMB2 echo, 0x2b SMB1 echo

        const QByteArray current = smb2NegotiationAnswer(0x02FF);
        QTest::newRow("nothing yet") << QByteArray() << Step::ReadMore << -1;
        QTest::newRow("part of the length") << QByteArray("\0\0", 2) << Step::ReadMore << -1;
        QTest::newRow("part of the message") << current.left(40) << Step::ReadMore << -1;
        QTest::newRow("all but its last byte") << current.chopped(1) << Step::ReadMore << -1;
        QTest::newRow("SMB2 asks for a second negotiation") << current << Step::Ask << 0;
        QTest::newRow("SMB2 settled 2.0.2") << smb2NegotiationAnswer(0x0202) << Step::Ask << 0x0d;
        QTest::newRow("SMB2 settled 3.1.1") << smb2NegotiationAnswer(0x0311) << Step::Ask << 0x0d;
        QTest::newRow("SMB1") << smb1NegotiationAnswer() << Step::Ask << 0x2b;
        // Nothing that a client would follow up: the helper's own conversation judges the host.
        QTest::newRow("more than one message") << current + QByteArray(1, '\0') << Step::Answered << -1;
        QTest::newRow("keep-alive") << QByteArray("\x85\0\0\0", 4) << Step::Answered << -1;
        QTest::newRow("session refused") << QByteArray("\x83\0\0\1\x82", 5) << Step::Answered << -1;
        QTest::newRow("not SMB") << sessionMessage("HTTP/1.1 400 Bad Request\r\n") << Step::Answered << -1;
        QTest::newRow("SMB2 header only") << sessionMessage(current.mid(4, 64)) << Step::Answered << -1;
        QTest::newRow("empty message") << sessionMessage({}) << Step::Answered << -1;
        QTest::newRow("longer than an answer's room") << QByteArray("\0\x01\0\x01", 4) << Step::Answered << -1;
        QTest::newRow("longest length") << QByteArray("\0\xff\xff\xff", 4) << Step::Answered << -1;
    }
    void followUp() {
        QFETCH(QByteArray, answer);
        QFETCH(Step, step);
        QFETCH(int, command);
        const platform::FollowUp next = smbNegotiationFollowUp(answer);
        QCOMPARE(next.step, step);
        QCOMPARE(commandOf(next.request), command);
    }
};

QTEST_APPLESS_MAIN(TestSmbOpening)
#include "tst_smbopening.moc"
