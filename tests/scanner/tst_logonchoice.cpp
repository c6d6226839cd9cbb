// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/LogonChoice.h"

#include <QTest>

using scanner::KerberosTicket;
using sharelister::LogonKind;
using Ticket = std::optional<KerberosTicket>;

Q_DECLARE_METATYPE(Ticket)

class TestLogonChoice : public QObject {
    Q_OBJECT
private slots:
    // A host is listed with the ticket by its name only where the name is confirmed and lies in a
    // realm of the ticket; every other host anonymously at the scanned address.
    void request_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<Ticket>("ticket");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("kerberos");
        const Ticket lab = KerberosTicket{"alice@LAB.TEST", {"LAB.TEST"}};
        const Ticket twoRealms = KerberosTicket{"alice@LAB.TEST", {"LAB.TEST", "EAST.LAB.TEST", "OTHER"}};
        const QString address = QStringLiteral("10.0.0.5");
        QTest::newRow("realm host") << "dc1.lab.test" << true << lab << "dc1.lab.test" << true;
        QTest::newRow("any case") << "DC1.LAB.test" << true << lab << "DC1.LAB.test" << true;
        QTest::newRow("fully qualified, trailing dot") << "dc1.lab.test." << true << lab << "dc1.lab.test" << true;
        QTest::newRow("deeper in the realm") << "fs.branch.lab.test" << true << lab << "fs.branch.lab.test" << true;
        QTest::newRow("another realm of the ticket")
            << "fs.east.lab.test" << true << twoRealms << "fs.east.lab.test" << true;
        QTest::newRow("one-label realm") << "fs.other" << true << twoRealms << "fs.other" << true;
        QTest::newRow("not confirmed") << "dc1.lab.test" << false << lab << address << false;
        QTest::newRow("no ticket") << "dc1.lab.test" << true << Ticket() << address << false;
        QTest::newRow("ticket without a principal")
            << "dc1.lab.test" << true << Ticket(KerberosTicket{"", {"LAB.TEST"}}) << address << false;
        QTest::newRow("ticket without a realm")
            << "dc1.lab.test" << true << Ticket(KerberosTicket{"alice@LAB.TEST", {}}) << address << false;
        QTest::newRow("short name") << "dc1" << true << lab << address << false;
        QTest::newRow("the realm's own name") << "lab.test" << true << lab << address << false;
        QTest::newRow("the realm's own name, fully qualified") << "lab.test." << true << lab << address << false;
        QTest::newRow("ends like the realm without a dot") << "dc1.notlab.test" << true << lab << address << false;
        QTest::newRow("ends like the realm, glued") << "dc1lab.test" << true << lab << address << false;
        QTest::newRow("empty label before the realm") << ".lab.test" << true << lab << address << false;
        QTest::newRow("two dots before the realm") << "dc1..lab.test" << true << lab << address << false;
        QTest::newRow("realm in the middle") << "lab.test.example" << true << lab << address << false;
        QTest::newRow("address as a name") << "10.0.0.5" << true << lab << address << false;
        QTest::newRow("empty realm") << "dc1.lab.test" << true << Ticket(KerberosTicket{"alice@", {""}}) << address
                                     << false;
        QTest::newRow("realm with a leading dot")
            << "dc1.lab.test" << true << Ticket(KerberosTicket{"alice@LAB.TEST", {".LAB.TEST"}}) << address << false;
    }
    void request() {
        QFETCH(QString, name);
        QFETCH(bool, confirmed);
        QFETCH(Ticket, ticket);
        QFETCH(QString, target);
        QFETCH(bool, kerberos);
        const sharelister::ListingRequest request =
            scanner::listingRequestFor(QStringLiteral("10.0.0.5"), name, confirmed, ticket);
        QCOMPARE(request.target, target);
        QCOMPARE(request.signIn.kind, kerberos ? LogonKind::Kerberos : LogonKind::Anonymous);
        QCOMPARE(request.signIn.user, kerberos ? ticket->principal : QString());
        QVERIFY(request.signIn.domain.isEmpty());
        QVERIFY(request.signIn.password.empty());
    }
};

QTEST_APPLESS_MAIN(TestLogonChoice)
#include "tst_logonchoice.moc"
