// SPDX-License-Identifier: GPL-3.0-or-later
#include "scanner/SegmentedProgressStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace scanner {

// The classic style lays the bar out chunk by chunk; only the drawing of a chunk changes here.
SegmentedProgressStyle::SegmentedProgressStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

void SegmentedProgressStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                           const QWidget* widget) const {
    if (element != PE_IndicatorProgressChunk) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool vertical = !(option->state & State_Horizontal);
    const QRect block = vertical ? option->rect.adjusted(1, kGap, -1, 0) : option->rect.adjusted(0, 1, -kGap, -1);
    painter->fillRect(block, option->palette.brush(QPalette::Highlight));
}

} // namespace scanner
