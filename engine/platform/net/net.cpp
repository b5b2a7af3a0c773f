// Platform layer, network module on POSIX non-blocking sockets. The layer keeps one entry per
// socket: its descriptor, the window its events go to, and which events are armed. One epoll
// set watches, for each socket, just the readiness that would give an event now, so a look
// costs what is ready rather than what is open; readiness becomes events following the
// re-arming rules of the message-driven socket model, one event until the engine acts.
#include "platform/net/net.h"

#include "platform/system/system.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace plat {
namespace {

// ---------------------------------------------------------------- records and tables

// A socket that gave bytes within this long is never taken as quiet.
constexpr uint64_t kBusySocketUs = 100000;

struct SocketEntry {
    int fd = -1;
    Window* window = nullptr;
    uint32_t message = 0;
    uint32_t events = 0;
    bool listening = false;
    bool connecting = false;  // a connect was started; its event is still due
    bool connected = false;
    bool readArmed = true;
    bool writeArmed = true;
    bool acceptArmed = true;
    bool closeArmed = true;    // the close event is given once
    bool ended = false;        // the peer's end (or a failure) has been seen: reads give nothing new
    bool hangupSeen = false;   // the peer has ended but unread bytes wait for the next receive
    bool drained = false;      // the last receive found fewer bytes than it asked for
    uint64_t drainedLook = 0;  // the looks made before that receive
    uint64_t bytesAt = 0;      // when a receive last took bytes (MicroClock); 0: never
    uint32_t watched = 0;      // what the epoll set watches for it now (0: not in the set)
};

struct ErrorRow {
    int posix;
    int net;
};
const ErrorRow kErrors[] = {
    {EINTR, kNetErrInterrupted},
    {EACCES, kNetErrAccess},
    {EPERM, kNetErrAccess},
    {EFAULT, kNetErrFault},
    {EINVAL, kNetErrInvalid},
    {EMFILE, kNetErrTooManySockets},
    {ENFILE, kNetErrTooManySockets},
    {EAGAIN, kNetErrWouldBlock},
    {EINPROGRESS, kNetErrWouldBlock},
    {EALREADY, kNetErrAlready},
    {EBADF, kNetErrNotSocket},
    {ENOTSOCK, kNetErrNotSocket},
    {EMSGSIZE, kNetErrMessageSize},
    {EAFNOSUPPORT, kNetErrFamily},
    {EADDRINUSE, kNetErrAddressInUse},
    {EADDRNOTAVAIL, kNetErrAddressNotAvailable},
    {ENETDOWN, kNetErrNetworkDown},
    {ENETUNREACH, kNetErrNetworkUnreachable},
    {ECONNABORTED, kNetErrConnectionAborted},
    {ECONNRESET, kNetErrConnectionReset},
    {ENOBUFS, kNetErrNoBuffers},
    {ENOMEM, kNetErrNoBuffers},
    {EISCONN, kNetErrIsConnected},
    {ENOTCONN, kNetErrNotConnected},
    {EPIPE, kNetErrShutdown},
    {ESHUTDOWN, kNetErrShutdown},
    {ETIMEDOUT, kNetErrTimedOut},
    {ECONNREFUSED, kNetErrConnectionRefused},
    {EHOSTUNREACH, kNetErrHostUnreachable},
    {EHOSTDOWN, kNetErrHostUnreachable},
};

// ---------------------------------------------------------------- state

struct NetLayer {
    std::mutex mutex;  // guards everything below
    std::unordered_map<Socket, SocketEntry> sockets;
    Socket lastId = 0;
    int users = 0;
    NetFault fault = NetFault::None;
    int epoll = -1;      // made at the first socket, kept for the process
    uint64_t looks = 0;  // looks at the sockets made so far
};
NetLayer& g_net = *new NetLayer;  // never destroyed: the message pump may step it late
thread_local int t_lastError = 0;

// ---------------------------------------------------------------- helpers

int MapError(int posix) {
    for (const ErrorRow& row : kErrors)
        if (row.posix == posix) return row.net;
    return kNetErrInvalid;
}

int Fail(int error) {
    t_lastError = error;
    return kSocketError;
}
int FailErrno() {
    return Fail(MapError(errno));
}

// True once when the injected fault is this one.
bool TakeFault(NetFault fault) {
    std::lock_guard<std::mutex> g(g_net.mutex);
    if (g_net.fault != fault) return false;
    g_net.fault = NetFault::None;
    return true;
}

// The entry of a socket, with the layer's mutex held by the caller; null when unknown.
SocketEntry* Find(Socket socket) {
    auto it = g_net.sockets.find(socket);
    return it == g_net.sockets.end() ? nullptr : &it->second;
}

void Sync(Socket socket, SocketEntry& e);

// The descriptor of a socket, after applying change to its entry; -1 when unknown.
template <class Change>
int FdOf(Socket socket, Change change) {
    std::lock_guard<std::mutex> g(g_net.mutex);
    SocketEntry* e = Find(socket);
    if (!e) return -1;
    change(*e);
    Sync(socket, *e);
    return e->fd;
}
int FdOf(Socket socket) {
    return FdOf(socket, [](SocketEntry&) {});
}

// Notes whether a receive left the socket empty (it found fewer bytes than asked, or none).
void NoteDrain(Socket socket, bool shortRead, bool wouldBlock, bool tookBytes) {
    uint64_t now = tookBytes ? MicroClock() : 0;
    std::lock_guard<std::mutex> g(g_net.mutex);
    SocketEntry* e = Find(socket);
    if (!e) return;
    e->drained = shortRead || wouldBlock;
    e->drainedLook = g_net.looks;
    if (tookBytes) e->bytesAt = now;
}

// A fresh value: never 0, never one in use.
Socket AddEntry(int fd, const SocketEntry& proto) {
    std::lock_guard<std::mutex> g(g_net.mutex);
    do {
        g_net.lastId = g_net.lastId >= 0x7FFFFFFF ? 1 : g_net.lastId + 1;
    } while (g_net.sockets.count(g_net.lastId));
    SocketEntry e = proto;
    e.fd = fd;
    g_net.sockets[g_net.lastId] = e;
    return g_net.lastId;
}

sockaddr_in MakeAddress(const uint8_t address[4], uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    memcpy(&sa.sin_addr.s_addr, address, 4);
    return sa;
}

// Small frames go out at once: a frame's length and its payload leave as two sends, and
// holding the second back until the first is acknowledged would cost a round trip each.
void SetNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A connection to this machine itself has no path to pace: BBR, the congestion control this
// kernel may default to, then paces the sender down to a fraction of what the loopback carries
// whenever the receiver takes a message at a time. Such a connection uses cubic where it is
// offered; elsewhere, and on any other path, the system's choice stands.
void PaceForPath(int fd, const uint8_t address[4]) {
    static const char kLoopbackControl[] = "cubic";
    if (address[0] == 127)
        setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, kLoopbackControl, socklen_t(sizeof kLoopbackControl - 1));
}

