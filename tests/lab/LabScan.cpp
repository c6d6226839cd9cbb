// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/lab/LabScan.h"

#include "scanner/ScanThread.h"
#include "scanner/Unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <algorithm>

namespace lab {

void setRange(TMainForm& form, const QString& from, const QString& to) {
    form.FromEdit->SetText(from.toLatin1());
    form.ToEdit->SetText(to.toLatin1());
}

std::optional<std::chrono::milliseconds> scan(TMainForm& form, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    form.BitBtn1->click();
    // The press returns with every worker created; they count themselves in only afterwards, so a
    // running count of 0 means "ended" only once no worker is left either.
    while (form.ThreadCount != 0 || TScanThread::liveCount() != 0) {
        if (clock.elapsed() > timeout.count()) {
            qWarning("scan not ended: running count %d, workers left %d, hosts found %d", form.ThreadCount,
                     TScanThread::liveCount(), form.FoundCount);
            return std::nullopt;
        }
        // Workers release themselves by deferred deletion, which a bare pump leaves waiting.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return std::chrono::milliseconds(clock.elapsed());
}

QList<Node> shownNodes(const TMainForm& form) {
    QList<Node> nodes;
    for (int i = 0; i < form.tvResult->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = form.tvResult->topLevelItem(i);
        Node node{item->text(0), {}};
        for (int c = 0; c < item->childCount(); ++c)
            node.shares << item->child(c)->text(0);
        nodes << node;
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

QString describe(const Node& node) {
    return node.host + ": " + node.shares.join(QStringLiteral(", "));
}

QStringList describe(const QList<Node>& nodes) {
    QStringList lines;
    for (const Node& node : nodes)
        lines << describe(node);
    return lines;
}

} // namespace lab
