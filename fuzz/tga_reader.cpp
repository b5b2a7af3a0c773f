// Fuzz target: the TGA reader on arbitrary bytes.
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageDecode(DecodeTgaImage, data, size);
}
