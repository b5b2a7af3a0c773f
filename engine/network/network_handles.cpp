// Network handles: the records behind them and their check, connecting with a bounded wait,
// the one listening port and the accepting of its connections, the release with its short
// drains, the queries that tell the program of new and lost connections, addresses and the
// settings that new connections take.
#include <cstring>
#include <set>
#include <utility>

#include "app/main_window.h"
#include "base/entry.h"
#include "base/handle_check.h"
#include "base/log.h"
#include "base/memory.h"
#include "network/network.h"
#include "platform/net/net.h"
#include "platform/system/system.h"

namespace {

// Records waiting to be reported as new or as lost, the newest (largest sequence) first, so
// that the queries find the next one without walking every record.
using ReportOrder = std::set<std::pair<uint64_t, NetWorkRecord*>, std::greater<>>;
ReportOrder& g_unreportedNew = *new ReportOrder;
ReportOrder& g_unreportedLost = *new ReportOrder;

NetWorkRecord* Record(ListNode* node) {
    return static_cast<NetWorkRecord*>(node->data);
}
bool IsLive(ListNode* node) {
    return node && node->next;  // the tail sentinel has no successor
}

// The network runs after this unless it was refused: while the main window closes, nothing
// starts (-1).
int LazyStart() {
    NetWorkState& s = NetWork();
    if (s.started) return 0;
    if (IsWindowClosePosted_NoLock()) return -1;
    StartUpNetWork(nullptr);
    return 0;
}

// Kept apart from the network's state, which the shut-down empties.
HandleCheckCounter g_netChecks;

int AdvanceCheckCounter() {
    return int(g_netChecks.Take());
}

void MarkSlot(int slot, bool taken) {
    if (slot < 0 || slot >= kConnectionSlots) return;
    uint64_t bit = uint64_t(1) << (slot % 64);
    uint64_t& word = NetWork().slotsTaken[slot / 64];
    word = taken ? word | bit : word & ~bit;
}

// The first free connection slot: a word of the bit map at a time; a slot whose bit says free is
// still looked at in the table, which stays the authority.
int FreeConnectionSlot() {
    NetWorkState& s = NetWork();
    for (int w = 0; w < kConnectionSlots / 64; ++w) {
        for (uint64_t free = ~s.slotsTaken[w]; free; free &= free - 1) {
            int slot = w * 64 + __builtin_ctzll(free);
            if (!s.records[slot]) return slot;
        }
    }
    return -1;
}

void AddressBytes(int ipv4, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(uint32_t(ipv4) >> (8 * i));
}

// Links a record after the head: the list runs from the newest record.
void LinkRecord(NetWorkRecord* r, int key) {
    NetWorkState& s = NetWork();
    r->sequence = ++s.nextSequence;
    ListInsertAfter(&s.head, &r->node, key, r);
}

// A new record in the slot, with the settings of new connections, not yet linked.
NetWorkRecord* PlaceRecord(int slot, bool connection) {
    NetWorkState& s = NetWork();
    auto* r = static_cast<NetWorkRecord*>(QvAllocZero(sizeof(NetWorkRecord)));
    if (!r) return nullptr;
    s.records[slot] = r;
    MarkSlot(slot, true);
    r->inUse = 1;
    r->node.key = -1;
    if (connection) {
        r->framed = s.rawMode == 0;
        r->autoClose = s.noAutoClose == 0;
    }
    return r;
}

NetWorkRecord* NewRecord(int slot, int key, bool connection) {
    NetWorkRecord* r = PlaceRecord(slot, connection);
    if (r) LinkRecord(r, key);
    return r;
}

// Takes a half-made record back out: the table, the list and the counter stay as they were.
int Undo(int slot) {
    NetWorkState& s = NetWork();
    NetWorkRecord* r = s.records[slot];
    ListRemove(&r->node);
    ForgetNetWorkSocket(r);
    ForgetNetWorkReports(r);
    if (r->socket != 0 && r->socket != plat::kInvalidSocket) plat::NetCloseSocket(r->socket);
    RingFree(&r->recvRing);
    RingFree(&r->sendRing);
    r->inUse = 0;
    QvFree(r);
    s.records[slot] = nullptr;
    MarkSlot(slot, false);
    return -1;
}

// With a slot free again, a connection waiting in the listener's backlog can be taken in.
void WatchListenerAgain() {
    NetWorkState& s = NetWork();
    NetWorkRecord* listener = s.records[kListenSlot];
    if (!s.acceptRefused || !listener) return;
    s.acceptRefused = 0;
    plat::NetAsyncSelect(listener->socket, s.socketWindow, kSocketMessage, kListenEvents);
}

int ElapsedMs(uint32_t since) {
    return int(plat::MilliClock() - since);
}

}  // namespace

