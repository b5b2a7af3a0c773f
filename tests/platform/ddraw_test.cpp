// The display module: memory surfaces with nested locks, copies, stretches, fills and keyed
// copies, the flip chain, lost surfaces, device contexts, modes, devices, the display clock,
// and the primary surface reaching the window.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "display_clock_fixture.h"
#include "platform/display/display.h"
#include "platform/window/window.h"

namespace ddraw_test {
namespace {

using namespace plat::dd;

using qvtest::SteppingClock;

// Gives each test a fresh display object and undoes what the test changed outside it. The helpers
// create surfaces and reach their memory only through Lock and Unlock, so they fail on a surface
// that is lost or has a device context out. A test has to release every surface it creates,
// because TearDown ends by expecting a live count of zero.
class DisplayLayerTest : public ::testing::Test {
  protected:
    void SetUp() override { object = CreateObject(nullptr); }
    void TearDown() override {
        ReleaseObject(object);
        // The clock, the mode filter and the device count are set without naming an object, so
        // releasing the object doesn't reset them and a leftover value would reach the next test.
        SetDisplayClockForTests(nullptr, 0);
        SetModeFilterForTests(nullptr);
        SimulateDeviceCountForTests(0);
        EXPECT_EQ(LiveSurfaceCount(), 0);
    }
    // Creation is checked with EXPECT because ASSERT can't be used in a function that returns a
    // value. After a failure the test goes on with whatever s holds, which is null if the call
    // left it alone.
    Surface* Offscreen(int w, int h, int bits, uint32_t caps = kCapsOffscreen) {
        Surface* s = nullptr;
        SurfaceDesc desc{caps, w, h, true, FormatForBits(bits), 0};
        EXPECT_EQ(CreateSurface(object, desc, s), kOk);
        return s;
    }
    // Locks a one-pixel rectangle, so info.pixels already points at the wanted pixel. Only the
    // bytes of the format are copied, 2 for 16 bits, and the upper bytes of the result stay zero.
    // A failed lock returns 0xDEADBEEF, which makes the caller's comparison fail instead of
    // reading bad memory.
    static uint32_t Pixel(Surface* s, int x, int y) {
        LockInfo info;
        plat::Rect r{x, y, x + 1, y + 1};
        if (Lock(s, &r, info) != kOk) return 0xDEADBEEF;
        uint32_t v = 0;
        memcpy(&v, info.pixels, size_t((info.format.bits + 7) / 8));
        Unlock(s);
        return v;
    }
    // For 32-bit surfaces only, since it writes four bytes a pixel. The callback is a plain
    // function pointer, so the lambdas passed in can't capture. A failed ASSERT here leaves this
    // helper but not the test that called it.
    static void Fill32(Surface* s, uint32_t (*value)(int x, int y)) {
        LockInfo info;
        ASSERT_EQ(Lock(s, nullptr, info), kOk);
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x) {
                uint32_t v = value(x, y);
                // Rows are stepped by the pitch and not by width * 4, because a row may be padded.
                memcpy(info.pixels + size_t(y) * size_t(info.pitch) + size_t(x) * 4, &v, 4);
            }
        Unlock(s);
    }
    Object* object = nullptr;
};

TEST_F(DisplayLayerTest, LocksNestAndPointAtTheRectangleInsideTheSurface) {
    Surface* s = Offscreen(10, 8, 16);
    LockInfo whole, part;
    ASSERT_EQ(Lock(s, nullptr, whole), kOk);
    plat::Rect r{2, 3, 6, 8};
    ASSERT_EQ(Lock(s, &r, part), kOk);
    EXPECT_EQ(LockCount(s), 2);
    // The rectangle starts at (2, 3): three whole rows down by the pitch, then two pixels of two
    // bytes each.
    EXPECT_EQ(part.pixels, whole.pixels + 3 * whole.pitch + 2 * 2);
    EXPECT_EQ(part.width, 4);
    EXPECT_EQ(part.height, 5);
    // Ten 16-bit pixels take 20 bytes, so a pitch that is a multiple of 16 has to be wider than
    // the pixels.
    EXPECT_EQ(whole.pitch % 16, 0);
    // A device context cannot be taken while locked, nor a lock while the context is out.
    DeviceContext* dc = nullptr;
    EXPECT_EQ(GetDC(s, dc), kErrSurfaceBusy);
    EXPECT_EQ(Unlock(s), kOk);
    EXPECT_EQ(Unlock(s), kOk);
    // Two locks were taken, so a third unlock reports an error and doesn't push the count below
    // zero.
    EXPECT_EQ(Unlock(s), kErrNotLocked);
    ASSERT_EQ(GetDC(s, dc), kOk);
    EXPECT_EQ(Lock(s, nullptr, whole), kErrSurfaceBusy);
    EXPECT_EQ(ReleaseDC(s, dc), kOk);

    // Left of the surface, past its right edge of 10, past its bottom of 8, empty (5 to 5) and
    // reversed (6 to 4). Lock refuses all of these and clips none, since the caller would
    // otherwise get a smaller area than it asked for.
    const plat::Rect outside[] = {{-1, 0, 4, 4}, {0, 0, 11, 8}, {0, 0, 10, 9}, {5, 5, 5, 6}, {6, 2, 4, 4}};
    for (const plat::Rect& bad : outside) {
        SCOPED_TRACE(testing::Message()
                     << bad.left << "," << bad.top << "," << bad.right << "," << bad.bottom);
        EXPECT_EQ(Lock(s, &bad, part), kErrInvalidRect);
    }
    // Neither the refused rectangles nor the lock tried while the context was out may leave a
    // count behind.
    EXPECT_EQ(LockCount(s), 0);
    Release(s);
}

// Memory made and written ahead on another thread becomes the pixels of a new off-screen surface
// of its size and pixel width, which takes it whole; a surface of another shape leaves it and
// starts black.
TEST_F(DisplayLayerTest, MemoryMadeAheadBecomesTheNewSurfaceOfItsShape) {
    AheadPixels ahead;
    std::thread maker([&] {
        // The last argument is bytes per pixel, so this matches a 5 x 3 surface of 32 bits. A
        // failed ASSERT leaves only the lambda, and the join below still runs.
        ASSERT_TRUE(ahead.Make(5, 3, 4));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const uint32_t v = 0x00102030u + uint32_t(y * 5 + x);
                memcpy(ahead.Pixels() + size_t(y) * size_t(ahead.Pitch()) + size_t(x) * 4, &v, 4);
            }
    });
    // The thread writes through a reference to ahead, so it has to finish before the memory is
    // offered to a surface.
    maker.join();
    struct OtherShape {
        int w, h, bits;
    };
    // Each shape differs from 5 x 3 x 32 in one respect: width, height or depth. A match on two of
    // the three isn't enough.
    for (const OtherShape& other : {OtherShape{4, 3, 32}, OtherShape{5, 2, 32}, OtherShape{5, 3, 16}}) {
        SCOPED_TRACE(testing::Message() << other.w << " x " << other.h << " x " << other.bits);
        Surface* s = nullptr;
        ASSERT_EQ(
            CreateSurface(object,
                          SurfaceDesc{kCapsOffscreen, other.w, other.h, true, FormatForBits(other.bits), 0},
                          s, &ahead),
            kOk);
        // The memory is still held after a mismatch, which lets the same object be offered again
        // on the next turn and to the matching surface below.
        EXPECT_TRUE(ahead.Held());
        EXPECT_EQ(Pixel(s, 1, 1), 0u);
        Release(s);
    }
    Surface* s = nullptr;
    ASSERT_EQ(CreateSurface(object, SurfaceDesc{kCapsOffscreen, 5, 3, true, FormatForBits(32), 0}, s, &ahead),
              kOk);
    // Ownership has moved to the surface, so ahead no longer holds anything. The values run from
    // 0x00102030 at (0, 0) to 0x0010203E at (4, 2), where y * 5 + x is 14.
    EXPECT_FALSE(ahead.Held());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(s, x, y), 0x00102030u + uint32_t(y * 5 + x));
    Release(s);
}

