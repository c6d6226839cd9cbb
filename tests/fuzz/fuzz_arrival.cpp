// SPDX-License-Identifier: GPL-3.0-or-later
// What a desktop notification makes of an arrival's values under a hostile peer: the host name and
// the text come as the peer sent them, decoded as the inbox decodes them. Whatever they hold, the
// title names the connection's true peer first, the host name and the text show as they are except
// for the history's placeholders and a cut that ends in "…", each stays within its bound, and a
// service that reads markup gets none from the peer.
//
// Input layout:
//   byte 0   the peer address (an index into kPeers)
//   byte 1   bit 1: the service reads markup; bits 2-3: how many arrivals the notification counts
//            (1 to 4)
//   byte 2   n, the length of the host name's bytes
//   then     n bytes of the host name (fewer when the input ends), then the bytes of the text

#include "messenger/ArrivalNotifier.h"
#include "messenger/MessageText.h"
#include "platform/widgets/DesktopNotification.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QCoreApplication>
#include <QStringView>
#include <cstdint>

namespace {

const QString kPeers[] = {
    QStringLiteral("10.78.0.2"),
    QStringLiteral("127.0.0.1"),
    QStringLiteral("1.2.3.4"),
    QStringLiteral("255.255.255.255"),
};

// The characters the history shows as placeholders, and "\n".
bool disguises(char16_t c) {
    if (c < 0x20)
        return c != u'\t';
    if (c >= 0x7F && c <= 0x9F)
        return true;
    return c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void checkShown(const QString& text, const char* what) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        FUZZ_CHECK(!disguises(c.unicode()),
                   what << " shows U+" << Qt::hex << uint(c.unicode()) << " as itself: " << fuzz::escaped(text));
        if (c.isHighSurrogate())
            FUZZ_CHECK(i + 1 < text.size() && text.at(i + 1).isLowSurrogate(),
                       what << " has a lone surrogate: " << fuzz::escaped(text));
    }
}

// What the service gets: no character that a bus string cannot carry, and with markup, every
// "&" begins an entity and no tag can open.
void checkForService(const QString& sent, bool markup) {
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const QChar c = sent.at(i);
        FUZZ_CHECK(!c.isNull(), "a NUL goes to the service: " << fuzz::escaped(sent));
        if (c.isHighSurrogate())
            FUZZ_CHECK(i + 1 < sent.size() && sent.at(i + 1).isLowSurrogate(),
                       "a lone surrogate goes to the service: " << fuzz::escaped(sent));
        else if (c.isLowSurrogate())
            FUZZ_CHECK(i > 0 && sent.at(i - 1).isHighSurrogate(),
                       "a lone surrogate goes to the service: " << fuzz::escaped(sent));
        if (!markup)
            continue;
        FUZZ_CHECK(c != u'<' && c != u'>' && c != u'"' && c != u'\'',
                   "markup goes to the service: " << fuzz::escaped(sent));
        if (c == u'&') {
            const QStringView rest = QStringView(sent).mid(i);
            FUZZ_CHECK(rest.startsWith(u"&amp;") || rest.startsWith(u"&lt;") || rest.startsWith(u"&gt;") ||
                           rest.startsWith(u"&quot;") || rest.startsWith(u"&apos;"),
                       "a bare \"&\" goes to the service: " << fuzz::escaped(sent));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

namespace {

const QChar kEllipsis(0x2026);

// A value as shown: the history's visible text of it whole, or, cut, a start of that ending in "…".
void checkCut(const QString& shown, const QString& value, qsizetype bound, const char* what) {
    const QString visible = messenger::visibleText(value);
    if (visible.size() <= bound) {
        FUZZ_CHECK(shown == visible, what << " is not the value shown: " << fuzz::escaped(shown));
        return;
    }
    FUZZ_CHECK(shown.size() <= bound, what << " is longer than its bound: " << shown.size());
    FUZZ_CHECK(shown.endsWith(kEllipsis) && visible.startsWith(QStringView(shown).chopped(1)),
               what << " is not a start of the value ending in an ellipsis: " << fuzz::escaped(shown));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const QString& peer = kPeers[data[0] % std::size(kPeers)];
    const bool markup = data[1] & 2;
    const int count = ((data[1] >> 2) & 3) + 1;
    const std::size_t hostSize = std::min<std::size_t>(data[2], size - 3);
    const auto* bytes = reinterpret_cast<const char*>(data) + 3;

    messenger::Arrival arrival;
    arrival.address = peer;
    arrival.hostName = messenger::decodeMessage(QByteArray(bytes, qsizetype(hostSize)));
    arrival.text = messenger::decodeMessage(QByteArray(bytes + hostSize, qsizetype(size - 3 - hostSize)));

    const QString summary = messenger::arrivalSummary(arrival, count);
    const QString body = messenger::arrivalBody(arrival);
    const QString from = count > 1 ? QStringLiteral("%1 new messages, the last from ").arg(count) + peer : peer;
    if (arrival.hostName.isEmpty()) {
        FUZZ_CHECK(summary == from, "the title is not the true peer alone: " << fuzz::escaped(summary));
    } else {
        FUZZ_CHECK(summary.startsWith(from + QStringLiteral(" (")) && summary.endsWith(QLatin1Char(')')),
                   "the title does not name the true peer first: " << fuzz::escaped(summary));
        const QString host = summary.mid(from.size() + 2, summary.size() - from.size() - 3);
        checkCut(host, arrival.hostName, messenger::kNoticeHostLength, "the host name");
    }
    checkCut(body, arrival.text, messenger::kNoticeTextLength, "the text");
    checkShown(summary, "the title");
    checkShown(body, "the text");
    checkForService(widgets::notificationText(summary, markup), markup);
    checkForService(widgets::notificationText(body, markup), markup);
    return 0;
}
