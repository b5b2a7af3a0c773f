// Shared pieces of the network tests: a fixture that starts each test with the network down
// and default settings and checks that no socket outlives it, a plain loopback peer on POSIX
// sockets that the test drives itself, and bounded waits that keep the engine's pump going.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "app/main_window.h"
#include "network/network.h"
#include "platform/net/net.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "test_support.h"

namespace nettest {

constexpr int kLoopback = 0x0100007F;  // 127.0.0.1, first octet in the lowest byte
constexpr int kWaitMs = 3000;          // every wait of the tests ends within this

// Runs the engine's pump until the condition holds; false when the time ran out.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    uint32_t start = plat::MilliClock();
    while (!done()) {
        if (int(plat::MilliClock() - start) > timeoutMs) return false;
        PumpNetWorkMessages(0);
        plat::SleepMs(1);
    }
    return true;
}

// A free loopback port, found by binding to port 0.
inline int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t size = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size);
    close(fd);
    return ntohs(sa.sin_port);
}

// A listening socket on 127.0.0.1 at a port the system picks; the port goes to *port. A
// receive buffer given here holds for the connections taken in.
inline int ListenOnLoopback(int flags, int backlog, int* port, int receiveBuffer = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | flags, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd, backlog);
    socklen_t size = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size);
    *port = ntohs(sa.sin_port);
    return fd;
}

// A listener on 127.0.0.1 that answers no connect: its queue is full, and the system then
// drops further handshakes, so a connect to it waits for its whole time-out.
class SilentListener {
  public:
    SilentListener() {
        listener_ = ListenOnLoopback(0, 0, &port_);
        for (int i = 0; i < 8; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(uint16_t(port_));
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            fillers_.push_back(fd);
        }
    }
    ~SilentListener() { Close(); }
    void Close() {
        for (int fd : fillers_) close(fd);
        fillers_.clear();
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
    }
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A plain TCP peer on 127.0.0.1: it listens or connects, and sends and receives with
// bounded waits. Reads and writes pump the engine while they wait, since the engine moves
// its bytes only when it is pumped.
class Peer {
  public:
    ~Peer() { Close(); }

    // A receive buffer given here holds for the connections taken in (it is set before the
    // handshake, so the window follows it).
    int Listen(int receiveBuffer = 0) {
        int port = 0;
        listener_ = ListenOnLoopback(0, 64, &port, receiveBuffer);
        return port;
    }
    // Takes the next connection in (the engine is pumped while it waits).
    bool Accept() {
        bool ok = PumpUntil([&] {
            pollfd p{listener_, POLLIN, 0};
            return poll(&p, 1, 0) > 0;
        });
        if (!ok) return false;
        if (fd_ >= 0) close(fd_);
        fd_ = accept(listener_, nullptr, nullptr);
        return fd_ >= 0;
    }
    bool Connect(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{kWaitMs / 1000, 0};  // a connect nobody takes in ends too
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    void NoDelay() {
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    bool Send(const std::string& bytes) {
        size_t done = 0;
        uint32_t start = plat::MilliClock();
        while (done < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) done += size_t(n);
            if (int(plat::MilliClock() - start) > kWaitMs) return false;
            if (n <= 0) PumpNetWorkMessages(0);
        }
        return true;
    }
    // Exactly count bytes, or fewer when the time ran out or the engine ended the connection.
    std::string Receive(size_t count) {
        std::string out;
        std::vector<char> buffer(65536);
        uint32_t start = plat::MilliClock();
        while (out.size() < count && int(plat::MilliClock() - start) <= kWaitMs) {
            ssize_t n = recv(fd_, buffer.data(), std::min(buffer.size(), count - out.size()), MSG_DONTWAIT);
            if (n > 0) {
                out.append(buffer.data(), size_t(n));
                continue;
            }
            if (n == 0) break;
            PumpNetWorkMessages(0);
            plat::SleepMs(1);
        }
        return out;
    }
    // True once the engine has closed its side.
    bool SeesClosed() {
        return PumpUntil([&] {
            char c;
            return recv(fd_, &c, 1, MSG_DONTWAIT) == 0;
        });
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        if (listener_ >= 0) close(listener_);
        fd_ = listener_ = -1;
    }
    int fd() const { return fd_; }

  private:
    int listener_ = -1;
    int fd_ = -1;
};

inline std::string Frame(const std::string& payload) {
    uint32_t n = uint32_t(payload.size());
    std::string out = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    return out + payload;
}

// A fixture that starts with the network down and default settings, and ends by shutting
// it down; no socket of the layer may be left open.
class NetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plat::InitVideo());
        qvtest::StartFreshLog();
        ResetMainWindowState();
        sockets_ = plat::NetOpenSocketCount();
    }
    void TearDown() override {
        LockedShutdown();
        ResetMainWindowState();
        EXPECT_EQ(plat::NetOpenSocketCount(), sockets_);
    }
    static void LockedShutdown() {
        EnterLibraryLock();
        ShutdownNetWork();
        LeaveLibraryLock();
    }
    // A connection from the engine to the peer, which has taken it in.
    int ConnectTo(Peer& peer, int receiveBuffer = 0) {
        int port = peer.Listen(receiveBuffer);
        int handle = OpenNetWorkConnection(kLoopback, port);
        EXPECT_NE(handle, -1);
        EXPECT_TRUE(peer.Accept());
        return handle;
    }
    // A connection from the peer, taken in by the engine's listener.
    int AcceptFrom(Peer& peer) {
        int port = nettest::FreePort();
        EXPECT_EQ(StartNetWorkListening(port), 0);
        EXPECT_TRUE(peer.Connect(port));
        int handle = -1;
        EXPECT_TRUE(PumpUntil([&] { return (handle = TakeNewNetWorkHandle()) != -1; }));
        return handle;
    }
    static std::string Log() { return qvtest::ReadLog(); }
    static bool LogHas(const std::string& text) { return Log().find(text) != std::string::npos; }

  private:
    int sockets_ = 0;
};

}  // namespace nettest
