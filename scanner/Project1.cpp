#include "HostProbe.h"
#include "Unit1.h"

#include <Application.h>

int main(int argc, char** argv) {
    platform::Application application(argc, argv);
    // The title goes to the error box only: as Qt's display name it would be appended to the caption.
    platform::setApplicationTitle(QStringLiteral("Kolvane Soft"));
    QApplication::setApplicationName(QStringLiteral("Orlisk"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orlisk"));

    TMainForm MainForm;
    MainForm.setHostProbe(orliskHostProbe());
    MainForm.show();
    return application.exec();
}
