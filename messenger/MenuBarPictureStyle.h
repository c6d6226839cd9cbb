// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

namespace messenger {

// Draws a menu bar item's picture left of its caption. Qt's styles show either the picture or the
// caption of a menu bar item, never both.
class MenuBarPictureStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    static constexpr int kPictureExtent = 16;
    static constexpr int kGap = 3;
};

} // namespace messenger
