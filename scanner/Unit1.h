#pragma once

#include "IPEdit.h"
#include "StatusPanels.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// The scanner's one window: the address range, the result tree, the progress and the counters.
class TMainForm : public QWidget {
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
    StatusPanels* Status = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* Image1 = nullptr;
    TIPEdit* FromEdit = nullptr;
    TIPEdit* ToEdit = nullptr;
    int ThreadCount = 0;
    int FoundCount = 0;

public slots:
    void FormCreate();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildAddressRange();
    void buildResults();
    void buildProgressAndStatus();
    void buildButtonAndLogo();
    void makeNewNodesEditable(const QModelIndex& parent, int first, int last);

    bool m_placed = false;
};
