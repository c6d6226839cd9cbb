// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/ArrivalNotifier.h"
#include "messenger/Inbox.h"
#include "messenger/MessageServer.h"
#include "messenger/MessageText.h"
#include "messenger/Unit1.h"
#include "platform/widgets/DesktopNotification.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/FakeMessengerServices.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QPlainTextEdit>
#include <QSet>
#include <QSignalSpy>
#include <QWidget>
#include <memory>
#include <thread>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A notification service on the test's session bus, on a connection of its own, as a desktop's
// would be: it records every call and answers, refuses or keeps silent as told.
class NotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    enum class Mode { Answers, Refuses, Silent };

    struct Call {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0; // what the service answered
    };

    QList<Call> calls;
    QList<uint> closeCalls;
    QSet<uint> shown; // what the screen holds now
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
    Mode mode = Mode::Answers;

    NotificationService()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-service"))) {}
    ~NotificationService() override {
        stop();
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    }

    bool start() {
        return m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) && m_bus.registerService(kService);
    }
    void stop() {
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath);
    }

    // What a desktop sends when the user clicks a notification or dismisses it.
    void invoke(uint id, const QString& action) {
        QVERIFY(
            m_bus.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked")) << id << action));
    }
    void dismiss(uint id) {
        shown.remove(id);
        QVERIFY(m_bus.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"))
                           << id << uint(2)));
    }

public slots:
    QStringList GetCapabilities() { return capabilities; }

    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        if (mode == Mode::Silent) {
            setDelayedReply(true); // and never answers
            return 0;
        }
        if (mode == Mode::Refuses) {
            sendErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Refused"), QStringLiteral("refused"));
            return 0;
        }
        const uint id = replacesId != 0 && shown.contains(replacesId) ? replacesId : ++m_lastId;
        shown.insert(id);
        calls << Call{appName, replacesId, icon, summary, body, actions, hints, timeout, id};
        return id;
    }

    void CloseNotification(uint id) {
        closeCalls << id;
        if (shown.remove(id))
            m_bus.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"))
                       << id << uint(3));
    }

private:
    QDBusConnection m_bus;
    uint m_lastId = 40;
};

} // namespace

// The window's arrivals told to a real notification service over the session bus: what each call
// carries, a burst replacing its notification, the window raised from it, and a service that is
// missing, refuses or keeps silent.
class TestNotifications : public QObject {
    Q_OBJECT
private:
    FakeMessengerServices fakes;
    std::unique_ptr<NotificationService> service;
    std::shared_ptr<widgets::DesktopNotification> notification; // the program's own
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QWidget> otherWindow;
    quint16 port = 0;

    int actionsSeen = 0;

    messenger::ArrivalNotifier* notifier() const { return form->findChild<messenger::ArrivalNotifier*>(); }

    void sendFromPeer(const QByteArray& message) {
        const quint16 to = port;
        std::thread peer([=] { QVERIFY(loopback::sendPieces(to, {message})); });
        const qsizetype before = form->Memo1->toPlainText().size();
        QTRY_VERIFY(form->Memo1->toPlainText().size() > before);
        peer.join();
    }

