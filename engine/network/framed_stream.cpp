// The framed stream and the transfer operations. A framed connection carries frames of a
// 4-byte little-endian length and that many bytes; the receiver keeps the payload bytes in its
// ring as they arrive and hands the program one byte stream. Raw connections go straight to the socket. Two
// movers carry bytes between the rings and the socket, resuming where the socket stopped.
#include <cstring>

#include "base/log.h"
#include "base/text_routines.h"
#include "network/network.h"
#include "platform/net/net.h"

namespace {

// Set while a mover runs on any handle: a mover is never started again from inside itself.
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

// One call of the receiving mover takes at most this many bytes or pieces; what is left waits
// for the next read event, so a flooding peer cannot hold the caller.
constexpr int kRecvBytesPerCall = 1 << 20;
constexpr int kRecvPiecesPerCall = 64;
// Frames shorter than this (and the lengths between them) are taken many at a time through a
// small buffer, one receive for many frames; the rest of a longer frame goes straight into the
// ring.
constexpr int kStageBytes = 16 << 10;
uint8_t g_stage[kStageBytes];

// The length as the log line gives it: a signed number, so a length of 2^31 or more shows as
// the negative number the peer's four bytes make.
void FailFrame(NetWorkRecord* r, uint32_t length) {
    WriteLogLineFmt("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)",
                    int32_t(length));
    r->error = 1;
}

// Notes payload bytes of the frame in progress taken from the socket: the counted ones come
// first in the socket, so they are the first taken.
void TakeFromFrame(NetWorkRecord* r, int taken) {
    r->recvFrameRemainder -= taken;
    r->recvCounted = r->recvCounted > taken ? r->recvCounted - taken : 0;
}

// Starts the frame whose length bytes are all held; false when the length is refused.
bool BeginFrame(NetWorkRecord* r) {
    r->recvPrefixHeld = 0;
    uint32_t length = LoadLength(r->recvPrefix);
    if (length > uint32_t(GetNetWorkMaxFrameSize_NoLock())) {
        FailFrame(r, length);
        return false;
    }
    // An empty frame carries nothing; the next length follows at once.
    r->recvFrameLength = r->recvFrameRemainder = int(length);
    return true;
}

// Takes what waits, up to the buffer's size, and shares it out: payload to the ring, length
// bytes to the next frame. Bytes taken, or -1 for a frame the handle cannot take.
int ReceiveStaged(NetWorkRecord* r, bool* drained) {
    int got = plat::NetRecv(r->socket, g_stage, kStageBytes, 0);
    if (got <= 0) return 0;
    *drained = got < kStageBytes;
    for (int at = 0; at < got;) {
        if (r->recvFrameRemainder == 0) {
            int take = kFramePrefixBytes - r->recvPrefixHeld;
            if (take > got - at) take = got - at;
            memcpy(r->recvPrefix + r->recvPrefixHeld, g_stage + at, size_t(take));
            r->recvPrefixHeld += take;
            at += take;
            if (r->recvPrefixHeld == kFramePrefixBytes && !BeginFrame(r)) return -1;
            continue;
        }
        int take = r->recvFrameRemainder < got - at ? r->recvFrameRemainder : got - at;
        if (RingReserve(&r->recvRing, take) != 0) {
            FailFrame(r, uint32_t(r->recvFrameLength));
            return -1;
        }
        RingAppend(&r->recvRing, g_stage + at, take);
        TakeFromFrame(r, take);
        at += take;
    }
    return got;
}

// One piece of the receiving mover: the bytes of a length as they come, or as much of the
// frame's payload as the socket holds and the ring has room for. Bytes taken from the socket
// (0 when none waits or the peer has ended), or -1 for a frame the handle cannot take;
// *drained is set when the socket gave less than was asked, so it holds nothing more now.
// The rest of a long frame goes straight into the ring's room, with the next length behind it.
int ReceiveFramePart(NetWorkRecord* r, bool* drained) {
    if (r->recvFrameRemainder == 0 && r->recvPrefixHeld == kFramePrefixBytes) return BeginFrame(r) ? 1 : -1;
    RingBuffer& ring = r->recvRing;
    int remainder = r->recvFrameRemainder;
    // Short frames, and a ring without room, go through the buffer: the ring then grows by what
    // really came (and half as much again), never on the word of a length alone.
    if (remainder < kStageBytes || ring.capacity - ring.held < kStageBytes) return ReceiveStaged(r, drained);
    // An empty ring starts over at its beginning, so that its room lies in one piece.
    if (ring.held == 0) ring.readPos = ring.writePos = 0;
    RingWrapPositions(&ring);
    // The free bytes start at the write position and run to the end, then on from the start
    // up to the read position.
    int toEnd = ring.writePos < ring.readPos ? ring.readPos - ring.writePos : ring.capacity - ring.writePos;
    int fromStart = ring.writePos < ring.readPos ? 0 : ring.readPos;
    if (ring.held == ring.capacity) toEnd = fromStart = 0;
    int want = remainder < kRecvBytesPerCall ? remainder : kRecvBytesPerCall;
    int first = want < toEnd ? want : toEnd;
    int second = want - first < fromStart ? want - first : fromStart;
    // When the rest of the frame fits, the next frame's length comes in the same call.
    bool withLength = first + second == remainder;
    const plat::NetPiece pieces[3] = {{ring.buffer + ring.writePos, first},
                                      {ring.buffer, second},
                                      {r->recvPrefix, withLength ? kFramePrefixBytes : 0}};
    int received = plat::NetRecvPieces(r->socket, pieces, 3);
    if (received <= 0) return 0;
    *drained = received < first + second + pieces[2].length;
    int payload = received < first + second ? received : first + second;
    r->recvPrefixHeld = received - payload;
    ring.writePos += payload;
    if (ring.writePos > ring.capacity) ring.writePos -= ring.capacity;
    ring.held += payload;
    TakeFromFrame(r, payload);
    return received;
}

// One piece of the sending mover: what is left of a length, a new length when no frame is in
// progress, then as much of the frame as the socket takes. Bytes of payload sent, or -1 when
// the socket took less than it was offered (it is full: its write event comes when there is room).
int SendFramePart(NetWorkRecord* r) {
    uint8_t prefix[kFramePrefixBytes];
    RingBuffer& ring = r->sendRing;
    int prefixLeft = 0;
    if (r->sendPrefixRemainder != 0) {
        prefixLeft = r->sendPrefixRemainder;
        StoreLength(prefix, uint32_t(r->sendBurstRemainder));
    } else if (r->sendBurstRemainder == 0) {
        // Everything queued so far goes into this frame; later sends wait for the next one.
        r->sendBurstRemainder = ring.held;
        StoreLength(prefix, uint32_t(ring.held));
        prefixLeft = kFramePrefixBytes;
    }
    RingWrapPositions(&ring);
    int toEnd = ring.capacity - ring.readPos;
    int first = r->sendBurstRemainder < toEnd ? r->sendBurstRemainder : toEnd;
    int offered = first;
    int sent;
    if (prefixLeft) {
        // The length and the payload leave together: one call, and one segment for a short frame.
        sent = plat::NetSendPair(r->socket, prefix + kFramePrefixBytes - prefixLeft, prefixLeft,
                                 ring.buffer + ring.readPos, first);
        if (sent < 0) {
            if (prefixLeft == kFramePrefixBytes) r->sendBurstRemainder = 0;
            return -1;
        }
        if (sent < prefixLeft) {
            r->sendPrefixRemainder = prefixLeft - sent;
            return -1;
        }
        r->sendPrefixRemainder = 0;
        sent -= prefixLeft;
    } else {
        offered = r->sendBurstRemainder;
        sent = plat::NetSendPair(r->socket, ring.buffer + ring.readPos, first, ring.buffer, offered - first);
        if (sent < 0) return -1;
    }
    ring.readPos += sent;
    if (ring.readPos > ring.capacity) ring.readPos -= ring.capacity;
    ring.held -= sent;
    r->sendBurstRemainder -= sent;
    return sent < offered ? -1 : sent;
}

}  // namespace

