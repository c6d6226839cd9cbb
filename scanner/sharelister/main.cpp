// SPDX-License-Identifier: GPL-3.0-or-later
// orlisk-share-lister: lists the shares of hosts for the scanner, one host per request.
//
// The SMB client library cannot be used from several threads of one process, and a fault inside it
// must not take the scanner down, so the scanner keeps a few of these helpers and talks to each over
// its standard input and output (framing in Framing.h beside this file). The SMB client library runs
// on the main thread only; a second thread merely watches the helper's connections and tells the
// scanner each time the host has sent more, so that a host that answers slowly is told from one
// that stopped answering. The helper lives until its input ends.

#include "scanner/sharelister/HelperRules.h"
#include "scanner/sharelister/PipeIo.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libsmbclient.h>
#include <linux/tcp.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A listing that takes longer than this is stuck inside the library; the helper ends itself rather
// than linger, also when nobody is left to kill it.
constexpr unsigned kStuckListingSeconds = 120;

// Names are resolved by the system resolver only (a NetBIOS broadcast costs half a second per host),
// and SMB2 and newer are spoken (SMB1 only as ShareLister::open says). The library's name cache
// lives in a database of its own, shared by every Samba client of the machine, and is consulted
// before the resolver: its folders point where no folder can ever be made, so that the helper
// neither reads stale addresses from it nor stores anything.
constexpr char kClientConfiguration[] = "[global]\n"
                                        "\tname resolve order = host\n"
                                        "\tdisable netbios = yes\n"
                                        "\tclient min protocol = SMB2\n"
                                        "\tname cache timeout = 0\n"
                                        "\tlock directory = /dev/null/orlisk\n"
                                        "\tcache directory = /dev/null/orlisk\n"
                                        "\tstate directory = /dev/null/orlisk\n";

// What the authentication callback hands the library for the listing under way: nothing for an
// anonymous logon (user and password stay empty, and the host maps the caller to its guest),
// otherwise the account of the request.
struct Logon {
    const sharelister::Request* request = nullptr;
    std::string kerberosUser; // the account a Kerberos logon names when the request names none
    bool didNotFit = false;   // a field was longer than the library takes: nothing was handed over
};

bool copyInto(char* to, int size, std::string_view from) {
    if (size <= 0 || from.size() >= std::size_t(size))
        return false;
    std::memcpy(to, from.data(), from.size());
    to[from.size()] = '\0';
    return true;
}

// The library asks for the account each time it connects to a server: the request's account, or
// none. The helper never asks anybody.
void logOn(SMBCCTX* context, const char*, const char*, char* workgroup, int workgroupSize, char* user, int userSize,
           char* password, int passwordSize) {
    if (userSize > 0)
        user[0] = '\0';
    if (passwordSize > 0)
        password[0] = '\0';
    auto* logon = static_cast<Logon*>(smbc_getOptionUserData(context));
    if (!logon || !logon->request)
        return;
    const sharelister::Request& request = *logon->request;
    switch (request.logon) {
    case sharelister::Logon::Anonymous:
        return;
    case sharelister::Logon::Kerberos:
        // A name with an empty password: the library then logs on with the ticket instead of
        // anonymously.
        if (!copyInto(user, userSize, request.user.empty() ? logon->kerberosUser : request.user))
            logon->didNotFit = true;
        return;
    case sharelister::Logon::Password:
        if (!copyInto(user, userSize, request.user) || !copyInto(password, passwordSize, request.password.view()) ||
            (!request.domain.empty() && !copyInto(workgroup, workgroupSize, request.domain))) {
            logon->didNotFit = true;
            if (userSize > 0)
                user[0] = '\0';
            if (passwordSize > 0)
                explicit_bzero(password, std::size_t(passwordSize));
        }
        return;
    }
}

// The name of the user the helper runs as, for a Kerberos logon whose request names no account.
std::string ownUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return {};
}

