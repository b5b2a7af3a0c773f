// The input method's state as the engine keeps it, filled from the window's input-method
// messages so that the engine can draw the composition and candidates itself: the text being
// composed with its cursor and clauses, the candidate list, the open status and mode, and the
// re-opening of the input method (with its composition) after the window is activated again.
#include <cstring>

#include "QvLib.h"  // AbortLibraryFmt
#include "app/main_window.h"
#include "app/message_loop.h"
#include "base/clocks.h"
#include "base/log.h"
#include "base/memory.h"
#include "input/input_devices.h"
#include "platform/input/ime.h"
#include "platform/window/window.h"

namespace {

// ---------------------------------------------------------------- records

constexpr int kCompositionBytes = 1024;
constexpr int kClauseEntries = 256;
constexpr int64_t kOpenStatusWaitMicros = 2000;

// Mode names by conversion mode, first match.
struct ModeName {
    uint32_t mask;
    const char* name;
};
const ModeName kModeNames[] = {
    {plat::kImeModeFullShape | plat::kImeModeKatakana | plat::kImeModeNative, "全角カタカナ"},
    {plat::kImeModeKatakana | plat::kImeModeNative, "半角カタカナ"},
    {plat::kImeModeFullShape | plat::kImeModeNative, "全角ひらがな"},
    {plat::kImeModeFullShape, "全角英数"},
    {0, "半角英数"},
};

// ---------------------------------------------------------------- state

struct ImeState {
    char composition[kCompositionBytes + 1];
    int cursor;  // characters
    int clauses[kClauseEntries];
    int clauseCount;
    uint8_t* candidates;  // the list's block as the platform gives it; null: none
    int enabled;          // the last value given to the window; off after start-up
    int open;
    int reopenStep;  // 0 none, else the next step of the reopen sequence
    char saved[kCompositionBytes + 1];
    int messageSeen;
    int inOpenStatus;  // guards the open-status wait, which pumps messages
};
ImeState g_ime;

// ---------------------------------------------------------------- helpers

// Reads the input method's composition into buffer (kCompositionBytes at most), zero-terminated.
void ReadComposition(char* buffer) {
    int n = plat::GetImeCompositionText(GetMainWindowHwnd_NoLock(), buffer, kCompositionBytes);
    buffer[n > 0 ? n : 0] = 0;
}

void FreeCandidates() {
    if (g_ime.candidates) FreeTracked_NoLock(g_ime.candidates);
    g_ime.candidates = nullptr;
}

uint32_t LoadWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The committed text the message announced by its number, zero-terminated.
void ReadImeResult(uintptr_t number, char* buffer) {
    int n = plat::TakeImeResult(GetMainWindowHwnd_NoLock(), uint32_t(number), buffer, kCompositionBytes);
    buffer[n > 0 ? n : 0] = 0;
}

void OnComposition(uint32_t parts, uintptr_t number) {
    QvWindow* window = GetMainWindowHwnd_NoLock();
    if (parts & plat::kImeCompositionText) ReadComposition(g_ime.composition);
    if (parts & plat::kImeResultText) {
        ReadImeResult(number, g_ime.composition);
        // What does not fit in the ring is lost, as typing into a full ring is.
        for (const char* p = g_ime.composition; *p; ++p) PushInputChar_NoLock(uint8_t(*p));
        ReadComposition(g_ime.composition);
    }
    if (parts & plat::kImeCursor)
        g_ime.cursor = ByteCountToCharCount_NoLock(g_ime.composition, plat::GetImeCursor(window));
    if (parts & plat::kImeClauses) {
        memset(g_ime.clauses, 0, sizeof g_ime.clauses);
        g_ime.clauseCount = plat::GetImeClauses(window, g_ime.clauses, kClauseEntries);
    }
}

void ReadCandidates() {
    QvWindow* window = GetMainWindowHwnd_NoLock();
    int size = plat::GetImeCandidateList(window, nullptr, 0);
    unsigned handle = unsigned(reinterpret_cast<uintptr_t>(window));
    if (size == 0) {
        WriteLogLineFmt("漢字変換候補のデータサイズが０でした  DefHWND:%x IMC:%x\n", handle, handle);
        return;
    }
    FreeCandidates();
    g_ime.candidates = static_cast<uint8_t*>(AllocTracked_NoLock(size, __FILE__, __LINE__));
    if (!g_ime.candidates)
        AbortLibraryFmt(
            "漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )", size);
    if (plat::GetImeCandidateList(window, g_ime.candidates, size) != size) {
        FreeCandidates();
        WriteLogLineFmt("漢字変換候補の取得に失敗しました  BufSize:%d\n", size);
    }
}

void OnOpenStatusNotice(uintptr_t wParam, intptr_t lParam) {
    if (g_ime.inOpenStatus) return;
    g_ime.inOpenStatus = 1;
    QvWindow* window = GetMainWindowHwnd_NoLock();
    plat::DefWindowProc(window, plat::kMsgImeNotify, wParam, lParam);
    // Lets the input method's own follow-up messages through before asking its status.
    int64_t start = GetMicroTime_NoLock(0);
    while (ProcessMessage_NoLock() == 0 && GetMicroTime_NoLock(0) - start < kOpenStatusWaitMicros) {
    }
    g_ime.inOpenStatus = 0;
    g_ime.open = plat::GetImeOpenStatus(window) ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- bodies

void ResetImeState() {
    // The allocator forgets its blocks at the same reset, so the list is only let go of.
    g_ime = ImeState{};
}

int EndInputMethodState_NoLock() {
    FreeCandidates();
    g_ime.composition[0] = 0;
    return 0;
}

intptr_t HandleImeMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    g_ime.messageSeen = 1;
    RestartKeyInputCursorBlink();
    switch (message) {
        case plat::kMsgImeStartComposition:
            g_ime.cursor = 0;
            return 0;
        case plat::kMsgImeEndComposition:
            g_ime.composition[0] = 0;
            return 0;
        case plat::kMsgImeComposition:
            OnComposition(uint32_t(lParam), wParam);
            return 0;
        case plat::kMsgImeSetContext:
            // With no flags the input method shows none of its own windows: the engine draws them.
            return plat::DefWindowProc(GetMainWindowHwnd_NoLock(), message, wParam, 0);
        case plat::kMsgImeNotify:
            switch (wParam) {
                case plat::kImeNoticeChangeCandidate:
                case plat::kImeNoticeOpenCandidate:
                case plat::kImeNoticeSetCandidatePos:
                    ReadCandidates();
                    break;
                case plat::kImeNoticeCloseCandidate:
                    FreeCandidates();
                    break;
                case plat::kImeNoticeSetOpenStatus:
                    OnOpenStatusNotice(wParam, lParam);
                    break;
                default:
                    break;
            }
            return 0;
        default:
            return 0;
    }
}

int SetImeEnabled_NoLock(int flag) {
    if (flag == g_ime.enabled) return 0;
    plat::SetImeEnabled(GetMainWindowHwnd_NoLock(), flag != 0);
    g_ime.enabled = flag;
    if (flag == 0) {
        FreeCandidates();
        g_ime.composition[0] = 0;
    }
    return 0;
}

int SetImeOpenStatus_NoLock(int open) {
    plat::SetImeOpenStatus(GetMainWindowHwnd_NoLock(), open == 1);
    return 0;
}

int TakeImeMessageFlag_NoLock() {
    int seen = g_ime.messageSeen;
    g_ime.messageSeen = 0;
    return seen;
}

int IsImeReopenRequested_NoLock() {
    return g_ime.enabled == 1 && g_ime.open == 1;
}

int StartImeReopenSequence_NoLock() {
    g_ime.reopenStep = 1;
    return 0;
}

void RunImeReopenSequence_NoLock() {
    QvWindow* window = GetMainWindowHwnd_NoLock();
    if (g_ime.reopenStep == 1) {
        if (window) {
            g_ime.composition[0] = 0;
            ReadComposition(g_ime.saved);
            plat::CancelImeComposition(window);
        }
        g_ime.reopenStep = 2;
    }
    if (g_ime.reopenStep == 2) {
        plat::SetImeOpenStatus(window, false);
        g_ime.reopenStep = 3;
    }
    if (g_ime.reopenStep == 3) {
        plat::SetImeOpenStatus(window, true);
        g_ime.reopenStep = 4;
    }
    if (g_ime.reopenStep == 4) {
        if (window) {
            plat::SetImeOpenStatus(window, true);
            plat::SetImeComposition(window, g_ime.saved, int(strlen(g_ime.saved)));
        }
        g_ime.reopenStep = 0;
    }
}

int GetImeModeName_NoLock(char* out) {
    if (g_ime.open == 0 || !out) return -1;
    uint32_t mode = plat::GetImeConversionMode(GetMainWindowHwnd_NoLock());
    for (const ModeName& m : kModeNames) {
        if ((mode & m.mask) != m.mask) continue;
        strcpy(out, m.name);
        break;
    }
    return 0;
}

ImeView GetImeView_NoLock() {
    ImeView view{};
    view.enabled = g_ime.enabled;
    view.open = g_ime.open;
    view.composition = g_ime.composition;
    view.cursor = g_ime.cursor;
    view.clauses = g_ime.clauses;
    view.clauseCount = g_ime.clauseCount;
    if (g_ime.candidates) {
        view.candidateCount = int(LoadWord(g_ime.candidates + 4));
        view.candidateSelection = int(LoadWord(g_ime.candidates + 8));
    }
    return view;
}

const char* GetImeCandidate_NoLock(int index) {
    if (!g_ime.candidates || index < 0 || index >= int(LoadWord(g_ime.candidates + 4))) return nullptr;
    return reinterpret_cast<const char*>(g_ime.candidates) +
           LoadWord(g_ime.candidates + (plat::kImeCandidateHeaderWords + index) * 4);
}
