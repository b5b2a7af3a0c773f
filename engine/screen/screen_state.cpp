// The screen module's state record, its reset at start-up, the table of operations of the
// subsystems above it, and the software pipeline's lookup tables.
#include "screen/screen_state.h"

#include "screen/blend_tables.h"
#include "screen/screen_neighbours.h"

namespace screen {

// Keeps the screen module's single state, timing and neighbour records, handed out by reference so
// every user sees the same data. The two resets touch only state and timing; the neighbour table
// and lookup tables survive them. The lookup tables stay all zero until BuildBlendTables has run.
int32_t Mul255Table[256][256];
int32_t SDiffTable[256][512];
uint8_t Blend6Table[64][64][64];

namespace {
ScreenState g_screen{};
ScreenTiming g_timing{0, 0, -1, -1, 0, -1, 0, 0, 0};
ScreenNeighbourOps g_neighbours{};
}  // namespace

ScreenState& Screen() {
    return g_screen;
}
ScreenTiming& Timing() {
    return g_timing;
}

void ResetScreenState() {
    // Surface and object pointers are zeroed, not released, so releasing them has to come before
    // this.
    g_screen = ScreenState{};
    g_timing = ScreenTiming{};
    g_timing.frameTime = -1;
    g_timing.refreshRate = -1;
    g_timing.minWaitInterval = -1;
}

void ResetScreenStateKeepingSettings() {
    // Copied before the reset wipes the record; a field not copied back below starts again from
    // zero.
    ScreenState kept = g_screen;
    ResetScreenState();
    ScreenState& s = g_screen;
    s.vblankWait = kept.vblankWait;
    s.vblankWaitChosen = kept.vblankWaitChosen;
    s.noDirect3D = kept.noDirect3D;
    s.tempPrimaryOption = kept.tempPrimaryOption;
    s.gdiVisibleFlag = kept.gdiVisibleFlag;
    s.width = kept.width;
    s.height = kept.height;
    s.bits = kept.bits;
    s.refreshRate = kept.refreshRate;
    s.requestedBits = kept.requestedBits;
    s.gdiOutput = kept.gdiOutput;
    s.softwareRender = kept.softwareRender;
    s.multithread = kept.multithread;
    s.deviceSelected = kept.deviceSelected;
    for (int i = 0; i < plat::dd::kGuidBytes; ++i) s.selectedGuid[i] = kept.selectedGuid[i];
}

int ScreenWidth() {
    return g_screen.width ? g_screen.width : kDefaultScreenWidth;
}
int ScreenHeight() {
    return g_screen.height ? g_screen.height : kDefaultScreenHeight;
}
bool ScreensAreMemImgs() {
    return g_screen.softwareRender == 1 && g_screen.bits != 8;
}

void SetScreenNeighbourOps(const ScreenNeighbourOps* ops) {
    // The table is copied, so later changes to the caller's do not show here; null empties every
    // slot.
    g_neighbours = ops ? *ops : ScreenNeighbourOps{};
}
const ScreenNeighbourOps& Neighbours() {
    return g_neighbours;
}

void BuildBlendTables() {
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) Mul255Table[i][j] = i * j / 255;
    for (int i = 0; i < 256; ++i) {
        // Column j stands for the difference j - 255: i = 128, j = 155 gives -12800 / 255 = -50.
        for (int j = 0; j < 511; ++j) SDiffTable[i][j] = i * (j - 255) / 255;  // C++ division truncates
        SDiffTable[i][511] = 0;
    }
    // The weights sum to 63, so results stay within 0 to 63: a = 0 gives d, a = 63 gives s.
    for (int a = 0; a < 64; ++a)
        for (int s = 0; s < 64; ++s)
            for (int d = 0; d < 64; ++d) Blend6Table[a][s][d] = uint8_t((s * a + d * (63 - a)) / 63);
}

}  // namespace screen
