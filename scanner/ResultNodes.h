// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/sharelister/ShareType.h"

#include <QString>
#include <QUrl>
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
    // The scanned address of the host (network byte order; 0 where none is known) and whether the
    // host's name was confirmed by its forward lookup.
    quint32 address = 0;
    bool nameConfirmed = false;
    // A host that lists nothing until the user signs in to it (never set on a share).
    bool needsSignIn = false;
};

// How many characters of a name a node shows; a longer one ends in an ellipsis there.
constexpr qsizetype kShownNameLength = 64;
// How many characters of a name its tooltip and accessible description hold: names of hosts and
// shares are far shorter, and a peer's megabytes of name would hold the window at every hover.
constexpr qsizetype kWholeNameLength = 1024;

// A top-level node for a host, and a node for one of its shares. A node shows its name made
// visible (platform::visibleName) and shortened; the whole name, made visible (up to
// kWholeNameLength), is its tooltip and its accessible description.
QTreeWidgetItem* newHostNode(const QString& host, quint32 address, bool nameConfirmed);
QTreeWidgetItem* newShareNode(const QString& share, sharelister::ShareType type);

// Shows a host node as one that needs a sign-in (the locked picture, and an accessible description
// that says so; the text it shows stays its name), or as a host like any other again.
void setNeedsSignIn(QTreeWidgetItem* hostNode, bool needed);

// What a node stands for; a node made without these data counts as a folder named by its text.
ResultNode resultNodeOf(const QTreeWidgetItem& item);

// Whether the file manager can open the node: a host, or a share that is a folder. Printers,
// devices and IPC$ are no folders.
bool opensAsFolder(const ResultNode& node);

// The host that acting on a node reaches: the host's name when its forward lookup confirmed the
// scanned address and a URL holds the name as it is; otherwise the scanned address, dotted; empty
// when there is neither.
QString hostToReach(const ResultNode& node);

// The node's smb:// address, at hostToReach; invalid when there is none.
QUrl smbUrlOf(const ResultNode& node);

// Whether the node opens in the file manager: a folder whose smb:// address, read back, names
// exactly the host reached and the share. Everything else is copied only.
bool opens(const ResultNode& node);

// Why the node's names are not copied, or an empty text when they are: a name with a control,
// direction or invisible character would act or read differently wherever it is pasted.
QString whyNotCopied(const ResultNode& node);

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
