// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace scanner {

// A status bar of text panels side by side. Each panel has its own width except the last, which
// always reaches the right edge of the bar. The window it sits on has a fixed size, so the bar has
// no size grip. Assistive tools see a status bar whose panels are labels read by their texts, and
// hear each change of a text.
class StatusPanels : public QWidget {
    Q_OBJECT
public:
    // One width per panel; the last one is kept but never used.
    explicit StatusPanels(const QList<int>& widths, QWidget* parent = nullptr);

    int panelCount() const { return int(m_panels.size()); }
    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);
    QRect panelRect(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<int> m_widths;
    QList<QLabel*> m_panels;
};

} // namespace scanner
