// Key-input lines: up to twenty one-line editors with handles, each with a maximum length and
// its restrictions (cancel allowed, single-byte only, numbers only). The active line takes the
// typed characters from the ring at every message pass: insertion at the cursor, Backspace,
// Delete, Left, Right, Enter to finish and Escape to cancel.
#include <climits>
#include <cstring>

#include "app/main_window.h"
#include "base/handle_check.h"
#include "base/memory.h"
#include "base/text_routines.h"
#include "input/input_devices.h"

namespace {

// ---------------------------------------------------------------- records

constexpr int kLineSlots = 20;
constexpr int kHandleTypeKeyInput = 10;
constexpr int kNumberTextSize = 34;

// Positions and lengths here count bytes, so a double-byte character takes two of them. A record
// is all zero while its slot is free.
struct KeyInputRecord {
    int used;
    int check;
    // Set by Enter, or by Escape where cancelling is allowed. It stops the update loop from
    // reading more characters until the line is activated again.
    int ended;
    int cancelled;
    int length;
    int maxLength;
    // Byte offset from 0 to length; at length, typed characters are appended.
    int cursor;
    // Owned by the record: maxLength + 1 bytes allocated on creation and released by FreeLine.
    // text[length] holds the terminating zero.
    char* text;
    int cancelAllowed;
    int singleByteOnly;
    int numbersOnly;
};

// What an editing byte does to the line.
enum class Edit { Insert, Backspace, Delete, Left, Right, Enter, Escape, Ignore };
struct EditByte {
    uint8_t byte;
    Edit edit;
};
const EditByte kEditBytes[] = {
    {0x08, Edit::Backspace}, {0x10, Edit::Delete}, {0x1D, Edit::Left},   {0x1C, Edit::Right},
    {0x0D, Edit::Enter},     {0x1B, Edit::Escape}, {0x09, Edit::Ignore}, {0x1E, Edit::Ignore},
    {0x1F, Edit::Ignore},    {0x00, Edit::Ignore},  // a zero byte would cut the text short
};

// ---------------------------------------------------------------- state

struct KeyInputState {
    KeyInputRecord lines[kLineSlots];
    // Holds a whole handle, not a slot index, so it goes through the same LineOf checks as a
    // caller's handle.
    int active;  // -1 none
    uint32_t lastInputTime;
    int cursorVisible;
};
KeyInputState g_lines{{}, -1, 0, 1};
// Kept apart from the lines' state, which the input start empties.
HandleCheckCounter g_lineChecks;

// ---------------------------------------------------------------- helpers

int MakeHandle(int slot, int check) {
    // The slot fills the low 16 bits, the check starts at bit 16 and the type at bit 27. Slot 3
    // with check 5 gives 0x50050003.
    return slot | (check | kHandleTypeKeyInput << 11) << 16;
}

// Resolves a handle to its record. The check must match as well as the slot, so a handle kept
// after its line was deleted does not reach a later line in that slot that has another check.
KeyInputRecord* LineOf(int handle) {
    if (handle < 0 || ((handle >> 27) & 0xF) != kHandleTypeKeyInput) return nullptr;
    int slot = handle & 0xFFFF;
    if (slot >= kLineSlots) return nullptr;
    KeyInputRecord& line = g_lines.lines[slot];
    return line.used && line.check == ((handle >> 16) & (kHandleCheckLimit - 1)) ? &line : nullptr;
}

int LeadByteAt(const char* p) {
    return CheckMultiByteLeadChar_NoLock(p, GetDoubleByteRule_NoLock());
}

// The size of the character at byte position at: 2 for a whole double-byte character.
int CharSizeAt(const char* text, int at) {
    // A lead byte standing right before the terminator counts as one byte; otherwise a step over
    // it would pass the end of the text.
    return LeadByteAt(text + at) && text[at + 1] ? 2 : 1;
}

// Where the character before position end starts, found by walking from the first byte: a
// trail byte may look like a lead byte, so looking back alone could split a character.
int PreviousCharStart(const char* text, int end) {
    // With a one-byte character followed by a double-byte one and end 3, the walk goes from 0 to
    // 1, sees that the next step reaches 3, and returns 1. An end of 0 returns 0.
    int at = 0;
    for (int next; (next = at + CharSizeAt(text, at)) < end;) at = next;
    return at;
}

void RemoveBytes(KeyInputRecord& line, int at, int count) {
    // The extra byte carries the terminator along: removing 2 bytes at 1 from a length of 5 moves
    // 3 bytes, two of text and the zero.
    memmove(line.text + at, line.text + at + count, size_t(line.length - at - count + 1));
    line.length -= count;
}

bool Refused(const KeyInputRecord& line, const char* c, int n) {
    if (line.numbersOnly) {
        bool digit = n == 1 && c[0] >= '0' && c[0] <= '9';
        bool sign = n == 1 && c[0] == '-' && line.cursor == 0;
        if (!digit && !sign) return true;
    }
    if (line.singleByteOnly && n == 2) return true;
    // Insert relies on this: because n fits an empty line, its trimming loop must stop by the time
    // length reaches 0.
    return n > line.maxLength;
}

// With maxLength 4, text "abcd" and the cursor at 1, typing X drops the d and gives "aXbc" with
// the cursor at 2. With the cursor at 4 the result is "abcX", so typing at the end of a full line
// replaces its last character.
void Insert(KeyInputRecord& line, const char* c, int n) {
    if (Refused(line, c, n)) return;
    // A full line gives up its last characters for the new one.
    while (line.length + n > line.maxLength) {
        int last = PreviousCharStart(line.text, line.length);
        int size = line.length - last;
        bool cursorAtEnd = line.cursor == line.length;
        line.text[last] = 0;
        line.length = last;
        if (cursorAtEnd) line.cursor -= size;
        if (line.cursor > line.length) line.cursor = line.length;
    }
    // Opens a gap of n bytes and shifts the tail together with its terminator. The ranges overlap,
    // hence memmove.
    memmove(line.text + line.cursor + n, line.text + line.cursor, size_t(line.length - line.cursor + 1));
    memcpy(line.text + line.cursor, c, size_t(n));
    line.cursor += n;
    line.length += n;
}

Edit EditOf(uint8_t byte) {
    for (const EditByte& e : kEditBytes)
        if (e.byte == byte) return e.edit;
    // Bytes missing from the table are text, including the first byte of a double-byte character.
    return Edit::Insert;
}

void Apply(KeyInputRecord& line, const char* c, int n) {
    switch (EditOf(uint8_t(c[0]))) {
        case Edit::Backspace:
            if (line.cursor > 0) {
                int start = PreviousCharStart(line.text, line.cursor);
                int size = line.cursor - start;
                line.cursor = start;
                RemoveBytes(line, start, size);
            }
            break;
        case Edit::Delete:
            if (line.cursor < line.length) RemoveBytes(line, line.cursor, CharSizeAt(line.text, line.cursor));
            break;
        case Edit::Left:
            if (line.cursor > 0) line.cursor = PreviousCharStart(line.text, line.cursor);
            break;
        case Edit::Right:
            if (line.cursor < line.length) line.cursor += CharSizeAt(line.text, line.cursor);
            break;
        case Edit::Enter:
            line.ended = 1;
            break;
        case Edit::Escape:
            // Where cancelling is not allowed, the Escape is used up without effect.
            if (line.cancelAllowed) line.cancelled = line.ended = 1;
            break;
        case Edit::Ignore:
            break;
        case Edit::Insert:
            Insert(line, c, n);
            break;
    }
}

// Text that is too long is refused whole, never shortened, and the line keeps what it had. Only
// the length is checked here; the typing restrictions are applied in Insert.
int StoreText(int handle, const char* text) {
    KeyInputRecord* line = LineOf(handle);
    if (!line || !text) return -1;
    int length = int(strlen(text));
    if (length > line->maxLength) return -1;
    memcpy(line->text, text, size_t(length) + 1);
    line->length = line->cursor = length;
    RestartKeyInputCursorBlink();
    return 0;
}

void FreeLine(KeyInputRecord& line) {
    FreeTracked_NoLock(line.text);
    memset(&line, 0, sizeof line);
}

}  // namespace

