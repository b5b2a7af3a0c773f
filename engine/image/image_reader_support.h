// What the built-in image readers share: whole reads from a StreamData (also from streams that
// count bytes instead of items, as archive members do), the stream's length, little-endian
// loads, the size guard applied before any pixel allocation, and the shape of the log line
// a reader writes when it refuses a file it recognised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QvLib.h"
#include "base/log.h"
#include "image/graph_image.h"

inline uint16_t LoadU16LE(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t LoadU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t LoadI32LE(const uint8_t* p) {
    return int32_t(LoadU32LE(p));
}

// Reads exactly n bytes. Items of one byte make an item count and a byte count the same
// number, and a result of at least n is accepted, so both kinds of stream read whole.
inline bool StreamReadBytes(StreamData* stream, void* buffer, int64_t n) {
    if (n <= 0) return n == 0;
    if (n > INT32_MAX) return false;
    return stream->ops.read(buffer, 1, int(n), stream->user) >= n;
}

// Moves to an absolute position and checks that the stream went there (memory streams clamp
// a seek past their end instead of failing).
inline bool StreamSeekTo(StreamData* stream, int64_t position) {
    if (position < 0 || position > INT32_MAX) return false;
    if (stream->ops.seek(stream->user, int(position), 0) != 0) return false;
    return stream->ops.tell(stream->user) == position;
}

// Length of the stream from its start; the position is put back. -1 when it cannot be told.
inline int64_t StreamLength(StreamData* stream) {
    int here = stream->ops.tell(stream->user);
    if (here < 0 || stream->ops.seek(stream->user, 0, 2) != 0) return -1;
    int end = stream->ops.tell(stream->user);
    if (stream->ops.seek(stream->user, here, 0) != 0 || end < here) return -1;
    return end;
}

// True when an image of this size and row pitch may be allocated (64-bit arithmetic) within
// the readers' byte limit.
inline bool ImageSizeAllowed(int64_t width, int64_t height, int64_t pitch) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide && pitch > 0 &&
           pitch * height <= ImageReaderByteLimit();
}

// The log line of a refused file; always -1, the reader's result.
inline int RefuseImage(const char* kind, const char* reason) {
    WriteLogLineFmt("%s画像の読み込みに失敗しました：%s", kind, reason);
    return -1;
}

// Reasons shared by the readers' log lines.
inline constexpr const char kReasonBadSize[] = "画像の大きさが不正です";
inline constexpr const char kReasonTruncated[] = "データが途中で終わっています";
inline constexpr const char kReasonBadOffset[] = "データの位置が不正です";
inline constexpr const char kReasonUnsupported[] = "対応していない形式です";
inline constexpr const char kReasonBadRuns[] = "ランレングスデータが不正です";
inline constexpr const char kReasonNoMemory[] = "メモリの確保に失敗しました";
