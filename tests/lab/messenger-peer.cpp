// SPDX-License-Identifier: GPL-3.0-or-later
// One copy of the messenger for the two-namespace lab: the real window on the offscreen platform,
// with the sound card and the taskbar faked, listening on port 7000. When the go file appears it
// sends one message to the other copy by host name, as a press of Send does, and waits for the
// other's message in its history. It refuses to send unless it runs inside the network namespace
// it was given.

#include "messenger/MessageSender.h"
#include "messenger/MessageServer.h"
#include "messenger/Unit1.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ErrorBox.h"
#include "tests/support/FakeMessengerServices.h"

#include <QCommandLineParser>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>
#include <sys/stat.h>

namespace {

bool insideNamespace(const QString& name) {
    struct stat own {};
    struct stat named {};
    const QByteArray path = "/run/netns/" + name.toLocal8Bit();
    return !name.isEmpty() && stat("/proc/self/ns/net", &own) == 0 && stat(path.constData(), &named) == 0 &&
           own.st_ino == named.st_ino && own.st_dev == named.st_dev;
}

void say(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    widgets::Application app(argc, argv);
    widgets::setApplicationTitle(QStringLiteral("Quorrel v.2.0"));
    QCommandLineParser options;
    options.addOptions({{"netns", "namespace this copy must run in", "name"},
                        {"to", "host name of the other copy", "host"},
                        {"text", "text to send", "text"},
                        {"expect", "the line expected from the other copy", "line"},
                        {"go", "file whose appearance starts the send", "file"}});
    options.process(app);

    if (!insideNamespace(options.value("netns"))) {
        say("refused: not inside network namespace " + options.value("netns"));
        return 2;
    }
    int failures = 0;
    widgets::setErrorBoxSink([&](const QString&, const QString& text) {
        say("error box: " + text);
        ++failures;
        app.exit(1);
    });

    TForm1 form(FakeMessengerServices().forPort(7000));
    if (failures || !form.ServerSocket1->isListening())
        return 1;
    form.show();
    say("listening");

    bool received = false;
    bool sent = false;
    const auto finishWhenDone = [&] {
        if (received && sent)
            app.exit(0);
    };
    QObject::connect(form.Memo1, &QPlainTextEdit::textChanged, [&] {
        const QString history = form.Memo1->toPlainText();
        if (received || history.isEmpty())
            return;
        const QString line = history.section(QLatin1Char('\n'), 0, 0);
        say("received: " + line);
        if (line != options.value("expect")) {
            say("expected: " + options.value("expect"));
            app.exit(1);
        }
        received = true;
        finishWhenDone();
    });
    QObject::connect(form.ClientSocket1, &messenger::MessageSender::connectionEnded, [&] {
        sent = true;
        finishWhenDone();
    });

    QTimer waitForGo;
    QObject::connect(&waitForGo, &QTimer::timeout, [&] {
        if (!QFile::exists(options.value("go")))
            return;
        waitForGo.stop();
        form.Edit1->setText(options.value("to"));
        form.Edit2->setText(options.value("text"));
        widgets::runGuarded([&] { form.BitBtn1Click(); });
    });
    waitForGo.start(20);
    QTimer::singleShot(20000, &app, [&] {
        say("timed out");
        app.exit(1);
    });
    const int result = app.exec();
    return failures ? 1 : result;
}
