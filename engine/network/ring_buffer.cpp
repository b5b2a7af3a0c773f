// The growable ring of the framed stream: bytes are appended at the write position and taken
// at the read position, both wrapping at the capacity. A ring only grows, to what is needed and
// half as much again (at least a little slack), so that bytes arriving in many small pieces are
// copied a few times in all rather than once per piece; it keeps its bytes in order when it does.
#include <climits>
#include <cstring>

#include "base/log.h"
#include "base/memory.h"
#include "network/network.h"

namespace {

// Above this a ring is not grown: the allocator's own header must still fit in an int.
constexpr int64_t kMaxRingCapacity = INT_MAX - 4096;

// Copies length bytes of the ring starting at position pos (wrapping) to out.
void CopyOut(const RingBuffer* ring, int pos, int length, uint8_t* out) {
    int first = length < ring->capacity - pos ? length : ring->capacity - pos;
    memcpy(out, ring->buffer + pos, size_t(first));
    memcpy(out + first, ring->buffer, size_t(length - first));
}

}  // namespace

int RingWrapPositions(RingBuffer* ring) {
    if (ring->readPos == ring->capacity) ring->readPos = 0;
    if (ring->writePos == ring->capacity) ring->writePos = 0;
    return 0;
}

int RingReserve(RingBuffer* ring, int need) {
    RingWrapPositions(ring);
    if (need < 0) return -1;
    if (int64_t(ring->capacity) >= int64_t(ring->held) + need) return 0;
    int64_t needed = int64_t(ring->held) + need;
    int64_t wanted = needed + (needed / 2 > kRingSlack ? needed / 2 : kRingSlack);
    if (wanted > kMaxRingCapacity && needed + kRingSlack <= kMaxRingCapacity) wanted = kMaxRingCapacity;
    auto* grown = wanted <= kMaxRingCapacity ? static_cast<uint8_t*>(QvAlloc(size_t(wanted))) : nullptr;
    if (!grown) {
        // The held bytes stay: losing them would tear a frame already begun on the wire.
        WriteLogLineFmt("リングバッファの再確保に失敗しました(確保しようとしたサイズ %lld byte)",
                        (long long)wanted);
        return -1;
    }
    if (ring->held > 0) CopyOut(ring, ring->readPos, ring->held, grown);
    if (ring->buffer) QvFree(ring->buffer);
    ring->buffer = grown;
    ring->capacity = int(wanted);
    ring->readPos = 0;
    ring->writePos = ring->held;
    return 0;
}

int RingAppend(RingBuffer* ring, const void* data, int length) {
    RingWrapPositions(ring);
    if (length < 0 || RingReserve(ring, length) != 0) {
        WriteLogLineFmt("リングバッファへのデータの追加に失敗しました(追加する長さ %d byte)", length);
        return -1;
    }
    if (length == 0) return 0;
    int first = length < ring->capacity - ring->writePos ? length : ring->capacity - ring->writePos;
    memcpy(ring->buffer + ring->writePos, data, size_t(first));
    memcpy(ring->buffer, static_cast<const uint8_t*>(data) + first, size_t(length - first));
    ring->writePos += length;
    if (ring->writePos > ring->capacity) ring->writePos -= ring->capacity;
    ring->held += length;
    return 0;
}

int RingRead(RingBuffer* ring, int length, void* out, int peek) {
    if (length < 0 || ring->held < length) return -1;
    RingWrapPositions(ring);
    if (length == 0) return 0;
    CopyOut(ring, ring->readPos, length, static_cast<uint8_t*>(out));
    if (!peek) {
        ring->readPos += length;
        if (ring->readPos > ring->capacity) ring->readPos -= ring->capacity;
        ring->held -= length;
    }
    return 0;
}

int RingFree(RingBuffer* ring) {
    if (ring->buffer) QvFree(ring->buffer);
    memset(ring, 0, sizeof *ring);
    return 0;
}
