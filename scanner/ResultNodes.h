// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/sharelister/ShareType.h"

#include <QString>
#include <optional>

class QTreeWidget;
class QTreeWidgetItem;

namespace scanner {

// What a node of the result tree stands for. It rides on the node beside its text, which stays the
// bare name and which the user may retype: whatever acts on a node uses the names as listed.
struct ResultNode {
    QString host;
    std::optional<QString> share; // none on a host node
    sharelister::ShareType type = sharelister::ShareType::Disk;
};

// A top-level node for a host, and a node for one of its shares.
QTreeWidgetItem* newHostNode(const QString& host);
QTreeWidgetItem* newShareNode(const QString& share, sharelister::ShareType type);

// What a node stands for; a node made without these data counts as a folder named by its text.
ResultNode resultNodeOf(const QTreeWidgetItem& item);

// Whether the file manager can open the node: a host, or a share that is a folder. Printers,
// devices and IPC$ are no folders.
bool opensAsFolder(const ResultNode& node);

// Holds a tree back from redrawing while it lives. Holds nest: a display that runs inside the
// event pump of another leaves the tree held until the outer one ends. On the main thread only.
class TreeNodesUpdate {
public:
    explicit TreeNodesUpdate(QTreeWidget* tree);
    ~TreeNodesUpdate();

    TreeNodesUpdate(const TreeNodesUpdate&) = delete;
    TreeNodesUpdate& operator=(const TreeNodesUpdate&) = delete;

private:
    QTreeWidget* m_tree;
};

} // namespace scanner
