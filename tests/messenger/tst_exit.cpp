// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// In the child, before it becomes the messenger: a network of its own with only loopback up, a
// name server on 127.0.0.1 of that network that takes every query and never answers, and a
// resolver set up to wait 30 s for it. Nothing leaves the namespace. Returns a reason on failure.
const char* isolateWithSilentNameServer(const char* resolvConf) {
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return "unshare";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "private mounts";
    if (::mount(resolvConf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return "resolv.conf";
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(control, SIOCGIFFLAGS, &loopback) != 0)
        return "loopback flags";
    loopback.ifr_flags |= IFF_UP;
    if (::ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
        return "loopback up";
    ::close(control);
    // Kept open, not close-on-exec: the messenger itself holds the silent server's socket.
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return "silent name server";
    return nullptr;
}

} // namespace

// Exit ends the messenger at once, whatever its sends are waiting for.
class TestExit : public QObject {
    Q_OBJECT
private slots:
    // A send whose name lookup can never finish, then Exit: the process is gone long before the
    // resolver would give up (30 s), so the next copy of the messenger can listen.
    void exitDoesNotWaitForAHungLookup() {
        if (::geteuid() != 0)
            QSKIP("a network namespace of its own needs root");
        QTemporaryDir folder;
        const QString resolvConf = folder.filePath("resolv.conf");
        QFile conf(resolvConf);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
        conf.close();
        int output[2];
        QCOMPARE(::pipe2(output, O_CLOEXEC), 0);

        const QByteArray helper = QFile::encodeName(QCoreApplication::applicationDirPath() + "/exit_lookup_helper");
        const QByteArray conffile = QFile::encodeName(resolvConf);
        // Everything the child needs is made before the fork: between fork and exec it may call
        // only what allocates nothing, as another thread of this process may hold the allocator.
        QByteArrayList environment{"QT_QPA_PLATFORM=offscreen"};
        for (char** variable = environ; *variable; ++variable) {
            if (!QByteArray(*variable).startsWith("QT_QPA_PLATFORM="))
                environment << *variable;
        }
        std::vector<char*> envp;
        for (QByteArray& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const char* host = "quorrel-peer.lan";
        char* const argv[] = {const_cast<char*>(helper.constData()), const_cast<char*>(host), nullptr};

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            if (const char* failed = isolateWithSilentNameServer(conffile.constData())) {
                const char prefix[] = "setup failed: ";
                (void)!::write(STDOUT_FILENO, prefix, sizeof prefix - 1);
                (void)!::write(STDOUT_FILENO, failed, std::strlen(failed));
                ::_exit(3);
            }
            ::execve(helper.constData(), argv, envp.data());
            ::_exit(4);
        }
        ::close(output[1]);
        bool reaped = false;
        const auto killed = qScopeGuard([&] {
            if (!reaped) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
        });

        // Read what the messenger says until it takes Exit, then time its end.
        QByteArray said;
        QElapsedTimer sinceExit;
        char buffer[256];
        for (ssize_t n; !said.contains("exit\n") && (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, n);
        sinceExit.start();
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        reaped = true;
        const qint64 ms = sinceExit.elapsed();
        for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, n);
        ::close(output[0]);

        QVERIFY2(said.startsWith("lookup pending\nexit\n"), said.constData());
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, said.constData());
        qInfo("the messenger was gone %lld ms after Exit, its lookup still pending", static_cast<long long>(ms));
        QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
    }
};

PLATFORM_TEST_MAIN(TestExit)
#include "tst_exit.moc"
