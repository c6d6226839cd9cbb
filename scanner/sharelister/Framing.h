// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The conversation between the scanner's share-lister pool and its helper program: plain C++ with
// no Qt, so that the helper stays small.
//
// Request, pool to helper: the four bytes "OSQ2" (the earlier framing, a bare host name, had no
// magic), u32 body length (big-endian, at most kMaxRequestBodyBytes), then the body: u32 length
// and the host name as UTF-8 bytes (1 to kMaxHostNameBytes), u8 logon (Logon below), then the
// account name, its domain and the password, each as u32 length (at most kMaxCredentialBytes) and
// its bytes. An anonymous logon carries none of the three; a Kerberos logon no domain and no
// password; a password logon an account name. A request whose body is not consumed exactly by its
// contents, or that breaks these rules, is malformed.
// Reply, helper to pool: the four bytes "OSL2" (the earlier framing, without types, began "OSL1"),
// u32 body length (big-endian, at most kMaxBodyBytes), then the body: u8 status (0 listed, 1
// failed), u32 errno of the failure (0 when listed), u32 count of shares, and for each share u32
// length, the name as UTF-8 bytes and u8 type (ShareType.h). A reply whose body is not consumed
// exactly by its contents, or that names an unknown type, is malformed.
// Answer notes, helper to pool, any number of times between a request and its reply: the four bytes
// "OSA2" and u32 (big-endian): how many messages the host has sent so far for this request. The
// pool tells a host that answers slowly from one that has stopped answering by them.
// Give-up mark, pool to helper, while a listing runs: the four bytes "OSX2". The helper ends its
// connections to the host, so that its listing fails at once and it can take the next request; a
// mark that comes after the reply is skipped before the next request is read.
//
// Every field is length-prefixed, so no name can break the framing, and a helper that writes
// anything else is caught at its first four bytes.

#include "scanner/sharelister/Secret.h"
#include "scanner/sharelister/ShareType.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sharelister {

inline constexpr char kReplyMagic[4] = {'O', 'S', 'L', '2'};
inline constexpr char kRequestMagic[4] = {'O', 'S', 'Q', '2'};
inline constexpr std::uint32_t kMaxHostNameBytes = 4096;
// The SMB client library takes an account name, a domain and a password of at most 255 bytes each.
inline constexpr std::uint32_t kMaxCredentialBytes = 255;
inline constexpr std::size_t kRequestHeaderBytes = 8;
inline constexpr std::uint32_t kMaxRequestBodyBytes = 4 + kMaxHostNameBytes + 1 + 3 * (4 + kMaxCredentialBytes);
inline constexpr std::uint32_t kMaxBodyBytes = 16u << 20;
inline constexpr std::size_t kReplyHeaderBytes = 8;

enum class Status : std::uint8_t { Listed = 0, Failed = 1 };

// How the helper logs on to the host of a request.
enum class Logon : std::uint8_t {
    Anonymous = 0, // no account
    Kerberos = 1,  // the user's ticket, for the account name given (or the helper's user)
    Password = 2,  // the account name, its domain and the password given
};

struct Request {
    std::string host;
    Logon logon = Logon::Anonymous;
    std::string user;
    std::string domain;
    Secret password;
};

struct Share {
    std::string name;
    ShareType type = ShareType::Disk;
};

struct Reply {
    Status status = Status::Failed;
    std::uint32_t error = 0;
    std::vector<Share> shares;
};

inline void appendU32(std::string& out, std::uint32_t value) {
    out.push_back(char(value >> 24));
    out.push_back(char(value >> 16));
    out.push_back(char(value >> 8));
    out.push_back(char(value));
}

