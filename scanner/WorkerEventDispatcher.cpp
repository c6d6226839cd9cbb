// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/WorkerEventDispatcher.h"

#include <QCoreApplication>

namespace scanner {

bool WorkerEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags) {
    // Events posted to objects of the worker's thread are delivered; nothing is waited for.
    emit awake();
    QCoreApplication::sendPostedEvents();
    return false;
}

} // namespace scanner
