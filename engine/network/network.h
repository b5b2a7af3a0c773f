// The network's records and bodies: the process-wide state with its table of connections and
// the one listening record, the growable rings of the framed stream, and every body that the
// public entries, the window procedure, the message loop and the HTTP client call.
#pragma once

#include <cstdint>

#include "base/text_routines.h"
#include "platform/net/net.h"

// ---------------------------------------------------------------- records and constants

constexpr int kConnectionSlots = 4096;
constexpr int kListenSlot = 4096;  // the one listening record sits after the connections
constexpr int kRecordSlots = 4097;
constexpr int kHandleTypeNetwork = 9;
constexpr int kDefaultPort = 10001;
constexpr int kDefaultConnectTimeoutMs = 2000;
// A connect waits for its answer in slices this long with the library lock given up, taking it
// back between them to hear the sockets and look at the clock.
constexpr int kConnectWaitSliceMs = 5;
// A release drains for at most this long each way; a drain that waits gives the library lock up
// in slices this long, taking it back between them to move bytes and hear the socket, and keeps
// it for at most this long of each turn while the peer keeps up.
constexpr int kReleaseDrainMs = 1000;
constexpr int kDrainWaitSliceMs = 10;
constexpr uint64_t kDrainTurnUs = 2000;
constexpr uint32_t kSocketMessage = 0x505;
constexpr uint32_t kConnectEvents = 0x33;   // read, write, connect, close
constexpr uint32_t kListenEvents = 0x2B;    // read, write, accept, close
constexpr uint32_t kAcceptedEvents = 0x23;  // read, write, close
// Connections a listener keeps waiting for the program. Linux drops the handshakes of a full
// backlog and the peer tries again only a second later, so a burst of connections between two
// pumps needs more room than the customary 5.
constexpr int kListenBacklog = 128;
constexpr int kFramePrefixBytes = 4;
constexpr int kRingSlack = 1000;
// An incoming frame longer than this fails its handle instead of sizing a ring for it; a
// peer would otherwise make the engine take gigabytes on the strength of four bytes.
constexpr int kDefaultMaxFrameBytes = 64 << 20;
constexpr int kLineBytes = 256;

// Bytes in a circle: held bytes start at readPos and run on, wrapping at capacity, to
// writePos. A position equal to the capacity means 0. An empty ring is all zero.
struct RingBuffer {
    uint8_t* buffer;
    int readPos;
    int writePos;
    int held;
    int capacity;
};

struct NetWorkRecord {
    int inUse;
    int error;  // the receive ring could not take a frame; transfers refuse the handle
    int connected;
    int lossReported;  // the program has been told of the loss (or there is none to tell)
    int newReported;   // the program has been given the handle
    int framed;
    int autoClose;
    int check;
    plat::Socket socket;  // 0 when none
    int recvFrameRemainder;
    int recvFrameLength;    // the declared length of the frame in progress
    uint8_t recvPrefix[4];  // the length bytes of the next frame taken so far
    int recvPrefixHeld;
    // Bytes of the frame in progress that are counted as held while they still wait at the head
    // of the socket; a receive takes them straight into the program's buffer. Never more than
    // the frame's remainder.
    int recvCounted;
    int recvEventPending;  // the bytes the socket held at the last read event that left them there
    RingBuffer recvRing;
    RingBuffer sendRing;
    int sendBurstRemainder;
    int sendPrefixRemainder;
    uint8_t peerAddress[4];
    int port;  // network byte order
    ListNode node;
    uint64_t sequence;  // the order of making: a later record has a larger one
    int connectError;   // the error a failed connect reported; 0 while none has
    // Set while the connect that made the record waits with the library lock given up: no handle
    // reaches the record and it is on no list; only the connect's events and the shut-down do.
    int connecting;
    // Set while the release of the record drains with the library lock given up: its handle is
    // released for every other caller and the record is on no list; it keeps its slot until the
    // drain ends, and only its socket's events, the drain and the shut-down reach it.
    int releasing;
    int* waitGone;  // the waiting connect's or release's flag, set when the shut-down took the record away
};

struct NetWorkState {
    NetWorkRecord* records[kRecordSlots];
    ListNode head;
    ListNode tail;
    int started;
    uint8_t ownAddress[4];
    int connectTimeoutMs;  // 0: not set yet
    plat::Window* parentWindow;
    plat::Window* socketWindow;
    int rawMode;
    int noAutoClose;
    int socketWindowDestroyed;
    int maxFrameBytes;  // 0: the default
    int acceptRefused;  // a connection waits in the backlog for a free slot
    uint64_t nextSequence;
    uint64_t slotsTaken[kConnectionSlots / 64];  // a bit per connection slot the engine filled
};

// The state; zero when the process starts and after the shut-down.
NetWorkState& NetWork();

// ---------------------------------------------------------------- start-up, events, pump