// ---------------------------------------------------------------- bodies

void RestartKeyInputCursorBlink() {
    g_lines.lastInputTime = plat::InputClock();
    g_lines.cursorVisible = 1;
}

void ResetKeyInputLines() {
    // The texts must be freed before the state is overwritten, which would lose their pointers.
    for (KeyInputRecord& line : g_lines.lines)
        if (line.used) FreeLine(line);
    g_lines = KeyInputState{{}, -1, 0, 1};
}

int CreateKeyInputHandle_NoLock(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly) {
    if (maxLength < 0 || maxLength == INT_MAX) return -1;  // the text needs one byte more
    int slot = 0;
    while (slot < kLineSlots && g_lines.lines[slot].used) ++slot;
    if (slot == kLineSlots) return -1;
    KeyInputRecord& line = g_lines.lines[slot];
    memset(&line, 0, sizeof line);
    line.text = static_cast<char*>(AllocTrackedZero_NoLock(maxLength + 1, __FILE__, __LINE__));
    if (!line.text) return -1;
    line.cancelAllowed = cancelAllowed;
    line.singleByteOnly = singleByteOnly;
    line.numbersOnly = numbersOnly;
    line.maxLength = maxLength;
    // Set only once the text is allocated, so a failed allocation leaves the slot free.
    line.used = 1;
    line.check = int(g_lineChecks.Take());
    SetImeEnabled_NoLock(1);
    // What was typed before the line existed is not for it.
    FlushInputCharRing_NoLock();
    return MakeHandle(slot, line.check);
}

