// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/Unit1.h"
#include "tests/messenger/ShownForm1.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/FakeMessengerServices.h"
#include "tests/support/TestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// The messenger's window on the offscreen platform, with the sound card and the taskbar faked.
class TestForm1 : public QObject {
    Q_OBJECT
private:
    FakeMessengerServices fakes;
    std::unique_ptr<TForm1> form;

private slots:
    void initTestCase() { widgets::setApplicationTitle(QStringLiteral("Quorrel v.2.0")); }

    void init() { QVERIFY(showNewForm1(fakes, form)); }

    void cleanup() { form.reset(); }

    void startsEmptyWithTheMarkHidden() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Quorrel v2_0"));
        QCOMPARE(form->Memo1->toPlainText(), QString());
        QCOMPARE(form->Edit1->text(), QString());
        QCOMPARE(form->Edit2->text(), QString());
        QVERIFY(!form->Image3->isVisible());
        QVERIFY(form->Image1->isVisible());
        QVERIFY(form->Image2->isVisible());
        QCOMPARE(form->flashFlag(), false);
        QVERIFY(!form->windowIcon().isNull());
    }

    void clientAreaIsFittedBelowTheMenu() {
        QWidget* client = form->centralWidget();
        QCOMPARE(client->size(), QSize(305, 281));
        QVERIFY(client->geometry().top() >= form->MainMenu1->geometry().bottom());
        // The window fits its controls: it cannot be made larger or smaller.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->size().width(), 305);
    }

    void controlPlaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Image1") << "Image1" << QRect(0, 0, 305, 65);
        QTest::newRow("Image2") << "Image2" << QRect(24, 4, 33, 25);
        QTest::newRow("Image3") << "Image3" << QRect(64, 4, 49, 17);
        QTest::newRow("Edit1") << "Edit1" << QRect(112, 20, 121, 21);
        QTest::newRow("Edit2") << "Edit2" << QRect(16, 84, 273, 22);
        QTest::newRow("BitBtn1") << "BitBtn1" << QRect(240, 20, 57, 25);
        QTest::newRow("BitBtn2") << "BitBtn2" << QRect(256, 260, 49, 17);
        QTest::newRow("Memo1") << "Memo1" << QRect(8, 108, 289, 145);
        // Labels size themselves to their text in whatever font is installed: only places are fixed.
        QTest::newRow("Label1") << "Label1" << QRect(16, 28, 0, 0);
        QTest::newRow("Label2") << "Label2" << QRect(88, 68, 0, 0);
        QTest::newRow("Label3") << "Label3" << QRect(88, 268, 0, 0);
        QTest::newRow("Label4") << "Label4" << QRect(0, 84, 0, 0);
    }

    void controlPlaces() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        const QMap<QString, QWidget*> controls = {
            {"Image1", form->Image1}, {"Image2", form->Image2},   {"Image3", form->Image3},   {"Edit1", form->Edit1},
            {"Edit2", form->Edit2},   {"BitBtn1", form->BitBtn1}, {"BitBtn2", form->BitBtn2}, {"Memo1", form->Memo1},
            {"Label1", form->Label1}, {"Label2", form->Label2},   {"Label3", form->Label3},   {"Label4", form->Label4}};
        QWidget* control = controls.value(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget(), form->centralWidget());
        if (geometry.isEmpty())
            QCOMPARE(control->pos(), geometry.topLeft());
        else
            QCOMPARE(control->geometry(), geometry);
    }

    void fixedTexts() {
        QCOMPARE(form->Label1->text(), QStringLiteral("Ip or Host Name"));
        QCOMPARE(form->Label2->text(), QStringLiteral("Text Message"));
        QVERIFY(form->Label3->text().startsWith(QStringLiteral("mail-to: ")));
        QVERIFY(form->Label3->text().size() > 9);
        QCOMPARE(form->Label4->text(), QStringLiteral(">>"));
        QCOMPARE(form->BitBtn1->text(), QStringLiteral("&Send"));
        QCOMPARE(form->BitBtn2->text(), QStringLiteral("Save Log"));
    }

    void tabOrder() {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->Edit1->setFocus();
        const QList<QWidget*> order = {form->Edit2, form->BitBtn1, form->BitBtn2, form->Memo1, form->Edit1};
        for (QWidget* expected : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
    }

    // Alt+S runs the Send handler, here with an empty host box, so that its error box shows it ran.
    void altSPressesSend() {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->Edit2->setFocus();
        QSignalSpy presses(form->BitBtn1, &QPushButton::pressed);
        ErrorBoxRecorder box;
        QTest::keyClick(form->windowHandle(), Qt::Key_S, Qt::AltModifier);
        QCOMPARE(presses.count(), 1);
        QTRY_COMPARE(box.texts, QStringList{QStringLiteral("No address specified.")});
    }

    void menu_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QSize>("pictureSize");
        QTest::newRow("File1") << "File1"
                               << "File" << QSize(16, 16);
        QTest::newRow("Savetologfile1") << "Savetologfile1"
                                        << "Save log file" << QSize(12, 16);
        QTest::newRow("Exit1") << "Exit1"
                               << "Exit" << QSize(13, 10);
        QTest::newRow("Help1") << "Help1"
                               << "Help" << QSize(16, 16);
        QTest::newRow("N2") << "N2"
                            << "О программе" << QSize(10, 15);
        QTest::newRow("N3") << "N3"
                            << "О авторе" << QSize(10, 15);
        QTest::newRow("online1") << "online1"
                                 << "on-line" << QSize(16, 16);
        QTest::newRow("gotohomepage1") << "gotohomepage1"
                                       << "go to home page" << QSize(16, 16);
        QTest::newRow("sendEmail1") << "sendEmail1"
                                    << "send E-mail" << QSize(16, 16);
        QTest::newRow("Orlisk1") << "Orlisk1"
                                 << "Orlisk" << QSize(16, 16);
    }

    void menu() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QSize, pictureSize);
        const QMap<QString, QAction*> items = {{"File1", form->File1->menuAction()},
                                               {"Savetologfile1", form->Savetologfile1},
                                               {"Exit1", form->Exit1},
                                               {"Help1", form->Help1->menuAction()},
                                               {"N2", form->N2},
                                               {"N3", form->N3},
                                               {"online1", form->online1->menuAction()},
                                               {"gotohomepage1", form->gotohomepage1},
                                               {"sendEmail1", form->sendEmail1},
                                               {"Orlisk1", form->Orlisk1}};
        QAction* item = items.value(name);
        QVERIFY(item);
        QCOMPARE(item->text().remove(QLatin1Char('&')), caption);
        QVERIFY(item->shortcut().isEmpty());
        const QImage picture = item->icon().pixmap(QSize(16, 16)).toImage();
        QCOMPARE(picture.size(), pictureSize);
        QCOMPARE(qAlpha(picture.pixel(0, picture.height() - 1)), 0); // drawn transparently
    }

    void menuLayout() {
        QCOMPARE(form->MainMenu1->actions(), (QList<QAction*>{form->File1->menuAction(), form->Help1->menuAction(),
                                                              form->online1->menuAction(), form->Orlisk1}));
        QVERIFY(!form->Orlisk1->menu()); // a command on the bar itself
        QCOMPARE(form->File1->actions(), (QList<QAction*>{form->Savetologfile1, form->N1, form->Exit1}));
        QVERIFY(form->N1->isSeparator());
        QCOMPARE(form->Help1->actions(), (QList<QAction*>{form->N2, form->N3}));
        QCOMPARE(form->online1->actions(), (QList<QAction*>{form->gotohomepage1, form->N4, form->sendEmail1}));
        QVERIFY(form->N4->isSeparator());
    }

    void sendWithoutHostShowsErrorAndKeepsMark_data() {
        QTest::addColumn<bool>("markShown");
        QTest::newRow("mark hidden") << false;
        QTest::newRow("mark shown") << true;
    }

    void sendWithoutHostShowsErrorAndKeepsMark() {
        QFETCH(bool, markShown);
        if (markShown)
            form->ServerSocket1ClientRead(QStringLiteral("10.0.0.7\\PC7>hello"));
        form->Edit2->setText(QStringLiteral("hello"));
        ErrorBoxRecorder box;
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
        QCOMPARE(box.texts, QStringList{QStringLiteral("No address specified.")});
        QCOMPARE(box.captions, QStringList{QStringLiteral("Quorrel v.2.0")});
        QCOMPARE(form->Image3->isVisible(), markShown);
        QCOMPARE(form->Edit2->text(), QStringLiteral("hello")); // nothing is cleared
    }

    void sendHidesTheMark() {
        form->ServerSocket1ClientRead(QStringLiteral("10.0.0.7\\PC7>hello"));
        QVERIFY(form->Image3->isVisible());
        form->Edit1->setText(QStringLiteral("127.0.0.1"));
        ErrorBoxRecorder box;
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
        QVERIFY(box.texts.isEmpty());
        QVERIFY(!form->Image3->isVisible());
    }

    // Flash step, mark, sound, then the line: each fake looks at the window while it is called.
    void receptionSignalsInOrder() {
        QStringList seen;
        auto look = [&](const char* who) {
            seen << QStringLiteral("%1: mark %2, history \"%3\"")
                        .arg(QLatin1String(who), form->Image3->isVisible() ? "shown" : "hidden",
                             form->Memo1->toPlainText());
        };
        fakes.flash->whileFlashing = [&] { look("flash"); };
        fakes.sound->whilePlaying = [&] { look("sound"); };

        // Each arrives once the sound before it has ended.
        form->ServerSocket1ClientRead(QStringLiteral("10.0.0.7\\PC7>one"));
        QCOMPARE(form->flashFlag(), true);
        QTRY_COMPARE(*fakes.sound->playing, 0);
        form->ServerSocket1ClientRead(QStringLiteral("10.0.0.8\\PC8>two"));
        QCOMPARE(form->flashFlag(), false);
        QTRY_COMPARE(*fakes.sound->playing, 0);
        form->ServerSocket1ClientRead(QStringLiteral("10.0.0.7\\PC7>three"));

        QCOMPARE(*fakes.log, (QStringList{"flash false", "sound message.wav", "flash true", "sound message.wav",
                                          "flash false", "sound message.wav"}));
        QCOMPARE(seen.mid(0, 4), (QStringList{
                                     "flash: mark hidden, history \"\"",
                                     "sound: mark shown, history \"\"",
                                     "flash: mark shown, history \"10.0.0.7\\PC7>one\n\"",
                                     "sound: mark shown, history \"10.0.0.7\\PC7>one\n\"",
                                 }));
        QCOMPARE(form->Memo1->toPlainText(),
                 QStringLiteral("10.0.0.7\\PC7>one\n10.0.0.8\\PC8>two\n10.0.0.7\\PC7>three\n"));
    }

    void newLineRule_data() {
        QTest::addColumn<QString>("history");
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << QStringList{"a\\b>hi"} << "a\\b>hi\n";
        QTest::newRow("ends with a break") << "first\n" << QStringList{"second"} << "first\nsecond\n";
        QTest::newRow("ends in text") << "typed" << QStringList{"second", "third"} << "typed\nsecond\nthird";
        QTest::newRow("empty text") << "first\n" << QStringList{""} << "first\n\n";
        QTest::newRow("CR LF inside") << "" << QStringList{"a\r\nb"} << "a\nb\n";
    }

    void newLineRule() {
        QFETCH(QString, history);
        QFETCH(QStringList, received);
        QFETCH(QString, expected);
        form->Memo1->setPlainText(history);
        for (const QString& text : received)
            form->ServerSocket1ClientRead(text);
        QCOMPARE(form->Memo1->toPlainText(), expected);
    }

    void lineAfterTextTypedByTheUser() {
        form->ServerSocket1ClientRead(QStringLiteral("x\\pc>hello"));
        form->Memo1->setFocus();
        form->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form->Memo1, QStringLiteral("my note"));
        form->ServerSocket1ClientRead(QStringLiteral("x\\pc>again"));
        QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("x\\pc>hello\nmy note\nx\\pc>again"));
    }

    // A sound plays beside the window: each line shows at once, and while one sound plays a burst
    // of arrivals leaves one sound to follow it, not one each.
    void burstWhileASoundPlays() {
        fakes.sound->duration = std::chrono::milliseconds(200);
        for (int i = 0; i < 100; ++i)
            form->ServerSocket1ClientRead(QStringLiteral("a\\pc>message %1").arg(i));
        QCOMPARE(form->Memo1->toPlainText().count(QLatin1Char('\n')), 100); // every line shown at once
        QCOMPARE(fakes.sound->played.size(), 1);
        QCOMPARE(*fakes.sound->playing, 1);
        QTRY_COMPARE(fakes.sound->played.size(), 2); // the one that waited
        QTRY_COMPARE(*fakes.sound->playing, 0);
        QTest::qWait(300); // long enough for a third sound, which must not come
        QCOMPARE(fakes.sound->played.size(), 2);
        form->ServerSocket1ClientRead(QStringLiteral("a\\pc>later"));
        QCOMPARE(fakes.sound->played.size(), 3); // a quiet window plays again at once
    }
};

PLATFORM_TEST_MAIN(TestForm1)
#include "tst_form1.moc"
