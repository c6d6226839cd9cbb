// SPDX-License-Identifier: GPL-3.0-or-later
// Which failures are the process's own shortage, not the peer's answer.

#include "platform/core/ResourceShortage.h"
#include "tests/support/NoFreeDescriptors.h"
#include "tests/support/TestMain.h"

#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

class TestResourceShortage : public QObject {
    Q_OBJECT
private slots:
    void systemErrors_data() {
        QTest::addColumn<int>("systemError");
        QTest::addColumn<bool>("shortage");
        QTest::newRow("descriptors of the process") << int(EMFILE) << true;
        QTest::newRow("descriptors of the system") << int(ENFILE) << true;
        QTest::newRow("buffer space") << int(ENOBUFS) << true;
        QTest::newRow("memory") << int(ENOMEM) << true;
        QTest::newRow("processes or local ports") << int(EAGAIN) << true;
        QTest::newRow("none") << 0 << false;
        QTest::newRow("refused") << int(ECONNREFUSED) << false;
        QTest::newRow("timed out") << int(ETIMEDOUT) << false;
        QTest::newRow("no route") << int(EHOSTUNREACH) << false;
        QTest::newRow("network unreachable") << int(ENETUNREACH) << false;
        QTest::newRow("reset") << int(ECONNRESET) << false;
        QTest::newRow("no such program") << int(ENOENT) << false;
        QTest::newRow("access") << int(EACCES) << false;
    }
    void systemErrors() {
        QFETCH(int, systemError);
        QFETCH(bool, shortage);
        QCOMPARE(platform::isResourceShortage(systemError), shortage);
    }

    void nameLookups_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("systemError");
        QTest::addColumn<int>("shortage");
        QTest::newRow("found") << 0 << 0 << 0;
        QTest::newRow("found, errno left over") << 0 << int(EMFILE) << 0;
        QTest::newRow("no name") << int(EAI_NONAME) << 0 << 0;
        QTest::newRow("no answer from the name server") << int(EAI_AGAIN) << 0 << 0;
        QTest::newRow("no answer, errno left over") << int(EAI_AGAIN) << int(EMFILE) << 0;
        QTest::newRow("name server failed") << int(EAI_FAIL) << 0 << 0;
        QTest::newRow("no memory") << int(EAI_MEMORY) << 0 << int(ENOMEM);
        QTest::newRow("descriptors of the process") << int(EAI_SYSTEM) << int(EMFILE) << int(EMFILE);
        QTest::newRow("descriptors of the system") << int(EAI_SYSTEM) << int(ENFILE) << int(ENFILE);
        QTest::newRow("memory") << int(EAI_SYSTEM) << int(ENOMEM) << int(ENOMEM);
        QTest::newRow("buffer space") << int(EAI_SYSTEM) << int(ENOBUFS) << int(ENOBUFS);
        QTest::newRow("system error, not a shortage") << int(EAI_SYSTEM) << int(ECONNREFUSED) << 0;
        QTest::newRow("system error, EAGAIN") << int(EAI_SYSTEM) << int(EAGAIN) << 0;
        QTest::newRow("system error, no errno") << int(EAI_SYSTEM) << 0 << 0;
    }
    void nameLookups() {
        QFETCH(int, status);
        QFETCH(int, systemError);
        QFETCH(int, shortage);
        QCOMPARE(platform::nameLookupShortage(status, systemError), shortage);
    }

    // With no descriptor left, the probe says so; with one, it says nothing and leaves none open.
    void descriptorShortageNow() {
        QCOMPARE(platform::descriptorShortageNow(), 0);
        const int spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(spare >= 0);
        int shortage = 0, withOne = 0, fd = -1;
        {
            const NoFreeDescriptors none;
            shortage = platform::descriptorShortageNow();
            close(spare);
            withOne = platform::descriptorShortageNow();
            fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        if (fd >= 0)
            close(fd);
        QCOMPARE(shortage, int(EMFILE));
        QCOMPARE(withOne, 0);
        QVERIFY(fd >= 0);
    }
};

PLATFORM_TEST_MAIN(TestResourceShortage)
#include "tst_resourceshortage.moc"
