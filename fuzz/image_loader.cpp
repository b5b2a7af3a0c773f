// Fuzz target: the image-loader table's dispatch on arbitrary bytes, every built-in reader in
// its order.
#include "image_reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageDecode(LoadGraphImageFromStream_NoLock, data, size);
}
