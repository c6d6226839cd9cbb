// SPDX-License-Identifier: GPL-3.0-or-later
// Both ends of the share-lister pipe, fed what a broken or hostile peer might write.
//
// The pool's reading of a helper's reply, in pieces as the pipe delivers them: the pool must hold
// no more than one bounded reply, decide as soon as the bytes allow, and decode only what
// re-encodes to exactly the bytes read.
//
// The helper's reading of a request (host, logon, account, domain, password): it reads a bounded
// header, then a bounded body, and acts only on a request that keeps every bound and the rules of
// its logon and re-encodes to exactly the bytes read.
//
// Input: byte 0 is the size of the pieces the helper's bytes arrive in (0: all at once); the rest
// is what the helper writes, and, read the other way, what the pool writes.

#include "scanner/sharelister/Framing.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstdint>
#include <string>
#include <string_view>

using sharelister::ReplyProgress;

namespace {

const char* nameOf(ReplyProgress progress) {
    switch (progress) {
    case ReplyProgress::NeedMore:
        return "NeedMore";
    case ReplyProgress::Complete:
        return "Complete";
    case ReplyProgress::Malformed:
        return "Malformed";
    }
    return "?";
}

// Reading on can never turn a verdict back: after Malformed everything is Malformed, a Complete
// reply is complete at one length only, and nothing is decided before the header is in.
void checkPrefixes(std::string_view bytes) {
    bool malformed = false;
    bool complete = false;
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const ReplyProgress progress = sharelister::replyProgress(bytes.substr(0, length));
        if (malformed)
            FUZZ_CHECK(progress == ReplyProgress::Malformed,
                       "after Malformed, " << length << " bytes are " << nameOf(progress));
        if (complete)
            FUZZ_CHECK(progress == ReplyProgress::Malformed, "bytes after a complete reply are " << nameOf(progress));
        if (progress == ReplyProgress::Complete) {
            FUZZ_CHECK(length == sharelister::kReplyHeaderBytes + sharelister::readU32(bytes, 4),
                       "complete at " << length << " bytes against its header");
            complete = true;
        }
        malformed = malformed || progress == ReplyProgress::Malformed;
    }
}

// The helper reads a header, then exactly the body the header announces, and nothing more.
void checkRequest(std::string_view written) {
    if (written.size() < sharelister::kRequestHeaderBytes)
        return;
    const std::optional<std::uint32_t> bodyBytes =
        sharelister::requestBodyBytes(written.substr(0, sharelister::kRequestHeaderBytes));
    if (!bodyBytes)
        return;
    FUZZ_CHECK(*bodyBytes <= sharelister::kMaxRequestBodyBytes, "a body of " << *bodyBytes << " bytes is read");
    const std::string_view rest = written.substr(sharelister::kRequestHeaderBytes);
    if (rest.size() < *bodyBytes)
        return;
    const std::string_view body = rest.substr(0, *bodyBytes);
    const std::optional<sharelister::Request> request = sharelister::decodeRequestBody(body);
    if (!request)
        return;
    FUZZ_CHECK(sharelister::isWellFormed(*request), "a request that breaks its bounds or its logon's rules");
    FUZZ_CHECK(!request->host.empty() && request->host.size() <= sharelister::kMaxHostNameBytes,
               "a host name of " << request->host.size() << " bytes");
    FUZZ_CHECK(request->logon != sharelister::Logon::Anonymous ||
                   (request->user.empty() && request->domain.empty() && request->password.empty()),
               "an anonymous request carries an account");
    FUZZ_CHECK(request->logon == sharelister::Logon::Password || request->password.empty(),
               "a password on a request that is not a password logon");
    FUZZ_CHECK(sharelister::encodeRequest(*request) == written.substr(0, sharelister::kRequestHeaderBytes + *bodyBytes),
               "a decoded request re-encodes differently");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t pieceSize = data[0] == 0 ? size : data[0];
    const std::string_view written(reinterpret_cast<const char*>(data + 1), size - 1);

    // As the pool reads: append each piece, stop at the first verdict.
    std::string received;
    ReplyProgress progress = ReplyProgress::NeedMore;
    for (std::size_t at = 0; at < written.size() && progress == ReplyProgress::NeedMore; at += pieceSize) {
        received.append(written.substr(at, pieceSize));
        // Answer notes before the reply are taken off, as the pool takes them.
        std::optional<std::uint32_t> answers;
        if (!sharelister::takeAnswersNotes(received, answers) || received.empty()) {
            FUZZ_CHECK(received.size() < sharelister::kAnswersNoteBytes, "a whole answer note was left in place");
            continue;
        }
        progress = sharelister::replyProgress(received);
        FUZZ_CHECK(progress != ReplyProgress::NeedMore ||
                       received.size() < sharelister::kReplyHeaderBytes + sharelister::kMaxBodyBytes,
                   "the pool waits for more after " << received.size() << " bytes");
    }
    checkPrefixes(written);
    checkRequest(written);
    if (progress != ReplyProgress::Complete)
        return 0;

    const std::string_view body = std::string_view(received).substr(sharelister::kReplyHeaderBytes);
    const std::optional<sharelister::Reply> reply = sharelister::decodeReplyBody(body);
    if (!reply)
        return 0;
    FUZZ_CHECK(reply->status == sharelister::Status::Listed || reply->status == sharelister::Status::Failed,
               "status " << int(reply->status));
    std::size_t shareBytes = 0;
    for (const sharelister::Share& share : reply->shares) {
        FUZZ_CHECK(share.type <= sharelister::kLastShareType, "share type " << int(share.type));
        shareBytes += 4 + share.name.size() + 1;
    }
    FUZZ_CHECK(9 + shareBytes == body.size(), "shares take " << shareBytes << " of a body of " << body.size());
    // The framing is canonical: what decodes re-encodes to the very bytes read.
    FUZZ_CHECK(sharelister::encodeReply(*reply) == received, "a decoded reply re-encodes differently");
    return 0;
}
