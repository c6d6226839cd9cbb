// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace messenger {

// The bytes of a message as the local 8-bit encoding, UTF-8, reads them; bytes that are not valid
// UTF-8 come from a Windows peer and are read in its code page, Windows-1251.
QString decodeMessage(const QByteArray& bytes);

// The line shown for a received text. A message names its sender before the first backslash; when
// that is not the dotted address the connection really came from, the true address goes in front:
// "[10.78.0.2] 10.9.9.9\PC7>hi". Honest lines stay exactly as received.
QString checkedLine(const QString& text, const QString& peerAddress);

// The true sender's flag that every line gets which does not begin a message: "[10.78.0.2] ".
QString senderFlag(const QString& peerAddress);

// Replaces every character that could disguise a line by a visible placeholder, as
// platform::visibleText does (the history's document breaks paragraphs at U+FDD0 and U+FDD1 too,
// and those are among them). Line breaks are C0 controls too: split lines before this.
QString visibleText(const QString& text);

// What the history shows for a received text: its lines (CR LF, a lone LF and a lone CR each end
// one) joined by "\n", controls made visible. The first line is checked as checkedLine does; every
// line after it carries the true sender's flag, so that no line of one peer can pass as another's.
// A continuation (a later part of a message too long to hold) flags its first line too. A line
// longer than kLongestShownLine goes on in flagged lines of that length at most, so that what one
// line of the history holds, and so the cost of laying it out, is bounded whatever it holds.
constexpr qsizetype kLongestShownLine = 1024;
QString shownText(const QString& text, const QString& peerAddress, bool continuation = false);

// What one arrival tells besides its history line, as values for those who show it elsewhere.
// Each field is peer's text as it came (no placeholders yet) and holds at most kLongestShownLine
// characters.
struct Arrival {
    QString address;  // the connection's true address
    QString hostName; // the host name the message's header gives; empty when it has none
    QString text;     // the first line of the message's text
};

// The arrival a received text tells of: the header "address\host name>" counts only at the start
// of a message (not of a continuation) and only where its address part is a dotted address or
// empty, so that the text of a later part of a long message, or a path such as "C:\dir>", stays
// text. The host name is told whether or not the header's address is the true one.
Arrival arrivalOf(const QString& text, const QString& peerAddress, bool continuation = false);

// The bytes a message travels as: the sender's address of this connection, a backslash, the host
// name (the system's bytes), ">" and the text. Windows peers read the wire in their 8-bit code page,
// Windows-1251 for Russian, so the whole message goes in Windows-1251 when every character of it
// has a form there; otherwise, and when those bytes would also read as UTF-8, in UTF-8. ASCII
// messages are the same bytes either way.
QByteArray composeMessage(const QString& localAddress, const QByteArray& hostName, const QString& text);

} // namespace messenger
