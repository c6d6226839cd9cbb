// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/HistoryLayout.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>
#include <vector>

namespace messenger {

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
    for (;;) {
        while (next != opportunities.cend() && *next <= lineStart)
            ++next;
        const qsizetype reach = next != opportunities.cend() ? *next : text.size();
        if (wraps) {
            option.setWrapMode(reach - lineStart > kLongestSearch ? QTextOption::WrapAnywhere
                                                                  : QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout->setTextOption(option);
        }
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        const qreal indent = line.lineNumber() == 0 ? 0 : kHangingIndent;
        line.setLeadingIncluded(true);
        line.setLineWidth(qMax<qreal>(available - indent, kHangingIndent));
        line.setPosition(QPointF(margin + indent, height));
        height += line.height();
        if (line.leading() < 0)
            height += std::ceil(line.leading());
        lineStart = line.textStart() + line.textLength();
        ++m_linesLaidOut;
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
