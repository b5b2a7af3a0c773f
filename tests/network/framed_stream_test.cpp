// The framed stream and the raw mode: what reaches the wire, how frames are received, and the
// receive, peek, send, length and line operations.
#include "network_test_support.h"
#include "watchdog.h"

using namespace nettest;

namespace {

class FramedStreamTest : public NetworkTest {
  protected:
    // Pumps until the handle holds at least count bytes; the count held.
    int WaitHeld(int handle, int count) {
        int held = -1;
        PumpUntil([&] { return (held = GetNetWorkDataLength(handle)) >= count; });
        return held;
    }
};

TEST_F(FramedStreamTest, SentBytesGoOnTheWireBehindTheirLittleEndianLength) {
    Peer peer;
    int handle = ConnectTo(peer);
    ASSERT_EQ(NetWorkSend(handle, "abc", 3), 0);
    EXPECT_EQ(peer.Receive(7), std::string("\x03\x00\x00\x00"
                                           "abc",
                                           7));
    EXPECT_EQ(GetNetWorkSendDataLength(handle), 0);
}

TEST_F(FramedStreamTest, AFrameIsReadOnlyOnceItsLengthHasArrivedWhole) {
    Peer peer;
    int handle = ConnectTo(peer);
    peer.NoDelay();
    std::string frame = Frame("hello");
    std::string pieces[] = {frame.substr(0, 2), frame.substr(2, 1), frame.substr(3)};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(peer.Send(pieces[i]));
        for (int pass = 0; pass < 20; ++pass) PumpNetWorkMessages(0), plat::SleepMs(1);
        EXPECT_EQ(GetNetWorkDataLength(handle), 0) << "after piece " << i;
    }
    ASSERT_TRUE(peer.Send(pieces[2]));
    EXPECT_EQ(WaitHeld(handle, 5), 5);
    char out[5];
    EXPECT_EQ(NetWorkRecv(handle, out, 5), 0);
    EXPECT_EQ(std::string(out, 5), "hello");
}

TEST_F(FramedStreamTest, ABigFrameInOddSmallPiecesArrivesWhole) {
    Peer peer;
    int handle = ConnectTo(peer);
    std::string payload(10 << 20, 0);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 7 + (i >> 13));
    std::string frame = Frame(payload);
    // Pieces of 1, 2, 3 ... 997 bytes, the first ones splitting the length.
    size_t at = 0;
    for (size_t piece = 1; at < frame.size(); piece = piece % 997 + 1) {
        size_t n = std::min(piece, frame.size() - at);
        ASSERT_TRUE(peer.Send(frame.substr(at, n)));
        at += n;
        if (piece % 64 == 0) PumpNetWorkMessages(0);
    }
    EXPECT_EQ(WaitHeld(handle, int(payload.size())), int(payload.size()));
    std::string got(payload.size(), 0);
    EXPECT_EQ(NetWorkRecv(handle, got.data(), int(got.size())), 0);
    EXPECT_TRUE(got == payload);
    EXPECT_EQ(GetNetWorkDataLength(handle), 0);
}

// Bytes the engine holds and bytes of a long frame still waiting in the socket come out as one
// stream: a short frame and the start of a long one are held, the rest of the long one arrives,
// and one peek and one receive across both give every byte in order, even when the peer has
// ended right behind its last byte. Only the handle is asked, as a program that never runs the
// message loop does.
TEST_F(FramedStreamTest, HeldBytesAndBytesStillInTheSocketComeOutAsOneStream) {
    std::string shortOne = "abc", longOne(200000, 0);
    for (size_t i = 0; i < longOne.size(); ++i) longOne[i] = char(i * 13 + (i >> 11));
    std::string wire = Frame(shortOne) + Frame(longOne), stream = shortOne + longOne;
    auto askUntil = [](int handle, int count) {
        int held = 0;
        for (uint32_t start = plat::MilliClock(); held < count && int(plat::MilliClock() - start) < kWaitMs;)
            held = GetNetWorkDataLength(handle);
        return held;
    };
    for (bool peerEnds : {false, true}) {
        SCOPED_TRACE(peerEnds ? "peer ends" : "peer stays");
        Peer peer;
        int handle = ConnectTo(peer);
        ASSERT_TRUE(peer.Send(wire.substr(0, 50000)));
        ASSERT_GE(askUntil(handle, 50000 - 8), 50000 - 8);
        ASSERT_TRUE(peer.Send(wire.substr(50000)));
        if (peerEnds) peer.Close();
        int all = int(stream.size());
        ASSERT_EQ(askUntil(handle, all), all);
        std::string look(stream.size(), 0), take(stream.size(), 0);
        ASSERT_EQ(NetWorkRecvToPeek(handle, look.data(), all), 0);
        EXPECT_TRUE(look == stream);
        ASSERT_EQ(NetWorkRecv(handle, take.data(), all), 0);
        EXPECT_TRUE(take == stream);
        EXPECT_EQ(GetNetWorkDataLength(handle), 0);
        ReleaseNetWorkHandle(handle);
    }
}

