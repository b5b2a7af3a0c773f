// Fonts in start-up: the graph table's font slots (the default font made at the graphics
// start, every font deleted at its end and made again after a display loss) and the screen's
// note of the default font's size and thickness across a mode change.
#include "font/font_hooks.h"

#include "app/subsystem_hooks.h"
#include "font/font_defaults.h"
#include "screen/screen_neighbours.h"

namespace {

int NoteDefaultFont(int* size, int* thickness) {
    return GetFontHandleInfo_NoLock(nullptr, size, thickness, DefaultFont().handle);
}

int SetDefaultFontSizeThickBack(int size, int thickness) {
    return SetDefaultFontSizeThick_NoLock(nullptr, size, thickness);
}

}  // namespace

void RegisterFontSubsystem() {
    GraphHooks graphs{};
    graphs.StartFontSystem_NoLock = &StartFontSystem_NoLock;
    graphs.DeleteAllFontsWithDefault = &DeleteAllFontsWithDefault;
    graphs.RecreateAllFontHandles = &RecreateAllFontHandles;
    RegisterGraphHooks(graphs);

    screen::ScreenNeighbourOps n = screen::Neighbours();
    n.noteDefaultFont = &NoteDefaultFont;
    n.setDefaultFontSizeThick = &SetDefaultFontSizeThickBack;
    screen::SetScreenNeighbourOps(&n);
}
