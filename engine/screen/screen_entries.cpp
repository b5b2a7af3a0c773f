// Public entries of the screen: each takes the library lock around its body.
#include "QvLib.h"
#include "base/entry.h"
#include "screen/screen.h"

using namespace screen;

int SetDirectDrawDeviceGuid(const uint8_t* guid) {
    return LockedCall([&] { return SetDirectDrawDeviceGuid_NoLock(guid); });
}
int SelectDirectDrawDevice(int index) {
    return LockedCall([&] { return SelectDirectDrawDevice_NoLock(index); });
}
int GetDirectDrawDeviceCount() {
    return LockedCall([] { return GetDirectDrawDeviceCount_NoLock(); });
}
// The lock covers only the lookup. The caller reads the entry through the returned pointer after
// the lock has been released.
const DisplayDeviceEntry* GetDirectDrawDeviceInfo(int index) {
    return LockedCall([&] { return GetDirectDrawDeviceInfo_NoLock(index); });
}
// No buffer length is passed, so the caller must provide room for the whole text.
int GetDirectDrawDeviceText(int index, char* buffer) {
    return LockedCall([&] { return GetDirectDrawDeviceText_NoLock(index, buffer); });
}
// The lock is not held from start to end: the pause a mode change owes is waited out with it let
// go, so other threads can enter the library during this call.
int ChangeScreenMode(int width, int height, int bits, int rate) {
    return LockedCall([&] { return ChangeScreenMode_NoLock(width, height, bits, rate); });
}
int SetDisplayRefreshRate(int rate) {
    return LockedCall([&] { return SetDisplayRefreshRate_NoLock(rate); });
}
int SetHardwareRenderFlag(int flag) {
    return LockedCall([&] { return ApplyHardwareRenderFlag(flag); });
}
// Shares one setter with SetHardwareRenderFlag by turning the flag round: 0 passes 1, and any
// other value, such as 1 or 5, passes 0.
int SetSoftwareRenderFlag(int flag) {
    return LockedCall([&] { return ApplyHardwareRenderFlag(flag == 0 ? 1 : 0); });
}
// Runs without the lock, as programs call it before anything else.
int SetDirectDrawOutputFlag(int flag) {
    return SetDirectDrawOutputFlag_NoLock(flag);
}
int SetDirectDrawMultithreadFlag(int flag) {
    return LockedCall([&] { return SetDirectDrawMultithreadFlag_NoLock(flag); });
}
int SetEndSceneBefore2DFlag(int flag) {
    return LockedCall([&] { return SetEndSceneBefore2DFlag_NoLock(flag); });
}
int SetFlipVBlankWait(int flag) {
    return LockedCall([&] { return SetFlipVBlankWait_NoLock(flag); });
}
int GetFlipVBlankWait() {
    return LockedCall([] { return GetFlipVBlankWait_NoLock(); });
}
int SetNoDirect3DFlag(int flag) {
    return LockedCall([&] { return SetNoDirect3DFlag_NoLock(flag); });
}
int GetNoDirect3DFlag() {
    return LockedCall([] { return GetNoDirect3DFlag_NoLock(); });
}
int SetUnusedScreenFlag(int flag) {
    return LockedCall([&] { return SetUnusedScreenFlag_NoLock(flag); });
}
int SetGdiVisibleMode(int flag) {
    return LockedCall([&] { return SetGdiVisibleMode_NoLock(flag); });
}
int GetGdiVisibleMode() {
    return LockedCall([] { return GetGdiVisibleMode_NoLock(); });
}
int SetTempPrimaryFlag(int flag) {
    return LockedCall([&] { return SetTempPrimaryFlag_NoLock(flag); });
}
// Both sizes are fetched under one hold of the lock.
int QueryScreenSize(int* width, int* height) {
    return LockedCall([&] { return QueryScreenSize_NoLock(width, height); });
}
int QueryColorBitDepth() {
    return LockedCall([] { return QueryColorBitDepth_NoLock(); });
}
int GetMainColorBits() {
    return LockedCall([] { return GetMainColorBits_NoLock(); });
}
int CheckSurfaceInVideoMemory(int id) {
    return LockedCall([&] { return CheckSurfaceInVideoMemory_NoLock(id); });
}
int CheckDirectDrawInUse() {
    return LockedCall([] { return CheckDirectDrawInUse_NoLock(); });
}
int GetDisplayModeChanged() {
    return LockedCall([] { return GetDisplayModeChanged_NoLock(); });
}
const ColorFormat* GetScreenColorFormat() {
    return LockedCall([] { return GetScreenColorFormat_NoLock(); });
}
const DDPixelFormat* GetScreenDDPixelFormat() {
    return LockedCall([] { return GetScreenDDPixelFormat_NoLock(); });
}
int GetSoftRenderFlag() {
    return LockedCall([] { return GetSoftRenderFlag_NoLock(); });
}
int CheckScreenIsMemImg() {
    return LockedCall([] { return CheckScreenIsMemImg_NoLock(); });
}
int QueryVideoMemorySize(uint32_t* total, uint32_t* free) {
    return LockedCall([&] { return QueryVideoMemorySize_NoLock(total, free); });
}
int GetFrameTimeMs() {
    return LockedCall([] { return GetFrameTimeMs_NoLock(); });
}
int QueryDisplayRefreshRate() {
    return LockedCall([] { return QueryDisplayRefreshRate_NoLock(); });
}
// Returns -1 without an output. Windowed, software, GDI and menu cases go through the back buffer
// copy instead of a flip. The body gives the lock up while the program is inactive and during the
// blank wait, so screen state read before the call may be out of date after it.
int FlipOutputScreen() {
    return LockedCall([] { return FlipOutputScreen_NoLock(); });
}
// In a window the target is the client origin plus the scaled size: 640x480 at scale 1.5 with the
// client at 100, 50 fills 100, 50 to 1060, 770. When drawing already goes to the front nothing is
// copied, and the call waits for one blank.
int CopyBackToFront() {
    return LockedCall([] { return CopyBackToFront_NoLock(); });
}
// A count of 3 sleeps to three blank starts in turn, stopping early if the message pump reports
// the end. 0 waits only when no blank is in progress, and a negative count waits for none. Without
// a display object the result is -1.
int WaitVerticalBlanks(int count) {
    return LockedCall([&] { return WaitVerticalBlanks_NoLock(count); });
}
uint32_t MakeScreenColorValue(int r, int g, int b) {
    return LockedCall([&] { return MakeScreenColorValue_NoLock(r, g, b); });
}
// The inverse of MakeScreenColorValue; values are tied to the current screen format, so one kept
// across a mode change may split into other colours.
int SplitScreenColorValue(uint32_t value, int* r, int* g, int* b) {
    return LockedCall([&] { return SplitScreenColorValue_NoLock(value, r, g, b); });
}
