// SPDX-License-Identifier: GPL-3.0-or-later
// The share-lister helper's own decisions, without the SMB client library's calls, a server or root.
#include "scanner/sharelister/HelperRules.h"
#include "tests/support/TestMain.h"

#include <QTest>
#include <cerrno>
#include <libsmbclient.h>

using sharelister::ShareType;
using Type = std::optional<ShareType>;

Q_DECLARE_METATYPE(Type)

class TestShareListerRules : public QObject {
    Q_OBJECT
private slots:
    // The host part travels so that no byte of a name can end it, split it or point elsewhere.
    void shareListUrl() {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, url);
        QCOMPARE(QByteArray::fromStdString(
                     sharelister::shareListUrl(std::string_view(host.constData(), std::size_t(host.size())))),
                 url);
    }

    void shareListUrl_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("plain name") << QByteArray("PC1") << QByteArray("smb://PC1/");
        QTest::newRow("letters, digits, '-', '.', '_'")
            << QByteArray("file-srv_2.lab.local") << QByteArray("smb://file-srv_2.lab.local/");
        QTest::newRow("address") << QByteArray("10.0.0.7") << QByteArray("smb://10.0.0.7/");
        QTest::newRow("blank") << QByteArray("my pc") << QByteArray("smb://my%20pc/");
        QTest::newRow("bytes that end or split the host part")
            << QByteArray("a/b\\c@d:e?f#g%h;i") << QByteArray("smb://a%2Fb%5Cc%40d%3Ae%3Ff%23g%25h%3Bi/");
        QTest::newRow("Cyrillic UTF-8") << QByteArray("Сервер")
                                        << QByteArray("smb://%D0%A1%D0%B5%D1%80%D0%B2%D0%B5%D1%80/");
        QTest::newRow("control bytes and NUL") << QByteArray("x\ny\0z", 5) << QByteArray("smb://x%0Ay%00z/");
        QTest::newRow("high byte") << QByteArray("\xff") << QByteArray("smb://%FF/");
        QTest::newRow("empty") << QByteArray() << QByteArray("smb:///");
    }
    // Only a host that ends the connection at the negotiation is asked again over SMB1.
    void retriesOverFirstDialect_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("retries");
        QTest::newRow("connection aborted") << ECONNABORTED << true;
        QTest::newRow("connection reset") << ECONNRESET << true;
        QTest::newRow("refused") << ECONNREFUSED << false;
        QTest::newRow("timed out") << ETIMEDOUT << false;
        QTest::newRow("unreachable") << EHOSTUNREACH << false;
        QTest::newRow("access denied") << EACCES << false;
        QTest::newRow("permission") << EPERM << false;
        QTest::newRow("no such host") << ENOENT << false;
        QTest::newRow("input/output error") << EIO << false;
        QTest::newRow("none") << 0 << false;
    }
    void retriesOverFirstDialect() {
        QFETCH(int, error);
        QFETCH(bool, retries);
        QCOMPARE(sharelister::retriesOverFirstDialect(error), retries);
    }

    // Shares keep their kind; entries that are not shares are left out of a listing.
    void shareTypeOf_data() {
        QTest::addColumn<unsigned>("entry");
        QTest::addColumn<Type>("type");
        QTest::newRow("folder share") << unsigned(SMBC_FILE_SHARE) << Type(ShareType::Disk);
        QTest::newRow("printer") << unsigned(SMBC_PRINTER_SHARE) << Type(ShareType::Printer);
        QTest::newRow("device") << unsigned(SMBC_COMMS_SHARE) << Type(ShareType::Device);
        QTest::newRow("IPC") << unsigned(SMBC_IPC_SHARE) << Type(ShareType::Ipc);
        QTest::newRow("workgroup") << unsigned(SMBC_WORKGROUP) << Type();
        QTest::newRow("server") << unsigned(SMBC_SERVER) << Type();
        QTest::newRow("directory") << unsigned(SMBC_DIR) << Type();
        QTest::newRow("file") << unsigned(SMBC_FILE) << Type();
        QTest::newRow("link") << unsigned(SMBC_LINK) << Type();
        QTest::newRow("unknown number") << 999u << Type();
    }
    void shareTypeOf() {
        QFETCH(unsigned, entry);
        QFETCH(Type, type);
        QCOMPARE(sharelister::shareTypeOf(entry), type);
    }
};

PLATFORM_TEST_MAIN(TestShareListerRules)
#include "tst_sharelister_rules.moc"
