// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/widgets/DesktopServices.h"
#include "scanner/ResultNodes.h"

#include <QObject>
#include <memory>

class QMenu;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;

namespace scanner {

// What the user can do with a host or a share of the result tree: open it in the desktop's file
// manager (double-click, Enter, "Открыть"), copy its path (Ctrl+C, "Копировать путь") or its smb://
// address ("Копировать адрес smb://"). The menu opens from the mouse, the context-menu key and
// Shift+F10. Names are handed on as data only: to the desktop as a URL, to the clipboard as text.
// Only a folder whose URL names exactly its host and share opens, at the host that was scanned;
// a name with a control, direction or invisible character is not copied, and its copy items say
// why. A host that needs a sign-in offers "Войти…" instead of opening (Enter and double-click too).
class ResultActions : public QObject {
    Q_OBJECT
public:
    // Lives as long as the tree, as its child.
    ResultActions(QTreeWidget* tree, std::shared_ptr<widgets::DesktopServices> desktop);

    void setDesktopServices(std::shared_ptr<widgets::DesktopServices> desktop);

    void open(const ResultNode& node);
    static void copyPath(const ResultNode& node);
    static void copyAddress(const ResultNode& node);

    // The node's menu, shown at a point of the screen; it goes when it closes.
    QMenu* showMenu(const QTreeWidgetItem& item, const QPoint& globalPos);

signals:
    // The user asks to sign in to a host that needs it.
    void signInRequested(QTreeWidgetItem* hostNode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openItem(QTreeWidgetItem* item);
    void showMenuForCurrent();

    QTreeWidget* m_tree;
    std::shared_ptr<widgets::DesktopServices> m_desktop;
};

} // namespace scanner