TEST_F(DisplayLayerTest, FillsWriteTheLowBitsOfTheValueClippedToTheSurface) {
    Surface* s16 = Offscreen(4, 4, 16);
    // Reaches past the 4 x 4 surface on purpose. A fill clips to columns and rows 2 and 3, where
    // Lock would refuse the same rectangle.
    plat::Rect r{2, 2, 9, 9};
    EXPECT_EQ(BltColorFill(s16, &r, 0x12345678), kOk);
    EXPECT_EQ(Pixel(s16, 3, 3), 0x5678u);
    EXPECT_EQ(Pixel(s16, 1, 3), 0u);
    Surface* z = nullptr;
    // Has 16 bits like s16 but no colour masks, only the final mask of 0xFFFF. The depth fill
    // accepts this surface and refuses s16, so the pixel width alone doesn't decide.
    SurfaceDesc zdesc{kCapsZBuffer, 4, 4, true, PixelFormat{16, 0, 0, 0, 0, 0xFFFF}, 0};
    ASSERT_EQ(CreateSurface(object, zdesc, z), kOk);
    EXPECT_EQ(BltDepthFill(z, nullptr, 0xFFFF), kOk);
    EXPECT_EQ(Pixel(z, 0, 3), 0xFFFFu);
    EXPECT_EQ(BltDepthFill(s16, nullptr, 0xFFFF), kErrInvalidPixelFormat);
    // The Z buffer attaches to a surface and goes with it.
    EXPECT_EQ(AddAttachedSurface(s16, z), kOk);
    Release(z);
    Release(s16);
}

