// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/ResultNodes.h"

#include <QTreeWidgetItem>

namespace scanner {

namespace {

constexpr int kNameRole = Qt::UserRole;
constexpr int kTypeRole = Qt::UserRole + 1;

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

} // namespace scanner
