#include "StatusPanels.h"

#include <QPainter>
#include <qdrawutil.h>

namespace {
// Space between a panel's sunken frame and its text.
constexpr int TextInset = 3;
// Gap between neighbouring panels; the next panel still begins where the previous one's width ends.
constexpr int PanelGap = 2;
} // namespace

StatusPanels::StatusPanels(const QList<int>& widths, QWidget* parent)
    : QWidget(parent)
    , m_widths(widths)
    , m_texts(int(widths.size())) {}

void StatusPanels::setPanelText(int index, const QString& text) {
    if (m_texts.at(index) == text)
        return;
    m_texts[index] = text;
    update(panelRect(index));
}

QRect StatusPanels::panelRect(int index) const {
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += m_widths.at(i);
    const bool last = index == panelCount() - 1;
    const int width = last ? qMax(0, this->width() - left) : m_widths.at(index);
    return QRect(left, 0, width, height());
}

void StatusPanels::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int i = 0; i < panelCount(); ++i) {
        QRect frame = panelRect(i).adjusted(0, PanelGap, 0, 0);
        if (i < panelCount() - 1)
            frame.setRight(frame.right() - PanelGap);
        qDrawShadePanel(&painter, frame, palette(), true, 1);
        const QRect textArea = frame.adjusted(TextInset, 1, -TextInset, -1);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(m_texts.at(i), Qt::ElideRight, textArea.width()));
    }
}
