// Shared pieces of the text-input tests: a started 320 x 240 windowed software screen with the
// back buffer selected and the fake input method on, the back buffer read back, colours made
// as the screen makes them, the default font's size and widths, and the input clock held still.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "base/library_lock.h"
#include "input/input_test_support.h"
#include "input/input_devices.h"
#include "platform/input/ime.h"
#include "platform/input/input.h"
#include "screen/screen_locks.h"
#include "screen/small_screen_fixture.h"
#include "screen_lock.h"

namespace textinputtest {

constexpr int kWidth = 320, kHeight = 240;

// The blink tests hold the input clock still and move it themselves.
using inputtest::g_tick;
using inputtest::TestTick;

class TextInputTest : public SmallWindowedScreenTest {
  protected:
    void SetUp() override {
        SmallWindowedScreenTest::SetUp();
        if (Software()) SetSoftwareRenderFlag(1);
        BeforeStart();
        plat::SetInputClockForTest(TestTick);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        plat::UseFakeIme(true);
        Clear();
    }
    void TearDown() override {
        plat::UseFakeIme(false);
        plat::SetInputClockForTest(nullptr);
        SmallWindowedScreenTest::TearDown();
    }
    // Software rendering, or the screen's surfaces.
    virtual bool Software() const { return true; }
    // Settings of a fixture made before the library starts.
    virtual void BeforeStart() {}
    static QvWindow* Window() { return GetMainWindowHwnd(); }
    static uint32_t Colour(int r, int g, int b) { return MakeScreenColorValue(r, g, b); }
    static int Font() { return QueryDefaultFontHandle(); }
    static int FontSize() { return GetFontHandleSize(Font()); }
    static int Width(const std::string& text) {
        return GetStringWidthWithFont(text.c_str(), int(text.size()), Font(), 0);
    }
    // The whole back buffer (or the front buffer), row by row, colour bits only.
    static std::vector<uint32_t> Screen(int id = -2) {
        int pitch = 0;
        void* pixels = nullptr;
        std::vector<uint32_t> out;
        EXPECT_EQ(qvtest::LockScreenMemory(id, &pitch, &pixels, nullptr), 0);
        if (!pixels) return out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint32_t v;
                memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * 4, 4);
                out.push_back(v & 0xFFFFFF);
            }
        qvtest::UnlockScreenMemory(id);
        return out;
    }
    static void Clear() {
        Rect area{};
        GetDrawClipRect(&area);
        SetDrawClipRect(0, 0, kWidth, kHeight);
        DrawColorBox(0, 0, kWidth, kHeight, Colour(0x20, 0x30, 0x40), 1);
        SetDrawClipRect(area.left, area.top, area.right, area.bottom);
    }
    // Draws with the code under test, then clears and draws the expectation with the engine's
    // plain strings and boxes: the pixels that differ between the two pictures.
    template <class Actual, class Expected>
    static int DifferingPixels(Actual actual, Expected expected) {
        Clear();
        actual();
        std::vector<uint32_t> got = Screen();
        Clear();
        expected();
        std::vector<uint32_t> want = Screen();
        int wrong = 0;
        for (size_t i = 0; i < want.size(); ++i) wrong += got[i] != want[i];
        return wrong;
    }
    // Pumps the desktop's events into the engine's messages.
    static void Pump() { ProcessMessage(); }
    // Opens the input method the way the desktop reports it: an open-status notice.
    static void OpenIme() {
        ASSERT_TRUE(plat::SetImeOpenStatus(Window(), false));
        ASSERT_TRUE(plat::SetImeOpenStatus(Window(), true));
        Pump();
    }
};

// The key codes GetKeyStateArray reads as held, in order.
inline std::vector<int> HeldKeyCodes() {
    std::vector<char> keys(256, 0);
    EXPECT_EQ(GetKeyStateArray(keys.data()), 0);
    std::vector<int> codes;
    for (int i = 0; i < 256; ++i)
        if (keys[size_t(i)]) codes.push_back(i);
    return codes;
}

}  // namespace textinputtest
