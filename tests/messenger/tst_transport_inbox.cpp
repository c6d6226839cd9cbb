#include "Inbox.h"
#include "TestMain.h"

#include <QSignalSpy>

using messenger::Inbox;
using messenger::InboxBounds;

namespace {
constexpr qsizetype MiB = 1024 * 1024;
const QString peer = QStringLiteral("10.78.0.2");

QStringList shown(const QSignalSpy& spy) {
    QStringList lines;
    for (const QList<QVariant>& call : spy)
        lines << call.at(0).toString();
    return lines;
}
} // namespace

// The bounds of what the inbox holds; whole-message behaviour is tested on real sockets.
class TestInbox : public QObject {
    Q_OBJECT
private slots:
    // A message over the bound is shown in lines of the bound as it arrives, the rest at its end;
    // a cut never splits a UTF-8 character.
    void longMessageInLinesOfTheBound_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QList<qsizetype>>("lineBytes");
        const QByteArray head = "10.78.0.2\\PC>";
        QByteArray ascii = head + QByteArray(2 * MiB + MiB / 2 - head.size(), 'a');
        QTest::newRow("2.5 MiB") << ascii << QList<qsizetype>{MiB, MiB, MiB / 2};
        QByteArray straddling = head + QByteArray(MiB - head.size() - 1, 'a') + QString::fromUtf8("Ж").toUtf8() + "z";
        QTest::newRow("character on the cut") << straddling << QList<qsizetype>{MiB - 1, 3};
        QTest::newRow("exactly the bound") << head + QByteArray(MiB - head.size(), 'a') << QList<qsizetype>{MiB};
    }
    void longMessageInLinesOfTheBound() {
        QFETCH(QByteArray, message);
        QFETCH(QList<qsizetype>, lineBytes);
        Inbox inbox;
        QSignalSpy lines(&inbox, &Inbox::messageArrived);
        inbox.opened(1, peer);
        for (qsizetype at = 0; at < message.size(); at += 64 * 1024)
            inbox.received(1, message.mid(at, 64 * 1024));
        QCOMPARE(lines.size(), lineBytes.size() - (message.size() % MiB ? 1 : 0)); // all but the tail, at once
        QVERIFY(inbox.bytesHeld() < MiB);
        inbox.closed(1);

        QStringList parts = shown(lines);
        QCOMPARE(parts.size(), lineBytes.size());
        QVERIFY(parts.first().startsWith("10.78.0.2\\PC>"));
        QString joined;
        for (int i = 0; i < parts.size(); ++i) {
            QString part = parts[i];
            if (i > 0) {
                // Lines after the first do not begin with their sender, so they show the true one.
                QVERIFY(part.startsWith("[10.78.0.2] "));
                part.remove(0, 12);
            }
            QCOMPARE(part.toUtf8().size(), lineBytes[i]);
            joined += part;
        }
        QCOMPARE(joined.toUtf8(), message);
        QCOMPARE(inbox.bytesHeld(), 0);
    }

    // Many half-sent messages together are bounded too: above the total, the one holding most is
    // shown as it stands.
    void bytesHeldTogetherAreBounded() {
        Inbox inbox(InboxBounds{MiB, 250});
        QSignalSpy lines(&inbox, &Inbox::messageArrived);
        const QByteArray head = "10.78.0.2\\X>";
        for (Inbox::ConnectionId id : {1, 2, 3})
            inbox.opened(id, peer);
        inbox.received(1, head + QByteArray(80 - head.size(), 'a'));
        inbox.received(2, head + QByteArray(100 - head.size(), 'b'));
        QVERIFY(lines.isEmpty());
        inbox.received(3, head + QByteArray(90 - head.size(), 'c'));
        QCOMPARE(shown(lines), QStringList{head + QByteArray(100 - head.size(), 'b')});
        QCOMPARE(inbox.bytesHeld(), 170);
        inbox.closed(2); // nothing more came on it
        inbox.closed(1);
        inbox.closed(3);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(inbox.bytesHeld(), 0);
    }
};

PLATFORM_TEST_MAIN(TestInbox)
#include "tst_transport_inbox.moc"
