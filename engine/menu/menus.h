// Menus, accelerators and the toolbar: the bodies of their public entries and the operations
// the window layer reaches through the menu hooks (RegisterMenuSubsystem fills them).
#pragma once

#include <cstdint>

#include "QvLib.h"

// ---------------------------------------------------------------- the menu bar (menus.cpp)
constexpr int kMenuEntryCapacity = 128;
constexpr int kMenuTextBytes = 128;
constexpr int kMenuSelectionCapacity = 64;
// The parent id that stands for the bar itself.
constexpr int kMenuBarParentId = int(0xABABABABu);

int EnableMenuBar_NoLock(int flag);
int EnableAccelerators_NoLock(int flag);
int AddAcceleratorForItem(const char* text, int id, int key, int ctrl, int alt, int shift);
int RemoveAllAccelerators_NoLock();
int AddMenuEntry_NoLock(int mode, const char* text, int id, int separator, const char* entryText, int newId);
int RemoveMenuEntry_NoLock(const char* text, int id);
int TakeMenuSelection_NoLock(const char* text, int id);
int EnableMenuEntry_NoLock(const char* text, int id, int flag);
int MarkMenuEntry_NoLock(const char* text, int id, int kind);
int ResetMenuBar_NoLock();
int ClearMenuSelections_NoLock();
int GetMenuEntryId_NoLock(const char* text);
int GetMenuEntryText_NoLock(int id, char* buffer);
int LoadMenuBarResource_NoLock(int resourceId);
int SetMenuSelectHandler_NoLock(MenuTextHandler handler);
int LoadMenuBarResourceWithHandler_NoLock(int resourceId, MenuCommandHandler handler);
int IsMenuBarShown_NoLock();
int IsMenuBarEnabled_NoLock();
int SetMenuBarAutoHide_NoLock(int flag);

// Everything of the menu bar back to a fresh process's state (the menu and the accelerator
// table destroyed, handlers and flags cleared), for programs and tests that start over.
void ResetMenuSettings();

// Hook operations of the menu bar.
int IsMenuInUse_NoLock();
int OnMainWindowCreated_NoLock(QvWindow* window);
int TranslateMenuAccelerator_NoLock(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                    uint32_t modifiers);
int HandleMenuCommand_NoLock(uintptr_t wParam);
int IsMenuFullScreenAlwaysShown_NoLock();
int TermMenuForShutdown_NoLock();
int ShouldShowMenuBar_NoLock();
int SetMenuHidden_NoLock(int hidden);
int GetMenuHidden_NoLock();
int GetMenuBarState_NoLock();
int SetMenuBarAttached_NoLock(int attach);
int SetMouseNearTopFlag_NoLock(int flag);

// ---------------------------------------------------------------- the toolbar (toolbar_buttons.cpp)
constexpr int kToolbarButtonCapacity = 64;
constexpr int kToolbarCommandOffset = 0x500;
// The highest button id whose command still fits a 16-bit command id.
constexpr int kToolbarMaxButtonId = 0xFFFF - kToolbarCommandOffset;

int AttachToolbar_NoLock(const char* path, int imageCount);
int AppendToolbarButton_NoLock(int type, int state, int image, int id);
int AppendToolbarGap_NoLock();
int QueryToolbarButton_NoLock(int id);
int ChangeToolbarButtonState_NoLock(int id, int state);
int ClearToolbarButtons_NoLock();

int IsToolbarInUse_NoLock();
int GetToolbarHeight();
int HandleToolbarCommand_NoLock(int id);
int TermToolbarForShutdown_NoLock();
// Start-up's part: the toolbar of an earlier window (and its bitmap) is let go.
void ForgetToolbar();

void RegisterMenuSubsystem();
