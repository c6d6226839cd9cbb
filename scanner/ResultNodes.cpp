// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/ResultNodes.h"

#include "platform/core/VisibleText.h"
#include "platform/widgets/TransparentPicture.h"
#include "scanner/ShareAddress.h"

#include <QIcon>
#include <QTreeWidget>

namespace scanner {

namespace {

constexpr int kNameRole = Qt::UserRole;
constexpr int kTypeRole = Qt::UserRole + 1;
constexpr int kAddressRole = Qt::UserRole + 2;
constexpr int kConfirmedRole = Qt::UserRole + 3;
constexpr int kNeedsSignInRole = Qt::UserRole + 4;

const char* const kNeedsSignInText = "Требуется вход";

const char* const kHiddenCharactersText = "Имя содержит управляющие или невидимые символы: копирование недоступно";

// How deeply the displays of hosts hold a tree; kept on the tree so that it goes with it.
constexpr char kUpdateDepth[] = "orliskUpdateDepth";

QString listedName(const QTreeWidgetItem& item) {
    const QVariant name = item.data(0, kNameRole);
    return name.isValid() ? name.toString() : item.text(0);
}

QTreeWidgetItem* newNamedNode(const QString& name) {
    auto* node = new QTreeWidgetItem(QStringList{platform::visibleName(name, kShownNameLength)});
    const QString whole = platform::visibleName(name, kWholeNameLength);
    node->setToolTip(0, whole);
    node->setData(0, Qt::AccessibleDescriptionRole, whole);
    node->setData(0, kNameRole, name);
    return node;
}

} // namespace

QTreeWidgetItem* newHostNode(const QString& host, quint32 address, bool nameConfirmed) {
    auto* node = newNamedNode(host);
    node->setData(0, kAddressRole, address);
    node->setData(0, kConfirmedRole, nameConfirmed);
    return node;
}

QTreeWidgetItem* newShareNode(const QString& share, sharelister::ShareType type) {
    auto* node = newNamedNode(share);
    node->setData(0, kTypeRole, int(type));
    return node;
}

void setNeedsSignIn(QTreeWidgetItem* hostNode, bool needed) {
    const QString whole = platform::visibleName(listedName(*hostNode), kWholeNameLength);
    hostNode->setData(0, kNeedsSignInRole, needed);
    if (needed) {
        hostNode->setIcon(0, QIcon(widgets::transparentPixmap(QStringLiteral(":/orlisk/locked.png"))));
        hostNode->setData(0, Qt::AccessibleDescriptionRole, QString::fromUtf8(kNeedsSignInText));
        hostNode->setToolTip(0, whole + QLatin1Char('\n') + QString::fromUtf8(kNeedsSignInText));
    } else {
        hostNode->setIcon(0, QIcon());
        hostNode->setData(0, Qt::AccessibleDescriptionRole, whole);
        hostNode->setToolTip(0, whole);
    }
}

ResultNode resultNodeOf(const QTreeWidgetItem& item) {
    const QTreeWidgetItem* host = item.parent() ? item.parent() : &item;
    ResultNode node;
    node.host = listedName(*host);
    node.address = host->data(0, kAddressRole).toUInt();
    node.nameConfirmed = host->data(0, kConfirmedRole).toBool();
    node.needsSignIn = !item.parent() && host->data(0, kNeedsSignInRole).toBool();
    if (item.parent()) {
        node.share = listedName(item);
        const QVariant type = item.data(0, kTypeRole);
        if (type.isValid())
            node.type = sharelister::ShareType(type.toInt());
    }
    return node;
}

bool opensAsFolder(const ResultNode& node) {
    if (!node.share)
        return true;
    return node.type == sharelister::ShareType::Disk &&
           node.share->compare(QLatin1String("IPC$"), Qt::CaseInsensitive) != 0;
}

QString hostToReach(const ResultNode& node) {
    if (node.nameConfirmed && namesExactly(smbUrl(node.host, std::nullopt), node.host, std::nullopt))
        return node.host;
    return node.address != 0 ? dottedAddress(node.address) : QString();
}

QUrl smbUrlOf(const ResultNode& node) {
    const QString host = hostToReach(node);
    return host.isEmpty() ? QUrl() : smbUrl(host, node.share);
}

bool opens(const ResultNode& node) {
    return opensAsFolder(node) && namesExactly(smbUrlOf(node), hostToReach(node), node.share);
}

QString whyNotCopied(const ResultNode& node) {
    if (platform::hasHiddenCharacters(node.host) || (node.share && platform::hasHiddenCharacters(*node.share)))
        return QString::fromUtf8(kHiddenCharactersText);
    return {};
}

TreeNodesUpdate::TreeNodesUpdate(QTreeWidget* tree)
    : m_tree(tree) {
    const int depth = m_tree->property(kUpdateDepth).toInt();
    if (depth == 0)
        m_tree->setUpdatesEnabled(false);
    m_tree->setProperty(kUpdateDepth, depth + 1);
}

TreeNodesUpdate::~TreeNodesUpdate() {
    const int depth = m_tree->property(kUpdateDepth).toInt() - 1;
    m_tree->setProperty(kUpdateDepth, depth);
    if (depth == 0)
        m_tree->setUpdatesEnabled(true);
}

} // namespace scanner
