// SPDX-License-Identifier: GPL-3.0-or-later
// A Secret Service that takes every call and never answers: it owns the service's name on the
// session bus, says "ready" on standard output and stops itself (SIGSTOP) with its connection open.
// The keyring test ends it by its process id.
#include <QCoreApplication>
#include <QDBusConnection>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (!QDBusConnection::sessionBus().registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "hung_secret_service: cannot own org.freedesktop.secrets\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::raise(SIGSTOP);
    return 0;
}
