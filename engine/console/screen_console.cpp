// The on-screen console: 80 fixed lines of text, each character measured with the console's
// font as it is put (never split), lines breaking at the screen's width or their room, the
// visible lines scrolling by one block move; drawn over every frame while its flag is set.
#include "console/screen_console.h"

#include <cstring>

#include "app/main_window.h"
#include "app/subsystem_hooks.h"
#include "base/log.h"
#include "base/text_routines.h"
#include "draw/draw.h"
#include "font/font_record.h"
#include "font/font_text.h"
#include "font/string_draw.h"
#include "font/string_measure.h"
#include "graphics/draw_settings.h"
#include "screen/screen.h"
#include "screen/screen_neighbours.h"
#include "screen/screen_state.h"

namespace {

constexpr int kLineHeight = 16;
constexpr int kTabWidth = 4;
constexpr int kFontThickness = 4;
constexpr int kFontTypeWithEdge = 1;

struct ConsoleState {
    int prepared;
    int fontHandle;
    int fontDeleted;  // set by the font system when the font goes
    char lines[kConsoleLines][kConsoleLineBytes];
    int current;
    int bytes;
    int width;
};
ConsoleState g_console{0, -1, 1, {}, 0, 0, 0};

int VisibleLines() {
    int width = 0, height = 0;
    screen::QueryScreenSize_NoLock(&width, &height);
    const int lines = height / kLineHeight;
    return lines < kConsoleLines ? lines : kConsoleLines;
}

int ScreenWidthNow() {
    int width = 0, height = 0;
    screen::QueryScreenSize_NoLock(&width, &height);
    return width;
}

int TextRule() {
    return GetOemCodePage() == 949 ? kMultiByteRuleKorean : kMultiByteRuleShiftJis;
}

void PrepareFont() {
    if (!g_console.fontDeleted) return;
    g_console.fontHandle =
        CreateFontToHandle_NoLock(nullptr, kLineHeight, kFontThickness, kFontTypeWithEdge, -1, -1, 0, -1, -1);
    g_console.fontDeleted = 0;
    if (SetFontDeleteFlagPointer_NoLock(g_console.fontHandle, &g_console.fontDeleted) != 0)
        g_console.fontDeleted = 1;  // made again at the next need
}

// Prepared, with its font; false when the console cannot be prepared yet.
bool Ready() {
    if (!g_console.prepared && InitScreenConsole() != 0) return false;
    PrepareFont();
    return true;
}

void ClearLines() {
    std::memset(g_console.lines, 0, sizeof g_console.lines);
    g_console.current = g_console.bytes = g_console.width = 0;
}

void NewLine() {
    const int visible = VisibleLines();
    if (g_console.current + 1 < visible) {
        ++g_console.current;
    } else if (g_console.current > 0) {
        std::memmove(g_console.lines[0], g_console.lines[1], size_t(g_console.current) * kConsoleLineBytes);
    }
    std::memset(g_console.lines[g_console.current], 0, kConsoleLineBytes);
    g_console.bytes = g_console.width = 0;
}

// One character of text; its byte count. A lead byte at the end of the text is put alone.
int PutChar(const char* p) {
    const int n = CheckMultiByteLeadChar_NoLock(p, TextRule()) && p[1] ? 2 : 1;
    int width = 0;
    if (g_console.bytes + n >= kConsoleLineBytes) {
        NewLine();
        width = MeasureStringWidthWithFont(p, n, g_console.fontHandle, 0);
    } else {
        width = MeasureStringWidthWithFont(p, n, g_console.fontHandle, 0);
        if (g_console.width + width >= ScreenWidthNow()) NewLine();
    }
    if (width > 0) g_console.width += width;
    char* line = g_console.lines[g_console.current];
    std::memcpy(line + g_console.bytes, p, size_t(n));
    g_console.bytes += n;
    line[g_console.bytes] = '\0';
    return n;
}

void PutText(const char* text) {
    for (const char* p = text; *p;) {
        switch (*p) {
            case '\t':
                for (int i = 0; i < kTabWidth; ++i) PutChar(" ");
                ++p;
                break;
            case '\n':
                NewLine();
                ++p;
                break;
            case '\a':
            case '\b':
            case '\v':
            case '\f':
            case '\r':
            case '?':
                ++p;
                break;
            default:
                p += PutChar(p);
        }
    }
}

}  // namespace

