// 256 MB downloaded from a loopback server to a file by the HTTP client, stepped as the
// message loop steps it; the reference is curl fetching the same URL from the same server
// into a file. The server, on a thread of its own, answers every GET with the whole body.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "network/http.h"
#include "platform/window.h"

namespace {

constexpr int64_t kTotal = int64_t(256) << 20;
constexpr size_t kPiece = 1 << 20;

struct Server {
    int listener = -1;
    std::string url;
};

// Answers each connection: reads up to the blank line, sends header and body, closes.
Server& TheServer() {
    static Server server = [] {
        Server s;
        s.listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s.listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(s.listener, 16);
        socklen_t size = sizeof sa;
        getsockname(s.listener, reinterpret_cast<sockaddr*>(&sa), &size);
        s.url = "http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/big.bin";
        std::thread([listener = s.listener] {
            std::vector<char> piece(kPiece);
            for (size_t i = 0; i < kPiece; ++i) piece[i] = char(i * 31 + (i >> 9));
            for (;;) {
                int fd = accept(listener, nullptr, nullptr);
                if (fd < 0) return;
                std::string request;
                char buffer[4096];
                while (request.find("\n\r\n") == std::string::npos &&
                       request.find("\n\n") == std::string::npos) {
                    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, size_t(n));
                }
                std::string head =
                    "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n";
                bool ok = send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
                for (int64_t sent = 0; ok && sent < kTotal;) {
                    ssize_t n = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += n;
                }
                close(fd);
            }
        }).detach();
        return s;
    }();
    return server;
}

void BM_HttpClientToFile(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat::InitVideo()) {
        state.SkipWithError("no video");
        return;
    }
    const std::string& url = TheServer().url;
    for (auto _ : state) {
        int slot = StartHttpDownload(url.c_str(), "bench_http_engine.bin", nullptr, nullptr);
        if (slot == -1) {
            state.SkipWithError("no transfer");
            return;
        }
        while (GetHttpTransferResult(slot) == -1) {
            EnterLibraryLock();
            StepAllHttpTransfers();
            LeaveLibraryLock();
        }
        if (GetHttpReceivedLength(slot) != kTotal) state.SkipWithError("short download");
        CloseHttpTransfer(slot);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
    remove("bench_http_engine.bin");
}
BENCHMARK(BM_HttpClientToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlToFile_Reference(benchmark::State& state) {
    std::string command = "curl -s -o bench_http_curl.bin " + TheServer().url;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed (is it installed?)");
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
    remove("bench_http_curl.bin");
}
BENCHMARK(BM_CurlToFile_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