TEST_F(DisplayLayerTest, StretchedCopiesTakeTheNearestPixelAndClipOnlyTheDestination) {
    Surface* src = Offscreen(2, 2, 32);
    Surface* dst = Offscreen(5, 5, 32);
    Fill32(src, [](int x, int y) { return uint32_t(0x100 * y + x + 1); });
    // 2x2 doubled at (-1, -1): the visible part starts inside the first source pixel.
    plat::Rect to{-1, -1, 3, 3};
    // The scale comes from the whole 4 x 4 rectangle and clipping follows. Column x reads source
    // column (x + 1) * 2 / 4, so columns 0, 1, 2 read 0, 1, 1. Clipping first would leave three
    // columns reading 0, 0, 1 and shift the picture.
    ASSERT_EQ(BltCopy(dst, &to, src, nullptr), kOk);
    const uint32_t expected[4][4] = {
        {0x001, 0x002, 0x002, 0}, {0x101, 0x102, 0x102, 0}, {0x101, 0x102, 0x102, 0}, {0, 0, 0, 0}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(dst, x, y), expected[y][x]) << x << "," << y;
    // Another format, or a source rectangle outside the source, is refused.
    Surface* other = Offscreen(2, 2, 16);
    EXPECT_EQ(BltCopy(dst, nullptr, other, nullptr), kErrInvalidPixelFormat);
    plat::Rect bad{0, 0, 3, 2};
    EXPECT_EQ(BltCopy(dst, nullptr, src, &bad), kErrInvalidRect);
    Release(other);
    Release(src);
    Release(dst);
}

TEST_F(DisplayLayerTest, KeyedFastCopiesSkipKeyPixelsComparingChannelBitsOnly) {
    Surface* src = Offscreen(3, 1, 32);
    Surface* dst = Offscreen(3, 1, 32);
    // The middle pixel is the key colour with a different top byte, as software drawing leaves it.
    Fill32(src, [](int x, int) { return x == 1 ? 0x00FF00FFu : 0x00102030u + uint32_t(x); });
    Fill32(dst, [](int, int) { return 0x00777777u; });
    // The key's top byte is 0xFF and the pixel's is 0x00. They match only because the comparison
    // is limited to the low 24 bits, 0xFF00FF.
    ASSERT_EQ(SetColorKey(src, 0xFFFF00FF), kOk);
    ASSERT_EQ(BltFast(dst, 0, 0, src, nullptr, true), kOk);
    EXPECT_EQ(Pixel(dst, 0, 0), 0x00102030u);
    EXPECT_EQ(Pixel(dst, 1, 0), 0x00777777u);
    EXPECT_EQ(Pixel(dst, 2, 0), 0x00102032u);
    // The key is still set on the source, but the last argument turns it off, so the key-coloured
    // pixel is copied too.
    ASSERT_EQ(BltFast(dst, 0, 0, src, nullptr, false), kOk);
    EXPECT_EQ(Pixel(dst, 1, 0), 0x00FF00FFu);
    // Outside the destination nothing is written.
    Fill32(dst, [](int, int) { return 0x00777777u; });
    // Three pixels from column 1 would end at column 4 of a surface three wide. BltFast refuses
    // this whole, while BltCopy clips its destination.
    EXPECT_EQ(BltFast(dst, 1, 0, src, nullptr, false), kErrInvalidRect);
    EXPECT_EQ(Pixel(dst, 1, 0), 0x00777777u);
    Release(src);
    Release(dst);
}

