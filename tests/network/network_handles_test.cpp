// Network handles: connecting, listening, accepting, releasing, the new and lost queries,
// addresses and the handle check.
#include <functional>

#include "network_test_support.h"
#include "watchdog.h"

using namespace nettest;

namespace {

// Exercises the life of a handle over real loopback sockets: made by a connect or an accept,
// looked up, and released by the program or the pump. A Peer plays the other end while the test
// pumps the engine itself, so an accepted connection shows up only after pumping. The tests also
// read the record table in NetWork() directly, to see which slot a connection took or that a
// failure left none behind. A handle's low 16 bits name that slot, and the bits above them let a
// stale handle be told from its successor.
class NetworkHandleTest : public NetworkTest {};

TEST_F(NetworkHandleTest, AConnectionIsAHandleOfTypeNineThatTheSecondConnectReuses) {
    Peer peer;
    int handle = ConnectTo(peer);
    // The type is held in the four bits from bit 27 up.
    EXPECT_EQ((handle >> 27) & 0xF, 9);
    EXPECT_EQ(GetNetWorkAcceptState(handle), 1);
    // The record keeps its port in network byte order, so it is converted before it is used for
    // another connect.
    int port = plat::HostPort(uint16_t(CheckNetWorkHandle(handle)->port));
    EXPECT_EQ(OpenNetWorkConnection(kLoopback, port), handle);
    EXPECT_EQ(NetWork().records[1], nullptr) << "no second record was made";
    int peerAddress = 0;
    EXPECT_EQ(GetNetWorkPeerIP(handle, &peerAddress), 0);
    EXPECT_EQ(peerAddress, kLoopback);
    // A connection made by the program is never new to it.
    EXPECT_EQ(TakeNewNetWorkHandle(), -1);
}

TEST_F(NetworkHandleTest, AConnectToAPortNobodyListensOnFailsAtOnceWithTheRefusalAndLeavesNoRecord) {
    // The default time-out of 2 s: the refusal ends the wait long before it.
    int port = FreePort();
    // Reading the number does not use it up, so an equal value after the failed connect proves
    // that none was spent.
    const int check = NextNetWorkCheck();
    const qvtest::Stopwatch watch;
    EXPECT_EQ(OpenNetWorkConnection(kLoopback, port), -1);
    EXPECT_LT(watch.Ms(), 1000u);
    EXPECT_TRUE(LogHas("ネットワークログ。127.0.0.1 への接続に失敗しました。\r\n[10061]")) << Log();
    EXPECT_FALSE(LogHas("[10035]"));
    for (int slot = 0; slot < kRecordSlots; ++slot) EXPECT_EQ(NetWork().records[slot], nullptr);
    // Records hang in a list between head and tail; the two being neighbours means that the list
    // is empty.
    EXPECT_EQ(NetWork().head.next, &NetWork().tail);
    EXPECT_EQ(NextNetWorkCheck(), check) << "the failed connect took no check number";
    // The connect after it works as ever.
    Peer peer;
    EXPECT_NE(ConnectTo(peer), -1);
}

TEST_F(NetworkHandleTest, AConnectNobodyAnswersFailsWithTheTimeOutInTheLog) {
    SilentListener silent;
    SetNetWorkConnectTimeout(300);
    const qvtest::Stopwatch watch;
    int handle = OpenNetWorkConnection(kLoopback, silent.port());
    // Both clocks are read before the listener closes. Wall time shows that the wait really
    // lasted, with 10 ms of slack below the 300 set; the other reading serves the upper limit.
    const int elapsed = int(watch.WallMs()), unloaded = int(watch.Ms());
    silent.Close();
    if (handle != -1) GTEST_SKIP() << "this system answered a connect beyond the listener's queue";
    EXPECT_GE(elapsed, 290);
    EXPECT_LT(unloaded, 1500);
    EXPECT_TRUE(LogHas("への接続に失敗しました。\r\n[10060]")) << Log();
}

TEST_F(NetworkHandleTest, TheFirstConnectStoresTheDefaultTimeOut) {
    Peer peer;
    ConnectTo(peer);
    EXPECT_EQ(NetWork().connectTimeoutMs, 2000);
}

TEST_F(NetworkHandleTest, PortMinusOneIsTheDefaultPort) {
    Peer probe;
    // A foreign program may already hold the port, and the engine would then connect to that
    // instead of its own listener. The probe finds this out first.
    if (!probe.Connect(10001)) {
        probe.Close();
        // Listening on the default port, and the engine connecting to it with -1.
        if (StartNetWorkListening(-1) != 0) GTEST_SKIP() << "port 10001 is taken on this machine";
        int connected = OpenNetWorkConnection(kLoopback, -1);
        ASSERT_NE(connected, -1);
        int accepted = -1;
        // The system can complete a loopback connect from the listener's backlog, so the
        // connecting side may have its handle before the accepting side is pumped into existence.
        ASSERT_TRUE(PumpUntil([&] { return (accepted = TakeNewNetWorkHandle()) != -1; }));
        EXPECT_EQ(CheckNetWorkHandle(connected)->port, plat::NetPort(10001));
        EXPECT_EQ(NetWorkSend(connected, "x", 1), 0);
        char c = 0;
        EXPECT_TRUE(PumpUntil([&] { return NetWorkRecv(accepted, &c, 1) == 0; }));
        EXPECT_EQ(c, 'x');
    } else {
        GTEST_SKIP() << "something listens on port 10001 on this machine";
    }
}

TEST_F(NetworkHandleTest, ListeningTwiceIsRefusedUntilListeningEnds) {
    int port = FreePort();
    EXPECT_EQ(EndNetWorkListening(), -1);
    EXPECT_EQ(StartNetWorkListening(port), 0);
    EXPECT_EQ(StartNetWorkListening(port), -1);
    EXPECT_EQ(EndNetWorkListening(), 0);
    // The same port can be taken again as soon as listening has ended.
    EXPECT_EQ(StartNetWorkListening(port), 0);
    Peer peer;
    EXPECT_TRUE(peer.Connect(port));
}

TEST_F(NetworkHandleTest, AcceptedConnectionsAreNewOnceNewestFirstAndTheListenerIsNeverLost) {
    int port = FreePort();
    ASSERT_EQ(StartNetWorkListening(port), 0);
    Peer first, second;
    ASSERT_TRUE(first.Connect(port));
    // Waiting for the first record before the second peer connects fixes the slots: first in 0,
    // second in 1.
    ASSERT_TRUE(PumpUntil([&] { return NetWork().records[0] != nullptr; }));
    ASSERT_TRUE(second.Connect(port));
    ASSERT_TRUE(PumpUntil([&] { return NetWork().records[1] != nullptr; }));
    // The two calls run from left to right, so the newest connection must come out first.
    int newest = TakeNewNetWorkHandle(), older = TakeNewNetWorkHandle();
    EXPECT_EQ(newest & 0xFFFF, 1);
    EXPECT_EQ(older & 0xFFFF, 0);
    EXPECT_EQ(TakeNewNetWorkHandle(), -1);
    EXPECT_EQ(TakeLostNetWorkHandle(), -1);
    EXPECT_EQ(GetNetWorkAcceptState(newest), 1);
}

TEST_F(NetworkHandleTest, TheHandleCheckRefusesEveryWrongPartSilently) {
    Peer peer;
    int handle = ConnectTo(peer);
    int slot = handle & 0xFFFF;
    // One wrong part at a time: no handle at all, the type bits cleared, one bit of the check
    // number flipped, a slot number of 4097, and the neighbouring slot, which is empty.
    int wrong[] = {-1, handle & ~(0xF << 27), handle ^ (1 << 16), (handle & ~0xFFFF) | 4097,
                   (handle & ~0xFFFF) | (slot + 1)};
    for (int h : wrong) {
        SCOPED_TRACE(h);
        EXPECT_EQ(GetNetWorkAcceptState(h), -1);
        EXPECT_EQ(NetWorkSend(h, "x", 1), -1);
        EXPECT_EQ(ReleaseNetWorkHandle(h), -1);
    }
    EXPECT_FALSE(LogHas("有効なネットワークハンドルではありません"));
    // Released, its slot taken again: the old handle stays refused.
    EXPECT_EQ(ReleaseNetWorkHandle(handle), 0);
    Peer again;
    int next = ConnectTo(again);
    EXPECT_EQ(next & 0xFFFF, slot);
    // The slot is the same but the check number has moved on, which keeps the old handle from
    // reaching the new connection.
    EXPECT_NE(next, handle);
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    EXPECT_EQ(ReleaseNetWorkHandle(handle), -1);
}

TEST_F(NetworkHandleTest, ReleaseSendsWhatIsQueuedBeforeClosing) {
    Peer peer;
    int handle = ConnectTo(peer, 64 << 10);
    // More than the sockets take at once, so most of it waits in the send ring.
    std::string payload(5 << 20, 'q');  // past the 4 MB a loopback socket may take
    // Marks in the uniform payload let lost, repeated or swapped stretches show up in the
    // comparison. The byte at 0 becomes 0 and the one at 4093 becomes 0xFD, the low byte of its
    // position.
    for (size_t i = 0; i < payload.size(); i += 4093) payload[i] = char(i);
    ASSERT_EQ(NetWorkSend(handle, payload.data(), int(payload.size())), 0);
    // Unless something is still queued here, the release would have nothing to drain and the test
    // would prove nothing.
    ASSERT_GT(GetNetWorkSendDataLength(handle), 0);
    // The peer reads on another thread while the release drains.
    std::string got;
    // The release occupies the test's thread, so without this reader the sockets would stay full
    // and the queue could not empty. The loop ends when recv reports the close.
    plat::Thread* reader = plat::StartThread([&] {
        std::vector<char> buffer(65536);
        for (;;) {
            ssize_t n = recv(peer.fd(), buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            got.append(buffer.data(), size_t(n));
        }
    });
    EXPECT_EQ(ReleaseNetWorkHandle(handle), 0);
    // The reader writes to got until it ends, so the join must come before the comparison.
    plat::JoinThread(reader);
    // A frame is a four-byte length followed by the data, so 5242884 bytes are due.
    const std::string expected = Frame(payload);
    EXPECT_EQ(got.size(), expected.size());
    // Compared as a bool, so a mismatch does not print two strings of 5 MB.
    EXPECT_TRUE(got == expected);
}

TEST_F(NetworkHandleTest, AFailedHandleIsReleasedAtOnceWhateverItStillHadToSend) {
    struct Case {
        const char* name;
        // The way the handle is released. The pump's version ignores the handle, since the pump
        // finds the failed one by itself.
        std::function<void(int handle)> release;
    };
    const Case cases[] = {
        {"by the program", [](int handle) { EXPECT_EQ(ReleaseNetWorkHandle(handle), 0); }},
        {"by the pump", [](int) { PumpNetWorkMessages(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        int handle = ConnectTo(peer, 64 << 10);
        std::string payload(6 << 20, 'q');
        ASSERT_EQ(NetWorkSend(handle, payload.data(), int(payload.size())), 0);
        ASSERT_GT(GetNetWorkSendDataLength(handle), 0);
        // A length no ring takes fails the handle; its bytes can no longer go out.
        ASSERT_TRUE(peer.Send(std::string("\xFF\xFF\xFF\xFF", 4)));
        // A data length of -1 is how the failure shows to the program.
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == -1; }));
        // The log starts afresh so that the check for send errors below sees only what the release
        // wrote.
        qvtest::StartFreshLog();
        const qvtest::Stopwatch watch;
        c.release(handle);
        EXPECT_LT(watch.Ms(), 500u) << "the release tried to drain a failed handle";
        EXPECT_EQ(GetNetWorkSendDataLength(handle), -1);
        EXPECT_FALSE(LogHas("in SendSocket"));
    }
}

TEST_F(NetworkHandleTest, AFullTableRefusesConnectsAndKeepsAPeerWaitingUntilASlotFrees) {
    // Every connection slot taken by a stand-in record that is not in use.
    static NetWorkRecord placeholder{};
    int port = FreePort();
    ASSERT_EQ(StartNetWorkListening(port), 0);
    for (int slot = 0; slot < kConnectionSlots; ++slot) NetWork().records[slot] = &placeholder;
    EXPECT_EQ(OpenNetWorkConnection(kLoopback, port), -1);
    EXPECT_TRUE(LogHas("ソケットに空きがありません"));
    // One slot left: the first peer takes it, the second waits in the backlog.
    NetWork().records[7] = nullptr;
    Peer first, second;
    ASSERT_TRUE(first.Connect(port));
    int taken = -1;
    ASSERT_TRUE(PumpUntil([&] { return (taken = TakeNewNetWorkHandle()) != -1; }));
    EXPECT_EQ(taken & 0xFFFF, 7);
    // This succeeds although the engine has no slot, because the system completes the connection
    // in the backlog.
    ASSERT_TRUE(second.Connect(port));
    for (int i = 0; i < 50; ++i) {
        PumpNetWorkMessages(0);
        plat::SleepMs(1);
    }
    std::string log = Log();
    std::string refused = "空きソケットデータがなかったので accept を拒否しました ";
    ASSERT_NE(log.find(refused), std::string::npos);
    // The first and the last hit are the same place, so the line occurs once in spite of 50
    // passes.
    EXPECT_EQ(log.find(refused), log.rfind(refused)) << "logged once, not every pass";
    EXPECT_EQ(TakeNewNetWorkHandle(), -1);
    // The slot frees: the waiting peer is taken in.
    EXPECT_EQ(ReleaseNetWorkHandle(taken), 0);
    int waited = -1;
    EXPECT_TRUE(PumpUntil([&] { return (waited = TakeNewNetWorkHandle()) != -1; }));
    EXPECT_EQ(waited & 0xFFFF, 7);
    EXPECT_EQ(NetWorkSend(waited, "ok", 2), 0);
    EXPECT_EQ(second.Receive(6), Frame("ok"));
    for (int slot = 0; slot < kConnectionSlots; ++slot)
        if (NetWork().records[slot] == &placeholder) NetWork().records[slot] = nullptr;
}

TEST_F(NetworkHandleTest, HostNamesAndDottedAddressesResolve) {
    struct Case {
        const char* name;
        int result;
        uint8_t bytes[4];
    } cases[] = {
        {"127.0.0.1", 0, {127, 0, 0, 1}},
        {"10.1.2.3", 0, {10, 1, 2, 3}},  // no reverse entry is asked for
        {"localhost", 0, {127, 0, 0, 1}},
        {"::1", -2, {0, 0, 0, 0}},  // an address, but not one of four bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed for each row, so the refused "::1" also shows that no address was written.
        unsigned char out[4] = {};
        EXPECT_EQ(ResolveNetWorkHost(c.name, out), c.result);
        EXPECT_EQ(memcmp(out, c.bytes, 4), 0);
    }
    EXPECT_EQ(ResolveNetWorkHost(nullptr, nullptr), -1);
}

TEST_F(NetworkHandleTest, TwoHundredConnectionsAtOnceCarryTheirOwnData) {
    int port = FreePort();
    ASSERT_EQ(StartNetWorkListening(port), 0);
    constexpr int kCount = 200;
    std::vector<int> mine, theirs;
    std::vector<Peer> peers(kCount);
    for (Peer& p : peers) {
        ASSERT_TRUE(p.Connect(port));
        // Pumping after each connect takes connections in as they come, so 200 of them do not pile
        // up in the backlog.
        PumpNetWorkMessages(0);
    }
    while (int(theirs.size()) < kCount) {
        int h = -1;
        // Each wait must yield one more handle; if none comes, the ASSERT ends the test instead of
        // looping on.
        ASSERT_TRUE(PumpUntil([&] { return (h = TakeNewNetWorkHandle()) != -1; }));
        theirs.push_back(h);
    }
    // Each accepted handle answers its peer with the peer's own local port.
    for (int h : theirs) {
        int address = 0;
        EXPECT_EQ(GetNetWorkPeerIP(h, &address), 0);
        // For an accepted connection the record holds the peer's port. Sent back as text, it lets
        // a peer recognise its own data whatever order the handles came in.
        int peerPort = plat::HostPort(uint16_t(CheckNetWorkHandle(h)->port));
        std::string text = std::to_string(peerPort);
        ASSERT_EQ(NetWorkSend(h, text.data(), int(text.size())), 0);
    }
    for (Peer& p : peers) {
        sockaddr_in sa{};
        socklen_t size = sizeof sa;
        // The peer's local port is the one the engine saw as remote. Port 40000, for example,
        // gives "40000", so 4 + 5 = 9 bytes are awaited; data from another connection would carry
        // a different number.
        getsockname(p.fd(), reinterpret_cast<sockaddr*>(&sa), &size);
        std::string expect = std::to_string(ntohs(sa.sin_port));
        EXPECT_EQ(p.Receive(4 + expect.size()), Frame(expect));
    }
}

}  // namespace