// Where the events of a look at the sockets go: to the caller, up to its capacity.
struct EventSink {
    NetEvent* out;
    int capacity;
    int count;
    bool Room() const { return capacity - count >= 2; }  // a look gives at most two events
};

int Emit(EventSink& sink, Socket socket, uint32_t event, int error) {
    sink.out[sink.count++] = NetEvent{socket, event | uint32_t(error & 0xFFFF) << 16};
    return 1;
}

// What the epoll set should watch on this entry; 0 when nothing.
uint32_t WantedEvents(const SocketEntry& e) {
    if (!e.window || !e.events) return 0;
    if (e.connecting) return EPOLLOUT;
    if (e.listening) return (e.acceptArmed && (e.events & kNetEventAccept)) ? uint32_t(EPOLLIN) : 0u;
    if (!e.connected) return 0;
    uint32_t want = 0;
    bool read = e.readArmed && (e.events & kNetEventRead);
    bool close = e.closeArmed && (e.events & kNetEventClose);
    if (!e.ended) {
        if (read) want |= EPOLLIN | (close ? uint32_t(EPOLLRDHUP) : 0u);
        // The end of a peer that still has unread bytes is looked at again after the next
        // receive, not at every poll.
        else if (close && !e.hangupSeen)
            want |= EPOLLRDHUP;
    }
    if (e.writeArmed && (e.events & kNetEventWrite)) want |= EPOLLOUT;
    return want;
}

// Brings the epoll set in line with what the entry wants; the caller holds the mutex.
void Sync(Socket socket, SocketEntry& e) {
    uint32_t want = WantedEvents(e);
    if (want == e.watched) return;
    if (g_net.epoll < 0) g_net.epoll = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = uint64_t(uint32_t(socket));
    int op = want == 0 ? EPOLL_CTL_DEL : e.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    epoll_ctl(g_net.epoll, op, e.fd, &ev);
    e.watched = want;
}

