// SPDX-License-Identifier: GPL-3.0-or-later
// A messenger started as the program starts, that sends to a name whose lookup never ends and then
// takes Exit while the lookup is still under way. It tells its test on stdout what it did; a failure
// box would mean that the lookup ended, so its text is written there too instead of waiting for OK.
#include "messenger/MessageSender.h"
#include "messenger/Unit1.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ErrorBox.h"

#include <QAction>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    widgets::Application app(argc, argv);
    if (argc < 2)
        return 2;
    widgets::setApplicationTitle(QStringLiteral("Quorrel v.2.0"));
    widgets::setErrorBoxSink([](const QString&, const QString& text) {
        std::printf("box: %s\n", qPrintable(text));
        std::fflush(stdout);
    });
    TForm1 form;
    form.show();
    form.Edit1->setText(QString::fromLocal8Bit(argv[1]));
    form.Edit2->setText(QStringLiteral("hello"));
    QTimer::singleShot(0, &form, [&form] { widgets::runGuarded([&form] { form.BitBtn1Click(); }); });
    QTimer::singleShot(1000, &form, [&form] {
        std::printf("%s\n", form.ClientSocket1->openConnections() == 1 ? "lookup pending" : "lookup over");
        std::printf("exit\n");
        std::fflush(stdout);
        form.Exit1->trigger();
    });
    return app.exec();
}
