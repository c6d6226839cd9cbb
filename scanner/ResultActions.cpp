// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/ResultActions.h"

#include "platform/widgets/Application.h"
#include "scanner/ShareAddress.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QTreeWidget>

namespace scanner {

namespace {

const char* const kOpenText = "Открыть";
const char* const kCopyPathText = "Копировать путь";
const char* const kCopyAddressText = "Копировать адрес smb://";
const char* const kSignInText = "Войти…";

void putOnClipboard(const QString& text) {
    if (QClipboard* clipboard = QApplication::clipboard())
        clipboard->setText(text);
}

bool isEnter(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

bool asksForMenu(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Menu && key.modifiers() == Qt::NoModifier) ||
           (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
}

} // namespace

ResultActions::ResultActions(QTreeWidget* tree, std::shared_ptr<widgets::DesktopServices> desktop)
    : QObject(tree)
    , m_tree(tree)
    , m_desktop(std::move(desktop)) {
    m_tree->installEventFilter(this);
    m_tree->viewport()->installEventFilter(this);
    // The tree still expands and collapses a host on a double-click; the host opens as well.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { widgets::runGuarded([&] { openItem(item); }); });
}

void ResultActions::setDesktopServices(std::shared_ptr<widgets::DesktopServices> desktop) {
    m_desktop = std::move(desktop);
}

void ResultActions::open(const ResultNode& node) {
    if (opens(node) && m_desktop)
        m_desktop->openUrl(smbUrlOf(node));
}

void ResultActions::copyPath(const ResultNode& node) {
    if (whyNotCopied(node).isEmpty())
        putOnClipboard(uncPath(node.host, node.share));
}

void ResultActions::copyAddress(const ResultNode& node) {
    const QUrl url = smbUrlOf(node);
    if (url.isValid() && whyNotCopied(node).isEmpty())
        putOnClipboard(QString::fromLatin1(url.toEncoded()));
}

QMenu* ResultActions::showMenu(const QTreeWidgetItem& item, const QPoint& globalPos) {
    // The menu keeps what the node stands for, not the node: a new scan may empty the tree meanwhile.
    const ResultNode node = resultNodeOf(item);
    auto* menu = new QMenu(m_tree);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    const bool hasUrl = smbUrlOf(node).isValid();
    const QString notCopied = whyNotCopied(node);
    const auto withheld = [&notCopied](QAction* copy) {
        copy->setEnabled(notCopied.isEmpty());
        copy->setToolTip(notCopied);
        return copy;
    };
    if (node.needsSignIn) {
        QAction* signIn = menu->addAction(QString::fromUtf8(kSignInText));
        // The node may be gone by the time the item is chosen: the window looks it up again.
        connect(signIn, &QAction::triggered, this,
                [this, hostNode = QPersistentModelIndex(m_tree->indexFromItem(&item))] {
                    if (QTreeWidgetItem* found = hostNode.isValid() ? m_tree->itemFromIndex(hostNode) : nullptr)
                        emit signInRequested(found);
                });
        menu->setDefaultAction(signIn);
    } else if (opens(node)) {
        QAction* open = menu->addAction(QString::fromUtf8(kOpenText));
        connect(open, &QAction::triggered, this, [this, node] { widgets::runGuarded([&] { this->open(node); }); });
        menu->setDefaultAction(open);
    }
    connect(withheld(menu->addAction(QString::fromUtf8(kCopyPathText))), &QAction::triggered, this,
            [node] { widgets::runGuarded([&] { copyPath(node); }); });
    if (hasUrl) {
        connect(withheld(menu->addAction(QString::fromUtf8(kCopyAddressText))), &QAction::triggered, this,
                [node] { widgets::runGuarded([&] { copyAddress(node); }); });
    }
    menu->popup(globalPos);
    return menu;
}

void ResultActions::openItem(QTreeWidgetItem* item) {
    if (!item)
        return;
    const ResultNode node = resultNodeOf(*item);
    if (node.needsSignIn)
        emit signInRequested(item);
    else
        open(node);
}

void ResultActions::showMenuForCurrent() {
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return;
    m_tree->scrollToItem(item);
    const QRect place = m_tree->visualItemRect(item);
    showMenu(*item, m_tree->viewport()->mapToGlobal(QPoint(place.left() + 8, place.bottom())));
}

bool ResultActions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        auto* request = static_cast<QContextMenuEvent*>(event);
        widgets::runGuarded([&] {
            if (request->reason() != QContextMenuEvent::Mouse) {
                // The context-menu key as the window system reports it: the menu goes to the
                // selected node, not to wherever the mouse pointer rests.
                showMenuForCurrent();
                return;
            }
            const QPoint inViewport = m_tree->viewport()->mapFrom(static_cast<QWidget*>(watched), request->pos());
            if (QTreeWidgetItem* item = m_tree->itemAt(inViewport)) {
                m_tree->setCurrentItem(item);
                showMenu(*item, request->globalPos());
            }
        });
        return true;
    }
    if (watched != m_tree || event->type() != QEvent::KeyPress)
        return false;
    // Keys that a node's editor lets pass on to the tree are the editor's, not the node's.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus != m_tree && m_tree->isAncestorOf(focus))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    bool handled = true;
    widgets::runGuarded([&] {
        if (isEnter(*key))
            openItem(m_tree->currentItem());
        else if (asksForMenu(*key))
            showMenuForCurrent();
        else if (key->matches(QKeySequence::Copy) && m_tree->currentItem())
            copyPath(resultNodeOf(*m_tree->currentItem()));
        else
            handled = false;
    });
    return handled;
}

} // namespace scanner
