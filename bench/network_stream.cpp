// 256 MB from one network handle to another over loopback in framed mode, sent in pieces of
// 1 MB (and of 256 KB) and taken as it arrives, both ends pumped by one thread; the reference
// moves the same bytes in the same pieces through a plain loopback TCP pair with non-blocking
// send and recv in the same way.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The reference: a plain loopback TCP pair.
void BM_PlainLoopbackPair(benchmark::State& state) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listener, 1);
    socklen_t size = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &size);
    int a = socket(AF_INET, SOCK_STREAM, 0);
    connect(a, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    int b = accept(listener, nullptr, nullptr);
    std::vector<char> in(size_t(kPiece) * 8);
    const int piece = int(state.range(0));
    for (auto _ : state) {
        int64_t sent = 0, received = 0, offset = 0;
        while (received < kTotal) {
            if (sent < kTotal) {
                ssize_t n = send(a, Piece().data() + offset, size_t(piece - offset), MSG_DONTWAIT);
                if (n > 0) {
                    offset += n;
                    if (offset == piece) sent += piece, offset = 0;
                }
            }
            ssize_t n = recv(b, in.data(), in.size(), MSG_DONTWAIT);
            if (n > 0) received += n;
        }
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
    close(a);
    close(b);
    close(listener);
}
BENCHMARK(BM_PlainLoopbackPair)->Arg(kPiece)->Arg(kPiece / 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
