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

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "headless_engine.h"
#include "network/network.h"
#include "platform/system/system.h"

namespace {

// Measures what an engine listening on loopback costs per pass and per echo, and sets plain epoll
// servers beside it. In the idle and echo runs one thread plays both ends, so the loops poll
// non-blocking sockets and the engine moves when ProcessMessage is called; new connections then
// come out of TakeNewNetWorkHandle. The engine is started once per process, so a finished run
// releases its handles and makes one more pass before the next run uses the same engine. The last
// part puts both servers under a mix of badly behaved peers on a second thread and reports the
// same counters for both.
constexpr int kLoopback = 0x0100007F;
// Payload bytes of an echo frame, without the four-byte length before it. It must stay below 256,
// because FramedMessage writes it into a single byte.
constexpr int kMessage = 64;

// Room for both ends of every connection.
void RaiseDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit up to the hard one without privilege. 2000 connections
    // take 4000 descriptors here, since both ends live in this process, and a common soft limit is
    // 1024.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Returns at once, normally with the handshake still under way, so the connect result is not
// looked at. Callers learn that a peer is in by waiting for the server to accept it. TCP_NODELAY
// keeps small frames from being held back to be joined with later ones.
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
    // In the order the engine gave them out, which need not match the order of peers. The echo
    // works per handle, so nothing relies on a pairing.
    std::vector<int> handles;

