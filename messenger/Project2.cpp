#include "Application.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    platform::Application app(argc, argv);
    platform::setApplicationTitle(QStringLiteral("Quorrel v.2.0"));
    TForm1 form;
    form.show();
    return app.exec();
}