// The configuration is handed to the library as a file that exists in memory only.
class InMemoryConfiguration {
public:
    InMemoryConfiguration() {
        m_fd = memfd_create("orlisk-share-lister.conf", MFD_CLOEXEC);
        if (m_fd >= 0 && sharelister::writeAll(m_fd, kClientConfiguration))
            m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~InMemoryConfiguration() {
        if (m_fd >= 0)
            close(m_fd);
    }
    InMemoryConfiguration(const InMemoryConfiguration&) = delete;
    InMemoryConfiguration& operator=(const InMemoryConfiguration&) = delete;

    const std::string& path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

// One client context of the library, set up for one kind of logon.
class ShareLister {
public:
    explicit ShareLister(sharelister::Logon kind, Logon& logon) {
        m_context = smbc_new_context();
        if (!m_context)
            return;
        // Before anything else: the configuration is read once per process, and ours must win over
        // the user's and the system's.
        if (m_configuration.path().empty() || smbc_setConfiguration(m_context, m_configuration.path().c_str()) != 0) {
            m_setupError = errno ? errno : EINVAL;
            return;
        }
        smbc_setDebug(m_context, 0);
        smbc_setOptionDebugToStderr(m_context, true);
        smbc_setOptionUserData(m_context, &logon);
        smbc_setFunctionAuthDataWithContext(m_context, logOn);
        // Kerberos only where the request asks for it, and then never an NTLM logon with the
        // account name and an empty password instead (a domain could count it as a wrong password
        // and lock the account). A host that refuses the ticket, or cannot be given one, is still
        // asked anonymously, so that hosts with a guest share list as they do without a ticket. A
        // password logon is not retried anonymously: a refused password fails the listing instead
        // of looking like a successful logon. No credentials are cached.
        smbc_setOptionUseKerberos(m_context, kind == sharelister::Logon::Kerberos);
        smbc_setOptionFallbackAfterKerberos(m_context, false);
        smbc_setOptionNoAutoAnonymousLogin(m_context, kind == sharelister::Logon::Password);
        smbc_setOptionUseCCache(m_context, false);
        useModernDialects();
        if (!smbc_init_context(m_context)) {
            m_setupError = errno ? errno : EINVAL;
            return;
        }
        m_ready = true;
    }
    ~ShareLister() {
        if (m_context)
            smbc_free_context(m_context, true);
    }
    ShareLister(const ShareLister&) = delete;
    ShareLister& operator=(const ShareLister&) = delete;

    sharelister::Reply list(const std::string& hostName) {
        sharelister::Reply reply;
        if (!m_ready) {
            reply.error = std::uint32_t(m_setupError ? m_setupError : ENOMEM);
            return reply;
        }
        int error = 0;
        SMBCFILE* dir = open(sharelister::shareListUrl(hostName), error);
        if (!dir) {
            reply.error = std::uint32_t(error);
            return reply;
        }
        const auto readdir = smbc_getFunctionReaddir(m_context);
        while (const smbc_dirent* entry = readdir(m_context, dir)) {
            if (const std::optional<sharelister::ShareType> type = sharelister::shareTypeOf(entry->smbc_type))
                reply.shares.push_back({static_cast<const char*>(entry->name), *type});
        }
        smbc_getFunctionClosedir(m_context)(m_context, dir);
        forgetServers();
        reply.status = sharelister::Status::Listed;
        return reply;
    }

private:
    // The host's listing, asked over the highest dialect from SMB2 up that both sides speak. A host
    // that speaks only SMB1 (older Windows, many NAS boxes and printers) ends the connection at that
    // negotiation; it is asked once more over SMB1's NT1 dialect, for its share list only, so that
    // every other host costs exactly what it did before. Nothing is ever read or written over SMB1.
    SMBCFILE* open(const std::string& url, int& error) {
        errno = 0;
        SMBCFILE* dir = smbc_getFunctionOpendir(m_context)(m_context, url.c_str());
        error = errno ? errno : EIO;
        if (dir)
            return dir;
        forgetServers();
        if (!sharelister::retriesOverFirstDialect(error))
            return nullptr;
        // The dialect limits are the library's global settings, read at each new connection.
        smbc_setOptionProtocols(m_context, "NT1", "NT1");
        errno = 0;
        dir = smbc_getFunctionOpendir(m_context)(m_context, url.c_str());
        error = errno ? errno : EIO;
        useModernDialects();
        if (!dir)
            forgetServers();
        return dir;
    }

    void useModernDialects() { smbc_setOptionProtocols(m_context, "SMB2_02", "SMB3"); }

    // Each listing asks its host afresh: no connection is kept to a host that may have changed its
    // address or gone by the next scan, and idle helpers hold no connections open.
    void forgetServers() { smbc_getFunctionPurgeCachedServers(m_context)(m_context); }

    InMemoryConfiguration m_configuration;
    SMBCCTX* m_context = nullptr;
    bool m_ready = false;
    int m_setupError = 0;
};

// Lists one host as its request says. Anonymous listings share one long-lived context; a listing
// with an account gets a context of its own that ends with it, so that no connection, session or
// credential of one host's logon is there for the next host. (The anonymous context lives from the
// start, so that the library stays set up while the others come and go.)
sharelister::Reply listHost(ShareLister& anonymous, const sharelister::Request& request,
                            const std::string& kerberosUser) {
    if (request.logon == sharelister::Logon::Anonymous)
        return anonymous.list(request.host);
    Logon logon{&request, kerberosUser, false};
    sharelister::Reply reply;
    {
        ShareLister signedIn(request.logon, logon);
        reply = signedIn.list(request.host);
    }
    if (logon.didNotFit)
        reply = {sharelister::Status::Failed, std::uint32_t(ENAMETOOLONG), {}};
    return reply;
}

// While a listing runs, tells the scanner how many messages its host has sent so far: the segments
// with data received on the helper's TCP connections, counted each time it looks, and sent as an
// answer note (Framing.h) whenever the count has grown. Replies go out through it too, so that no
// note ever follows a reply.
class AnswerWatch {
public:
    explicit AnswerWatch(int replies)
        : m_replies(replies)
        , m_thread([this] { watch(); }) {}
    ~AnswerWatch() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    void begin() {
        const std::lock_guard lock(m_mutex);
        m_givenUp = false;
        m_seen.clear();
        m_answers = 0;
        m_reported = 0;
        m_busy = true;
    }
    bool reply(const std::string& bytes) {
        const std::lock_guard lock(m_mutex);
        m_busy = false;
        return sharelister::writeAll(m_replies, bytes);
    }

private:
    static constexpr std::chrono::milliseconds kLookEvery{40};
    // The library's sockets are among the first descriptors; no more are looked at.
    static constexpr int kMostDescriptors = 64;

    void watch() {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            m_changed.wait_for(lock, kLookEvery);
            if (!m_busy || m_stop)
                continue;
            if (!m_givenUp && giveUpAsked()) {
                m_givenUp = true;
            }
            if (m_givenUp) {
                // Every connection to the host ends: the library's waits end with an error, and so
                // does a retry that opens a new one.
                for (int fd = 3; fd < kMostDescriptors; ++fd) {
                    tcp_info info{};
                    socklen_t size = sizeof info;
                    if (fd != m_replies && getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0)
                        shutdown(fd, SHUT_RDWR);
                }
                continue;
            }
            count();
            if (m_answers > m_reported) {
                m_reported = m_answers;
                sharelister::writeAll(m_replies, sharelister::encodeAnswersNote(m_reported));
            }
        }
    }

    // Adds what each connection received since the last look; a connection that closed and whose
    // descriptor was taken again counts afresh.
    void count() {
        for (int fd = 3; fd < kMostDescriptors; ++fd) {
            if (fd == m_replies)
                continue;
            tcp_info info{};
            socklen_t size = sizeof info;
            if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
                size < offsetof(tcp_info, tcpi_data_segs_in) + sizeof info.tcpi_data_segs_in)
                continue;
            const std::uint32_t now = info.tcpi_data_segs_in;
            std::uint32_t& before = m_seen[fd];
            m_answers += now >= before ? now - before : now;
            before = now;
        }
    }

