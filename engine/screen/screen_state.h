// The screen module's state: the display object with its clipper and palette, the device
// list, the display mode and output arrangement, the output surfaces and the frame timing.
// One record, shared by the files of the screen module (modes, surfaces, timing, presenting).
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/mem_img.h"
#include "platform/display/display.h"

namespace screen {

constexpr int kMaxDisplayDevices = 10;
constexpr int kDefaultScreenWidth = 640;
constexpr int kDefaultScreenHeight = 480;
constexpr int kDefaultScreenBits = 16;
constexpr int kScreenFront = -4;
constexpr int kScreenWork = -3;
constexpr int kScreenBack = -2;

struct ScreenState {
    // the object and its companions
    plat::dd::Object* object;
    plat::dd::Clipper* clipper;
    plat::dd::Palette* palette;
    plat::dd::ObjectCaps caps;  // read once at start-up
    // devices
    DisplayDeviceEntry devices[kMaxDisplayDevices];
    int deviceCount;
    uint8_t selectedGuid[plat::dd::kGuidBytes];
    int deviceSelected;  // 0: the primary display driver
    // the mode
    int width, height, bits, refreshRate;
    int requestedBits;
    uint32_t cooperativeLevel;
    int displayModeChanged;
    // the arrangement
    int gdiOutput;
    int softwareRender;
    int noDirect3D;
    int multithread;
    int overlayFormatIndex;
    int endSceneBefore2D;
    int mmx;
    int pixelKind;
    ColorFormat colorFormat;
    DDPixelFormat ddPixelFormat;
    int screenUp;
    int gdiVisibleState;  // the state last applied; -1 after a mode change
    int gdiVisibleFlag;   // the flag last asked for
    int bitBltPreferred;
    // settings kept over start-up
    int tempPrimaryOption;
    int vblankWait;
    int vblankWaitChosen;  // the program set the wait: start-up keeps its choice
    // output surfaces
    plat::dd::Surface* primary;
    plat::dd::Surface* tempPrimary;
    plat::dd::Surface* back;
    plat::dd::Surface* work1;
    plat::dd::Surface* work2;
    plat::dd::Surface* zSurface;
    int screenMemImgFlag;
    MEMIMG primaryImg, backImg, zImg;  // the screens in software rendering
    void* backSurfacePixels;           // the back surface's memory while it stays locked (software rendering)
    int frontStale;
    int copyTimerRunning;
};

struct ScreenTiming {
    uint64_t frameCounter;
    int32_t lastPacedWait;
    int32_t frameTime;
    int32_t refreshRate;
    int32_t scanLines;
    int32_t minWaitInterval;
    int32_t lastModeChange;
    int32_t lastSoftwarePresent;
    // The refresh whose blank the last paced wait met (the display clock's refresh number).
    uint64_t pacedRefresh;
};

ScreenState& Screen();
ScreenTiming& Timing();
// Everything back to its start, as the clearing of the engine state does; the settings kept
// over start-up (vertical-blank wait, no-Direct3D, temporary primary, GDI-visible, the mode
// asked for, the render arrangement, the selected device) survive.
void ResetScreenStateKeepingSettings();
void ResetScreenState();

// The screen's size, 640 by 480 while none is set.
int ScreenWidth();
int ScreenHeight();
// Software rendering draws on memory images exactly when this holds.
bool ScreensAreMemImgs();

}  // namespace screen
