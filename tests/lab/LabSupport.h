// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <thread>
#include <vector>

// What the lab tests and the scan benchmark know about the lab they run in (tests/lab/smb-lab.sh).
namespace lab {

// Whether this process runs inside the lab namespace that smb-lab.sh made for it: its network
// namespace is the one named by ORLISK_LAB_NS, and that namespace has no links but loopback and the
// lab's veth pair. Every lab program checks this first and refuses to run otherwise, so that nothing
// it does can reach a real network. `why` receives the reason when not.
bool insideLab(QString* why);

// One address of the lab.
struct Host {
    QString address; // dotted IPv4
    QString name;    // empty when the address has no name
    // The name is the address's reverse answer only ("ptr:NAME" in the table): the hosts file does
    // not hold it, and only a ReverseNameServer gives it.
    bool reverseOnly = false;
    QString server; // the smbd serving it; "-" when nothing listens, "silent" when nothing answers,
                    // "tarpit" for a tarpit while a Tarpit holds it, "staller" for a host that
                    // stalls after the negotiation while a Staller holds it, "slow" for a host that
                    // answers every step slowly while a SlowHost holds it (all refused otherwise)

    bool hasServer() const {
        return !isSilent() && !isTarpit() && !isStaller() && !isSlow() && server != QLatin1String("-");
    }
    bool isSilent() const { return server == QLatin1String("silent"); }
    bool isTarpit() const { return server == QLatin1String("tarpit"); }
    bool isStaller() const { return server == QLatin1String("staller"); }
    bool isSlow() const { return server == QLatin1String("slow"); }
};

// A host node as the scan shows it: the host name, then its shares in the server's order.
struct Node {
    QString host;
    QStringList shares;

    friend bool operator==(const Node&, const Node&) = default;
    friend bool operator<(const Node& a, const Node& b) {
        return a.host != b.host ? a.host < b.host : a.shares < b.shares;
    }
};

// The table the lab was built from (ORLISK_LAB_TABLE).
class Table {
public:
    // Reads the lab's table; an empty table with `error` set when that fails.
    static Table load(QString* error);

    const QList<Host>& hosts() const { return m_hosts; }
    QList<Host> named() const;
    // The addresses of the tarpit hosts.
    QStringList tarpits() const;
    // The addresses of the hosts that stall after the negotiation.
    QStringList stallers() const;
    // The addresses of the hosts that answer every step slowly.
    QStringList slowHosts() const;
    // The first address with a Samba server, or an empty text.
    QString firstServer() const;

    // The share names that a listing of `server` gives, in the server's order, IPC$ included.
    QStringList shares(const QString& server) const;
    // The same listing with each share's kind, as "KIND|NAME" lines; KIND is Disk, Printer or IPC.
    QStringList listing(const QString& server) const;

    // The nodes a scan of the whole lab must show, in no particular order: one per address that has
    // a name other than the fallback text "Неизвестно" and a server, or that is a slow host (listed
    // with the first server's shares).
    QList<Node> expectedNodes() const;

private:
    // The addresses of the hosts of one kind (Host::isTarpit, isStaller, isSlow).
    QStringList addressesOf(bool (Host::*kind)() const) const;

    QString m_path;
    QList<Host> m_hosts;
};

// Every lab program's first step: the lab's table once insideLab() has said yes. Outside the lab,
// or when the table cannot be read, an empty table, with `why` set ("refused: ..." outside it).
Table enterLab(QString* why);

// A thread that serves its owner's sockets until stop(): the served function watches stopFd() and
// returns once it turns readable, which stop() causes by closing the write end of a pipe. The read
// end stays open until this object goes, so that threads the served function starts may go on
// watching it.
class ServingThread {
public:
    ServingThread() = default;
    ~ServingThread();
    ServingThread(const ServingThread&) = delete;
    ServingThread& operator=(const ServingThread&) = delete;

    // Runs `serve` on a new thread; false, with no thread, when no pipe can be made.
    bool start(std::function<void()> serve);
    // Ends the thread and waits for it; nothing when it never started. The owner calls it before it
    // closes the sockets the thread serves.
    void stop();
    int stopFd() const { return m_stop[0]; }

private:
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// Tarpits on the given addresses of the lab, port 445, while it lives: each connection is accepted
// and never answered (what arrives is read and dropped), as the tarpits on real networks do to slow
// scanners down. One thread with one listening socket per address serves them all.
class Tarpit {
public:
    explicit Tarpit(const QStringList& addresses);
    ~Tarpit();
    Tarpit(const Tarpit&) = delete;
    Tarpit& operator=(const Tarpit&) = delete;

    // Whether every address listens; `error` says why not.
    bool listening() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    void serve();