// ---------------------------------------------------------------- handles

int MakeNetWorkHandle(int slot, int check) {
    return slot | check << 16 | kHandleTypeNetwork << 27;
}

int NextNetWorkCheck() {
    return int(g_netChecks.Next());
}

NetWorkRecord* CheckNetWorkHandle(int handle) {
    NetWorkState& s = NetWork();
    if (!s.started || handle < 0) return nullptr;
    if (((handle >> 27) & 0xF) != kHandleTypeNetwork) return nullptr;
    int slot = handle & 0xFFFF;
    if (slot >= kRecordSlots || !s.records[slot]) return nullptr;
    NetWorkRecord* r = s.records[slot];
    return !r->connecting && !r->releasing && r->check == ((handle >> 16) & 0x7FF) ? r : nullptr;
}

// ---------------------------------------------------------------- names and addresses

int ResolveNetWorkHost_NoLock(const char* name, unsigned char out[4]) {
    if (LazyStart() != 0 || !name || !out) return -1;
    // A dotted address is taken as it is: asking for the name behind it would refuse every
    // address that has none.
    if (plat::NetParseDottedAddress(name, out)) return 0;
    // A name server that does not answer holds the lookup for seconds: the others go on.
    plat::HostEntry host;
    bool found = false;
    WaitOutsideLibraryLock([&] { found = plat::NetLookupHost(name, host); });
    if (!found) return -1;
    if (host.family != plat::kNetFamilyIPv4 || host.length != 4) return -2;
    memcpy(out, host.address, 4);
    return 0;
}

int GetNetWorkPeerIP_NoLock(int handle, int* out) {
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r || !out) return -1;
    const uint8_t* a = r->peerAddress;
    *out = int(uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16 | uint32_t(a[3]) << 24);
    return 0;
}

int GetOwnIPv4Address_NoLock(int* out) {
    if (LazyStart() != 0 || !out) return -1;
    const uint8_t* a = NetWork().ownAddress;
    *out = int(uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16 | uint32_t(a[3]) << 24);
    return 0;
}

// ---------------------------------------------------------------- connect

int OpenNetWorkConnection_NoLock(int ipv4, int port) {
    return OpenNetWorkConnectionFor_NoLock(ipv4, port, ConnectFor::Program);
}

int OpenNetWorkConnectionFor_NoLock(int ipv4, int port, ConnectFor use, const int* cancel) {
    NetWorkState& s = NetWork();
    if (LazyStart() != 0 || !s.started) return -1;
    PumpNetWorkMessages_NoLock(0);
    uint16_t netPort = plat::NetPort(port == -1 ? kDefaultPort : port);
    uint8_t address[4];
    AddressBytes(ipv4, address);
    for (ListNode* node = s.head.next; use == ConnectFor::Program && IsLive(node); node = node->next) {
        NetWorkRecord* r = Record(node);
        if (r->inUse && r->connected && memcmp(r->peerAddress, address, 4) == 0 && r->port == netPort)
            return node->key;
    }
    int slot = FreeConnectionSlot();
    if (slot < 0) {
        WriteLogText("ソケットに空きがありません\n");
        return -1;
    }
    // The record holds its slot while it waits, but joins the list only once connected: until
    // then no walk over the connections meets it.
    NetWorkRecord* r = PlaceRecord(slot, true);
    if (!r) {
        WriteLogText("ソケット用のメモリの確保に失敗しました\n");
        return -1;
    }
    if (use == ConnectFor::Http) {
        r->framed = 0;
        r->autoClose = 0;
    }
    r->newReported = 1;
    memcpy(r->peerAddress, address, 4);
    r->port = netPort;
    r->socket = plat::NetSocket();
    if (r->socket == plat::kInvalidSocket) {
        LogNetWorkError("WINSOCK.DLLが動作していません、ソケットの作成に失敗しました");
        return Undo(slot);
    }
    NoteNetWorkSocket(r);
    if (plat::NetAsyncSelect(r->socket, s.socketWindow, kSocketMessage, kConnectEvents) != 0) {
        LogNetWorkError("WSAAsyncSelectでエラーが発生しました");
        return Undo(slot);
    }
    const char* failed = "%d.%d.%d.%d への接続に失敗しました。\n";
    if (plat::NetConnect(r->socket, address, netPort) != 0 &&
        plat::NetLastError() != plat::kNetErrWouldBlock) {
        LogNetWorkError(failed, address[0], address[1], address[2], address[3]);
        return Undo(slot);
    }
    uint32_t start = plat::MilliClock();
    if (s.connectTimeoutMs == 0) s.connectTimeoutMs = kDefaultConnectTimeoutMs;
    const int timeoutMs = s.connectTimeoutMs;
    int gone = 0;
    r->connecting = 1;
    r->waitGone = &gone;
    for (int waitMs = 0;;) {
        WaitForNetWorkConnect_NoLock(r, waitMs);
        // The network was shut down meanwhile, and the record with it.
        if (gone) return -1;
        if (cancel && *cancel) return Undo(slot);
        if (r->connected || r->connectError) break;
        int left = timeoutMs - ElapsedMs(start);
        if (left <= 0) break;
        waitMs = left < kConnectWaitSliceMs ? left : kConnectWaitSliceMs;
    }
    r->connecting = 0;
    r->waitGone = nullptr;
    if (!r->connected) {
        // The log carries what the socket reported (a refusal, an unreachable host), or the
        // time-out, rather than the "would block" of the connect's start.
        plat::NetSetLastError(r->connectError ? r->connectError : plat::kNetErrTimedOut);
        LogNetWorkError(failed, address[0], address[1], address[2], address[3]);
        return Undo(slot);
    }
    r->check = AdvanceCheckCounter();
    LinkRecord(r, MakeNetWorkHandle(slot, r->check));
    return r->node.key;
}

