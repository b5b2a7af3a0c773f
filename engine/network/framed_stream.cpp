// The framed stream and the transfer operations. A framed connection carries frames of a
// 4-byte little-endian length and that many bytes; the receiver keeps whole frames in its
// ring and hands the program one byte stream. Raw connections go straight to the socket. Two
// movers carry bytes between the rings and the socket, resuming where the socket stopped.
#include <cstring>

#include "base/log.h"
#include "base/text_routines.h"
#include "network/network.h"
#include "platform/net.h"

namespace {

// Set while a mover runs on any handle: an event dispatched inside the mover's own pump must
// not start the same mover again.
int g_recvBusy = 0;
int g_sendBusy = 0;

struct BusyScope {
    int& flag;
    explicit BusyScope(int& f) : flag(f) { flag = 1; }
    ~BusyScope() { flag = 0; }
};

void StoreLength(uint8_t out[4], uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}
uint32_t LoadLength(const uint8_t in[4]) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Logs and refuses a record that is released or has failed; the texts name the operation.
bool IsUsable(const NetWorkRecord* r, const char* name) {
    char text[160];
    if (!r->inUse) {
        FormatString(text, sizeof text, "有効なネットワークハンドルではありません in %s\n", name);
        WriteLogText(text);
        return false;
    }
    if (r->error) {
        FormatString(text, sizeof text, "このネットワークハンドルにはエラーが発生しています in %s\n", name);
        WriteLogText(text);
        return false;
    }
    return true;
}

// One pass of the receiving mover: a frame's length when none is in progress, then as much of
// the frame as the socket holds. Bytes received, or -1 for a frame the ring cannot take.
int ReceiveFramePart(NetWorkRecord* r) {
    if (r->recvFrameRemainder == 0) {
        uint8_t prefix[kFramePrefixBytes];
        if (plat::NetRecv(r->socket, prefix, kFramePrefixBytes, plat::kNetPeek) < kFramePrefixBytes) return 0;
        if (plat::NetRecv(r->socket, prefix, kFramePrefixBytes, 0) < kFramePrefixBytes) return 0;
        uint32_t length = LoadLength(prefix);
        if (length > uint32_t(GetNetWorkMaxFrameSize_NoLock()) ||
            RingReserve(&r->recvRing, int(length)) != 0) {
            WriteLogLineFmt(
                "受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %u byte)", length);
            r->error = 1;
            return -1;
        }
        r->recvFrameRemainder = int(length);
    }
    RingBuffer& ring = r->recvRing;
    RingWrapPositions(&ring);
    int received;
    if (ring.writePos + r->recvFrameRemainder > ring.capacity) {
        int space = ring.capacity - ring.writePos;
        received = plat::NetRecv(r->socket, ring.buffer + ring.writePos, space, 0);
        if (received < 0) return 0;
        if (received < space) {
            ring.writePos += received;
        } else {
            int rest = plat::NetRecv(r->socket, ring.buffer, r->recvFrameRemainder - space, 0);
            if (rest < 0) rest = 0;
            ring.writePos = rest;
            received += rest;
        }
    } else {
        received = plat::NetRecv(r->socket, ring.buffer + ring.writePos, r->recvFrameRemainder, 0);
        if (received < 0) return 0;
        ring.writePos += received;
    }
    ring.held += received;
    r->recvFrameRemainder -= received;
    return received;
}

// One pass of the sending mover: what is left of a length, a new length when no frame is in
// progress, then as much of the frame as the socket takes. Bytes of payload sent.
int SendFramePart(NetWorkRecord* r) {
    uint8_t prefix[kFramePrefixBytes];
    if (r->sendPrefixRemainder != 0) {
        StoreLength(prefix, uint32_t(r->sendBurstRemainder));
        int left = r->sendPrefixRemainder;
        int sent = plat::NetSend(r->socket, prefix + kFramePrefixBytes - left, left);
        if (sent < 0) return 0;
        r->sendPrefixRemainder -= sent;
        if (r->sendPrefixRemainder != 0) return 0;
    }
    RingBuffer& ring = r->sendRing;
    if (r->sendBurstRemainder == 0) {
        // Everything queued so far goes into this frame; later sends wait for the next one.
        r->sendBurstRemainder = ring.held;
        StoreLength(prefix, uint32_t(ring.held));
        int sent = plat::NetSend(r->socket, prefix, kFramePrefixBytes);
        if (sent < 0) {
            r->sendBurstRemainder = 0;
            return 0;
        }
        if (sent < kFramePrefixBytes) {
            r->sendPrefixRemainder = kFramePrefixBytes - sent;
            return 0;
        }
    }
    RingWrapPositions(&ring);
    int first = r->sendBurstRemainder < ring.capacity - ring.readPos ? r->sendBurstRemainder
                                                                     : ring.capacity - ring.readPos;
    int sent = plat::NetSend(r->socket, ring.buffer + ring.readPos, first);
    if (sent < 0) return 0;
    ring.readPos += sent;
    if (sent == first && r->sendBurstRemainder > first) {
        int rest = plat::NetSend(r->socket, ring.buffer, r->sendBurstRemainder - first);
        if (rest < 0) rest = 0;
        ring.readPos = rest;
        sent += rest;
    }
    ring.held -= sent;
    r->sendBurstRemainder -= sent;
    return sent;
}

}  // namespace

