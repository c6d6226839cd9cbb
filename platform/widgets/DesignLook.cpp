// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/widgets/DesignLook.h"

#include <QHash>
#include <QWidget>

namespace widgets {

namespace {

// The faces of the design and what draws each of them here.
const QHash<QString, QString>& standIns() {
    static const QHash<QString, QString> faces = [] {
        const QHash<QString, QString> table{
            {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")},
            {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
            {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")},
            {QStringLiteral("Pristina"), QStringLiteral("Liberation Serif")},
            {QStringLiteral("Ravie"), QStringLiteral("Liberation Sans")},
            {QStringLiteral("Niagara Engraved"), QStringLiteral("Liberation Sans Narrow")},
            {QStringLiteral("Niagara Solid"), QStringLiteral("Liberation Sans Narrow")},
        };
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            QFont::insertSubstitution(it.key(), it.value());
        return table;
    }();
    return faces;
}

} // namespace

QFont designFont(const QString& face, int pixelHeight, bool bold, bool underline) {
    QFont font;
    font.setFamilies({face, standIns().value(face, face)});
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void setPaletteColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

} // namespace widgets
