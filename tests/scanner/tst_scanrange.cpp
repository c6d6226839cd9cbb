// SPDX-License-Identifier: GPL-3.0-or-later
// The range of a scan from the two dotted texts of the address controls: which ends are accepted,
// octet 4 of each, and the addresses the workers are given.

#include "scanner/ScanRange.h"

#include <QTest>
#include <cstring>

using scanner::ScanRange;

namespace {

// An address as its octets lie in memory in network byte order, octet 1 first; written out here
// octet by octet, so that a mistaken byte order in the range shows.
quint32 networkOrder(const QString& dotted) {
    const QStringList octets = dotted.split(QLatin1Char('.'));
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(octets.at(i).toUInt());
    quint32 address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

QList<quint32> networkOrder(const QStringList& dotted) {
    QList<quint32> addresses;
    for (const QString& address : dotted)
        addresses << networkOrder(address);
    return addresses;
}

} // namespace

class TestScanRange : public QObject {
    Q_OBJECT
private slots:
    void ends_data();
    void ends();
    void addresses_data();
    void addresses();
};

void TestScanRange::ends_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    QTest::newRow("the initial range") << QByteArray("192.168.1.1") << QByteArray("192.168.1.254") << true << 1 << 254;
    QTest::newRow("the whole /24") << QByteArray("10.0.0.0") << QByteArray("10.0.0.255") << true << 0 << 255;
    QTest::newRow("one address") << QByteArray("10.0.0.5") << QByteArray("10.0.0.5") << true << 5 << 5;
    QTest::newRow("last below first") << QByteArray("192.168.1.200") << QByteArray("192.168.1.100") << true << 200
                                      << 100;
    QTest::newRow("differs in octet 1") << QByteArray("10.0.0.1") << QByteArray("11.0.0.1") << false << 1 << 1;
    QTest::newRow("differs in octet 2") << QByteArray("10.1.0.1") << QByteArray("10.2.0.1") << false << 1 << 1;
    QTest::newRow("differs in octet 3") << QByteArray("192.168.1.10") << QByteArray("192.168.2.10") << false << 10
                                        << 10;
    QTest::newRow("up to all ones") << QByteArray("255.255.255.250") << QByteArray("255.255.255.255") << true << 250
                                    << 255;
    QTest::newRow("all ones at both ends")
        << QByteArray("255.255.255.255") << QByteArray("255.255.255.255") << true << 255 << 255;
    // What inet_addr refuses stands for all ones, like its INADDR_NONE.
    QTest::newRow("empty text") << QByteArray() << QByteArray("255.255.255.7") << true << 255 << 7;
    QTest::newRow("octet above 255") << QByteArray("1.2.3.256") << QByteArray("255.255.255.255") << true << 255 << 255;
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << QByteArray("1.2.3.9") << false << 255 << 9;
    QTest::newRow("words") << QByteArray("fileserver") << QByteArray("10.0.0.1") << false << 255 << 1;
    QTest::newRow("leading blank") << QByteArray(" 10.0.0.4") << QByteArray("10.0.0.6") << false << 255 << 6;
    QTest::newRow("letters after the last octet")
        << QByteArray("10.0.0.4x") << QByteArray("10.0.0.6") << false << 255 << 6;
    QTest::newRow("trailing dot") << QByteArray("10.0.0.") << QByteArray("10.0.0.6") << false << 255 << 6;
    // The other forms inet_addr reads.
    QTest::newRow("words after a blank") << QByteArray("10.0.0.4 x") << QByteArray("10.0.0.6") << true << 4 << 6;
    QTest::newRow("two parts") << QByteArray("10.1") << QByteArray("10.0.0.9") << true << 1 << 9;
    QTest::newRow("three parts") << QByteArray("1.2.3") << QByteArray("1.2.0.9") << true << 3 << 9;
    QTest::newRow("one number") << QByteArray("167772161") << QByteArray("10.0.0.3") << true << 1 << 3;
    QTest::newRow("hexadecimal and octal") << QByteArray("0x0A.0.0.1") << QByteArray("10.0.0.012") << true << 1 << 10;
    QTest::newRow("octal leaves the /24") << QByteArray("010.0.0.1") << QByteArray("10.0.0.2") << false << 1 << 2;
}

void TestScanRange::ends() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, shared);
    QFETCH(int, first);
    QFETCH(int, last);

    const ScanRange range(from, to);
    QCOMPARE(range.sharesFirstThreeOctets(), shared);
    QCOMPARE(range.first(), first);
    QCOMPARE(range.last(), last);
}

void TestScanRange::addresses_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QStringList>("addresses");

    QTest::newRow("a few") << QByteArray("192.168.1.3") << QByteArray("192.168.1.6")
                           << QStringList{"192.168.1.3", "192.168.1.4", "192.168.1.5", "192.168.1.6"};
    QTest::newRow("one address") << QByteArray("10.0.0.5") << QByteArray("10.0.0.5") << QStringList{"10.0.0.5"};
    QTest::newRow("last below first") << QByteArray("192.168.1.200") << QByteArray("192.168.1.100") << QStringList();
    QTest::newRow("from octet 4 = 0") << QByteArray("10.0.0.0") << QByteArray("10.0.0.2")
                                      << QStringList{"10.0.0.0", "10.0.0.1", "10.0.0.2"};
    QTest::newRow("up to all ones") << QByteArray("255.255.255.253") << QByteArray("255.255.255.255")
                                    << QStringList{"255.255.255.253", "255.255.255.254", "255.255.255.255"};
    QTest::newRow("short form") << QByteArray("10.1") << QByteArray("10.0.0.3")
                                << QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    QTest::newRow("hexadecimal and octal") << QByteArray("0xC0.0250.1.0376") << QByteArray("192.168.1.255")
                                           << QStringList{"192.168.1.254", "192.168.1.255"};
}

void TestScanRange::addresses() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QStringList, addresses);

    QCOMPARE(ScanRange(from, to).addresses(), networkOrder(addresses));
}

QTEST_APPLESS_MAIN(TestScanRange)
#include "tst_scanrange.moc"