int InitScreenConsole() {
    if (!screen::GetDirectDrawObject_NoLock() || !GetMainWindowHwnd_NoLock()) return -1;
    if (g_console.prepared) {
        // A mode change may leave fewer visible lines: the current one is kept in sight.
        const int visible = VisibleLines();
        if (visible > 0 && g_console.current >= visible) {
            const int shift = g_console.current - visible + 1;
            std::memmove(g_console.lines[0], g_console.lines[shift], size_t(visible) * kConsoleLineBytes);
            std::memset(g_console.lines[visible], 0, size_t(kConsoleLines - visible) * kConsoleLineBytes);
            g_console.current = visible - 1;
        }
        PrepareFont();
        return 0;
    }
    g_console.prepared = 1;
    g_console.fontHandle = -1;
    g_console.fontDeleted = 1;
    PrepareFont();
    SetScreenConsoleFlag_NoLock(0);
    ClearLines();
    return 0;
}

int EndScreenConsole() {
    if (!g_console.prepared) return 0;
    if (!g_console.fontDeleted) DeleteFontHandle_NoLock(g_console.fontHandle);
    g_console.fontDeleted = 1;
    g_console.fontHandle = -1;
    g_console.prepared = 0;
    return 0;
}

int DrawScreenConsole() {
    if (!Ready()) return 0;
    // The console belongs to the screen being shown. A frame drawn into a graph or the work
    // surface is the program's own picture: the text goes onto the back buffer, and the target
    // comes back afterwards with its camera, which choosing a target sets afresh.
    const int target = GetDrawTarget_NoLock();
    const bool offScreen = target != screen::kScreenBack && target != screen::kScreenFront;
    const DrawSettings saved = GetDrawSettings();
    if (offScreen && SetDrawTarget_NoLock(screen::kScreenBack) != 0) return 0;
    const uint32_t white = screen::MakeScreenColorValue_NoLock(255, 255, 255);
    const uint32_t black = screen::MakeScreenColorValue_NoLock(0, 0, 0);
    const int visible = VisibleLines();
    for (int i = 0; i < visible; ++i)
        DrawStringWithFont(0, i * kLineHeight, g_console.lines[i], white, g_console.fontHandle, black, 0);
    if (offScreen) {
        SetDrawTarget_NoLock(target);
        LoadWorldMatrix_NoLock(&saved.worldMatrix);
        LoadViewMatrix_NoLock(&saved.viewMatrix);
        LoadProjectionMatrix_NoLock(&saved.projectionMatrix);
        LoadViewportMatrix_NoLock(&saved.viewportMatrix);
        SetDrawClipRect_NoLock(saved.drawArea.left, saved.drawArea.top, saved.drawArea.right,
                               saved.drawArea.bottom);
    }
    return 0;
}

int PrintToScreenConsole_NoLock(const char* text) {
    if (!Ready()) return 0;
    SetScreenConsoleFlag_NoLock(1);
    PutText(text);
    return 0;
}

int ClearScreenConsole_NoLock() {
    if (!Ready()) return 0;
    ClearLines();
    SetScreenConsoleFlag_NoLock(0);
    return 0;
}

const char* ScreenConsoleLine(int line) {
    return line >= 0 && line < kConsoleLines ? g_console.lines[line] : "";
}
int ScreenConsoleCurrentLine() {
    return g_console.current;
}
int ScreenConsoleLineWidth() {
    return g_console.width;
}

void RegisterScreenConsole() {
    ConsoleHooks hooks{};
    hooks.InitScreenConsole = &InitScreenConsole;
    hooks.EndScreenConsole = &EndScreenConsole;
    RegisterConsoleHooks(hooks);
    screen::ScreenNeighbourOps n = screen::Neighbours();
    n.initScreenConsole = &InitScreenConsole;
    n.drawScreenConsole = &DrawScreenConsole;
    screen::SetScreenNeighbourOps(&n);
}
