#include "History.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace history {

QString additionForNewLine(const QString& lastLine, const QString& text) {
    // The document keeps line breaks as block ends; a CR LF pair from the wire is one break, not two.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (lastLine.isEmpty() || lastLine.endsWith(QChar::LineSeparator))
        return line + QLatin1Char('\n');
    return QLatin1Char('\n') + line;
}

void appendLine(QTextDocument& document, const QString& text) {
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    end.insertText(additionForNewLine(document.lastBlock().text(), text));
}

} // namespace history
