// SPDX-License-Identifier: GPL-3.0-or-later
// A scanner that runs out of descriptors in the middle of its probes: run by tst_scan_shortage
// inside a network namespace of its own (loopback only, a hosts file of the test's making). It sets
// a low descriptor limit, takes every descriptor left, and scans 127.0.0.1-127.0.0.20 with the real
// reverse lookup (argument "lookup"), the real SMB port check (argument "port") or the real forward
// lookup of every host's name, "localhost" (argument "forward"), in the probe; the listing itself is
// made up. Then it gives the descriptors back and scans again. It leaves with 0 only when the first
// scan showed exactly one error box, with the system's text for the shortage, and nothing in the
// tree (with "forward": every host, by its address, its name not confirmed), and the second scan,
// with room, showed no box and found its hosts (with "forward": the name confirmed at 127.0.0.1).
#include "platform/core/ReverseLookup.h"
#include "platform/widgets/Application.h"
#include "scanner/HostProbe.h"
#include "scanner/ResultNodes.h"
#include "tests/scanner/ScanTestSupport.h"
#include "tests/support/ErrorBoxRecorder.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes every descriptor the process may still open, and gives them back.
class DescriptorHoard {
public:
    int take() {
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_held.push_back(fd);
        return errno;
    }
    void giveBack() {
        for (const int fd : m_held)
            close(fd);
        m_held.clear();
    }
    ~DescriptorHoard() { giveBack(); }
    std::size_t size() const { return m_held.size(); }

private:
    std::vector<int> m_held;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const QByteArray mode = argv[1];
    const bool portMode = mode == "port";
    const bool forwardMode = mode == "forward";
    if (!portMode && !forwardMode && mode != "lookup")
        return 2;
    const rlimit limit{128, 128};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 2;
    widgets::Application application(argc, argv);
    ErrorBoxRecorder errors;

    // An SMB port that answers, at 127.0.0.1 only: with room, the port check passes there. Its
    // answer is a session keep-alive, whole, which the probe takes as an answer without asking on.
    QTcpServer smbPort;
    if (portMode) {
        if (!smbPort.listen(QHostAddress(QStringLiteral("127.0.0.1")), 445))
            return 2;
        QObject::connect(&smbPort, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* peer = smbPort.nextPendingConnection())
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->write("\x85\0\0\0", 4); });
        });
    }

    std::atomic<int> listed = 0;
    std::atomic<int> portShortages = 0;
    scanner::ProbeServices services;
    if (forwardMode) {
        services.lookUpHostName = [](quint32) { return platform::HostNameLookup(QByteArray("localhost")); };
        services.confirmName = platform::nameIncludesAddress;
    } else if (!portMode) {
        services.lookUpHostName = platform::lookUpHostName;
    } else {
        services.lookUpHostName = [](quint32) { return platform::HostNameLookup(QByteArray("PC")); };
        services.smbPortAnswers = [&](quint32 address) {
            const platform::PortAnswer answer = scanner::answersOnSmbPort(address);
            if (answer.shortage != 0)
                ++portShortages;
            return answer;
        };
    }
    services.listShares = [&](const sharelister::ListingRequest&) {
        ++listed;
        return sharelister::ListingResult::listed({{QStringLiteral("Docs"), sharelister::ShareType::Disk}});
    };

    TMainForm form;
    form.setHostProbe(scanner::hostProbe(services));
    scantest::setRange(form, "127.0.0.1", "127.0.0.20");
    // The window stays hidden: Qt paints through a pool of threads of its own, and a painting thread
    // started while no descriptor is left ends the process inside GLib.

    struct Scan {
        QStringList boxes;
        int found = 0;
        int listed = 0;
        int portShortages = 0;
        int confirmed = 0;
    };
    // Presses Scan and waits until every worker has ended and released itself.
    const auto scan = [&] {
        errors.texts.clear();
        listed = 0;
        portShortages = 0;
        form.BitBtn1Click();
        QDeadlineTimer deadline(30000);
        while ((form.ThreadCount != 0 || TScanThread::liveCount() != 0) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(1);
        }
        int confirmed = 0;
        for (int i = 0; i < form.tvResult->topLevelItemCount(); ++i)
            confirmed += scanner::resultNodeOf(*form.tvResult->topLevelItem(i)).nameConfirmed ? 1 : 0;
        return Scan{errors.texts, form.FoundCount, listed.load(), portShortages.load(), confirmed};
    };

    DescriptorHoard hoard;
    const int hoardError = hoard.take();
    const std::size_t taken = hoard.size();
    const Scan short_ = scan();
    hoard.giveBack();
    const Scan roomy = scan();

    std::printf("%s: %zu descriptors taken (%s); without room: %d boxes [%s], %d found, %d listed, %d port "
                "shortages, %d confirmed; with room: %d boxes [%s], %d found, %d listed, %d confirmed\n",
                mode.constData(), taken, hoardError == EMFILE ? "EMFILE" : "not EMFILE", int(short_.boxes.size()),
                qPrintable(short_.boxes.join(" | ")), short_.found, short_.listed, short_.portShortages,
                short_.confirmed, int(roomy.boxes.size()), qPrintable(roomy.boxes.join(" | ")), roomy.found,
                roomy.listed, roomy.confirmed);
    // Without room, a forward lookup that could not be made leaves every host at its address.
    const int shortFound = forwardMode ? 20 : 0;
    const bool shortReported = short_.boxes == QStringList{QStringLiteral("Too many open files.")} &&
                               short_.found == shortFound && short_.listed == shortFound && short_.confirmed == 0 &&
                               (!portMode || short_.portShortages == 20);
    // With room: the lookup finds 127.0.0.1 ("localhost" in the hosts file); the port answers at
    // 127.0.0.1 only; "localhost" leads to 127.0.0.1 only.
    const int roomyFound = forwardMode ? 20 : 1;
    const bool roomyComplete = roomy.boxes.isEmpty() && roomy.found == roomyFound && roomy.listed == roomyFound &&
                               roomy.confirmed == (forwardMode ? 1 : 0);
    return hoardError == EMFILE && shortReported && roomyComplete ? 0 : 1;
}
