// Direct pixel access to the screens: a lock held twice hands out the same memory, drawing
// setters wait for the last unlock, and software rendering hands out its memory images.
#include <gtest/gtest.h>

#include "graphics/draw_settings.h"
#include "graphics/graph_record.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"
#include "platform/display/display.h"
#include "screen/screen.h"
#include "small_screen_fixture.h"
#include "screen/screen_locks.h"
#include "screen_lock.h"

namespace {

namespace dd = plat::dd;

// These tests lock pixel memory by id, where negative ids are screens and others are tile or graph
// handles, and check the address, the pitch and the counters behind them. The answers share one
// scheme: 0 is a new lock, -2 means the memory was locked already but is handed out again, and -1
// means nothing was locked. Screen locks also raise the screen lock count and the screenLocked
// draw setting, while tile locks count only on the image body. Each test starts the library itself
// and terminates it after giving back its locks, and the _NoLock calls run between
// EnterLibraryLock and LeaveLibraryLock.
class ScreenLockTest : public SmallWindowedScreenTest {};

TEST_F(ScreenLockTest, ALockedBackBufferIsHandedOutAgainAndHoldsDrawingUntilUnlocked) {
    ASSERT_EQ(InitializeLibrary(), 0);
    EnterLibraryLock();
    int pitch = 0, pitch2 = 0;
    void *pixels = nullptr, *pixels2 = nullptr;
    ColorFormat format{};
    ASSERT_EQ(qvtest::LockScreenMemory(-2, &pitch, &pixels, &format), 0);
    EXPECT_NE(pixels, nullptr);
    // The pitch is in bytes, so a 320 pixel row at 4 bytes each needs at least 1280; it may be
    // larger.
    EXPECT_GE(pitch, 320 * 4);
    EXPECT_EQ(format.bitDepth, 32);
    EXPECT_EQ(dd::LockCount(screen::Screen().back), 1);
    // The repeat is not counted: both counters stay at 1, so a single unlock releases the screen
    // however often it was handed out.
    EXPECT_EQ(qvtest::LockScreenMemory(-2, &pitch2, &pixels2, nullptr), -2);
    EXPECT_EQ(pixels2, pixels);
    EXPECT_EQ(pitch2, pitch);
    EXPECT_EQ(screen::ScreenLockCount(), 1);

    // While locked, the draw-state setters change nothing.
    EXPECT_EQ(GetDrawSettings().screenLocked, 1);
    // The setter answers 0 even when it is ignored, so only reading the blend mode back shows that
    // it had no effect. The same call after the unlock does take effect.
    EXPECT_EQ(SetBlendModeAndParam_NoLock(2, 100), 0);
    EXPECT_NE(GetDrawSettings().blendMode, 2);

    EXPECT_EQ(qvtest::UnlockScreenMemory(-2), 0);
    EXPECT_EQ(screen::ScreenLockCount(), 0);
    EXPECT_EQ(dd::LockCount(screen::Screen().back), 0);
    EXPECT_EQ(GetDrawSettings().screenLocked, 0);
    // One unlock already undid both lock calls, so another finds nothing held.
    EXPECT_EQ(qvtest::UnlockScreenMemory(-2), -1);
    EXPECT_EQ(SetBlendModeAndParam_NoLock(2, 100), 0);
    EXPECT_EQ(GetDrawSettings().blendMode, 2);

    // Ids that are no screen.
    EXPECT_EQ(qvtest::LockScreenMemory(5, &pitch, &pixels, nullptr), -1);
    EXPECT_EQ(qvtest::UnlockScreenMemory(-1), -1);
    LeaveLibraryLock();
    ASSERT_EQ(TerminateLibrary(), 0);
    // Without a screen nothing locks.
    EXPECT_EQ(qvtest::LockScreenMemory(-2, &pitch, &pixels, nullptr), -1);
}

TEST_F(ScreenLockTest, SoftwareRenderingHandsOutTheMemoryImagesWithoutLocking) {
    SetSoftwareRenderFlag(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(CheckScreenIsMemImg(), 1);
    EnterLibraryLock();
    int pitch = 0;
    void* pixels = nullptr;
    ASSERT_EQ(qvtest::LockScreenMemory(-2, &pitch, &pixels, nullptr), 0);
    EXPECT_EQ(pixels, static_cast<void*>(screen::Screen().backImg.pixels));
    EXPECT_EQ(pitch, screen::Screen().backImg.pitch);
    // The front image is handed out while the back one has not been given back, which works
    // because software rendering keeps no count.
    ASSERT_EQ(qvtest::LockScreenMemory(-4, &pitch, &pixels, nullptr), 0);
    EXPECT_EQ(pixels, static_cast<void*>(screen::Screen().primaryImg.pixels));
    EXPECT_EQ(qvtest::LockScreenMemory(-3, &pitch, &pixels, nullptr), -1);
    EXPECT_EQ(screen::ScreenLockCount(), 0);
    EXPECT_EQ(GetDrawSettings().screenLocked, 0);
    // This answers 0 with nothing held, whereas on display surfaces a surplus unlock answers -1.
    EXPECT_EQ(qvtest::UnlockScreenMemory(-4), 0);
    LeaveLibraryLock();
    ASSERT_EQ(TerminateLibrary(), 0);
}

// Follows a tile to its image body and reads the count there. A missing tile or body gives -1, so
// expecting 0 also proves that both records still exist.
int BodyLockCount(int tile) {
    const Surface2DRecord* t = GetSurface2DRecord(tile);
    const ImageBody* b = t ? GetImageBodyRecord(t->body) : nullptr;
    return b ? b->lockCount : -1;
}

TEST_F(ScreenLockTest, TileHandlesLockTheirBodyAtTheTilesCorner) {
    for (int soft : {0, 1}) {
        SCOPED_TRACE(soft);
        SetSoftwareRenderFlag(soft);
        ASSERT_EQ(InitializeLibrary(), 0);
        EnterLibraryLock();
        const int parent = MakeDrawableGraph_NoLock(8, 8);
        const int part = DeriveGraphFromRect_NoLock(2, 1, 4, 4, parent);
        ASSERT_GE(parent, 0);
        ASSERT_GE(part, 0);
        const int parentTile = GetGraphRecord_NoLock(parent)->tiles[0];
        const int partTile = GetGraphRecord_NoLock(part)->tiles[0];
        int pitch = 0, pitch2 = 0;
        void *whole = nullptr, *corner = nullptr;
        ColorFormat format{};
        ASSERT_EQ(qvtest::LockScreenMemory(parentTile, &pitch, &whole, &format), 0);
        EXPECT_EQ(format.bitDepth, 32);
        // The parent's lock is given back first because the part lies in the same pixels; on
        // surfaces a body still locked would make the next lock answer -2 instead of 0.
        EXPECT_EQ(qvtest::UnlockScreenMemory(parentTile), 0);
        ASSERT_EQ(qvtest::LockScreenMemory(partTile, &pitch2, &corner, nullptr), 0);
        EXPECT_EQ(pitch2, pitch);
        // The part starts at (2, 1) in its parent: one full row down is pitch bytes, and two
        // pixels across are 2 * 4 = 8 bytes more.
        EXPECT_EQ(corner, static_cast<void*>(static_cast<uint8_t*>(whole) + pitch + 2 * 4));
        if (!soft) {
            // Locked already: the same memory again, and -2.
            void* again = nullptr;
            EXPECT_EQ(qvtest::LockScreenMemory(partTile, &pitch2, &again, nullptr), -2);
            EXPECT_EQ(again, corner);
            // Unlike a screen, a body counts each repeated lock, so the surface case needs this
            // extra unlock before the common one below brings the count to 0.
            EXPECT_EQ(qvtest::UnlockScreenMemory(partTile), 0);
        }
        EXPECT_EQ(qvtest::UnlockScreenMemory(partTile), 0);
        EXPECT_EQ(BodyLockCount(partTile), 0);
        // A tile lock is no screen lock: drawing goes on.
        EXPECT_EQ(screen::ScreenLockCount(), 0);
        EXPECT_EQ(qvtest::LockScreenMemory(0x7FFF1234, &pitch, &whole, nullptr), -1);
        EXPECT_EQ(qvtest::UnlockScreenMemory(0x7FFF1234), -1);
        LeaveLibraryLock();
        ASSERT_EQ(TerminateLibrary(), 0);
    }
}

TEST_F(ScreenLockTest, AGraphLocksEveryTileOrNone) {
    ASSERT_EQ(InitializeLibrary(), 0);
    EnterLibraryLock();
    int graphs[3];
    for (int& g : graphs) ASSERT_GE(g = MakeDrawableGraph_NoLock(4, 4), 0);
    // One graph of three tiles, borrowed from the others for the test.
    GraphRecord* rec = GetGraphRecord_NoLock(graphs[0]);
    // The handles are copied before the record is altered, so the later checks reach the real
    // tiles whatever the record then holds.
    const int tiles[3] = {rec->tiles[0], GetGraphRecord_NoLock(graphs[1])->tiles[0],
                          GetGraphRecord_NoLock(graphs[2])->tiles[0]};
    rec->tiles[1] = tiles[1];
    rec->tiles[2] = tiles[2];
    rec->tileCount = 3;

    int pitch = 0;
    void* pixels = nullptr;
    ColorFormat format{};
    ASSERT_EQ(screen::LockScreenOrGraph2D(graphs[0], &pitch, &pixels, &format), 0);
    for (int t : tiles) EXPECT_EQ(BodyLockCount(t), 1);
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(screen::UnlockScreenOrGraph2D(graphs[0]), 0);
    for (int t : tiles) EXPECT_EQ(BodyLockCount(t), 0);

    // One tile locked already: every tile is locked and the answer is -2.
    ASSERT_EQ(qvtest::LockScreenMemory(tiles[1], nullptr, nullptr, nullptr), 0);
    // The body counts go from 0, 1, 0 to 1, 2, 1. Even with -2 the graph has taken its locks and
    // must be unlocked, which leaves 0, 1, 0 for the tile's own unlock to clear.
    EXPECT_EQ(screen::LockScreenOrGraph2D(graphs[0], &pitch, &pixels, nullptr), -2);
    EXPECT_EQ(screen::UnlockScreenOrGraph2D(graphs[0]), 0);
    EXPECT_EQ(qvtest::UnlockScreenMemory(tiles[1]), 0);
    for (int t : tiles) EXPECT_EQ(BodyLockCount(t), 0);

    // A third tile that cannot be locked leaves none locked.
    rec->tiles[2] = 0x7FFF1234;
    EXPECT_EQ(screen::LockScreenOrGraph2D(graphs[0], &pitch, &pixels, nullptr), -1);
    // The local array still names the real third tile, so this covers all three bodies. After -1
    // the caller owes no unlock.
    for (int t : tiles) EXPECT_EQ(BodyLockCount(t), 0);
    // The graph goes back to its own single tile before shutdown, so the borrowed tile and the
    // invalid handle no longer count as its own.
    rec->tileCount = 1;

    EXPECT_EQ(screen::LockScreenOrGraph2D(-1, &pitch, &pixels, nullptr), -1);
    // Screen ids are screen locks.
    ASSERT_EQ(screen::LockScreenOrGraph2D(-2, &pitch, &pixels, nullptr), 0);
    EXPECT_EQ(screen::ScreenLockCount(), 1);
    EXPECT_EQ(screen::UnlockScreenOrGraph2D(-2), 0);
    EXPECT_EQ(screen::ScreenLockCount(), 0);
    LeaveLibraryLock();
    ASSERT_EQ(TerminateLibrary(), 0);
}

// The same rules hold through the graph pixel calls: a repeat answers -2 with the same address,
// and one unlock ends it.
TEST_F(ScreenLockTest, GraphPixelLocksOfAScreenHoldDrawingLikeAnyScreenLock) {
    ASSERT_EQ(InitializeLibrary(), 0);
    int pitch = 0, pitch2 = 0;
    void *pixels = nullptr, *pixels2 = nullptr;
    // This call hands back a pointer to a format, where LockScreenMemory fills in a structure of
    // the caller's.
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockGraphPixels(-2, &pitch, &pixels, &format), 0);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->bitDepth, 32);
    EXPECT_EQ(GetDrawSettings().screenLocked, 1);
    EXPECT_EQ(LockGraphPixels(-2, &pitch2, &pixels2, nullptr), -2);
    EXPECT_EQ(pixels2, pixels);
    EXPECT_EQ(UnlockGraphPixels(-2), 0);
    EXPECT_EQ(GetDrawSettings().screenLocked, 0);
    EXPECT_EQ(UnlockGraphPixels(-2), -1);
    ASSERT_EQ(TerminateLibrary(), 0);
}

TEST_F(ScreenLockTest, GraphsAreMadeInTheScreensFormat) {
    ASSERT_EQ(InitializeLibrary(), 0);
    EnterLibraryLock();
    ColorFormat format{};
    EXPECT_EQ(screen::GetSurface2DColorFormat(&format, 0), 0);
    EXPECT_EQ(format.bitDepth, 32);
    EXPECT_EQ(format.redMask, screen::Screen().colorFormat.redMask);
    // The format pointer may be null, and the answer is still 0.
    EXPECT_EQ(screen::GetSurface2DColorFormat(nullptr, 0), 0);
    LeaveLibraryLock();
    ASSERT_EQ(TerminateLibrary(), 0);
}

}  // namespace
