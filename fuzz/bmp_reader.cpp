// Fuzz target: the BMP reader on arbitrary bytes (with the picture-size limit the image
// harnesses share, so run-length files of a few bytes that declare huge pictures stay quick).
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageDecode(DecodeBmpImage, data, size);
}
