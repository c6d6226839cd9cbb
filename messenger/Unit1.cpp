// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/Unit1.h"

#include "messenger/AboutTexts.h"
#include "messenger/ArrivalNotifier.h"
#include "messenger/ArrivalSound.h"
#include "messenger/BuildSettings.h"
#include "messenger/History.h"
#include "messenger/HistoryLayout.h"
#include "messenger/LogFile.h"
#include "messenger/MenuBarPictureStyle.h"
#include "messenger/MessageSender.h"
#include "messenger/MessageServer.h"
#include "platform/core/Error.h"
#include "platform/core/SiblingProgram.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/DesignLook.h"
#include "platform/widgets/InformationBox.h"
#include "platform/widgets/TransparentPicture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <limits>

namespace {

using widgets::designFont;
using widgets::kMoneyGreen;
using widgets::kNavy;
using widgets::kRed;
using widgets::setPaletteColour;

const QString kSansSerif = QStringLiteral("MS Sans Serif");

QPixmap picture(const char* name) {
    return widgets::transparentPixmap(QStringLiteral(":/messenger/%1.png").arg(QLatin1String(name)));
}

QLabel* textLabel(QWidget* parent, const QString& text, const QFont& font, QPoint place) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    setPaletteColour(label, QPalette::WindowText, kNavy);
    label->setAutoFillBackground(true);
    label->move(place);
    label->adjustSize(); // labels size themselves to their text
    return label;
}

QLabel* pictureLabel(QWidget* parent, const QPixmap& pixmap, const QRect& geometry) {
    auto* image = new QLabel(parent);
    image->setPixmap(pixmap);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop); // drawn unscaled from the corner, clipped
    image->setGeometry(geometry);
    return image;
}

QLineEdit* edit(QWidget* parent, const QFont& font, const QColor& textColour, const QRect& geometry) {
    auto* box = new QLineEdit(parent);
    box->setFont(font);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, kMoneyGreen);
    palette.setColor(QPalette::Text, textColour);
    box->setPalette(palette);
    box->setMaxLength(std::numeric_limits<int>::max());
    box->setGeometry(geometry);
    return box;
}

} // namespace

TForm1::TForm1(const messenger::MessengerServices& services, QWidget* parent)
    : QMainWindow(parent)
    , m_services(services) {
    Q_INIT_RESOURCE(messenger);
    setWindowTitle(QStringLiteral("Quorrel v2_0"));
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/messenger/quorrel-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);

    createControls();
    ServerSocket1 = new messenger::MessageServer({}, this);
    ClientSocket1 = new messenger::MessageSender(m_services.port, this);
    // Connected before the window's own handler, so that the desktop hears of an arrival before
    // its sound holds the window.
    m_arrivals = new messenger::ArrivalNotifier(*this, m_services.notification, this);
    connect(ServerSocket1, &messenger::MessageServer::messageReceived, m_arrivals,
            [arrivals = m_arrivals](const QString&, const messenger::Arrival& arrival) {
                arrivals->messageArrived(arrival);
            });
    createMenu();
    connectHandlers();

    // The window fits itself to its controls: the client area below the menu is fixed, and so is
    // the window, which leaves the window manager nothing to resize or maximise.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(469, 210);

    widgets::runGuarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
    widgets::runGuarded([this] { FormDestroy(); });
}

void TForm1::createControls() {
    auto* client = new QWidget(this);
    client->setFixedSize(305, 281);
    client->setFont(designFont(kSansSerif, 11));
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
    client->setPalette(palette);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    // Pictures and labels in the order in which they are drawn, one above the other; the edits,
    // buttons and the history come last so that they lie above all of them.
    Label1 = textLabel(client, QStringLiteral("Ip or Host Name"), designFont(QStringLiteral("Pristina"), 13, true),
                       {16, 28});
    Label2 = textLabel(client, QStringLiteral("Text Message"), designFont(QStringLiteral("Ravie"), 13, true), {88, 68});
    Image1 = pictureLabel(client, picture("banner"), {0, 0, 305, 65});
    Label3 = textLabel(client, QStringLiteral("mail-to: ") + QString::fromUtf8(messenger::kContactEmail),
                       designFont(kSansSerif, 11, true, true), {88, 268});
    Label4 = textLabel(client, QStringLiteral(">>"), designFont(kSansSerif, 13, true), {0, 84});
    Image2 = pictureLabel(client, picture("logo"), {24, 4, 33, 25});
    Image3 = pictureLabel(client, picture("newmark"), {64, 4, 49, 17});
    Image3->hide();

    Edit1 = edit(client, designFont(QStringLiteral("Times New Roman"), 11, true), kNavy, {112, 20, 121, 21});
    Edit2 =
        edit(client, designFont(QStringLiteral("Arial"), 11), palette.color(QPalette::WindowText), {16, 84, 273, 22});

    BitBtn1 = new QPushButton(QIcon(picture("envelope")), QStringLiteral("&Send"), client);
    BitBtn1->setIconSize({16, 16});
    BitBtn1->setFont(designFont(QStringLiteral("Niagara Engraved"), 19, true));
    setPaletteColour(BitBtn1, QPalette::ButtonText, kRed);
    BitBtn1->setGeometry(240, 20, 57, 25);

    BitBtn2 = new QPushButton(QStringLiteral("Save Log"), client);
    BitBtn2->setFont(designFont(QStringLiteral("Niagara Solid"), 11));
    setPaletteColour(BitBtn2, QPalette::ButtonText, kNavy);
    BitBtn2->setGeometry(256, 260, 49, 17);

    Memo1 = new messenger::HistoryBox(client);
    Memo1->setFont(designFont(QStringLiteral("Times New Roman"), 12));
    setPaletteColour(Memo1, QPalette::Base, kMoneyGreen);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setTabChangesFocus(true); // Tab leaves the history like any other control
    Memo1->setPlainText(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 108, 289, 145);
    m_history = std::make_unique<messenger::History>(*Memo1->document());
    m_arrivalSound = std::make_unique<messenger::ArrivalSound>(m_services.sound, QStringLiteral("message.wav"));

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, Memo1);

    // Assistive tools read labels and buttons by their own texts. The edits are read by the
    // captions beside them; the pictures and the history, which have no caption, by what they are.
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    Image1->setAccessibleName(QStringLiteral("Banner"));
    Image2->setAccessibleName(QStringLiteral("Kolvane Soft logo"));
    Image3->setAccessibleName(QStringLiteral("New message"));
    Memo1->setAccessibleName(QStringLiteral("Message history"));
}

