// The network with the message loop's second thread pumping beside the main thread: only the
// main thread, which owns the socket window, handles socket events; the other thread's pump
// releases reported losses.
#include <atomic>

#include "network_test_support.h"

using namespace nettest;

namespace {

class NetworkThreadsTest : public NetworkTest {};

TEST_F(NetworkThreadsTest, APumpOnAnotherThreadLeavesEventsToTheOwnerAndReleasesLosses) {
    int port = FreePort();
    ASSERT_EQ(StartNetWorkListening(port), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    plat::Thread* pump = plat::StartThread([&] {
        while (!stop.load()) {
            PumpNetWorkMessages(1);
            passes++;
            plat::SleepMs(1);
        }
    });
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    int handle = -1;
    ASSERT_TRUE(PumpUntil([&] { return (handle = TakeNewNetWorkHandle()) != -1; }));
    for (int round = 0; round < 20; ++round) {
        std::string text = "round " + std::to_string(round);
        ASSERT_TRUE(peer.Send(Frame(text)));
        std::string got(text.size(), 0);
        ASSERT_TRUE(PumpUntil([&] { return NetWorkRecv(handle, got.data(), int(got.size())) == 0; }));
        EXPECT_EQ(got, text);
        ASSERT_EQ(NetWorkSend(handle, got.data(), int(got.size())), 0);
        EXPECT_EQ(peer.Receive(text.size() + 4), Frame(text));
    }
    peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(handle) == 0; }));
    // The other thread's pump releases the reported loss.
    uint32_t start = plat::MilliClock();
    while (GetNetWorkAcceptState(handle) != -1 && int(plat::MilliClock() - start) < kWaitMs) plat::SleepMs(1);
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    stop = true;
    plat::JoinThread(pump);
    EXPECT_GT(passes.load(), 0);
}

}  // namespace
