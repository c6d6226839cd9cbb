// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/Application.h"
#include "platform/widgets/DisplayCheck.h"
#include "platform/widgets/TaskbarText.h"
#include "scanner/HostProbe.h"
#include "scanner/Unit1.h"

int main(int argc, char** argv) {
    widgets::exitUnlessDisplay("Orlisk", argc, argv);
    widgets::Application application(argc, argv);
    // The title goes to the error box only: as Qt's display name it would be appended to the caption.
    widgets::setApplicationTitle(QStringLiteral("Kolvane Soft"));
    QApplication::setApplicationName(QStringLiteral("Orlisk"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orlisk"));

    TMainForm MainForm;
    scanner::OrliskServices services = scanner::orliskServices();
    MainForm.setHostProbe(std::move(services.probe));
    MainForm.setSignInServices(std::move(services.signIn));
    // The desktop shows the title for the program, the caption stays "Orlisk".
    widgets::setTaskbarText(&MainForm, widgets::applicationTitle());
    MainForm.show();
    return application.exec();
}
