// Shared pieces of the input tests: a fixture that starts the library windowed (without
// graphics) and gives every input setting, layer fault, test pad and the input clock back
// afterwards, and the log lines that one input operation wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/library_lock.h"
#include "input/input_devices.h"
#include "library_life_test_support.h"
#include "platform/input/input.h"

namespace inputtest {

using lifetest::LogLine;

class InputTest : public lifetest::LibraryLifeTest {
  protected:
    void TearDown() override {
        LibraryLifeTest::TearDown();
        for (int pad : pads_) plat::DetachTestPad(pad);
        plat::ClearInputFaults();
        plat::SetInputClockForTest(nullptr);
        EnableDirectInput(1);
        SetKeyboardThroughWindows(0);
    }
    // Starts the library windowed without graphics; input starts with it unless told not to.
    void Start(bool withInput = true) {
        UseWindowedMode();
        Settings().noGraphics = 1;
        Settings().noInput = withInput ? 0 : 1;
        ASSERT_EQ(InitializeLibrary(), 0);
    }
    int AttachPad(const char* name, bool controller, int axes = 2, int hats = 0, int buttons = 4) {
        int pad = plat::AttachTestPad(plat::TestPadDesc{name, controller, axes, hats, buttons});
        if (pad >= 0) pads_.push_back(pad);
        return pad;
    }
    // Desktop events reach the engine with a message pass on the main thread.
    static void Pump() { ProcessMessage(); }
    static std::vector<char> Keys() {
        std::vector<char> keys(256, 0);
        EXPECT_EQ(GetKeyStateArray(keys.data()), 0);
        return keys;
    }
    static QvWindow* Window() { return GetMainWindowHwnd(); }

  private:
    std::vector<int> pads_;
};

// The input clock of the tests that drive it: it stands still until a test moves it.
inline uint32_t g_tick = 20000;
inline uint32_t TestTick() {
    return g_tick;
}
class ClockedInputTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        plat::SetInputClockForTest(TestTick);
    }
};

inline std::string LogBytes() {
    std::ifstream in("Log.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs an operation under the library lock and gives the log lines it wrote, each as its
// indentation and its text (the stamps left out).
template <class Op>
std::vector<LogLine> LogOf(Op op) {
    size_t before = LogBytes().size();
    EnterLibraryLock();
    op();
    LeaveLibraryLock();
    return lifetest::ParseLog(LogBytes().substr(before));
}

}  // namespace inputtest
