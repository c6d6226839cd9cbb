// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/StatusPanels.h"

#include "platform/widgets/AccessibleRole.h"

#include <QLabel>
#include <QPainter>
#include <qdrawutil.h>

namespace scanner {

namespace {

// Space between a panel's sunken frame and its text.
constexpr int kTextInset = 3;
// Gap between neighbouring panels; the next panel still begins where the previous one's width ends.
constexpr int kPanelGap = 2;

// One panel: a label, so that assistive tools read its text and are told when it changes, drawn
// as a sunken panel with the text on one line, cut with an ellipsis where it does not fit.
class Panel : public QLabel {
public:
    Panel(bool last, QWidget* parent)
        : QLabel(parent)
        , m_last(last) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QRect frame = rect().adjusted(0, kPanelGap, 0, 0);
        if (!m_last)
            frame.setRight(frame.right() - kPanelGap);
        qDrawShadePanel(&painter, frame, palette(), true, 1);
        const QRect textArea = frame.adjusted(kTextInset, 1, -kTextInset, -1);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
    }

private:
    bool m_last;
};

} // namespace

StatusPanels::StatusPanels(const QList<int>& widths, QWidget* parent)
    : QWidget(parent)
    , m_widths(widths) {
    widgets::setAccessibleRole(this, QAccessible::StatusBar);
    for (int i = 0; i < m_widths.size(); ++i) {
        auto* panel = new Panel(i == m_widths.size() - 1, this);
        panel->setTextFormat(Qt::PlainText);
        m_panels << panel;
    }
}

QString StatusPanels::panelText(int index) const {
    return m_panels.at(index)->text();
}

void StatusPanels::setPanelText(int index, const QString& text) {
    m_panels.at(index)->setText(text);
}

QRect StatusPanels::panelRect(int index) const {
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += m_widths.at(i);
    const bool last = index == panelCount() - 1;
    const int width = last ? qMax(0, this->width() - left) : m_widths.at(index);
    return QRect(left, 0, width, height());
}

void StatusPanels::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (int i = 0; i < panelCount(); ++i)
        m_panels.at(i)->setGeometry(panelRect(i));
}

} // namespace scanner