// ---------------------------------------------------------------- the movers

namespace {

// The receiving mover once checked.
int TakeFrames(NetWorkRecord* r) {
    // Every complete frame held is taken, empty ones included, up to the bounds of one call.
    int taken = 0;
    for (int piece = 0; piece < kRecvPiecesPerCall && taken < kRecvBytesPerCall; ++piece) {
        bool drained = false;
        int received = ReceiveFramePart(r, &drained);
        if (received < 0) return -1;
        if (received == 0 || drained) break;
        taken += received;
    }
    return 0;
}

// A frame at least this long is counted where it waits rather than copied into the ring.
constexpr int kCountMinBytes = kStageBytes;

// Counts the bytes of the frame in progress that wait in the socket as held, and leaves them
// there for the program's receive to take straight into its buffer. 1 when that answers; 0 when
// the bytes go into the ring instead (a short frame, or nothing new since the last count: the
// program may wait for more than the socket holds, or for the frames behind this one); -1 for
// a length the handle cannot take.
int CountWaiting(NetWorkRecord* r) {
    int tail = r->recvFrameRemainder;
    if (r->recvPrefixHeld == 0 && tail > 0 && tail < kCountMinBytes && r->recvFrameLength >= kCountMinBytes) {
        // The short end of a long frame goes into the ring by itself, the next frame's bytes
        // staying where they are.
        int got = plat::NetRecv(r->socket, g_stage, tail, 0);
        if (got <= 0) return 1;
        if (RingAppend(&r->recvRing, g_stage, got) != 0) {
            FailFrame(r, uint32_t(r->recvFrameLength));
            return -1;
        }
        TakeFromFrame(r, got);
        if (r->recvFrameRemainder > 0) return 1;
    }
    if (r->recvFrameRemainder == 0) {
        // The next length comes by itself, so that its payload can stay where it is (it may
        // already have come behind the last frame taken into the ring).
        if (r->recvPrefixHeld < kFramePrefixBytes) {
            int got = plat::NetRecv(r->socket, r->recvPrefix + r->recvPrefixHeld,
                                    kFramePrefixBytes - r->recvPrefixHeld, 0);
            if (got <= 0) return 1;
            r->recvPrefixHeld += got;
            if (r->recvPrefixHeld < kFramePrefixBytes) return 1;
        }
        if (!BeginFrame(r)) return -1;
    }
    if (r->recvPrefixHeld != 0 || r->recvFrameRemainder < kCountMinBytes) return 0;
    int waiting = plat::NetPendingBytes(r->socket);
    if (waiting < 0) return 0;
    if (waiting > r->recvFrameRemainder) waiting = r->recvFrameRemainder;
    // Nothing new since the last count: the socket may be full with the program waiting for
    // more than it holds, so its bytes go into the ring to make room.
    if (waiting == r->recvCounted && waiting > 0) return 0;
    r->recvCounted = waiting;
    return 1;
}

// The read event once checked: 1 when the bytes of a long frame in progress are left where they
// wait, 0 when the ring is to take what waits, -1 for a length the handle cannot take. A length
// that has come is taken first, so that the frame it begins is known. The bytes are left only
// while the socket's count moves (the program takes them, or more come): a socket that holds
// what it held at the last event may be full, with a program that waits for more than it holds
// or only runs the message loop, and is emptied into the ring.
int LeaveWaiting(NetWorkRecord* r) {
    if (r->recvFrameRemainder == 0 && r->recvPrefixHeld < kFramePrefixBytes) {
        int got = plat::NetRecv(r->socket, r->recvPrefix + r->recvPrefixHeld,
                                kFramePrefixBytes - r->recvPrefixHeld, 0);
        if (got <= 0) return 1;
        r->recvPrefixHeld += got;
        if (r->recvPrefixHeld < kFramePrefixBytes) return 1;
    }
    if (r->recvFrameRemainder == 0 && !BeginFrame(r)) return -1;
    if (r->recvPrefixHeld != 0 || r->recvFrameRemainder < kCountMinBytes) return 0;
    int pending = plat::NetPendingBytes(r->socket);
    if (pending <= 0 || pending == r->recvEventPending) return 0;
    r->recvEventPending = pending;
    // No receive ran, so the next event would not be due: the socket is still to be heard.
    plat::NetArmRead(r->socket);
    return 1;
}

// How the receiving mover is run: taking every frame into the ring; counting the bytes of a long
// frame where they wait, for the program; or, for a read event, leaving them there.
enum class Hear { Take, Count, Event };

int RecvRecord(NetWorkRecord* r, Hear how) {
    if (g_recvBusy) return -1;
    BusyScope busy(g_recvBusy);
    if (!IsUsable(r, "RecvSocket")) return -1;
    if (!r->framed) return 0;
    if (how != Hear::Take) {
        int answered = how == Hear::Count ? CountWaiting(r) : LeaveWaiting(r);
        if (answered != 0) return answered < 0 ? -1 : 0;
    }
    r->recvEventPending = 0;
    return TakeFrames(r);
}

int CheckedRecvSocket(int handle, Hear how) {
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    return r ? RecvRecord(r, how) : -1;
}

int HeldBytes(const NetWorkRecord* r) {
    return r->recvRing.held + r->recvCounted;
}

// Copies length held bytes out, the ring's first and then those counted in the socket, and
// unless peek takes them. -1, failing the handle, when counted bytes are not there.
int TakeHeld(NetWorkRecord* r, void* out, int length, int peek) {
    auto* bytes = static_cast<uint8_t*>(out);
    int fromRing = length < r->recvRing.held ? length : r->recvRing.held;
    int rest = length - fromRing;
    // The socket's part first: should it fail, the ring keeps its bytes.
    for (int done = 0; done < rest;) {
        int got = plat::NetRecv(r->socket, bytes + fromRing + done, rest - done, peek ? plat::kNetPeek : 0);
        if (got <= 0 || (peek && got < rest)) {
            LogNetWorkError("受信済みのデータを読み出せませんでした(%d byte)", rest - done);
            r->error = 1;
            return -1;
        }
        if (!peek) TakeFromFrame(r, got);
        done += peek ? rest : got;
    }
    RingRead(&r->recvRing, fromRing, bytes, peek);
    return 0;
}

}  // namespace

