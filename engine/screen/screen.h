// The screen module's bodies, by the file that holds them: display devices, the display
// object and its modes, the output surfaces with the screen settings and queries, frame
// timing, and presentation.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "app/subsystem_hooks.h"  // the copy timer's id
#include "platform/display/display.h"
#include "screen/screen_state.h"

namespace screen {

// ---------------------------------------------------------------- display devices
int EnumDirectDrawDevices();
const uint8_t* SelectedDeviceGuid();  // null: the primary display
int SetDirectDrawDeviceGuid_NoLock(const uint8_t* guid);
int SelectDirectDrawDevice_NoLock(int index);
int GetDirectDrawDeviceCount_NoLock();
const DisplayDeviceEntry* GetDirectDrawDeviceInfo_NoLock(int index);
int GetDirectDrawDeviceText_NoLock(int index, char* buffer);

// ---------------------------------------------------------------- the display object and modes
int ChangeScreenMode_NoLock(int width, int height, int bits, int rate);
int SetDisplayRefreshRate_NoLock(int rate);
int ApplyHardwareRenderFlag(int flag);
int SetDirectDrawOutputFlag_NoLock(int flag);
int SetDirectDrawMultithreadFlag_NoLock(int flag);
int InitDirectDrawScreen();
int TermDirectDrawScreen();
int ApplyScreenMode(int width, int height, int bits, int force, int rate);
// The window-mode switch's part: the pause its rebuild owes is waited out first with the lock
// let go, as ChangeScreenMode's is; the rebuild that follows does not wait again. The switch
// forgets the pause afterwards, so that one that did not come leaves nothing to a later change.
int PauseBeforeWindowModeChange_NoLock();
int ForgetModeChangePause_NoLock();
int ApplyCooperativeLevelAndMode(plat::dd::Object* object, int desktopWidth, int desktopHeight, int width,
                                 int height, int bits, int* outBits, uint32_t* outLevel, int windowed,
                                 int* displayModeChanged, QvWindow* window);
int CreateDirectDrawObject(plat::dd::Object** out);
// The screen's object made anew on the selected device; the library ends when it cannot be.
void RemakeDirectDrawObject();
// The cooperative level for a window or the full screen set on the object, returned; the library
// ends when the display refuses it.
uint32_t SetCooperativeLevelOrEnd(plat::dd::Object* object, QvWindow* window, int windowed);
// The desktop's mode as the window knows it, else as the display tells it.
void DesktopModeSize(int& width, int& height, int& bits);
void ReleaseScreenPalette();
int CreateWindowClipper(plat::dd::Object* object, plat::dd::Clipper** out, QvWindow* window);
void ReleaseScreenClipper();
void RecreateScreenClipper();
int ReadScreenColorInfo();
// The screen's pixel value of a colour and its split (-1 for a missing output or an 8-bit value
// past the palette), in the format the drawing uses.
uint32_t MakeScreenColorValue_NoLock(int r, int g, int b);
int SplitScreenColorValue_NoLock(uint32_t value, int* r, int* g, int* b);
int CloseDirectDrawObject();
int ReopenDirectDrawObject();
int ReapplyDisplayMode();
int RestoreDisplayModeOnClose();
int RestoreDesktopDisplayMode();
int ReleaseSurface2DImages();
int RecreateSurface2DImages();
int CheckScreenSurfacesLost_NoLock();  // 1 while an output surface is lost
int RestoreLostScreenSurfaces();
// Counts the screen's rebuilds and ends: a wait that gave the library lock up tells by it whether
// the screen it left is still the one in place.
uint32_t ScreenChangeCount();
// Tests: the sleeps of the mode-change pacing go here instead (null: real sleeps).
void SetModeChangeSleepForTests(void (*sleep)(int ms));

// ---------------------------------------------------------------- output surfaces, settings, queries
int CreateOutputSurfaces();
int ReleaseOutputSurfaces();
int SetEndSceneBefore2DFlag_NoLock(int flag);
int SetFlipVBlankWait_NoLock(int flag);
int GetFlipVBlankWait_NoLock();
int DefaultFlipVBlankWait_NoLock();  // start-up's wait, unless the program chose one
int SetNoDirect3DFlag_NoLock(int flag);
int GetNoDirect3DFlag_NoLock();
int SetUnusedScreenFlag_NoLock(int flag);
int SetGdiVisibleMode_NoLock(int flag);
int GetGdiVisibleMode_NoLock();
int SetTempPrimaryFlag_NoLock(int flag);
int GetTempPrimaryFlag_NoLock();
int QueryScreenSize_NoLock(int* width, int* height);
int QueryColorBitDepth_NoLock();
int GetMainColorBits_NoLock();
int CheckSurfaceInVideoMemory_NoLock(int id);
plat::dd::Surface* GetScreenFrontSurface_NoLock();
plat::dd::Surface* GetScreenBackSurface_NoLock();
plat::dd::Surface* GetScreenWorkSurface_NoLock();
plat::dd::Object* GetDirectDrawObject_NoLock();
int CheckDirectDrawInUse_NoLock();
int CheckDrawTargetIsPrimary_NoLock();  // 1 in a window while the 2D target is the primary surface
int GetDisplayModeChanged_NoLock();
const ColorFormat* GetScreenColorFormat_NoLock();
const DDPixelFormat* GetScreenDDPixelFormat_NoLock();
int GetSoftRenderFlag_NoLock();
int CheckScreenIsMemImg_NoLock();
int QueryVideoMemorySize_NoLock(uint32_t* total, uint32_t* free);
// The surface that holds the front buffer: the temporary primary when there is one.
plat::dd::Surface* FrontSurface();
// The back buffer's surface for a screen id (-4 front, -3 work, -2 back), null otherwise.
plat::dd::Surface* ScreenSurfaceForId(int id);
// The background colour of the window as a value of the screen's format.
uint32_t BackgroundScreenValue();
// The whole image filled with the background colour composed in its own format: opaque, or
// with an alpha channel clear.
void FillMemImgWithBackground(MEMIMG* img);
// The back memory image laid over the locked back surface (software rendering with the
// display in the image's own format); false when the lock fails.
bool LayBackMemImgOverBackSurface();

// ---------------------------------------------------------------- frame timing
// The measurements after a mode change. outsideLock: the trials give the library lock up (the
// screen is whole by then); false when the screen was ended or changed again meanwhile, and
// nothing was stored.
bool MeasureScreenTiming(bool outsideLock);
// The wait for the blank that paces presenting, made after the frame went out: it lets the lock
// go, so its caller reads nothing it looked at before it. -1 without a display object.
int WaitVerticalBlankPaced();
uint64_t GetFrameCounter();
int GetFrameTimeMs_NoLock();
int QueryDisplayRefreshRate_NoLock();
// The frame time found in a series of trials: the first value met again later in it; -1 when
// none repeats.
int FrameTimeFromTrials(const int* trials, int count);
// The refresh rate from the mean length of a trial in microseconds (rounded up from x.6).
int RefreshRateFromMeanMicros(int64_t meanMicros);
// (2 x frame time - 4) / 3, truncated; -1 without a frame time.
int MinWaitIntervalFor(int frameTime);

// ---------------------------------------------------------------- presentation
// Something to present to: the display object, or in GDI output the software screen's images
// (a kept software-render setting outlives them between lives).
bool ScreenOutputExists();
int FlipOutputScreen_NoLock();
int CopyBackToFront_NoLock();
int WaitVerticalBlanks_NoLock(int count);
int CopySurfaceRect_NoLock(plat::dd::Surface* dst, plat::dd::Surface* src, int x, int y, const Rect* rect,
                           int method);
int GetFrontRectOnPrimary(Rect* out);
// Where drawing on the front buffer lands: in a window, on the client area of the desktop's
// primary; on screens held in memory, on a temporary primary and in full screen, at 0, 0. The
// one rule the target's placement, the masked draws and a moved window follow.
int GetFrontBufferPlacement_NoLock(Rect* out);
int ReadPrimaryIntoTempPrimary();
int PresentTempPrimary();
// The copy timer of the temporary primary: started, and stopped with a last copy.
int StartTempPrimaryTimer();
int StopTempPrimaryTimer();
// The timer's message, handled inside the message pump.
int TempPrimaryTimerProc();
// The front buffer in software rendering: a rectangle of the primary image shown, and the
// shown image read back into it when a software present left it stale.
int PresentPrimaryMemImgRect(const Rect* rect);
int ReadFrontIntoMemImg();
constexpr uint32_t kTempPrimaryTimerMs = 17;

}  // namespace screen
