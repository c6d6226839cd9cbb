// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace widgets {

// The named colours of the Windows palette that both windows are designed in.
inline const QColor kNavy{0, 0, 128};
inline const QColor kTeal{0, 128, 128};
inline const QColor kRed{255, 0, 0};
inline const QColor kMoneyGreen{192, 220, 192};

// A font of the design: a Windows face, sized in pixels as the windows are laid out. Each face is
// followed by its metric twin from the Liberation family (or the nearest free face), which is what
// draws it here; the twins also stand in wherever a control asks for the face by name alone.
QFont designFont(const QString& face, int pixelHeight, bool bold = false, bool underline = false);

// One colour of a widget's palette, the rest left as they are.
void setPaletteColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

} // namespace widgets
