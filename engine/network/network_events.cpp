// Network start-up and shut-down, the socket window and its events: the network starts at its
// first use, its sockets report to a hidden window of its own, and the pump polls them, hands
// each event to the record that owns the socket and releases the losses already reported.
#include <cstdarg>
#include <cstring>
#include <unordered_map>

#include "app/main_window.h"
#include "base/entry.h"
#include "base/log.h"
#include "network/network.h"
#include "platform/net/net.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

namespace {

constexpr const char* kSocketWindowClass = "WinSockProc";
constexpr uint32_t kStyleMinimized = 0x20000000u;

// Outside the engine's state block: settings made before the network starts survive until
// the shut-down, which zeroes the whole record.
NetWorkState g_state;
// The thread that made the socket window, the only one that handles its sockets' events; set
// while a close of the window waits to be fetched from its queue.
uint32_t g_ownerThread = 0;
int g_closePosted = 0;
// Events taken from the sockets and not yet handled: a pass that has spent its time leaves the
// rest here, and the next pass starts with them.
constexpr int kEventBatch = 64;
plat::NetEvent g_pending[kEventBatch];
int g_pendingCount = 0;
int g_pendingNext = 0;
int g_dispatching = 0;
// The looks made before the last pass that saw every socket that had something to say, and
// when it ran; a socket emptied before it and quiet since needs no receive for a while.
uint64_t g_wholeLookBefore = 0;
uint64_t g_wholeLookAt = 0;

// One pass of the pump handles events for about this long and leaves the rest to the next, so
// that thousands of busy connections cannot hold the frame.
constexpr uint64_t kPassBudgetUs = 2000;
// A program that only asks its handles, and never runs the message loop, still has the other
// sockets served now and then: a short pass when none has run for a while.
constexpr uint64_t kQuietPassGapUs = 10000;
constexpr uint64_t kQuietPassBudgetUs = 500;
// The record of each socket, so that an event finds its record at once however many are open.
std::unordered_map<plat::Socket, NetWorkRecord*>& g_bySocket =
    *new std::unordered_map<plat::Socket, NetWorkRecord*>;

// This machine's IPv4 address by its name; left zero when the name does not resolve to one.
void LookUpOwnAddress(uint8_t out[4]) {
    char hostName[256];
    plat::HostEntry host;
    if (plat::NetHostName(hostName, sizeof hostName) && plat::NetLookupHost(hostName, host) &&
        host.family == plat::kNetFamilyIPv4)
        memcpy(out, host.address, 4);
}

int FailStartup(const char* text) {
    WriteLogText(text);
    DecreaseLogIndent_NoLock();
    return -1;
}

}  // namespace

NetWorkState& NetWork() {
    return g_state;
}

void NoteNetWorkSocket(NetWorkRecord* record) {
    if (record->socket != 0 && record->socket != plat::kInvalidSocket) g_bySocket[record->socket] = record;
}

void ForgetNetWorkSocket(NetWorkRecord* record) {
    auto it = g_bySocket.find(record->socket);
    if (it != g_bySocket.end() && it->second == record) g_bySocket.erase(it);
}

int LogNetWorkError(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    FormatBounded(message, sizeof message, format, args);
    va_end(args);
    WriteLogLineFmt("ネットワークログ。%s[%d]", message, plat::NetLastError());
    return -1;
}

// ---------------------------------------------------------------- start-up and shut-down

int StartUpNetWork(plat::Window* parent) {
    if (g_state.started) return 0;
    // This machine's address first, with the library lock given up: a name server that does not
    // answer holds the lookup for seconds, and the program's other threads go on meanwhile.
    uint8_t ownAddress[4] = {};
    WaitOutsideLibraryLock([&] { LookUpOwnAddress(ownAddress); });
    // Meanwhile another thread may have started the network, or the main window begun to close.
    if (g_state.started) return 0;
    if (IsWindowClosePosted_NoLock()) return -1;
    WriteLogText("ネットワーク関連を初期化します\n");
    IncreaseLogIndent_NoLock();
    uint16_t version = 0;
    if (!plat::NetStartup(plat::kNetVersion, version))
        return FailStartup("WinSock.DLLが導入されていません\n");
    if ((version & 0xFF) != 1 || (version >> 8) != 1) {
        plat::NetCleanup();
        return FailStartup("Winsock.DLLのバージョンが違います\n");
    }
    memcpy(g_state.ownAddress, ownAddress, 4);
    memset(g_state.records, 0, sizeof g_state.records);
    memset(g_state.slotsTaken, 0, sizeof g_state.slotsTaken);

    const char* failure = nullptr;
    // The class outlives a shut-down only in name: it is given back then, so that the next
    // start-up of the process can register it again.
    if (!plat::RegisterWindowClass(kSocketWindowClass, SocketWindowProc)) {
        failure = "ネットワーク処理用の子ウインドウクラスの登録に失敗しました\n";
    } else {
        g_state.socketWindow =
            plat::CreateWindow(plat::kExStyleTransparent, kSocketWindowClass, kSocketWindowClass,
                               plat::kStyleChild | kStyleMinimized, 0, 0, 0, 0);
        if (!g_state.socketWindow) {
            plat::UnregisterWindowClass(kSocketWindowClass);
            failure = "ネットワーク処理用の子ウインドウの作成に失敗しました\n";
        }
    }
    if (failure) {
        plat::NetCleanup();
        g_state.started = 0;
        g_state.socketWindow = nullptr;
        return FailStartup(failure);
    }
    g_ownerThread = plat::CurrentThreadId();
    g_pendingCount = g_pendingNext = 0;
    g_wholeLookBefore = 0;
    g_state.parentWindow = parent ? parent : GetMainWindowHwnd_NoLock();
    g_state.started = 1;
    g_state.socketWindowDestroyed = 0;
    ListInit(&g_state.head, &g_state.tail);
    WriteLogText("初期化を完了しました \n");
    DecreaseLogIndent_NoLock();
    return 0;
}

