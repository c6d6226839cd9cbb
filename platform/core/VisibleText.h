// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform {

// Text from the network shown so that it reads as what it is: no character of it can move the
// cursor, turn text around, start a line or hide itself.

// Replaces every character that could disguise a line by a visible placeholder:
// - C0 controls other than tab by their control picture: NUL "␀" (U+2400), ESC "␛" (U+241B), ...;
// - DEL by "␡" (U+2421);
// - C1 controls (U+0080-U+009F, 0x9B being a terminal's CSI), the direction controls (U+200E,
//   U+200F, U+061C, U+202A-U+202E, U+2066-U+2069), the line and paragraph separators
//   (U+2028, U+2029) and the noncharacters U+FDD0 and U+FDD1, which text documents take for
//   paragraph breaks, by their code in angle brackets: "<U+202E>".
// Text without any of them comes back as it is, without a copy.
QString visibleText(const QString& text);

// A name (of a host, of a share) as it is shown: visibleText's placeholders, tab included, and
// also every character that draws nothing or stands in for another (zero width spaces and
// joiners, soft hyphens, word joiners, byte order marks, tags, variation selectors, Hangul
// fillers, lone surrogates) by its code in angle brackets, so that "zero\u200Bwidth" does not pass
// for "zerowidth". A name longer than maxLength characters once shown ends in "…" at that length;
// a placeholder is never cut. maxLength 0 keeps the whole name.
QString visibleName(const QString& name, qsizetype maxLength = 0);

// Whether visibleName has to replace any character of the name: such a name is not handed on as
// text, since it would act or read differently wherever it is pasted.
bool hasHiddenCharacters(const QString& name);

} // namespace platform