// Rows long enough for the widest block loops (32 bytes) with ends that are not whole blocks:
// keyed copies, fills and stretches at every depth agree with a pixel-by-pixel reference.
TEST_F(DisplayLayerTest, RowsOfEveryDepthAgreeWithAPixelByPixelReference) {
    // A row of 77 pixels is 77, 154, 231 or 308 bytes at the four depths. Against blocks of 32
    // these leave tails of 13, 26, 7 and 20 bytes, so both the block loop and its tail are run at
    // each depth.
    constexpr int kW = 77, kH = 3;
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const int bytes = bits / 8;
        // Shifting a 32-bit one by 32 is undefined, so the full mask is written out for that
        // depth.
        const uint32_t all = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        const uint32_t channels = bits == 32 ? 0x00FFFFFFu : all;  // the fourth byte carries none
        const uint32_t key = 0x00A5C3E1u & channels;
        auto write = [&](Surface* s, auto value) {
            LockInfo info;
            ASSERT_EQ(Lock(s, nullptr, info), kOk);
            for (int y = 0; y < info.height; ++y)
                for (int x = 0; x < info.width; ++x) {
                    const uint32_t v = value(x, y) & all;
                    memcpy(info.pixels + size_t(y) * size_t(info.pitch) + size_t(x) * size_t(bytes), &v,
                           size_t(bytes));
                }
            Unlock(s);
        };
        // Returns the pixels packed without row padding, so callers index by y * width + x and not
        // by the pitch.
        auto read = [&](Surface* s) {
            LockInfo info;
            std::vector<uint32_t> out;
            EXPECT_EQ(Lock(s, nullptr, info), kOk);
            for (int y = 0; y < info.height; ++y)
                for (int x = 0; x < info.width; ++x) {
                    uint32_t v = 0;
                    memcpy(&v, info.pixels + size_t(y) * size_t(info.pitch) + size_t(x) * size_t(bytes),
                           size_t(bytes));
                    out.push_back(v);
                }
            Unlock(s);
            return out;
        };
        // Runs of keyed pixels (some with the fourth byte set) long and short, among colours.
        auto source = [&](int x, int y) -> uint32_t {
            // In row 0, columns 0 to 8 are keyed, then column 15 alone, then the pattern repeats
            // from 23. Each further row shifts it by five columns, so the runs begin at different
            // places within a block.
            const int run = (x + 5 * y) % 23;
            // Odd columns also set the fourth byte, which exists only at 32 bits. A keyed copy
            // that compared whole pixels would wrongly draw them.
            if (run < 9 || run == 15) return key | (x & 1 ? 0xFF000000u : 0);
            return 0x00112233u * uint32_t(x + 1) + uint32_t(y * 7919);
        };
        auto background = [](int x, int y) { return 0x5A5A5A5Au ^ uint32_t(x * 131 + y * 17); };
        Surface* src = Offscreen(kW, kH, bits);
        // Leaves a margin of three columns at each side and one row above and below, where a write
        // outside the copied area shows up as changed background.
        Surface* dst = Offscreen(kW + 6, kH + 2, bits);
        write(src, source);
        ASSERT_EQ(SetColorKey(src, key), kOk);
        for (bool keyed : {true, false}) {
            SCOPED_TRACE(keyed ? "keyed" : "plain");
            // The background is written again for each pass. Otherwise the plain copy would start
            // from the pixels left by the keyed one.
            write(dst, background);
            ASSERT_EQ(BltFast(dst, 3, 1, src, nullptr, keyed), kOk);
            const std::vector<uint32_t> got = read(dst);
            int wrong = 0;
            for (int y = 0; y < kH + 2; ++y)
                for (int x = 0; x < kW + 6; ++x) {
                    uint32_t want = background(x, y) & all;
                    const bool inside = x >= 3 && x < 3 + kW && y >= 1 && y < 1 + kH;
                    if (inside) {
                        const uint32_t s = source(x - 3, y - 1) & all;
                        // Decided from the stored pixel and not from the run pattern, so the
                        // reference applies the same rule as the copy even if a colour happened to
                        // equal the key.
                        if (!keyed || (s & channels) != key) want = s;
                    }
                    // Every mismatch is counted but only the first is reported, to keep a broken
                    // loop from printing a line for each pixel.
                    if (got[size_t(y * (kW + 6) + x)] != want && wrong++ == 0)
                        ADD_FAILURE() << "at " << x << "," << y;
                }
            EXPECT_EQ(wrong, 0);
        }
        // A fill of a rectangle that does not start at the row's start.
        write(dst, background);
        const plat::Rect fill{1, 1, kW + 5, kH + 1};
        ASSERT_EQ(BltColorFill(dst, &fill, 0x89ABCDEFu), kOk);
        std::vector<uint32_t> got = read(dst);
        for (int y = 0; y < kH + 2; ++y)
            for (int x = 0; x < kW + 6; ++x) {
                const bool inside = x >= 1 && x < kW + 5 && y >= 1 && y < kH + 1;
                ASSERT_EQ(got[size_t(y * (kW + 6) + x)], (inside ? 0x89ABCDEFu : background(x, y)) & all)
                    << x << "," << y;
            }
        // Stretched up and down by nearest pixel.
        for (int w : {kW + 6, kW / 2}) {
            Surface* to = Offscreen(w, 7, bits);
            ASSERT_EQ(BltCopy(to, nullptr, src, nullptr), kOk);
            got = read(to);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(got[size_t(y * w + x)], source(x * kW / w, y * kH / 7) & all)
                        << w << ": " << x << "," << y;
            Release(to);
        }
        Release(src);
        Release(dst);
    }
}

