// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/ScanDisplay.h"
#include "scanner/ScanThread.h"
#include "scanner/Unit1.h"

#include <QApplication>
#include <QHostAddress>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <arpa/inet.h>

// Helpers shared by the scan tests.
namespace scantest {

// Puts an address into an address control the way a user types it (255.255.255.255 included,
// which the control's dotted-text entry refuses).
inline void setAddress(TIPEdit* edit, const QString& dotted) {
    edit->Handle->setAddress(QHostAddress(dotted).toIPv4Address());
}

inline void setRange(TMainForm& form, const QString& from, const QString& to) {
    setAddress(form.FromEdit, from);
    setAddress(form.ToEdit, to);
}

inline quint32 inetAddr(const QString& dotted) {
    return inet_addr(dotted.toLatin1().constData());
}

// Octet 4 of an address as inet_addr gives it.
inline int lastOctet(quint32 address) {
    return reinterpret_cast<const unsigned char*>(&address)[3];
}

// What a probe that finds a host does: hands the host over to the display of its scan.
inline void showHost(TScanThread& worker, const QString& name) {
    worker.Synchronize([&] {
        if (scanner::ScanDisplay* display = worker.MainForm())
            display->showHost({name, {}});
    });
}

// The context menu that is open, or null.
inline QMenu* openMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// A menu's item texts, in order.
inline QStringList textsOf(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

} // namespace scantest