    // Another window of the test takes the focus, as another program's would.
    void leaveWindow() {
        otherWindow->show();
        otherWindow->activateWindow();
        QTRY_VERIFY(otherWindow->isActiveWindow());
        QVERIFY(!form->isActiveWindow());
    }

public slots:
    void actionSeen() { ++actionsSeen; }

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "runs on a session bus of its own (dbus-run-session)");
    }

    void init() {
        fakes = FakeMessengerServices();
        service = std::make_unique<NotificationService>();
        QVERIFY(service->start());
        port = loopback::closedPort();
        messenger::MessengerServices services = fakes.forPort(port);
        notification = messenger::MessengerServices::system().notification;
        services.notification = notification;
        form = std::make_unique<TForm1>(services);
        form->show();
        form->activateWindow();
        QTRY_VERIFY(form->isActiveWindow());
        otherWindow = std::make_unique<QWidget>();
        otherWindow->resize(100, 100);
    }

    void cleanup() {
        form.reset();
        notification.reset();
        otherWindow.reset();
        service.reset();
        QDBusConnection::sessionBus().disconnect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                                 SLOT(actionSeen()));
        actionsSeen = 0;
    }

    // What the history shows of a message becomes the notification's texts: the true address,
    // the host name the peer gave, the first line of the text with the history's placeholders,
    // cut to 200 characters, and nothing that the service could read as markup.
    void callCarriesTheArrival_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("markup"); // the service reads markup in the body
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::newRow("honest") << QByteArray("127.0.0.1\\PC7>hello") << true << "127.0.0.1 (PC7)"
                                << "hello";
        QTest::newRow("first line only") << QByteArray("127.0.0.1\\PC7>one\r\ntwo\nthree") << true << "127.0.0.1 (PC7)"
                                         << "one";
        QTest::newRow("forged sender") << QByteArray("10.9.9.9\\BOSS>pay now") << true << "127.0.0.1 (BOSS)"
                                       << "pay now";
        QTest::newRow("no header") << QByteArray("just text") << true << "127.0.0.1"
                                   << "just text";
        QTest::newRow("empty text") << QByteArray("127.0.0.1\\PC7>") << true << "127.0.0.1 (PC7)"
                                    << "";
        QTest::newRow("markup, read as markup")
            << QByteArray("127.0.0.1\\PC7>see <b>this</b> & <a href='x'>\"that\"</a>") << true << "127.0.0.1 (PC7)"
            << "see &lt;b&gt;this&lt;/b&gt; &amp; &lt;a href=&apos;x&apos;&gt;&quot;that&quot;&lt;/a&gt;";
        QTest::newRow("markup, read as text")
            << QByteArray("127.0.0.1\\PC7>see <b>this</b> & that") << false << "127.0.0.1 (PC7)"
            << "see <b>this</b> & that";
        QTest::newRow("markup in the host name")
            << QByteArray("127.0.0.1\\<i&x>hi") << true << "127.0.0.1 (&lt;i&amp;x)"
            << "hi";
        QTest::newRow("controls as placeholders")
            << QByteArray("127.0.0.1\\PC\x1b]0;x\x07>a\x1b[2K\xc2\x9b\xe2\x80\xae") << false
            << QString::fromUtf8("127.0.0.1 (PC\u241b]0;x\u2407)") << QString::fromUtf8("a\u241b[2K<U+009B><U+202E>");
        // Noncharacters are text to the bus too.
        QTest::newRow("noncharacters") << QByteArray("127.0.0.1\\PC7>a\xef\xbf\xbe"
                                                     "b\xf4\x8f\xbf\xbf"
                                                     "c")
                                       << false << "127.0.0.1 (PC7)" << QString::fromUtf8("a\uFFFEb\U0010FFFFc");
        QTest::newRow("long text") << QByteArray("127.0.0.1\\PC7>") + QByteArray(300, 'x') << true << "127.0.0.1 (PC7)"
                                   << QString(199, QLatin1Char('x')) + QChar(0x2026);
        // 199 characters and a pair of surrogates across the cut: the pair goes whole.
        QTest::newRow("long text, cut before a pair")
            << QByteArray("127.0.0.1\\PC7>") + QByteArray(198, 'x') + "\xf0\x9f\x99\x82" + QByteArray(10, 'y') << true
            << "127.0.0.1 (PC7)" << QString(198, QLatin1Char('x')) + QChar(0x2026);
        QTest::newRow("long host name") << QByteArray("127.0.0.1\\") + QByteArray(100, 'h') + ">hi" << true
                                        << "127.0.0.1 (" + QString(63, QLatin1Char('h')) + QChar(0x2026) + ")"
                                        << "hi";
    }
    void callCarriesTheArrival() {
        QFETCH(QByteArray, message);
        QFETCH(bool, markup);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        if (!markup)
            service->capabilities = QStringList{QStringLiteral("body"), QStringLiteral("actions")};
        leaveWindow();
        sendFromPeer(message);
        QTRY_COMPARE(service->calls.size(), 1);
        const NotificationService::Call& call = service->calls.first();
        QCOMPARE(call.summary, summary);
        QCOMPARE(call.body, body);
        QCOMPARE(call.appName, QStringLiteral("Quorrel"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.icon, QStringLiteral("quorrel"));
        QCOMPARE(call.actions.value(0), QStringLiteral("default"));
        QCOMPARE(call.actions.size(), 2);
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("quorrel"));
        QCOMPARE(call.hints.value(QStringLiteral("category")).toString(), QStringLiteral("im.received"));
        QCOMPARE(call.timeout, -1);
    }

    // What the inbox hands over with each message: the true address, the host name of the
    // message's header and the first line of its text, as values; a later part of a long message
    // (no header of its own) keeps its text whole. The notification shows them with placeholders.
    void inboxGivesTheArrival_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("part"); // which part of a message shown in parts of 16 bytes; 0: whole
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("body");
        QTest::newRow("honest") << QByteArray("10.0.0.7\\PC7>hi\r\nmore") << 0 << "PC7"
                                << "hi"
                                << "hi";
        QTest::newRow("honest, no end of header") << QByteArray("10.0.0.7\\PC7") << 0 << ""
                                                  << "10.0.0.7\\PC7"
                                                  << "10.0.0.7\\PC7";
        QTest::newRow("forged") << QByteArray("10.9.9.9\\BOSS>pay") << 0 << "BOSS"
                                << "pay"
                                << "pay";
        QTest::newRow("no address given") << QByteArray("\\PC7>hi") << 0 << "PC7"
                                          << "hi"
                                          << "hi";
        QTest::newRow("later part") << QByteArray("10.0.0.7\\PC7>abcC:\\dir>dir") << 2 << ""
                                    << "C:\\dir>dir"
                                    << "C:\\dir>dir";
        QTest::newRow("a path, not a header") << QByteArray("C:\\dir>dir") << 0 << ""
                                              << "C:\\dir>dir"
                                              << "C:\\dir>dir";
        QTest::newRow("flag in the text") << QByteArray("[1.2.3.4] x") << 0 << ""
                                          << "[1.2.3.4] x"
                                          << "[1.2.3.4] x";
        QTest::newRow("controls") << QByteArray("\\PC\x1b>a\x1b\xe2\x80\xae\rb") << 0 << QString::fromUtf8("PC\x1b")
                                  << QString::fromUtf8("a\x1b\u202e") << QString::fromUtf8("a\u241b<U+202E>");
    }
    void inboxGivesTheArrival() {
        QFETCH(QByteArray, message);
        QFETCH(int, part);
        QFETCH(QString, hostName);
        QFETCH(QString, text);
        QFETCH(QString, body);
        messenger::InboxBounds bounds;
        if (part > 0)
            bounds.maxBytesPerConnection = 16;
        messenger::Inbox inbox(bounds);
        QList<messenger::Arrival> arrivals;
        connect(&inbox, &messenger::Inbox::messageArrived, this,
                [&](const QString&, const messenger::Arrival& arrival) { arrivals << arrival; });
        inbox.opened(1, QStringLiteral("10.0.0.7"));
        inbox.received(1, message);
        inbox.closed(1);
        QCOMPARE(arrivals.size(), qMax(part, 1));
        const messenger::Arrival& arrival = arrivals.last();
        QCOMPARE(arrival.address, QStringLiteral("10.0.0.7"));
        QCOMPARE(arrival.hostName, hostName);
        QCOMPARE(arrival.text, text);
        QCOMPARE(messenger::arrivalBody(arrival), body);
        const QString title = messenger::arrivalSummary(arrival, 1);
        QCOMPARE(title, hostName.isEmpty() ? QStringLiteral("10.0.0.7")
                                           : "10.0.0.7 (" + messenger::visibleText(hostName) + ")");
    }

    // The notification itself takes any text, and the service gets it as that text.
    void anyTextReachesTheService_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("received");
        QTest::newRow("entities, read as markup") << "&amp; <b>" << true << "&amp;amp; &lt;b&gt;";
        QTest::newRow("entities, read as text") << "&amp; <b>" << false << "&amp; <b>";
        QTest::newRow("NUL") << QString(QStringLiteral("a%1b")).arg(QChar(0)) << false << QString::fromUtf8("a\uFFFDb");
        QTest::newRow("lone surrogates") << QString(QStringLiteral("a%1b%2")).arg(QChar(0xD83D), QChar(0xDE42)) << false
                                         << QString::fromUtf8("a\uFFFDb\uFFFD");
        QTest::newRow("a pair") << QString::fromUtf8("a\U0001F642") << true << QString::fromUtf8("a\U0001F642");
    }
    void anyTextReachesTheService() {
        QFETCH(QString, text);
        QFETCH(bool, markup);
        QFETCH(QString, received);
        if (!markup)
            service->capabilities = QStringList{QStringLiteral("body")};
        notification->show(text, text);
        QTRY_COMPARE(service->calls.size(), 1);
        QCOMPARE(service->calls.first().summary, received);
        QCOMPARE(service->calls.first().body, received);
    }

    // Arrivals while the notification is up replace it with their count; once the user has
    // dismissed it, the next arrival starts a new one.
    void burstReplacesTheNotification() {
        leaveWindow();
        sendFromPeer("127.0.0.1\\PC1>first");
        QTRY_COMPARE(service->calls.size(), 1);
        sendFromPeer("127.0.0.1\\PC2>second");
        sendFromPeer("10.0.0.9\\PC3>third\nmore");
        QTRY_COMPARE(service->calls.last().summary, QStringLiteral("3 new messages, the last from 127.0.0.1 (PC3)"));
        QCOMPARE(service->calls.last().body, QStringLiteral("third"));
        const uint id = service->calls.first().id;
        QCOMPARE(service->calls.first().replacesId, 0u);
        for (qsizetype i = 1; i < service->calls.size(); ++i)
            QCOMPARE(service->calls.at(i).replacesId, id);
        QCOMPARE(service->shown, QSet<uint>{id});

        service->dismiss(id);
        QTRY_COMPARE(notifier()->count(), 0);
        const qsizetype before = service->calls.size();
        sendFromPeer("127.0.0.1\\PC4>fourth");
        QTRY_COMPARE(service->calls.size(), before + 1);
        QCOMPARE(service->calls.last().replacesId, 0u);
        QCOMPARE(service->calls.last().summary, QStringLiteral("127.0.0.1 (PC4)"));
        QCOMPARE(service->shown.size(), 1);
    }

    // The notification's default action raises and activates the window, which then takes the
    // notification away; other actions and other notifications' actions do nothing.
    void activationRaisesTheWindow() {
        leaveWindow();
        form->showMinimized();
        sendFromPeer("127.0.0.1\\PC7>look");
        QTRY_COMPARE(service->calls.size(), 1);
        const uint id = service->calls.first().id;

        // The test hears the actions on the program's own connection, in the same delivery.
        QSignalSpy activated(notification.get(), &widgets::DesktopNotification::activated);
        QVERIFY(QDBusConnection::sessionBus().connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"),
                                                      this, SLOT(actionSeen())));
        service->invoke(id + 1, QStringLiteral("default"));
        service->invoke(id, QStringLiteral("other"));
        QTRY_COMPARE(actionsSeen, 2);
        QCoreApplication::processEvents();
        QCOMPARE(activated.size(), 0);
        QVERIFY(!form->isActiveWindow());

        service->invoke(id, QStringLiteral("default"));
        QTRY_VERIFY(form->isActiveWindow());
        QCOMPARE(activated.size(), 1);
        QVERIFY(!form->isMinimized());
        QTRY_COMPARE(service->closeCalls, QList<uint>{id});
        QVERIFY(service->shown.isEmpty());
        QCOMPARE(notifier()->count(), 0);

        // The burst ended with it: the next arrival while away starts anew.
        leaveWindow();
        sendFromPeer("127.0.0.1\\PC8>again");
        QTRY_COMPARE(service->calls.size(), 2);
        QCOMPARE(service->calls.last().replacesId, 0u);
        QCOMPARE(service->calls.last().summary, QStringLiteral("127.0.0.1 (PC8)"));
    }

    // While the window is the active one, arrivals show there and nothing goes to the desktop.
    void nothingWhileTheWindowIsActive() {
        sendFromPeer("127.0.0.1\\PC1>seen in the window");
        leaveWindow();
        sendFromPeer("127.0.0.1\\PC2>while away");
        QTRY_COMPARE(service->calls.size(), 1);
        QCOMPARE(service->calls.first().summary, QStringLiteral("127.0.0.1 (PC2)"));
        QCOMPARE(service->calls.first().body, QStringLiteral("while away"));
    }

    // A service that is missing, refuses or never answers costs the window nothing and shows no
    // error; once it answers again, the next arrival shows as a first one.
    void unavailableServiceCostsNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("missing") << "missing";
        QTest::newRow("refuses") << "refuses";
        QTest::newRow("silent") << "silent";
    }
    void unavailableServiceCostsNothing() {
        QFETCH(QString, how);
        if (how == QLatin1String("missing"))
            service->stop();
        else
            service->mode = how == QLatin1String("refuses") ? NotificationService::Mode::Refuses
                                                            : NotificationService::Mode::Silent;
        ErrorBoxRecorder boxes;
        leaveWindow();
        sendFromPeer("127.0.0.1\\PC1>one");
        sendFromPeer("127.0.0.1\\PC2>two");
        QCOMPARE(fakes.flash->steps.size(), 2);
        // A silent service's call is still waiting for its answer: the window did not wait for it.
        if (how == QLatin1String("silent"))
            QCOMPARE(notifier()->count(), 2);
        // The failure has come back (a silent service's after its time is up): nothing is shown.
        QTRY_COMPARE_WITH_TIMEOUT(notifier()->count(), 0, 15000);

        if (how == QLatin1String("missing"))
            QVERIFY(service->start());
        service->mode = NotificationService::Mode::Answers;
        sendFromPeer("127.0.0.1\\PC3>three");
        QTRY_COMPARE(service->calls.size(), 1);
        QCOMPARE(service->calls.first().replacesId, 0u);
        QCOMPARE(service->calls.first().summary, QStringLiteral("127.0.0.1 (PC3)"));
        QVERIFY(boxes.texts.isEmpty());
    }
};

PLATFORM_TEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
