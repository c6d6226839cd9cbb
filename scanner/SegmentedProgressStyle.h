// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

namespace scanner {

// The classic look of a progress bar: blocks with gaps between them rather than one smooth bar.
class SegmentedProgressStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Gap between two blocks; the chunk width of the base style is the pitch.
    static constexpr int kGap = 2;

    SegmentedProgressStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace scanner