// Gives the events that the readiness of one entry makes due; how many were given. direct:
// a read is given whenever bytes wait, armed or not. The caller brings the watch in line.
int Deliver(Socket socket, SocketEntry& e, uint32_t ready, EventSink& sink, bool direct) {
    int given = 0;
    if (e.connecting) {
        if (!(ready & (EPOLLOUT | EPOLLERR | EPOLLHUP))) return 0;
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(e.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        e.connecting = false;
        e.connected = error == 0;
        if (e.events & kNetEventConnect)
            given += Emit(sink, socket, kNetEventConnect, error ? MapError(error) : 0);
        if (e.connected) SetNoDelay(e.fd);
        if (e.connected && (ready & EPOLLOUT) && e.writeArmed && (e.events & kNetEventWrite)) {
            e.writeArmed = false;
            given += Emit(sink, socket, kNetEventWrite, 0);
        }
        return given;
    }
    if (e.listening) {
        if ((ready & EPOLLIN) && e.acceptArmed && (e.events & kNetEventAccept)) {
            e.acceptArmed = false;
            given += Emit(sink, socket, kNetEventAccept, 0);
        }
        return given;
    }
    if (ready & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) {
        // Bytes alone need no look; an end or a failure may still leave bytes to read first.
        ssize_t n = 1;
        int failure = 0;
        if (ready & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) {
            char byte;
            n = recv(e.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            failure = n < 0 ? errno : 0;
        }
        if (n > 0) {
            if ((e.readArmed || direct) && (e.events & kNetEventRead)) {
                e.readArmed = false;
                given += Emit(sink, socket, kNetEventRead, 0);
            } else if (ready & (EPOLLRDHUP | EPOLLHUP)) {
                e.hangupSeen = true;
            }
        } else if (n == 0 || (failure != EAGAIN && failure != EWOULDBLOCK && failure != EINTR)) {
            // The peer has ended with nothing left unread, or the connection failed.
            e.ended = true;
            if (e.closeArmed && (e.events & kNetEventClose)) {
                e.closeArmed = false;
                given += Emit(sink, socket, kNetEventClose, n == 0 ? 0 : MapError(failure));
            }
        }
    }
    if ((ready & (EPOLLOUT | EPOLLERR | EPOLLHUP)) && e.writeArmed && (e.events & kNetEventWrite)) {
        e.writeArmed = false;
        given += Emit(sink, socket, kNetEventWrite, 0);
    }
    return given;
}

}  // namespace

// ---------------------------------------------------------------- start-up and names

bool NetStartup(uint16_t requested, uint16_t& granted) {
    if (TakeFault(NetFault::Startup)) {
        Fail(kNetErrNotStarted);
        return false;
    }
    granted =
        TakeFault(NetFault::Version) ? uint16_t(0x0202) : uint16_t(requested < kNetVersion ? 0 : kNetVersion);
    std::lock_guard<std::mutex> g(g_net.mutex);
    g_net.users++;
    return true;
}

void NetCleanup() {
    std::lock_guard<std::mutex> g(g_net.mutex);
    if (g_net.users > 0) g_net.users--;
}

int NetLastError() {
    return t_lastError;
}
void NetSetLastError(int error) {
    t_lastError = error;
}

bool NetHostName(char* buffer, int size) {
    if (!buffer || size <= 0 || gethostname(buffer, size_t(size)) != 0) return Fail(MapError(errno)), false;
    buffer[size - 1] = 0;
    return true;
}

bool NetParseDottedAddress(const char* text, uint8_t out[4]) {
    in_addr a{};
    if (!text || inet_aton(text, &a) == 0) return false;
    memcpy(out, &a.s_addr, 4);
    return true;
}

bool NetLookupHost(const char* name, HostEntry& out) {
    if (!name) return Fail(kNetErrHostNotFound), false;
    // IPv4 first: the engine's addresses are four bytes; other families only tell what exists.
    for (int family : {AF_INET, AF_UNSPEC}) {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) continue;
        out = HostEntry{};
        if (list->ai_family == AF_INET) {
            out.family = kNetFamilyIPv4;
            out.length = 4;
            memcpy(out.address, &reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr, 4);
        } else if (list->ai_family == AF_INET6) {
            out.family = kNetFamilyIPv6;
            out.length = 16;
            memcpy(out.address, &reinterpret_cast<sockaddr_in6*>(list->ai_addr)->sin6_addr, 16);
        } else {
            out.family = list->ai_family;
        }
        freeaddrinfo(list);
        return true;
    }
    Fail(kNetErrHostNotFound);
    return false;
}

