// Fuzzes the HTTP client's reading of a server's answer and its text routines. The first
// byte picks the request (GET to memory, GET to a file, POST, HEAD); a loopback server takes
// the request and answers with the rest of the input, then ends. The transfer is stepped
// until it finishes, however long that takes (a transfer that never ends is a finding), and
// closed. A file body's limit is lowered to a size that inputs reach, so that passing it is
// tried too. The same bytes, as text, go through the URL splitter, both encodings and the
// POST-body builder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "network/http.h"
#include "network/network.h"
#include "platform/window/window.h"

namespace {

constexpr int kFileBodyLimit = 2048;
int g_listener = -1;
std::string g_url;

bool Setup() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat::InitVideo()) abort();
    g_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(g_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(g_listener, 16) != 0)
        abort();
    socklen_t size = sizeof sa;
    getsockname(g_listener, reinterpret_cast<sockaddr*>(&sa), &size);
    g_url = "http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/f";
    SetHttpFileBodyLimit(kFileBodyLimit);
    // The answer always ends with the server's close; a transfer that outlives a second of
    // silence is stuck, and fails rather than holding the run.
    SetHttpTimeout(1000);
    return true;
}

void TextRoutines(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // up to the first NUL
    char host[kHttpNameBytes], path[kHttpNameBytes], name[kHttpNameBytes];
    int port = 0;
    ParseHttpUrl(text.c_str(), host, path, name, &port);
    for (int mode = 0; mode < 2; ++mode) {
        std::vector<char> buffer(text.size() * 3 + 1);
        memcpy(buffer.data(), text.c_str(), text.size() + 1);
        int measured = EncodeUrlText(buffer.data(), mode, 1);
        if (EncodeUrlText(buffer.data(), mode, 0) != measured || int(strlen(buffer.data())) != measured)
            abort();
    }
    // One name=value string a line.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
        lines.push_back(text.substr(start, lf - start));
    lines.push_back(text.substr(start));
    std::vector<char*> list;
    for (std::string& line : lines) list.push_back(line.data());
    list.push_back(nullptr);
    char* body = nullptr;
    if (BuildHttpPostBody(list.data(), &body) > 0) FreeTracked(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    const int kind = size > 0 ? data[0] & 3 : 0;
    const size_t skip = size > 0 ? 1 : 0;
    TextRoutines(data + skip, size - skip);
    void* block = nullptr;
    char* params[] = {const_cast<char*>("name=a b"), nullptr};
    int slot = kind == 3 ? StartHttpSizeQuery(g_url.c_str())
                         : StartHttpDownload(g_url.c_str(), "fuzz_http_body.bin",
                                             kind == 1 ? nullptr : &block, kind == 2 ? params : nullptr);
    if (slot == -1) abort();
    int peer = accept(g_listener, nullptr, nullptr);
    if (peer < 0) abort();
    // The request has gone out with the start; take it, so that closing sends no reset.
    char request[4096];
    pollfd p{peer, POLLIN, 0};
    if (poll(&p, 1, 1000) > 0) recv(peer, request, sizeof request, MSG_DONTWAIT);
    // Sent while the transfer steps, so that an answer larger than the socket's buffers
    // goes out whole.
    const uint8_t* answer = data + skip;
    const size_t answerBytes = size - skip;
    size_t sent = 0;
    bool ended = false;
    while (GetHttpTransferResult(slot) == -1) {
        if (sent < answerBytes) {
            ssize_t n = send(peer, answer + sent, answerBytes - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += size_t(n);
        }
        if (sent == answerBytes && !ended) {
            shutdown(peer, SHUT_WR);
            ended = true;
        }
        EnterLibraryLock();
        StepAllHttpTransfers();
        LeaveLibraryLock();
    }
    int result = GetHttpTransferResult(slot);
    if (result == 0 && kind != 3 && GetHttpContentLength(slot) != -1 &&
        GetHttpReceivedLength(slot) != GetHttpContentLength(slot))
        abort();
    if (kind == 1 && GetHttpReceivedLength(slot) > kFileBodyLimit) abort();
    CloseHttpTransfer(slot);
    if (block) FreeTracked(block);
    close(peer);
    return 0;
}
