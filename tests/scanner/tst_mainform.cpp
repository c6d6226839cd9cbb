// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/Unit1.h"
#include "tests/support/ErrorBoxRecorder.h"
#include "tests/support/TestMain.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

// The scanner window as it opens, before any scan.
class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addressControlsFollowTheirLabels();
    void defaultAddresses();
    void emptyAtStart();
    void fixedSizeWithoutMaximise();
    void statusPanelsSplitAt180();
    void progressDrawnInBlocks();
    void centredWhenFirstShown();
    void altSPressesScan();
    void treeNodesAreEditable();
    void selectionHiddenWithoutFocus();

private:
    ErrorBoxRecorder* m_errors = nullptr;
    TMainForm* m_form = nullptr;
};

void TestMainForm::init() {
    m_errors = new ErrorBoxRecorder;
    m_form = new TMainForm;
}

void TestMainForm::cleanup() {
    delete m_form;
    // Building the window reports nothing.
    QCOMPARE(m_errors->texts, QStringList());
    delete m_errors;
}

void TestMainForm::addressControlsFollowTheirLabels() {
    QCOMPARE(m_form->Label1->geometry(), QRect(8, 24, 16, 13));
    QCOMPARE(m_form->Label2->geometry(), QRect(8, 48, 18, 13));
    QVERIFY(m_form->FromEdit && m_form->ToEdit);
    QCOMPARE(m_form->FromEdit->Handle->parentWidget(), m_form->gbAddrRange);
    QCOMPARE(m_form->ToEdit->Handle->parentWidget(), m_form->gbAddrRange);
    // Each control is placed after its own label, so the two are two pixels apart.
    QCOMPARE(m_form->FromEdit->Handle->geometry(), QRect(32, 24, 160, 24));
    QCOMPARE(m_form->ToEdit->Handle->geometry(), QRect(34, 54, 160, 24));
}

void TestMainForm::defaultAddresses() {
    QCOMPARE(m_form->FromEdit->GetText(), QByteArray("192.168.1.1"));
    QCOMPARE(m_form->ToEdit->GetText(), QByteArray("192.168.1.254"));
}

void TestMainForm::emptyAtStart() {
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Orlisk"));
    QCOMPARE(m_form->gbAddrRange->title(), QStringLiteral(" Диапазон адресов "));
    QCOMPARE(m_form->GroupBox2->title(), QStringLiteral("Результат:"));
    QCOMPARE(m_form->tvResult->topLevelItemCount(), 0);
    QCOMPARE(m_form->Status->panelCount(), 2);
    QCOMPARE(m_form->Status->panelText(0), QString());
    QCOMPARE(m_form->Status->panelText(1), QString());
    QCOMPARE(m_form->ProgressBar->minimum(), 0);
    QCOMPARE(m_form->ProgressBar->maximum(), 100);
    QCOMPARE(m_form->ProgressBar->value(), 0);
    QCOMPARE(m_form->ThreadCount, 0);
    QCOMPARE(m_form->FoundCount, 0);
}

void TestMainForm::fixedSizeWithoutMaximise() {
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    QCOMPARE(m_form->size(), QSize(287, 442));
    QCOMPARE(m_form->minimumSize(), QSize(287, 442));
    QCOMPARE(m_form->maximumSize(), QSize(287, 442));
    QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(m_form->windowFlags() & Qt::WindowCloseButtonHint);
    m_form->resize(400, 500);
    QCOMPARE(m_form->size(), QSize(287, 442));
}

void TestMainForm::statusPanelsSplitAt180() {
    const scanner::StatusPanels* status = m_form->Status;
    QCOMPARE(status->geometry(), QRect(0, 423, 287, 19));
    QCOMPARE(status->panelRect(0), QRect(0, 0, 180, 19));
    QCOMPARE(status->panelRect(1), QRect(180, 0, 107, 19));
}

void TestMainForm::progressDrawnInBlocks() {
    QProgressBar* bar = m_form->ProgressBar;
    bar->setValue(50);
    const QImage image = bar->grab().toImage();
    const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
    // Along the middle row the filled half breaks into blocks with gaps between them.
    int blocks = 0;
    bool inBlock = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool filled = image.pixel(x, image.height() / 2) == highlight;
        blocks += filled && !inBlock;
        inBlock = filled;
    }
    QVERIFY2(blocks >= 10, qPrintable(QStringLiteral("%1 blocks").arg(blocks)));
}

void TestMainForm::centredWhenFirstShown() {
    m_form->move(0, 0);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    const QPoint screenCentre = m_form->screen()->availableGeometry().center();
    const QPoint centre = m_form->frameGeometry().center();
    QVERIFY2((centre - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(screenCentre.x())
                            .arg(screenCentre.y())));
}

void TestMainForm::altSPressesScan() {
    QSignalSpy clicks(m_form->BitBtn1, &QPushButton::clicked);
    m_form->show();
    QApplication::setActiveWindow(m_form);
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QTest::keyClick(m_form->windowHandle(), Qt::Key_S, Qt::AltModifier);
    // The button shows itself pressed for a moment before it clicks.
    QTRY_COMPARE(clicks.count(), 1);
}

void TestMainForm::treeNodesAreEditable() {
    // The scan adds hosts with their shares already attached, and shares to hosts already shown.
    auto* host = new QTreeWidgetItem(QStringList{QStringLiteral("ALPHA")});
    host->addChild(new QTreeWidgetItem(QStringList{QStringLiteral("public")}));
    m_form->tvResult->addTopLevelItem(host);
    auto* later = new QTreeWidgetItem(QStringList{QStringLiteral("print$")});
    host->addChild(later);

    QVERIFY(host->flags() & Qt::ItemIsEditable);
    QVERIFY(host->child(0)->flags() & Qt::ItemIsEditable);
    QVERIFY(later->flags() & Qt::ItemIsEditable);
    QVERIFY(m_form->tvResult->editTriggers() & QAbstractItemView::EditKeyPressed);
}

void TestMainForm::selectionHiddenWithoutFocus() {
    const QPalette palette = m_form->tvResult->palette();
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight), palette.color(QPalette::Inactive, QPalette::Base));
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::HighlightedText),
             palette.color(QPalette::Inactive, QPalette::Text));
    QVERIFY(palette.color(QPalette::Active, QPalette::Highlight) != palette.color(QPalette::Active, QPalette::Base));
}

PLATFORM_TEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