// The message loop runs between the program's counts and receives, as in a game's frame: its
// read events leave the bytes of a long frame in the socket while the program takes them, and
// empty the socket into the engine when nothing moves. Long and short frames, taken a part at a
// time, come out as one stream in order; a peer that sends more than the socket holds is never
// held up, also when the program takes nothing until the peer is done.
TEST_F(FramedStreamTest, LongFramesComeOutInOrderWhenTheMessageLoopRunsBetweenCountsAndReceives) {
    std::string wire, stream;
    const int lengths[] = {200000, 3, 70000, 1, 300000, 20000, 5, 1 << 20};
    for (int n = 0; int length : lengths) {
        std::string payload(size_t(length), 0);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 7 + (i >> 10) + n * 31);
        wire += Frame(payload);
        stream += payload;
        ++n;
    }
    for (bool takeWhileSending : {true, false}) {
        SCOPED_TRACE(takeWhileSending ? "taken while sent" : "taken once sent");
        Peer peer;
        int handle = ConnectTo(peer);
        // A small send buffer: the peer waits on the engine's socket, not on its own.
        int sendBuffer = 65536;
        setsockopt(peer.fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        std::string got;
        auto takeSome = [&] {
            PumpNetWorkMessages(0);
            int held = GetNetWorkDataLength(handle);
            PumpNetWorkMessages(0);
            // Half of what is held, or all of it when little is: a take ends inside frames too.
            int take = held > 1000 ? held / 2 : held;
            if (take <= 0) return;
            std::string part(size_t(take), 0);
            ASSERT_EQ(NetWorkRecv(handle, part.data(), take), 0);
            got += part;
        };
        for (size_t at = 0; at < wire.size(); at += 65536) {
            ASSERT_TRUE(peer.Send(wire.substr(at, 65536)));
            if (takeWhileSending) takeSome();
        }
        PumpUntil([&] {
            takeSome();
            return got.size() >= stream.size();
        });
        ASSERT_EQ(got.size(), stream.size());
        EXPECT_TRUE(got == stream);
        EXPECT_EQ(GetNetWorkDataLength(handle), 0);
        ReleaseNetWorkHandle(handle);
    }
}

// A connection that has just given bytes is asked again at the next query, even when a pass of
// the message loop found its socket empty in between: the peer is sending, and its next frame
// must not wait for the next pass.
TEST_F(FramedStreamTest, AFrameBehindOneJustTakenIsSeenByTheNextQueryAfterAPass) {
    Peer peer;
    int handle = ConnectTo(peer);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(peer.Send(Frame("abc")));
        ASSERT_EQ(WaitHeld(handle, 3), 3);
        char out[8];
        ASSERT_EQ(NetWorkRecv(handle, out, 3), 0);
        PumpNetWorkMessages(0);
        ASSERT_TRUE(peer.Send(Frame("later")));
        EXPECT_EQ(GetNetWorkDataLength(handle), 5);
        ASSERT_EQ(WaitHeld(handle, 5), 5);
        ASSERT_EQ(NetWorkRecv(handle, out, 5), 0);
    }
}