// ---------------------------------------------------------------- sockets

Socket NetSocket() {
    {
        std::lock_guard<std::mutex> g(g_net.mutex);
        if (g_net.users == 0) return Fail(kNetErrNotStarted);
    }
    if (TakeFault(NetFault::Socket)) return Fail(kNetErrTooManySockets);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return FailErrno();
    return AddEntry(fd, SocketEntry{});
}

int NetAsyncSelect(Socket socket, Window* window, uint32_t message, uint32_t events) {
    if (TakeFault(NetFault::AsyncSelect)) return Fail(kNetErrInvalid);
    std::lock_guard<std::mutex> g(g_net.mutex);
    SocketEntry* e = Find(socket);
    if (!e) return Fail(kNetErrNotSocket);
    if (!window || !events) window = nullptr, message = 0, events = 0;
    e->window = window;
    e->message = message;
    e->events = events;
    // A new registration re-arms what can be re-armed; connect and close stay once-only.
    e->readArmed = e->writeArmed = e->acceptArmed = true;
    Sync(socket, *e);
    return 0;
}

int NetConnect(Socket socket, const uint8_t address[4], uint16_t port) {
    int fd = FdOf(socket);
    if (fd < 0) return Fail(kNetErrNotSocket);
    sockaddr_in sa = MakeAddress(address, port);
    PaceForPath(fd, address);
    int r = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (r != 0 && errno != EINPROGRESS) return FailErrno();
    // Also a connection made at once reports its connect event at the next poll.
    FdOf(socket, [](SocketEntry& e) { e.connecting = true; });
    return r == 0 ? 0 : Fail(kNetErrWouldBlock);
}

int NetBind(Socket socket, const uint8_t address[4], uint16_t port) {
    if (TakeFault(NetFault::Bind)) return Fail(kNetErrAddressInUse);
    int fd = FdOf(socket);
    if (fd < 0) return Fail(kNetErrNotSocket);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = MakeAddress(address, port);
    return bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : FailErrno();
}

int NetListen(Socket socket, int backlog) {
    if (TakeFault(NetFault::Listen)) return Fail(kNetErrInvalid);
    int fd = FdOf(socket);
    if (fd < 0) return Fail(kNetErrNotSocket);
    if (listen(fd, backlog) != 0) return FailErrno();
    FdOf(socket, [](SocketEntry& e) { e.listening = true; });
    return 0;
}

Socket NetAccept(Socket socket, uint8_t address[4], uint16_t& port) {
    int fd = FdOf(socket, [](SocketEntry& e) { e.acceptArmed = true; });
    if (fd < 0) return Fail(kNetErrNotSocket);
    if (TakeFault(NetFault::Accept)) return Fail(kNetErrNoBuffers);
    sockaddr_in sa{};
    socklen_t size = sizeof sa;
    int peer = accept4(fd, reinterpret_cast<sockaddr*>(&sa), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer < 0) return FailErrno();
    SetNoDelay(peer);
    memcpy(address, &sa.sin_addr.s_addr, 4);
    PaceForPath(peer, address);
    port = sa.sin_port;
    SocketEntry proto;
    proto.connected = true;
    Socket taken = AddEntry(peer, proto);
    // Accepting re-armed the event: while more connections wait, the next look finds it due
    // again, so a burst of them is taken in within one pass.
    return taken;
}

int NetRecv(Socket socket, void* buffer, int length, int flags) {
    // Every receive, a look included, arms the read event again.
    int fd = FdOf(socket, [](SocketEntry& e) {
        e.readArmed = true;
        e.hangupSeen = false;
    });
    if (fd < 0) return Fail(kNetErrNotSocket);
    if (length < 0 || (!buffer && length > 0)) return Fail(kNetErrFault);
    ssize_t n = recv(fd, buffer, size_t(length), MSG_DONTWAIT | ((flags & kNetPeek) ? MSG_PEEK : 0));
    int failure = errno;
    if (!(flags & kNetPeek))
        NoteDrain(socket, n >= 0 && n < length, n < 0 && (failure == EAGAIN || failure == EWOULDBLOCK),
                  n > 0);
    errno = failure;
    return n < 0 ? FailErrno() : int(n);
}

