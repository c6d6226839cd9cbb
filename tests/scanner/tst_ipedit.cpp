// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/IPEdit.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

// The address entry as the scanner uses it: text in through inet_addr, text out from the fields.
class TestIpEdit : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startsAtZero();
    void setText_data();
    void setText();
    void blankFieldsReadAsZero_data();
    void blankFieldsReadAsZero();
    void keepsPlaceAndSizeAndOwnFont();
    void twoOnOneParentAreIndependent();
    void outlivesItsControl();

    void typing_data();
    void typing();
    void backspaceAtFieldStartReturnsToPreviousField();

private:
    QLineEdit* field(int index) const { return m_edit->Handle->field(index); }
    void typeInto(int fieldIndex, const QString& keys);

    QWidget* m_parent = nullptr;
    TIPEdit* m_edit = nullptr;
};

void TestIpEdit::init() {
    m_parent = new QWidget;
    m_parent->resize(300, 100);
    m_edit = TIPEdit::Create(m_parent, TRect{32, 24, 160, 24});
}

void TestIpEdit::cleanup() {
    m_edit->Destroy();
    delete m_parent;
}

void TestIpEdit::startsAtZero() {
    QCOMPARE(m_edit->GetText(), QByteArray("0.0.0.0"));
    QCOMPARE(m_edit->Address, 0u);
}

void TestIpEdit::setText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<quint32>("address");

    QTest::newRow("first default") << QByteArray("192.168.1.1") << QByteArray("192.168.1.1") << 0xC0A80101u;
    QTest::newRow("last default") << QByteArray("192.168.1.254") << QByteArray("192.168.1.254") << 0xC0A801FEu;
    QTest::newRow("all zero") << QByteArray("0.0.0.0") << QByteArray("0.0.0.0") << 0u;
    QTest::newRow("two parts") << QByteArray("10.1") << QByteArray("10.0.0.1") << 0x0A000001u;
    QTest::newRow("three parts") << QByteArray("172.16.300") << QByteArray("172.16.1.44") << 0xAC10012Cu;
    QTest::newRow("one number") << QByteArray("3232235777") << QByteArray("192.168.1.1") << 0xC0A80101u;
    QTest::newRow("hexadecimal") << QByteArray("0xC0.0xA8.0x1.0xFE") << QByteArray("192.168.1.254") << 0xC0A801FEu;
    QTest::newRow("octal") << QByteArray("0300.0250.01.010") << QByteArray("192.168.1.8") << 0xC0A80108u;
    // What inet_addr rejects, and the one address that reads like a rejection, change nothing.
    QTest::newRow("no address") << QByteArray("abc") << QByteArray("1.2.3.4") << 0x01020304u;
    QTest::newRow("broadcast") << QByteArray("255.255.255.255") << QByteArray("1.2.3.4") << 0x01020304u;
    QTest::newRow("octet too big") << QByteArray("192.168.1.256") << QByteArray("1.2.3.4") << 0x01020304u;
    QTest::newRow("empty") << QByteArray("") << QByteArray("1.2.3.4") << 0x01020304u;
}

void TestIpEdit::setText() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QFETCH(quint32, address);

    m_edit->SetText("1.2.3.4");
    m_edit->SetText(text);
    QCOMPARE(m_edit->Address, address);
    QCOMPARE(m_edit->GetText(), shown);
    QCOMPARE(m_edit->Handle->address(), address);
}

void TestIpEdit::blankFieldsReadAsZero_data() {
    QTest::addColumn<QList<int>>("blank");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("last") << QList<int>{3} << QByteArray("192.168.1.0");
    QTest::newRow("first") << QList<int>{0} << QByteArray("0.168.1.254");
    QTest::newRow("all") << QList<int>{0, 1, 2, 3} << QByteArray("0.0.0.0");
}

void TestIpEdit::blankFieldsReadAsZero() {
    QFETCH(QList<int>, blank);
    QFETCH(QByteArray, text);

    m_edit->SetText("192.168.1.254");
    for (int index : blank)
        field(index)->clear();
    QCOMPARE(m_edit->GetText(), text);
}

