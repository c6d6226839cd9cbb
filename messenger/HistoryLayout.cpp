// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/HistoryLayout.h"

#include <QGlyphRun>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QVarLengthArray>
#include <cmath>
#include <vector>

namespace messenger {

namespace {

// A dotted IPv4 address: four groups of one to three digits.
bool isDottedAddress(QStringView text) {
    int dots = 0;
    int digits = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (digits == 0 || ++dots > 3)
                return false;
            digits = 0;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

// The characters at which a line's fields meet: the space after a sender's flag
// ("[10.0.0.7] text"), or the backslash after a header's address and the ">" after its host name
// ("10.0.0.7\PC7>text"), in the order of the text.
QVarLengthArray<qsizetype, 2> fieldSeparators(const QString& text) {
    QVarLengthArray<qsizetype, 2> separators;
    const qsizetype longestAddress = 15;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = QStringView(text).left(longestAddress + 3).indexOf(QLatin1String("] "));
        if (close > 0 && isDottedAddress(QStringView(text).mid(1, close - 1)))
            separators.append(close + 1);
        return separators;
    }
    const qsizetype backslash = QStringView(text).left(longestAddress + 1).indexOf(QLatin1Char('\\'));
    if (backslash < 0 || !isDottedAddress(QStringView(text).left(backslash)))
        return separators;
    separators.append(backslash);
    if (const qsizetype end = text.indexOf(QLatin1Char('>'), backslash + 1); end > 0)
        separators.append(end);
    return separators;
}

// Whether the character at `at`, which the line holds, was resolved right to left: between a
// right-to-left host name and right-to-left text, or numbers, a neutral ">" is, and the two
// fields would then be drawn as one right-to-left run, each in the other's place.
bool runsRightToLeft(const QTextLine& line, qsizetype at) {
    const QList<QGlyphRun> runs = line.glyphRuns(int(at), 1);
    return !runs.isEmpty() && runs.first().isRightToLeft();
}

// Lays the line out as a piece of exactly the characters from `from` to `to` (blanks after them
// come along: they end a line wherever it is cut). A column is a glyph, not a character, so the
// count is corrected until the piece ends there.
void layPiece(QTextLayout* layout, QTextLine& line, const QString& text, qsizetype from, qsizetype to, qreal room) {
    QTextOption option = layout->textOption();
    const QTextOption::WrapMode wrapMode = option.wrapMode();
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout->setTextOption(option);
    qsizetype columns = to - from;
    for (int tries = 0; tries < 8; ++tries) {
        line.setNumColumns(int(columns), room);
        qsizetype end = line.textStart() + line.textLength();
        while (end > to && text.at(end - 1).isSpace())
            --end;
        if (end == to)
            break;
        columns = qMax<qsizetype>(columns + to - end, 1);
    }
    option.setWrapMode(wrapMode);
    layout->setTextOption(option);
}

} // namespace

HistoryLayout::HistoryLayout(QTextDocument* document)
    : QPlainTextDocumentLayout(document) {}

bool HistoryLayout::isLaidOutHere(const QTextBlock& block) const {
    // A block laid out by the base class (which has a few paths of its own) has all its lines at
    // the left margin and its direction taken from the text; one laid out here is always left to
    // right, and its second line, if any, is indented.
    const QTextLayout* layout = block.layout();
    if (layout->lineCount() == 0 || layout->textOption().textDirection() != Qt::LeftToRight)
        return false;
    return layout->lineCount() == 1 || layout->lineAt(1).x() >= document()->documentMargin() + kHangingIndent / 2;
}

QRectF HistoryLayout::blockBoundingRect(const QTextBlock& block) const {
    if (block.isValid() && !isLaidOutHere(block))
        layOut(block);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

void HistoryLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    // The base class lays a changed block out again at once when it had a layout; without one it
    // only marks it, and the block is laid out here when it is next drawn or measured.
    for (QTextBlock block = document()->findBlock(from);
         block.isValid() && block.position() <= from + qMax(charsRemoved, charsAdded); block = block.next())
        block.clearLayout();
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

void HistoryLayout::layOut(const QTextBlock& block) const {
    QTextLayout* layout = block.layout();
    const QString text = block.text();

    // Where a line may end: the search for one is bounded by kLongestSearch.
    std::vector<qsizetype> opportunities;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        opportunities.push_back(at);
    const QVarLengthArray<qsizetype, 2> separators = fieldSeparators(text);
    auto separator = separators.cbegin();

    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    const bool wraps = option.wrapMode() != QTextOption::NoWrap;
    const qreal margin = document()->documentMargin();
    const qreal width = documentSize().width();
    const qreal available = (wraps && width > 0 ? width : qreal(INT_MAX)) - 2 * margin;

    const int linesBefore = block.lineCount();
    layout->setTextOption(option);
    layout->beginLayout();
    qreal height = 0;
    qsizetype lineStart = 0;
    auto next = opportunities.cbegin();
    // The pieces of the visual line being filled: more than one where a field separator stands
    // between fields that would otherwise run into each other (see runsRightToLeft).
    int rowFirst = 0;
    qreal rowX = 0;
    bool firstRow = true;
    bool pieceOfSeparator = false; // the next piece is the separator alone
    auto endRow = [&](int lastLine) {
        if (lastLine == rowFirst) {
            QTextLine line = layout->lineAt(lastLine);
            line.setPosition(QPointF(line.x(), height));
            height += line.height();
            if (line.leading() < 0)
                height += std::ceil(line.leading());
        } else {
            // Pieces in fonts of their own (a fallback font for another script) share one baseline.
            qreal ascent = 0;
            qreal below = 0;
            for (int i = rowFirst; i <= lastLine; ++i) {
                ascent = qMax(ascent, layout->lineAt(i).ascent());
                below = qMax(below, layout->lineAt(i).height() - layout->lineAt(i).ascent());
            }
            for (int i = rowFirst; i <= lastLine; ++i) {
                QTextLine line = layout->lineAt(i);
                line.setPosition(QPointF(line.x(), height + ascent - line.ascent()));
            }
            height += std::ceil(ascent + below);
        }
        rowFirst = lastLine + 1;
        rowX = 0;
        firstRow = false;
    };
    for (;;) {
        while (next != opportunities.cend() && *next <= lineStart)
            ++next;
        while (separator != separators.cend() && *separator < lineStart)
            ++separator;
        const qsizetype reach = next != opportunities.cend() ? *next : text.size();
        if (wraps) {
            option.setWrapMode(reach - lineStart > kLongestSearch ? QTextOption::WrapAnywhere
                                                                  : QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout->setTextOption(option);
        }
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        const qreal indent = firstRow ? 0 : kHangingIndent;
        const qreal room = qMax<qreal>(available - indent - rowX, kHangingIndent);
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(margin + indent + rowX, height));
        ++m_linesLaidOut;
        bool rowGoesOn = false;
        if (pieceOfSeparator) {
            pieceOfSeparator = false;
            layPiece(layout, line, text, lineStart, lineStart + 1, room);
            rowGoesOn = true;
        } else {
            line.setLineWidth(room);
            const qsizetype end = line.textStart() + line.textLength();
            while (separator != separators.cend() && *separator < end && !runsRightToLeft(line, *separator))
                ++separator;
            if (separator != separators.cend() && *separator < end) {
                // The separator gets a piece of its own, so that the fields on either side of it
                // are reordered each within itself, never into each other: what the line holds
                // before it, the separator, and what follows on the same visual line.
                const qsizetype at = *separator++;
                layPiece(layout, line, text, lineStart, at > lineStart ? at : at + 1, room);
                pieceOfSeparator = line.textStart() + line.textLength() == at;
                rowGoesOn = true;
            }
        }
        lineStart = line.textStart() + line.textLength();
        if (rowGoesOn && lineStart < text.size()) {
            rowX += line.horizontalAdvance();
            continue;
        }
        endRow(line.lineNumber());
    }
    layout->endLayout();

    QTextBlock changed = block;
    changed.setLineCount(block.isVisible() ? layout->lineCount() : 0);
    if (changed.lineCount() != linesBefore)
        emit const_cast<HistoryLayout*>(this)->documentSizeChanged(documentSize());
}

HistoryBox::HistoryBox(QWidget* parent)
    : QPlainTextEdit(parent) {
    auto* history = new QTextDocument(this);
    history->setDocumentLayout(new HistoryLayout(history));
    history->setDefaultFont(font());
    setDocument(history);
}

QMimeData* HistoryBox::createMimeDataFromSelection() const {
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

} // namespace messenger
