// The network's start-up, shut-down, event dispatch and pump.
#include "network_test_support.h"

using namespace nettest;

namespace {

// Drives the network from its first use to its shutdown, then feeds it events and pumps its
// messages. Start-up happens inside ordinary calls such as GetOwnIPv4Address or
// StartNetWorkListening, so tests that need a running network make one of these first. All tests
// look at the shared state behind NetWork(). The event tests follow a lost connection: an event
// clears its connected flag, a query reports the loss, and a pump with argument 1 may then release
// the handle.
class NetworkStartupTest : public NetworkTest {};

TEST_F(NetworkStartupTest, StartsAtFirstUseLogsAndShutsDownToZero) {
    int own = -1;
    ASSERT_EQ(GetOwnIPv4Address(&own), 0);
    EXPECT_EQ(NetWork().started, 1);
    ASSERT_NE(NetWork().socketWindow, nullptr);
    EXPECT_EQ(plat::GetWindowClassName(NetWork().socketWindow), "WinSockProc");
    // Kept because the shutdown destroys the window; afterwards the pointer serves only for the
    // IsWindow question.
    plat::Window* window = NetWork().socketWindow;
    LockedShutdown();
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_EQ(NetWork().started, 0);
    std::string log = Log();
    const char* order[] = {"ネットワーク関連を初期化します", "\t初期化を完了しました ",
                           "ネットワーク関連の終了処理を行います ",
                           "ネットワーク関連の終了処理は完了しました"};
    size_t at = 0;
    for (const char* line : order) {
        SCOPED_TRACE(line);
        // The search resumes at the previous hit, so the lines must appear in this order.
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos);
    }
    // A second start-up in the same process works: the window class can be taken again.
    EXPECT_EQ(GetOwnIPv4Address(&own), 0);
    EXPECT_EQ(NetWork().started, 1);
}

TEST_F(NetworkStartupTest, SettingsSurviveStartupAndReturnToDefaultsAtShutdown) {
    // Set while the network is still down, so start-up must not overwrite them. Two of the setters
    // have getters of the opposite sense: framed mode 0 reads back as raw mode 1, and auto-close 0
    // as no-auto-close 1.
    SetNetWorkConnectTimeout(500);
    SetNetWorkFramedMode(0);
    SetNetWorkAutoClose(0);
    SetNetWorkMaxFrameSize(1000);
    int own;
    ASSERT_EQ(GetOwnIPv4Address(&own), 0);
    EXPECT_EQ(NetWork().connectTimeoutMs, 500);
    EXPECT_EQ(GetNetWorkRawMode(), 1);
    EXPECT_EQ(GetNetWorkNoLengthPrefix(), 1);
    EXPECT_EQ(GetNetWorkNoAutoClose(), 1);
    EXPECT_EQ(GetNetWorkMaxFrameSize(), 1000);
    LockedShutdown();
    // Zero means that no time-out has been chosen; the first connect puts the default of 2000 ms
    // in its place.
    EXPECT_EQ(NetWork().connectTimeoutMs, 0);
    EXPECT_EQ(GetNetWorkRawMode(), 0);
    EXPECT_EQ(GetNetWorkNoAutoClose(), 0);
    EXPECT_EQ(GetNetWorkMaxFrameSize(), 64 << 20);
}

TEST_F(NetworkStartupTest, StartingCallsRefuseWhileTheMainWindowCloses) {
    PostMainWindowCloseOnce();  // no window yet: only the flag is raised
    unsigned char address[4];
    int own;
    EXPECT_EQ(ResolveNetWorkHost("127.0.0.1", address), -1);
    EXPECT_EQ(OpenNetWorkConnection(kLoopback, FreePort()), -1);
    EXPECT_EQ(StartNetWorkListening(FreePort()), -1);
    EXPECT_EQ(EndNetWorkListening(), -1);
    EXPECT_EQ(GetOwnIPv4Address(&own), -1);
    // The refusal comes before any start-up work, so not even the window exists.
    EXPECT_EQ(NetWork().socketWindow, nullptr);
    EXPECT_EQ(NetWork().started, 0);
}