void TestIpEdit::keepsPlaceAndSizeAndOwnFont() {
    QWidget* control = m_edit->Handle;
    QCOMPARE(control->parentWidget(), m_parent);
    QCOMPARE(control->geometry(), QRect(32, 24, 160, 24));
    QCOMPARE(control->minimumSize(), QSize(160, 24));
    QCOMPARE(control->maximumSize(), QSize(160, 24));
    QCOMPARE(m_edit->Font.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(m_edit->Font.pixelSize(), 11);
    // A font given to the parent (as the window's scaling would) does not reach the control.
    QFont large = m_parent->font();
    large.setPixelSize(20);
    m_parent->setFont(large);
    QCOMPARE(field(0)->font().pixelSize(), 11);
}

void TestIpEdit::twoOnOneParentAreIndependent() {
    TIPEdit* other = TIPEdit::Create(m_parent, TRect{34, 54, 160, 24});
    QVERIFY(other->Handle != m_edit->Handle);
    QCOMPARE(other->Handle->geometry(), QRect(34, 54, 160, 24));

    m_edit->SetText("192.168.1.1");
    other->SetText("10.0.0.9");
    QCOMPARE(m_edit->GetText(), QByteArray("192.168.1.1"));
    QCOMPARE(other->GetText(), QByteArray("10.0.0.9"));
    other->Handle->field(3)->setText("77");
    QCOMPARE(m_edit->GetText(), QByteArray("192.168.1.1"));
    QCOMPARE(other->GetText(), QByteArray("10.0.0.77"));

    // Ending one object leaves its control on the parent and the other object untouched.
    QPointer<QWidget> otherControl = other->Handle.data();
    other->Destroy();
    QVERIFY(otherControl);
    QCOMPARE(m_edit->GetText(), QByteArray("192.168.1.1"));
}

void TestIpEdit::outlivesItsControl() {
    m_edit->SetText("192.168.1.1");
    delete m_edit->Handle.data();
    m_edit->SetText("10.0.0.2");
    QCOMPARE(m_edit->Address, 0x0A000002u);
    QCOMPARE(m_edit->GetText(), QByteArray("10.0.0.2"));
}

void TestIpEdit::typeInto(int fieldIndex, const QString& keys) {
    m_parent->show();
    QApplication::setActiveWindow(m_parent);
    QVERIFY(QTest::qWaitForWindowActive(m_parent));
    field(fieldIndex)->setFocus();
    field(fieldIndex)->selectAll();
    // Key by key to whichever field has the focus at that moment, as a keyboard would.
    for (QChar key : keys)
        QTest::keyClick(m_parent->focusWidget(), key.toLatin1());
}

void TestIpEdit::typing_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("dotted address") << "10.20.30.40" << QByteArray("10.20.30.40");
    QTest::newRow("three digits move on") << "192168001254" << QByteArray("192.168.1.254");
    QTest::newRow("leading zeros") << "010.001.0.7" << QByteArray("10.1.0.7");
    QTest::newRow("letters ignored") << "1a2b.x3.4-5.6" << QByteArray("12.3.45.6");
    QTest::newRow("dot on empty field") << "7..8" << QByteArray("7.8.0.0");
    QTest::newRow("clamped") << "300.256.999.1" << QByteArray("255.255.255.1");
    QTest::newRow("three digits at most") << "1.2.3.1234" << QByteArray("1.2.3.123");
}

void TestIpEdit::typing() {
    QFETCH(QString, keys);
    QFETCH(QByteArray, text);

    m_edit->SetText("0.0.0.0");
    for (int i = 0; i < 4; ++i)
        field(i)->clear();
    typeInto(0, keys);
    QCOMPARE(m_edit->GetText(), text);
}

void TestIpEdit::backspaceAtFieldStartReturnsToPreviousField() {
    m_edit->SetText("192.168.1.254");
    typeInto(2, QString());
    field(2)->setCursorPosition(0);
    QTest::keyClick(field(2), Qt::Key_Backspace);
    QCOMPARE(m_parent->focusWidget(), field(1));
    QCOMPARE(field(1)->cursorPosition(), 3);
    // Going on with Backspace edits the previous field from its end.
    QTest::keyClick(field(1), Qt::Key_Backspace);
    QTest::keyClicks(field(1), "9");
    QCOMPARE(m_edit->GetText(), QByteArray("192.169.1.254"));
}

PLATFORM_TEST_MAIN(TestIpEdit)
#include "tst_ipedit.moc"
