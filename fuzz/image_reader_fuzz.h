// What the image reader fuzz targets share: the input as a memory stream, one decode, and the
// checks that a decoded image's rows are all readable and that no tracked block is left over.
// Pictures are limited to 256 KiB of pixels: a few bytes of run-length or compressed data may
// declare hundreds of megabytes, which the readers rightly accept but which would take each
// such input far longer than the checks need.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "QvLib.h"
#include "base/memory.h"
#include "base/stream.h"
#include "image/graph_image.h"

inline int FuzzImageDecode(int (*decode)(StreamData*, GraphImage*), const uint8_t* data, size_t size) {
    static const int64_t limit = [] {
        SetImageReaderByteLimit_NoLock(int64_t(256) << 10);
        return ImageReaderByteLimit();
    }();
    (void)limit;
    if (size > (size_t(1) << 24)) return 0;
    const int blocksBefore = GetAllocCount_NoLock();
    MemStream* memory = OpenMemStream_NoLock(data, int(size));
    if (!memory) return 0;
    StreamData stream = MakeMemStreamData(memory);
    GraphImage image{};
    if (decode(&stream, &image) == 0) {
        // Every byte of every row must be inside the pixel block.
        const uint8_t* pixels = static_cast<const uint8_t*>(image.pixels);
        const size_t rowBytes = size_t(image.width) * image.format.bytesPerPixel;
        if (!pixels || image.width <= 0 || image.height <= 0 || image.pitch < rowBytes) abort();
        volatile uint8_t sum = 0;
        for (int y = 0; y < image.height; ++y)
            for (size_t x = 0; x < rowBytes; ++x) sum = uint8_t(sum + pixels[size_t(y) * image.pitch + x]);
        FreeGraphImage_NoLock(&image);
    }
    CloseMemStream_NoLock(memory);
    if (GetAllocCount_NoLock() != blocksBefore) {
        fprintf(stderr, "tracked blocks left after the decode: %d\n", GetAllocCount_NoLock() - blocksBefore);
        abort();
    }
    return 0;
}