int NetRecvPieces(Socket socket, const NetPiece* pieces, int count) {
    int fd = FdOf(socket, [](SocketEntry& e) {
        e.readArmed = true;
        e.hangupSeen = false;
    });
    if (fd < 0) return Fail(kNetErrNotSocket);
    if (count < 0 || count > 4 || (!pieces && count > 0)) return Fail(kNetErrFault);
    iovec vectors[4];
    for (int i = 0; i < count; ++i) {
        if (pieces[i].length < 0 || (!pieces[i].data && pieces[i].length > 0)) return Fail(kNetErrFault);
        vectors[i] = iovec{pieces[i].data, size_t(pieces[i].length)};
    }
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = size_t(count);
    ssize_t n = recvmsg(fd, &message, MSG_DONTWAIT);
    int failure = errno;
    size_t asked = 0;
    for (int i = 0; i < count; ++i) asked += vectors[i].iov_len;
    NoteDrain(socket, n >= 0 && size_t(n) < asked, n < 0 && (failure == EAGAIN || failure == EWOULDBLOCK),
              n > 0);
    errno = failure;
    return n < 0 ? FailErrno() : int(n);
}

void NetArmRead(Socket socket) {
    FdOf(socket, [](SocketEntry& e) {
        e.readArmed = true;
        e.hangupSeen = false;
    });
}

int NetPendingBytes(Socket socket) {
    int fd = FdOf(socket);
    if (fd < 0) return Fail(kNetErrNotSocket);
    int waiting = 0;
    return ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : FailErrno();
}

int NetSend(Socket socket, const void* data, int length) {
    int fd = FdOf(socket);
    if (fd < 0) return Fail(kNetErrNotSocket);
    if (length < 0 || (!data && length > 0)) return Fail(kNetErrFault);
    ssize_t n = send(fd, data, size_t(length), MSG_DONTWAIT | MSG_NOSIGNAL);
    // A send that stopped short found the socket full, as one that would block does: the
    // write event is due again once there is room.
    if ((n >= 0 && n < length) || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
        int failure = errno;
        FdOf(socket, [](SocketEntry& e) { e.writeArmed = true; });
        errno = failure;
    }
    return n >= 0 ? int(n) : FailErrno();
}

int NetSendPair(Socket socket, const void* first, int firstLength, const void* second, int secondLength) {
    int fd = FdOf(socket);
    if (fd < 0) return Fail(kNetErrNotSocket);
    if (firstLength < 0 || secondLength < 0 || (!first && firstLength > 0) || (!second && secondLength > 0))
        return Fail(kNetErrFault);
    iovec pieces[2] = {{const_cast<void*>(first), size_t(firstLength)},
                       {const_cast<void*>(second), size_t(secondLength)}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = 2;
    ssize_t n = sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    int length = firstLength + secondLength;
    if ((n >= 0 && n < length) || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
        int failure = errno;
        FdOf(socket, [](SocketEntry& e) { e.writeArmed = true; });
        errno = failure;
    }
    return n >= 0 ? int(n) : FailErrno();
}

int NetShutdown(Socket socket, int how) {
    int fd = FdOf(socket);
    if (fd < 0) return Fail(kNetErrNotSocket);
    int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    return shutdown(fd, mode) == 0 ? 0 : FailErrno();
}

int NetCloseSocket(Socket socket) {
    int fd;
    {
        std::lock_guard<std::mutex> g(g_net.mutex);
        SocketEntry* e = Find(socket);
        if (!e) return Fail(kNetErrNotSocket);
        fd = e->fd;
        if (e->watched) epoll_ctl(g_net.epoll, EPOLL_CTL_DEL, fd, nullptr);
        g_net.sockets.erase(socket);
    }
    close(fd);
    return 0;
}

int NetLocalPort(Socket socket) {
    int fd = FdOf(socket);
    sockaddr_in sa{};
    socklen_t size = sizeof sa;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size) != 0) return -1;
    return HostPort(sa.sin_port);
}

int NetTakeEvents(Window* window, NetEvent* out, int capacity) {
    EventSink sink{out, capacity, 0};
    constexpr int kBatch = 128;
    int most = capacity / 2 < kBatch ? capacity / 2 : kBatch;
    int epoll;
    {
        std::lock_guard<std::mutex> g(g_net.mutex);
        epoll = g_net.epoll;
    }
    if (epoll < 0 || most <= 0) return 0;
    // The look runs without the mutex; a socket closed meanwhile is not found below. What is
    // given is no longer watched until it is re-armed, so the next look finds the rest.
    epoll_event ready[kBatch];
    // Counted before the look: a socket emptied before it and not found ready by it is quiet.
    {
        std::lock_guard<std::mutex> g(g_net.mutex);
        g_net.looks++;
    }
    int n = epoll_wait(epoll, ready, most, 0);
    if (n <= 0) return 0;
    std::lock_guard<std::mutex> g(g_net.mutex);
    for (int i = 0; i < n && sink.Room(); ++i) {
        Socket id = Socket(uint32_t(ready[i].data.u64));
        SocketEntry* e = Find(id);
        if (!e || (window && e->window != window)) continue;
        Deliver(id, *e, ready[i].events, sink, false);
        Sync(id, *e);
    }
    return sink.count;
}

