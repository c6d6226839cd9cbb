// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/Unit1.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DisplayCheck.h"
#include "platform/widgets/TaskbarText.h"

int main(int argc, char** argv) {
    widgets::exitUnlessDisplay("Quorrel", argc, argv);
    widgets::Application app(argc, argv);
    // Qt's display name stays unset: the X11 platform would append it to every window caption.
    QApplication::setApplicationName(QStringLiteral("Quorrel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorrel"));
    widgets::setApplicationTitle(QStringLiteral("Quorrel v.2.0"));
    TForm1 form;
    QApplication::setWindowIcon(form.windowIcon());
    // The desktop shows the title for the program, the caption stays "Quorrel v2_0".
    widgets::setTaskbarText(&form, widgets::applicationTitle());
    form.show();
    return app.exec();
}
