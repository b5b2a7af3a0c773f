// 256 MB downloaded from a loopback server by the HTTP client, stepped as the message loop
// steps it, to a file and to memory; the reference is curl fetching the same URL from the same
// server into a file (or discarding it). The server, on a thread of its own, answers every GET
// with the whole body as fast as the socket takes it, so the client's passes are what holds
// the frame: longest_pass_ms is the longest single pass of the transfers, p99_pass_ms the
// 99th percentile.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "network/http.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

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
        s.url = "http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/";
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
                // "/open.bin" is answered without a length: the body ends where the server closes.
                std::string head =
                    request.find("/open.bin") != std::string::npos
                        ? "HTTP/1.0 200 OK\r\n\r\n"
                        : "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n";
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

// Runs one download to its end, one pass of the transfers at a time; each pass's time in
// microseconds goes to passes.
void Download(benchmark::State& state, const char* name, const char* saveName, void** memory,
              std::vector<uint64_t>* passes) {
    std::string url = TheServer().url + name;
    int slot = StartHttpDownload(url.c_str(), saveName, memory, nullptr);
    if (slot == -1) {
        state.SkipWithError("no transfer");
        return;
    }
    while (GetHttpTransferResult(slot) == -1) {
        uint64_t start = plat::MicroClock();
        EnterLibraryLock();
        StepAllHttpTransfers();
        LeaveLibraryLock();
        passes->push_back(plat::MicroClock() - start);
    }
    if (GetHttpReceivedLength(slot) != kTotal) state.SkipWithError("short download");
    CloseHttpTransfer(slot);
}

// The longest pass and the 99th percentile, in milliseconds (on a loaded machine the longest
// is often the scheduler's, the percentile the client's).
void ReportPasses(benchmark::State& state, std::vector<uint64_t>& passes) {
    if (passes.empty()) return;
    std::sort(passes.begin(), passes.end());
    state.counters["passes"] = double(passes.size()) / double(state.iterations());
    state.counters["longest_pass_ms"] = double(passes.back()) / 1000.0;
    state.counters["p99_pass_ms"] = double(passes[passes.size() * 99 / 100]) / 1000.0;
}

bool StartVideo(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (plat::InitVideo()) return true;
    state.SkipWithError("no video");
    return false;
}

void BM_HttpClientToFile(benchmark::State& state) {
    if (!StartVideo(state)) return;
    std::vector<uint64_t> passes;
    for (auto _ : state) {
        // A new file each time, as for a first download (curl too writes a new file).
        state.PauseTiming();
        remove("bench_http_engine.bin");
        state.ResumeTiming();
        Download(state, "big.bin", "bench_http_engine.bin", nullptr, &passes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
    ReportPasses(state, passes);
    remove("bench_http_engine.bin");
}
BENCHMARK(BM_HttpClientToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 1: the body comes without a length, so the block grows as it arrives.
void BM_HttpClientToMemory(benchmark::State& state) {
    if (!StartVideo(state)) return;
    std::vector<uint64_t> passes;
    for (auto _ : state) {
        void* block = nullptr;
        Download(state, state.range(0) ? "open.bin" : "big.bin", nullptr, &block, &passes);
        FreeTracked(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
    ReportPasses(state, passes);
}
BENCHMARK(BM_HttpClientToMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlToFile_Reference(benchmark::State& state) {
    std::string command = "curl -s -o bench_http_curl.bin " + TheServer().url + "big.bin";
    for (auto _ : state) {
        state.PauseTiming();
        remove("bench_http_curl.bin");
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed (is it installed?)");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
    remove("bench_http_curl.bin");
}
BENCHMARK(BM_CurlToFile_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlToNull_Reference(benchmark::State& state) {
    std::string command = "curl -s -o /dev/null " + TheServer().url + "big.bin";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed (is it installed?)");
    state.SetBytesProcessed(int64_t(state.iterations()) * kTotal);
}
BENCHMARK(BM_CurlToNull_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
