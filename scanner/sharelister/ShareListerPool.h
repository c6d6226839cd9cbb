// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scanner/sharelister/ShareListing.h"
#include "scanner/sharelister/SignIn.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace sharelister {

// Lists the shares of SMB hosts by name through a few long-lived helper processes
// (orlisk-share-lister), so that listings of different hosts run in parallel while the SMB client
// library, which is not thread-safe, runs single-threaded in each helper, and so that a crash or a
// hang inside it costs one listing instead of the scanner.
//
// listShares is called from many worker threads at once: it waits for a free helper, starting one
// when fewer than `helpers` run (not counting those stuck on a stalling host), hands it the host name and blocks until
// the reply. A helper that dies, answers garbage or passes the deadline is killed and replaced; only its own host
// fails.
class ShareListerPool {
public:
    struct Options {
        QString program; // the helper; see defaultProgram()
        int helpers = 8; // at most this many run at once
        // For one listing, from its request or from its host's latest answer, whichever is later...
        std::chrono::milliseconds deadline{15000};
        // ...and never longer than this from the request, however slowly the host goes on answering.
        std::chrono::milliseconds longest{60000};
        std::chrono::milliseconds shutdownGrace{1000}; // for helpers to leave on their own
        // A helper busy for longer than this is taken to be stuck on a host that stalls: it no
        // longer counts against `helpers`, and up to `mostStuckHelpers` more may start beside it.
        std::chrono::milliseconds stuckAfter{2000};
        // So is a helper whose host has answered the negotiation only, and then nothing for this long.
        std::chrono::milliseconds stuckAfterNegotiation{500};
        int mostStuckHelpers = 12;
        // Asked now and then from the listing's thread while a helper works on it, with the moment
        // since which the listing has been quiet (its request to the helper, the host's latest
        // answer, or the helper's last sign of work: processor time used, or waiting to run) and
        // how many messages the host has sent for it so far (one: it answered the negotiation
        // only). Yes gives the host up as unanswered and ends the helper at once, so that neither
        // its place nor its memory stays taken until the deadline. Unset, only the deadline ends a
        // listing.
        std::function<bool(std::chrono::steady_clock::time_point quietSince, int answers)> stalled;
        // Told from the listing's thread of every reply of a helper, with the moment its request
        // went out, so that what judges `stalled` knows how fast hosts reply.
        std::function<void(std::chrono::steady_clock::time_point asked)> replied;
    };

    explicit ShareListerPool(Options options);
    // Stops every helper (see shutDown).
    ~ShareListerPool();

    ShareListerPool(const ShareListerPool&) = delete;
    ShareListerPool& operator=(const ShareListerPool&) = delete;

    // The host's shares in the server's order, every type included, or why the host could not be
    // listed: the error the helper reports for its host (refused, no answer, a failed SMB
    // conversation), the deadline (no answer), a helper that broke the conversation (crashed), a
    // host not asked at all, or the pool's shutdown (cancelled).
    //
    // `abandoned`, when given, is asked now and then from the calling thread while the listing
    // waits for a helper or for its reply: once it says yes, the listing ends as cancelled, and a
    // helper busy with it is asked to give it up (and ended when it does not), so that its place
    // goes to the next caller at once.
    ListingResult listShares(const QString& hostName, const std::function<bool()>& abandoned = {});
    // The same for `request.target`, logging on as `request.signIn` says: anonymously, with the
    // user's Kerberos ticket for the account named, or with an account name, its domain and its
    // password. The password travels to the helper over its pipe only and is wiped there after use;
    // a helper that logged on with a password is ended after its listing, so that nothing of the
    // logon is left for the next host. A logon the helper cannot take (an account name, domain or
    // password longer than 255 bytes, a password logon without an account name) is not asked
    // (NotAsked). A host that does not list its shares to this logon fails as AccessDenied.
    ListingResult listShares(const ListingRequest& request, const std::function<bool()>& abandoned = {});

    // Stops every helper: end of input first, then a kill for those still there after the grace.
    // Listings still running return as cancelled before this returns; later ones are cancelled at
    // once.
    void shutDown();

    // The helper installed beside the running program (or in ../libexec/orlisk beside it).
    static QString defaultProgram();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sharelister
