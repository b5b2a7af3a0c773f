// 256 MB from one network handle to another over loopback in framed mode, sent in pieces of
// 1 MB (and of 256 KB) and taken as it arrives, both ends pumped by one thread. Two references:
// a plain loopback TCP pair moving the same bytes in the same pieces with non-blocking send and
// a recv of whatever is there, and the same pair carrying the pieces as messages framed by hand
// (a 4-byte length, then the piece), the receiver taking a message's length and then no more
// than the rest of that message, as a program on plain sockets that keeps messages apart does.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "QvLib.h"
#include "network/network.h"
#include "platform/window/window.h"

namespace {

constexpr int64_t kTotal = int64_t(256) << 20;
constexpr int kPiece = 1 << 20;
constexpr int kLoopback = 0x0100007F;

std::vector<char>& Piece() {
    static std::vector<char> piece = [] {
        std::vector<char> p(kPiece);
        for (int i = 0; i < kPiece; ++i) p[size_t(i)] = char(i * 31 + (i >> 9));
        return p;
    }();
    return piece;
}

void BM_FramedHandles(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat::InitVideo() || StartNetWorkListening(0) != 0) {
        state.SkipWithError("no network");
        return;
    }
    int port = plat::NetLocalPort(NetWork().records[kListenSlot]->socket);
    int client = OpenNetWorkConnection(kLoopback, port);
    int server = -1;
    while (client != -1 && server == -1) server = TakeNewNetWorkHandle();
    std::vector<char> in(size_t(kPiece) * 8);
    const int piece = int(state.range(0));
    for (auto _ : state) {
        int64_t sent = 0, received = 0;
        while (received < kTotal) {
            // The program watches its queue go out while it reads the other end, and gives the
            // next piece once the last has gone to the socket, as the reference does.
            int queued = GetNetWorkSendDataLength(client);
            if (sent < kTotal && queued == 0) {
                NetWorkSend(client, Piece().data(), piece);
                sent += piece;
            }
            int held = GetNetWorkDataLength(server);
            if (held > int(in.size())) held = int(in.size());
            if (held > 0 && NetWorkRecv(server, in.data(), held) == 0) received += held;
        }
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
    ReleaseNetWorkHandle(client);
    ReleaseNetWorkHandle(server);
    EndNetWorkListening();
}
BENCHMARK(BM_FramedHandles)->Arg(kPiece)->Arg(kPiece / 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A connected plain loopback TCP pair: the sending end, the receiving end and the listener.
struct PlainPair {
    int a = -1, b = -1, listener = -1;
    PlainPair() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(listener, 1);
        socklen_t size = sizeof sa;
        getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &size);
        a = socket(AF_INET, SOCK_STREAM, 0);
        connect(a, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        b = accept(listener, nullptr, nullptr);
    }
    ~PlainPair() {
        close(a);
        close(b);
        close(listener);
    }
};

// The reference: a plain loopback TCP pair.
void BM_PlainLoopbackPair(benchmark::State& state) {
    PlainPair pair;
    std::vector<char> in(size_t(kPiece) * 8);
    const int piece = int(state.range(0));
    for (auto _ : state) {
        int64_t sent = 0, received = 0, offset = 0;
        while (received < kTotal) {
            if (sent < kTotal) {
                ssize_t n = send(pair.a, Piece().data() + offset, size_t(piece - offset), MSG_DONTWAIT);
                if (n > 0) {
                    offset += n;
                    if (offset == piece) sent += piece, offset = 0;
                }
            }
            ssize_t n = recv(pair.b, in.data(), in.size(), MSG_DONTWAIT);
            if (n > 0) received += n;
        }
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_PlainLoopbackPair)->Arg(kPiece)->Arg(kPiece / 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The second reference: the plain pair with each piece framed by hand, and received a message
// at a time: its 4-byte length, then at most the rest of the message.
void BM_PlainPairFramedByHand(benchmark::State& state) {
    PlainPair pair;
    const int piece = int(state.range(0));
    std::vector<char> out(size_t(piece) + 4);
    const uint32_t length = uint32_t(piece);
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char(length >> (8 * i));
    std::copy(Piece().begin(), Piece().begin() + piece, out.begin() + 4);
    std::vector<char> in(size_t(kPiece) * 8);
    const int64_t frame = int64_t(piece) + 4;
    for (auto _ : state) {
        int64_t sent = 0, received = 0, offset = 0;
        int64_t header = 0, body = -1;  // header bytes taken; body bytes still to take (-1: none)
        unsigned char lengthBytes[4];
        while (received < kTotal) {
            if (sent < kTotal) {
                ssize_t n = send(pair.a, out.data() + offset, size_t(frame - offset), MSG_DONTWAIT);
                if (n > 0) {
                    offset += n;
                    if (offset == frame) sent += piece, offset = 0;
                }
            }
            if (body < 0) {
                ssize_t n = recv(pair.b, lengthBytes + header, size_t(4 - header), MSG_DONTWAIT);
                if (n > 0 && (header += n) == 4) {
                    body = lengthBytes[0] | lengthBytes[1] << 8 | lengthBytes[2] << 16 |
                           int64_t(lengthBytes[3]) << 24;
                    header = 0;
                }
            } else {
                ssize_t n = recv(pair.b, in.data(), size_t(std::min<int64_t>(body, int64_t(in.size()))),
                                 MSG_DONTWAIT);
                if (n > 0) received += n, body -= n;
                if (body == 0) body = -1;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_PlainPairFramedByHand)
    ->Arg(kPiece)
    ->Arg(kPiece / 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