TEST_F(FramedStreamTest, ReceiveTakesExactlyWhatIsAskedOrNothingAndPeekLeavesIt) {
    Peer peer;
    int handle = ConnectTo(peer);
    ASSERT_TRUE(peer.Send(Frame("0123") + Frame("456789")));
    ASSERT_EQ(WaitHeld(handle, 10), 10);
    char out[16] = {};
    struct Step {
        const char* what;
        bool peek;
        int length;
        int result;
        const char* bytes;
        int heldAfter;
    } steps[] = {
        {"more than held", false, 11, -1, "", 10},    {"negative", false, -1, -1, "", 10},
        {"negative peek", true, -1, -1, "", 10},      {"peek", true, 6, 0, "012345", 10},
        {"peek again", true, 6, 0, "012345", 10},     {"across frames", false, 6, 0, "012345", 4},
        {"the rest exactly", false, 4, 0, "6789", 0}, {"empty", false, 1, -1, "", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        memset(out, 0, sizeof out);
        int r = s.peek ? NetWorkRecvToPeek(handle, out, s.length) : NetWorkRecv(handle, out, s.length);
        EXPECT_EQ(r, s.result);
        EXPECT_STREQ(out, s.bytes);
        EXPECT_EQ(GetNetWorkDataLength(handle), s.heldAfter);
    }
}

TEST_F(FramedStreamTest, SendsMadeWhileAFrameIsOnTheWayGoIntoOneLaterFrame) {
    Peer peer;
    int handle = ConnectTo(peer, 64 << 10);
    // More than the sockets on both sides take, so the frame stays on its way a while.
    std::string big(8 << 20, 'b');
    ASSERT_EQ(NetWorkSend(handle, big.data(), int(big.size())), 0);
    ASSERT_GT(GetNetWorkSendDataLength(handle), 0) << "the first frame is still on its way";
    ASSERT_EQ(NetWorkSend(handle, "xy", 2), 0);
    ASSERT_EQ(NetWorkSend(handle, "z", 1), 0);
    std::string expect = Frame(big) + Frame("xyz");
    std::string got = peer.Receive(expect.size());
    EXPECT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
    EXPECT_TRUE(PumpUntil([&] { return GetNetWorkSendDataLength(handle) == 0; }));
}

TEST_F(FramedStreamTest, EngineToEngineDataFlowsBothWaysAndALossIsSeenOnTheOtherSide) {
    int port = FreePort();
    ASSERT_EQ(StartNetWorkListening(port), 0);
    int client = OpenNetWorkConnection(kLoopback, port);
    ASSERT_NE(client, -1);
    int server = -1;
    ASSERT_TRUE(PumpUntil([&] { return (server = TakeNewNetWorkHandle()) != -1; }));
    ASSERT_EQ(NetWorkSend(client, "ping", 4), 0);
    ASSERT_EQ(WaitHeld(server, 4), 4);
    ASSERT_EQ(NetWorkSend(server, "pong!", 5), 0);
    ASSERT_EQ(WaitHeld(client, 5), 5);
    char out[8] = {};
    EXPECT_EQ(NetWorkRecv(server, out, 4), 0);
    EXPECT_STREQ(out, "ping");
    EXPECT_EQ(NetWorkRecv(client, out, 5), 0);
    EXPECT_STREQ(out, "pong!");
    EXPECT_EQ(ReleaseNetWorkHandle(client), 0);
    int lost = -1;
    ASSERT_TRUE(PumpUntil([&] { return (lost = TakeLostNetWorkHandle()) != -1; }));
    EXPECT_EQ(lost, server);
    EXPECT_EQ(NetWorkSend(server, "late", 4), -1);
    EXPECT_FALSE(LogHas("in NetWorkSend"));
    PumpNetWorkMessages(1);
    EXPECT_EQ(GetNetWorkAcceptState(server), -1);
}

TEST_F(FramedStreamTest, AProgramThatOnlyAsksAnotherHandleStillHasItsQueueSentAndItsPeersTakenIn) {
    // Queries of one handle move only that handle's bytes; the other sockets are served now and
    // then all the same, so a program that never runs the message loop does not stall.
    Peer reader, quiet;
    int busy = ConnectTo(reader);
    int asked = ConnectTo(quiet);
    std::string block(8 << 20, 0);
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7 + (i >> 13));
    ASSERT_EQ(NetWorkSend(busy, block.data(), int(block.size())), 0);
    ASSERT_GT(GetNetWorkSendDataLength(busy), 0) << "more than the sockets between take at once";
    int port = FreePort();
    ASSERT_EQ(StartNetWorkListening(port), 0);
    Peer newcomer;
    ASSERT_TRUE(newcomer.Connect(port));
    std::string got;
    std::vector<char> in(1 << 16);
    int taken = -1;
    uint32_t start = plat::MilliClock();
    while ((got.size() < block.size() + 4 || taken == -1) && int(plat::MilliClock() - start) < 10 * kWaitMs) {
        EXPECT_EQ(GetNetWorkDataLength(asked), 0);
        ssize_t n = recv(reader.fd(), in.data(), in.size(), MSG_DONTWAIT);
        if (n > 0) got.append(in.data(), size_t(n));
        // The new connection was taken in by the passes the queries made.
        if (taken == -1 && NetWork().records[kListenSlot]) {
            for (int slot = 0; slot < kConnectionSlots; ++slot) {
                NetWorkRecord* r = NetWork().records[slot];
                if (r && !r->newReported) taken = slot;
            }
        }
    }
    ASSERT_EQ(got.size(), block.size() + 4);
    EXPECT_TRUE(got.substr(4) == block);
    EXPECT_NE(taken, -1);
}

