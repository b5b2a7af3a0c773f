// Modal text and number input: the call takes the screen over, edits one key-input line over a
// snapshot of both buffers in its own frame loop until Enter, Escape or the application's end,
// then puts both buffers and every setting it touched back. Built from the public entries, each
// taking the library lock for itself, so the lock is free between frames.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "QvLib.h"
#include "app/engine_settings.h"
#include "base/entry.h"
#include "base/text_routines.h"
#include "input/input_devices.h"
#include "textinput/text_input.h"

namespace {

// ---------------------------------------------------------------- records

constexpr int kNumberTextBytes = 16;  // "-2147483648" and its zero

// What the input changes and gives back.
struct SavedSettings {
    int use3D;
    int softImage;
    int target;
    int imeEnabled;
    int transR, transG, transB;
    int width, height;
    Rect area;
};

// The input's own pieces: both buffers' snapshots and its line.
struct ModalPieces {
    int front = -1;
    int back = -1;
    int line = -1;
};

// ---------------------------------------------------------------- helpers

int ImeEnabledFlag() {
    return LockedCall([] { return GetImeView_NoLock().enabled; });
}

SavedSettings SaveSettings() {
    SavedSettings s{};
    s.use3D = IsUsingTextureGraphs();
    s.softImage = GetCreateSoftImageGraphFlag();
    s.target = GetDrawTarget();
    s.imeEnabled = ImeEnabledFlag();
    GetDefaultTransColor(&s.transR, &s.transG, &s.transB);
    QueryScreenSize(&s.width, &s.height);
    GetDrawClipRect(&s.area);
    return s;
}

// Snapshots of the front and the back buffer, whole, as they are now.
ModalPieces TakeSnapshots(const SavedSettings& s) {
    ModalPieces p;
    p.front = CreateEmptyGraph(s.width, s.height, 0);
    p.back = CreateEmptyGraph(s.width, s.height, 0);
    SetDrawTarget(-4);
    SetDrawClipRect(0, 0, s.width, s.height);
    GrabScreenRectToGraph(0, 0, s.width, s.height, p.front, 1);
    SetDrawTarget(-2);
    SetDrawClipRect(0, 0, s.width, s.height);
    GrabScreenRectToGraph(0, 0, s.width, s.height, p.back, 1);
    return p;
}

// The line and the snapshots go; the screens are shown as they were only when the application
// goes on (at its end there is nothing to show them on). Then every setting comes back.
void Restore(const SavedSettings& s, const ModalPieces& p, bool showScreens) {
    if (showScreens) {
        DrawGraphAt(0, 0, p.back, 0);
        SetDrawTarget(-4);
        DrawGraphAt(0, 0, p.front, 0);
    }
    DeleteKeyInputHandle(p.line);
    DeleteGraphHandle(p.front, 0);
    DeleteGraphHandle(p.back, 0);
    SetDrawTarget(s.target);
    SetUseTextureGraphs(s.use3D);
    SetCreateSoftImageGraphFlag(s.softImage);
    SetImeEnabled(s.imeEnabled);
    SetDefaultTransColor(s.transR, s.transG, s.transB);
    SetDrawClipRect(s.area.left, s.area.top, s.area.right, s.area.bottom);
}

}  // namespace

// ---------------------------------------------------------------- bodies

int RunModalTextInput(int x, int y, int maxLength, char* destination, int cancelAllowed, int singleByteOnly,
                      int numbersOnly) {
    // Before start-up (and after shut-down) there is no screen to take over and no key would
    // ever reach the line: the input fails at once instead of waiting for ever.
    if (!LockedCall([] { return IsLibraryInitialized_NoLock(); })) return -1;
    // Nowhere to put the line, or no room in it: nothing to wait for either.
    if (!destination || maxLength <= 0) return -1;
    const SavedSettings saved = SaveSettings();
    SetCreateSoftImageGraphFlag(CheckFontCacheInTexture(QueryDefaultFontHandle()) == 1 ? 0 : 1);
    SetUseTextureGraphs(0);
    SetDefaultTransColor(0, 0, 0);
    SetImeEnabled(1);

    ModalPieces pieces = TakeSnapshots(saved);
    int state = -1;
    pieces.line = CreateKeyInputHandle(maxLength, cancelAllowed, singleByteOnly, numbersOnly);
    if (pieces.line != -1) {
        ActivateKeyInputHandle(pieces.line);
        GetDefaultFontSize();  // brings the default font up to date
        // The position is taken relative to the caller's draw area.
        const int lineX = x - saved.area.left, lineY = y - saved.area.top;
        // The drawing bodies, each under the lock as an entry would take it: the loop lets the lock
        // go between frames, and the entries of this folder stay a caller of this file, not a callee.
        const auto drawLine = [&] {
            LockedCall([&] { return DrawKeyInputLine_NoLock(lineX, lineY, pieces.line); });
        };
        drawLine();
        SetDrawTarget(-2);
        while (ProcessMessage() == 0) {
            state = GetKeyInputHandleState(pieces.line);
            if (state != 0) break;
            DrawGraphAt(0, 0, pieces.front, 0);
            LockedCall([&] { return DrawImeModeName_NoLock(saved.area.right, saved.area.bottom); });
            drawLine();
            FlipOutputScreen();
        }
    }
    if (ProcessMessage() == -1) {
        // The application ends: nothing is shown again, but nothing of the input is left behind.
        Restore(saved, pieces, false);
        return -1;
    }
    // The keys typed into the line were the input's: none of them (nor the Enter or Escape that
    // ended it) comes back as held on the caller's next frame.
    if (pieces.line != -1) LockedCall([] { return ForgetConsumedPresses_NoLock(); });
    if (state == 1 && destination) FetchKeyInputText(destination, pieces.line);
    Restore(saved, pieces, true);
    return state;
}

int InputNumberModal_NoLock(int x, int y, int maximum, int minimum, int cancelAllowed) {
    char text[kNumberTextBytes];
    const int maxLength =
        std::max(snprintf(text, sizeof text, "%d", maximum), snprintf(text, sizeof text, "%d", minimum));
    for (;;) {
        text[0] = 0;
        int r = RunModalTextInput(x, y, maxLength, text, cancelAllowed, 1, 1);
        // Both lie outside the range (wrapping round at the ends of int).
        if (r == -1) return int(int64_t(minimum) - 1);
        if (r == 2) return int(int64_t(maximum) + 1);
        int value = StrToInt(text);
        if (ProcessMessage() != 0) return value;
        if (value >= minimum && value <= maximum) return value;
    }
}