    bool Start() {
        // The benchmark library may call a benchmark function several times while it settles the
        // iteration count, and each call makes a new Server. The static keeps the engine to one
        // start, and a failed start is remembered too.
        static bool started = [] {
            RaiseDescriptorLimit();
            StartHeadlessEngine(320, 240, true);
            return StartNetWorkListening(0) == 0;
        }();
        if (!started) return false;
        // Listening was asked for on port 0, which lets the system choose, so the real port is
        // read back from the listening socket.
        port = plat::NetLocalPort(NetWork().records[kListenSlot]->socket);
        return port > 0;
    }
    // Peers connect in small groups, so that the listener's queue never overflows.
    bool Connect(int count) {
        while (int(peers.size()) < count) {
            // The smaller of 64 and what is left: for 2000 peers, 31 groups of 64 and then one of
            // 16. A count of 0 skips the loop and succeeds.
            int group = count - int(peers.size()) < 64 ? count - int(peers.size()) : 64;
            for (int i = 0; i < group; ++i) peers.push_back(ConnectNonBlocking(port));
            for (int spins = 0; handles.size() < peers.size(); ++spins) {
                // The count of passes starts again for each group, so the limit bounds the wait
                // for one group and not for the whole number of peers.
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
        // Gives the engine a turn after the releases, so that this work is not timed in the next
        // benchmark's first pass.
        ProcessMessage();
    }
};

void BM_IdlePass(benchmark::State& state) {
    Server server;
    if (!server.Start() || !server.Connect(int(state.range(0)))) {
        state.SkipWithError("no connections");
        return;
    }
    // The library's clock runs during this loop alone, so connecting before it and releasing after
    // it are not counted.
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
        // DoNotOptimize uses the result, so the query cannot be dropped as dead code. With no
        // handles the frame is the bare pass.
        for (int h : server.handles) benchmark::DoNotOptimize(GetNetWorkDataLength(h));
    }
    server.Release();
}
BENCHMARK(BM_IdleServerPass)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

std::string FramedMessage() {
    // The length goes first, low byte first: 64 gives the bytes 64, 0, 0, 0, and the whole frame
    // is 68 bytes.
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
    // Bytes of the echo each peer has had so far in this iteration, by its index in peers.
    std::vector<int> answered(static_cast<size_t>(count));
    for (auto _ : state) {
        for (int fd : server.peers) send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        std::fill(answered.begin(), answered.end(), 0);
        int done = 0;
        while (done < count) {
            ProcessMessage();
            for (int h : server.handles) {
                // The handle deals in payload, so 64 is the mark here, while the peer's socket
                // sees 68 bytes each way. A negative length, which a failed handle gives, is
                // passed over as well.
                if (GetNetWorkDataLength(h) < kMessage) continue;
                NetWorkRecv(h, buffer.data(), kMessage);
                NetWorkSend(h, buffer.data(), kMessage);
            }
            for (int i = 0; i < count; ++i) {
                if (answered[size_t(i)] == int(frame.size())) continue;
                char in[256];
                // Asks for no more than the rest of the frame, so the count can reach 68 but never
                // pass it, and the equality tests hold. After 40 bytes, for example, it asks for
                // 28.
                ssize_t n = recv(server.peers[size_t(i)], in, frame.size() - size_t(answered[size_t(i)]),
                                 MSG_DONTWAIT);
                // The test for n > 0 must come first: recv gives -1 when nothing is there, and
                // adding that would spoil the count. A peer is counted as done once, as the check
                // above skips it from then on.
                if (n > 0 && (answered[size_t(i)] += int(n)) == int(frame.size())) done++;
            }
        }
    }
    server.Release();
}
BENCHMARK(BM_EchoPeers)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same echo between plain socket pairs, served by one epoll loop.
void BM_PlainEchoPeers(benchmark::State& state) {
    // A filtered run may start this benchmark without any Server having raised the limit, so it
    // does so itself.
    RaiseDescriptorLimit();
    int count = int(state.range(0));
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in sa is still 0, so the system picks a free one, and getsockname below writes it
    // back into sa.
    bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listener, 128);
    socklen_t size = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &size);
    int port = ntohs(sa.sin_port);
    std::vector<int> peers, served;
    int epoll = epoll_create1(0);
    while (int(peers.size()) < count) {
        peers.push_back(ConnectNonBlocking(port));
        // This listener blocks, so the call waits for the connection just begun. Taking them one
        // by one keeps the queue at a single entry.
        int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        epoll_event ev{};
        ev.events = EPOLLIN;
        // The index this socket is about to get in served, so it must be read before the push_back
        // below.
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
            // The sockets are level-triggered: those beyond the 256 that fit are reported by later
            // calls, so 2000 ready sockets take at least eight waits. The zero timeout returns at
            // once, because this same thread must also read the peers.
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

// ---------------------------------------------------------------- hostile peers

// Microseconds of the engine's monotonic clock.
uint64_t Now() {
    return plat::MicroClock();
}
double MsSince(uint64_t start) {
    return double(Now() - start) / 1000.0;
}

// Takes a copy, because it sorts. The index is the fraction of the size rounded down: ten values
// at 0.99 give 9, the largest. The clamp keeps a fraction of 1 inside the array, and an empty list
// gives 0.
double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// Good peers send whole frames and time the echoes. The others hold a connection silently, leave a
// frame unfinished or send random bytes.
enum class Kind { Idle, Slowloris, CutFrame, HugePrefix, Garbage, Good };

// The counts add up to 2000, the same number of connections as in the runs above. ConnectAll walks
// the table in order, so peers of one kind lie together in peers_.
struct Mix {
    Kind kind;
    int count;
} const kMix[] = {{Kind::Idle, 1000},      {Kind::Slowloris, 300}, {Kind::CutFrame, 300},
                  {Kind::HugePrefix, 200}, {Kind::Garbage, 170},   {Kind::Good, 30}};
constexpr int kHostileRunMs = 3000;

// Four bytes, low byte first, as the frames need: 5000 is 0x1388 and gives 88 13 00 00 in hex.
std::string Length(uint32_t n) {
    return {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
}

// The peers, driven by a thread of their own while the server under test runs on the main one.
class HostilePeers {
  public:
    explicit HostilePeers(int port) : port_(port) {}
    // Connects in groups, serving until each group is taken in, so that no backlog overflows;
    // false when the server stopped taking them.
    template <class Accepted, class Serve>
    bool ConnectAll(Accepted accepted, Serve serve) {
        for (const Mix& m : kMix) {
            for (int i = 0; i < m.count; ++i) {
                peers_.push_back(PeerState{ConnectNonBlocking(port_), m.kind});
                // Waits after every 64th peer, whatever its kind. With 2000 peers that leaves 16,
                // which the loop after the table waits for.
                if (peers_.size() % 64 != 0) continue;
                for (int spins = 0; accepted() < int(peers_.size()); ++spins)
                    if (spins > 100000)
                        return false;
                    else
                        serve();
            }
        }
        for (int spins = 0; accepted() < int(peers_.size()); ++spins)
            if (spins > 100000)
                return false;
            else
                serve();
        return true;
    }
    // Once Start has been called, Stop must come before this, since destroying a thread that was
    // not joined ends the program. If ConnectAll failed and Start was never called, there is no
    // thread to join.
    ~HostilePeers() {
        for (PeerState& p : peers_) close(p.fd);
    }
    int Count() const { return int(peers_.size()); }
    // The opening bytes are sent by the caller before the thread exists, so peers_ and random_ are
    // not used by two threads at once.
    void Start() {
        for (PeerState& p : peers_) Open(p);
        thread_ = std::thread([this] { Run(); });
    }
    // Call it before reading RoundTrips or Reconnects: the join is what makes the thread's plain
    // fields readable here without a lock.
    void Stop() {
        stop_ = true;
        thread_.join();
    }
    const std::vector<double>& RoundTrips() const { return roundTrips_; }
    int Reconnects() const { return reconnects_; }

  private:
    struct PeerState {
        int fd;
        Kind kind;
        // When the next timed send is due, in microseconds of Now. For a dropped peer it is the
        // time to reconnect. Good peers don't look at it.
        uint64_t next = 0;
        uint64_t pingAt = 0;
        // Bytes of the current echo received so far; an echo may come in several parts.
        int echoHeld = 0;
        bool waiting = false;
        bool dropped = false;
    };

    // What a peer says first.
    void Open(PeerState& p) {
        std::string first;
        if (p.kind == Kind::CutFrame) first = Length(5000) + std::string(100, 'c');
        if (p.kind == Kind::HugePrefix) first = Length(64u << 20);
        // At a byte every 50 ms, a promise of 1 MB would take over 14 hours to keep, so the frame
        // stays unfinished for the whole run.
        if (p.kind == Kind::Slowloris) first = Length(1u << 20);
        if (!first.empty()) send(p.fd, first.data(), first.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A random delay of 0 to 99 ms spreads the peers out, so that those of one kind don't all
        // send in the same turn.
        p.next = Now() + (random_() % 100) * 1000;
    }

    // Echoes are read as they come (one epoll set over the peers); timed sends go when due.
    void Run() {
        const std::string ping = Length(kMessage) + std::string(kMessage, 'g');
        std::vector<char> in(1 << 16);
        int epoll = epoll_create1(0);
        auto watch = [&](size_t index) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            // The index is stored, not the descriptor, because a peer gets a new descriptor when
            // it reconnects. peers_ does not grow while the thread runs, so an index keeps its
            // meaning.
            ev.data.u32 = uint32_t(index);
            epoll_ctl(epoll, EPOLL_CTL_ADD, peers_[index].fd, &ev);
        };
        for (size_t i = 0; i < peers_.size(); ++i) watch(i);
        auto sendPing = [&](PeerState& p) {
            // The clock starts when the socket has taken the whole ping. Otherwise waiting stays
            // false and the next turn tries again.
            if (send(p.fd, ping.data(), ping.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(ping.size())) {
                p.pingAt = Now();
                p.waiting = true;
            }
        };
        epoll_event ready[256];
        while (!stop_) {
            // Waits at most 1 ms, so timed sends and the stop flag are noticed soon without
            // keeping a core busy.
            int n = epoll_wait(epoll, ready, 256, 1);
            for (int i = 0; i < n; ++i) {
                size_t index = ready[i].data.u32;
                PeerState& p = peers_[index];
                // Everything that comes back is taken, so that no echo backs up.
                ssize_t got = recv(p.fd, in.data(), in.size(), MSG_DONTWAIT);
                // Zero bytes means the server closed the connection, and an error other than
                // "nothing there yet" means it is broken, for example by a reset.
                bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                // The order of the tests matters: echoHeld grows only for a Good peer with a ping
                // out. One ping is out at a time, so 68 bytes complete it.
                if (p.kind == Kind::Good && got > 0 && p.waiting &&
                    (p.echoHeld += int(got)) >= int(ping.size())) {
                    roundTrips_.push_back(double(Now() - p.pingAt) / 1000.0);
                    p.waiting = false;
                    p.echoHeld = 0;
                }
                if (ended) {
                    // Dropped for its garbage: it comes back with more a little later.
                    epoll_ctl(epoll, EPOLL_CTL_DEL, p.fd, nullptr);
                    // The socket has just left the epoll set, or its end would be reported at
                    // every wait. It stays open until the reconnect half a second later closes it.
                    p.dropped = true;
                    p.next = Now() + 500000;
                }
            }
            uint64_t now = Now();
            for (PeerState& p : peers_) {
                if (p.kind == Kind::Good) {
                    // The next ping goes as soon as the last echo is in, so a slow server gets
                    // fewer pings and round_trips falls with it.
                    if (!p.waiting) sendPing(p);
                    continue;
                }
                if (now < p.next) continue;
                if (p.dropped) {
                    close(p.fd);
                    p.fd = ConnectNonBlocking(port_);
                    p.dropped = false;
                    // The new socket is unknown to the epoll set and must be added under the same
                    // index, which is worked out from the peer's place in the array.
                    watch(size_t(&p - peers_.data()));
                    reconnects_++;
                }
                std::string bytes;
                switch (p.kind) {
                    case Kind::Slowloris:  // a byte every 50 ms
                        bytes = "s";
                        p.next = now + 50000;
                        break;
                    case Kind::HugePrefix:  // 4 KB of the promised 64 MB every 100 ms
                        bytes.assign(4096, 'h');
                        p.next = now + 100000;
                        break;
                    case Kind::Garbage:
                        for (int i = 0; i < 256; ++i) bytes.push_back(char(random_()));
                        p.next = now + 100000;
                        break;
                    default:
                        // Idle and CutFrame peers have no more to say, so the next turn is an hour
                        // away, far past the run. The cast matters: 3600 * 1000000 is 3.6 billion,
                        // more than an int holds.
                        p.next = now + uint64_t(3600) * 1000000;
                        break;
                }
                // Must not block, as this thread also times the Good peers' echoes. The result is
                // not used.
                if (!bytes.empty()) send(p.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        close(epoll);
    }

    int port_;
    std::vector<PeerState> peers_;
    std::thread thread_;
    // Atomic because the main thread sets it while the peers' thread reads it.
    std::atomic<bool> stop_{false};
    std::vector<double> roundTrips_;
    // A fixed seed, so the generator gives the same sequence of numbers in every run.
    std::minstd_rand random_{12345};
    int reconnects_ = 0;
};

void ReportHostile(benchmark::State& state, const std::vector<double>& passes,
                   const std::vector<double>& frames, const HostilePeers& peers, int live) {
    // The empty case is tested first, because max_element then returns the end, which must not be
    // read.
    state.counters["pass_max_ms"] = passes.empty() ? 0 : *std::max_element(passes.begin(), passes.end());
    state.counters["pass_p99_ms"] = Percentile(passes, 0.99);
    state.counters["frame_max_ms"] = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    state.counters["frame_p99_ms"] = Percentile(frames, 0.99);
    state.counters["rtt_p50_ms"] = Percentile(peers.RoundTrips(), 0.5);
    state.counters["rtt_p99_ms"] = Percentile(peers.RoundTrips(), 0.99);
    state.counters["round_trips"] = double(peers.RoundTrips().size());
    state.counters["live"] = live;
    state.counters["frames"] = double(frames.size());
    state.counters["reconnects"] = peers.Reconnects();
}

void BM_HostileServer(benchmark::State& state) {
    Server server;
    if (!server.Start()) {
        state.SkipWithError("no network");
        return;
    }
    std::vector<double> passes, frames;
    std::set<int> handles;
    std::vector<char> buffer(1 << 16);
    int live = 0;
    for (auto _ : state) {
        HostilePeers peers(server.port);
        // Every peer taken in before the clock starts.
        bool all = peers.ConnectAll([&] { return int(handles.size()); },
                                    [&] {
                                        // This pass and the loop below also serve as the waiting
                                        // step of ConnectAll, whose progress is the size of
                                        // handles.
                                        ProcessMessage();
                                        for (int h; (h = TakeNewNetWorkHandle()) != -1;) handles.insert(h);
                                    });
        if (!all) {
            state.SkipWithError("peers not taken in");
            break;
        }
        peers.Start();
        uint64_t end = Now() + uint64_t(kHostileRunMs) * 1000;
        while (Now() < end) {
            uint64_t frame = Now();
            ProcessMessage();
            // Covers ProcessMessage alone; the frame time taken at the end adds the handle work
            // and the echoes.
            passes.push_back(MsSince(frame));
            for (int h; (h = TakeNewNetWorkHandle()) != -1;) handles.insert(h);
            // New handles are put in before lost ones are taken out, so one that came and went
            // within a single pass does not stay. Erasing a handle that is not in the set does
            // nothing.
            for (int h; (h = TakeLostNetWorkHandle()) != -1;) handles.erase(h);
            for (auto it = handles.begin(); it != handles.end();) {
                int held = GetNetWorkDataLength(*it);
                if (held < 0) {  // failed for its garbage: the pass releases it
                    it = handles.erase(it);
                    continue;
                }
                // Everything that came goes back in one send, as the reference's echo does.
                if (held > int(buffer.size())) held = int(buffer.size());
                // Whatever exceeds the 64 KB buffer waits for the next frame. The echo goes out
                // only if NetWorkRecv gave 0, its success value.
                if (held > 0 && NetWorkRecv(*it, buffer.data(), held) == 0)
                    NetWorkSend(*it, buffer.data(), held);
                ++it;
            }
            frames.push_back(MsSince(frame));
        }
        // The peers' thread must be joined before the report reads its round trips.
        peers.Stop();
        live = int(handles.size());
        ReportHostile(state, passes, frames, peers, live);
    }
    for (int h : handles) ReleaseNetWorkHandle(h);
    ProcessMessage();
}
// One iteration is a whole timed run of three seconds plus the connecting. Without the fixed count
// the library would choose how often to repeat it.
BENCHMARK(BM_HostileServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: the same peers served by a bare epoll loop that echoes what it reads.
void BM_PlainHostileServer(benchmark::State& state) {
    RaiseDescriptorLimit();
    // Non-blocking, so that the accept loop below ends with -1 once the queue is empty instead of
    // waiting for another peer.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listener, 4096);
    socklen_t size = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &size);
    int epoll = epoll_create1(0);
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Here the event carries the descriptor itself, which lets the loop tell the listener from a
    // connection by comparing numbers.
    ev.data.fd = listener;
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &ev);
    std::vector<double> passes, frames;
    std::set<int> served;
    auto acceptAll = [&] {
        for (int fd; (fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.fd = fd;
            epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);
            served.insert(fd);
        }
    };
    for (auto _ : state) {
        HostilePeers peers(ntohs(sa.sin_port));
        if (!peers.ConnectAll([&] { return int(served.size()); }, acceptAll)) {
            state.SkipWithError("peers not taken in");
            break;
        }
        peers.Start();
        std::vector<char> in(1 << 16);
        epoll_event ready[256];
        uint64_t end = Now() + uint64_t(kHostileRunMs) * 1000;
        while (Now() < end) {
            uint64_t frame = Now();
            // Does not sleep, so a frame with nothing ready costs little more than this call.
            int n = epoll_wait(epoll, ready, 256, 0);
            for (int i = 0; i < n; ++i) {
                int fd = ready[i].data.fd;
                if (fd == listener) {
                    acceptAll();
                    continue;
                }
                ssize_t got = recv(fd, in.data(), in.size(), MSG_DONTWAIT);
                if (got > 0) {
                    send(fd, in.data(), size_t(got), MSG_NOSIGNAL | MSG_DONTWAIT);
                } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    served.erase(fd);
                    // Closing a socket's last descriptor also takes it out of the epoll set, so no
                    // separate removal is needed. Its number may come back with a later accept,
                    // and by then served no longer holds it.
                    close(fd);
                }
            }
            // Reading and echoing are one step here, with no separate pass, so both lists time the
            // same span and the pass and frame counters come out nearly equal.
            passes.push_back(MsSince(frame));
            frames.push_back(MsSince(frame));
        }
        peers.Stop();
        ReportHostile(state, passes, frames, peers, int(served.size()));
    }
    for (int fd : served) close(fd);
    close(epoll);
    close(listener);
}
BENCHMARK(BM_PlainHostileServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
