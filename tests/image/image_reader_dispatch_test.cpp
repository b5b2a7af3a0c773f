// Every test picture through the image-loader table: each is taken by its own reader (no reader
// earlier in the table claims another kind's file) and comes out as that reader makes it.
#include <algorithm>
#include <filesystem>

#include "image/image_reader_test_support.h"

namespace image_reader_dispatch_test {

using namespace qvtest;

namespace {

// Decodes each picture twice, once with the reader chosen by its file extension and once through
// the loader table, and requires the same result code, format, size and pixel bytes. The extension
// lookup also filters the picture directory, since names it doesn't know give null and are
// skipped. A last test feeds the table a raw file built in memory.
ImageLoader ReaderFor(const std::string& name) {
    const std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "bmp") return DecodeBmpImage;
    if (ext == "png") return DecodePngImage;
    if (ext == "jpg") return DecodeJpegImage;
    if (ext == "tga") return DecodeTgaImage;
    if (ext == "dds") return DecodeDdsImage;
    return nullptr;
}

std::vector<std::string> PictureNames() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QV_TEST_DATA_DIR) + "/pictures")) {
        const std::string name = entry.path().filename().string();
        if (ReaderFor(name)) names.push_back(name);
    }
    // Directory iteration has no fixed order; sorting keeps runs and failure traces comparable.
    std::sort(names.begin(), names.end());
    return names;
}

class ImageReaderDispatchTest : public ImageReaderTest {};

TEST_F(ImageReaderDispatchTest, EveryPictureIsTakenByItsOwnReader) {
    const std::vector<std::string> names = PictureNames();
    // Guards against a nearly empty directory, where the loop would pass having checked little.
    ASSERT_GE(names.size(), 30u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Bytes bytes = ReadPicture(name);
        GraphImage own, loaded;
        const int ownResult = DecodeBytes(ReaderFor(name), bytes, &own);
        VectorStream stream(bytes);
        // DecodeBytes clears its image before decoding; this direct call has to do so itself.
        memset(&loaded, 0, sizeof loaded);
        const int loadedResult = LoadGraphImageFromStream_NoLock(stream.data(), &loaded);
        // Greyscale TGA and CMYK JPEG are kinds no reader takes.
        const bool refused = name == "tga_grey.tga" || name == "jpeg_cmyk.jpg";
        EXPECT_EQ(ownResult, refused ? -1 : 0);
        ASSERT_EQ(loadedResult, ownResult);
        if (ownResult != 0) continue;
        EXPECT_EQ(loaded.format.bitDepth, own.format.bitDepth);
        EXPECT_EQ(loaded.width, own.width);
        // Height and pitch must match before memcmp, which reads pitch times height bytes from
        // both buffers.
        ASSERT_EQ(loaded.height, own.height);
        ASSERT_EQ(loaded.pitch, own.pitch);
        EXPECT_EQ(memcmp(loaded.pixels, own.pixels, size_t(own.pitch) * own.height), 0);
        ReleaseImage(&own);
        ReleaseImage(&loaded);
    }
}

TEST_F(ImageReaderDispatchTest, RawBgraFileIsTakenByItsReader) {
    Bytes bytes = {'B', 'G', 'R', 'A', 8, 8, 8, 8, 1, 0, 0, 0, 1, 0, 0, 0, 10, 20, 30, 40};
    VectorStream stream(bytes);
    GraphImage image{};
    ASSERT_EQ(LoadGraphImageFromStream_NoLock(stream.data(), &image), 0);
    // The last four bytes are stored blue, green, red, alpha, so 10, 20, 30, 40 reads back as red
    // 30 and blue 10.
    EXPECT_EQ(PixelAt(image, 0, 0), (Rgba{30, 20, 10, 40}));
    ReleaseImage(&image);
}

}  // namespace

}  // namespace image_reader_dispatch_test