int StartUpNetWork(plat::Window* parent);
int ShutdownNetWork();
int PumpNetWorkMessages_NoLock(int autoClose);
intptr_t SocketWindowProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t DispatchNetWorkEvent(uintptr_t socket, intptr_t event);
int LogNetWorkError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Events of a record's socket find the record through these: noted once the socket is made,
// forgotten before it is closed.
void NoteNetWorkSocket(NetWorkRecord* record);
void ForgetNetWorkSocket(NetWorkRecord* record);
// Waits up to waitMs for one of the network's sockets to become ready; the events then wait
// for the next pump. Used by the bounded waits instead of spinning.
void WaitForNetWorkEvent(int waitMs);
// Waits up to waitMs, with the library lock given up, for the connect of a record to be
// answered, then hears the events of the network as the connect wait does: the thread that owns
// the socket window pumps every socket; another thread takes its own socket's events, which no
// one else hears while it waits.
void WaitForNetWorkConnect_NoLock(NetWorkRecord* record, int waitMs);
// Waits up to waitMs, with the library lock given up unless held, for a releasing record's socket
// to take bytes (sending) or to bring them, then hears that socket's events, on whichever thread.
void WaitForNetWorkDrain_NoLock(NetWorkRecord* record, bool sending, int waitMs, bool held);
// Takes a record away from its waiting connect or release (the shut-down): the socket is closed,
// the record freed and the waiter told that it is gone.
void AbandonNetWorkWait_NoLock(int slot);
// Handles the events due on one record's socket now, and no other: what the operations on one
// handle run instead of pumping every socket.
void PumpNetWorkHandle_NoLock(NetWorkRecord* record);
// What the operations on one handle also run: a short pass over every socket when no pass has
// run for a while, so that a program that never runs the message loop is served all the same.
void PumpNetWorkNowAndThen_NoLock();
// True when the record's socket was emptied before the last pass that heard every socket, that
// pass was recent, and nothing has come for it since: a query may then skip the receive.
bool NetWorkSocketQuiet(const NetWorkRecord* record);
// The records that wait to be reported to the program as new or as lost, newest first; a record
// is noted when it becomes such and forgotten when it is reported or released.
void NoteNetWorkNew(NetWorkRecord* record);
void NoteNetWorkLost(NetWorkRecord* record);
void ForgetNetWorkReports(NetWorkRecord* record);
void ForgetAllNetWorkReports();

// ---------------------------------------------------------------- handles

// The record of a handle that passes the check (started, type, slot, occupied, check
// number); null otherwise.
NetWorkRecord* CheckNetWorkHandle(int handle);
int MakeNetWorkHandle(int slot, int check);
// The check number the next record takes; it runs on across shut-downs, apart from the state.
int NextNetWorkCheck();
int ResolveNetWorkHost_NoLock(const char* name, unsigned char out[4]);
int OpenNetWorkConnection_NoLock(int ipv4, int port);
// Who a connection is for. The program's connects hand out a live connection to the same
// address and port instead of a new one, and take the settings for new connections; an HTTP
// transfer talks to its server on a raw socket of its own that the pump never releases.
enum class ConnectFor { Program, Http };
// The wait for the peer's answer gives the library lock up (see WaitForNetWorkConnect_NoLock);
// a caller's flag set meanwhile (cancel, when given) ends it with -1 and nothing logged.
int OpenNetWorkConnectionFor_NoLock(int ipv4, int port, ConnectFor use, const int* cancel = nullptr);
int StartNetWorkListening_NoLock(int port);
int EndNetWorkListening_NoLock();
int AcceptNetWork();
// The program's release: a drain that has to wait gives the library lock up meanwhile.
int ReleaseNetWorkHandle_NoLock(int handle);
// The release as the pump's scan, the shut-down and the HTTP client run it, in the midst of work
// that no other thread may meet half done: every drain keeps the lock.
int ReleaseNetWorkHandleHeld_NoLock(int handle);
int GetNetWorkAcceptState_NoLock(int handle);
int TakeNewNetWorkHandle_NoLock();
int TakeLostNetWorkHandle_NoLock();
int GetNetWorkPeerIP_NoLock(int handle, int* out);
int GetOwnIPv4Address_NoLock(int* out);

int SetNetWorkConnectTimeout_NoLock(int milliseconds);
int SetNetWorkFramedMode_NoLock(int flag);
int GetNetWorkRawMode_NoLock();
int SetNetWorkLengthPrefix_NoLock(int flag);
int GetNetWorkNoLengthPrefix_NoLock();
int SetNetWorkAutoClose_NoLock(int flag);
int GetNetWorkNoAutoClose_NoLock();
int SetNetWorkMaxFrameSize_NoLock(int bytes);
int GetNetWorkMaxFrameSize_NoLock();

// ---------------------------------------------------------------- rings and the framed stream

int RingWrapPositions(RingBuffer* ring);
int RingReserve(RingBuffer* ring, int need);
int RingAppend(RingBuffer* ring, const void* data, int length);
int RingRead(RingBuffer* ring, int length, void* out, int peek);
int RingFree(RingBuffer* ring);

int RecvSocket(int handle);
// What a read event does: as RecvSocket, except that the bytes of a long frame in progress stay
// in the socket while the program takes them (they wait there for its receive, which takes them
// straight into its buffer); only when nothing has been taken or has come since the last event
// do they go into the ring, so that the peer of a program that only runs the message loop is
// never held up.
int HearReadEvent(int handle);
int SendSocket(int handle);
// The movers on a record already found: what a release's drains run once its handle is refused.
int RecvRecordSocket(NetWorkRecord* record);
int SendRecordSocket(NetWorkRecord* record);
int NetWorkRecv_NoLock(int handle, void* buffer, int length);
int NetWorkRecvToPeek_NoLock(int handle, void* buffer, int length);
int NetWorkSend_NoLock(int handle, const void* data, int length);
int GetNetWorkDataLength_NoLock(int handle);
int GetNetWorkSendDataLength_NoLock(int handle);
int ReadNetWorkLine_NoLock(int handle, char* out);
