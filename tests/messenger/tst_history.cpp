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

// The longest stretch of the document's text without a blank or another break opportunity.
qsizetype longestUnbrokenRun(const QTextDocument& document) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (QChar c : document.toRawText()) {
        run = (c.isSpace() || c == QChar(0x200B) || c == QChar::ParagraphSeparator) ? 0 : run + 1;
        longest = qMax(longest, run);
    }
    return longest;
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

    // 1 MiB of line feeds, the largest part one connection can deliver, is cut to the bound (how
    // much memory and time it costs on the way is the benchmark's to show).
    void aFloodOfLineFeedsIsCutBeforeItIsShown() {
        const auto doc = plainDocument();
        messenger::History history(*doc);
        const QString flood = QStringLiteral("10.0.0.7\\PC7>") + QString(1024 * 1024, QLatin1Char('\n'));
        history.appendLine(flood);
        history.appendLine(flood);
        QCOMPARE(doc->blockCount(), int(history.bounds().maxLines) + 1);
        QCOMPARE(history.droppedLines(), 2 * (1024 * 1024 + 1) - (history.bounds().maxLines - 1));
        QCOMPARE(doc->firstBlock().text(), droppedLinesMarker(history.droppedLines()));
    }

    // Long runs without a break opportunity get display breaks; what the history gives for saving
    // is the text as it arrived.
    void longRunsAreBrokenForDisplayOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("1 MiB without a break") << QString(1024 * 1024, QLatin1Char('L'));
        QTest::newRow("short words stay as they are") << QStringLiteral("10.0.0.7\\PC7>hello there, all");
        QTest::newRow("a zero width space of the sender stays")
            << QString(100, QLatin1Char('L')) + QChar(0x200B) + QString(100, QLatin1Char('M'));
        QTest::newRow("surrogate pairs are never split")
            << QString(200, QLatin1Char('x')).replace(QLatin1String("x"), QString::fromUtf8("\xF0\x9F\x98\x80"));
        QTest::newRow("combining marks stay with their letter")
            << QString(100, QLatin1Char('x')).replace(QLatin1String("x"), QString::fromUtf8("e\xCC\x81"));
        QTest::newRow("runs between blanks") << QString(70, 'a') + " " + QString(500, 'b') + "\t" + QString(65, 'c');
    }

    void longRunsAreBrokenForDisplayOnly() {
        QFETCH(QString, text);
        const auto doc = plainDocument();
        messenger::History history(*doc);
        history.appendLine(text);
        history.appendLine(QStringLiteral("next"));
        QCOMPARE(history.text(), text + QStringLiteral("\nnext\n"));
        QVERIFY(longestUnbrokenRun(*doc) <= 64);
        const QString raw = doc->toRawText();
        for (qsizetype i = 0; i + 1 < raw.size(); ++i) {
            if (raw.at(i + 1) == QChar(0x200B) || raw.at(i) == QChar(0x200B)) {
                QVERIFY(!raw.at(i).isHighSurrogate() || raw.at(i + 1).isLowSurrogate());
                QVERIFY(!raw.at(i + 1).isMark());
            }
        }
    }

    // Typing into the box after a long run keeps what was typed in the saved text.
    void typingAfterADisplayBreakIsSaved() {
        QPlainTextEdit box;
        messenger::History history(*box.document());
        history.appendLine(QString(100, QLatin1Char('L')));
        QTextCursor cursor(box.document());
        cursor.setPosition(20); // after 18 letters and two display breaks, one every 8 letters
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

        form.ServerSocket1ClientRead(QStringLiteral("10.0.0.7\\PC7>first"));
        form.ServerSocket1ClientRead(linesNumbered(0, int(maxLines)));
        const QString unbroken(1024 * 1024, QLatin1Char('L'));
        form.ServerSocket1ClientRead(unbroken);
        QCOMPARE(form.Memo1->document()->blockCount(), int(maxLines) + 1);

        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        form.Savetologfile1Click();
        QDir::setCurrent(previous);
        QFile log(folder.filePath(QStringLiteral("Quorrel.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString expected =
            droppedLinesMarker(3) + "\n" + linesNumbered(2, int(maxLines) - 2) + "\n" + unbroken + "\n";
        QCOMPARE(log.readAll(), expected.toUtf8().replace("\n", "\r\n"));
    }
};

PLATFORM_TEST_MAIN(TestHistory)
#include "tst_history.moc"
