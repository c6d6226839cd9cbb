// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/core/VisibleText.h"

#include <QChar>

namespace platform {

namespace {

bool isDirectionControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Characters that disguise a line: controls, direction controls, line and paragraph separators
// and the two noncharacters that text documents break paragraphs at.
bool disguisesLine(char32_t c) {
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F) || isDirectionControl(c) || c == 0x2028 ||
           c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

// Characters that draw nothing, or nothing of their own, in a name.
bool drawsNothing(char32_t c) {
    if (c == u'\t' || (c >= 0xD800 && c <= 0xDFFF)) // a surrogate here stands alone
        return true;
    if (c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || (c >= 0x180B && c <= 0x180F) ||
        (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    // Format characters: zero width spaces and joiners, soft hyphen, word joiner, invisible
    // operators, byte order mark, interlinear annotation, tags.
    return QChar::category(c) == QChar::Other_Format;
}

QString codeOf(char32_t c) {
    return QStringLiteral("<U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')) +
           QLatin1Char('>');
}

// What one character is shown as.
QString pictureOf(char32_t c) {
    if (c < 0x20)
        return QString(QChar(char16_t(0x2400 + c)));
    if (c == 0x7F)
        return QString(QChar(char16_t(0x2421)));
    return codeOf(c);
}

// The code point at i (a lone surrogate stands for itself) and how many units it takes.
char32_t codePointAt(const QString& text, qsizetype i, qsizetype* units) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *units = 1;
    return c.unicode();
}

bool hiddenInName(char32_t c) {
    return disguisesLine(c) || drawsNothing(c);
}

} // namespace

QString visibleText(const QString& text) {
    // The common case, an honest line, is returned as it is, without a copy.
    qsizetype first = 0;
    while (first < text.size() && !disguisesLine(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;

    QString shown = text.left(first);
    shown.reserve(text.size() + 16);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (disguisesLine(u))
            shown += pictureOf(u);
        else
            shown += text.at(i);
    }
    return shown;
}

QString visibleName(const QString& name, qsizetype maxLength) {
    const QChar ellipsis(0x2026);
    QString shown;
    shown.reserve(name.size());
    qsizetype units = 1;
    for (qsizetype i = 0; i < name.size(); i += units) {
        const char32_t c = codePointAt(name, i, &units);
        const QString piece = hiddenInName(c) ? pictureOf(c) : name.mid(i, units);
        if (maxLength > 0 && shown.size() + piece.size() > maxLength - 1) {
            // The name does not fit: unless this is its last piece and it fits exactly, it ends
            // in an ellipsis at the length.
            if (i + units == name.size() && shown.size() + piece.size() <= maxLength)
                return shown + piece;
            return shown + ellipsis;
        }
        shown += piece;
    }
    return shown;
}

bool hasHiddenCharacters(const QString& name) {
    qsizetype units = 1;
    for (qsizetype i = 0; i < name.size(); i += units)
        if (hiddenInName(codePointAt(name, i, &units)))
            return true;
    return false;
}

} // namespace platform
