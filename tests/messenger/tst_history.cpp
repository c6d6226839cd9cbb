// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/History.h"
#include "messenger/Unit1.h"
#include "tests/support/FakeMessengerServices.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <memory>

using messenger::droppedLinesMarker;
using messenger::HistoryBounds;

namespace {

// Ten characters: with its break, one line costs 11 characters, 22 bytes.
QString tenOf(char c) {
    return QString(10, QLatin1Char(c));
}

QString linesNumbered(int first, int count) {
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines << QStringLiteral("l%1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTextDocument> document;

    // A document laid out as the history box lays out its own.
    std::unique_ptr<QTextDocument> plainDocument(const QString& typed = {}) {
        auto doc = std::make_unique<QTextDocument>();
        doc->setDocumentLayout(new QPlainTextDocumentLayout(doc.get()));
        doc->setPlainText(typed);
        return doc;
    }

private slots:
    void bounds_data() {
        QTest::addColumn<qsizetype>("maxLines");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<QString>("typed"); // what the user typed into the box before
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qsizetype>("dropped");

        const qsizetype roomy = 1 << 20;
        QTest::newRow("within the bounds nothing is dropped")
            << qsizetype(3) << roomy << "" << QStringList{"a", "b", "c"} << "a\nb\nc\n"
            << qsizetype(0);
        QTest::newRow("lines bound: the oldest go, one marker line counts them")
            << qsizetype(3) << roomy << "" << QStringList{"a", "b", "c", "d"} << droppedLinesMarker(2) + "\nc\nd\n"
            << qsizetype(2);
        QTest::newRow("the marker is updated, not repeated")
            << qsizetype(3) << roomy << "" << QStringList{"a", "b", "c", "d", "e", "f"}
            << droppedLinesMarker(4) + "\ne\nf\n"
            << qsizetype(4);
        QTest::newRow("lines of one message count like separate ones")
            << qsizetype(4) << roomy << "" << QStringList{"a\nb", "c\nd\ne"} << droppedLinesMarker(2) + "\nc\nd\ne\n"
            << qsizetype(2);
        QTest::newRow("a run of empty lines counts line by line")
            << qsizetype(4) << roomy << "" << QStringList{"x", "\n\n\n\n\n"} << droppedLinesMarker(4) + "\n\n\n\n"
            << qsizetype(4);
        QTest::newRow("CR LF is one break")
            << qsizetype(3) << roomy << "" << QStringList{"a", "b\r\nc\r\nd"} << droppedLinesMarker(2) + "\nc\nd\n"
            << qsizetype(2);
        QTest::newRow("a message longer than the bound keeps its newest lines")
            << qsizetype(5) << roomy << "" << QStringList{"x", linesNumbered(0, 1000)}
            << droppedLinesMarker(997) + "\n" + linesNumbered(996, 4) + "\n"
            << qsizetype(997);
        // 5 lines of 11 characters and the final one: 56 characters; a sixth passes 60.
        QTest::newRow("bytes bound: the oldest go")
            << qsizetype(100) << qsizetype(2 * 60) << ""
            << QStringList{tenOf('0'), tenOf('1'), tenOf('2'), tenOf('3'), tenOf('4'), tenOf('5')}
            << droppedLinesMarker(4) + "\n" + tenOf('4') + "\n" + tenOf('5') + "\n"
            << qsizetype(4);
        QTest::newRow("bytes bound: a message larger than it keeps its newest lines")
            << qsizetype(100) << qsizetype(2 * 60) << ""
            << QStringList{tenOf('a'),
                           QStringList{tenOf('0'), tenOf('1'), tenOf('2'), tenOf('3'), tenOf('4')}.join('\n')}
            << droppedLinesMarker(4) + "\n" + tenOf('3') + "\n" + tenOf('4') + "\n"
            << qsizetype(4);
        QTest::newRow("bytes bound: one line larger than the bound stays whole")
            << qsizetype(100) << qsizetype(2 * 60) << "" << QStringList{"a", QString(100, 'L')}
            << droppedLinesMarker(1) + "\n" + QString(100, 'L') + "\n"
            << qsizetype(1);
        QTest::newRow("a line the user typed stays a line of its own")
            << qsizetype(3) << roomy << "typed" << QStringList{"a", "b"} << "typed\na\nb" << qsizetype(0);
        QTest::newRow("a line the user typed is dropped like any old line")
            << qsizetype(3) << roomy << "typed" << QStringList{"a", "b", "c"} << droppedLinesMarker(2) + "\nb\nc"
            << qsizetype(2);
        QTest::newRow("lines the user typed with breaks count as lines")
            << qsizetype(3) << roomy << "one\ntwo\n"
            << QStringList{"a", "b"} << droppedLinesMarker(2) + "\na\nb\n"
            << qsizetype(2);
    }

    void bounds() {
        QFETCH(qsizetype, maxLines);
        QFETCH(qsizetype, maxBytes);
        QFETCH(QString, typed);
        QFETCH(QStringList, received);
        QFETCH(QString, shown);
        QFETCH(qsizetype, dropped);

        const auto doc = plainDocument(typed);
        messenger::History history(*doc, HistoryBounds{maxLines, maxBytes});
        for (const QString& text : received)
            history.appendLine(text);

        QCOMPARE(history.text(), shown);
        QCOMPARE(history.droppedLines(), dropped);
        // An empty last block after the final break is no line.
        QVERIFY(doc->blockCount() <= maxLines + 1);
        if (dropped > 0)
            QCOMPARE(doc->firstBlock().text(), droppedLinesMarker(dropped));
    }

    // No sender can push the others out: a flood keeps a bounded share of the history, the rest of
    // it stands as one marker line that says how much was left out, and the honest messages before
    // and after it stay.
    void noSenderPushesOthersOut_data() {
        QTest::addColumn<QStringList>("flood");
        QTest::addColumn<qsizetype>("leftOutLines");
        const QString header = QStringLiteral("10.0.0.66\\EVIL>");
        const qsizetype share = HistoryBounds().maxLinesPerSender;
        QTest::newRow("1 MiB of line feeds in one message")
            << QStringList{header + QString(1024 * 1024, QLatin1Char('\n'))}
            << qsizetype(1024 * 1024 + 1 - (share - 1));
        QStringList burst;
        for (int i = 0; i < 60'000; ++i)
            burst << header + QString::number(i);
        QTest::newRow("a burst of short messages") << burst << qsizetype(-1);
        QStringList flagged;
        for (int i = 0; i < 4; ++i)
            flagged << "[10.0.0.66] " + QStringList(20'000, QStringLiteral("[10.0.0.66] x")).join('\n');
        QTest::newRow("flagged messages of many lines") << flagged << qsizetype(-1);
        QTest::newRow("one line larger than the share")
            << QStringList{header + QString(3 * 1024 * 1024, QLatin1Char('L'))} << qsizetype(1);
    }

    void noSenderPushesOthersOut() {
        QFETCH(QStringList, flood);
        QFETCH(qsizetype, leftOutLines);
        const auto doc = plainDocument();
        messenger::History history(*doc);
        const HistoryBounds bounds = history.bounds();
        const QString before = QStringLiteral("10.0.0.7\\PC7>before the flood");
        const QString after = QStringLiteral("10.0.0.8\\PC8>after the flood");
        history.appendLine(before);
        for (const QString& message : flood)
            history.appendLine(message);
        history.appendLine(after);

        const QStringList lines = history.text().split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), before);
        QCOMPARE(lines.at(lines.size() - 2), after);
        QCOMPARE(history.droppedLines(), 0);
        qsizetype flooded = 0;
        qsizetype markers = 0;
        qsizetype floodChars = 0;
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("10.0.0.66")) || line.startsWith(QLatin1String("[10.0.0.66]"))) {
                ++flooded;
                floodChars += line.size() + 1;
            }
            if (line.startsWith(QLatin1String("*** ")) && line.endsWith(QLatin1String(" from 10.0.0.66 left out ***")))
                ++markers;
        }
        QVERIFY2(flooded <= bounds.maxLinesPerSender, qPrintable(QString::number(flooded)));
        QVERIFY(floodChars <= bounds.maxBytesPerSender / 2);
        QCOMPARE(markers, 1);
        if (leftOutLines >= 0) {
            const QString marker = *std::find_if(lines.cbegin(), lines.cend(), [](const QString& line) {
                return line.startsWith(QLatin1String("*** "));
            });
            QVERIFY2(marker.startsWith(QStringLiteral("*** %1 line").arg(leftOutLines)), qPrintable(marker));
        }
    }

    // The box holds exactly the text shown: how it wraps is its layout's business.
    void theBoxHoldsTheTextAsShown_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("1 MiB without a break") << QString(1024 * 1024, QLatin1Char('L'));
        QTest::newRow("short words stay as they are") << QStringLiteral("10.0.0.7\\PC7>hello there, all");
        QTest::newRow("a zero width space of the sender stays")
            << QString(100, QLatin1Char('L')) + QChar(0x200B) + QString(100, QLatin1Char('M'));
        QTest::newRow("no-break spaces") << QString(100, QLatin1Char('L')) + QChar(0x00A0) + QChar(0x202F) + "M";
        QTest::newRow("runs between blanks") << QString(70, 'a') + " " + QString(500, 'b') + "\t" + QString(65, 'c');
    }

    void theBoxHoldsTheTextAsShown() {
        QFETCH(QString, text);
        const auto doc = plainDocument();
        messenger::History history(*doc);
        history.appendLine(text);
        history.appendLine(QStringLiteral("next"));
        QCOMPARE(history.text(), text + QStringLiteral("\nnext\n"));
        QCOMPARE(doc->toRawText(), text + QChar::ParagraphSeparator + "next" + QChar::ParagraphSeparator);
    }

    // Typing into the box inside a long run keeps what was typed in the saved text.
    void typingIntoALongRunIsSaved() {
        QPlainTextEdit box;
        messenger::History history(*box.document());
        history.appendLine(QString(100, QLatin1Char('L')));
        QTextCursor cursor(box.document());
        cursor.setPosition(18);
        cursor.insertText(QStringLiteral("typed"));
        QCOMPARE(history.text(), QString(18, 'L') + "typed" + QString(82, 'L') + "\n");
    }

    // A marker the user edited or cleared is no longer taken for one: no received line is lost.
    void anEditedMarkerIsAnOrdinaryLine() {
        const auto doc = plainDocument();
        messenger::History history(*doc, HistoryBounds{3, 1 << 20});
        for (const char* line : {"a", "b", "c", "d"})
            history.appendLine(line);
        QTextCursor all(doc.get());
        all.select(QTextCursor::Document);
        all.removeSelectedText();
        for (const char* line : {"e", "f", "g", "h"})
            history.appendLine(line);
        QCOMPARE(history.text(), droppedLinesMarker(4) + "\ng\nh\n");
    }

    // The window's history keeps its bounds, and saving writes what it shows.
    void theWindowSavesWhatItShowsAfterTrimming() {
        TForm1 form(FakeMessengerServices().forPort(0));
        const qsizetype maxLines = HistoryBounds().maxLines;

        // Nine senders, each within its share, together pass the history's bound.
        QStringList all{QStringLiteral("10.0.0.7\\PC7>first")};
        form.ServerSocket1ClientRead(all.first());
        for (int sender = 1; sender <= 9; ++sender) {
            QStringList message{QStringLiteral("10.0.1.%1\\PC>start").arg(sender)};
            for (int i = 1; i < 24'000; ++i)
                message << QStringLiteral("[10.0.1.%1] l%2").arg(sender).arg(i);
            form.ServerSocket1ClientRead(message.join(QLatin1Char('\n')));
            all += message;
        }
        const QString unbroken = QStringLiteral("10.0.2.1\\PC>") + QString(1024 * 1024, QLatin1Char('L'));
        form.ServerSocket1ClientRead(unbroken);
        all << unbroken;
        QCOMPARE(form.Memo1->document()->blockCount(), int(maxLines) + 1);

        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        form.Savetologfile1Click();
        QDir::setCurrent(previous);
        QFile log(folder.filePath(QStringLiteral("Quorrel.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const qsizetype dropped = all.size() - (maxLines - 1);
        const QString expected = droppedLinesMarker(dropped) + "\n" + all.mid(dropped).join('\n') + "\n";
        QCOMPARE(log.readAll(), expected.toUtf8().replace("\n", "\r\n"));
    }
};

PLATFORM_TEST_MAIN(TestHistory)
#include "tst_history.moc"
