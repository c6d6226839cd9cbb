// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>

namespace messenger {

// How the history box lays out its lines, without adding a character to its text:
// - every line is laid out left to right, whatever its first letters, so that the sender's address
//   at its start stays first;
// - the fields of a message's first line (address, host name, text; or a sender's flag and the
//   text) are kept apart: where the separator between two of them would be drawn right to left
//   (a right-to-left host name before right-to-left text or numbers), the separator is laid out
//   as a piece of its own on the same visual line, so that each field is reordered within itself
//   and never into another. The text stays as it is: no isolating character is added;
// - every visual line that wrapping makes, after a line's first, is indented (a hanging indent),
//   so that no wrapped piece of a message can pass for the start of a message;
// - the search for a place to wrap never looks further than kLongestSearch characters ahead: where
//   the next break opportunity lies further, the line is wrapped at the last character that fits.
//   Without that bound, text without break opportunities (letters and no-break spaces, say) costs a
//   search to the end of the run for every visual line, minutes for 1 MiB.
class HistoryLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    static constexpr qreal kHangingIndent = 16;
    static constexpr int kLongestSearch = 256;

    explicit HistoryLayout(QTextDocument* document);

    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Lines laid out here so far (for tests and benchmarks: each is a bounded amount of work).
    qint64 linesLaidOut() const { return m_linesLaidOut; }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    bool isLaidOutHere(const QTextBlock& block) const;
    void layOut(const QTextBlock& block) const;

    mutable qint64 m_linesLaidOut = 0;
};

// The history box: a plain text box whose document is laid out by HistoryLayout, and whose copies
// and drags carry the characters it holds (a plain text box would turn no-break spaces into
// blanks), lines separated by "\n".
class HistoryBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit HistoryBox(QWidget* parent = nullptr);

protected:
    QMimeData* createMimeDataFromSelection() const override;
};

} // namespace messenger
