// SPDX-License-Identifier: GPL-3.0-or-later
#include "messenger/MessageText.h"

#include "platform/core/VisibleText.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace messenger {

namespace {

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

QString decodeMessage(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder windows1251("windows-1251", QStringDecoder::Flag::Stateless);
    return windows1251(bytes);
}

QString checkedLine(const QString& text, const QString& peerAddress) {
    const qsizetype separator = text.indexOf(QLatin1Char('\\'));
    if (separator >= 0 && QStringView(text).left(separator) == peerAddress)
        return text;
    return senderFlag(peerAddress) + text;
}

QString senderFlag(const QString& peerAddress) {
    return QLatin1Char('[') + peerAddress + QStringLiteral("] ");
}

QString visibleText(const QString& text) {
    return platform::visibleText(text);
}

namespace {
// Appends a shown line in lines of at most kLongestShownLine characters, each after the first
// beginning with the sender's flag. A piece never ends inside a
// surrogate pair.
void appendInPieces(QString& shown, const QString& line, const QString& flag) {
    if (line.size() <= kLongestShownLine) {
        shown += line;
        return;
    }
    for (qsizetype at = 0;;) {
        qsizetype end = qMin(at + (at == 0 ? kLongestShownLine : kLongestShownLine - flag.size()), line.size());
        if (end < line.size() && line.at(end).isLowSurrogate())
            --end;
        shown += QStringView(line).mid(at, end - at);
        if (end == line.size())
            return;
        shown += QLatin1Char('\n') + flag;
        at = end;
    }
}
} // namespace

QString shownText(const QString& text, const QString& peerAddress, bool continuation) {
    qsizetype lineEnd = 0;
    while (lineEnd < text.size() && !isLineBreak(text.at(lineEnd)))
        ++lineEnd;
    const QString firstLine = visibleText(lineEnd == text.size() ? text : text.left(lineEnd));
    const QString flag = senderFlag(peerAddress);
    QString shown;
    appendInPieces(shown, continuation ? flag + firstLine : checkedLine(firstLine, peerAddress), flag);
    if (lineEnd == text.size())
        return shown;

    qsizetype at = lineEnd;
    while (at < text.size()) {
        // One break: CR LF, or a lone LF, or a lone CR.
        at += text.at(at) == QLatin1Char('\r') && at + 1 < text.size() && text.at(at + 1) == QLatin1Char('\n') ? 2 : 1;
        qsizetype end = at;
        while (end < text.size() && !isLineBreak(text.at(end)))
            ++end;
        shown += QLatin1Char('\n');
        appendInPieces(shown, flag + visibleText(text.mid(at, end - at)), flag);
        at = end;
        if (at == text.size())
            break;
    }
    return shown;
}

namespace {

// Empty (the sender could not tell its address) or four groups of one to three digits.
bool isHeaderAddress(QStringView text) {
    if (text.isEmpty())
        return true;
    const auto groups = text.split(QLatin1Char('.'));
    if (groups.size() != 4)
        return false;
    for (QStringView group : groups) {
        if (group.isEmpty() || group.size() > 3)
            return false;
        for (QChar c : group) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
    }
    return true;
}

// At most kLongestShownLine characters of text, never ending inside a surrogate pair.
QString boundedField(QStringView text) {
    qsizetype keep = qMin(text.size(), kLongestShownLine);
    if (keep < text.size() && keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep).toString();
}

} // namespace

Arrival arrivalOf(const QString& text, const QString& peerAddress, bool continuation) {
    qsizetype lineEnd = 0;
    while (lineEnd < text.size() && !isLineBreak(text.at(lineEnd)))
        ++lineEnd;
    const QStringView line = QStringView(text).left(lineEnd);
    Arrival arrival;
    arrival.address = peerAddress;
    const qsizetype backslash = continuation ? -1 : line.indexOf(QLatin1Char('\\'));
    const qsizetype end = backslash < 0 ? -1 : line.indexOf(QLatin1Char('>'), backslash + 1);
    if (end >= 0 && isHeaderAddress(line.left(backslash))) {
        arrival.hostName = boundedField(line.mid(backslash + 1, end - backslash - 1));
        arrival.text = boundedField(line.mid(end + 1));
    } else {
        arrival.text = boundedField(line);
    }
    return arrival;
}

namespace {
// Read as the receiver reads, so that both agree on what is UTF-8.
bool isUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes); // the decoder works only when its result is taken
    return !utf8.hasError();
}
} // namespace

QByteArray composeMessage(const QString& localAddress, const QByteArray& hostName, const QString& text) {
    const QByteArray utf8 = localAddress.toLatin1() + '\\' + hostName + '>' + text.toUtf8();
    // The system gives its host name as bytes in its own encoding, UTF-8. A name that is not valid
    // UTF-8 is in no encoding we know, so it keeps its bytes, and its message goes in UTF-8.
    if (!isUtf8(hostName))
        return utf8;
    QStringEncoder windows1251("windows-1251", QStringEncoder::Flag::Stateless);
    if (!windows1251.isValid())
        return utf8;
    const QByteArray narrow =
        windows1251(localAddress + QLatin1Char('\\') + QString::fromUtf8(hostName) + QLatin1Char('>') + text);
    // A message with a character that Windows-1251 lacks goes in UTF-8. So does the rare one whose
    // Windows-1251 bytes are valid UTF-8 too, such as "Её": a receiver that tries UTF-8 first, as
    // ours does, would misread it. An ASCII message is one of those, and its bytes are the same.
    if (windows1251.hasError() || isUtf8(narrow))
        return utf8;
    return narrow;
}

} // namespace messenger
