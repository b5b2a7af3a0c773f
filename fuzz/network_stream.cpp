// Fuzzes the receiving side of network handles: a loopback peer connects to the engine's
// listener, sends the input's bytes and ends; the engine takes the connection framed or raw
// (the first byte decides) and reads it with every operation (lengths, looks, receives, lines).
// Frames keep the engine's own size limit. Whatever the bytes, the engine must see the peer
// go (or fail the handle for a frame it refuses) within a bounded number of passes, and its
// memory must follow the bytes that came, not the lengths they promise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "QvLib.h"
#include "network/network.h"
#include "platform/window/window.h"

namespace {

int g_port = 0;

bool Setup() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat::InitVideo()) abort();
    // The engine listens on a port the system picks; its number is asked of the socket.
    if (StartNetWorkListening(0) != 0) abort();
    g_port = plat::NetLocalPort(NetWork().records[kListenSlot]->socket);
    return g_port > 0;
}

int ConnectPeer() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(g_port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The fuzzer's timer signal may cut the blocking connect short; the handshake goes on by
    // itself, and connecting again waits for it (EALREADY while it runs, EISCONN once made).
    int result;
    do {
        result = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } while (result != 0 && (errno == EINTR || errno == EALREADY));
    if (result != 0 && errno != EISCONN) abort();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    const uint8_t mode = size ? data[0] : 0;
    const uint8_t* bytes = size ? data + 1 : data;
    const size_t count = size ? size - 1 : 0;
    SetNetWorkFramedMode(mode & 1);
    int peer = ConnectPeer();
    int handle = -1;
    for (int pass = 0; pass < 100000 && handle == -1; ++pass) handle = TakeNewNetWorkHandle();
    if (handle == -1) abort();
    const int memoryBefore = GetAllocTotalSize();
    static char buffer[1 << 17];
    char line[256];
    int step = mode >> 1;
    size_t sent = 0;
    bool ended = false;
    // Until the loss shows. Nothing else ends the loop early: a stall, a length prefix that is
    // never taken or a close that is never seen runs into the bound below and stops the run.
    int pass = 0;
    for (;; ++pass) {
        if (pass > 20000) {
            fprintf(stderr, "the loss of the peer was never seen (%zu of %zu bytes sent)\n", sent, count);
            abort();
        }
        if (sent < count) {
            ssize_t n = send(peer, bytes + sent, count - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) sent += size_t(n);
        }
        if (sent == count && !ended) {
            shutdown(peer, SHUT_WR);
            ended = true;
        }
        int state = GetNetWorkAcceptState(handle);
        if (state != 1) break;  // 0: lost; -1: a frame it refuses failed the handle
        int held = GetNetWorkDataLength(handle);
        ReadNetWorkLine(handle, line);
        int want = 1 + (step * 131 + pass * 977) % 4096;
        NetWorkRecvToPeek(handle, buffer, want);
        NetWorkRecv(handle, buffer,
                    held > 0 && pass % 3 == 0 ? (held < int(sizeof buffer) ? held : want) : want);
        // The rings hold what came, with room for one growth of what they hold; a length
        // alone reserves nothing.
        int grown = GetAllocTotalSize() - memoryBefore;
        if (grown > int(4 * count) + (256 << 10)) {
            fprintf(stderr, "%d bytes taken for %zu bytes received\n", grown, count);
            abort();
        }
    }
    ReleaseNetWorkHandle(handle);
    close(peer);
    return 0;
}