TEST_F(DisplayLayerTest, OverlappingCopiesOnOneSurfaceReadThePixelsFromBefore) {
    Surface* s = Offscreen(4, 1, 32);
    Fill32(s, [](int x, int) { return uint32_t(x + 1); });
    plat::Rect first3{0, 0, 3, 1};
    // The pixels 1, 2, 3, 4 move right by one over themselves. Copying left to right in place
    // would smear the first one into 1, 1, 1, 1.
    ASSERT_EQ(BltFast(s, 1, 0, s, &first3, false), kOk);
    const uint32_t after[] = {1, 1, 2, 3};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(s, x, 0), after[x]);
    DeviceContext* dc = nullptr;
    ASSERT_EQ(GetDC(s, dc), kOk);
    // The same overlap in the other direction, where copying right to left in place would give 3,
    // 3, 3, 3.
    EXPECT_TRUE(BitBlt(dc, 0, 0, 3, 1, dc, 1, 0));
    // The context has to go back before the pixels are read, since a lock is refused while it is
    // out.
    ReleaseDC(s, dc);
    const uint32_t back[] = {1, 2, 3, 3};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(s, x, 0), back[x]);
    Release(s);
}

TEST_F(DisplayLayerTest, TheFlipChainSwapsBuffersAndGoesWithItsPrimary) {
    // The chain below gives no size of its own, so its surfaces take the mode's, which is why the
    // back buffer is 64 wide.
    ASSERT_EQ(SetDisplayMode(object, 64, 48, 32, 0), kOk);
    Surface* primary = nullptr;
    SurfaceDesc chain{kCapsPrimary | kCapsFlip | kCapsComplex, 0, 0, false, {}, 1};
    ASSERT_EQ(CreateSurface(object, chain, primary), kOk);
    Surface* second = nullptr;
    EXPECT_EQ(CreateSurface(object, chain, second), kErrGeneric);  // one primary per object
    Surface* back = nullptr;
    ASSERT_EQ(GetAttachedBackBuffer(primary, back), kOk);
    EXPECT_EQ(GetSurfaceInfo(back).width, 64);
    EXPECT_TRUE(GetCaps(back) & kCapsBackBuffer);
    EXPECT_TRUE(GetCaps(primary) & kCapsVideoMemory);
    BltColorFill(back, nullptr, 0x00FF0000);
    // The two handles stay the same and their pixels change places: the primary gets the filled
    // buffer, and the back gets the black one the primary had.
    ASSERT_EQ(Flip(primary, false), kOk);
    EXPECT_EQ(Pixel(primary, 10, 10), 0x00FF0000u);
    EXPECT_EQ(Pixel(back, 10, 10), 0u);
    // Gives up only the reference that GetAttachedBackBuffer handed out. The chain keeps the
    // buffer alive, so two surfaces are still counted, and releasing the primary has to end both.
    Release(back);
    EXPECT_EQ(LiveSurfaceCount(), 2);
    Release(primary);
}

