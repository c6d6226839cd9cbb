// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/HostProbe.h"
#include "scanner/IPEdit.h"
#include "scanner/ScanDisplay.h"
#include "scanner/ScanRange.h"
#include "scanner/ScanThread.h"
#include "scanner/StatusPanels.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
namespace scanner {
class ResultActions;
class SignInDialog;
} // namespace scanner
namespace widgets {
class DesktopServices;
}

// The scanner's one window: the address range, the result tree, the progress and the counters. It
// is the display of its own scans.
class TMainForm : public QWidget, public scanner::ScanDisplay {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    QGroupBox* gbAddrRange = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QTreeWidget* tvResult = nullptr;
    scanner::StatusPanels* Status = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* Image1 = nullptr;
    TIPEdit* FromEdit = nullptr;
    TIPEdit* ToEdit = nullptr;
    int ThreadCount = 0;
    int FoundCount = 0;

    // The two counters of the status bar; on the main thread only. Each stores its value before it
    // pumps events, so that hand-overs run inside the pump see the new count.
    void SetThreadCount(int Value);
    void SetFoundCount(int Value);

    // The running count goes up and down by one.
    void countIn() override;
    void countOut() override;
    // The tree is held from redrawing across adding the host's nodes and counting the host found,
    // so that displays run inside the found count's event pump nest inside the hold. A host that
    // needs a sign-in is shown without shares and is not counted.
    void showHost(const scanner::ProbedHost& host) override;
    void reportShortage(int systemError) override;

    // What the workers of the following scans do between count-in and count-out.
    void setHostProbe(scanner::HostProbe probe);
    // Runs for each worker after its set-up and before its start (the tests use it to watch or to spoil one).
    void setBeforeWorkerStart(std::function<void(TScanThread&)> hook);
    // How a host that needs a sign-in is listed with the account the user types in; without it
    // such hosts offer no sign-in.
    void setSignInServices(scanner::SignInServices services);
    // Opens the sign-in dialog for a host node that needs it; on the main thread.
    void signInTo(QTreeWidgetItem* hostNode);
    // The open sign-in dialog, or nullptr.
    scanner::SignInDialog* signInDialog() const;

    // What opens a host or a share of the tree; the desktop's own file manager unless replaced.
    void setDesktopServices(std::shared_ptr<widgets::DesktopServices> desktop);

public slots:
    void FormCreate();
    void BitBtn1Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Counts a host that showHost has just added, with the tree still held. It pumps events, so
    // this is where other code runs in the middle of a display.
    virtual void countFoundHost();

private:
    void startScan();
    // The range of the address controls with the progress bar set for it, or nothing (after the
    // error box) when its ends leave one /24.
    std::optional<scanner::ScanRange> ValidateRange();
    void endScan();

    std::shared_ptr<scanner::ScanRun> m_scan;
    bool m_shortageReported = false; // for the current scan
    scanner::WorkerQueue* m_workers = new scanner::WorkerQueue(scanner::WorkerQueue::defaultLimit(), this);
    scanner::HostProbe m_hostProbe = [](TScanThread&) {};
    std::function<void(TScanThread&)> m_beforeWorkerStart;
    scanner::ResultActions* m_resultActions = nullptr;
    scanner::SignInServices m_signIn;
    QPointer<scanner::SignInDialog> m_signInDialog;

    void trySignIn(const QPersistentModelIndex& hostNode);
    void fillSignedInHost(const QPersistentModelIndex& hostNode, const sharelister::ShareListing& shares);

    void buildAddressRange();
    void buildResults();
    void buildProgressAndStatus();
    void buildButtonAndLogo();
    void makeNewNodesEditable(const QModelIndex& parent, int first, int last);

    bool m_placed = false;
};
