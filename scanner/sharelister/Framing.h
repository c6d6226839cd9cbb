// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The conversation between the scanner's share-lister pool and its helper program: plain C++ with
// no Qt, so that the helper stays small.
//
// Request, pool to helper: u32 length (big-endian, 1 to kMaxHostNameBytes), then the host name as
// UTF-8 bytes.
// Reply, helper to pool: the four bytes "OSL2" (the earlier framing, without types, began "OSL1"),
// u32 body length (big-endian, at most kMaxBodyBytes), then the body: u8 status (0 listed, 1
// failed), u32 errno of the failure (0 when listed), u32 count of shares, and for each share u32
// length, the name as UTF-8 bytes and u8 type (ShareType.h). A reply whose body is not consumed
// exactly by its contents, or that names an unknown type, is malformed.
//
// Every field is length-prefixed, so no name can break the framing, and a helper that writes
// anything else is caught at its first four bytes.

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
inline constexpr std::uint32_t kMaxHostNameBytes = 4096;
inline constexpr std::uint32_t kMaxBodyBytes = 16u << 20;
inline constexpr std::size_t kReplyHeaderBytes = 8;

enum class Status : std::uint8_t { Listed = 0, Failed = 1 };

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

inline std::string encodeRequest(std::string_view hostName) {
    std::string out;
    appendU32(out, std::uint32_t(hostName.size()));
    out.append(hostName);
    return out;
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