TEST_F(DisplayLayerTest, AMarkedSurfaceIsLostUntilRestoredToZero) {
    Surface* s = Offscreen(2, 2, 32, kCapsOffscreen | kCapsSystemMemory);
    EXPECT_TRUE(GetCaps(s) & kCapsSystemMemory);
    BltColorFill(s, nullptr, 0x123456);
    EXPECT_EQ(IsLost(s), kOk);
    MarkLostForTests(s);
    EXPECT_EQ(IsLost(s), kErrSurfaceLost);
    LockInfo info;
    DeviceContext* dc = nullptr;
    EXPECT_EQ(Lock(s, nullptr, info), kErrSurfaceLost);
    EXPECT_EQ(GetDC(s, dc), kErrSurfaceLost);
    EXPECT_EQ(BltColorFill(s, nullptr, 1), kErrSurfaceLost);
    // Restoring makes the surface usable again but doesn't bring back its contents: the 0x123456
    // written earlier reads as zero, so the owner has to draw it again.
    EXPECT_EQ(Restore(s), kOk);
    EXPECT_EQ(IsLost(s), kOk);
    EXPECT_EQ(Pixel(s, 1, 1), 0u);
    Release(s);
}

TEST_F(DisplayLayerTest, ModesOfThreeDepthsAreSetAndAFilterCanRefuseThem) {
    struct Case {
        int bits;
        int result;
        uint32_t redMask;
    };
    // A depth of 24 is refused as a display mode although off-screen surfaces of 24 bits can be
    // made. The 8-bit mode has no red mask.
    const Case cases[] = {
        {8, kOk, 0}, {16, kOk, 0xF800}, {32, kOk, 0xFF0000}, {24, kErrInvalidPixelFormat, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        ASSERT_EQ(SetDisplayMode(object, 320, 240, c.bits, 0), c.result);
        if (c.result != kOk) continue;
        DisplayMode mode{};
        GetDisplayMode(object, mode);
        EXPECT_EQ(mode.format.bits, c.bits);
        EXPECT_EQ(mode.format.redMask, c.redMask);
        EXPECT_EQ(mode.width, 320);
    }
    // Accepts only a rate of zero, so the 75 below is refused by the filter with its own error,
    // distinct from the one for a bad depth.
    SetModeFilterForTests([](int, int, int, int rate) { return rate == 0; });
    EXPECT_EQ(SetDisplayMode(object, 320, 240, 16, 75), kErrModeRefused);
    EXPECT_EQ(SetDisplayMode(object, 320, 240, 16, 0), kOk);
    RestoreDisplayMode(object);
    DisplayMode desktop{};
    GetDisplayMode(object, desktop);
    EXPECT_EQ(desktop.format.bits, 32);  // the desktop is reported as 32-bit XRGB
}

TEST_F(DisplayLayerTest, DevicesAreTheDisplaysWithAZeroIdForThePrimary) {
    SimulateDeviceCountForTests(3);
    std::vector<DeviceInfo> devices = EnumerateDevices();
    ASSERT_EQ(devices.size(), 3u);
    const uint8_t zero[kGuidBytes] = {};
    EXPECT_EQ(memcmp(devices[0].guid, zero, kGuidBytes), 0);
    EXPECT_NE(memcmp(devices[2].guid, devices[1].guid, kGuidBytes), 0);
    EXPECT_FALSE(devices[1].surfaceCaps & kCapsTexture);
    // Passing an id picks the device by matching it, here the third, index 2. The test releases
    // this object itself because TearDown knows only the fixture's.
    Object* second = CreateObject(devices[2].guid);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ObjectDevice(second), 2);
    ReleaseObject(second);
    uint8_t unknown[kGuidBytes];
    memset(unknown, 0x5A, sizeof unknown);
    EXPECT_EQ(CreateObject(unknown), nullptr);
}

