// Peers that do not play fair with the framed stream: lengths cut short by a close, floods of
// empty frames, lengths that promise far more than ever comes. Every connection must be
// reported lost when its peer goes, nothing may stall, and memory follows what really arrived.
#include "network_test_support.h"

using namespace nettest;

namespace {

class HostilePeersTest : public NetworkTest {
  protected:
    // Plain sockets connected to the engine's listener, each taken in as a handle.
    void ConnectPeers(int count) {
        int port = FreePort();
        ASSERT_EQ(StartNetWorkListening(port), 0);
        for (int i = 0; i < count; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(uint16_t(port));
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
            peers_.push_back(fd);
        }
        ASSERT_TRUE(PumpUntil([&] {
            for (int h; (h = TakeNewNetWorkHandle()) != -1;) handles_.push_back(h);
            return int(handles_.size()) == count;
        }));
    }
    void SendAll(const std::string& bytes) {
        for (int fd : peers_)
            ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void ClosePeers() {
        for (int fd : peers_) close(fd);
        peers_.clear();
    }
    // Pumps until every handle has been given back as lost; false when one never was.
    bool AllReportedLost() {
        std::vector<int> lost;
        bool done = PumpUntil([&] {
            for (int h; (h = TakeLostNetWorkHandle()) != -1;) lost.push_back(h);
            return lost.size() == handles_.size();
        });
        std::sort(lost.begin(), lost.end());
        std::vector<int> expect = handles_;
        std::sort(expect.begin(), expect.end());
        return done && lost == expect;
    }
    void TearDown() override {
        ClosePeers();
        NetworkTest::TearDown();
    }

    std::vector<int> peers_;
    std::vector<int> handles_;
};

TEST_F(HostilePeersTest, APeerThatClosesInsideALengthOrAFrameIsReportedLostAndReleased) {
    struct Case {
        const char* what;
        std::string bytes;
        int held;  // payload bytes the handle holds after the loss
    } cases[] = {
        {"one length byte", std::string("\x05", 1), 0},
        {"two length bytes", std::string("\x05\x00", 2), 0},
        {"three length bytes", std::string("\x05\x00\x00", 3), 0},
        {"a length and part of its frame", Frame("hello").substr(0, 7), 3},
        {"a whole frame and a cut length", Frame("abc") + std::string("\x09\x00", 2), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectPeers(8);
        SendAll(c.bytes);
        for (int h : handles_) PumpUntil([&] { return GetNetWorkDataLength(h) >= c.held; });
        ClosePeers();
        ASSERT_TRUE(AllReportedLost());
        for (int h : handles_) EXPECT_EQ(GetNetWorkDataLength(h), c.held);
        // Reported losses go at the next pass that releases them; their sockets with them.
        PumpNetWorkMessages(1);
        for (int h : handles_) EXPECT_EQ(GetNetWorkAcceptState(h), -1);
        handles_.clear();
        ASSERT_EQ(EndNetWorkListening(), 0);
        EXPECT_EQ(plat::NetOpenSocketCount(), 0);
    }
}

TEST_F(HostilePeersTest, AFloodOfEmptyFramesIsTakenWholeAndTheDataBehindItArrives) {
    Peer peer;
    int handle = ConnectTo(peer);
    // Far more than the sockets between the two hold: the peer can finish only if the engine
    // keeps taking them.
    std::string empties;
    for (int i = 0; i < 200000; ++i) empties.append(4, '\0');
    ASSERT_TRUE(peer.Send(empties + Frame("end")));
    int held = -1;
    EXPECT_TRUE(PumpUntil([&] { return (held = GetNetWorkDataLength(handle)) == 3; })) << held;
    char out[3];
    ASSERT_EQ(NetWorkRecv(handle, out, 3), 0);
    EXPECT_EQ(std::string(out, 3), "end");
    // The connection still carries data both ways afterwards.
    ASSERT_EQ(NetWorkSend(handle, "ok", 2), 0);
    EXPECT_EQ(peer.Receive(6), Frame("ok"));
}

TEST_F(HostilePeersTest, MemoryFollowsTheBytesThatArriveNotTheLengthsThatArePromised) {
    const int kPeers = 32;
    ConnectPeers(kPeers);
    const int before = GetAllocTotalSize();
    // Each peer promises a frame of the largest size allowed and sends a little of it.
    uint32_t promised = uint32_t(GetNetWorkMaxFrameSize());
    std::string prefix = {char(promised), char(promised >> 8), char(promised >> 16), char(promised >> 24)};
    SendAll(prefix);
    for (int h : handles_) EXPECT_EQ(GetNetWorkDataLength(h), 0);
    EXPECT_LT(GetAllocTotalSize() - before, 1 << 20) << "nothing arrived yet, nothing is reserved";
    std::string part(100000, 'p');
    SendAll(part);
    for (int h : handles_) {
        int held = -1;
        EXPECT_TRUE(PumpUntil([&] { return (held = GetNetWorkDataLength(h)) == int(part.size()); })) << held;
    }
    // The rings grow with what came: a few times the bytes held at most, never the promise.
    EXPECT_LT(GetAllocTotalSize() - before, kPeers * 4 * int(part.size()));
    char first[8];
    ASSERT_EQ(NetWorkRecv(handles_[0], first, 8), 0);
    EXPECT_EQ(std::string(first, 8), "pppppppp");
    ClosePeers();
    EXPECT_TRUE(AllReportedLost());
    PumpNetWorkMessages(1);
    EXPECT_LE(GetAllocTotalSize(), before);
}

}  // namespace
