// Platform layer, input-method module: SDL's text-editing events made into the input-method
// messages of a window, the state those messages read back, and the fake input method of the
// tests. SDL tells only the composition's text, cursor and selection, and the committed text.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/input/ime.h"
#include "platform/system/text_encoding.h"
#include "platform/window/window_internal.h"

namespace plat {
namespace {

// ---------------------------------------------------------------- state

constexpr size_t kPendingResults = 64;  // commits a window may fall behind by

// The input-method state of one window. A fresh one means no composition and an input method that
// counts as open. Its fields are read and written only with the mutex of g_ime held.
struct ImeContext {
    // The key ContextOf searches by, compared as an address only; ForgetImeContext removes the
    // entry, or a later window at the same address would inherit it.
    const QvWindow* window = nullptr;
    // True between a posted start message and its end message; Compose and Commit go by it to keep
    // the two in pairs.
    bool composing = false;
    bool closed = false;
    bool openTold = false;  // the window has had an open-status notice
    std::string text;       // Shift-JIS
    int cursor = 0;         // bytes
    // Empty without a composition, else 0 followed by the byte end of each clause: clauses of 4
    // and 2 bytes are {0, 4, 6}.
    std::vector<int> clauses;
    // Committed texts not yet read by their messages, by number: two commits before the window
    // handles the first must not read the second twice.
    std::deque<std::pair<uint32_t, std::string>> pending;
    // 0 until the first commit, and never 0 after it, since 0 in a message means that it carries
    // no result.
    uint32_t lastNumber = 0;
    std::vector<std::string> candidates;
    int selection = 0;
    int candidateFault = 0;  // 1: the list has size 0, 2: it cannot be read
    int pageSize = -1;       // -1: never set
    int pageStart = 0;
};

// What all windows share. The contexts sit in a vector, so adding one may move the others: a
// reference from ContextOf holds only until the next call for a new window, and only under the
// mutex.
struct ImeState {
    std::mutex mutex;
    std::vector<ImeContext> contexts;
    bool fake = false;
    // Reported only while fake is on; UseFakeIme sets it back to 0, so a test sets the mode after
    // switching the fake on.
    uint32_t fakeMode = 0;
};
ImeState& g_ime = *new ImeState;  // never destroyed: see the window objects

// ---------------------------------------------------------------- helpers

// The window's context; made on first use. Call with the mutex held.
ImeContext& ContextOf(const QvWindow* w) {
    for (ImeContext& c : g_ime.contexts)
        if (c.window == w) return c;
    g_ime.contexts.emplace_back();
    g_ime.contexts.back().window = w;
    return g_ime.contexts.back();
}

// wParam 0 marks the message as one without a result, so TakeImeResult gives 0 for it.
void PostComposition(QvWindow* w, uint32_t parts) {
    PostWindowMessage(w, kMsgImeComposition, 0, LParam(parts));
}

// One clause over the whole text when the input method gave none.
std::vector<int> ClausesOrWhole(const std::vector<int>& clauses, int length) {
    if (!clauses.empty()) return clauses;
    // A text of 6 bytes gives {0, 6}, which keeps the form of the table: a 0, then the ends.
    return {0, length};
}

// Call with the mutex held; false while the window's input method is off.
bool Compose(QvWindow* w, ImeContext& c, const std::string& sjis, int cursor,
             const std::vector<int>& clauses) {
    // Tested before the empty text too: with the input method off, nothing is cleared and nothing
    // is posted.
    if (!w->imeEnabled) return false;
    // Empty text is the way to end a composition without a result. The end message goes out only
    // if a start went before it, so a second empty text posts nothing.
    if (sjis.empty()) {
        c.text.clear();
        c.clauses.clear();
        c.cursor = 0;
        if (c.composing) PostWindowMessage(w, kMsgImeEndComposition, 0, 0);
        c.composing = false;
        return true;
    }
    // The start comes before the first composition message; later texts of the same composition
    // post only the change.
    if (!c.composing) PostWindowMessage(w, kMsgImeStartComposition, 0, 0);
    c.composing = true;
    c.text = sjis;
    c.cursor = std::clamp(cursor, 0, int(sjis.size()));
    c.clauses = ClausesOrWhole(clauses, int(sjis.size()));
    // The message carries only which parts changed. The window reads the text itself from the
    // context, so after two quick changes both messages read the later text.
    PostComposition(w, kImeCompositionText | kImeCursor | kImeClauses);
    return true;
}

// Ends the composition with sjis as its result. Call with the mutex held.
void Commit(QvWindow* w, ImeContext& c, const std::string& sjis) {
    // A commit with no composition before it still gets a start message, so the window sees start,
    // result and end in that order.
    if (!c.composing) PostWindowMessage(w, kMsgImeStartComposition, 0, 0);
    // Counts 1 to 0x7FFFFFFF and then starts at 1 again: 0x7FFFFFFF % 0x7FFFFFFF is 0, plus 1 is
    // 1. The result is never 0.
    c.lastNumber = c.lastNumber % 0x7FFFFFFF + 1;
    c.pending.emplace_back(c.lastNumber, sjis);
    // Each commit adds one text, so dropping one is enough to hold the limit: the 65th unread
    // commit pushes out the oldest.
    if (c.pending.size() > kPendingResults) c.pending.pop_front();
    // The message below also reports text, cursor and clauses as changed, so they must already be
    // empty when the window reads them.
    c.text.clear();
    c.clauses.clear();
    c.cursor = 0;
    c.composing = false;
    // The number travels as wParam and is what the window hands to TakeImeResult. The end message
    // follows, so the result is announced while the window still counts the composition as
    // running.
    PostWindowMessage(w, kMsgImeComposition, c.lastNumber,
                      LParam(kImeResultText | kImeCompositionText | kImeCursor | kImeClauses));
    PostWindowMessage(w, kMsgImeEndComposition, 0, 0);
}

// The Shift-JIS byte length of the first chars characters of UTF-8 text.
int SjisBytesOfPrefix(const char* utf8, int chars) {
    // SDL counts in characters, the window in Shift-JIS bytes. The walk finds where the prefix
    // ends in UTF-8, and converting just that prefix gives its length: one hiragana is 3 bytes in
    // UTF-8 and gives 2. A count past the end stops at the terminator; 0 or less gives 0.
    const char* p = utf8;
    for (int n = 0; *p && n < chars; ++n) {
        // Steps over the lead byte; the loop below then skips the continuation bytes, whose top
        // bits are 10.
        ++p;
        while ((uint8_t(*p) & 0xC0) == 0x80) ++p;
    }
    return int(Utf8ToShiftJisForDisplay(std::string_view(utf8, size_t(p - utf8))).size());
}

}  // namespace

// ---------------------------------------------------------------- shared with the window module

void TakeInTextEditing(QvWindow* w, const char* utf8, int start, int length) {
    std::lock_guard<std::mutex> g(g_ime.mutex);
    // While the tests drive the window, what the desktop composes must not mix with it.
    if (g_ime.fake) return;
    std::string sjis = Utf8ToShiftJisForDisplay(utf8);
    int from = SjisBytesOfPrefix(utf8, start);
    std::vector<int> clauses;
    if (length > 0) {
        // The selection is the clause being converted: the text before and after it are clauses too.
        int to = SjisBytesOfPrefix(utf8, start + length);
        // With three two-byte characters and the second selected, from is 2, to is 4 and the size
        // is 6, which gives {0, 2, 4, 6}.
        clauses.push_back(0);
        // Only an end beyond the last one is added, so no clause is empty: a selection at the
        // start has from 0, which is skipped, and the table becomes {0, 2, 6}.
        for (int end : {from, to, int(sjis.size())})
            if (end > clauses.back()) clauses.push_back(end);
    }
    ImeContext& c = ContextOf(w);
    // The desktop's input method never says it is open; that it composes says so. The window
    // is told once, as an open-status notice, so that the engine draws the composition.
    if (w->imeEnabled && !c.closed && !c.openTold) {
        // Posted ahead of Compose, so the window hears that the input method is open before the
        // composition starts.
        c.openTold = true;
        PostWindowMessage(w, kMsgImeNotify, kImeNoticeSetOpenStatus, 0);
    }
    Compose(w, c, sjis, from, clauses);
}

// True when the text became the result of a composition. Without a composition, with the input
// method off or with the fake on, it returns false and changes no composition state.
bool TakeInCommittedText(QvWindow* w, const char* utf8) {
    std::lock_guard<std::mutex> g(g_ime.mutex);
    ImeContext& c = ContextOf(w);
    if (g_ime.fake || !c.composing || !w->imeEnabled) return false;
    Commit(w, c, Utf8ToShiftJisForDisplay(utf8));
    return true;
}

// Forgets the composition without telling the window, unlike CancelImeComposition, which posts the
// end message. Committed texts still waiting in pending are kept for their messages.
void DropImeComposition(QvWindow* w) {
    std::lock_guard<std::mutex> g(g_ime.mutex);
    ImeContext& c = ContextOf(w);
    c.composing = false;
    c.text.clear();
    c.clauses.clear();
    c.cursor = 0;
    c.candidates.clear();
    // SDL is called on the video thread only; from another thread just the context is emptied.
    if (OnVideoThread()) SDL_ClearComposition();
}

// Unread commits, candidates and the open status go with the context. Any later call for the same
// window makes a fresh one.
void ForgetImeContext(QvWindow* w) {
    std::lock_guard<std::mutex> g(g_ime.mutex);
    auto& list = g_ime.contexts;
    list.erase(std::remove_if(list.begin(), list.end(), [w](const ImeContext& c) { return c.window == w; }),
               list.end());
}

// ---------------------------------------------------------------- reading

int GetImeCompositionText(Window* window, char* out, int size) {
    QvWindow* w = Live(window);
    if (!w || !out || size < 0) return -1;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    const std::string& text = ContextOf(w).text;
    // A short buffer gets the first size bytes, which may end inside a two-byte character; the
    // count returned is what was copied, not the full length.
    int n = std::min(size, int(text.size()));
    memcpy(out, text.data(), size_t(n));
    return n;
}

int TakeImeResult(Window* window, uint32_t number, char* out, int size) {
    QvWindow* w = Live(window);
    if (!w || !out || size < 0) return -1;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    ImeContext& c = ContextOf(w);
    // Must come before the loop: no entry has number 0, so the loop would empty the queue looking
    // for it.
    if (number == 0) return 0;
    // Older ones were never asked for (their messages went elsewhere): let them go.
    while (!c.pending.empty() && c.pending.front().first != number) c.pending.pop_front();
    // With 5, 6 and 7 waiting and 6 asked for, 5 is dropped, 6 is given and 7 stays.
    if (c.pending.empty()) return 0;
    const std::string& text = c.pending.front().second;
    int n = std::min(size, int(text.size()));
    memcpy(out, text.data(), size_t(n));
    // Removed even when the buffer took only part of it. The copy comes first, since text refers
    // to the entry that goes away here.
    c.pending.pop_front();
    return n;
}

int GetImeCursor(Window* window) {
    QvWindow* w = Live(window);
    if (!w) return -1;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    return ContextOf(w).cursor;
}

int GetImeClauses(Window* window, int* out, int maxCount) {
    QvWindow* w = Live(window);
    if (!w || !out) return 0;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    const std::vector<int>& clauses = ContextOf(w).clauses;
    // A negative maxCount counts as 0; a table longer than the buffer loses its last entries.
    int n = std::clamp(int(clauses.size()), 0, std::max(maxCount, 0));
    std::copy_n(clauses.begin(), n, out);
    return n;
}

int GetImeCandidateList(Window* window, uint8_t* out, int size) {
    QvWindow* w = Live(window);
    if (!w) return 0;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    const ImeContext& c = ContextOf(w);
    if (c.candidates.empty() || c.candidateFault == 1) return 0;
    int count = int(c.candidates.size());
    // The strings start after the header and one offset word each. For "ab" and "c" that is (3 +
    // 2) * 4 = 20, plus 3 and 2 bytes with terminators, 25 in all; the offsets are 20 and 23.
    int total = (kImeCandidateHeaderWords + count) * 4;
    for (const std::string& s : c.candidates) total += int(s.size()) + 1;
    // A null or short buffer is a question for the size. It is answered before the fault below, so
    // with fault 2 the size looks normal and only the read itself fails.
    if (!out || size < total) return total;
    if (c.candidateFault == 2) return 0;
    // Writes the lowest byte first by hand, so the block has the same layout whatever the byte
    // order or the alignment of out.
    auto put = [out](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, uint32_t(total));
    put(4, uint32_t(count));
    put(8, uint32_t(c.selection));
    int at = (kImeCandidateHeaderWords + count) * 4;
    for (int i = 0; i < count; ++i) {
        put((kImeCandidateHeaderWords + i) * 4, uint32_t(at));
        memcpy(out + at, c.candidates[size_t(i)].c_str(), c.candidates[size_t(i)].size() + 1);
        at += int(c.candidates[size_t(i)].size()) + 1;
    }
    return total;
}

bool GetImeOpenStatus(Window* window) {
    QvWindow* w = Live(window);
    if (!w) return false;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    return w->imeEnabled && !ContextOf(w).closed;
}

uint32_t GetImeConversionMode(Window* window) {
    if (!Live(window)) return 0;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    return g_ime.fake ? g_ime.fakeMode : 0;
}

// ---------------------------------------------------------------- changing

bool SetImeOpenStatus(Window* window, bool open) {
    QvWindow* w = Live(window);
    if (!w) return false;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    ImeContext& c = ContextOf(w);
    // No change means success without a notice.
    if (c.closed == !open) return true;
    c.closed = !open;
    // The notice below replaces the one TakeInTextEditing would post at the first composition. It
    // is the same for opening and closing: the window learns which by GetImeOpenStatus.
    c.openTold = true;
    PostWindowMessage(w, kMsgImeNotify, kImeNoticeSetOpenStatus, 0);
    return true;
}

bool CancelImeComposition(Window* window) {
    QvWindow* w = Live(window);
    if (!w) return false;
    {
        // The inner block releases the mutex before SDL is called.
        std::lock_guard<std::mutex> g(g_ime.mutex);
        Compose(w, ContextOf(w), std::string(), 0, {});
    }
    if (OnVideoThread()) SDL_ClearComposition();
    return true;
}

bool SetImeComposition(Window* window, const char* sjis, int length) {
    QvWindow* w = Live(window);
    if (!w || !sjis || length < 0) return false;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    if (!g_ime.fake) return false;
    // The length is counted without a terminator. The cursor goes to the end and the whole text is
    // one clause; length 0 ends the composition.
    std::string text(sjis, size_t(length));
    return Compose(w, ContextOf(w), text, length, {});
}

bool SetImeCandidatePage(Window* window, int pageSize, int pageStart) {
    QvWindow* w = Live(window);
    if (!w) return false;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    if (!g_ime.fake) return false;
    ImeContext& c = ContextOf(w);
    c.pageSize = pageSize;
    c.pageStart = pageStart;
    return true;
}

bool SetImeTextRect(Window* window, const Rect& rect) {
    QvWindow* w = Live(window);
    if (!w) return false;
    // Only the video thread passes the place on to SDL; from other threads the call does nothing
    // and still returns true.
    if (OnVideoThread()) {
        Point at = ClientToDesktop(w, rect.left, rect.top);
        SDL_Rect r{at.x, at.y, rect.right - rect.left, rect.bottom - rect.top};
        SDL_SetTextInputRect(&r);
    }
    return true;
}

// ---------------------------------------------------------------- the fake input method

void UseFakeIme(bool on) {
    std::lock_guard<std::mutex> g(g_ime.mutex);
    g_ime.fake = on;
    g_ime.fakeMode = 0;
    // Switching either way starts every window afresh and posts nothing, so a window in the middle
    // of a composition is not told that it is gone.
    g_ime.contexts.clear();
}

bool FakeImeCompose(Window* window, const std::string& sjis, int cursorBytes,
                    const std::vector<int>& clauses) {
    QvWindow* w = Live(window);
    if (!w) return false;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    return g_ime.fake && Compose(w, ContextOf(w), sjis, cursorBytes, clauses);
}

bool FakeImeCommit(Window* window, const std::string& sjis) {
    QvWindow* w = Live(window);
    if (!w) return false;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    // Commit does not look at imeEnabled itself, so the test belongs here.
    if (!g_ime.fake || !w->imeEnabled) return false;
    Commit(w, ContextOf(w), sjis);
    return true;
}

bool FakeImeShowCandidates(Window* window, const std::vector<std::string>& sjis, int selection) {
    QvWindow* w = Live(window);
    if (!w) return false;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    if (!g_ime.fake || !w->imeEnabled) return false;
    ImeContext& c = ContextOf(w);
    // A list made to fail counts as shown, so a good list after it is a change and not an opening.
    bool wasShown = !c.candidates.empty() || c.candidateFault;
    c.candidates = sjis;
    c.selection = selection;
    c.candidateFault = 0;
    // An empty list posts the close notice even when none was shown.
    uint32_t notice = sjis.empty() ? kImeNoticeCloseCandidate
                                   : (wasShown ? kImeNoticeChangeCandidate : kImeNoticeOpenCandidate);
    PostWindowMessage(w, kMsgImeNotify, notice, 0);
    return true;
}

bool FakeImeFailCandidates(Window* window, bool sizeZero) {
    QvWindow* w = Live(window);
    if (!w) return false;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    if (!g_ime.fake) return false;
    ImeContext& c = ContextOf(w);
    // GetImeCandidateList gives 0 at once for an empty list, so fault 2 needs some entry to report
    // a size for: "?" makes (3 + 1) * 4 + 2 = 18 bytes.
    if (c.candidates.empty()) c.candidates = {"?"};
    c.candidateFault = sizeZero ? 1 : 2;
    PostWindowMessage(w, kMsgImeNotify, kImeNoticeChangeCandidate, 0);
    return true;
}

void FakeImeSetConversionMode(uint32_t mode) {
    std::lock_guard<std::mutex> g(g_ime.mutex);
    g_ime.fakeMode = mode;
}

bool FakeImeCandidatePage(Window* window, int* pageSize, int* pageStart) {
    QvWindow* w = Live(window);
    if (!w) return false;
    std::lock_guard<std::mutex> g(g_ime.mutex);
    const ImeContext& c = ContextOf(w);
    // The size stays -1 until SetImeCandidatePage stores one. Either out pointer may be null when
    // the caller wants only the other value.
    if (c.pageSize < 0) return false;
    if (pageSize) *pageSize = c.pageSize;
    if (pageStart) *pageStart = c.pageStart;
    return true;
}

}  // namespace plat
