// SPDX-License-Identifier: GPL-3.0-or-later
// Names and lines from the network as they are shown: every character that could act, turn text
// around or hide itself stands as a visible placeholder, and long names end in an ellipsis.

#include "platform/core/VisibleText.h"
#include "tests/support/TestMain.h"

#include <QTest>

namespace {

QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

class TestVisibleText : public QObject {
    Q_OBJECT
private slots:
    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("hidden"); // whether anything had to be replaced

        QTest::newRow("plain") << "PC-1.lab"
                               << "PC-1.lab" << false;
        QTest::newRow("Cyrillic") << u("Общие документы") << u("Общие документы") << false;
        QTest::newRow("emoji") << u("a\U0001F600b") << u("a\U0001F600b") << false;
        QTest::newRow("combining mark") << u("e\u0301") << u("e\u0301") << false;
        QTest::newRow("C0 controls") << u("ctl\x01\x07host") << u("ctl\u2401\u2407host") << true;
        QTest::newRow("escape sequence") << u("esc\x1b[31mRED") << u("esc\u241b[31mRED") << true;
        QTest::newRow("line breaks and tab") << u("a\nb\rc\td") << u("a\u240ab\u240dc\u2409d") << true;
        QTest::newRow("DEL and C1") << u("a\x7f\u009b\u0085") << u("a\u2421<U+009B><U+0085>") << true;
        QTest::newRow("right-to-left override") << u("\u202Egpj.exe") << "<U+202E>gpj.exe" << true;
        QTest::newRow("isolates and marks") << u("\u2066\u2067\u2068\u2069\u200E\u200F\u061C")
                                            << "<U+2066><U+2067><U+2068><U+2069><U+200E><U+200F><U+061C>" << true;
        QTest::newRow("line and paragraph separators") << u("a\u2028b\u2029c") << "a<U+2028>b<U+2029>c" << true;
        QTest::newRow("zero width space") << u("zero\u200Bwidth") << "zero<U+200B>width" << true;
        QTest::newRow("zero width joiners") << u("a\u200Cb\u200Dc") << "a<U+200C>b<U+200D>c" << true;
        QTest::newRow("word joiner, byte order mark, soft hyphen")
            << u("a\u2060b\uFEFFc\u00ADd") << "a<U+2060>b<U+FEFF>c<U+00AD>d" << true;
        QTest::newRow("tag character") << u("a\U000E0041b") << "a<U+E0041>b" << true;
        QTest::newRow("variation selector") << u("a\uFE0Fb") << "a<U+FE0F>b" << true;
        QTest::newRow("Hangul filler") << u("a\u3164b") << "a<U+3164>b" << true;
        QTest::newRow("combining grapheme joiner") << u("a\u034Fb") << "a<U+034F>b" << true;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "x"
                                        << "<U+D800>x" << true;
        QTest::newRow("frame markers") << u("a\uFDD0b\uFDD1") << "a<U+FDD0>b<U+FDD1>" << true;
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, hidden);
        QCOMPARE(platform::visibleName(name), shown);
        QCOMPARE(platform::hasHiddenCharacters(name), hidden);
    }

    void shortened_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        const QString ellipsis = u("\u2026");
        QTest::newRow("300 characters") << QString(300, 'x') << QString(63, 'x') + ellipsis;
        QTest::newRow("exactly the length") << QString(64, 'x') << QString(64, 'x');
        QTest::newRow("one more") << QString(65, 'x') << QString(63, 'x') + ellipsis;
        QTest::newRow("a placeholder is never cut")
            << QString(60, 'x') + u("\u202Eyyyy") << QString(60, 'x') + ellipsis;
        QTest::newRow("a placeholder that ends the name fits")
            << QString(56, 'x') + u("\u202E") << QString(56, 'x') + "<U+202E>";
        QTest::newRow("a surrogate pair is never cut")
            << QString(62, 'x') + u("\U0001F600z") << QString(62, 'x') + ellipsis;
    }
    void shortened() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(platform::visibleName(name, 64), shown);
        QVERIFY(shown.size() <= 64);
    }

    // Lines keep what only names lose: tabs, and characters that draw nothing, such as the zero
    // width joiners of emoji sequences.
    void lines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("honest") << "10.0.0.7\\PC7>hello"
                                << "10.0.0.7\\PC7>hello";
        QTest::newRow("tab and zero width") << u("a\tb\u200Bc\u200Dd") << u("a\tb\u200Bc\u200Dd");
        QTest::newRow("controls") << u("a\x1b[2K\u009b") << u("a\u241b[2K<U+009B>");
        QTest::newRow("direction and separators") << u("\u202Ex\u2028y\uFDD0") << "<U+202E>x<U+2028>y<U+FDD0>";
    }
    void lines() {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QCOMPARE(platform::visibleText(line), shown);
    }
};

PLATFORM_TEST_MAIN(TestVisibleText)
#include "tst_visibletext.moc"
