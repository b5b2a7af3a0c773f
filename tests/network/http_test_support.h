// Servers for the HTTP tests, all on 127.0.0.1: a scripted server that the test serves in its
// own loop between steps of the transfers (no thread), and python3's http.server run as a
// child process over a temporary directory.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QvLib.h"
#include "base/library_lock.h"
#include "network/http.h"
#include "network_test_support.h"
#include "platform/system/system.h"

namespace httptest {

constexpr int kHttpWaitMs = 10000;  // every transfer of the tests ends within this

// A request as the server saw it, and what to answer.
struct Exchange {
    std::string request;  // request line and header, up to the blank line
    std::string body;     // a POST's body (by its Content-Length)
};
using Responder = std::function<std::string(const Exchange&)>;

// Each connection: read the request (and a POST's body), then send the responder's bytes,
// then close (unless holdOpen). Served a little at a time by Serve().
class ScriptedServer {
  public:
    explicit ScriptedServer(Responder responder) : responder_(std::move(responder)) {
        listener_ = nettest::ListenOnLoopback(SOCK_NONBLOCK, 128, &port_);
    }
    ~ScriptedServer() {
        for (Connection& c : connections_)
            if (c.fd >= 0) close(c.fd);
        close(listener_);
    }
    int port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::vector<Exchange>& exchanges() const { return exchanges_; }
    // Bytes sent per Serve() call and connection; 0 sends all that the socket takes.
    void SetTrickle(size_t bytes) { trickle_ = bytes; }
    void SetHoldOpen(bool hold) { holdOpen_ = hold; }

    // One round: take in new connections, read what came, send what is due. True when it
    // did something.
    bool Serve() {
        bool busy = false;
        for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
            connections_.emplace_back();
            connections_.back().fd = fd;
            busy = true;
        }
        for (Connection& c : connections_) {
            if (c.fd < 0) continue;
            char buffer[65536];
            ssize_t n;
            while ((n = recv(c.fd, buffer, sizeof buffer, 0)) > 0) {
                c.in.append(buffer, size_t(n));
                busy = true;
            }
            if (!c.answered && RequestComplete(c)) {
                c.out = responder_(c.exchange);
                exchanges_.push_back(c.exchange);
                c.answered = true;
            }
            if (c.answered && c.sent < c.out.size()) {
                size_t want = c.out.size() - c.sent;
                if (trickle_) want = std::min(want, trickle_);
                ssize_t m = send(c.fd, c.out.data() + c.sent, want, MSG_NOSIGNAL);
                if (m > 0) {
                    c.sent += size_t(m);
                    busy = true;
                }
            }
            if (c.answered && c.sent == c.out.size() && !holdOpen_) {
                close(c.fd);
                c.fd = -1;
                busy = true;
            }
        }
        return busy;
    }

  private:
    struct Connection {
        int fd = -1;
        std::string in, out;
        size_t sent = 0;
        bool answered = false;
        Exchange exchange;
    };
    static bool RequestComplete(Connection& c) {
        size_t end = c.in.find("\r\n\r\n");
        size_t skip = 4;
        size_t lf = c.in.find("\n\n");
        if (lf != std::string::npos && (end == std::string::npos || lf < end)) end = lf, skip = 2;
        if (end == std::string::npos) return false;
        std::string head = c.in.substr(0, end);
        size_t length = 0;
        size_t at = head.find("Content-Length: ");
        if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
        if (c.in.size() < end + skip + length) return false;
        c.exchange.request = head;
        c.exchange.body = c.in.substr(end + skip, length);
        return true;
    }

    Responder responder_;
    int listener_ = -1;
    int port_ = 0;
    size_t trickle_ = 0;
    bool holdOpen_ = false;
    std::vector<Connection> connections_;
    std::vector<Exchange> exchanges_;
};

// A 200 response with the body, and a Content-Length line unless told otherwise.
inline std::string Ok(const std::string& body, bool withLength = true) {
    std::string head = "HTTP/1.0 200 OK\r\nServer: test\r\n";
    if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

// Steps every transfer (as the message loop does) and serves the server, until the slot's
// transfer has ended; false when the time ran out.
inline bool RunTransfer(int slot, ScriptedServer* server) {
    uint32_t start = plat::MilliClock();
    while (GetHttpTransferResult(slot) == -1) {
        if (int(plat::MilliClock() - start) > kHttpWaitMs) return false;
        bool busy = server && server->Serve();
        EnterLibraryLock();
        StepAllHttpTransfers();
        LeaveLibraryLock();
        if (!busy) plat::SleepMs(1);
    }
    return true;
}

// python3 -m http.server over a directory, as a child process.
class PythonServer {
  public:
    explicit PythonServer(const std::string& directory, const std::string& script = "") {
        port_ = nettest::FreePort();
        std::string port = std::to_string(port_);
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // Debian's own interpreter (scripts/setup installs it); a version manager's shim on
            // the path would only add its start-up.
            const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
            if (script.empty())
                execlp(python, "python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1",
                       "--directory", directory.c_str(), nullptr);
            else
                execlp(python, "python3", "-c", script.c_str(), port.c_str(), nullptr);
            _exit(127);
        }
        // Ready once it takes a connection.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        uint32_t start = plat::MilliClock();
        while (int(plat::MilliClock() - start) < kHttpWaitMs) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sa.sin_port = htons(uint16_t(port_));
            bool up = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
            close(fd);
            if (up) {
                ready_ = true;
                break;
            }
            plat::SleepMs(20);
        }
    }
    ~PythonServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace httptest
