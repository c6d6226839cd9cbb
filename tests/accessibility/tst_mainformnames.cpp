// Every control of the scanner window has a name that says what it is, for screen readers and
// other assistive tools; the address boxes name each of their four fields.
#include "Unit1.h"
#include "UnnamedControls.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <TestMain.h>

class MainFormNames : public QObject {
    Q_OBJECT
private slots:
    void everyControlIsNamed();
    void controlsAreNamedForWhatTheyAre_data();
    void controlsAreNamedForWhatTheyAre();
};

void MainFormNames::everyControlIsNamed() {
    TMainForm form;
    const QStringList unnamed = unnamedControls(&form);
    QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("without a name:\n") + unnamed.join(QLatin1Char('\n'))));
}

void MainFormNames::controlsAreNamedForWhatTheyAre_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("from address") << "from"
                                  << "From address";
    QTest::newRow("from address, field 1") << "from.0"
                                           << "From address, octet 1";
    QTest::newRow("from address, field 4") << "from.3"
                                           << "From address, octet 4";
    QTest::newRow("to address") << "to"
                                << "To address";
    QTest::newRow("to address, field 2") << "to.1"
                                         << "To address, octet 2";
    QTest::newRow("result") << "result"
                            << "Result";
    QTest::newRow("progress") << "progress"
                              << "Progress";
    QTest::newRow("scan") << "scan"
                          << "Scan";
}

void MainFormNames::controlsAreNamedForWhatTheyAre() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    TMainForm form;
    QVERIFY(form.FromEdit && form.FromEdit->Handle && form.ToEdit && form.ToEdit->Handle);
    platform::IpAddressControl* from = form.FromEdit->Handle;
    platform::IpAddressControl* to = form.ToEdit->Handle;
    const QHash<QString, QWidget*> controls = {{QStringLiteral("from"), from},
                                               {QStringLiteral("from.0"), from->field(0)},
                                               {QStringLiteral("from.3"), from->field(3)},
                                               {QStringLiteral("to"), to},
                                               {QStringLiteral("to.1"), to->field(1)},
                                               {QStringLiteral("result"), form.tvResult},
                                               {QStringLiteral("progress"), form.ProgressBar},
                                               {QStringLiteral("scan"), form.BitBtn1}};
    QCOMPARE(controls.value(control)->accessibleName(), name);
}

PLATFORM_TEST_MAIN(MainFormNames)
#include "tst_mainformnames.moc"
