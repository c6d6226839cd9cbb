// SPDX-License-Identifier: GPL-3.0-or-later
// What the scanner's probe makes of a host's answer to its SMB negotiation, read piece by piece as
// it comes: every prefix of the input is an answer read so far. The probe reads on only while the
// session message the answer announces is not whole, asks a follow-up only for exactly one whole
// SMB message, and a follow-up is always one of its own whole requests.

#include "scanner/SmbOpening.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>

namespace {

using platform::FollowUp;

qsizetype announcedBytes(QByteArrayView answer) {
    return 4 + (qsizetype(quint8(answer[1])) << 16 | qsizetype(quint8(answer[2])) << 8 | quint8(answer[3]));
}

void checkPrefix(QByteArrayView answer) {
    const FollowUp next = scanner::smbNegotiationFollowUp(answer);
    switch (next.step) {
    case FollowUp::Step::ReadMore:
        FUZZ_CHECK(answer.size() < 4 || (answer[0] == '\0' && answer.size() < announcedBytes(answer) &&
                                         announcedBytes(answer) <= platform::kLongestFirstAnswer),
                   "read on after " << answer.size() << " bytes");
        FUZZ_CHECK(next.request.isEmpty(), "a request to send while reading on");
        break;
    case FollowUp::Step::Ask: {
        FUZZ_CHECK(answer.size() >= 4 && answer[0] == '\0' && answer.size() == announcedBytes(answer),
                   "asked after " << answer.size() << " bytes that are not one whole message");
        const QByteArrayView message = answer.sliced(4);
        FUZZ_CHECK(message.startsWith("\xffSMB") || message.startsWith("\xfeSMB"), "asked after an answer not in SMB");
        const QByteArray& request = next.request;
        FUZZ_CHECK(request.size() > 4 && request[0] == '\0' && announcedBytes(request) == request.size(),
                   "a follow-up that is not one whole session message");
        break;
    }
    case FollowUp::Step::Answered:
        FUZZ_CHECK(next.request.isEmpty(), "a request to send with the answer taken");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (qsizetype length = 0; length <= input.size(); ++length)
        checkPrefix(input.first(length));
    return 0;
}
