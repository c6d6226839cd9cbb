// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "messenger/MessengerServices.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace messenger {
class ArrivalNotifier;
class ArrivalSound;
class History;
class MessageSender;
class MessageServer;
} // namespace messenger

// The messenger's main window: the host and message boxes, the Send button, the history, the
// new-message mark and the menu. Sending and receiving act on these controls; the window owns
// all of them.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(const messenger::MessengerServices& services = messenger::MessengerServices::system(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Argument of the next taskbar flash step; inverted by every reception.
    bool flashFlag() const { return FlashFlag; }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* Image1 = nullptr;
    messenger::MessageServer* ServerSocket1 = nullptr; // the listener: whole messages as history lines
    messenger::MessageSender* ClientSocket1 = nullptr; // the sender: one connection per message
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Image3 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Savetologfile1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QMenu* online1 = nullptr;
    QAction* gotohomepage1 = nullptr;
    QAction* N4 = nullptr;
    QAction* sendEmail1 = nullptr;
    QAction* Orlisk1 = nullptr;

public slots:
    void FormCreate();
    void FormDestroy();
    void BitBtn1Click();
    void ServerSocket1ClientRead(const QString& text);
    void BitBtn2Click();
    void Savetologfile1Click();
    void Exit1Click();
    void N2Click();
    void N3Click();
    void gotohomepage1Click();
    void sendEmail1Click();
    void Orlisk1Click();

private:
    void createControls();
    void createMenu();
    void connectHandlers();
    void startListener();
    void stopTransport();
    void sendMessage(const QString& host, const QString& text);

    messenger::MessengerServices m_services;
    std::unique_ptr<messenger::History> m_history;           // what Memo1 shows, within its bounds
    std::unique_ptr<messenger::ArrivalSound> m_arrivalSound; // plays beside the window
    bool FlashFlag = false;
    // Tells the desktop of arrivals while the window is not active.
    messenger::ArrivalNotifier* m_arrivals = nullptr;
};