void AbandonNetWorkWait_NoLock(int slot) {
    NetWorkRecord* r = NetWork().records[slot];
    if (!r || !(r->connecting || r->releasing)) return;
    if (r->waitGone) *r->waitGone = 1;
    Undo(slot);
}

// ---------------------------------------------------------------- listening and accepting

int StartNetWorkListening_NoLock(int port) {
    NetWorkState& s = NetWork();
    if (LazyStart() != 0 || !s.started) return -1;
    PumpNetWorkMessages_NoLock(0);
    if (s.records[kListenSlot]) return -1;
    NetWorkRecord* r = NewRecord(kListenSlot, MakeNetWorkHandle(kListenSlot, NextNetWorkCheck()), false);
    if (!r) return LogNetWorkError("接続待ちソケット用のメモリの確保に失敗しました");
    r->socket = plat::NetSocket();
    if (r->socket == plat::kInvalidSocket) {
        LogNetWorkError("ソケットの作成に失敗しました。WINSOCK.DLLが作動していません");
        return Undo(kListenSlot);
    }
    NoteNetWorkSocket(r);
    if (plat::NetAsyncSelect(r->socket, s.socketWindow, kSocketMessage, kListenEvents) != 0) {
        LogNetWorkError("WSAsyncSelectでエラーが発生しました");
        return Undo(kListenSlot);
    }
    const uint8_t any[4] = {0, 0, 0, 0};
    if (plat::NetBind(r->socket, any, plat::NetPort(port == -1 ? kDefaultPort : port)) != 0 &&
        plat::NetLastError() != plat::kNetErrWouldBlock) {
        LogNetWorkError("bind出来ません");
        return Undo(kListenSlot);
    }
    if (plat::NetListen(r->socket, kListenBacklog) != 0) {
        LogNetWorkError("listenを失敗しました");
        return Undo(kListenSlot);
    }
    r->check = AdvanceCheckCounter();
    return 0;
}

int EndNetWorkListening_NoLock() {
    NetWorkState& s = NetWork();
    if (LazyStart() != 0 || !s.started) return -1;
    PumpNetWorkMessages_NoLock(0);
    NetWorkRecord* r = s.records[kListenSlot];
    if (!r) return -1;
    plat::NetAsyncSelect(r->socket, nullptr, 0, 0);
    ForgetNetWorkSocket(r);
    plat::NetShutdown(r->socket, plat::kNetShutdownBoth);
    plat::NetCloseSocket(r->socket);
    ForgetNetWorkReports(r);
    r->inUse = 0;
    ListRemove(&r->node);
    QvFree(r);
    s.records[kListenSlot] = nullptr;
    s.acceptRefused = 0;
    return 0;
}