int RecvSocket(int handle) {
    return CheckedRecvSocket(handle, Hear::Take);
}

int HearReadEvent(int handle) {
    return CheckedRecvSocket(handle, Hear::Event);
}

int SendSocket(int handle) {
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    return r ? SendRecordSocket(r) : -1;
}

int RecvRecordSocket(NetWorkRecord* record) {
    return RecvRecord(record, Hear::Take);
}

int SendRecordSocket(NetWorkRecord* r) {
    if (g_sendBusy) return -1;
    BusyScope busy(g_sendBusy);
    if (!IsUsable(r, "SendSocket")) return -1;
    if (!r->framed) return 0;
    while (r->sendRing.held > 0)
        if (SendFramePart(r) < 0) break;
    return 0;
}

// ---------------------------------------------------------------- receiving

namespace {

// The receive of a record already checked and pumped: framed, 0 when length bytes were held
// (and unless peek, taken), -1 when fewer are; raw, what the socket gives.
int ReceiveChecked(NetWorkRecord* r, int handle, void* buffer, int length, int peek) {
    if (!r->framed)
        return RecvSocket(handle) == -1 ? -1
                                        : plat::NetRecv(r->socket, buffer, length, peek ? plat::kNetPeek : 0);
    // The socket is asked only when the ring holds too little: what it holds beyond the
    // request changes nothing of the answer and waits for the next call.
    if (HeldBytes(r) < length && RecvSocket(handle) == -1) return -1;
    if (HeldBytes(r) < length) return -1;
    return TakeHeld(r, buffer, length, peek);
}

int Receive(int handle, void* buffer, int length, int peek, const char* name) {
    if (length < 0 || (!buffer && length > 0)) return -1;
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    // The receive itself takes what this handle's socket holds; other sockets wait for the pass.
    if (!r) return -1;
    PumpNetWorkNowAndThen_NoLock();
    if (CheckNetWorkHandle(handle) != r || !IsUsable(r, name)) return -1;
    return ReceiveChecked(r, handle, buffer, length, peek);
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
    // The movers take and give what this handle's socket holds and takes; the query pumps no
    // other socket, so a server asking each of thousands of handles pays for each one once.
    PumpNetWorkNowAndThen_NoLock();
    // A socket the last pass found quiet is not asked again: a server asking thousands of idle
    // handles each frame pays no system call for them.
    // A failed handle still goes through both movers, which log that it failed.
    NetWorkRecord* q = CheckNetWorkHandle(handle);
    if (!q || q->error || !q->framed || !NetWorkSocketQuiet(q)) CheckedRecvSocket(handle, Hear::Count);
    if (!q || q->error || q->sendRing.held > 0) SendSocket(handle);
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r || !IsUsable(r, "GetNetWorkDataLength")) return -1;
    if (r->framed) return HeldBytes(r);
    char byte;
    int got = plat::NetRecv(r->socket, &byte, 1, plat::kNetPeek);
    return got < 0 ? got : got == 1 ? 1 : 0;
}

