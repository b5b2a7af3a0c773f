// The public entries of the menu bar, the accelerators and the toolbar: each takes the library
// lock around its body.
#include "base/entry.h"
#include "menu/menus.h"

namespace {
// The by-text forms: a null text stands for the bar's marker id.
int ByNameId(const char* text) {
    // The append forms need the marker because AddMenuEntry_NoLock compares the id with
    // kMenuBarParentId before it looks up a parent. A real text gets 0, which is not the marker,
    // so the lookup runs by text. Inserting makes no such test: an anchor that matches nothing
    // puts the new entry at the end of the bar.
    return text ? 0 : kMenuBarParentId;
}
}  // namespace

int EnableMenuBar(int flag) {
    return LockedCall([&] { return EnableMenuBar_NoLock(flag); });
}
int EnableAccelerators(int flag) {
    return LockedCall([&] { return EnableAccelerators_NoLock(flag); });
}
// A non-null text decides the lookup alone; the id counts when the text is null.
int AddMenuAccelerator(const char* text, int id, int key, int ctrl, int alt, int shift) {
    return LockedCall([&] { return AddAcceleratorForItem(text, id, key, ctrl, alt, shift); });
}
// The 0 is a filler that goes unread while the text is non-null.
int AddMenuAcceleratorByName(const char* text, int key, int ctrl, int alt, int shift) {
    return LockedCall([&] { return AddAcceleratorForItem(text, 0, key, ctrl, alt, shift); });
}
// The null text makes FindMenuEntry compare ids, of which the low 16 bits count.
int AddMenuAcceleratorById(int id, int key, int ctrl, int alt, int shift) {
    return LockedCall([&] { return AddAcceleratorForItem(nullptr, id, key, ctrl, alt, shift); });
}
int RemoveAllAccelerators() {
    return LockedCall([&] { return RemoveAllAccelerators_NoLock(); });
}
// The general form behind the append and insert calls below: mode 0 appends under the entry named,
// mode 1 inserts before it, and other modes return -1. A separator is made for the value 1
// exactly, and newId -1 asks for a free id.
int AddMenuEntry(int mode, const char* text, int id, int separator, const char* entryText, int newId) {
    return LockedCall([&] { return AddMenuEntry_NoLock(mode, text, id, separator, entryText, newId); });
}
// The entry is looked up in the menus themselves, not in the recorded table.
int RemoveMenuEntry(const char* text, int id) {
    return LockedCall([&] { return RemoveMenuEntry_NoLock(text, id); });
}
int RemoveMenuEntryByName(const char* text) {
    return LockedCall([&] { return RemoveMenuEntry_NoLock(text, 0); });
}
int RemoveMenuEntryById(int id) {
    return LockedCall([&] { return RemoveMenuEntry_NoLock(nullptr, id); });
}
// Returns 1 and takes the choice off the list, so asking again gives 0 until the entry is chosen
// once more.
int TakeMenuSelection(const char* text, int id) {
    return LockedCall([&] { return TakeMenuSelection_NoLock(text, id); });
}
int TakeMenuSelectionByName(const char* text) {
    return LockedCall([&] { return TakeMenuSelection_NoLock(text, 0); });
}
int TakeMenuSelectionById(int id) {
    return LockedCall([&] { return TakeMenuSelection_NoLock(nullptr, id); });
}
// Flag 1 enables the entry; other values gray it.
int EnableMenuEntry(const char* text, int id, int flag) {
    return LockedCall([&] { return EnableMenuEntry_NoLock(text, id, flag); });
}
int EnableMenuEntryByName(const char* text, int flag) {
    return LockedCall([&] { return EnableMenuEntry_NoLock(text, 0, flag); });
}
int EnableMenuEntryById(int id, int flag) {
    return LockedCall([&] { return EnableMenuEntry_NoLock(nullptr, id, flag); });
}
// Kind 0 clears the mark, 1 sets a check and 2 a radio mark; anything else returns -1.
int MarkMenuEntry(const char* text, int id, int kind) {
    return LockedCall([&] { return MarkMenuEntry_NoLock(text, id, kind); });
}
int MarkMenuEntryByName(const char* text, int kind) {
    return LockedCall([&] { return MarkMenuEntry_NoLock(text, 0, kind); });
}
int MarkMenuEntryById(int id, int kind) {
    return LockedCall([&] { return MarkMenuEntry_NoLock(nullptr, id, kind); });
}
// A parent without a popup is given one, and a parent text that matches nothing sends the entry to
// the bar itself. The -1 has a free id picked.
int AppendMenuEntryByName(const char* parent, const char* text) {
    return LockedCall([&] { return AddMenuEntry_NoLock(0, parent, ByNameId(parent), 0, text, -1); });
}
// With separator 1 the entry text and the new id are not read.
int AppendMenuSeparatorByName(const char* parent) {
    return LockedCall([&] { return AddMenuEntry_NoLock(0, parent, ByNameId(parent), 1, nullptr, -1); });
}
// The new entry takes the anchor's position, which moves the anchor down by one.
int InsertMenuEntryByName(const char* anchor, const char* text) {
    return LockedCall([&] { return AddMenuEntry_NoLock(1, anchor, ByNameId(anchor), 0, text, -1); });
}
int InsertMenuSeparatorByName(const char* anchor) {
    return LockedCall([&] { return AddMenuEntry_NoLock(1, anchor, ByNameId(anchor), 1, nullptr, -1); });
}
// Passing kMenuBarParentId as the parent puts the entry on the bar.
int AppendMenuEntryById(int parentId, const char* text, int newId) {
    return LockedCall([&] { return AddMenuEntry_NoLock(0, nullptr, parentId, 0, text, newId); });
}
int AppendMenuSeparatorById(int parentId) {
    return LockedCall([&] { return AddMenuEntry_NoLock(0, nullptr, parentId, 1, nullptr, -1); });
}
// No text is taken here, so the entry starts with an empty one.
int InsertMenuEntryById(int anchorId, int newId) {
    return LockedCall([&] { return AddMenuEntry_NoLock(1, nullptr, anchorId, 0, nullptr, newId); });
}
int InsertMenuSeparatorById(int anchorId) {
    return LockedCall([&] { return AddMenuEntry_NoLock(1, nullptr, anchorId, 1, nullptr, -1); });
}
int ResetMenuBar() {
    return LockedCall([&] { return ResetMenuBar_NoLock(); });
}
int ClearMenuSelections() {
    return LockedCall([&] { return ClearMenuSelections_NoLock(); });
}
int GetMenuEntryId(const char* text) {
    return LockedCall([&] { return GetMenuEntryId_NoLock(text); });
}
// No size is passed: the buffer must have room for kMenuTextBytes (128) bytes, the NUL included.
int GetMenuEntryText(int id, char* buffer) {
    return LockedCall([&] { return GetMenuEntryText_NoLock(id, buffer); });
}
int LoadMenuBarResource(int resourceId) {
    return LockedCall([&] { return LoadMenuBarResource_NoLock(resourceId); });
}
int SetMenuSelectHandler(MenuTextHandler handler) {
    return LockedCall([&] { return SetMenuSelectHandler_NoLock(handler); });
}
// A resourceId of -1 removes the bar instead of loading one, and the handler passed with it is not
// stored.
int LoadMenuBarResourceWithHandler(int resourceId, MenuCommandHandler handler) {
    return LockedCall([&] { return LoadMenuBarResourceWithHandler_NoLock(resourceId, handler); });
}
// Answers from the hidden flag alone, so it can be 1 while no bar is in use or attached.
int IsMenuBarShown() {
    return LockedCall([&] { return IsMenuBarShown_NoLock(); });
}
int IsMenuBarEnabled() {
    return LockedCall([&] { return IsMenuBarEnabled_NoLock(); });
}
// Flag 0 keeps the bar up in full screen; any other value leaves it to the mouse.
int SetMenuBarAutoHide(int flag) {
    return LockedCall([&] { return SetMenuBarAutoHide_NoLock(flag); });
}
// A null path takes the toolbar away.
int AttachToolbar(const char* path, int imageCount) {
    return LockedCall([&] { return AttachToolbar_NoLock(path, imageCount); });
}
int AppendToolbarButton(int type, int state, int image, int id) {
    return LockedCall([&] { return AppendToolbarButton_NoLock(type, state, image, id); });
}
int AppendToolbarGap() {
    return LockedCall([&] { return AppendToolbarGap_NoLock(); });
}
// For a push button in its normal state this uses up the remembered click.
int QueryToolbarButton(int id) {
    return LockedCall([&] { return QueryToolbarButton_NoLock(id); });
}
int ChangeToolbarButtonState(int id, int state) {
    return LockedCall([&] { return ChangeToolbarButtonState_NoLock(id, state); });
}
int ClearToolbarButtons() {
    return LockedCall([&] { return ClearToolbarButtons_NoLock(); });
}