TEST_F(DisplayLayerTest, TheClockGivesABlankAtEachPeriodStartAndARisingScanLine) {
    SteppingClock clock;
    clock.Install(50);  // 20,000 us a period
    ASSERT_EQ(SetDisplayMode(object, 100, 120, 32, 0), kOk);
    uint64_t period = DisplayPeriodMicros();
    ASSERT_EQ(period, 20000u);
    bool blank = false;
    // A marker value: during the blank GetScanLine reports an error and must leave the caller's
    // variable as it was.
    uint32_t line = 77;
    clock.now = period * 3;  // the start of a period
    GetVerticalBlankStatus(object, blank);
    EXPECT_TRUE(blank);
    EXPECT_EQ(GetScanLine(object, line), kErrVerticalBlankInProgress);
    EXPECT_EQ(line, 77u);
    clock.now = period * 3 + period / 2;
    GetVerticalBlankStatus(object, blank);
    EXPECT_FALSE(blank);
    ASSERT_EQ(GetScanLine(object, line), kOk);
    uint32_t later = 0;
    // Ten microseconds before the period ends, at 79,990, the beam is still outside the blank. The
    // line has to be below the mode's height of 120 and beyond the one read at mid-period.
    clock.now = period * 4 - 10;
    ASSERT_EQ(GetScanLine(object, later), kOk);
    EXPECT_GT(later, line);
    EXPECT_LT(later, 120u);
    // The wait sleeps to the start of the next period.
    clock.now = period * 5 + 1234;
    WaitForVerticalBlank(object);
    EXPECT_EQ(clock.now % period, 0u);
    // The wait starts at 101,234 and the next period at 120,000, so the sleep is 18,766. A wait
    // called inside a period doesn't return at once.
    EXPECT_EQ(clock.slept, period - 1234);
}

// The primary of a window shares the desktop's positions and covers the window's client area;
// what it holds shows in the window.
class DisplayWindowTest : public DisplayLayerTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plat::InitVideo());
        plat::RegisterWindowClass("DisplayWindowTest", &plat::DefWindowProc);
        plat::Rect outer{0, 0, 40, 30};
        // Grows the wanted 40 x 30 client area to the outer size the style needs. The corner may
        // move as well, so the width and height below are taken as differences.
        plat::AdjustWindowRect(outer, plat::kStylePopup, 0, false);
        window = plat::CreateWindow(0, "DisplayWindowTest", "display", plat::kStylePopup, 100, 50,
                                    outer.right - outer.left, outer.bottom - outer.top);
        ASSERT_NE(window, nullptr);
        plat::ShowWindow(window, plat::ShowCommand::Show);
        DisplayLayerTest::SetUp();
        ASSERT_EQ(SetCooperativeLevel(object, window, kLevelNormal), kOk);
    }
    void TearDown() override {
        // The object is bound to the window by its cooperative level, so it is released while the
        // window still exists. The class goes last, after its window.
        DisplayLayerTest::TearDown();
        plat::DestroyWindow(window);
        plat::UnregisterWindowClass("DisplayWindowTest");
    }
    plat::Window* window = nullptr;
};

TEST_F(DisplayWindowTest, ACopyToTheWindowsPlaceOnThePrimaryShowsInTheWindow) {
    Surface* primary = nullptr;
    SurfaceDesc desc{kCapsPrimary, 0, 0, false, {}, 0};
    ASSERT_EQ(CreateSurface(object, desc, primary), kOk);
    EXPECT_EQ(GetSurfaceInfo(primary).width, 40);
    EXPECT_EQ(GetSurfaceInfo(primary).height, 30);
    Surface* back = Offscreen(20, 15, 32);
    // The largest values are 19 * 12 = 228 and 14 * 17 = 238. Both fit in a byte, so no channel
    // spills into the next.
    Fill32(back, [](int x, int y) { return uint32_t((x * 12) << 16 | (y * 17) << 8 | 0x40); });
    plat::Point origin{0, 0};
    // The primary is only 40 x 30 but is addressed in desktop positions, so the target has to
    // start at the client area's screen origin and not at (0, 0).
    ASSERT_TRUE(plat::ClientToScreen(window, origin));
    plat::Rect to{origin.x, origin.y, origin.x + 40, origin.y + 30};  // doubled
    ASSERT_EQ(BltCopy(primary, &to, back, nullptr), kOk);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(plat::ReadClientPixels(window, shown, w, h));
    ASSERT_EQ(w, 40);
    // Each source pixel covers a 2 x 2 block. Window pixel (5, 3) comes from source (2, 1), which
    // is 24, 17 and 0x40, or 0x181140.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(shown[size_t(y * w + x)], uint32_t(((x / 2) * 12) << 16 | ((y / 2) * 17) << 8 | 0x40))
                << x << "," << y;
    uint32_t seen = 0;
    ASSERT_TRUE(plat::ReadWindowPixel(window, 39, 29, seen));
    EXPECT_EQ(seen, shown.back());
    Release(back);
    Release(primary);
}

