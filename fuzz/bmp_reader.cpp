// Fuzz target: the BMP reader on arbitrary bytes. Run-length files of a few bytes may declare
// pictures of hundreds of megabytes, which the reader rightly accepts; the harness lowers the
// readers' byte limit so each input stays quick.
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int64_t limit = [] {
        SetImageReaderByteLimit_NoLock(int64_t(256) << 10);
        return ImageReaderByteLimit();
    }();
    (void)limit;
    return FuzzImageDecode(DecodeBmpImage, data, size);
}
