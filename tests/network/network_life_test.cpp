// The network inside the running engine, with the message loop's pump thread beside the main
// thread: the upkeep pumps it and releases the losses the program has heard of, a socket
// message that reaches the main window is handed to the network, and the shut-down ends it.
#include "app/subsystem_hooks.h"
#include "library_life_test_support.h"
#include "network_test_support.h"

using namespace nettest;

namespace {

class NetworkLifeThreadsTest : public lifetest::LibraryLifeTest {};

TEST_F(NetworkLifeThreadsTest, TheUpkeepPumpsTheNetworkAndTheShutdownEndsIt) {
    UseWindowedMode();
    ASSERT_EQ(InitializeLibrary(), 0);
    int port = FreePort();
    ASSERT_EQ(StartNetWorkListening(port), 0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    int handle = -1;
    for (int pass = 0; pass < 1000 && handle == -1; ++pass) {
        ProcessMessage();
        handle = TakeNewNetWorkHandle();
    }
    ASSERT_NE(handle, -1);
    // The main window hands socket messages on to the network.
    intptr_t unknown =
        plat::SendMessage(GetMainWindowHwnd(), plat::kMsgSocketEvent, 987654, plat::kNetEventRead);
    EXPECT_EQ(unknown, 0);
    peer.Close();
    int state = 1;
    for (int pass = 0; pass < 1000 && state == 1; ++pass) {
        ProcessMessage();
        state = GetNetWorkAcceptState(handle);
    }
    ASSERT_EQ(state, 0);
    ProcessMessage();  // auto-close releases the reported loss
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
    EXPECT_EQ(TerminateLibrary(), 0);
    std::vector<lifetest::LogLine> lines = lifetest::ReadLog();
    EXPECT_GE(lifetest::FindLine(lines, "通信エラー No.1"), 0);
    int end = lifetest::FindLine(lines, "ネットワーク関連の終了処理は完了しました");
    EXPECT_GE(end, 0);
}

}  // namespace
