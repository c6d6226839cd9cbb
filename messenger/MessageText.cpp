#include "MessageText.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace messenger {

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
    return QLatin1Char('[') + peerAddress + QStringLiteral("] ") + text;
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
