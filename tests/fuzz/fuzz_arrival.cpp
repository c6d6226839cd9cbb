// SPDX-License-Identifier: GPL-3.0-or-later
// What a desktop notification tells of an arrival, under a hostile peer: the bytes of one message
// become the history's text of it, which is read back into the notification's title and text and
// made safe for the notification service. Whatever the bytes, the title names the connection's
// true peer first, nothing shown can disguise itself, the text stays within its bound, and a
// service that reads markup gets none from the peer.
//
// Input layout:
//   byte 0   the peer address (an index into kPeers)
//   byte 1   bit 0: the bytes are a later part of a long message; bit 1: the service reads markup;
//            bits 2-3: how many arrivals the notification counts (1 to 4)
//   then     the bytes of the message

#include "messenger/ArrivalNotifier.h"
#include "messenger/MessageText.h"
#include "platform/widgets/DesktopNotification.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QCoreApplication>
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const QString& peer = kPeers[data[0] % std::size(kPeers)];
    const bool continuation = data[1] & 1;
    const bool markup = data[1] & 2;
    const int count = ((data[1] >> 2) & 3) + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));

    const QString shown = messenger::shownText(messenger::decodeMessage(bytes), peer, continuation);
    const messenger::Arrival arrival = messenger::arrivalOf(shown);
    FUZZ_CHECK(arrival.address == peer,
               "the arrival names " << fuzz::escaped(arrival.address) << ", not its peer, in " << fuzz::escaped(shown));
    const QString summary = messenger::arrivalSummary(arrival, count);
    const QString body = messenger::arrivalBody(arrival);
    const QString from = count > 1 ? QStringLiteral("%1 new messages, the last from ").arg(count) + peer : peer;
    FUZZ_CHECK(summary == from || summary.startsWith(from + QStringLiteral(" (")),
               "the title does not name the true peer first: " << fuzz::escaped(summary));
    FUZZ_CHECK(summary.size() <= from.size() + 3 + messenger::kNoticeHostLength,
               "the title is longer than its bound: " << summary.size());
    FUZZ_CHECK(body.size() <= messenger::kNoticeTextLength, "the text is longer than its bound: " << body.size());
    checkShown(summary, "the title");
    checkShown(body, "the text");
    checkForService(widgets::notificationText(summary, markup), markup);
    checkForService(widgets::notificationText(body, markup), markup);
    return 0;
}
