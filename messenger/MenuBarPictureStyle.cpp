// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/MenuBarPictureStyle.h"

#include <QPainter>
#include <QStyleOptionMenuItem>

namespace messenger {

QSize MenuBarPictureStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                            const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type != CT_MenuBarItem || !item || item->icon.isNull())
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const QSize text = item->fontMetrics.size(Qt::TextShowMnemonic, item->text);
    const QSize both(kPictureExtent + kGap + text.width(), qMax(kPictureExtent, text.height()));
    return QProxyStyle::sizeFromContents(type, option, both, widget);
}

void MenuBarPictureStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuBarItem || !item || item->icon.isNull()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The item's face (hover and pressed states) as the style draws it, then picture and caption.
    QStyleOptionMenuItem face = *item;
    face.icon = QIcon();
    face.text.clear();
    QProxyStyle::drawControl(element, &face, painter, widget);

    const QSize text = item->fontMetrics.size(Qt::TextShowMnemonic, item->text);
    const int width = kPictureExtent + kGap + text.width();
    const QRect content(QPoint(item->rect.center().x() - width / 2 + 1, item->rect.top()),
                        QSize(width, item->rect.height()));
    const bool enabled = item->state & State_Enabled;
    const QPixmap picture =
        item->icon.pixmap(QSize(kPictureExtent, kPictureExtent), painter->device()->devicePixelRatioF(),
                          enabled ? QIcon::Normal : QIcon::Disabled);
    const QRect pictureArea(content.left(), content.top(), kPictureExtent, content.height());
    drawItemPixmap(painter, pictureArea, Qt::AlignCenter, picture);

    int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
    if (!styleHint(SH_UnderlineShortcut, item, widget))
        flags |= Qt::TextHideMnemonic;
    const QRect textArea(pictureArea.right() + 1 + kGap, content.top(), text.width(), content.height());
    drawItemText(painter, textArea, flags, item->palette, enabled, item->text, QPalette::ButtonText);
}

} // namespace messenger