int ReadNetWorkLine_NoLock(int handle, char* out) {
    if (!out) return -1;
    char text[kLineBytes] = {};
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r) return -1;
    PumpNetWorkNowAndThen_NoLock();
    if (CheckNetWorkHandle(handle) != r || !IsUsable(r, "NetWorkRecvToPeek")) return -1;
    int got;
    if (r->framed) {
        // A framed look answers 0, not a count: look at what the ring holds, up to a line.
        RecvSocket(handle);
        got = HeldBytes(r) < kLineBytes - 1 ? HeldBytes(r) : kLineBytes - 1;
        if (got > 0 && TakeHeld(r, text, got, 1) != 0) got = -1;
    } else {
        got = ReceiveChecked(r, handle, text, kLineBytes - 1, 1);
    }
    if (got <= 0) return -1;
    text[got] = 0;
    char* end = StrFindChar(text, '\n');
    if (!end) return -1;
    *end = 0;
    int lineLength = int(end - text);
    memcpy(out, text, size_t(lineLength) + 1);
    char discard[kLineBytes];
    ReceiveChecked(r, handle, discard, lineLength + 1, 0);
    return 0;
}

// ---------------------------------------------------------------- sending

int NetWorkSend_NoLock(int handle, const void* data, int length) {
    if (length < 0 || (!data && length > 0)) return -1;
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    // No pass over the sockets: a loss is known from the pass or from the query of this handle's
    // state, and a send on a connection the peer has just ended fails at the socket.
    if (!r) return -1;
    PumpNetWorkNowAndThen_NoLock();
    if (CheckNetWorkHandle(handle) != r || !IsUsable(r, "NetWorkSend") || !r->connected) return -1;
    SendSocket(handle);  // what is queued goes first
    if (!r->framed) return plat::NetSend(r->socket, data, length);
    if (length == 0) return 0;
    if (r->sendRing.held == 0 && r->sendBurstRemainder == 0) {
        // Nothing waits: the data makes a frame of its own and goes out from where it lies;
        // only what the socket does not take is queued, as the rest of that frame.
        uint8_t prefix[kFramePrefixBytes];
        StoreLength(prefix, uint32_t(length));
        int sent = plat::NetSendPair(r->socket, prefix, kFramePrefixBytes, data, length);
        if (sent < 0) sent = 0;
        int payloadSent = sent > kFramePrefixBytes ? sent - kFramePrefixBytes : 0;
        if (payloadSent == length) return 0;
        if (RingAppend(&r->sendRing, static_cast<const uint8_t*>(data) + payloadSent, length - payloadSent) !=
            0) {
            WriteLogLineFmt("送信データ %d byte の追加に失敗しました in NewWorkSend", length);
            // Nothing of the frame has gone yet, or the peer's stream is torn: fail the send
            // either way, and fail the handle when a part is already on the wire.
            if (sent > 0) r->error = 1;
            return -1;
        }
        r->sendBurstRemainder = length - payloadSent;
        r->sendPrefixRemainder = sent < kFramePrefixBytes ? kFramePrefixBytes - sent : 0;
        return 0;
    }
    if (RingAppend(&r->sendRing, data, length) != 0) {
        WriteLogLineFmt("送信データ %d byte の追加に失敗しました in NewWorkSend", length);
        return -1;
    }
    SendSocket(handle);
    return 0;
}

int GetNetWorkSendDataLength_NoLock(int handle) {
    if (!NetWork().started) return -1;
    PumpNetWorkNowAndThen_NoLock();
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r || !IsUsable(r, "GetNetWorkSendDataLength")) return -1;
    // What waits goes on while the program watches it go, without a pass over every socket.
    if (r->framed && r->sendRing.held > 0 && r->connected) SendSocket(handle);
    return r->framed ? r->sendRing.held : 0;
}
