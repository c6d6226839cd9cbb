// SPDX-License-Identifier: GPL-3.0-or-later
// The share-lister pool on POSIX systems: helpers started with posix_spawn, one socket pair each,
// standard input and output of the helper on the same socket. No event loop is involved: callers
// are worker threads that block in poll.

#include "scanner/sharelister/ShareListerPool.h"

#include "platform/core/posix/PollWait.h"
#include "scanner/sharelister/Framing.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sharelister {

using platform::pollUntil;

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting listing asks whether its caller still wants it.
constexpr std::chrono::milliseconds kAbandonCheck{50};
// How long a helper asked to give its listing up has to reply before it is ended.
constexpr std::chrono::milliseconds kGiveUpGrace{1000};

bool isAbandoned(const std::function<bool()>& abandoned) {
    return abandoned && abandoned();
}

struct Helper {
    pid_t pid = -1;
    int fd = -1; // our end of the helper's standard input and output
};

// A started helper, or nothing with the error number in `error`.
std::optional<Helper> spawnHelper(const QByteArray& program, int& error) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error = errno;
        return std::nullopt;
    }
    const int ours = ends[0];
    const int theirs = ends[1];

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, theirs, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, theirs, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The helper starts with default signal handling and nothing blocked, whatever the calling
    // worker thread has set up for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.constData(), &files, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    close(theirs);
    if (failed != 0) {
        error = failed;
        close(ours);
        return std::nullopt;
    }
    fcntl(ours, F_SETFL, fcntl(ours, F_GETFL) | O_NONBLOCK);
    return Helper{pid, ours};
}