TEST_F(NetworkStartupTest, AFailedStartupLogsItsStepLeavesTheNetworkDownAndIsTriedAgain) {
    struct Case {
        plat::NetFault fault;
        const char* line;
    } cases[] = {
        {plat::NetFault::Startup, "WinSock.DLLが導入されていません"},
        {plat::NetFault::Version, "Winsock.DLLのバージョンが違います"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        plat::NetInjectFault(c.fault);
        EXPECT_EQ(StartNetWorkListening(FreePort()), -1);
        EXPECT_EQ(NetWork().started, 0);
        EXPECT_TRUE(LogHas(c.line));
        // The lookup goes on without the network.
        unsigned char address[4];
        // Armed again because the fault hits one start-up only, and the lookup makes its own
        // attempt. The listening call after the loop succeeds for the same reason.
        plat::NetInjectFault(c.fault);
        EXPECT_EQ(ResolveNetWorkHost("127.0.0.1", address), 0);
    }
    // A start-up that breaks off must still take back the log indent it added.
    EXPECT_EQ(GetLogIndent(), 0);
    EXPECT_EQ(StartNetWorkListening(FreePort()), 0);
}

// ---------------------------------------------------------------- events

class NetworkEventTest : public NetworkTest {};

TEST_F(NetworkEventTest, AnEventOfAnUnknownSocketIsLoggedAndIgnored) {
    int own;
    GetOwnIPv4Address(&own);
    // The dispatcher returns 0 for a socket it has no record of and 1 for a known one.
    EXPECT_EQ(DispatchNetWorkEvent(123456, plat::kNetEventRead), 0);
    EXPECT_TRUE(LogHas("通信エラー No.1"));
}

TEST_F(NetworkEventTest, ConnectAndCloseEventsSetTheConnectedFlag) {
    Peer peer;
    int handle = ConnectTo(peer);
    NetWorkRecord* r = CheckNetWorkHandle(handle);
    ASSERT_NE(r, nullptr);
    uintptr_t socket = uintptr_t(r->socket);
    // The order matters: the close clears the flag, the failed connect must leave it at 0, and
    // only the clean connect raises it. An event code sits in the low 16 bits and its error in the
    // bits above.
    struct Step {
        uint32_t event;
        int connected;
    } steps[] = {
        {plat::kNetEventClose, 0},
        {plat::kNetEventConnect | uint32_t(plat::kNetErrConnectionRefused) << 16,
         0},  // an error changes nothing
        {plat::kNetEventConnect, 1},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(DispatchNetWorkEvent(socket, intptr_t(s.event)), 1);
        EXPECT_EQ(r->connected, s.connected) << s.event;
    }
    EXPECT_EQ(r->lossReported, 0);  // the close made a new, unreported loss
}

TEST_F(NetworkEventTest, AReportedLossIsReleasedByTheAutoClosingPumpOnly) {
    for (int autoClose : {1, 0}) {
        SCOPED_TRACE(autoClose);
        SetNetWorkAutoClose(autoClose);
        Peer peer;
        int handle = AcceptFrom(peer);
        peer.Close();
        // Seeing state 0 here counts as the report of the loss, which is why the lost query below
        // finds nothing.
        ASSERT_TRUE(PumpUntil([&] { return GetNetWorkAcceptState(handle) == 0; }));
        EXPECT_EQ(TakeLostNetWorkHandle(), -1);  // already reported
        PumpNetWorkMessages(1);
        if (autoClose) {
            EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
        } else {
            EXPECT_EQ(GetNetWorkAcceptState(handle), 0);
            // With auto-close off the handle stays until the program releases it.
            EXPECT_EQ(ReleaseNetWorkHandle(handle), 0);
        }
        // Listening has to end before the second round, since a second listener is refused while
        // one is open.
        EXPECT_EQ(EndNetWorkListening(), 0);
    }
}

TEST_F(NetworkEventTest, AnUnreportedLossStaysUntilTheProgramHearsOfIt) {
    Peer peer;
    int handle = AcceptFrom(peer);
    peer.Close();
    // Reads the flag straight from the record, because asking GetNetWorkAcceptState would already
    // report the loss.
    ASSERT_TRUE(PumpUntil([&] { return !CheckNetWorkHandle(handle)->connected; }));
    // The loss is still unreported, so this pump must keep the handle. The lost query hands it out
    // once, and only the pump after that releases it.
    PumpNetWorkMessages(1);
    EXPECT_EQ(TakeLostNetWorkHandle(), handle);
    EXPECT_EQ(TakeLostNetWorkHandle(), -1);
    PumpNetWorkMessages(1);
    EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
}

TEST_F(NetworkEventTest, AFailedHandleIsReleasedByTheNextAutoClosingPumpWhateverItsSettings) {
    SetNetWorkAutoClose(0);
    Peer peer;
    int handle = ConnectTo(peer);
    // The failure is set by hand. A pump with argument 0 leaves the handle alone, and one with 1
    // releases it although auto-close is off.
    CheckNetWorkHandle(handle)->error = 1;
    PumpNetWorkMessages(0);
    EXPECT_NE(CheckNetWorkHandle(handle), nullptr);
    PumpNetWorkMessages(1);
    EXPECT_EQ(CheckNetWorkHandle(handle), nullptr);
    EXPECT_TRUE(peer.SeesClosed());
}

TEST_F(NetworkEventTest, ShutdownReleasesEveryHandleAndTheListener) {
    Peer a, b;
    int connected = ConnectTo(a);
    int accepted = AcceptFrom(b);
    ASSERT_NE(connected, -1);
    ASSERT_NE(accepted, -1);
    LockedShutdown();
    EXPECT_TRUE(a.SeesClosed());
    EXPECT_TRUE(b.SeesClosed());
    EXPECT_EQ(GetNetWorkAcceptState(connected), -1);
}

}  // namespace