int AcceptNetWork() {
    NetWorkState& s = NetWork();
    // Called from the dispatch of an event, inside a pump: it does not pump again.
    if (!s.started) return -1;
    NetWorkRecord* listener = s.records[kListenSlot];
    if (!listener) return -1;
    int slot = FreeConnectionSlot();
    if (slot < 0) {
        // The peer waits in the backlog; the listener is not watched until a slot frees, so
        // that a full table neither spins nor fills the log.
        if (!s.acceptRefused) WriteLogText("空きソケットデータがなかったので accept を拒否しました \n");
        s.acceptRefused = 1;
        return -1;
    }
    NetWorkRecord* r = NewRecord(slot, MakeNetWorkHandle(slot, NextNetWorkCheck()), true);
    if (!r) {
        WriteLogText("ソケット用のメモリの確保に失敗しました\n");
        return -1;
    }
    r->connected = 1;
    uint16_t port = 0;
    r->socket = plat::NetAccept(listener->socket, r->peerAddress, port);
    if (r->socket == plat::kInvalidSocket) {
        LogNetWorkError("acceptに失敗しました");
        return Undo(slot);
    }
    r->port = port;
    NoteNetWorkSocket(r);
    if (plat::NetAsyncSelect(r->socket, s.socketWindow, kSocketMessage, kAcceptedEvents) != 0) {
        LogNetWorkError("WSAAsyncSelectのエラー in AcceptNetWork");
        return Undo(slot);
    }
    r->check = AdvanceCheckCounter();
    NoteNetWorkNew(r);
    return 1;
}

// ---------------------------------------------------------------- release

namespace {

// A frame whose length has arrived is still to be taken to its end.
bool ReceiveOwed(const NetWorkRecord* r) {
    return r->recvFrameRemainder != 0 && r->connected && !r->error;
}
// What the program sent is still to go out.
bool SendOwed(const NetWorkRecord* r) {
    return r->sendRing.held > 0 && r->connected && !r->error;
}

// One way of the drain: the mover runs while something is owed, for a short while. Each wait
// keeps the library lock, or (outside: the record is hidden from every other caller by then)
// gives it up while the socket stays full or empty; a peer that keeps up is kept up with for a
// moment of each turn with the lock held. False when the shut-down took the record away meanwhile.
template <class Owed, class Move>
bool DrainOneWay(NetWorkRecord* r, bool outside, const int& gone, bool sending, Owed owed, Move move) {
    uint32_t start = plat::MilliClock();
    uint64_t turn = plat::MicroClock();
    while (owed(r) && ElapsedMs(start) < kReleaseDrainMs) {
        move(r);
        if (!owed(r)) break;
        if (!outside) {
            WaitForNetWorkEvent(1);
            PumpNetWorkHandle_NoLock(r);
            continue;
        }
        bool held = plat::MicroClock() - turn < kDrainTurnUs;
        WaitForNetWorkDrain_NoLock(r, sending, held ? 1 : kDrainWaitSliceMs, held);
        if (gone) return false;
        if (!held) turn = plat::MicroClock();
    }
    return true;
}

// The drains: a frame whose length has arrived is taken to its end, then what the program sent
// goes out, each for a short while; once the peer is gone, or on a failed handle, neither can
// happen, so it stops.
bool Drain(NetWorkRecord* r, bool outside, const int& gone) {
    return DrainOneWay(r, outside, gone, false, ReceiveOwed, RecvRecordSocket) &&
           DrainOneWay(r, outside, gone, true, SendOwed, SendRecordSocket);
}

int Release(int handle, bool outside) {
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r || !r->inUse) return -1;
    // Only this handle's events: a release inside a pass must not start another pass.
    PumpNetWorkHandle_NoLock(r);
    int gone = 0;
    outside = outside && (ReceiveOwed(r) || SendOwed(r));
    if (outside) {
        // From here on the handle is released for everyone else: no check, list or report meets
        // the record, while it keeps its slot until the drain is over.
        r->releasing = 1;
        r->waitGone = &gone;
        ListRemove(&r->node);
        r->node.prev = r->node.next = nullptr;
        ForgetNetWorkReports(r);
    }
    if (!Drain(r, outside, gone)) return 0;  // closed and freed by the shut-down
    plat::NetAsyncSelect(r->socket, nullptr, 0, 0);
    ForgetNetWorkSocket(r);
    ForgetNetWorkReports(r);
    plat::NetCloseSocket(r->socket);
    r->socket = 0;
    RingFree(&r->recvRing);
    RingFree(&r->sendRing);
    r->inUse = 0;
    r->connected = 0;
    r->lossReported = 1;
    r->newReported = 0;
    ListRemove(&r->node);
    int slot = handle & 0xFFFF;
    QvFree(r);
    NetWork().records[slot] = nullptr;
    MarkSlot(slot, false);
    if (slot != kListenSlot) WatchListenerAgain();
    return 0;
}

}  // namespace