inline std::uint32_t readU32(std::string_view bytes, std::size_t at) {
    const auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(bytes[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Whether a request may be sent: every field within its bound, and only the fields its logon uses.
inline bool isWellFormed(const Request& request) {
    const auto fits = [](std::size_t size) { return size <= kMaxCredentialBytes; };
    if (request.host.empty() || request.host.size() > kMaxHostNameBytes || !fits(request.user.size()) ||
        !fits(request.domain.size()) || !fits(request.password.size()))
        return false;
    switch (request.logon) {
    case Logon::Anonymous:
        return request.user.empty() && request.domain.empty() && request.password.empty();
    case Logon::Kerberos:
        return request.domain.empty() && request.password.empty();
    case Logon::Password:
        return !request.user.empty();
    }
    return false;
}

// The bytes of a well-formed request, in one buffer that never grows while it is written, so
// that the only copy of the password outside `request` is the one the caller wipes after sending.
inline std::string encodeRequest(const Request& request) {
    const std::size_t bodyBytes =
        4 + request.host.size() + 1 + 4 + request.user.size() + 4 + request.domain.size() + 4 + request.password.size();
    std::string out;
    out.reserve(kRequestHeaderBytes + bodyBytes);
    out.append(kRequestMagic, sizeof kRequestMagic);
    appendU32(out, std::uint32_t(bodyBytes));
    appendU32(out, std::uint32_t(request.host.size()));
    out.append(request.host);
    out.push_back(char(request.logon));
    appendU32(out, std::uint32_t(request.user.size()));
    out.append(request.user);
    appendU32(out, std::uint32_t(request.domain.size()));
    out.append(request.domain);
    appendU32(out, std::uint32_t(request.password.size()));
    out.append(request.password.view());
    return out;
}

// The body length a request header announces, or nothing for a header that is not a request's.
inline std::optional<std::uint32_t> requestBodyBytes(std::string_view header) {
    if (header.size() != kRequestHeaderBytes || header.substr(0, 4) != std::string_view(kRequestMagic, 4))
        return std::nullopt;
    const std::uint32_t bodyBytes = readU32(header, 4);
    if (bodyBytes > kMaxRequestBodyBytes)
        return std::nullopt;
    return bodyBytes;
}

// Decodes a request's body; nothing for a malformed one.
inline std::optional<Request> decodeRequestBody(std::string_view body) {
    std::size_t at = 0;
    const auto field = [&](std::uint32_t most) -> std::optional<std::string_view> {
        if (body.size() - at < 4)
            return std::nullopt;
        const std::uint32_t length = readU32(body, at);
        at += 4;
        if (length > most || body.size() - at < length)
            return std::nullopt;
        const std::string_view bytes = body.substr(at, length);
        at += length;
        return bytes;
    };
    Request request;
    const std::optional<std::string_view> host = field(kMaxHostNameBytes);
    if (!host || at == body.size() || std::uint8_t(body[at]) > std::uint8_t(Logon::Password))
        return std::nullopt;
    request.host = *host;
    request.logon = Logon(body[at++]);
    const std::optional<std::string_view> user = field(kMaxCredentialBytes);
    const std::optional<std::string_view> domain = user ? field(kMaxCredentialBytes) : std::nullopt;
    const std::optional<std::string_view> password = domain ? field(kMaxCredentialBytes) : std::nullopt;
    if (!password || at != body.size())
        return std::nullopt;
    request.user = *user;
    request.domain = *domain;
    request.password = Secret(*password);
    if (!isWellFormed(request))
        return std::nullopt;
    return request;
}

inline std::string encodeReply(const Reply& reply) {
    std::string body;
    body.push_back(char(reply.status));
    appendU32(body, reply.error);
    appendU32(body, std::uint32_t(reply.shares.size()));
    for (const Share& share : reply.shares) {
        appendU32(body, std::uint32_t(share.name.size()));
        body.append(share.name);
        body.push_back(char(share.type));
    }
    std::string out(kReplyMagic, sizeof kReplyMagic);
    appendU32(out, std::uint32_t(body.size()));
    return out + body;
}

// How far a reply has arrived: its header tells how many bytes the whole reply takes.
inline constexpr char kAnswersMagic[4] = {'O', 'S', 'A', '2'};
inline constexpr char kGiveUpMark[4] = {'O', 'S', 'X', '2'};
inline constexpr std::size_t kAnswersNoteBytes = 8;

inline std::string encodeAnswersNote(std::uint32_t answers) {
    std::string out(kAnswersMagic, sizeof kAnswersMagic);
    appendU32(out, answers);
    return out;
}

// Takes the answer notes off the start of `received`, the last count going to `answers`. False
// while `received` holds only the start of a note: more must come before anything else is read.
inline bool takeAnswersNotes(std::string& received, std::optional<std::uint32_t>& answers) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t magicBytes = std::min(received.size() - at, sizeof kAnswersMagic);
        if (magicBytes == 0 ||
            std::string_view(received).substr(at, magicBytes) != std::string_view(kAnswersMagic, magicBytes))
            break;
        if (received.size() - at < kAnswersNoteBytes) {
            received.erase(0, at);
            return false;
        }
        answers = readU32(received, at + sizeof kAnswersMagic);
        at += kAnswersNoteBytes;
    }
    received.erase(0, at);
    return true;
}

enum class ReplyProgress { NeedMore, Complete, Malformed };

inline ReplyProgress replyProgress(std::string_view received) {
    const std::size_t magicBytes = std::min(received.size(), sizeof kReplyMagic);
    if (received.substr(0, magicBytes) != std::string_view(kReplyMagic, magicBytes))
        return ReplyProgress::Malformed;
    if (received.size() < kReplyHeaderBytes)
        return ReplyProgress::NeedMore;
    const std::uint32_t bodyBytes = readU32(received, 4);
    if (bodyBytes > kMaxBodyBytes)
        return ReplyProgress::Malformed;
    if (received.size() < kReplyHeaderBytes + bodyBytes)
        return ReplyProgress::NeedMore;
    if (received.size() > kReplyHeaderBytes + bodyBytes)
        return ReplyProgress::Malformed; // a helper answers each request once and then waits
    return ReplyProgress::Complete;
}

// Decodes a reply that replyProgress called Complete; nothing for a malformed body.
inline std::optional<Reply> decodeReplyBody(std::string_view body) {
    if (body.size() < 9)
        return std::nullopt;
    Reply reply;
    if (std::uint8_t(body[0]) > std::uint8_t(Status::Failed))
        return std::nullopt;
    reply.status = Status(body[0]);
    reply.error = readU32(body, 1);
    const std::uint32_t count = readU32(body, 5);
    std::size_t at = 9;
    if (count > (body.size() - at) / 5)
        return std::nullopt;
    reply.shares.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (body.size() - at < 4)
            return std::nullopt;
        const std::uint32_t length = readU32(body, at);
        at += 4;
        if (body.size() - at <= length)
            return std::nullopt;
        const std::uint8_t type = std::uint8_t(body[at + length]);
        if (type > std::uint8_t(sharelister::kLastShareType))
            return std::nullopt;
        reply.shares.push_back({std::string(body.substr(at, length)), ShareType(type)});
        at += length + 1;
    }
    if (at != body.size())
        return std::nullopt;
    return reply;
}

} // namespace sharelister