int NetTakeSocketEvents(Socket socket, NetEvent* out, int capacity) {
    EventSink sink{out, capacity, 0};
    int fd;
    uint32_t want;
    {
        std::lock_guard<std::mutex> g(g_net.mutex);
        SocketEntry* e = Find(socket);
        if (!e || !sink.Room()) return 0;
        fd = e->fd;
        want = WantedEvents(*e);
        if (e->window && e->connected && !e->ended && (e->events & kNetEventRead)) want |= EPOLLIN;
    }
    if (!want) return 0;
    short interest = short(((want & EPOLLIN) ? POLLIN : 0) | ((want & EPOLLOUT) ? POLLOUT : 0) |
                           ((want & EPOLLRDHUP) ? POLLRDHUP : 0));
    pollfd p{fd, interest, 0};
    if (poll(&p, 1, 0) <= 0) return 0;
    uint32_t ready =
        ((p.revents & POLLIN) ? uint32_t(EPOLLIN) : 0u) | ((p.revents & POLLOUT) ? uint32_t(EPOLLOUT) : 0u) |
        ((p.revents & POLLRDHUP) ? uint32_t(EPOLLRDHUP) : 0u) |
        ((p.revents & POLLERR) ? uint32_t(EPOLLERR) : 0u) | ((p.revents & POLLHUP) ? uint32_t(EPOLLHUP) : 0u);
    std::lock_guard<std::mutex> g(g_net.mutex);
    SocketEntry* e = Find(socket);
    if (!e || e->fd != fd) return 0;
    Deliver(socket, *e, ready, sink, true);
    Sync(socket, *e);
    return sink.count;
}

uint64_t NetLookCount() {
    std::lock_guard<std::mutex> g(g_net.mutex);
    return g_net.looks;
}

bool NetSocketQuiet(Socket socket, uint64_t looksBefore) {
    uint64_t now = MicroClock();
    std::lock_guard<std::mutex> g(g_net.mutex);
    SocketEntry* e = Find(socket);
    // A socket that gave bytes a moment ago is not quiet, emptied or not: its peer is sending,
    // and its next bytes may come at any moment after the look.
    if (!e || (e->bytesAt != 0 && now - e->bytesAt < kBusySocketUs)) return false;
    return e->drained && e->drainedLook < looksBefore && e->readArmed && (e->watched & EPOLLIN) &&
           !e->ended && !e->hangupSeen;
}

void NetWaitForEvents(int waitMs) {
    int epoll;
    {
        std::lock_guard<std::mutex> g(g_net.mutex);
        epoll = g_net.epoll;
    }
    if (epoll < 0) {
        if (waitMs > 0) SleepMs(waitMs);
        return;
    }
    epoll_event ready;
    epoll_wait(epoll, &ready, 1, waitMs);
}

void NetWaitForConnect(Socket socket, int waitMs) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> g(g_net.mutex);
        SocketEntry* e = Find(socket);
        if (e && e->connecting) fd = e->fd;
    }
    if (fd < 0) return;
    // A descriptor closed meanwhile (and perhaps taken again) only ends the look early or late;
    // the caller asks the socket's entry afterwards.
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, waitMs);
}

void NetWaitForSocket(Socket socket, bool read, bool write, int waitMs) {
    int fd = FdOf(socket);
    if (fd < 0) return;
    // As above: a descriptor closed meanwhile only ends the look early or late.
    pollfd p{fd, short((read ? POLLIN | POLLRDHUP : 0) | (write ? POLLOUT : 0)), 0};
    poll(&p, 1, waitMs);
}

int NetOpenSocketCount() {
    std::lock_guard<std::mutex> g(g_net.mutex);
    return int(g_net.sockets.size());
}

void NetInjectFault(NetFault fault) {
    std::lock_guard<std::mutex> g(g_net.mutex);
    g_net.fault = fault;
}

}  // namespace plat
