#include "MessageText.h"

#include <QStringDecoder>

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

QByteArray composeMessage(const QString& localAddress, const QByteArray& hostName, const QString& text) {
    return localAddress.toLatin1() + '\\' + hostName + '>' + text.toUtf8();
}

} // namespace messenger
