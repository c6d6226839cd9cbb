// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/Unit1.h"

#include "platform/core/Error.h"
#include "platform/core/HandOver.h"
#include "platform/core/SystemError.h"
#include "platform/widgets/AccessibleRole.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DesignLook.h"
#include "platform/widgets/TransparentPicture.h"
#include "scanner/ResultActions.h"
#include "scanner/ResultNodes.h"
#include "scanner/SegmentedProgressStyle.h"
#include "scanner/SignInDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QThread>
#include <QTreeWidget>
#include <cerrno>
#include <chrono>

// The pictures live in the library, so the program and the tests each register them here.
static void loadArtwork() {
    Q_INIT_RESOURCE(orlisk);
}

namespace {

using widgets::designFont;
using widgets::kMoneyGreen;
using widgets::kNavy;
using widgets::kTeal;
using widgets::setPaletteColour;

// Assistive tools read an address control by the label beside it, and each of its fields by that
// label and the field's number.
void nameAddressControl(QLabel* label, TIPEdit* edit) {
    if (!edit || !edit->Handle)
        return;
    label->setBuddy(edit->Handle);
    edit->Handle->setFieldNames(label->text() + QStringLiteral(" октет %1"));
}

// The classic style draws the lines of a tree, which the default style leaves out.
void useClassicStyle(QWidget* widget) {
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) {
        classic->setParent(widget);
        widget->setStyle(classic);
    }
}

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent) {
    // A window to assistive tools, as top-level windows are; a plain QWidget would be a "filler".
    widgets::setAccessibleRole(this, QAccessible::Window);
    loadArtwork();

    setWindowTitle(QStringLiteral("Orlisk"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(287, 442);
    setFont(designFont(QStringLiteral("MS Sans Serif"), 11, false));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(widgets::transparentPixmap(QStringLiteral(":/orlisk/icon%1.png").arg(size)));
    setWindowIcon(icon);

    buildAddressRange();
    buildResults();
    buildProgressAndStatus();
    buildButtonAndLogo();

    // The address controls are no tab stops: the tab order runs tree, then button.
    setTabOrder(tvResult, BitBtn1);

    widgets::runGuarded([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
    endScan();
    // The controls stay with the group box; the objects around them are ours.
    if (FromEdit)
        FromEdit->Destroy();
    if (ToEdit)
        ToEdit->Destroy();
}

void TMainForm::buildAddressRange() {
    gbAddrRange = new QGroupBox(QStringLiteral(" Диапазон адресов "), this);
    gbAddrRange->setGeometry(7, 7, 210, 90);
    gbAddrRange->setFont(designFont(QStringLiteral("MS Sans Serif"), 11, false));
    setPaletteColour(gbAddrRange, QPalette::WindowText, kNavy);

    // The labels keep the widths they have in the design: each address control follows its label.
    Label1 = new QLabel(QStringLiteral("От:"), gbAddrRange);
    Label1->setGeometry(8, 24, 16, 13);
    Label2 = new QLabel(QStringLiteral("До:"), gbAddrRange);
    Label2->setGeometry(8, 48, 18, 13);
}

void TMainForm::buildResults() {
    GroupBox2 = new QGroupBox(QStringLiteral("Результат:"), this);
    GroupBox2->setGeometry(7, 104, 273, 281);
    GroupBox2->setFont(designFont(QStringLiteral("MS Sans Serif"), 11, true));
    setPaletteColour(GroupBox2, QPalette::WindowText, kNavy);

    tvResult = new QTreeWidget(GroupBox2);
    tvResult->setGeometry(7, 16, 260, 257);
    tvResult->setAccessibleName(GroupBox2->title()); // Qt names views by their own name only
    tvResult->setHeaderHidden(true);
    tvResult->setColumnCount(1);
    tvResult->setIndentation(19);
    tvResult->setRootIsDecorated(true);
    tvResult->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    useClassicStyle(tvResult);

    QPalette palette = tvResult->palette();
    palette.setColor(QPalette::Base, kMoneyGreen);
    palette.setColor(QPalette::Text, kNavy);
    // Without focus the selection looks like any other node.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, kMoneyGreen);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, kNavy);
    tvResult->setPalette(palette);

    connect(tvResult->model(), &QAbstractItemModel::rowsInserted, this, &TMainForm::makeNewNodesEditable);
    m_resultActions = new scanner::ResultActions(tvResult, std::make_shared<widgets::SystemDesktopServices>());
    connect(m_resultActions, &scanner::ResultActions::signInRequested, this, &TMainForm::signInTo);
}

void TMainForm::buildProgressAndStatus() {
    Label3 = new QLabel(QStringLiteral("Progress"), this);
    Label3->setFont(designFont(QStringLiteral("Times New Roman"), 13, true));
    setPaletteColour(Label3, QPalette::WindowText, kNavy);
    Label3->move(120, 384);
    Label3->adjustSize();

    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(7, 400, 273, 17);
    Label3->setBuddy(ProgressBar); // its name for assistive tools
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFocusPolicy(Qt::NoFocus);
    auto* segments = new scanner::SegmentedProgressStyle;
    segments->setParent(ProgressBar);
    ProgressBar->setStyle(segments);

    Status = new scanner::StatusPanels({180, 50}, this);
    Status->setGeometry(0, 423, 287, 19);
    Status->setFont(QApplication::font("QStatusBar"));
}

void TMainForm::buildButtonAndLogo() {
    BitBtn1 = new QPushButton(QStringLiteral("&Scan"), this);
    BitBtn1->setGeometry(224, 48, 57, 33);
    BitBtn1->setFont(designFont(QStringLiteral("Times New Roman"), 13, true));
    setPaletteColour(BitBtn1, QPalette::ButtonText, kTeal);
    BitBtn1->setIcon(QIcon(widgets::transparentPixmap(QStringLiteral(":/orlisk/scan.png"))));
    BitBtn1->setIconSize(QSize(16, 16));
    connect(BitBtn1, &QPushButton::clicked, this, &TMainForm::BitBtn1Click);

    Image1 = new QLabel(this);
    Image1->setGeometry(232, 8, 41, 33);
    Image1->setAccessibleName(QStringLiteral("Логотип Kolvane Soft"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(widgets::transparentPixmap(QStringLiteral(":/orlisk/logo.png")));
}

void TMainForm::makeNewNodesEditable(const QModelIndex& parent, int first, int last) {
    // Hosts and shares arrive from the scan as plain items; the user may still retype any of them.
    const std::function<void(QTreeWidgetItem*)> allowEditing = [&allowEditing](QTreeWidgetItem* item) {
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        for (int i = 0; i < item->childCount(); ++i)
            allowEditing(item->child(i));
    };
    for (int row = first; row <= last; ++row) {
        if (QTreeWidgetItem* item = tvResult->itemFromIndex(tvResult->model()->index(row, 0, parent)))
            allowEditing(item);
    }
}

void TMainForm::FormCreate() {
    const TRect from{Label1->x() + Label1->width() + 8, 24, 160, 24};
    FromEdit = TIPEdit::Create(gbAddrRange, from);
    FromEdit->SetText("192.168.1.1");
    nameAddressControl(Label1, FromEdit);

    const TRect to{Label2->x() + Label2->width() + 8, 54, 160, 24};
    ToEdit = TIPEdit::Create(gbAddrRange, to);
    ToEdit->SetText("192.168.1.254");
    nameAddressControl(Label2, ToEdit);
}

namespace {

const char* const kThreadsText = "Запущено потоков: %1";
const char* const kFoundText = "Найдено: %1";
const char* const kRangeErrorText = "Недопустимый диапазон";

// A progress bar refuses a maximum below its minimum, and keeps its range.
void setProgressMaximum(QProgressBar* bar, int maximum) {
    if (maximum < bar->minimum())
        throw platform::Error(QStringLiteral("TProgressBar property out of range"));
    bar->setMaximum(maximum);
}

void showRangeError(QWidget* parent) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromUtf8(kRangeErrorText), QMessageBox::Ok,
                    parent);
    box.exec();
}

} // namespace

void TMainForm::BitBtn1Click() {
    // The command's failures belong in the error box. They are routed there before they reach Qt's
    // signal dispatch, which cannot carry an exception back to the event loop.
    widgets::runGuarded([this] { startScan(); });
}

void TMainForm::startScan() {
    // Workers of an earlier scan still end by themselves, but from now on change nothing here and
    // ask no host for anything more; those not started yet never start.
    if (m_scan)
        m_scan->retire();
    m_workers->dropWaiting();
    const auto scan = std::make_shared<scanner::ScanRun>(this, m_hostProbe);
    m_scan = scan;
    m_shortageReported = false;

    SetFoundCount(0);
    SetThreadCount(0);
    tvResult->clear();
    // A press handled inside the pumps above has begun a newer scan, which takes over from this one.
    if (m_scan != scan)
        return;

    const std::optional<scanner::ScanRange> range = ValidateRange();
    if (!range)
        return;
    for (const quint32 address : range->addresses()) {
        auto* worker = new TScanThread(scan);
        worker->Address = address;
        worker->setFreeOnTerminate(true);
        if (m_beforeWorkerStart)
            m_beforeWorkerStart(*worker);
        m_workers->enqueue(worker);
    }
}

std::optional<scanner::ScanRange> TMainForm::ValidateRange() {
    const scanner::ScanRange range(FromEdit->GetText(), ToEdit->GetText());
    if (!range.sharesFirstThreeOctets()) {
        showRangeError(this);
        return std::nullopt;
    }
    setProgressMaximum(ProgressBar, range.last() - range.first());
    ProgressBar->setValue(0);
    return range;
}

void TMainForm::SetThreadCount(int Value) {
    if (Value < ThreadCount)
        ProgressBar->setValue(ProgressBar->maximum() - Value);
    ThreadCount = Value;
    Status->setPanelText(0, QString::fromUtf8(kThreadsText).arg(Value));
    if (Value == 0)
        ProgressBar->setValue(0);
    QCoreApplication::processEvents();
}

void TMainForm::SetFoundCount(int Value) {
    FoundCount = Value;
    Status->setPanelText(1, QString::fromUtf8(kFoundText).arg(Value));
    QCoreApplication::processEvents();
}

void TMainForm::countIn() {
    SetThreadCount(ThreadCount + 1);
}

void TMainForm::countOut() {
    SetThreadCount(ThreadCount - 1);
}

void TMainForm::showHost(const scanner::ProbedHost& host) {
    const scanner::TreeNodesUpdate update(tvResult);
    QTreeWidgetItem* hostNode = scanner::newHostNode(host.name, host.address, host.nameConfirmed);
    if (host.needsSignIn) {
        scanner::setNeedsSignIn(hostNode, true);
        tvResult->addTopLevelItem(hostNode);
        return;
    }
    tvResult->addTopLevelItem(hostNode);
    for (const sharelister::ListedShare& share : host.shares)
        hostNode->addChild(scanner::newShareNode(share.name, share.type));
    countFoundHost();
}

void TMainForm::setSignInServices(scanner::SignInServices services) {
    m_signIn = std::move(services);
}

scanner::SignInDialog* TMainForm::signInDialog() const {
    return m_signInDialog;
}

void TMainForm::signInTo(QTreeWidgetItem* hostNode) {
    if (!hostNode || !m_signIn.listShares || !scanner::resultNodeOf(*hostNode).needsSignIn)
        return;
    if (m_signInDialog) // one at a time; it is modal to the window anyway
        return;
    const QPersistentModelIndex index(tvResult->indexFromItem(hostNode));
    auto* dialog = new scanner::SignInDialog(scanner::resultNodeOf(*hostNode).host, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_signInDialog = dialog;
    connect(dialog, &scanner::SignInDialog::signInRequested, this,
            [this, index] { widgets::runGuarded([&] { trySignIn(index); }); });
    dialog->open();
}

namespace {

// The system's text for why a sign-in listed nothing.
QString signInFailureText(const sharelister::ListingFailure& failure) {
    if (failure.reason == sharelister::FailureReason::AccessDenied)
        return platform::systemErrorText(EACCES);
    if (failure.systemError != 0)
        return platform::systemErrorText(failure.systemError);
    switch (failure.reason) {
    case sharelister::FailureReason::NoAnswer:
        return platform::systemErrorText(ETIMEDOUT);
    case sharelister::FailureReason::Refused:
        return platform::systemErrorText(ECONNREFUSED);
    case sharelister::FailureReason::Cancelled:
        return platform::systemErrorText(ECANCELED);
    default:
        return platform::systemErrorText(EIO);
    }
}

} // namespace

void TMainForm::trySignIn(const QPersistentModelIndex& hostNode) {
    scanner::SignInDialog* dialog = m_signInDialog;
    QTreeWidgetItem* item = hostNode.isValid() ? tvResult->itemFromIndex(hostNode) : nullptr;
    if (!dialog)
        return;
    if (!item) { // a newer scan has emptied the tree
        dialog->reject();
        return;
    }
    const scanner::ResultNode node = scanner::resultNodeOf(*item);
    const QString server = scanner::signInServer(node.host, node.address, node.nameConfirmed);
    struct Attempt {
        sharelister::ListingRequest request;
        bool remember = false;
        sharelister::ListingResult result;
    };
    auto attempt = std::make_shared<Attempt>();
    attempt->request.target = server;
    attempt->request.signIn = dialog->takeSignIn();
    attempt->remember = dialog->remember();
    dialog->setBusy(true);

    // The listing waits for the host, and the keyring for its service: both off the GUI thread. The
    // password goes with them and is wiped there once used.
    const scanner::SignInServices services = m_signIn;
    QThread* thread = QThread::create([attempt, services] {
        attempt->result = services.listShares(attempt->request);
        if (attempt->result.isListed() && attempt->remember && services.savePassword) {
            const sharelister::SignIn& signIn = attempt->request.signIn;
            services.savePassword(attempt->request.target, signIn.user, signIn.domain, signIn.password);
        }
        attempt->request.signIn.password.wipe();
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, attempt, hostNode, dialog = QPointer(dialog)] {
        if (!dialog) // cancelled meanwhile: what the host said no longer matters
            return;
        widgets::runGuarded([&] {
            if (attempt->result.isListed()) {
                fillSignedInHost(hostNode, attempt->result.shares);
                dialog->accept();
                return;
            }
            dialog->setBusy(false);
            dialog->showFailure(signInFailureText(*attempt->result.failure));
        });
    });
    thread->start();
}

void TMainForm::fillSignedInHost(const QPersistentModelIndex& hostNode, const sharelister::ShareListing& shares) {
    QTreeWidgetItem* item = hostNode.isValid() ? tvResult->itemFromIndex(hostNode) : nullptr;
    if (!item || !scanner::resultNodeOf(*item).needsSignIn)
        return;
    const scanner::TreeNodesUpdate update(tvResult);
    scanner::setNeedsSignIn(item, false);
    for (const sharelister::ListedShare& share : shares)
        item->addChild(scanner::newShareNode(share.name, share.type));
    if (!shares.isEmpty())
        countFoundHost();
}

void TMainForm::reportShortage(int systemError) {
    if (m_shortageReported)
        return;
    m_shortageReported = true;
    widgets::runGuarded([systemError] { throw platform::Error(platform::systemErrorText(systemError)); });
}

void TMainForm::countFoundHost() {
    SetFoundCount(FoundCount + 1);
}

void TMainForm::setHostProbe(scanner::HostProbe probe) {
    m_hostProbe = std::move(probe);
}

void TMainForm::setBeforeWorkerStart(std::function<void(TScanThread&)> hook) {
    m_beforeWorkerStart = std::move(hook);
}

void TMainForm::setDesktopServices(std::shared_ptr<widgets::DesktopServices> desktop) {
    m_resultActions->setDesktopServices(std::move(desktop));
}

void TMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The program ends with its window. Workers waiting to hand something over are let go at once,
    // and nothing handed over from now on touches the window on its way out.
    platform::shutDownHandOvers();
    if (m_scan)
        m_scan->retire();
    m_workers->dropWaiting();
}

void TMainForm::endScan() {
    if (m_scan)
        m_scan->retire();
    m_workers->dropWaiting();
    m_scan.reset();
    // Without this the workers of a window destroyed during its scan could outlive the program's
    // last pass over its events, and never be released.
    TScanThread::releaseEndingWorkers(std::chrono::milliseconds(300));
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    // Centred on its screen at the first show, whatever place it was given before.
    if (QScreen* screen = this->screen()) {
        const QSize frame = frameGeometry().size();
        move(screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
}
