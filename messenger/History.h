#pragma once

#include <QString>

class QTextDocument;

namespace history {

// What to add at the end of a history so that text becomes its new last line. lastLine is the
// history's last line: empty when the history is empty or ends with a line break. A history
// filled only this way holds one line per text, each ended by a line break; text that the user
// typed without a break is first ended with one.
QString additionForNewLine(const QString& lastLine, const QString& text);

// Appends text as the new last line of a document, without moving the user's cursor.
void appendLine(QTextDocument& document, const QString& text);

} // namespace history