int ShutdownNetWork() {
    if (!g_state.started) return 0;
    WriteLogText("ネットワーク関連の終了処理を行います \n");
    // The listener goes first: a connection it took in during a later release would
    // otherwise land in a slot already passed.
    for (int i = 0; i < kRecordSlots; ++i) {
        int slot = (kListenSlot + i) % kRecordSlots;
        if (NetWorkRecord* r = g_state.records[slot]) {
            // A connect that waits for its peer, or a release that drains, on another thread
            // meanwhile is told that its record is gone.
            if (r->connecting || r->releasing)
                AbandonNetWorkWait_NoLock(slot);
            else
                ReleaseNetWorkHandleHeld_NoLock(MakeNetWorkHandle(slot, r->check));
        }
    }
    if (plat::Window* window = g_state.socketWindow) {
        plat::PostMessage(window, plat::kMsgClose, 0, 0);
        g_closePosted = 1;
        while (!g_state.socketWindowDestroyed)
            if (PumpNetWorkMessages_NoLock(0) == 0) break;
        g_closePosted = 0;
        // A window of another thread never sees its close here; it goes all the same.
        if (!g_state.socketWindowDestroyed) plat::DestroyWindow(window);
        plat::UnregisterWindowClass(kSocketWindowClass);
    }
    memset(&g_state, 0, sizeof g_state);
    g_bySocket.clear();
    ForgetAllNetWorkReports();
    g_pendingCount = g_pendingNext = 0;
    g_wholeLookBefore = 0;
    plat::NetCleanup();
    WriteLogText("ネットワーク関連の終了処理は完了しました\n");
    return 0;
}

// ---------------------------------------------------------------- the socket window and its events

intptr_t SocketWindowProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case plat::kMsgClose:
            plat::DestroyWindow(window);
            return 0;
        case plat::kMsgDestroy:
            g_state.socketWindowDestroyed = 1;
            break;
        case kSocketMessage:
            return DispatchNetWorkEvent(wParam, lParam);
    }
    return plat::DefWindowProc(window, message, wParam, lParam);
}

intptr_t DispatchNetWorkEvent(uintptr_t socket, intptr_t event) {
    auto it = g_bySocket.find(plat::Socket(uint32_t(socket)));
    if (it == g_bySocket.end() || uintptr_t(uint32_t(it->second->socket)) != socket) {
        WriteLogText("通信エラー No.1\n");
        return 0;
    }
    NetWorkRecord* record = it->second;
    ListNode* node = &record->node;
    uint32_t word = uint32_t(event);
    if (record->releasing) {
        // Its drain moves the bytes by itself; an end only stops it. The program, whose handle
        // is released, hears of no loss.
        if ((word & 0xFFFF) == plat::kNetEventClose) record->connected = 0;
        return 1;
    }
    switch (word & 0xFFFF) {
        case plat::kNetEventRead:
            HearReadEvent(node->key);
            return 1;
        case plat::kNetEventWrite:
            SendSocket(node->key);
            return 1;
        case plat::kNetEventAccept:
            return AcceptNetWork();
        case plat::kNetEventConnect:
            // A failed connect leaves the record unconnected; the waiting connect sees the error
            // and gives up at once instead of running into its time-out.
            if ((word >> 16) == 0)
                record->connected = 1;
            else if (!record->connected)
                record->connectError = int(word >> 16);
            return 1;
        case plat::kNetEventClose:
            if (record->connecting) {
                // Ended before the waiting connect heard of it: the connect fails, as one the
                // peer refused; the program never had the handle to hear of a loss.
                record->connected = 0;
                if (!record->connectError)
                    record->connectError = (word >> 16) ? int(word >> 16) : plat::kNetErrConnectionReset;
                return 1;
            }
            record->connected = 0;
            record->lossReported = 0;
            NoteNetWorkLost(record);
            return 1;
        default:
            return 1;
    }
}

// ---------------------------------------------------------------- the pump

void DispatchDueEvents(uint64_t budgetUs);