int DeleteKeyInputHandle_NoLock(int handle) {
    KeyInputRecord* line = LineOf(handle);
    if (!line) return -1;
    FreeLine(*line);
    if (handle == g_lines.active) g_lines.active = -1;
    // The IME stays enabled while at least one line remains and is turned off with the last.
    for (const KeyInputRecord& other : g_lines.lines)
        if (other.used) return 0;
    SetImeEnabled_NoLock(0);
    return 0;
}

int DeleteAllKeyInputHandles_NoLock() {
    for (int slot = 0; slot < kLineSlots; ++slot) {
        const KeyInputRecord& line = g_lines.lines[slot];
        // Going through the single delete also turns the IME off after the last line.
        if (line.used == 1) DeleteKeyInputHandle_NoLock(MakeHandle(slot, line.check));
    }
    g_lines.active = -1;
    return 0;
}

int ActivateKeyInputHandle_NoLock(int handle) {
    KeyInputRecord* line = LineOf(handle);
    if (!line) return -1;
    g_lines.active = handle;
    // A finished line can be edited again; its text and cursor stay as they were.
    line->ended = line->cancelled = 0;
    RestartKeyInputCursorBlink();
    return 0;
}

int GetKeyInputHandleState_NoLock(int handle) {
    KeyInputRecord* line = LineOf(handle);
    if (!line) return -1;
    // Tested first because cancelling sets ended too.
    if (line->cancelled) return 2;
    return line->ended ? 1 : 0;
}

int UpdateKeyInputHandles_NoLock() {
    // Runs ahead of the active-line test, so it proceeds even when no line is active.
    RunImeReopenSequence_NoLock();
    if (g_lines.active == -1) return 0;
    KeyInputRecord* line = LineOf(g_lines.active);
    if (!line) return -1;
    // A finished line leaves what is typed next in the ring.
    char c[2];
    for (int n; !line->ended && (n = ReadInputCharMultiByte_NoLock(c, 1)) != 0;) {
        RestartKeyInputCursorBlink();
        Apply(*line, c, n);
    }
    return 0;
}

int StoreKeyInputText_NoLock(const char* text, int handle) {
    return StoreText(handle, text);
}

int StoreKeyInputNumber_NoLock(int value, int handle) {
    char text[kNumberTextSize];
    // Fails like any text that does not fit: 1234 is refused by a line with maxLength 3.
    return StoreText(handle, IntToStr(value, text, 10));
}

int FetchKeyInputText_NoLock(char* destination, int handle) {
    KeyInputRecord* line = LineOf(handle);
    if (!line || !destination) return -1;
    // The destination needs room for the text and its zero, at most maxLength + 1 bytes.
    memcpy(destination, line->text, size_t(line->length) + 1);
    return 0;
}

int FetchKeyInputNumber_NoLock(int handle) {
    KeyInputRecord* line = LineOf(handle);
    if (!line) return -1;
    return StrToInt(line->text);
}

bool GetKeyInputLineView_NoLock(int handle, KeyInputLineView* out) {
    KeyInputRecord* line = LineOf(handle);
    if (!line || !out) return false;
    *out = KeyInputLineView{line->text, line->cursor, line->ended, handle == g_lines.active ? 1 : 0};
    return true;
}

int GetActiveKeyInputHandle_NoLock() {
    return g_lines.active;
}

int IsKeyInputCursorVisible_NoLock() {
    return g_lines.cursorVisible;
}

void StepKeyInputCursorBlink_NoLock(int periodMs) {
    uint32_t now = plat::InputClock();
    // The unsigned difference survives a clock wrap: from 0xFFFFFFFB to 5 is 10. Comparing in 64
    // bits keeps a negative period below every elapsed time, so it toggles at each call.
    if (int64_t(now - g_lines.lastInputTime) <= int64_t(periodMs)) return;
    g_lines.cursorVisible = g_lines.cursorVisible == 1 ? 0 : 1;
    // Counting restarts from now, so a long gap between calls gives one toggle and no catching up.
    g_lines.lastInputTime = now;
}
