// Helpers for the image reader tests: a stream over a byte vector (counting items, or bytes as
// archive members do), the committed test pictures, the colour of a decoded pixel, and a
// fixture that checks each test leaves no tracked block behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "base/memory.h"
#include "image/graph_image.h"
#include "test_support.h"

namespace qvtest {

using Bytes = std::vector<uint8_t>;

// A stream over a byte vector. In item mode a read returns the whole items it copied; in byte
// mode it returns the bytes it copied, as a read of an archive member does.
class VectorStream {
  public:
    enum Mode { kItems, kBytes };
    explicit VectorStream(Bytes bytes, Mode mode = kItems) : bytes_(std::move(bytes)), mode_(mode) {
        data_.ops = StreamOps{Tell, Seek, Read, Eof, Idle, Close};
        data_.user = this;
    }
    StreamData* data() { return &data_; }

  private:
    static VectorStream* Self(void* user) { return static_cast<VectorStream*>(user); }
    static int Tell(void* user) { return int(Self(user)->position_); }
    static int Seek(void* user, int offset, int origin) {
        VectorStream* s = Self(user);
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(s->position_) : int64_t(s->bytes_.size());
        int64_t target = base + offset;
        if (target < 0 || target > int64_t(s->bytes_.size())) return -1;
        s->position_ = size_t(target);
        return 0;
    }
    static int Read(void* buffer, int itemSize, int count, void* user) {
        VectorStream* s = Self(user);
        if (itemSize <= 0 || count <= 0) return 0;
        size_t left = s->bytes_.size() - s->position_;
        size_t want = size_t(itemSize) * size_t(count);
        size_t n = s->mode_ == kBytes ? (want < left ? want : left)
                                      : (want < left ? want : left / itemSize * itemSize);
        memcpy(buffer, s->bytes_.data() + s->position_, n);
        s->position_ += n;
        return int(s->mode_ == kBytes ? n : n / itemSize);
    }
    static int Eof(void* user) { return Self(user)->position_ == Self(user)->bytes_.size(); }
    static int Idle(void*) { return 1; }
    static int Close(void*) { return 0; }

    Bytes bytes_;
    Mode mode_;
    size_t position_ = 0;
    StreamData data_;
};

inline Bytes ReadPicture(const std::string& name) {
    std::string s = ReadFileBytes(std::string(QV_TEST_DATA_DIR) + "/pictures/" + name);
    EXPECT_FALSE(s.empty()) << name;
    return Bytes(s.begin(), s.end());
}

inline int DecodeBytes(ImageLoader decoder, const Bytes& bytes, GraphImage* image,
                       VectorStream::Mode mode = VectorStream::kItems) {
    VectorStream stream(bytes, mode);
    memset(image, 0, sizeof *image);
    return decoder(stream.data(), image);
}

inline void ReleaseImage(GraphImage* image) {
    QvFree(image->pixels);
    memset(image, 0, sizeof *image);
}

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// A channel of a pixel value widened to 8 bits by repeating its bits (31 of 5 bits is 255).
inline int ChannelValue(uint32_t value, uint32_t mask, int fallback) {
    if (mask == 0) return fallback;
    int shift = 0, width = 0;
    while (!((mask >> shift) & 1)) ++shift;
    while (shift + width < 32 && ((mask >> (shift + width)) & 1)) ++width;
    uint32_t v = (value & mask) >> shift;
    if (width >= 8) return int(v >> (width - 8));
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += width) out = (out << width) | v;
    return int(out >> ((8 + width - 1) / width * width - 8));
}

// The colour of a pixel: through the palette for 8-bit images (alpha 255), else by the masks.
inline Rgba PixelAt(const GraphImage& image, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(image.pixels) + size_t(y) * image.pitch +
                       size_t(x) * image.format.bytesPerPixel;
    if (image.format.bytesPerPixel == 1) {
        const PaletteEntry& e = image.format.palette[p[0]];
        return {e.red, e.green, e.blue, 255};
    }
    uint32_t v = 0;
    for (int i = 0; i < image.format.bytesPerPixel; ++i) v |= uint32_t(p[i]) << (8 * i);
    const ColorFormat& f = image.format;
    return {ChannelValue(v, f.redMask, 0), ChannelValue(v, f.greenMask, 0), ChannelValue(v, f.blueMask, 0),
            ChannelValue(v, f.alphaMask, 255)};
}

inline bool Near(const Rgba& a, const Rgba& b, int tolerance) {
    auto close = [&](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b) && close(a.a, b.a);
}

inline bool LogHasRefusal(const char* kind) {
    return ReadLog().find(std::string(kind) + "画像の読み込みに失敗しました") != std::string::npos;
}

// Every cut of a file shorter than `needed` bytes is refused, with a log line once at least
// `quietBelow` bytes (enough to recognise the kind) are there.
inline void ExpectCutsRefused(ImageLoader decoder, const Bytes& bytes, size_t needed, size_t quietBelow,
                              const char* kind, const std::string& name) {
    for (size_t n = 0; n < needed && n <= bytes.size(); ++n) {
        StartFreshLog();
        GraphImage image;
        const int result = DecodeBytes(decoder, Bytes(bytes.begin(), bytes.begin() + long(n)), &image);
        EXPECT_EQ(result, -1) << name << " cut to " << n << " bytes";
        if (result == 0) ReleaseImage(&image);
        if (n >= quietBelow) {
            EXPECT_TRUE(LogHasRefusal(kind)) << name << " cut to " << n << " bytes";
        }
    }
}

// Each byte changed in turn: the reader decodes an image whose rows fit its pitch, or refuses.
inline void ExpectDamageHandled(ImageLoader decoder, const Bytes& bytes, const std::string& name) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            Bytes damaged = bytes;
            damaged[i] ^= flip;
            GraphImage image;
            if (DecodeBytes(decoder, damaged, &image) != 0) continue;
            EXPECT_NE(image.pixels, nullptr) << name << " byte " << i;
            EXPECT_GE(int64_t(image.pitch), int64_t(image.width) * image.format.bytesPerPixel)
                << name << " byte " << i;
            ReleaseImage(&image);
        }
    }
}

// Every test starts with a fresh log and must leave as many tracked blocks as it found.
class ImageReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartFreshLog();
        blocksBefore_ = GetAllocCount_NoLock();
    }
    void TearDown() override { EXPECT_EQ(GetAllocCount_NoLock(), blocksBefore_) << "tracked blocks leaked"; }

  private:
    int blocksBefore_ = 0;
};

// The 4x2 test picture of the fixtures: eight distinct colours, and the alphas of its RGBA form.
inline const Rgba kPicture[8] = {{255, 0, 0, 255},     {0, 255, 0, 255},  {0, 0, 255, 255},
                                 {255, 255, 255, 255}, {0, 0, 0, 255},    {255, 255, 0, 255},
                                 {0, 255, 255, 255},   {128, 64, 32, 255}};
inline const int kPictureAlpha[8] = {255, 128, 10, 64, 255, 32, 200, 255};
inline const int kPictureGrey[8] = {0, 85, 170, 255, 17, 34, 51, 68};

// Colour i of the 5x4 twenty-colour fixture.
inline Rgba Pal20Colour(int i) {
    return {i * 12, 255 - i * 12, (i * 37) % 256, 255};
}

}  // namespace qvtest
