// One copy of the messenger for the two-namespace lab: listens on port 7000, waits for the go
// file, sends one message to the other copy by host name and waits for the other's message.
// It refuses to send unless it runs inside the network namespace it was given.

#include "Application.h"
#include "ErrorBox.h"
#include "MessageSender.h"
#include "MessageServer.h"
#include "NativeSocket.h"

#include <QCommandLineParser>
#include <QFile>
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
    platform::Application app(argc, argv);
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
    platform::setErrorBoxSink([&](const QString&, const QString& text) {
        say("error box: " + text);
        ++failures;
        app.exit(1);
    });

    messenger::MessageServer listener;
    messenger::MessageSender sender(7000);
    bool received = false;
    bool sent = false;
    const auto finishWhenDone = [&] {
        if (received && sent)
            app.exit(0);
    };
    QObject::connect(&listener, &messenger::MessageServer::messageReceived, [&](const QString& line) {
        say("received: " + line);
        if (line != options.value("expect")) {
            say("expected: " + options.value("expect"));
            app.exit(1);
        }
        received = true;
        finishWhenDone();
    });
    QObject::connect(&sender, &messenger::MessageSender::connectionEnded, [&] {
        sent = true;
        finishWhenDone();
    });
    platform::runGuarded([&] { listener.open(7000); });
    if (!listener.isListening())
        return 1;
    say("listening");

    QTimer waitForGo;
    QObject::connect(&waitForGo, &QTimer::timeout, [&] {
        if (!QFile::exists(options.value("go")))
            return;
        waitForGo.stop();
        platform::runGuarded([&] { sender.send(options.value("to"), options.value("text")); });
    });
    waitForGo.start(20);
    QTimer::singleShot(20000, &app, [&] {
        say("timed out");
        app.exit(1);
    });
    const int result = app.exec();
    return failures ? 1 : result;
}
