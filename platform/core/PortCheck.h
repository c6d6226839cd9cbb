// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>
#include <functional>

namespace platform {

// What a port check found: whether the service answered; and when the check could not be made
// because the process ran short of descriptors, buffers, memory or local ports (a socket or a
// connection refused with EMFILE, ENFILE, ENOBUFS, ENOMEM or EAGAIN, or a lookup of the name without
// memory), the error number of that shortage. Such a check says nothing about the host.
struct PortAnswer {
    bool answered = false;
    int shortage = 0;
    bool operator==(const PortAnswer&) const = default;
};

// Whether a host, named as the system resolver knows it (IPv4 only), has a live service on a TCP
// port: it accepts a connection within `connectTimeout`, and once `request` has been written it
// answers within `answerTimeout`. Any byte back counts as an answer, and so does the end of the
// connection (a server that refuses the request has still answered); only silence does not, which
// is what a tarpit gives. A refused connection fails at once, a host that drops the SYNs after the
// connect timeout. The connection is closed again at once; what was answered is not read.
//
// An empty request skips the answer: the check ends as soon as the connection stands.
//
// Blocking and thread-safe; it needs no event loop, so worker threads call it directly.
PortAnswer answersOnTcpPort(const QByteArray& hostName, quint16 port, const QByteArray& request,
                            std::chrono::milliseconds connectTimeout, std::chrono::milliseconds answerTimeout);

// Until when to wait for an answer to a request that went out at `sent`.
using AnswerWait = std::function<std::chrono::steady_clock::time_point(std::chrono::steady_clock::time_point sent)>;

// The same with a wait for the answer that is judged as it goes: `answerUntil` is asked until when
// to wait once the request has gone out, and again each time that moment has come; the check gives
// up when it names a moment that has passed.
PortAnswer answersOnTcpPort(const QByteArray& hostName, quint16 port, const QByteArray& request,
                            std::chrono::milliseconds connectTimeout, const AnswerWait& answerUntil);

// What a check does with the answer to its request, read so far: reads on, takes it as the answer,
// or asks the host a second request, whose answer (a byte or the end of the connection, as above)
// then decides in the first one's place. A host that answers the opening of a protocol and then
// stalls (a server hung half-way, or one that does it on purpose) so shows as not answering.
struct FollowUp {
    enum class Step { ReadMore, Answered, Ask };
    Step step = Step::Answered;
    QByteArray request; // for Ask
};

// A request, the wait for its answer, and what its answer leads to.
struct PortQuestion {
    QByteArray request;
    AnswerWait answerUntil;
    // Told the answer read so far, each time more of it has come. Unset, the first byte decides. An
    // answer longer than kLongestFirstAnswer, or one that ends the connection, is an answer.
    std::function<FollowUp(QByteArrayView answer)> followUp;
    // The wait for the second request's answer, from the moment it went out.
    AnswerWait followUpUntil;
};
constexpr qsizetype kLongestFirstAnswer = 65536;

PortAnswer answersOnTcpPort(const QByteArray& hostName, quint16 port, std::chrono::milliseconds connectTimeout,
                            const PortQuestion& question);

} // namespace platform
