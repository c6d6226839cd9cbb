// SPDX-License-Identifier: GPL-3.0-or-later
// A scanner run under a low descriptor limit (the first argument): it scans a whole /24 with probes
// that each hold a socket of their own for a while, as a reverse lookup or a connection does, and
// leaves with 0 only when every worker ran its probe, every host was found and no error was shown.
#include "platform/widgets/Application.h"
#include "tests/scanner/ScanTestSupport.h"
#include "tests/support/ErrorBoxRecorder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const rlim_t descriptors = rlim_t(std::strtoul(argv[1], nullptr, 10));
    const rlimit limit{descriptors, descriptors};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 2;
    widgets::Application application(argc, argv);
    ErrorBoxRecorder errors;
    TMainForm form;
    scantest::setRange(form, "10.0.0.0", "10.0.0.255");
    std::atomic<int> probed = 0;
    std::atomic<int> noSocket = 0;
    form.setHostProbe([&](TScanThread& worker) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            ++noSocket;
        QThread::msleep(50);
        if (fd >= 0)
            close(fd);
        ++probed;
        scantest::showHost(worker, QStringLiteral("PC%1").arg(scantest::lastOctet(worker.Address)));
    });
    form.show();
    QTimer::singleShot(0, &form, &TMainForm::BitBtn1Click);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (TScanThread::liveCount() == 0 && probed > 0)
            application.quit();
    });
    poll.start(20);
    application.exec();
    std::printf("descriptor limit %lu: %d probed, %d found, %d without a socket, %lld error boxes\n",
                static_cast<unsigned long>(descriptors), probed.load(), form.FoundCount, noSocket.load(),
                static_cast<long long>(errors.texts.size()));
    const bool complete = probed == 256 && form.FoundCount == 256 && noSocket == 0 && errors.texts.isEmpty();
    return complete ? 0 : 1;
}
