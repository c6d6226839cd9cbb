// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in against a real domain (dc-lab.sh): a Samba domain controller that refuses anonymous
// listings and a guest host beside it, listed through the scanner's own logon choice and pool.
// The test reads the domain user's password on standard input.

#include "platform/core/ReverseLookup.h"
#include "scanner/KerberosTicket.h"
#include "scanner/LogonChoice.h"
#include "scanner/sharelister/ShareListerPool.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;
using sharelister::FailureReason;
using sharelister::ListingResult;
using sharelister::LogonKind;

namespace {

constexpr char kController[] = "dc1.lab.test";
constexpr char kControllerAddress[] = "192.168.7.10";
constexpr char kGuestHost[] = "files.lab.test";
constexpr char kGuestAddress[] = "192.168.7.20";

QStringList namesOf(const ListingResult& result) {
    QStringList names;
    for (const sharelister::ListedShare& share : result.shares)
        names << share.name;
    return names;
}

std::unique_ptr<sharelister::ShareListerPool> newPool() {
    sharelister::ShareListerPool::Options options;
    options.program = sharelister::ShareListerPool::defaultProgram();
    return std::make_unique<sharelister::ShareListerPool>(options);
}

// What the probe asks for a host of the lab: its name confirmed as the probe confirms it.
sharelister::ListingRequest requestFor(const char* name, const char* address,
                                       const std::optional<scanner::KerberosTicket>& ticket) {
    const bool confirmed = platform::nameIncludesAddress(name, inet_addr(address)).includesAddress;
    return scanner::listingRequestFor(QString::fromLatin1(address), QString::fromLatin1(name), confirmed, ticket);
}

// The processes whose command line or environment holds the text.
QStringList processesHolding(const QByteArray& text) {
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        for (const char* part : {"cmdline", "environ"}) {
            QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(part)));
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                found << pid + QLatin1Char('/') + QLatin1String(part);
        }
    }
    return found;
}

} // namespace

class TestLabKerberos : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ORLISK_DC_LAB_NS"))
            QSKIP("runs inside the domain lab only (tests/lab/dc-lab.sh run -- ...)");
        // Traffic goes only where the lab is: this process must be inside the lab's namespace.
        struct stat own {};
        struct stat lab {};
        const QByteArray labPath = "/run/netns/" + qgetenv("ORLISK_DC_LAB_NS");
        QVERIFY2(stat("/proc/self/ns/net", &own) == 0 && stat(labPath.constData(), &lab) == 0 &&
                     own.st_ino == lab.st_ino && own.st_dev == lab.st_dev,
                 "not inside the domain lab's network namespace");
        std::string line;
        std::getline(std::cin, line);
        m_password = QByteArray::fromStdString(line);
        QVERIFY2(!m_password.isEmpty(), "no password on standard input");
    }

    // With the ticket the controller lists to its realm's user; the guest host beside it, in the
    // realm too but without Kerberos, still lists through the anonymous retry.
    void withTicket() {
        const std::optional<scanner::KerberosTicket> ticket = scanner::readKerberosTicket();
        QVERIFY(ticket);
        QCOMPARE(ticket->principal, QStringLiteral("alice@LAB.TEST"));
        QVERIFY(ticket->realms.contains(QStringLiteral("LAB.TEST")));
        const auto pool = newPool();

        const sharelister::ListingRequest controller = requestFor(kController, kControllerAddress, ticket);
        QCOMPARE(controller.signIn.kind, LogonKind::Kerberos);
        QCOMPARE(controller.target, QString::fromLatin1(kController));
        const ListingResult listed = pool->listShares(controller);
        QVERIFY2(listed.isListed(), qPrintable(QStringLiteral("error %1").arg(listed.failure->systemError)));
        QVERIFY(namesOf(listed).contains(QStringLiteral("Docs")));

        const ListingResult guest = pool->listShares(requestFor(kGuestHost, kGuestAddress, ticket));
        QVERIFY(guest.isListed());
        QCOMPARE(namesOf(guest), (QStringList{"Public", "IPC$"}));
    }

    // Without a ticket every host is asked anonymously: the controller refuses, the guest host lists.
    void withoutTicket() {
        const QByteArray cache = qgetenv("KRB5CCNAME");
        qputenv("KRB5CCNAME", "FILE:" + QFile::encodeName(QDir::tempPath()) + "/orlisk-no-such-ccache");
        const std::optional<scanner::KerberosTicket> ticket = scanner::readKerberosTicket();
        const auto pool = newPool();
        const ListingResult controller = pool->listShares(requestFor(kController, kControllerAddress, ticket));
        const ListingResult guest = pool->listShares(requestFor(kGuestHost, kGuestAddress, ticket));
        pool->shutDown();
        qputenv("KRB5CCNAME", cache);
        QVERIFY(!ticket);
        QVERIFY(controller.failure);
        QCOMPARE(controller.failure->reason, FailureReason::AccessDenied);
        QCOMPARE(namesOf(guest), (QStringList{"Public", "IPC$"}));
    }

    // A password logon lists; a wrong password is refused and not turned into an anonymous
    // logon. While listings with the password run, no process shows it on its command line or in
    // its environment, and afterwards no file of the lab's folder holds it.
    void passwordNeverShows() {
        const auto pool = newPool();
        const auto request = [&](const QByteArray& password) {
            sharelister::ListingRequest listing;
            listing.target = QString::fromLatin1(kControllerAddress);
            listing.signIn.kind = LogonKind::Password;
            listing.signIn.user = QStringLiteral("alice");
            listing.signIn.domain = QStringLiteral("LAB");
            listing.signIn.password =
                sharelister::Secret(std::string_view(password.constData(), size_t(password.size())));
            return listing;
        };
        std::atomic<bool> done{false};
        QStringList seen;
        auto watcher = std::async(std::launch::async, [&] {
            while (!done) {
                seen << processesHolding(m_password);
                std::this_thread::sleep_for(5ms);
            }
        });
        std::vector<std::future<ListingResult>> listings;
        for (int i = 0; i < 4; ++i)
            listings.push_back(std::async(std::launch::async, [&] { return pool->listShares(request(m_password)); }));
        const ListingResult wrong = pool->listShares(request("not-" + m_password));
        QStringList results;
        for (auto& listing : listings)
            results << (listing.get().isListed() ? "listed" : "failed");
        done = true;
        watcher.get();
        QCOMPARE(results, QStringList(4, "listed"));
        QVERIFY(wrong.failure);
        QCOMPARE(wrong.failure->reason, FailureReason::AccessDenied);
        QCOMPARE(seen, QStringList());

        const QString folder = qEnvironmentVariable("ORLISK_DC_LAB_DIR");
        QStringList holding;
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(m_password))
                holding << file.fileName();
        }
        QCOMPARE(holding, QStringList());
    }

private:
    QByteArray m_password;
};

PLATFORM_TEST_MAIN(TestLabKerberos)
#include "tst_lab_kerberos.moc"
