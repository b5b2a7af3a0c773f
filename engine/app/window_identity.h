// Window identity and run modes: the title, class name, icon and background colour; which
// subsystems start; double start, closing and destroying; the message hook, activation
// callback; the task-switch key block; dropped files; and the window shape cut from the black
// pixels of a picture. The program's dialog and extra windows are the message loop's.
#pragma once

#include <cstdint>

#include "QvLib.h"

int UpdateMainWindowTitle(const char* text);
int SetWindowClassNameText_NoLock(const char* text);
int SetWindowIconResource_NoLock(int iconId);
int SetWindowBackgroundColor_NoLock(int red, int green, int blue);
int SetNoWindowMode_NoLock(int flag);
int SetNoGraphicsMode_NoLock(int flag);
int GetNoGraphicsFlag_NoLock();
int SetNoSoundMode_NoLock(int flag);
int SetNoInputMode_NoLock(int flag);
int AllowDoubleStart_NoLock(int flag);
int SetCloseDestroysWindow_NoLock(int flag);
int SetQuitOnDestroy_NoLock(int flag);
int SetWindowMessageHook_NoLock(WindowMessageHook hook);
int SetActivationChangeCallback_NoLock(ActivationCallback callback, void* data);
int SetTaskSwitchKeyBlock_NoLock(int flag, const char* dllPath);
int SetDragFileAccept_NoLock(int flag);
int GetDroppedFileCount_NoLock();
int GetDroppedFile_NoLock(char* buffer);
int ClearDroppedFiles_NoLock();
int SetWindowRegionImage_NoLock(const char* fileName);
QvRegion* CreateRegionFromPixels_NoLock(int width, int height, const void* pixels, int pitch,
                                        int bytesPerPixel);
int HasWindowRegion_NoLock();

// The window procedure's part: the shape set before the window existed is given to it when it
// is made, and the task-switch keys are kept while the window is active.
void ApplyWindowRegionOnCreate(QvWindow* window);
// Gives the window the program's icon resource for the icon id set, when the program has one.
void ApplyWindowIcon(QvWindow* window);
void UpdateTaskSwitchKeyBlock(int active);
void CallActivationChangeCallback(int active);
// The task-switch block is on, and the hook library named with it.
bool IsTaskSwitchKeyBlockSet();
const char* TaskSwitchHookDllPath();
// The window procedure's part: the names of one drop are kept in order, up to a thousand.
void KeepDroppedFiles(uintptr_t drop);
// The kept name at a place in drop order; null outside.
const char* DroppedFileAt(int index);
void FreeDroppedFiles_NoLock();
// Start-up's part: the activation callback, the task-switch block and the dropped files back
// to their start values, with the clearing.
void ResetWindowIdentityState();
// Shut-down's part: the task-switch block is let go and the window shape deleted.
void TermWindowIdentity_NoLock();
// Names longer than this are not taken from a drop: a program sizes its buffer by it.
constexpr int kMaxDroppedNameLength = 259;
