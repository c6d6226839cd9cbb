// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostProbe.h"
#include "Unit1.h"

#include <Application.h>
#include <TaskbarText.h>

int main(int argc, char** argv) {
    platform::Application application(argc, argv);
    // The title goes to the error box only: as Qt's display name it would be appended to the caption.
    platform::setApplicationTitle(QStringLiteral("Kolvane Soft"));
    QApplication::setApplicationName(QStringLiteral("Orlisk"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orlisk"));

    TMainForm MainForm;
    MainForm.setHostProbe(orliskHostProbe());
    // The desktop shows the title for the program, the caption stays "Orlisk".
    platform::setTaskbarText(&MainForm, platform::applicationTitle());
    MainForm.show();
    return application.exec();
}