int ReleaseNetWorkHandle_NoLock(int handle) {
    return Release(handle, true);
}

int ReleaseNetWorkHandleHeld_NoLock(int handle) {
    return Release(handle, false);
}

// ---------------------------------------------------------------- new and lost connections

int GetNetWorkAcceptState_NoLock(int handle) {
    if (!NetWork().started) return -1;
    PumpNetWorkNowAndThen_NoLock();
    PumpNetWorkHandle_NoLock(CheckNetWorkHandle(handle));
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    if (!r) return -1;
    if (!r->inUse) {
        WriteLogText("有効なネットワークハンドルではありません in GetNetWorkAcceptState\n");
        return -1;
    }
    if (r->error) {
        WriteLogText("このネットワークハンドルにはエラーが発生しています in GetNetWorkAcceptStateh\n");
        return -1;
    }
    if (!r->connected && !r->lossReported) {
        r->lossReported = 1;
        g_unreportedLost.erase({r->sequence, r});
    }
    return r->connected ? 1 : 0;
}

void NoteNetWorkNew(NetWorkRecord* record) {
    g_unreportedNew.insert({record->sequence, record});
}
void NoteNetWorkLost(NetWorkRecord* record) {
    g_unreportedLost.insert({record->sequence, record});
}
void ForgetNetWorkReports(NetWorkRecord* record) {
    g_unreportedNew.erase({record->sequence, record});
    g_unreportedLost.erase({record->sequence, record});
}
void ForgetAllNetWorkReports() {
    g_unreportedNew.clear();
    g_unreportedLost.clear();
}

namespace {

// The newest record of the set that still answers the query; records that no longer can (a
// connection lost before it was taken, a loss reported meanwhile) leave the set on the way.
template <class Wanted>
NetWorkRecord* TakeNewest(ReportOrder& order, Wanted wanted) {
    while (!order.empty()) {
        NetWorkRecord* r = order.begin()->second;
        order.erase(order.begin());
        if (wanted(r)) return r;
    }
    return nullptr;
}

}  // namespace

int TakeNewNetWorkHandle_NoLock() {
    NetWorkState& s = NetWork();
    if (!s.started) return -1;
    PumpNetWorkMessages_NoLock(0);
    NetWorkRecord* r = TakeNewest(
        g_unreportedNew, [](NetWorkRecord* r) { return r->inUse && r->connected && !r->newReported; });
    if (!r) return -1;
    r->newReported = 1;
    return r->node.key;
}

int TakeLostNetWorkHandle_NoLock() {
    NetWorkState& s = NetWork();
    if (!s.started) return -1;
    PumpNetWorkMessages_NoLock(0);
    // The listening record is never connected, but it was never the program's handle.
    NetWorkRecord* r = TakeNewest(g_unreportedLost, [&](NetWorkRecord* r) {
        return r != s.records[kListenSlot] && r->inUse && !r->connected && !r->lossReported;
    });
    if (!r) return -1;
    r->lossReported = 1;
    return r->node.key;
}

// ---------------------------------------------------------------- settings

int SetNetWorkConnectTimeout_NoLock(int milliseconds) {
    NetWork().connectTimeoutMs = milliseconds;
    return 0;
}
int SetNetWorkFramedMode_NoLock(int flag) {
    NetWork().rawMode = flag == 0;
    return 0;
}
int GetNetWorkRawMode_NoLock() {
    return NetWork().rawMode;
}
int SetNetWorkLengthPrefix_NoLock(int flag) {
    return SetNetWorkFramedMode_NoLock(flag);
}
int GetNetWorkNoLengthPrefix_NoLock() {
    return GetNetWorkRawMode_NoLock();
}
int SetNetWorkAutoClose_NoLock(int flag) {
    NetWork().noAutoClose = flag == 0;
    return 0;
}
int GetNetWorkNoAutoClose_NoLock() {
    return NetWork().noAutoClose;
}
int SetNetWorkMaxFrameSize_NoLock(int bytes) {
    if (bytes < 1) return -1;
    NetWork().maxFrameBytes = bytes;
    return 0;
}
int GetNetWorkMaxFrameSize_NoLock() {
    int bytes = NetWork().maxFrameBytes;
    return bytes ? bytes : kDefaultMaxFrameBytes;
}
