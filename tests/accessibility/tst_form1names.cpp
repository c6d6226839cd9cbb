// Every control of the messenger window has a name that says what it is, for screen readers and
// other assistive tools.
#include "FakeSound.h"
#include "FakeTaskbarFlash.h"
#include "Unit1.h"
#include "UnnamedControls.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <TestMain.h>
#include <memory>

class Form1Names : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everyControlIsNamed();
    void controlsAreNamedForWhatTheyAre_data();
    void controlsAreNamedForWhatTheyAre();

private:
    std::unique_ptr<TForm1> m_form;
};

void Form1Names::init() {
    MessengerServices services;
    services.sound = std::make_shared<FakeSound>();
    services.flash = std::make_shared<FakeTaskbarFlash>();
    services.port = 0; // any free port: the names do not depend on it
    m_form = std::make_unique<TForm1>(services);
}

void Form1Names::everyControlIsNamed() {
    const QStringList unnamed = unnamedControls(m_form.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("without a name:\n") + unnamed.join(QLatin1Char('\n'))));
}

void Form1Names::controlsAreNamedForWhatTheyAre_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("host box") << "Edit1"
                              << "Ip or Host Name";
    QTest::newRow("message box") << "Edit2"
                                 << "Text Message";
    QTest::newRow("history") << "Memo1"
                             << "History";
    QTest::newRow("send") << "BitBtn1"
                          << "Send";
    QTest::newRow("save log") << "BitBtn2"
                              << "Save Log";
    QTest::newRow("new-message mark") << "Image3"
                                      << "New message";
    QTest::newRow("menu bar") << "MainMenu1"
                              << "Menu";
}

void Form1Names::controlsAreNamedForWhatTheyAre() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    const QHash<QString, QWidget*> controls = {
        {QStringLiteral("Edit1"), m_form->Edit1},        {QStringLiteral("Edit2"), m_form->Edit2},
        {QStringLiteral("Memo1"), m_form->Memo1},        {QStringLiteral("BitBtn1"), m_form->BitBtn1},
        {QStringLiteral("BitBtn2"), m_form->BitBtn2},    {QStringLiteral("Image3"), m_form->Image3},
        {QStringLiteral("MainMenu1"), m_form->MainMenu1}};
    QCOMPARE(controls.value(control)->accessibleName(), name);
}

PLATFORM_TEST_MAIN(Form1Names)
#include "tst_form1names.moc"
