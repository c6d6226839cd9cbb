// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for orlisk-share-lister that speaks its framing without any SMB: the host name of each
// request says how it behaves, so that one pool can meet a well-behaved helper and a broken one in
// the same run.
//
//   PC1                  lists C$, IPC$, Docs
//   printers             lists one share of each type: Docs, LaserJet, COM1, IPC$
//   bad-type             lists a share of a type that does not exist
//   empty                lists nothing (and succeeds)
//   fail                 reports a failed listing (ECONNREFUSED)
//   fail:N               reports a failed listing with the error number N
//   odd-names            names that would break a text-based framing
//   many:N               N shares, share-0 ... share-(N-1)
//   pid                  lists its own process id
//   logon                lists how the request logs on: the kind (anonymous, kerberos, password),
//                        the account name, the domain and the password
//   barrier:DIR:N        leaves its pid in DIR, waits until N helpers have done so, lists its pid
//   quit-after           lists its pid, then leaves without waiting for the next request
//   stubborn             lists its pid; from then on ignores the end of its input
//   crash                aborts
//   hang                 never answers
//   spin:N               works the processor for N ms, then lists the host name itself
//   answers:N:MS         tells of N answers of its host, MS ms apart, then lists the host name
//                        itself; with N followed by "-" (answers:1-:MS) never replies after them
//   garbage              answers with something that is not a reply
//   truncated            starts a valid reply and dies in the middle of it
//   anything else        lists the host name itself

#include "scanner/sharelister/PipeIo.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// A stand-in that cannot answer has nothing left to do.
void writeAll(const std::string& bytes) {
    if (!sharelister::writeAll(STDOUT_FILENO, bytes))
        std::exit(1);
}

// Folders, but for IPC$, which is what its name says.
sharelister::Reply listed(const std::vector<std::string>& names) {
    sharelister::Reply reply{sharelister::Status::Listed, 0, {}};
    for (const std::string& name : names)
        reply.shares.push_back({name, name == "IPC$" ? sharelister::ShareType::Ipc : sharelister::ShareType::Disk});
    return reply;
}

std::string ownPid() {
    return std::to_string(getpid());
}

int filesIn(const std::string& folder) {
    int count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

void meetAtBarrier(const std::string& spec) {
    const auto colon = spec.rfind(':');
    const std::string folder = spec.substr(0, colon);
    const int expected = std::stoi(spec.substr(colon + 1));
    close(open((folder + "/" + ownPid()).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    while (filesIn(folder) < expected)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

int main() {
    bool stubborn = false;
    for (;;) {
        const std::optional<sharelister::Request> request = sharelister::readRequest(STDIN_FILENO);
        if (!request) {
            while (stubborn)
                pause();
            return 0;
        }
        const std::string& host = request->host;
        if (host == "PC1") {
            writeAll(sharelister::encodeReply(listed({"C$", "IPC$", "Docs"})));
        } else if (host == "empty") {
            writeAll(sharelister::encodeReply(listed({})));
        } else if (host == "fail") {
            writeAll(sharelister::encodeReply({sharelister::Status::Failed, ECONNREFUSED, {}}));
        } else if (startsWith(host, "fail:")) {
            writeAll(
                sharelister::encodeReply({sharelister::Status::Failed, std::uint32_t(std::stoi(host.substr(5))), {}}));
        } else if (host == "printers") {
            writeAll(sharelister::encodeReply({sharelister::Status::Listed,
                                               0,
                                               {{"Docs", sharelister::ShareType::Disk},
                                                {"LaserJet", sharelister::ShareType::Printer},
                                                {"COM1", sharelister::ShareType::Device},
                                                {"IPC$", sharelister::ShareType::Ipc}}}));
        } else if (host == "bad-type") {
            writeAll(sharelister::encodeReply({sharelister::Status::Listed, 0, {{"Docs", sharelister::ShareType(9)}}}));
        } else if (host == "odd-names") {
            writeAll(sharelister::encodeReply(
                listed({"", "two\nlines", std::string("nul\0byte", 8), "OSL1", "Документы", std::string(5000, 'x')})));
        } else if (startsWith(host, "many:")) {
            std::vector<std::string> names;
            for (int i = 0, n = std::stoi(host.substr(5)); i < n; ++i)
                names.push_back("share-" + std::to_string(i));
            writeAll(sharelister::encodeReply(listed(std::move(names))));
        } else if (host == "logon") {
            static const char* const kinds[] = {"anonymous", "kerberos", "password"};
            writeAll(sharelister::encodeReply(listed(
                {kinds[int(request->logon)], request->user, request->domain, std::string(request->password.view())})));
        } else if (host == "pid") {
            writeAll(sharelister::encodeReply(listed({ownPid()})));
        } else if (startsWith(host, "barrier:")) {
            meetAtBarrier(host.substr(8));
            writeAll(sharelister::encodeReply(listed({ownPid()})));
        } else if (host == "quit-after") {
            writeAll(sharelister::encodeReply(listed({ownPid()})));
            return 0;
        } else if (host == "stubborn") {
            stubborn = true;
            writeAll(sharelister::encodeReply(listed({ownPid()})));
        } else if (host == "crash") {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            std::abort();
        } else if (startsWith(host, "spin:")) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(host.substr(5)));
            volatile unsigned long long work = 0;
            while (std::chrono::steady_clock::now() < until)
                work = work + 1;
            writeAll(sharelister::encodeReply(listed({host})));
        } else if (startsWith(host, "answers:")) {
            const std::size_t colon = host.find(':', 8);
            const std::string count = host.substr(8, colon - 8);
            const auto gap = std::chrono::milliseconds(std::stoi(host.substr(colon + 1)));
            for (int i = 1, n = std::stoi(count); i <= n; ++i) {
                std::this_thread::sleep_for(gap);
                writeAll(sharelister::encodeAnswersNote(std::uint32_t(i)));
            }
            if (count.back() == '-') {
                for (;;)
                    pause();
            }
            writeAll(sharelister::encodeReply(listed({host})));
        } else if (host == "hang") {
            for (;;)
                pause();
        } else if (host == "garbage") {
            writeAll("HTTP/1.1 400 Bad Request\r\n\r\n");
        } else if (host == "truncated") {
            writeAll(sharelister::encodeReply(listed({"C$", "IPC$", "Docs"})).substr(0, 20));
            return 3;
        } else {
            writeAll(sharelister::encodeReply(listed({host})));
        }
    }
}
