// SPDX-License-Identifier: GPL-3.0-or-later
// The address text that TIPEdit::SetText takes, against the C library's inet_addr that it promises
// to follow: text the library accepts shows that address in the control and reads back as its four
// octets; text it rejects (and 255.255.255.255 with it) changes nothing. A plain dotted quad must
// read back as itself.
//
// Input: the texts given to SetText one after the other, separated by NUL bytes (inet_addr reads a
// text only up to its first NUL); then the whole input once more as one text, NULs included.

#include "scanner/IPEdit.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QApplication>
#include <QWidget>
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

QWidget* parent = nullptr;
TIPEdit* edit = nullptr;

QString shown(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toPercentEncoding());
}

// The value as four decimal octets, the leftmost from the first byte in memory.
QByteArray dotted(in_addr_t value) {
    in_addr address{};
    address.s_addr = value;
    return QByteArray(inet_ntoa(address));
}

// Four parts of 0 to 255 in plain decimal, each without a leading zero, and nothing else.
bool isPlainDottedQuad(const QByteArray& text) {
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith('0')))
            return false;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

void setAndCheck(const QByteArray& text) {
    const quint32 before = edit->Address;
    const QByteArray shownBefore = edit->GetText();
    FUZZ_CHECK(edit->Address == before, "GetText changed the address without typing");

    edit->SetText(text);

    // inet_addr reads the text up to its first NUL, as SetText hands it over.
    const std::string upToNul(text.constData());
    const in_addr_t expected = inet_addr(upToNul.c_str());
    if (expected == INADDR_NONE) {
        FUZZ_CHECK(edit->Address == before, "rejected text " << shown(text) << " changed the address");
        FUZZ_CHECK(edit->GetText() == shownBefore, "rejected text " << shown(text) << " changed the control");
        return;
    }
    const QByteArray expectedText = dotted(expected);
    FUZZ_CHECK(edit->Handle->address() == edit->Address,
               "the control holds " << edit->Handle->address() << ", Address is " << edit->Address);
    const QByteArray got = edit->GetText();
    FUZZ_CHECK(got == expectedText, shown(text) << " reads back as " << got << ", inet_addr gives " << expectedText);
    FUZZ_CHECK(edit->Address == ntohl(expected), shown(text) << " is stored as " << Qt::hex << edit->Address);
    if (isPlainDottedQuad(text))
        FUZZ_CHECK(got == text, "the plain address " << text << " reads back as " << got);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    parent = new QWidget;
    parent->resize(300, 100);
    edit = TIPEdit::Create(parent, TRect{32, 24, 160, 24});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // Each input starts from the state Create leaves.
    edit->SetText("0.0.0.0");
    FUZZ_CHECK(edit->GetText() == "0.0.0.0" && edit->Address == 0, "the control did not return to 0.0.0.0");
    for (const QByteArray& text : input.split('\0'))
        setAndCheck(text);
    setAndCheck(input);
    // The window's event loop would handle what the control posted (repaints and the like).
    QCoreApplication::processEvents();
    return 0;
}