void TForm1::createMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setAccessibleName(QStringLiteral("Menu"));
    auto* style = new messenger::MenuBarPictureStyle;
    style->setParent(this);
    MainMenu1->setStyle(style);

    auto item = [](QAction* action, const char* pictureName) {
        action->setIcon(QIcon(picture(pictureName)));
        action->setIconVisibleInMenu(true);
        return action;
    };

    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    item(File1->menuAction(), "folder");
    Savetologfile1 = item(File1->addAction(QStringLiteral("&Save log file")), "document");
    N1 = File1->addSeparator();
    Exit1 = item(File1->addAction(QStringLiteral("E&xit")), "exit");

    Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
    item(Help1->menuAction(), "help");
    N2 = item(Help1->addAction(QStringLiteral("О &программе")), "question");
    N3 = item(Help1->addAction(QStringLiteral("О &авторе")), "question");

    online1 = MainMenu1->addMenu(QStringLiteral("o&n-line"));
    item(online1->menuAction(), "online");
    gotohomepage1 = item(online1->addAction(QStringLiteral("&go to home page")), "webpage");
    N4 = online1->addSeparator();
    sendEmail1 = item(online1->addAction(QStringLiteral("send &E-mail")), "envelope");

    // A command on the menu bar itself, with no submenu.
    Orlisk1 = item(MainMenu1->addAction(QStringLiteral("&Orlisk")), "scanner");
}

void TForm1::connectHandlers() {
    // A handler's failure goes to the error box right here: an exception must not unwind through
    // Qt's own frames, which are not built to pass it on.
    auto handler = [this](void (TForm1::*slot)()) {
        return [this, slot] { widgets::runGuarded([&] { (this->*slot)(); }); };
    };
    connect(ServerSocket1, &messenger::MessageServer::messageReceived, this, &TForm1::ServerSocket1ClientRead);
    connect(BitBtn1, &QPushButton::clicked, this, handler(&TForm1::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, handler(&TForm1::BitBtn2Click));
    connect(Savetologfile1, &QAction::triggered, this, handler(&TForm1::Savetologfile1Click));
    connect(Exit1, &QAction::triggered, this, handler(&TForm1::Exit1Click));
    connect(N2, &QAction::triggered, this, handler(&TForm1::N2Click));
    connect(N3, &QAction::triggered, this, handler(&TForm1::N3Click));
    connect(gotohomepage1, &QAction::triggered, this, handler(&TForm1::gotohomepage1Click));
    connect(sendEmail1, &QAction::triggered, this, handler(&TForm1::sendEmail1Click));
    connect(Orlisk1, &QAction::triggered, this, handler(&TForm1::Orlisk1Click));
}

void TForm1::FormCreate() {
    startListener();
    // Skipped when listening fails, so that the history then keeps its first line "Memo1".
    Memo1->clear();
}

void TForm1::FormDestroy() {
    stopTransport();
}

void TForm1::BitBtn1Click() {
    const QString host = Edit1->text();
    const QString text = Edit2->text();
    if (host.isEmpty())
        throw platform::Error(QStringLiteral("No address specified"));
    sendMessage(host, text);
    Image3->hide();
}

void TForm1::ServerSocket1ClientRead(const QString& text) {
    m_services.flash->flash(FlashFlag);
    FlashFlag = !FlashFlag;
    Image3->show();
    m_arrivalSound->arrived();
    m_history->appendLine(text);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TForm1::BitBtn2Click() {
    messenger::saveLogFile(m_history->text());
}

void TForm1::Savetologfile1Click() {
    messenger::saveLogFile(m_history->text());
}

void TForm1::Exit1Click() {
    stopTransport();
    // Ends the message loop; FormDestroy then finds the transport already stopped.
    QCoreApplication::quit();
}

void TForm1::N2Click() {
    widgets::showInformationBox(messenger::aboutProgramText());
}

void TForm1::N3Click() {
    widgets::showInformationBox(messenger::aboutAuthorText(QString::fromUtf8(messenger::kContactEmail)));
}

void TForm1::gotohomepage1Click() {
    m_services.desktop->openUrl(QUrl(QString::fromUtf8(messenger::kHomePage)));
}

void TForm1::sendEmail1Click() {
    m_services.desktop->openUrl(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(messenger::kContactEmail)));
}

void TForm1::Orlisk1Click() {
    // Whether it started is not shown: a missing scanner leaves the messenger as it was.
    platform::startSiblingProgram(QStringLiteral("Orlisk"));
}

void TForm1::startListener() {
    ServerSocket1->open(m_services.port);
}

void TForm1::stopTransport() {
    ServerSocket1->close();
    ClientSocket1->close();
}

void TForm1::sendMessage(const QString& host, const QString& text) {
    ClientSocket1->send(host, text);
}
