// Fuzzes the receiving side of network handles: a loopback peer connects to the engine's
// listener, sends the input's bytes and ends; the engine takes the connection framed or raw
// (the first byte decides) and reads it with every operation (lengths, looks, receives, lines)
// until the loss shows, then releases it. Frames are capped at 1 MB, so a length prefix
// beyond it must fail the handle rather than size a ring.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "QvLib.h"
#include "network/network.h"
#include "platform/window.h"

namespace {

int g_port = 0;

bool Setup() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat::InitVideo()) abort();
    SetNetWorkMaxFrameSize(1 << 20);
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
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) abort();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size == 0 || size > (1u << 16)) return 0;
    SetNetWorkFramedMode(data[0] & 1);
    int peer = ConnectPeer();
    int handle = -1;
    for (int pass = 0; pass < 1000 && handle == -1; ++pass) handle = TakeNewNetWorkHandle();
    if (handle == -1) abort();
    // The socket takes the whole input at once (it is far below its buffer), then ends.
    if (send(peer, data + 1, size - 1, MSG_NOSIGNAL) != ssize_t(size - 1)) abort();
    shutdown(peer, SHUT_WR);
    static char buffer[1 << 17];
    char line[256];
    int step = data[0] >> 1;
    // Until the loss shows, or a few passes in a row have taken nothing (bytes that can never
    // make a frame or a line stay where they are).
    for (int pass = 0, idle = 0; pass < 200 && idle < 3 && GetNetWorkAcceptState(handle) == 1; ++pass) {
        int held = GetNetWorkDataLength(handle);
        int took = ReadNetWorkLine(handle, line) == 0;
        int want = 1 + (step * 131 + pass * 977) % 4096;
        NetWorkRecvToPeek(handle, buffer, want);
        int got = NetWorkRecv(handle, buffer, held > 0 && pass % 3 == 0 ? held : want);
        took |= got > 0 || (got == 0 && held > 0);
        idle = took ? 0 : idle + 1;
    }
    ReleaseNetWorkHandle(handle);
    close(peer);
    return 0;
}
