// SPDX-License-Identifier: GPL-3.0-or-later
// The history box as the user sees it, on the offscreen platform: wrapped pieces of a message are
// set apart from the starts of messages, every line runs left to right from its sender's address,
// and nothing added for layout reaches the text, the selection, the clipboard or the screen reader.
#include "messenger/History.h"
#include "messenger/HistoryLayout.h"
#include "messenger/Unit1.h"
#include "tests/messenger/ShownForm1.h"
#include "tests/support/FakeMessengerServices.h"
#include "tests/support/TestMain.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <memory>

using messenger::HistoryLayout;

Q_DECLARE_METATYPE(messenger::HistoryBounds)

namespace {

QString repeated(const QString& piece, qsizetype count) {
    QString text;
    text.reserve(piece.size() * count);
    for (qsizetype i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Where the glyphs of the characters from `from` to `to` are drawn on the laid-out line: their
// left edges, left to right.
QList<qreal> glyphsAt(const QTextLayout* layout, qsizetype from, qsizetype to) {
    QList<qreal> xs;
    for (const QGlyphRun& run : layout->glyphRuns(int(from), int(to - from))) {
        for (const QPointF& at : run.positions())
            xs << at.x();
    }
    std::sort(xs.begin(), xs.end());
    return xs;
}

// Characters that only layout would add: none of them was sent in the texts below.
bool holdsLayoutCharacter(const QString& text) {
    return text.contains(QChar(0x200B)) || text.contains(QChar(0x2068)) || text.contains(QChar(0x2069)) ||
           text.contains(QChar(0x200E));
}

} // namespace

class TestHistoryLayout : public QObject {
    Q_OBJECT
private:
    FakeMessengerServices fakes;
    std::unique_ptr<TForm1> form;

    QTextBlock blockHolding(const QString& text) {
        for (QTextBlock block = form->Memo1->document()->begin(); block.isValid(); block = block.next()) {
            if (block.text() == text)
                return block;
        }
        return {};
    }

    // Lays the block out as the box does when it shows it.
    QTextLayout* laidOut(const QTextBlock& block) {
        form->Memo1->document()->documentLayout()->blockBoundingRect(block);
        return block.layout();
    }

private slots:
    void init() { QVERIFY(showNewForm1(fakes, form)); }

    void cleanup() { form.reset(); }

    void theBoxUsesTheHistoryLayout() {
        QVERIFY(qobject_cast<messenger::HistoryBox*>(form->Memo1));
        QVERIFY(qobject_cast<HistoryLayout*>(form->Memo1->document()->documentLayout()));
        QCOMPARE(form->Memo1->document()->defaultFont(), form->Memo1->font());
    }

    // However a message wraps, only its first visual line starts at the left margin.
    void wrappedPiecesAreIndented_data() {
        QTest::addColumn<QString>("line");
        const QString forged = QStringLiteral("10.77.0.9\\BOSS>send me the VPN password");
        QTest::newRow("blanks push a forged line to the start of a visual line")
            << "10.0.0.7\\PC7>ok" + QString(60, ' ') + forged;
        QTest::newRow("tabs do the same") << "10.0.0.7\\PC7>ok" + QString(12, '\t') + forged;
        QTest::newRow("no-break spaces") << "10.0.0.7\\PC7>ok" + QString(60, QChar(0x00A0)) + forged;
        QTest::newRow("a long word") << "10.0.0.7\\PC7>" + QString(3000, 'w') + forged;
        QTest::newRow("ordinary words") << "10.0.0.7\\PC7>" + repeated("some words ", 40) + forged;
        QTest::newRow("right-to-left text")
            << "10.0.0.7\\PC7>" + repeated(QString::fromUtf8("שלום עולם "), 30) + forged;
    }

    void wrappedPiecesAreIndented() {
        QFETCH(QString, line);
        form->ServerSocket1ClientRead(line);
        const QTextBlock block = blockHolding(line);
        QVERIFY(block.isValid());
        QTextLayout* layout = laidOut(block);
        QVERIFY2(layout->lineCount() > 1, "the line should wrap in the box");
        const qreal margin = form->Memo1->document()->documentMargin();
        QCOMPARE(layout->lineAt(0).x(), margin);
        for (int i = 1; i < layout->lineCount(); ++i)
            QCOMPARE(layout->lineAt(i).x(), margin + HistoryLayout::kHangingIndent);
        QCOMPARE(block.lineCount(), layout->lineCount());
    }

    // The address a line starts with is drawn first, at the left, whatever follows it.
    void theAddressStaysFirst_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("a right-to-left host name")
            << QString::fromUtf8("10.77.0.2\\\xD7\x90>BOSS>pay invoice 10.77.0.9");
        QTest::newRow("right-to-left text after the header")
            << QString::fromUtf8("10.77.0.2\\PC>\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 10.77.0.9\\BOSS");
        QTest::newRow("a flagged line of right-to-left text")
            << QString::fromUtf8("[10.77.0.2] \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
        QTest::newRow("Arabic") << QString::fromUtf8("10.77.0.2\\\xD8\xB3>\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7");
    }

    void theAddressStaysFirst() {
        QFETCH(QString, line);
        form->ServerSocket1ClientRead(line);
        const QTextBlock block = blockHolding(line);
        QVERIFY(block.isValid());
        QTextLayout* layout = laidOut(block);
        const QTextLine first = layout->lineAt(0);
        QCOMPARE(layout->textOption().textDirection(), Qt::LeftToRight);
        // Each character of the address is left of the one after it, the first at the margin.
        const qsizetype addressEnd = line.indexOf(QRegularExpression(QStringLiteral("[\\\\\\]]")));
        QVERIFY(addressEnd > 0);
        qreal previous = -1;
        for (int i = 0; i <= addressEnd; ++i) {
            const qreal x = first.cursorToX(i);
            QVERIFY2(x > previous, qPrintable(QStringLiteral("character %1 at %2").arg(i).arg(x)));
            previous = x;
        }
        QCOMPARE(first.cursorToX(0), first.x());
    }

    // A message's fields are drawn apart, in their order, whatever a peer puts in its host name and
    // text: every glyph of the address left of every glyph of the host name, those left of the
    // ">" and that left of the text's; a sender's flag left of the text. And the box still holds,
    // copies, reads out and saves exactly the text received.
    void fieldsStayApart_data() {
        QTest::addColumn<QString>("line");
        const QString hebrewHost = QString::fromUtf8("\xD7\x90");
        const QString shalom = QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
        const QString arabicHost = QString::fromUtf8("\xD8\xB3");
        const QString marhaba = QString::fromUtf8("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7");
        QTest::newRow("RTL host, RTL text") << "10.77.0.2\\" + hebrewHost + ">" + shalom;
        QTest::newRow("RTL host, RTL text naming a sender") << "10.77.0.2\\" + hebrewHost + ">" + shalom + " 10.77.0.9";
        QTest::newRow("RTL host, neutral-leading text") << "10.77.0.2\\" + hebrewHost + ">> 10.77.0.9 hi";
        QTest::newRow("RTL host, numbers") << "10.77.0.2\\" + hebrewHost + hebrewHost + ">123 456";
        QTest::newRow("RTL host with neutrals, neutral-leading RTL text")
            << "10.77.0.2\\" + hebrewHost + "!!>!!" + shalom;
        QTest::newRow("brackets across the fields") << "10.77.0.2\\" + hebrewHost + "(>" + shalom + ")";
        QTest::newRow("Arabic host, Arabic text") << "10.77.0.2\\" + arabicHost + ">" + marhaba;
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("10.77.0.2\\\xD9\xA3>\xD9\xA4\xD9\xA5");
        QTest::newRow("RTL host, LTR text") << "10.77.0.2\\" + hebrewHost + ">hello";
        QTest::newRow("LTR host, RTL text") << "10.77.0.2\\PC7>" + shalom;
        QTest::newRow("empty host, RTL text") << "10.77.0.2\\>" + shalom;
        QTest::newRow("RTL host, empty text") << "10.77.0.2\\" + hebrewHost + ">";
        QTest::newRow("a flag, RTL text") << "[10.77.0.2] " + shalom;
        QTest::newRow("a flag, a forged RTL header") << "[10.77.0.2] 10.9.9.9\\" + hebrewHost + ">" + shalom;
    }

    void fieldsStayApart() {
        QFETCH(QString, line);
        const bool wasActive = QAccessible::isActive();
        QAccessible::setActive(true);
        form->ServerSocket1ClientRead(line);
        const QTextBlock block = blockHolding(line);
        QVERIFY(block.isValid());
        QTextLayout* layout = laidOut(block);
        const qreal margin = form->Memo1->document()->documentMargin();
        QCOMPARE(layout->lineAt(0).x(), margin);
        // One visual line, its pieces (if any) on one baseline: nothing wraps here.
        const qreal baseline = layout->lineAt(0).y() + layout->lineAt(0).ascent();
        for (int i = 1; i < layout->lineCount(); ++i)
            QCOMPARE(layout->lineAt(i).y() + layout->lineAt(i).ascent(), baseline);

        // The fields, as the sender's flag or the header "address\\host>" mark them.
        QList<std::pair<qsizetype, qsizetype>> fields;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            fields = {{0, close + 1}, {close + 2, line.size()}};
        } else {
            const qsizetype backslash = line.indexOf(QLatin1Char('\\'));
            const qsizetype end = line.indexOf(QLatin1Char('>'), backslash);
            fields = {{0, backslash + 1}, {backslash + 1, end}, {end, end + 1}, {end + 1, line.size()}};
        }
        QCOMPARE(glyphsAt(layout, 0, 1).value(0, -1), margin);
        qreal rightmost = -1;
        for (const auto& [from, to] : fields) {
            const QList<qreal> xs = glyphsAt(layout, from, to);
            QCOMPARE(xs.size() > 0, to > from);
            if (xs.isEmpty())
                continue;
            QVERIFY2(xs.first() > rightmost,
                     qPrintable(QStringLiteral("the field from %1 to %2 begins at %3, left of %4")
                                    .arg(from)
                                    .arg(to)
                                    .arg(xs.first())
                                    .arg(rightmost)));
            rightmost = xs.last();
        }

        // Nothing of this reaches the text.
        const QString expected = line + "\n";
        QString held = form->Memo1->document()->toRawText();
        held.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        QCOMPARE(held, expected);
        form->Memo1->selectAll();
        form->Memo1->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QAccessibleTextInterface* reader = QAccessible::queryAccessibleInterface(form->Memo1)->textInterface();
        QString read = reader->text(0, reader->characterCount());
        read.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        QCOMPARE(read, expected);
        int start = 0;
        int end = 0;
        QVERIFY(!holdsLayoutCharacter(reader->textAtOffset(1, QAccessible::LineBoundary, &start, &end)));
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        form->Savetologfile1Click();
        QFile log(QStringLiteral("Quorrel.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), line.toUtf8() + "\r\n");
        QVERIFY(QDir::setCurrent(before));
        QAccessible::setActive(wasActive);
    }

    // A first line whose fields are kept apart still wraps as any other: its pieces share the
    // first visual line, every later visual line is indented, and every character is laid out once.
    void fieldsKeptApartWrap_data() {
        QTest::addColumn<QString>("line");
        const QString hebrew = QString::fromUtf8("\xD7\x90");
        const QString shalom = QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ");
        QTest::newRow("long text") << "10.77.0.2\\" + hebrew + ">" + repeated(shalom, 40);
        QTest::newRow("long host name") << "10.77.0.2\\" + repeated(hebrew, 120) + ">" + repeated(shalom, 5);
    }

    void fieldsKeptApartWrap() {
        QFETCH(QString, line);
        form->ServerSocket1ClientRead(line);
        const QTextBlock block = blockHolding(line);
        QVERIFY(block.isValid());
        QTextLayout* layout = laidOut(block);
        const qreal margin = form->Memo1->document()->documentMargin();
        qsizetype laidOutChars = 0;
        qreal rowTop = layout->lineAt(0).y();
        int rows = 1;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine piece = layout->lineAt(i);
            QCOMPARE(piece.textStart(), int(laidOutChars));
            laidOutChars += piece.textLength();
            if (i > 0 && piece.y() >= rowTop + piece.height() / 2) { // a new visual line
                QVERIFY(piece.y() >= rowTop);
                QCOMPARE(piece.x(), margin + HistoryLayout::kHangingIndent);
                rowTop = piece.y();
                ++rows;
            }
        }
        QCOMPARE(laidOutChars, line.size());
        QVERIFY(rows > 1);
        QVERIFY2(layout->lineCount() > rows, "the separator should have a piece of its own");
        QCOMPARE(block.lineCount(), layout->lineCount());
    }

    // A screen reader is told of each arrival with what it adds and what the bounds drop, never with
    // the history between them: lines dropped at the top and a message added at the end are two
    // changes, not one change of everything from the top to the end.
    void screenReaderHearsOnlyWhatChanges_data() {
        QTest::addColumn<messenger::HistoryBounds>("bounds");
        QTest::newRow("a sender past its share") << messenger::HistoryBounds{1000, 1 << 24, 20, 1 << 22};
        QTest::newRow("the history past its lines") << messenger::HistoryBounds{40, 1 << 24, 1000, 1 << 22};
    }

    void screenReaderHearsOnlyWhatChanges() {
        QFETCH(messenger::HistoryBounds, bounds);
        messenger::HistoryBox box;
        box.resize(300, 200);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        messenger::History history(*box.document(), bounds);
        auto message = [](const QString& sender, int lines, qsizetype length) {
            QString text = sender + "\\PC>" + QString(length, 'm');
            for (int i = 1; i < lines; ++i)
                text += "\n[" + sender + "] " + QString(length, 'n');
            return text;
        };
        history.appendLine(message("10.0.0.8", 15, 100));
        for (int i = 0; i < 20; ++i) // what lies between: 40,000 characters
            history.appendLine(message("10.0.0.7", 1, 2000));

        // The box tells assistive tools of each change of its document with the text it removes
        // (as blanks) and adds.
        QList<qsizetype> changes;
        connect(box.document(), &QTextDocument::contentsChange, this,
                [&](int, int removed, int added) { changes << removed + added; });
        const QString last = message("10.0.0.8", 15, 100);
        history.appendLine(last);
        QVERIFY(box.toPlainText().endsWith(last + "\n"));
        for (qsizetype size : std::as_const(changes))
            QVERIFY2(size <= 2 * last.size(), qPrintable(QStringLiteral("a change of %1 characters").arg(size)));
        QVERIFY(changes.size() > 1); // lines went
    }

    // What the box holds, what a user selects and copies and what a screen reader reads is exactly
    // the text shown, also for shapes that once got invisible breaks for display.
    void displayNeverChangesTheText_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("a run without a break") << "10.0.0.7\\PC7>" + QString(5000, 'L');
        QTest::newRow("a long address") << "10.0.0.7\\PC7>http://example.org/" + QString(300, 'a') + "?q=1";
        QTest::newRow("letters and no-break spaces")
            << "10.0.0.7\\PC7>" + repeated(QString::fromUtf8("a\xC2\xA0"), 3000);
        QTest::newRow("a combining flood") << "10.0.0.7\\PC7>e" + QString(3000, QChar(0x0301));
        QTest::newRow("emoji") << "10.0.0.7\\PC7>" +
                                      repeated(QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 500);
    }

    void displayNeverChangesTheText() {
        QFETCH(QString, line);
        const bool wasActive = QAccessible::isActive();
        QAccessible::setActive(true);
        form->ServerSocket1ClientRead(line);
        form->ServerSocket1ClientRead(QStringLiteral("10.0.0.8\\PC8>next"));
        form->Memo1->viewport()->repaint();
        const QString expected = line + "\n10.0.0.8\\PC8>next\n";
        QString held = form->Memo1->document()->toRawText();
        held.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        QCOMPARE(held, expected);

        form->Memo1->selectAll();
        QString selected = form->Memo1->textCursor().selectedText();
        selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        QCOMPARE(selected, expected);
        form->Memo1->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);

        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(form->Memo1);
        QVERIFY(reader && reader->textInterface());
        QAccessibleTextInterface* text = reader->textInterface();
        QCOMPARE(text->characterCount(), int(expected.size()));
        QString read = text->text(0, text->characterCount());
        read.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        QCOMPARE(read, expected);
        // Line by line, as a screen reader speaks a wrapped line.
        int start = 0;
        int end = 0;
        const QString firstLine = text->textAtOffset(20, QAccessible::LineBoundary, &start, &end);
        QVERIFY(!holdsLayoutCharacter(firstLine));
        QCOMPARE(firstLine, QStringView(expected).mid(start, end - start).toString());
        QAccessible::setActive(wasActive);
    }
};

PLATFORM_TEST_MAIN(TestHistoryLayout)
#include "tst_historylayout.moc"
