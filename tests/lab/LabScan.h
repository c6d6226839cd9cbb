// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/lab/LabSupport.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

class TMainForm;

// Drives the real scanner window through a scan, as a user would: shared by the lab tests and the
// scan benchmark.
namespace lab {

// Puts a range into the window's two address controls.
void setRange(TMainForm& form, const QString& from, const QString& to);

// Presses Scan and waits until the scan has ended: the running count is back to 0 and every worker
// has released itself. Returns the time from the press until the running count was 0, or nothing
// when the scan had not ended after `timeout`.
std::optional<std::chrono::milliseconds> scan(TMainForm& form, std::chrono::milliseconds timeout);

// The result tree's top level as nodes, sorted (probes finish in any order).
QList<Node> shownNodes(const TMainForm& form);

// A node as one line of text, for readable comparisons.
QString describe(const Node& node);
QStringList describe(const QList<Node>& nodes);

} // namespace lab