TEST_F(FramedStreamTest, AFrameThatComesAfterAPassReachesAQueryLoopWithoutAnotherPass) {
    Peer peer;
    int handle = ConnectTo(peer);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The pass finds the socket empty; the frame comes after it.
        EXPECT_EQ(GetNetWorkDataLength(handle), 0);
        PumpNetWorkMessages(0);
        ASSERT_TRUE(peer.Send(Frame("late")));
        int held = 0;
        const qvtest::Stopwatch watch;
        while ((held = GetNetWorkDataLength(handle)) == 0 && int(watch.WallMs()) < kWaitMs) {
        }
        ASSERT_EQ(held, 4);
        EXPECT_LT(watch.Ms(), 500u);
        char out[4];
        ASSERT_EQ(NetWorkRecv(handle, out, 4), 0);
    }
}

TEST_F(FramedStreamTest, AFrameLongerThanTheLimitFailsTheHandleWithoutTakingMemory) {
    SetNetWorkMaxFrameSize(1000);
    Peer peer;
    int handle = ConnectTo(peer);
    int before = GetAllocTotalSize();
    ASSERT_TRUE(peer.Send(std::string("\xFF\xFF\xFF\xFF", 4)));
    EXPECT_TRUE(PumpUntil([&] { return CheckNetWorkHandle(handle)->error == 1; }));
    EXPECT_LE(GetAllocTotalSize(), before);
    EXPECT_TRUE(LogHas("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ -1 byte)"));
    char c;
    EXPECT_EQ(NetWorkRecv(handle, &c, 1), -1);
    EXPECT_TRUE(LogHas("このネットワークハンドルにはエラーが発生しています in NetWorkRecv"));
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    EXPECT_TRUE(LogHas("このネットワークハンドルにはエラーが発生しています in GetNetWorkAcceptStateh"));
    PumpNetWorkMessages(1);
    EXPECT_EQ(CheckNetWorkHandle(handle), nullptr);
}

TEST_F(FramedStreamTest, SendRefusesANegativeLength) {
    Peer peer;
    int handle = ConnectTo(peer);
    EXPECT_EQ(NetWorkSend(handle, "abc", -1), -1);
    EXPECT_EQ(GetNetWorkSendDataLength(handle), 0);
}

TEST_F(FramedStreamTest, LinesAreReadFromFramedAndRawHandles) {
    for (int framed : {1, 0}) {
        SCOPED_TRACE(framed);
        SetNetWorkFramedMode(framed);
        Peer peer;
        int handle = ConnectTo(peer);
        std::string text = "first line\r\nsecond\n";
        ASSERT_TRUE(peer.Send(framed ? Frame(text) : text));
        char line[256] = {};
        ASSERT_TRUE(PumpUntil([&] { return ReadNetWorkLine(handle, line) == 0; }));
        EXPECT_STREQ(line, "first line\r");
        EXPECT_EQ(ReadNetWorkLine(handle, line), 0);
        EXPECT_STREQ(line, "second");
        EXPECT_EQ(ReadNetWorkLine(handle, line), -1);
        // 255 bytes or more without a line end never make a line.
        std::string longText(300, 'L');
        ASSERT_TRUE(peer.Send(framed ? Frame(longText) : longText));
        for (int i = 0; i < 3; ++i) {
            PumpNetWorkMessages(0);
            plat::SleepMs(5);
            EXPECT_EQ(ReadNetWorkLine(handle, line), -1);
        }
        EXPECT_EQ(ReleaseNetWorkHandle(handle), 0);
    }
}

TEST_F(FramedStreamTest, RawHandlesGoStraightToTheSocket) {
    SetNetWorkFramedMode(0);
    Peer peer;
    int handle = ConnectTo(peer);
    SetNetWorkFramedMode(1);  // later connections only
    EXPECT_EQ(CheckNetWorkHandle(handle)->framed, 0);
    EXPECT_EQ(GetNetWorkDataLength(handle), -1) << "nothing waits yet";
    EXPECT_EQ(NetWorkSend(handle, "raw", 3), 3);
    EXPECT_EQ(GetNetWorkSendDataLength(handle), 0);
    EXPECT_EQ(peer.Receive(3), "raw");
    ASSERT_TRUE(peer.Send("back"));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 1; }));
    char out[8] = {};
    EXPECT_EQ(NetWorkRecvToPeek(handle, out, 8), 4);
    EXPECT_EQ(NetWorkRecv(handle, out, 8), 4);
    EXPECT_STREQ(out, "back");
    peer.Close();
    EXPECT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 0; }));
}

}  // namespace