void reap(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void kill9AndReap(const Helper& helper) {
    kill(helper.pid, SIGKILL);
    reap(helper.pid);
    close(helper.fd);
}

// What a helper shows of its work: the processor time its main thread, where the SMB client library
// runs, has used (in clock ticks) and whether it is running or waiting to run. (The helper's other
// thread, which only watches for answers of the host, wakes often and would look like work.) A helper that starts up,
// works through a reply or waits for the processor on a loaded machine shows one or the other; one that waits for a
// host that says nothing shows neither. Nothing when the system does not tell (no /proc).
struct Activity {
    unsigned long long ticks = 0;
    bool runnable = false;
};

std::optional<Activity> activityOf(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", int(pid), int(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[1024];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return std::nullopt;
    text[got] = '\0';
    // "PID (NAME) STATE PPID ...": the name may hold anything, so the fields start after its last ')'.
    const char* fields = std::strrchr(text, ')');
    if (!fields || fields[1] != ' ')
        return std::nullopt;
    char state = 0;
    unsigned long long user = 0, system = 0;
    if (std::sscanf(fields + 2, "%c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &user, &system) != 3)
        return std::nullopt;
    return Activity{user + system, state == 'R'};
}

// An idle helper has nothing to say; one that has (or has hung up) is not fit for a request.
bool looksIdle(const Helper& helper) {
    pollfd watch{helper.fd, POLLIN, 0};
    return poll(&watch, 1, 0) == 0;
}

bool sendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put > 0) {
            done += std::size_t(put);
        } else if (put < 0 && errno == EINTR) {
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!(pollUntil(fd, POLLOUT, deadline) & POLLOUT))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The helper's reply, or nothing when the helper broke the conversation (died, garbage), gave no
// reply by the deadline (timedOut) or the caller gave the listing up (given up). `answered` hears of
// each answer note, and may move the deadline on.
std::optional<Reply> receiveReply(int fd, Clock::time_point& deadline, const std::function<bool()>& abandoned,
                                  const std::function<void(std::uint32_t)>& answered, bool& timedOut, bool& givenUp) {
    std::string received;
    char chunk[16384];
    for (;;) {
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            received.append(chunk, std::size_t(got));
            std::optional<std::uint32_t> answers;
            const bool whole = takeAnswersNotes(received, answers);
            if (answers && answered)
                answered(*answers);
            if (!whole || received.empty())
                continue;
            switch (replyProgress(received)) {
            case ReplyProgress::Malformed:
                return std::nullopt;
            case ReplyProgress::Complete:
                return decodeReplyBody(std::string_view(received).substr(kReplyHeaderBytes));
            case ReplyProgress::NeedMore:
                break;
            }
        } else if (got == 0) {
            return std::nullopt;
        } else if (errno == EINTR) {
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const auto slice = abandoned ? std::min(deadline, Clock::now() + kAbandonCheck) : deadline;
            if (!(pollUntil(fd, POLLIN, slice) & (POLLIN | POLLHUP | POLLERR))) {
                if (isAbandoned(abandoned)) {
                    givenUp = true;
                    return std::nullopt;
                }
                if (Clock::now() < deadline)
                    continue;
                timedOut = true;
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
}

} // namespace

FailureReason failureReasonOf(int systemError) {
    switch (systemError) {
    case ECONNREFUSED:
        return FailureReason::Refused;
    case EACCES:
    case EPERM:
        return FailureReason::AccessDenied;
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETUNREACH:
    case ENETDOWN:
        return FailureReason::NoAnswer;
    default:
        return FailureReason::ProtocolFailure;
    }
}

class ShareListerPool::Impl {
public:
    explicit Impl(Options options)
        : m_options(std::move(options))
        , m_program(QFile::encodeName(m_options.program)) {}

    ~Impl() { shutDown(); }

    void shutDown() {
        std::unique_lock lock(m_mutex);
        if (m_closing)
            return;
        m_closing = true;
        // Running listings end as failures at once; their callers reap their own helpers.
        for (const Busy& busy : m_busy)
            kill(busy.pid, SIGKILL);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_inFlight == 0; });
        std::vector<Helper> idle = std::move(m_idle);
        lock.unlock();
        stopGently(idle);
    }

    ListingResult listShares(const Request& request, const std::function<bool()>& abandoned) {
        if (!isWellFormed(request))
            return ListingResult::failed(FailureReason::NotAsked, EINVAL);
        if (isAbandoned(abandoned) || !enter())
            return ListingResult::failed(FailureReason::Cancelled);
        ListingResult result = listWithHelper(request, abandoned);
        leave();
        return result;
    }

private:
    ListingResult listWithHelper(const Request& request, const std::function<bool()>& abandoned) {
        int startError = 0;
        const std::optional<Helper> helper = acquire(abandoned, startError);
        if (!helper) {
            if (closing() || isAbandoned(abandoned))
                return ListingResult::failed(FailureReason::Cancelled);
            return ListingResult::failed(FailureReason::NotAsked, startError);
        }
        const auto asked = Clock::now();
        const auto longest = asked + std::max(m_options.longest, m_options.deadline);
        auto deadline = asked + m_options.deadline;
        std::optional<Reply> reply;
        bool timedOut = false;
        bool givenUp = false;
        bool stalled = false;
        // The caller's giving up, and the judgement of a listing that makes no progress: quiet since
        // the request, or since the helper last showed it was working.
        auto quietSince = asked;
        int answers = 0;
        std::optional<Activity> seen = m_options.stalled ? activityOf(helper->pid) : std::nullopt;
        // Each answer of the host is progress: the listing's deadline moves on from it.
        const std::function<void(std::uint32_t)> answered = [&](std::uint32_t count) {
            const auto now = Clock::now();
            answers = int(std::min<std::uint32_t>(count, 1u << 20));
            quietSince = now;
            deadline = std::min(longest, std::max(deadline, now + m_options.deadline));
            noteAnswers(helper->pid, answers, now);
        };
        const std::function<bool()> giveUp = [&] {
            if (isAbandoned(abandoned))
                return true;
            if (!m_options.stalled)
                return false;
            const std::optional<Activity> now = activityOf(helper->pid);
            if (now && (now->runnable || !seen || now->ticks != seen->ticks))
                quietSince = Clock::now();
            seen = now;
            stalled = m_options.stalled(quietSince, answers);
            return stalled;
        };
        const bool watched = abandoned || m_options.stalled;
        std::string bytes = encodeRequest(request);
        const bool sent = sendAll(helper->fd, bytes, deadline);
        explicit_bzero(bytes.data(), bytes.size());
        if (sent)
            reply = receiveReply(helper->fd, deadline, watched ? giveUp : abandoned, answered, timedOut, givenUp);
        if (!reply) {
            // A helper past the deadline, or judged stalled, is stuck on a host that took the
            // connection and never answered (a tarpit, or a host that stalls after the
            // negotiation); the library's own timeouts end every other wait sooner. A listing
            // given up (stalled, or no longer wanted) is ended by the helper itself, which then
            // stays for the next host; one that does not reply soon after is ended.
            const bool kept = givenUp && !closing() && request.logon == Logon::Anonymous && endListing(*helper);
            if (kept)
                release(*helper);
            else
                discard(*helper);
            return ListingResult::failed(closing() || (givenUp && !stalled) ? FailureReason::Cancelled
                                         : timedOut || stalled              ? FailureReason::NoAnswer
                                                                            : FailureReason::HelperCrashed);
        }
        if (m_options.replied)
            m_options.replied(asked);
        // A helper that logged on with a password ends with its listing, so that nothing of the
        // password stays in a process that lists the next host. A Kerberos logon leaves nothing
        // that every helper could not read anyway (the user's credential cache), and its context
        // has ended with the listing: such a helper serves on, as an anonymous one does, rather
        // than costing each host of a realm a new process.
        if (request.logon != Logon::Password)
            release(*helper);
        else
            discard(*helper);
        if (reply->status != Status::Listed)
            return ListingResult::failed(failureReasonOf(int(reply->error)), int(reply->error));
        ShareListing shares;
        shares.reserve(qsizetype(reply->shares.size()));
        for (const Share& share : reply->shares)
            shares.append({QString::fromUtf8(share.name.data(), qsizetype(share.name.size())), share.type});
        return ListingResult::listed(std::move(shares));
    }

    // Asks a helper to give its listing up, and waits a moment for the failed reply that follows:
    // whether the helper is idle again.
    bool endListing(const Helper& helper) {
        const auto until = Clock::now() + kGiveUpGrace;
        if (!sendAll(helper.fd, std::string(kGiveUpMark, sizeof kGiveUpMark), until))
            return false;
        auto deadline = until;
        bool timedOut = false;
        bool givenUp = false;
        return receiveReply(helper.fd, deadline, {}, {}, timedOut, givenUp).has_value() && looksIdle(helper);
    }

    void noteAnswers(pid_t pid, int answers, Clock::time_point at) {
        const std::lock_guard lock(m_mutex);
        for (Busy& busy : m_busy) {
            if (busy.pid == pid) {
                busy.answers = answers;
                busy.answeredAt = at;
            }
        }
    }

    bool closing() {
        const std::lock_guard lock(m_mutex);
        return m_closing;
    }

    bool enter() {
        const std::lock_guard lock(m_mutex);
        if (m_closing)
            return false;
        ++m_inFlight;
        return true;
    }

    void leave() {
        const std::lock_guard lock(m_mutex);
        --m_inFlight;
        m_changed.notify_all();
    }

    // A helper for this caller alone: an idle one, a new one while fewer than the limit run, or the
    // next one to come free. Nothing when none can be started or the pool is closing.
    std::optional<Helper> acquire(const std::function<bool()>& abandoned, int& startError) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_closing || isAbandoned(abandoned))
                return std::nullopt;
            while (!m_idle.empty()) {
                const Helper helper = m_idle.back();
                m_idle.pop_back();
                if (looksIdle(helper)) {
                    m_busy.push_back({helper.pid, Clock::now()});
                    return helper;
                }
                // Died or spoke out of turn while waiting: replace it instead of failing a host.
                --m_running;
                lock.unlock();
                kill9AndReap(helper);
                lock.lock();
            }
            if (mayStartHelper()) {
                ++m_running;
                lock.unlock();
                const std::optional<Helper> helper = spawnHelper(m_program, startError);
                lock.lock();
                if (!helper || m_closing) {
                    --m_running;
                    m_changed.notify_all();
                    if (helper) {
                        lock.unlock();
                        kill9AndReap(*helper);
                    }
                    return std::nullopt;
                }
                m_busy.push_back({helper->pid, Clock::now()});
                return helper;
            }
            // Woken when a helper comes free; looks again now and then, as a busy helper that has
            // become stuck gives up its place without a word, and the caller may give up.
            m_changed.wait_for(lock, kAbandonCheck);
        }
    }

    void release(const Helper& helper) {
        std::unique_lock lock(m_mutex);
        forgetBusy(helper.pid);
        if (!m_closing) {
            m_idle.push_back(helper);
            m_changed.notify_all();
            return;
        }
        --m_running;
        lock.unlock();
        kill9AndReap(helper);
    }

    // A helper that broke the conversation gives up its place before it is ended: the next caller
    // starts a fresh helper at once instead of waiting until the broken one has gone.
    void discard(const Helper& helper) {
        {
            const std::lock_guard lock(m_mutex);
            forgetBusy(helper.pid);
            --m_running;
            m_changed.notify_all();
        }
        kill9AndReap(helper);
    }

    void forgetBusy(pid_t pid) {
        std::erase_if(m_busy, [pid](const Busy& busy) { return busy.pid == pid; });
    }

    // Whether another helper may start: fewer than the limit run apart from those stuck on a host
    // (busy for longer than a listing of a host that answers takes), and fewer than the hard limit
    // in all. A host that stalls after the negotiation so costs its helper's place only briefly.
    bool mayStartHelper() const {
        const auto now = Clock::now();
        const auto stuckSince = now - m_options.stuckAfter;
        const auto silentSince = now - m_options.stuckAfterNegotiation;
        const int stuck = int(std::count_if(m_busy.begin(), m_busy.end(), [&](const Busy& busy) {
            return busy.since < stuckSince || (busy.answers == 1 && busy.answeredAt < silentSince);
        }));
        const int extra = std::max(0, m_options.mostStuckHelpers);
        return m_running - stuck < m_options.helpers && m_running < m_options.helpers + extra;
    }

    // End of input asks each helper to leave; those still there after the grace are killed.
    void stopGently(std::vector<Helper>& helpers) {
        for (const Helper& helper : helpers)
            shutdown(helper.fd, SHUT_WR);
        const auto deadline = Clock::now() + m_options.shutdownGrace;
        std::erase_if(helpers, [&](const Helper& helper) {
            for (;;) {
                const pid_t done = waitpid(helper.pid, nullptr, WNOHANG);
                if (done == helper.pid || (done < 0 && errno != EINTR)) {
                    close(helper.fd);
                    return true;
                }
                if (Clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        for (const Helper& helper : helpers)
            kill9AndReap(helper);
    }

    const Options m_options;
    const QByteArray m_program;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Helper> m_idle;
    struct Busy {
        pid_t pid;
        Clock::time_point since;
        int answers = 0;                   // the host's answers so far
        Clock::time_point answeredAt = {}; // the latest of them
    };
    std::vector<Busy> m_busy; // helpers in a conversation, not yet reaped
    int m_running = 0;        // idle, busy and being started
    int m_inFlight = 0;       // callers inside listShares
    bool m_closing = false;
};

ShareListerPool::ShareListerPool(Options options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {}

ShareListerPool::~ShareListerPool() = default;

void ShareListerPool::shutDown() {
    m_impl->shutDown();
}

ListingResult ShareListerPool::listShares(const QString& hostName, const std::function<bool()>& abandoned) {
    Request request;
    request.host = hostName.toStdString();
    return m_impl->listShares(request, abandoned);
}

ListingResult ShareListerPool::listShares(const ListingRequest& listing, const std::function<bool()>& abandoned) {
    static_assert(std::uint8_t(LogonKind::Anonymous) == std::uint8_t(Logon::Anonymous) &&
                  std::uint8_t(LogonKind::Kerberos) == std::uint8_t(Logon::Kerberos) &&
                  std::uint8_t(LogonKind::Password) == std::uint8_t(Logon::Password));
    const SignIn& signIn = listing.signIn;
    Request request;
    request.host = listing.target.toStdString();
    switch (signIn.kind) {
    case LogonKind::Anonymous:
        break;
    case LogonKind::Kerberos:
        request.logon = Logon::Kerberos;
        request.user = signIn.user.toStdString();
        break;
    case LogonKind::Password:
        request.logon = Logon::Password;
        request.user = signIn.user.toStdString();
        request.domain = signIn.domain.toStdString();
        request.password = signIn.password;
        break;
    default:
        return ListingResult::failed(FailureReason::NotAsked, EINVAL);
    }
    return m_impl->listShares(request, abandoned);
}

QString ShareListerPool::defaultProgram() {
    static const QString name = QStringLiteral("orlisk-share-lister");
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + QLatin1Char('/') + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QFileInfo(folder + QStringLiteral("/../libexec/orlisk/") + name).absoluteFilePath();
}

} // namespace sharelister