// ---------------------------------------------------------------- the movers

int RecvSocket(int handle) {
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r || g_recvBusy) return -1;
    BusyScope busy(g_recvBusy);
    PumpNetWorkMessages_NoLock(0);
    if (!IsUsable(r, "RecvSocket")) return -1;
    if (!r->framed) return 0;
    for (;;) {
        int received = ReceiveFramePart(r);
        if (received < 0) return -1;
        if (received == 0 || r->recvFrameRemainder != 0) return 0;
    }
}

int SendSocket(int handle) {
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r || g_sendBusy) return -1;
    BusyScope busy(g_sendBusy);
    PumpNetWorkMessages_NoLock(0);
    if (!IsUsable(r, "SendSocket")) return -1;
    if (!r->framed) return 0;
    while (r->sendRing.held > 0) {
        int sent = SendFramePart(r);
        if (sent == 0 || r->sendBurstRemainder != 0) break;
    }
    return 0;
}

// ---------------------------------------------------------------- receiving

namespace {

int Receive(int handle, void* buffer, int length, int peek, const char* name) {
    if (length < 0 || (!buffer && length > 0)) return -1;
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r) return -1;
    PumpNetWorkMessages_NoLock(0);
    if (!IsUsable(r, name) || RecvSocket(handle) == -1) return -1;
    if (!r->framed) return plat::NetRecv(r->socket, buffer, length, peek ? plat::kNetPeek : 0);
    if (r->recvRing.held < length) return -1;
    RingRead(&r->recvRing, length, buffer, peek);
    RecvSocket(handle);
    return 0;
}

}  // namespace

int NetWorkRecv_NoLock(int handle, void* buffer, int length) {
    return Receive(handle, buffer, length, 0, "NetWorkRecv");
}

int NetWorkRecvToPeek_NoLock(int handle, void* buffer, int length) {
    return Receive(handle, buffer, length, 1, "NetWorkRecvToPeek");
}

int GetNetWorkDataLength_NoLock(int handle) {
    if (!NetWork().started) return -1;
    PumpNetWorkMessages_NoLock(0);
    RecvSocket(handle);
    SendSocket(handle);
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r || !IsUsable(r, "GetNetWorkDataLength")) return -1;
    if (r->framed) return r->recvRing.held;
    char byte;
    int got = NetWorkRecvToPeek_NoLock(handle, &byte, 1);
    return got < 0 ? got : got == 1 ? 1 : 0;
}

int ReadNetWorkLine_NoLock(int handle, char* out) {
    if (!out) return -1;
    char text[kLineBytes] = {};
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    int got;
    if (r && r->framed) {
        // A framed look answers 0, not a count: look at what the ring holds, up to a line.
        got = GetNetWorkDataLength_NoLock(handle);
        if (got > kLineBytes - 1) got = kLineBytes - 1;
        if (got > 0 && NetWorkRecvToPeek_NoLock(handle, text, got) != 0) got = -1;
    } else {
        got = NetWorkRecvToPeek_NoLock(handle, text, kLineBytes - 1);
    }
    if (got <= 0) return -1;
    text[got] = 0;
    char* end = StrFindChar(text, '\n');
    if (!end) return -1;
    *end = 0;
    int lineLength = int(end - text);
    memcpy(out, text, size_t(lineLength) + 1);
    char discard[kLineBytes];
    NetWorkRecv_NoLock(handle, discard, lineLength + 1);
    return 0;
}

// ---------------------------------------------------------------- sending

int NetWorkSend_NoLock(int handle, const void* data, int length) {
    if (length < 0 || (!data && length > 0)) return -1;
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r) return -1;
    PumpNetWorkMessages_NoLock(0);
    if (!IsUsable(r, "NetWorkSend") || !r->connected) return -1;
    SendSocket(handle);  // what is queued goes first
    if (!r->framed) return plat::NetSend(r->socket, data, length);
    if (RingAppend(&r->sendRing, data, length) != 0) {
        WriteLogLineFmt("送信データ %d byte の追加に失敗しました in NewWorkSend", length);
        return -1;
    }
    SendSocket(handle);
    return 0;
}

int GetNetWorkSendDataLength_NoLock(int handle) {
    if (!NetWork().started) return -1;
    PumpNetWorkMessages_NoLock(0);
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r || !IsUsable(r, "GetNetWorkSendDataLength")) return -1;
    return r->framed ? r->sendRing.held : 0;
}
