// SPDX-License-Identifier: GPL-3.0-or-later
// A scanner whose window is closed in the middle of a scan: half of the workers keep handing over,
// the other half are stuck in a long probe, like a host that never answers. The process has to end
// at once, cleanly, without waiting for them.
#include "platform/widgets/Application.h"
#include "tests/scanner/ScanTestSupport.h"

int main(int argc, char** argv) {
    widgets::Application application(argc, argv);
    TMainForm form;
    scantest::setRange(form, "10.0.0.1", "10.0.0.254");
    form.setHostProbe([](TScanThread& worker) {
        if (scantest::lastOctet(worker.Address) % 2 == 0) {
            QThread::sleep(60);
            return;
        }
        for (;;) {
            worker.Synchronize([] {});
            QThread::msleep(2);
        }
    });
    form.show();
    QTimer::singleShot(0, &form, &TMainForm::BitBtn1Click);
    QTimer::singleShot(300, &form, &QWidget::close);
    return application.exec();
}
