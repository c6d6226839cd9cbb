// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/core/ShareListerPool.h"
#include "scanner/ScanThread.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

class QTreeWidget;
class TMainForm;

namespace scanner {

// The text that stands for "no name": a host whose looked-up name is this very text is treated
// like a host without one.
extern const char* const kUnknownHostName;

// SetFoundCount of the window with one more.
void CountFoundHost(TMainForm& form);

// What a probe asks of the world. The program uses the network; the tests put fakes in its place.
struct ProbeServices {
    // The name of an address (network byte order), or nothing; never asked for INADDR_NONE.
    std::function<std::optional<QByteArray>(quint32 address)> lookUpHostName;
    // The shares of a host, in the host's order; nothing when the host cannot be listed.
    std::function<std::optional<platform::ShareListing>(const QString& hostName)> enumerateShares;
    // Counts a shown host on the window. Events are pumped there, so this is where other code runs
    // in the middle of a display.
    std::function<void(TMainForm& form)> countFoundHost = CountFoundHost;
};

// The host name of an address, or kUnknownHostName when it has none.
QByteArray ResolveHostName(quint32 Address, const ProbeServices& services);

// One worker's probe, on its own thread: the name, the shares, and the display of a host that has
// at least one share.
void ProbeHost(TScanThread& worker, const ProbeServices& services);

// Adds the worker's host (Results: name, then shares; ShareTypes: the shares' types) to the tree of
// its scan's window and counts it; on the main thread, by hand-over.
void ShowResults(TScanThread& worker, const ProbeServices& services);

// The probe as the dispatch runs it, bound to a set of services.
HostProbe hostProbe(ProbeServices services);

// The program's probe: reverse lookup through the system resolver, then, for a named host that
// accepts connections on the SMB port, a listing by one of a pool of share-lister helpers that
// lives as long as the probe and ends its helpers when the application quits.
HostProbe orliskHostProbe();

// Holds a tree back from redrawing while it lives. Brackets nest: a display that runs inside the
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
