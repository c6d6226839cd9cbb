// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/ResultNodes.h"

#include <QTreeWidget>

namespace scanner {

namespace {

constexpr int kNameRole = Qt::UserRole;
constexpr int kTypeRole = Qt::UserRole + 1;

// How deeply the displays of hosts hold a tree; kept on the tree so that it goes with it.
constexpr char kUpdateDepth[] = "orliskUpdateDepth";

QString listedName(const QTreeWidgetItem& item) {
    const QVariant name = item.data(0, kNameRole);
    return name.isValid() ? name.toString() : item.text(0);
}

} // namespace

QTreeWidgetItem* newHostNode(const QString& host) {
    auto* node = new QTreeWidgetItem(QStringList{host});
    node->setData(0, kNameRole, host);
    return node;
}

QTreeWidgetItem* newShareNode(const QString& share, sharelister::ShareType type) {
    auto* node = new QTreeWidgetItem(QStringList{share});
    node->setData(0, kNameRole, share);
    node->setData(0, kTypeRole, int(type));
    return node;
}

ResultNode resultNodeOf(const QTreeWidgetItem& item) {
    const QTreeWidgetItem* host = item.parent();
    if (!host)
        return {listedName(item), std::nullopt, sharelister::ShareType::Disk};
    const QVariant type = item.data(0, kTypeRole);
    return {listedName(*host), listedName(item),
            type.isValid() ? sharelister::ShareType(type.toInt()) : sharelister::ShareType::Disk};
}

bool opensAsFolder(const ResultNode& node) {
    if (!node.share)
        return true;
    return node.type == sharelister::ShareType::Disk &&
           node.share->compare(QLatin1String("IPC$"), Qt::CaseInsensitive) != 0;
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