TEST_F(DisplayWindowTest, PixelsOfEveryDepthShowAsTheirColours) {
    struct Case {
        int bits;
        uint32_t mask[3];
        uint32_t value;
        uint32_t shown;
    };
    // The 0x0210 case uses 5-5-5 masks: green and blue are both 16 of 31 and widen to 0x84. Read
    // as 5-6-5, the same value would give a much darker green, so the masks have to be honoured
    // and not assumed from the depth.
    const Case cases[] = {
        {16, {0xF800, 0x07E0, 0x001F}, 0xF800, 0xFF0000},
        {16, {0xF800, 0x07E0, 0x001F}, 0x07E0, 0x00FF00},
        {16, {0x7C00, 0x03E0, 0x001F}, 0x0210, 0x008484},
        {32, {0xFF0000, 0xFF00, 0xFF}, 0x00123456, 0x123456},
        {8, {0, 0, 0}, 2, 0x0A0B0C},
    };
    uint8_t palette[256][4] = {};
    // The first three bytes of an entry are red, green and blue, so index 2 shows as 0x0A0B0C.
    palette[2][0] = 0x0A;
    palette[2][1] = 0x0B;
    palette[2][2] = 0x0C;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << std::hex << c.value);
        PixelFormat f{c.bits, c.mask[0], c.mask[1], c.mask[2], 0, 0};
        // Held in four bytes at every depth. The low bytes come first in memory, so an 8-bit or
        // 16-bit reader finds its value at the start.
        uint32_t pixel = c.value;
        plat::Rect dst{5, 5, 7, 6};  // one pixel stretched over two
        ASSERT_TRUE(ShowPixelsInWindow(window, dst, &pixel, 1, 1, 4, f, palette));
        std::vector<uint32_t> shown;
        int w = 0, h = 0;
        ASSERT_TRUE(plat::ReadClientPixels(window, shown, w, h));
        EXPECT_EQ(shown[size_t(5 * w + 5)], c.shown);
        EXPECT_EQ(shown[size_t(5 * w + 6)], c.shown);
    }
}

// Every 5-6-5 value shown as it is (rows of 19: blocks of eight and a tail) matches the same
// value shown stretched, which takes the pixel-by-pixel widening.
TEST_F(DisplayWindowTest, EveryCommon16BitValueShowsAsTheStretchedShowingWidensIt) {
    constexpr int kW = 19, kH = 14;
    const PixelFormat f{16, 0xF800, 0x07E0, 0x001F, 0, 0};
    std::vector<uint16_t> block(size_t(kW) * kH);
    int wrong = 0;
    // Each turn shows 19 * 14 = 266 values, so 247 turns cover all 65,536. The last turn runs past
    // 0xFFFF, and the cast wraps it back to values from the start.
    for (int first = 0; first < 0x10000; first += kW * kH) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = uint16_t(first + int(i));
        ASSERT_TRUE(
            ShowPixelsInWindow(window, plat::Rect{0, 0, kW, kH}, block.data(), kW, kH, kW * 2, f, nullptr));
        // Only the height is doubled, which is enough to leave the unstretched path. At column 20
        // and 28 rows high it fits beside the first picture in the 40 x 30 client area.
        ASSERT_TRUE(ShowPixelsInWindow(window, plat::Rect{20, 0, 20 + kW, 2 * kH}, block.data(), kW, kH,
                                       kW * 2, f, nullptr));
        std::vector<uint32_t> shown;
        int w = 0, h = 0;
        ASSERT_TRUE(plat::ReadClientPixels(window, shown, w, h));
        // Source row y fills rows 2y and 2y + 1 of the stretched picture, so its first copy, 20
        // columns to the right, is compared with row y of the plain one.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                wrong += shown[size_t(y * w + x)] != shown[size_t(2 * y * w + 20 + x)];
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace ddraw_test