    // Whether the scanner has sent the give-up mark; it is taken off the input then.
    static bool giveUpAsked() {
        char mark[sizeof sharelister::kGiveUpMark];
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) != 1 ||
            recv(STDIN_FILENO, mark, sizeof mark, MSG_PEEK | MSG_DONTWAIT) != ssize_t(sizeof mark) ||
            std::memcmp(mark, sharelister::kGiveUpMark, sizeof mark) != 0)
            return false;
        return recv(STDIN_FILENO, mark, sizeof mark, 0) == ssize_t(sizeof mark);
    }

    const int m_replies;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, std::uint32_t> m_seen;
    std::uint32_t m_answers = 0;
    std::uint32_t m_reported = 0;
    bool m_busy = false;
    bool m_givenUp = false;
    bool m_stop = false;
    std::thread m_thread;
};

// Skips give-up marks that came after the reply they were meant for; false once the input ends.
void skipLateGiveUps() {
    char mark[sizeof sharelister::kGiveUpMark];
    while (recv(STDIN_FILENO, mark, sizeof mark, MSG_PEEK | MSG_WAITALL) == ssize_t(sizeof mark) &&
           std::memcmp(mark, sharelister::kGiveUpMark, sizeof mark) == 0) {
        if (recv(STDIN_FILENO, mark, sizeof mark, 0) != ssize_t(sizeof mark))
            return;
    }
}

} // namespace

int main() {
    // Replies go to a private copy of standard output; whatever the library prints lands on
    // standard error instead of in the middle of a reply.
    const int replies = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (replies < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;

    const std::string kerberosUser = ownUserName();
    Logon anonymousLogon;
    ShareLister anonymous(sharelister::Logon::Anonymous, anonymousLogon);
    AnswerWatch answers(replies);
    for (;;) {
        skipLateGiveUps();
        std::optional<sharelister::Request> request = sharelister::readRequest(STDIN_FILENO);
        if (!request)
            break;
        alarm(kStuckListingSeconds);
        answers.begin();
        const sharelister::Reply reply = listHost(anonymous, *request, kerberosUser);
        alarm(0);
        request->password.wipe();
        if (!answers.reply(sharelister::encodeReply(reply)))
            return 1;
    }
    return 0;
}
