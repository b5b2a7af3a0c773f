// Platform layer, network module: TCP sockets over IPv4 with the event model the engine is
// written against. Sockets are non-blocking; a socket registered to a window reports its
// events (connect, read, write, accept, close) for that window, one per event, handed to the
// thread that owns the window when it takes them: the messages it would be posted, delivered
// without the queue. Errors are the socket error numbers a Windows program knows.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/window/window.h"

namespace plat {

// A socket value; 0 is never handed out, so the engine may keep 0 for "none". Values are not
// reused while the process runs (they wrap only after two thousand million sockets), so an
// event still queued for a closed socket can never be taken for a newer one.
using Socket = int32_t;
constexpr Socket kInvalidSocket = -1;
constexpr int kSocketError = -1;

// Events, as the low word of the event message's lParam; the high word is the error number.
constexpr uint32_t kNetEventRead = 1;
constexpr uint32_t kNetEventWrite = 2;
constexpr uint32_t kNetEventAccept = 8;
constexpr uint32_t kNetEventConnect = 16;
constexpr uint32_t kNetEventClose = 32;

// Error numbers of the last failed call.
constexpr int kNetErrInterrupted = 10004;
constexpr int kNetErrAccess = 10013;
constexpr int kNetErrFault = 10014;
constexpr int kNetErrInvalid = 10022;
constexpr int kNetErrTooManySockets = 10024;
constexpr int kNetErrWouldBlock = 10035;
constexpr int kNetErrAlready = 10037;
constexpr int kNetErrNotSocket = 10038;
constexpr int kNetErrMessageSize = 10040;
constexpr int kNetErrFamily = 10047;
constexpr int kNetErrAddressInUse = 10048;
constexpr int kNetErrAddressNotAvailable = 10049;
constexpr int kNetErrNetworkDown = 10050;
constexpr int kNetErrNetworkUnreachable = 10051;
constexpr int kNetErrConnectionAborted = 10053;
constexpr int kNetErrConnectionReset = 10054;
constexpr int kNetErrNoBuffers = 10055;
constexpr int kNetErrIsConnected = 10056;
constexpr int kNetErrNotConnected = 10057;
constexpr int kNetErrShutdown = 10058;
constexpr int kNetErrTimedOut = 10060;
constexpr int kNetErrConnectionRefused = 10061;
constexpr int kNetErrHostUnreachable = 10065;
constexpr int kNetErrNotStarted = 10093;
constexpr int kNetErrHostNotFound = 11001;

// Address families of host entries.
constexpr int kNetFamilyIPv4 = 2;
constexpr int kNetFamilyIPv6 = 23;

// Receive flag: look at the waiting bytes without taking them.
constexpr int kNetPeek = 2;
// How a shutdown ends the connection.
constexpr int kNetShutdownBoth = 2;

// The version the start-up grants: major in the low byte, minor in the high byte.
constexpr uint16_t kNetVersion = 0x0101;

// A port in network byte order, as sockets carry it.
inline uint16_t NetPort(int hostPort) {
    const uint8_t bytes[2] = {uint8_t(hostPort >> 8), uint8_t(hostPort)};
    uint16_t value;
    memcpy(&value, bytes, 2);
    return value;
}
inline int HostPort(uint16_t netPort) {
    uint8_t bytes[2];
    memcpy(bytes, &netPort, 2);
    return bytes[0] << 8 | bytes[1];
}

// ---------------------------------------------------------------- start-up and names

// Counts the users of the layer; false (with the error number) when the layer is refused.
bool NetStartup(uint16_t requested, uint16_t& granted);
void NetCleanup();
// The error number of the calling thread's last failed call.
int NetLastError();
void NetSetLastError(int error);

// This machine's name; false when it cannot be read.
bool NetHostName(char* buffer, int size);
// A dotted IPv4 address ("a.b.c.d") into its four bytes, first octet first; false when the
// text is not one.
bool NetParseDottedAddress(const char* text, uint8_t out[4]);
struct HostEntry {
    int family;  // kNetFamilyIPv4 or kNetFamilyIPv6
    int length;  // address bytes: 4 or 16
    uint8_t address[16];
};
// The first address of a host name, IPv4 addresses preferred; false when the name is unknown.
bool NetLookupHost(const char* name, HostEntry& out);

// ---------------------------------------------------------------- sockets
// Every call gives kSocketError (or kInvalidSocket) on failure and sets the error number.

// A TCP socket over IPv4, non-blocking.
Socket NetSocket();
// Registers the socket's events with a window: each event of the mask is then due for it, to be
// taken with NetTakeEvents. Mask 0 (or no window) ends the registration. An event is given
// once and again only when re-armed: read after every receive, write after a send
// that would block or stopped short, accept after every accept; connect once; close once, when
// the peer has ended and no unread byte is left, or when the connection fails.
int NetAsyncSelect(Socket socket, Window* window, uint32_t message, uint32_t events);
// Starts a connection to an IPv4 address (four bytes, first octet first) and a port in
// network byte order; kSocketError with kNetErrWouldBlock while it is in progress.
int NetConnect(Socket socket, const uint8_t address[4], uint16_t port);
// Binds to a local address (all zero for any) and port; an address that another connection
// of the port still holds in its time-out is taken over, but a listening port is not.
int NetBind(Socket socket, const uint8_t address[4], uint16_t port);
int NetListen(Socket socket, int backlog);
// Takes in a waiting connection; the peer's address and port (network byte order) go out.
Socket NetAccept(Socket socket, uint8_t address[4], uint16_t& port);
// Bytes received (0: the peer has ended), or kSocketError (kNetErrWouldBlock: none yet).
int NetRecv(Socket socket, void* buffer, int length, int flags);
// Receives into up to four pieces, each filled before the next; as NetRecv.
struct NetPiece {
    void* data;
    int length;
};
int NetRecvPieces(Socket socket, const NetPiece* pieces, int count);
// The bytes waiting to be received now, without taking them; as NetRecv on failure.
int NetPendingBytes(Socket socket);
// Arms the read event again, as a receive does, without receiving: for a reader that leaves
// the waiting bytes where they are for now and still wants to hear of the socket.
void NetArmRead(Socket socket);
int NetSend(Socket socket, const void* data, int length);
// Sends two pieces as one, the second after the first; the bytes taken in all, as NetSend.
int NetSendPair(Socket socket, const void* first, int firstLength, const void* second, int secondLength);
int NetShutdown(Socket socket, int how);
int NetCloseSocket(Socket socket);
// The local port (host byte order) the socket is bound to; -1 for an unknown socket.
int NetLocalPort(Socket socket);

// An event of a socket, as the message of the message-driven model carries it: the low word of
// event is the event, the high word its error number.
struct NetEvent {
    Socket socket;
    uint32_t event;
};
// Takes the events that are due on sockets registered to the window, at most capacity of them
// (one look at the sockets that are ready now), and hands them to the caller instead of posting
// them; what is not taken stays due for the next call. Follows the arming rules above. 0 when
// nothing is due.
int NetTakeEvents(Window* window, NetEvent* out, int capacity);
// The events due on one socket now, looked at directly: as above, except that a read is given
// whenever bytes wait, armed or not (a receive that finds them is never wrong).
int NetTakeSocketEvents(Socket socket, NetEvent* out, int capacity);
// How many looks at the sockets NetTakeEvents has made.
uint64_t NetLookCount();
// True when a receive emptied the socket before look number looksBefore, and the looks since
// found no byte for it: nothing has arrived since, as far as the last look could tell, so a
// receive now would most likely find nothing. Never for a socket that gave bytes within the
// last tenth of a second: its peer is sending, and more may come any moment after a look.
bool NetSocketQuiet(Socket socket, uint64_t looksBefore);
// Waits up to waitMs until some registered socket has an event due; takes nothing.
void NetWaitForEvents(int waitMs);
// Waits up to waitMs until the connect started on the socket is answered (made or failed), or
// at once when none is in progress; takes nothing. The socket may be closed meanwhile.
void NetWaitForConnect(Socket socket, int waitMs);
// Waits up to waitMs until the socket has bytes to read (or its peer has ended), or has room
// to write, as asked, or has failed; takes nothing. The socket may be closed meanwhile.
void NetWaitForSocket(Socket socket, bool read, bool write, int waitMs);
// Sockets open now (for tests: what is not closed is a leak).
int NetOpenSocketCount();

// ---------------------------------------------------------------- failures for tests

enum class NetFault { None, Startup, Version, Socket, AsyncSelect, Bind, Listen, Accept };
// The next call of that kind fails (once); None clears it.
void NetInjectFault(NetFault fault);

}  // namespace plat