int PumpNetWorkMessages_NoLock(int autoClose) {
    if (!g_state.socketWindow || !g_state.started) return 0;
    if (autoClose == 1) {
        for (ListNode* node = g_state.head.next; node && node->next;) {
            ListNode* next = node->next;
            auto* r = static_cast<NetWorkRecord*>(node->data);
            if (r->inUse && (r->error || (!r->connected && r->lossReported && r->autoClose)))
                ReleaseNetWorkHandleHeld_NoLock(node->key);
            node = next;
        }
    }
    // Only the thread that made the socket window handles its events, as only it would fetch
    // that window's messages; a close of the window is the one message that is posted to it.
    if (plat::CurrentThreadId() != g_ownerThread || g_dispatching) return 0;
    if (g_closePosted) {
        plat::Message m;
        while (g_state.socketWindow && plat::PeekMessage(m, g_state.socketWindow, true)) {
            plat::TranslateMessage(m);
            plat::DispatchMessage(m);
        }
        if (g_state.socketWindowDestroyed) return 0;
    }
    DispatchDueEvents(kPassBudgetUs);
    return 0;
}

namespace {

uint64_t g_lastPass = 0;
constexpr uint64_t kQuietTrustUs = 16000;

}  // namespace

bool NetWorkSocketQuiet(const NetWorkRecord* record) {
    if (!g_wholeLookBefore || plat::MicroClock() - g_wholeLookAt >= kQuietTrustUs) return false;
    return plat::NetSocketQuiet(record->socket, g_wholeLookBefore);
}

// The events at hand, each handled as its message would be, until none is left or the pass has
// had its time.
void DispatchDueEvents(uint64_t budgetUs) {
    g_dispatching = 1;
    uint64_t start = plat::MicroClock();
    g_lastPass = start;
    uint64_t looksBefore = plat::NetLookCount() + 1;
    for (;;) {
        if (g_pendingNext == g_pendingCount) {
            g_pendingNext = 0;
            g_pendingCount = plat::NetTakeEvents(g_state.socketWindow, g_pending, kEventBatch);
            if (g_pendingCount == 0) {
                // Every socket with something to say has been heard.
                g_wholeLookBefore = looksBefore;
                g_wholeLookAt = start;
                break;
            }
        }
        plat::NetEvent e = g_pending[g_pendingNext++];
        DispatchNetWorkEvent(uintptr_t(uint32_t(e.socket)), intptr_t(e.event));
        if (!g_state.started || plat::MicroClock() - start >= budgetUs) break;
    }
    g_dispatching = 0;
}

void PumpNetWorkNowAndThen_NoLock() {
    if (!g_state.started || g_dispatching || plat::CurrentThreadId() != g_ownerThread) return;
    if (plat::MicroClock() - g_lastPass < kQuietPassGapUs) return;
    DispatchDueEvents(kQuietPassBudgetUs);
}

namespace {

// Handles the events due on one socket now, whichever thread asks.
void HearSocket(plat::Socket socket) {
    plat::NetEvent events[4];
    int n = plat::NetTakeSocketEvents(socket, events, 4);
    for (int i = 0; i < n; ++i)
        DispatchNetWorkEvent(uintptr_t(uint32_t(events[i].socket)), intptr_t(events[i].event));
}

}  // namespace

void PumpNetWorkHandle_NoLock(NetWorkRecord* record) {
    if (!g_state.started || !record || plat::CurrentThreadId() != g_ownerThread) return;
    HearSocket(record->socket);
}

void WaitForNetWorkEvent(int waitMs) {
    if (g_state.socketWindow) plat::NetWaitForEvents(waitMs);
}

void WaitForNetWorkConnect_NoLock(NetWorkRecord* record, int waitMs) {
    // The owner's wait ends on any socket's event, so that it serves the others as it waits.
    const bool owner = plat::CurrentThreadId() == g_ownerThread;
    const bool watching = g_state.socketWindow != nullptr;
    const plat::Socket socket = record->socket;
    if (waitMs > 0) {
        WaitOutsideLibraryLock([&] {
            if (!watching)
                plat::SleepMs(waitMs);
            else if (owner)
                plat::NetWaitForEvents(waitMs);
            else
                plat::NetWaitForConnect(socket, waitMs);
        });
    }
    // Back under the lock: the record may have been taken away meanwhile (the caller knows).
    if (!g_state.started) return;
    if (owner) {
        PumpNetWorkMessages_NoLock(0);
        return;
    }
    HearSocket(socket);
}

void WaitForNetWorkDrain_NoLock(NetWorkRecord* record, bool sending, int waitMs, bool held) {
    const plat::Socket socket = record->socket;
    if (held)
        plat::NetWaitForSocket(socket, !sending, sending, waitMs);
    else
        WaitOutsideLibraryLock([&] { plat::NetWaitForSocket(socket, !sending, sending, waitMs); });
    // Back under the lock: the record may have been taken away meanwhile (the caller knows), and
    // then its socket, whose value is never given again, finds nothing. Its events are heard here
    // on any thread, so that a drain on a thread whose program never pumps learns of the end.
    if (g_state.started) HearSocket(socket);
}
