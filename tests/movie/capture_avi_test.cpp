// The capture AVI writers read back here: the AVI 1.0 layout byte for byte, pictures and sound
// landing in their chunks, black and silence for missing inputs, and OpenDML files of several
// segments walked through their super indexes and standard indexes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "avi_test_support.h"
#include "movie/capture_avi.h"
#include "movie/screen_capture.h"
#include "platform/system/system.h"

using namespace avitest;

namespace {

// A capture's inputs in a directory of their own: frames pictures and the sound of frames
// frames at rate, some of which a test may take away.
struct Inputs {
    // dir always starts with "avi_"; Unix() depends on that prefix to recover the bare name. base
    // is the same location without a suffix, in the form the writers take.
    std::string dir, base;
    int width, height, frames, rate;
    Bytes sound;

    // Leaves a complete set of inputs on disk: one WAV covering n frames and pictures numbered 0
    // to n - 1. Tests then delete or overwrite some before calling a writer. The rate must not be
    // zero, since it divides the byte rate. With n = 0 the WAV is still written, with a header and
    // no samples.
    Inputs(const std::string& name, int w, int h, int n, int r) : width(w), height(h), frames(n), rate(r) {
        dir = "avi_" + name;
        plat::CreateDirectory(dir.c_str());
        // The writers get a backslash path, while the tests open the same files through Unix()
        // with a forward slash.
        base = dir + "\\" + name;
        // Bytes per frame times frames: at 30 frames a second 176400 / 30 = 5880 bytes, at 25 it
        // is 7056.
        sound = SoundBytes(size_t(176400 / r) * size_t(n));
        WriteWav(Unix("_sound.wav"), sound);
        for (int i = 0; i < n; ++i) WriteBmp(Picture(i), w, h, PicturePixels(w, h, i));
    }
    // substr(4) drops "avi_", so "avi_odd" with ".avi" gives "avi_odd/odd.avi".
    std::string Unix(const std::string& suffix) const { return dir + "/" + dir.substr(4) + suffix; }
    std::string Picture(int i) const {
        char name[32];
        snprintf(name, sizeof name, "_image%06d.bmp", i);
        return Unix(name);
    }
    Bytes Avi() const { return ReadAll(Unix(".avi")); }
    uint32_t S() const { return 176400 / uint32_t(rate); }
    uint32_t M() const { return RowBytes(width) * uint32_t(height); }
    // Slice returns an empty vector when the frame lies past the recorded sound, so a comparison
    // with a full chunk then fails instead of reading out of range.
    Bytes SoundOf(int i) const { return Slice(sound, size_t(i) * S(), S()); }
};

TEST(CaptureAviTest, AviOneFileHoldsHeadersFramesAndIndexAtTheirOffsets) {
    Inputs in("one", 320, 240, 2, 30);
    ASSERT_EQ(movie::WriteCaptureAvi(in.base.c_str(), 320, 240, 2, 30), 0);
    Bytes f = in.Avi();
    const uint32_t s = 5880, m = 230400;
    // 2048 bytes before the first frame, 2 frames of 16 + 5880 + 230400 bytes, then an index of 8
    // + 4 * 16 bytes: 2048 + 472592 + 72 = 474712.
    ASSERT_EQ(f.size(), 474712u);
    EXPECT_EQ(Cc(f, 0), "RIFF");
    EXPECT_EQ(U32(f, 4), f.size() - 8);
    EXPECT_EQ(Cc(f, 8), "AVI ");
    // Chunk ids and sizes of the headers.
    struct At {
        size_t offset;
        const char* id;
        uint32_t size;
    };
    // The offsets and sizes have to agree with each other: the header list at 12 ends at 12 + 8 +
    // 294 = 314, where JUNK begins, and JUNK ends at 314 + 8 + 1714 = 2036, where the frame list
    // begins. That list's size is 4 for "movi" plus 472592 for the frames.
    for (const At& a : {At{12, "LIST", 294}, At{24, "avih", 56}, At{88, "LIST", 116}, At{100, "strh", 56},
                        At{164, "strf", 40}, At{212, "LIST", 94}, At{224, "strh", 56}, At{288, "strf", 18},
                        At{314, "JUNK", 1714}, At{2036, "LIST", 472596}}) {
        EXPECT_EQ(Cc(f, a.offset), a.id) << a.offset;
        EXPECT_EQ(U32(f, a.offset + 4), a.size) << a.offset;
    }
    EXPECT_EQ(Cc(f, 2044), "movi");
    // Main header: microseconds per frame, flags, frames, streams, size.
    EXPECT_EQ(U32(f, 32), 33333u);
    EXPECT_EQ(U32(f, 44), 0x810u);
    EXPECT_EQ(U32(f, 48), 2u);
    EXPECT_EQ(U32(f, 56), 2u);
    EXPECT_EQ(U32(f, 64), 320u);
    EXPECT_EQ(U32(f, 68), 240u);
    // Video: "DIB" handler, 10000ths of a frame, buffer and picture sizes, 24-bit bottom-up.
    EXPECT_EQ(Cc(f, 108), "vids");
    // The explicit length keeps the trailing zero byte; a plain "DIB" literal would have three
    // characters and never equal the four that Cc returns.
    EXPECT_EQ(Cc(f, 112), std::string("DIB\0", 4));
    EXPECT_EQ(U32(f, 128), 10000u);
    // Rate over scale is the frame rate: 300000 / 10000 = 30.
    EXPECT_EQ(U32(f, 132), 300000u);
    EXPECT_EQ(U32(f, 140), 2u);
    EXPECT_EQ(U32(f, 144), m);
    EXPECT_EQ(U16(f, 160), 320u);
    EXPECT_EQ(U16(f, 162), 240u);
    EXPECT_EQ(U32(f, 176), 320u);
    EXPECT_EQ(U32(f, 180), 240u);
    EXPECT_EQ(U16(f, 186), 24u);
    EXPECT_EQ(U32(f, 192), m);
    // Audio: 4-byte samples at 176400 bytes a second, 1470 samples a frame, PCM stereo 16-bit.
    EXPECT_EQ(Cc(f, 232), "auds");
    EXPECT_EQ(U32(f, 252), 4u);
    EXPECT_EQ(U32(f, 256), 176400u);
    // The length of the audio stream counts samples, not bytes: 2 frames * 1470 = 2940.
    EXPECT_EQ(U32(f, 264), 2940u);
    EXPECT_EQ(U32(f, 268), s);
    EXPECT_EQ(U32(f, 276), 4u);
    EXPECT_EQ(U16(f, 296), 1u);
    EXPECT_EQ(U16(f, 298), 2u);
    EXPECT_EQ(U32(f, 300), 44100u);
    EXPECT_EQ(U16(f, 308), 4u);
    EXPECT_EQ(U16(f, 310), 16u);
    EXPECT_EQ(Slice(f, 322, 1714), Bytes(1714, 0));
    // Frames: sound first, then the picture, each as its input holds it.
    for (int i = 0; i < 2; ++i) {
        // Each frame takes 16 bytes of chunk headers, 8 for the sound and 8 for the picture, so
        // the second one starts at 2048 + 236296 = 238344.
        size_t at = 2048 + size_t(i) * (16 + s + m);
        EXPECT_EQ(Cc(f, at), "01wb");
        EXPECT_EQ(U32(f, at + 4), s);
        EXPECT_EQ(Slice(f, at + 8, s), in.SoundOf(i)) << i;
        EXPECT_EQ(Cc(f, at + 8 + s), "00db");
        EXPECT_EQ(U32(f, at + 12 + s), m);
        EXPECT_EQ(Slice(f, at + 16 + s, m), PicturePixels(320, 240, i)) << i;
    }
    // The legacy index, offsets from the "movi" FOURCC.
    const size_t idx = 2048 + 2 * (16 + s + m);
    EXPECT_EQ(Cc(f, idx), "idx1");
    EXPECT_EQ(U32(f, idx + 4), 64u);
    const uint32_t expected[4][4] = {
        {0, 0x10, 4, s}, {1, 0x10, 12 + s, m}, {0, 0x10, 4 + 236296, s}, {1, 0x10, 242188, m}};
    for (int e = 0; e < 4; ++e) {
        size_t at = idx + 8 + size_t(e) * 16;
        EXPECT_EQ(Cc(f, at), expected[e][0] ? "00db" : "01wb") << e;
        EXPECT_EQ(U32(f, at + 4), expected[e][1]) << e;
        EXPECT_EQ(U32(f, at + 8), expected[e][2]) << e;
        EXPECT_EQ(U32(f, at + 12), expected[e][3]) << e;
        // Follows the offset back into the file: 2044 is where "movi" stands, so the first entry's
        // 4 leads to the sound chunk at 2048. This ties the index to the real chunks and not just
        // to the expected table.
        EXPECT_EQ(Cc(f, 2044 + expected[e][2]), expected[e][0] ? "00db" : "01wb") << e;
    }
}

TEST(CaptureAviTest, OddWidthsPadRowsToFourBytes) {
    Inputs in("odd", 321, 3, 1, 25);
    ASSERT_EQ(movie::WriteCaptureAvi(in.base.c_str(), 321, 3, 1, 25), 0);
    Bytes f = in.Avi();
    // 321 pixels take 963 bytes, padded to 964 a row. The padding counts in the buffer size, the
    // image size and the chunk size alike.
    EXPECT_EQ(U32(f, 144), 964u * 3);
    EXPECT_EQ(U32(f, 192), 964u * 3);
    EXPECT_EQ(U32(f, 2048 + 8 + 7056 + 4), 964u * 3);
    EXPECT_EQ(Slice(f, 2048 + 16 + 7056, 964 * 3), PicturePixels(321, 3, 0));
    // A single frame needs two index entries, hence 8 + 32 bytes after it.
    EXPECT_EQ(f.size(), 2048u + 16 + 7056 + 964 * 3 + 8 + 32);
}

TEST(CaptureAviTest, MissingOrShortInputsBecomeBlackAndSilence) {
    Inputs in("gaps", 8, 4, 3, 25);
    // Each frame now has a different gap: picture 1 is absent, picture 2 has 48 of its 96 pixel
    // bytes, and the sound stops halfway through frame 1.
    std::remove(in.Picture(1).c_str());
    Bytes half = PicturePixels(8, 4, 2);
    half.resize(half.size() / 2);
    WriteBmp(in.Picture(2), 8, 4, half);
    WriteWav(in.Unix("_sound.wav"), Slice(in.sound, 0, in.S() + in.S() / 2));
    ASSERT_EQ(movie::WriteCaptureAvi(in.base.c_str(), 8, 4, 3, 25), 0);
    Bytes f = in.Avi();
    const size_t s = in.S(), m = in.M(), frame = 16 + s + m;
    EXPECT_EQ(Slice(f, 2048 + 16 + s, m), PicturePixels(8, 4, 0));
    EXPECT_EQ(Slice(f, 2048 + frame + 16 + s, m), Bytes(m, 0));  // missing: black, not picture 0
    Bytes expected = half;
    // The bytes that were present stay at the front and only the rest is zero, so a short picture
    // is kept in part, not dropped.
    expected.resize(m, 0);
    EXPECT_EQ(Slice(f, 2048 + 2 * frame + 16 + s, m), expected);
    // Frame 1 keeps its first 3528 sound bytes and is filled with 3528 zeros; frame 2 has none
    // left and is all silence.
    Bytes sound1 = Slice(in.sound, s, s / 2);
    sound1.resize(s, 0);
    EXPECT_EQ(Slice(f, 2048 + frame + 8, s), sound1);
    EXPECT_EQ(Slice(f, 2048 + 2 * frame + 8, s), Bytes(s, 0));

    // Without any sound track or pictures the file still has its full layout.
    Inputs none("none", 8, 4, 0, 25);
    std::remove(none.Unix("_sound.wav").c_str());
    // Two frames are requested although no picture was made, so every input the writer looks for
    // is absent.
    ASSERT_EQ(movie::WriteCaptureAvi(none.base.c_str(), 8, 4, 2, 25), 0);
    Bytes g = none.Avi();
    ASSERT_EQ(g.size(), 2048 + 2 * frame + 8 + 64);
    EXPECT_EQ(Slice(g, 2048 + 8, s), Bytes(s, 0));
}

TEST(CaptureAviTest, RefusedArgumentsAndUncreatableFilesWriteNothing) {
    Inputs in("refused", 8, 4, 1, 25);
    EXPECT_EQ(movie::WriteCaptureAvi(in.base.c_str(), 8, 4, 1, 0), -1);
    // 44101 frames a second would leave less than one whole sample for each frame at 44100 samples
    // a second.
    EXPECT_EQ(movie::WriteCaptureAvi(in.base.c_str(), 8, 4, 1, 44101), -1);
    EXPECT_EQ(movie::WriteCaptureAvi(in.base.c_str(), 0, 4, 1, 25), -1);
    EXPECT_EQ(movie::WriteCaptureAvi(nullptr, 8, 4, 1, 25), -1);
    EXPECT_FALSE(plat::FileExists(in.Unix(".avi").c_str()));
    // A file that can't be created still returns 0, unlike refused arguments, so a zero result
    // alone doesn't prove that a file exists.
    EXPECT_EQ(movie::WriteCaptureAvi("no_such_directory\\x", 8, 4, 1, 25), 0);
    EXPECT_FALSE(plat::FileExists("no_such_directory"));
}

// Segments of three frames of 8 x 4 at 25 frames a second.
constexpr int64_t kSmallSegment = 3 * (7056 + 96) + 1;

// The segment limit is 3 * 7152 + 1 = 21457 bytes of sound and pixels, chunk headers not counted.
// Three frames fit and a fourth doesn't, so seven frames split into 3, 3 and 1.
TEST(CaptureAviTest, OpenDmlSegmentsAreReachedThroughTheirIndexes) {
    Inputs in("odml", 8, 4, 7, 25);
    ASSERT_EQ(movie::WriteCaptureAviOpenDmlSegmented(in.base.c_str(), 8, 4, 7, 25, kSmallSegment), 0);
    Bytes f = in.Avi();
    const uint32_t s = in.S(), m = in.M(), frame = 16 + s + m;
    const int counts[3] = {3, 3, 1};
    struct At {
        size_t offset;
        const char* id;
        uint32_t size;
    };
    // Each indx chunk has a 24-byte head and 16-byte entries, so 2040 bytes leave room for 126
    // segments whatever number is in use. The frame list therefore starts at a fixed 6132.
    for (const At& a :
         {At{12, "LIST", 4658}, At{24, "avih", 56}, At{88, "LIST", 2164}, At{100, "strh", 56},
          At{164, "strf", 40}, At{212, "indx", 2040}, At{2260, "LIST", 2142}, At{2272, "strh", 56},
          At{2336, "strf", 18}, At{2362, "indx", 2040}, At{4410, "LIST", 260}, At{4422, "dmlh", 248},
          At{4678, "JUNK", 1446}, At{6132, "LIST", 4 + 3 * frame}}) {
        EXPECT_EQ(Cc(f, a.offset), a.id) << a.offset;
        EXPECT_EQ(U32(f, a.offset + 4), a.size) << a.offset;
    }
    EXPECT_EQ(U32(f, 48), 7u);    // total frames in the main header
    EXPECT_EQ(U32(f, 4430), 7u);  // and in the odml header
    EXPECT_EQ(U32(f, 112), 0u);   // no video handler
    EXPECT_EQ(U32(f, 2284), 1u);  // audio handler
    EXPECT_EQ(Cc(f, 6144), "01wb");

    // The segments follow each other, each sized to its end; only the first is "AVI ".
    std::vector<size_t> starts;
    // Steps by the size each RIFF declares, so a wrong size lands on something other than "RIFF"
    // and the assertion ends the walk.
    for (size_t at = 0; at < f.size(); at += 8 + U32(f, at + 4)) {
        ASSERT_EQ(Cc(f, at), "RIFF") << at;
        EXPECT_EQ(Cc(f, at + 8), starts.empty() ? "AVI " : "AVIX");
        starts.push_back(at);
    }
    ASSERT_EQ(starts.size(), 3u);
    // Later segments carry padding in place of headers: JUNK at 12 ends at 12 + 8 + 1224 = 1244,
    // where the list starts, which puts "movi" at 1252 and the first chunk at 1256.
    for (size_t k = 1; k < 3; ++k) {
        EXPECT_EQ(Cc(f, starts[k] + 12), "JUNK");
        EXPECT_EQ(U32(f, starts[k] + 16), 1224u);
        EXPECT_EQ(Cc(f, starts[k] + 1252), "movi");
        EXPECT_EQ(Cc(f, starts[k] + 1256), "01wb");
    }

    // Super indexes: entries in use, each naming its segment's standard index, whose entries
    // lead to the frames' data in order across segments.
    int frameNumber[2] = {0, 0};
    for (int stream = 0; stream < 2; ++stream) {
        const size_t super = stream == 0 ? 212 : 2362;
        EXPECT_EQ(U16(f, super + 8), 4u);
        // In OpenDML, type 0 marks an index of indexes and type 1, checked further down, an index
        // of chunks.
        EXPECT_EQ(f[super + 11], 0);
        EXPECT_EQ(U32(f, super + 12), 3u);
        EXPECT_EQ(Cc(f, super + 16), stream == 0 ? "00db" : "01wb");
        for (int k = 0; k < 3; ++k) {
            const size_t entry = super + 32 + size_t(k) * 16;
            // Super index entries hold 64-bit positions from the start of the file, so they can
            // name a standard index in any segment.
            const uint64_t ix = U64(f, entry);
            ASSERT_LT(ix, f.size());
            EXPECT_GT(ix, starts[size_t(k)]);
            EXPECT_EQ(Cc(f, ix), stream == 0 ? "ix00" : "ix01");
            // This size includes the chunk's own 8-byte header, while the size stored in the
            // standard index leaves it out: 56 against 48 for three frames.
            EXPECT_EQ(U32(f, entry + 8), 32u + 8 * uint32_t(counts[k]));
            // Duration is in stream units: frames for video, samples for audio. Three frames give
            // 3 and 3 * 1764 = 5292.
            EXPECT_EQ(U32(f, entry + 12), uint32_t(counts[k]) * (stream == 0 ? 1 : s / 4));
            EXPECT_EQ(U32(f, ix + 4), 24u + 8 * uint32_t(counts[k]));
            EXPECT_EQ(f[ix + 11], 1);
            EXPECT_EQ(U32(f, ix + 12), uint32_t(counts[k]));
            const uint64_t base = U64(f, ix + 20);
            for (int i = 0; i < counts[k]; ++i) {
                // Standard index entries are 32-bit offsets from the 64-bit base and point at the
                // data, not the chunk header, which is why the chunk's size sits 4 bytes before.
                const uint64_t data = base + U32(f, ix + 32 + size_t(i) * 8);
                const uint32_t size = U32(f, ix + 36 + size_t(i) * 8);
                EXPECT_EQ(size, stream == 0 ? m : s);
                EXPECT_EQ(U32(f, data - 4), size);
                // The counter isn't reset between segments, so entries that are skipped, repeated
                // or out of order show up as the wrong picture or sound.
                const int n = frameNumber[stream]++;
                EXPECT_EQ(Slice(f, data, size), stream == 0 ? PicturePixels(8, 4, n) : in.SoundOf(n)) << n;
            }
        }
    }
    EXPECT_EQ(frameNumber[0], 7);
    EXPECT_EQ(frameNumber[1], 7);

    // The legacy index closes the first segment and covers its frames alone.
    const size_t idx = starts[1] - (8 + 3 * 32);
    EXPECT_EQ(Cc(f, idx), "idx1");
    EXPECT_EQ(U32(f, idx + 4), 96u);
    // The sixth entry is the third frame's picture: 4 for "movi", two whole frames, then that
    // frame's sound chunk of 8 + s bytes.
    EXPECT_EQ(U32(f, idx + 8 + 5 * 16 + 8), 12 + s + 2 * frame);
}

TEST(CaptureAviTest, OpenDmlHandsOneSegmentToTheAviOneWriterAndRefusesTooMany) {
    Inputs in("handover", 8, 4, 3, 25);
    ASSERT_EQ(movie::WriteCaptureAvi(in.base.c_str(), 8, 4, 3, 25), 0);
    const Bytes plain = in.Avi();
    // Removed so that the comparison below sees a file the OpenDML writer made, not the one left
    // by the previous call.
    std::remove(in.Unix(".avi").c_str());
    ASSERT_EQ(movie::WriteCaptureAviOpenDmlSegmented(in.base.c_str(), 8, 4, 3, 25, kSmallSegment), 0);
    EXPECT_EQ(in.Avi(), plain);
    ASSERT_EQ(movie::WriteCaptureAviOpenDml(in.base.c_str(), 8, 4, 3, 25), 0);
    EXPECT_EQ(in.Avi(), plain);

    ASSERT_EQ(movie::WriteCaptureAvi(in.base.c_str(), 8, 4, 0, 25), 0);
    const Bytes empty = in.Avi();
    // With no frames the file still has its 2048 bytes of headers and an index chunk with no
    // entries.
    EXPECT_EQ(empty.size(), 2048u + 8);
    ASSERT_EQ(movie::WriteCaptureAviOpenDmlSegmented(in.base.c_str(), 8, 4, 0, 25, kSmallSegment), 0);
    EXPECT_EQ(in.Avi(), empty);

    // Without this the file from the calls above would make the final existence check fail even
    // when the refusals write nothing.
    std::remove(in.Unix(".avi").c_str());
    // At three frames a segment, 301 frames need 101 segments and are refused, while the 300
    // frames below need exactly 100 and are accepted.
    EXPECT_EQ(movie::WriteCaptureAviOpenDmlSegmented(in.base.c_str(), 8, 4, 301, 25, kSmallSegment), -1);
    EXPECT_EQ(movie::WriteCaptureAviOpenDmlSegmented(in.base.c_str(), 8, 4, 1, 25, 100),
              -1);  // no frame fits
    EXPECT_FALSE(plat::FileExists(in.Unix(".avi").c_str()));
    ASSERT_EQ(movie::WriteCaptureAviOpenDmlSegmented(in.base.c_str(), 8, 4, 300, 25, kSmallSegment), 0);
    EXPECT_EQ(Cc(in.Avi(), 8), "AVI ");
}

TEST(CaptureAviTest, FrameRatesFitTheNearestDivisorOf44100) {
    // The result has to divide 44100 so that each frame gets a whole number of samples. 33 goes to
    // 35, which is 2 away, and not to 30, which is 3 away. 29 is equally far from 28 and 30 and
    // takes the lower. Rates above 44100 end at 44100.
    const int cases[][2] = {{30, 30},   {24, 25},   {29, 28}, {33, 35},       {59, 60},           {61, 60},
                            {120, 126}, {144, 147}, {1, 1},   {44100, 44100}, {2147483647, 44100}};
    for (auto& c : cases) EXPECT_EQ(movie::FitCaptureFrameRate(c[0]), c[1]) << c[0];
    EXPECT_EQ(movie::FitCaptureFrameRate(0), -1);
}

}  // namespace
