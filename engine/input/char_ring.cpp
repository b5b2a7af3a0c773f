// The typed-character ring: every byte the user types (the window's characters, the control
// codes of the editing keys and the input method's results) waits here for the key-input
// lines or the program; its readers, waits and flush, and the character and byte counts of
// Shift-JIS text.
#include <cstring>

#include "app/main_window.h"
#include "app/subsystem_hooks.h"
#include "app/message_loop.h"
#include "base/entry.h"
#include "base/log.h"
#include "base/text_routines.h"
#include "input/input_devices.h"
#include "platform/system/system.h"

namespace {

// ---------------------------------------------------------------- records

constexpr int kRingSlots = 1025;  // one slot always stays free: 1024 bytes are held at most
constexpr uint8_t kDamagedByte = 0xFF;
constexpr const char* kDamagedText = "文字バッファエラー\n";

struct InputCharRing {
    uint8_t bytes[kRingSlots];
    int read;
    int write;
};

// {virtual key, control code}: the editing keys that reach the ring as codes of their own.
struct ControlCode {
    uint8_t vk;
    uint8_t code;
};
const ControlCode kControlCodes[] = {
    {0x2E, 0x10},  // Delete
    {0x25, 0x1D},  // Left
    {0x27, 0x1C},  // Right
    {0x26, 0x1E},  // Up
    {0x28, 0x1F},  // Down
};

// ---------------------------------------------------------------- state

InputCharRing g_ring;

// ---------------------------------------------------------------- helpers

int Next(int index) {
    return index + 1 == kRingSlots ? 0 : index + 1;
}
int Previous(int index) {
    return index == 0 ? kRingSlots - 1 : index - 1;
}
bool RingEmpty() {
    return g_ring.read == g_ring.write;
}

bool IsLeadByte(const char* p) {
    return CheckMultiByteLeadChar_NoLock(p, GetDoubleByteRule_NoLock()) != 0;
}

// The oldest byte, taken off the ring when remove is set.
uint8_t TakeOldest(int remove) {
    uint8_t byte = g_ring.bytes[g_ring.read];
    if (remove) g_ring.read = Next(g_ring.read);
    return byte;
}

}  // namespace

// ---------------------------------------------------------------- bodies

int ResetCharCodeBuffer() {
    WriteLogText("文字コードバッファの初期化を行います... ");
    memset(&g_ring, 0, sizeof g_ring);
    ResetImeState();
    ResetKeyInputLines();
    hook::ResetKeyInputDrawing_NoLock();
    WriteLogText("完了しました\n");
    return 0;
}

int IsInputCharBufferFull_NoLock() {
    return Next(g_ring.write) == g_ring.read ? 1 : 0;
}

int PushInputChar_NoLock(int byte) {
    if (IsInputCharBufferFull_NoLock()) return -1;
    g_ring.bytes[g_ring.write] = uint8_t(byte);
    g_ring.write = Next(g_ring.write);
    return 0;
}

int FlushInputCharRing_NoLock() {
    // Characters still queued as messages are pumped in and go with the rest.
    while (ProcessMessage_NoLock() == 0 && !RingEmpty()) {
        uint8_t byte = TakeOldest(1);
        if (byte == kDamagedByte) WriteLogText(kDamagedText);
        if (byte == 0) break;
    }
    g_ring.read = g_ring.write = 0;
    return 0;
}

char ReadInputChar_NoLock(int remove) {
    if (RingEmpty()) return 0;
    uint8_t byte = TakeOldest(remove);
    if (byte == kDamagedByte) WriteLogText(kDamagedText);
    return char(byte);
}

namespace {

// One pass of a wait for a typed character: a millisecond with the lock let go, so that the
// program's other threads run on while the player types, then the messages; false at the end.
bool NextCharPass() {
    WaitOutsideLibraryLock([] { plat::SleepMs(1); });
    return ProcessMessage_NoLock() == 0;
}

}  // namespace

char AwaitInputChar_NoLock(int remove) {
    if (ProcessMessage_NoLock() != 0) return 0;
    bool waited = false;
    for (;;) {
        if (!RingEmpty()) {
            // A zero byte is no character: it is passed over rather than waited on.
            uint8_t byte = TakeOldest(1);
            if (byte != 0) {
                if (!remove) g_ring.read = Previous(g_ring.read);
                if (byte == kDamagedByte) WriteLogText(kDamagedText);
                if (waited) ForgetConsumedPresses_NoLock();
                return char(byte);
            }
            continue;
        }
        if (!NextCharPass()) return 0;
        waited = true;
    }
}

int ReadInputCharMultiByte_NoLock(char* out, int remove) {
    if (!out) return -1;
    out[0] = out[1] = 0;
    if (RingEmpty()) return 0;
    out[0] = char(TakeOldest(1));
    int result = 1;
    if (!IsInputControlCode_NoLock(uint8_t(out[0])) && IsLeadByte(out)) {
        if (RingEmpty()) {
            // The trail byte has not arrived yet: the lead waits for it.
            g_ring.read = Previous(g_ring.read);
            return 0;
        }
        out[1] = char(TakeOldest(remove));
        result = 2;
    }
    if (!remove) g_ring.read = Previous(g_ring.read);
    return result;
}

int AwaitInputCharMultiByte_NoLock(char* out, int remove) {
    if (ProcessMessage_NoLock() != 0) return 0;
    bool waited = false;
    for (;;) {
        int n = ReadInputCharMultiByte_NoLock(out, remove);
        if (n == 1 && out[0] == 0) {
            // A zero byte is no character: it is passed over rather than returned or waited on.
            if (!remove) g_ring.read = Next(g_ring.read);
            continue;
        }
        if (n != 0) {
            if (waited) ForgetConsumedPresses_NoLock();
            return n;
        }
        if (!NextCharPass()) return 0;
        waited = true;
    }
}

int IsInputControlCode_NoLock(int byte) {
    for (const ControlCode& c : kControlCodes)
        if (c.code == (byte & 0xFF)) return 1;
    return 0;
}

int CharCountToByteCount_NoLock(const char* text, int chars) {
    if (!text || chars <= 0) return 0;
    int bytes = 0;
    for (int n = 0; n < chars && text[bytes] != 0; ++n)
        bytes += IsLeadByte(text + bytes) && text[bytes + 1] ? 2 : 1;
    return bytes;
}

int ByteCountToCharCount_NoLock(const char* text, int bytes) {
    if (!text || bytes < 1) return 0;
    int walked = 0, chars = 0;
    while (walked < bytes && text[walked] != 0) {
        walked += IsLeadByte(text + walked) && text[walked + 1] ? 2 : 1;
        ++chars;
    }
    return chars;
}