    std::vector<int> m_listeners;
    QString m_error;
    ServingThread m_thread;
};

// The lab's name server while it lives: answers the reverse lookups of the given addresses (dotted
// IPv4) with the given names on 127.0.0.1:53 of the lab, where the lab's resolver asks for what its
// hosts file does not hold, and every other question with "no such name". One thread serves it.
class ReverseNameServer {
public:
    explicit ReverseNameServer(const QHash<QString, QByteArray>& names);
    ~ReverseNameServer();
    ReverseNameServer(const ReverseNameServer&) = delete;
    ReverseNameServer& operator=(const ReverseNameServer&) = delete;

    bool serving() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    void serve();

    QHash<QByteArray, QByteArray> m_answers; // "d.c.b.a.in-addr.arpa" -> name
    int m_socket = -1;
    QString m_error;
    ServingThread m_thread;
};

// Counts the IPv4 packets of the lab namespace, on every link, sent to an address outside a /24
// (loopback included), except the resolver's questions and answers on 127.0.0.1 port 53: whatever a
// program sends beyond the range it was given. One thread with a packet socket serves it.
class PacketSentinel {
public:
    explicit PacketSentinel(const QString& range24);
    ~PacketSentinel();
    PacketSentinel(const PacketSentinel&) = delete;
    PacketSentinel& operator=(const PacketSentinel&) = delete;

    bool watching() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // What was seen so far, one "PROTOCOL ADDRESS:PORT" per packet, in order.
    QStringList seen() const;
    void clear();

private:
    void watch();

    quint32 m_network = 0; // host byte order
    int m_socket = -1;
    QString m_error;
    mutable std::mutex m_mutex;
    QStringList m_seen;
    ServingThread m_thread;
};

// Listens on port 445 at the given addresses of the lab while it lives, and serves each connection
// it accepts on a thread of its own: `serve(client, stop)` owns the client socket (and closes it);
// `stop` turns readable when this object goes, which then waits for every connection's thread.
class ThreadPerConnection {
public:
    using Serve = std::function<void(int client, int stop)>;
    ThreadPerConnection(const QStringList& addresses, Serve serve);
    ~ThreadPerConnection();
    ThreadPerConnection(const ThreadPerConnection&) = delete;
    ThreadPerConnection& operator=(const ThreadPerConnection&) = delete;

    // Empty when every address listens, else why not.
    QString error() const { return m_error; }
    // The connections accepted.
    int accepted() const { return m_accepted; }

private:
    Serve m_serve;
    std::vector<int> m_listeners;
    QString m_error;
    std::atomic<int> m_accepted = 0;
    ServingThread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

// Hosts on the given addresses of the lab, port 445, while it lives, that answer the SMB negotiation
// and then stall: the first message of each connection goes to the real Samba server at `server`,
// whose answer comes back; from then on what arrives is read and dropped, and nothing is answered,
// as a server that hangs half-way does. Each connection is served by a thread of its own.
//
// The negotiation is asked of the server once for each kind of opening message (SMB1's, SMB2's) and
// its answer replayed to later connections, as a hung host's own network stack answers it: a
// thousand stalling hosts do not queue at one honest server, and their negotiations do not take the
// processor from the hosts the scan lists.
class Staller {
public:
    Staller(const QStringList& addresses, const QString& server);
    Staller(const Staller&) = delete;
    Staller& operator=(const Staller&) = delete;

    // Whether every address listens; `error` says why not.
    bool listening() const { return error().isEmpty(); }
    QString error() const { return m_connections ? m_connections->error() : m_error; }
    // The connections that got their negotiation answered.
    int negotiated() const { return m_negotiated; }
    // The connections accepted.
    int accepted() const { return m_connections ? m_connections->accepted() : 0; }

private:
    void serve(int client, int stop);

    sockaddr_in m_server{};
    QString m_error;
    std::atomic<int> m_negotiated = 0;
    std::mutex m_answersMutex;
    QHash<QByteArray, QByteArray> m_answers;          // opening message's protocol mark -> the server's answer
    std::optional<ThreadPerConnection> m_connections; // last: its threads end before what they use
};

// Hosts on the given addresses of the lab, port 445, while it lives, that answer every message,
// slowly: each connection is carried to the real Samba server at `server`, and each message the
// server sends back is held for `delay` before it goes on, as a host far away or under a heavy load
// answers. Each connection is served by a thread of its own.
class SlowHost {
public:
    SlowHost(const QStringList& addresses, const QString& server, std::chrono::milliseconds delay);
    SlowHost(const SlowHost&) = delete;
    SlowHost& operator=(const SlowHost&) = delete;

    bool listening() const { return error().isEmpty(); }
    QString error() const { return m_connections ? m_connections->error() : m_error; }
    // The answers passed on, each after the delay.
    int answered() const { return m_answered; }

private:
    void serve(int client, int stop);

    sockaddr_in m_server{};
    std::chrono::milliseconds m_delay;
    QString m_error;
    std::atomic<int> m_answered = 0;
    std::optional<ThreadPerConnection> m_connections; // last: its threads end before what they use
};

} // namespace lab
