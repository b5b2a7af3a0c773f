// Many connections at once. An engine that listens holds N plain loopback peers:
// - BM_IdlePass: one pass of ProcessMessage with N idle connections; the reference is the
//   same pass with none (N = 0), printed beside it.
// - BM_IdleServerPass: a server's frame: the pass, then GetNetWorkDataLength on every handle.
//   The reference is the same frame with no connections.
// - BM_EchoPeers: every peer sends a frame and the program echoes each as it comes; one
//   iteration ends when every peer has its answer. The reference, BM_PlainEchoPeers, echoes
//   the same bytes between the same number of plain socket pairs with one epoll loop.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QvLib.h"
#include "headless_engine.h"
#include "network/network.h"

namespace {

constexpr int kLoopback = 0x0100007F;
constexpr int kMessage = 64;

// Room for both ends of every connection.
void RaiseDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int ConnectNonBlocking(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return fd;
}

// The engine started once for the run, listening; peers and their handles made per count.
struct Server {
    int port = 0;
    std::vector<int> peers;
    std::vector<int> handles;

    bool Start() {
        static bool started = [] {
            RaiseDescriptorLimit();
            StartHeadlessEngine(320, 240, true);
            return StartNetWorkListening(0) == 0;
        }();
        if (!started) return false;
        port = plat::NetLocalPort(NetWork().records[kListenSlot]->socket);
        return port > 0;
    }
    // Peers connect in small groups, so that the listener's queue never overflows.
    bool Connect(int count) {
        while (int(peers.size()) < count) {
            int group = count - int(peers.size()) < 64 ? count - int(peers.size()) : 64;
            for (int i = 0; i < group; ++i) peers.push_back(ConnectNonBlocking(port));
            for (int spins = 0; handles.size() < peers.size(); ++spins) {
                if (spins > 100000) return false;
                ProcessMessage();
                for (int h; (h = TakeNewNetWorkHandle()) != -1;) handles.push_back(h);
            }
        }
        return true;
    }
    void Release() {
        for (int fd : peers) close(fd);
        for (int h : handles) ReleaseNetWorkHandle(h);
        peers.clear();
        handles.clear();
        ProcessMessage();
    }
};

void BM_IdlePass(benchmark::State& state) {
    Server server;
    if (!server.Start() || !server.Connect(int(state.range(0)))) {
        state.SkipWithError("no connections");
        return;
    }
    for (auto _ : state) ProcessMessage();
    server.Release();
}
BENCHMARK(BM_IdlePass)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_IdleServerPass(benchmark::State& state) {
    Server server;
    if (!server.Start() || !server.Connect(int(state.range(0)))) {
        state.SkipWithError("no connections");
        return;
    }
    for (auto _ : state) {
        ProcessMessage();
        for (int h : server.handles) benchmark::DoNotOptimize(GetNetWorkDataLength(h));
    }
    server.Release();
}
BENCHMARK(BM_IdleServerPass)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

std::string FramedMessage() {
    std::string out = {char(kMessage), 0, 0, 0};
    out.append(kMessage, 'm');
    return out;
}

void BM_EchoPeers(benchmark::State& state) {
    Server server;
    int count = int(state.range(0));
    if (!server.Start() || !server.Connect(count)) {
        state.SkipWithError("no connections");
        return;
    }
    const std::string frame = FramedMessage();
    std::vector<char> buffer(kMessage);
    std::vector<int> answered(static_cast<size_t>(count));
    for (auto _ : state) {
        for (int fd : server.peers) send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        std::fill(answered.begin(), answered.end(), 0);
        int done = 0;
        while (done < count) {
            ProcessMessage();
            for (int h : server.handles) {
                if (GetNetWorkDataLength(h) < kMessage) continue;
                NetWorkRecv(h, buffer.data(), kMessage);
                NetWorkSend(h, buffer.data(), kMessage);
            }
            for (int i = 0; i < count; ++i) {
                if (answered[size_t(i)] == int(frame.size())) continue;
                char in[256];
                ssize_t n = recv(server.peers[size_t(i)], in, frame.size() - size_t(answered[size_t(i)]),
                                 MSG_DONTWAIT);
                if (n > 0 && (answered[size_t(i)] += int(n)) == int(frame.size())) done++;
            }
        }
    }
    server.Release();
}
BENCHMARK(BM_EchoPeers)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same echo between plain socket pairs, served by one epoll loop.
void BM_PlainEchoPeers(benchmark::State& state) {
    RaiseDescriptorLimit();
    int count = int(state.range(0));
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listener, 128);
    socklen_t size = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &size);
    int port = ntohs(sa.sin_port);
    std::vector<int> peers, served;
    int epoll = epoll_create1(0);
    while (int(peers.size()) < count) {
        peers.push_back(ConnectNonBlocking(port));
        int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = uint32_t(served.size());
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
        served.push_back(fd);
    }
    const std::string frame = FramedMessage();
    std::vector<int> answered(static_cast<size_t>(count));
    for (auto _ : state) {
        for (int fd : peers) send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        std::fill(answered.begin(), answered.end(), 0);
        int done = 0;
        epoll_event ready[256];
        while (done < count) {
            int n = epoll_wait(epoll, ready, 256, 0);
            for (int i = 0; i < n; ++i) {
                char in[256];
                int fd = served[ready[i].data.u32];
                ssize_t got = recv(fd, in, sizeof in, MSG_DONTWAIT);
                if (got > 0) send(fd, in, size_t(got), MSG_NOSIGNAL);
            }
            for (int i = 0; i < count; ++i) {
                if (answered[size_t(i)] == int(frame.size())) continue;
                char in[256];
                ssize_t got =
                    recv(peers[size_t(i)], in, frame.size() - size_t(answered[size_t(i)]), MSG_DONTWAIT);
                if (got > 0 && (answered[size_t(i)] += int(got)) == int(frame.size())) done++;
            }
        }
    }
    for (int fd : peers) close(fd);
    for (int fd : served) close(fd);
    close(epoll);
    close(listener);
}
BENCHMARK(BM_PlainEchoPeers)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
