// MP3 and Ogg Vorbis through the sound decoder: frame headers, the frame scan between the
// tags, lengths and formats, decoded tones, and damaged data that must end cleanly.
#include "base/stream.h"
#include "sound_test_support.h"

using namespace qvtest;

namespace {

std::string Fixture(const char* name) {
    return ReadFileBytes(std::string(QV_TEST_DATA_DIR) + "/music/" + name);
}

struct Decoded {
    std::string image;
    MemStream* mem = nullptr;
    StreamData data{};
    SoundDecoder d{};
    int result = -1;

    explicit Decoded(std::string bytes) : image(std::move(bytes)) {
        mem = OpenMemStream_NoLock(image.data(), int(image.size()));
        data = MakeMemStreamData(mem);
        result = OpenSoundDecoder(&data, &d);
    }
    ~Decoded() {
        if (result == 0) CloseSoundDecoder(&d);
        CloseMemStream_NoLock(mem);
    }
    std::string ReadAll(int step = 5000) {
        std::string out;
        std::string buffer(size_t(step), '\0');
        for (int n; (n = ReadSoundDecoder(&d, buffer.data(), step)) > 0;) out.append(buffer, 0, size_t(n));
        return out;
    }
};

std::vector<int16_t> Channel(const std::string& pcm, int channels, int which) {
    std::vector<int16_t> v;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pcm.data());
    for (size_t i = size_t(which) * 2; i + 1 < pcm.size(); i += size_t(channels) * 2) {
        v.push_back(int16_t(p[i] | p[i + 1] << 8));
    }
    return v;
}

// The frames of an MP3 without tags, as the header lengths cut them.
std::vector<std::string> SplitFrames(const std::string& mp3) {
    std::vector<std::string> frames;
    size_t at = 0;
    Mp3FrameHeader h;
    while (at + 4 <= mp3.size() && ParseMp3FrameHeader(reinterpret_cast<const uint8_t*>(&mp3[at]), &h) == 0) {
        frames.push_back(mp3.substr(at, size_t(h.frameLength)));
        at += size_t(h.frameLength);
    }
    return frames;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s += p;
    return s;
}

// Bytes after the ID3v2 tag of the fixture.
std::string WithoutId3(const std::string& mp3) {
    size_t size = ((size_t(uint8_t(mp3[6])) * 128 + uint8_t(mp3[7])) * 128 + uint8_t(mp3[8])) * 128 +
                  uint8_t(mp3[9]) + 10;
    return mp3.substr(size);
}

class CompressedSoundTest : public SoundTest {};

TEST(Mp3FrameHeaderTest, HeadersGiveLengthsRatesAndSampleCounts) {
    struct Case {
        uint8_t b[4];
        int result, rate, bitrate, length, samples, channels;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0xC4}, 0, 44100, 128, 417, 1152, 1},  // MPEG-1 Layer III
        {{0xFF, 0xFB, 0x92, 0x44}, 0, 44100, 128, 418, 1152, 2},  // padded
        {{0xFF, 0xF3, 0x80, 0x00}, 0, 22050, 64, 208, 576, 2},    // MPEG-2 Layer III
        {{0xFF, 0xF5, 0xD0, 0x00}, 0, 22050, 144, 940, 1152, 2},  // MPEG-2 Layer II, index 13
        {{0xFF, 0xF3, 0xD0, 0x00}, 0, 22050, 144, 470, 576, 2},   // MPEG-2 Layer III, index 13
        {{0xFF, 0xFF, 0x40, 0x00}, 0, 44100, 128, 4 * (12000 * 128 / 44100), 384, 2},  // Layer I
        {{0xFF, 0xFF, 0x00, 0x00}, 0, 44100, 5, 4, 384, 2},        // free format: the leading value
        {{0xFF, 0xFD, 0x00, 0x00}, 0, 44100, 448, 1462, 1152, 2},  // MPEG-1 Layer II, index 0
        {{0xFF, 0xFB, 0x00, 0x00}, 0, 44100, 384, 1253, 1152, 2},
        {{0xFF, 0xF7, 0x00, 0x00}, 0, 22050, 320, 0, 384, 2},
        {{0xFF, 0xF9, 0x90, 0x00}, -1, 0, 0, 0, 0, 0},  // reserved layer
        {{0xFF, 0xFB, 0xF0, 0x00}, -1, 0, 0, 0, 0, 0},  // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x00}, -1, 0, 0, 0, 0, 0},  // rate index 3
        {{0xFF, 0xE3, 0x90, 0x00}, -2, 0, 0, 0, 0, 0},  // MPEG 2.5: eleven sync bits are not a frame
        {{0x00, 0xFB, 0x90, 0x00}, -2, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.b[1]) << " " << int(c.b[2]));
        Mp3FrameHeader h{};
        ASSERT_EQ(ParseMp3FrameHeader(c.b, &h), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(h.rate, c.rate);
        EXPECT_EQ(h.bitrate, c.bitrate);
        if (c.length) {
            EXPECT_EQ(h.frameLength, c.length);
        }
        EXPECT_GE(h.frameLength, 4);
        EXPECT_EQ(h.samplesPerFrame, c.samples);
        EXPECT_EQ(h.channels, c.channels);
    }
}

TEST_F(CompressedSoundTest, Mp3FilesLoadWithTheirFrameCountsAndDecodeTheTone) {
    struct Case {
        const char* name;
        int rate, samplesPerFrame;
    } cases[] = {{"tone_mpeg1_l3.mp3", 44100, 1152}, {"tone_mpeg2_l3.mp3", 22050, 576}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = Fixture(c.name);
        ASSERT_FALSE(file.empty());
        Decoded dec(file);
        ASSERT_EQ(dec.result, 0);
        EXPECT_EQ(dec.d.kind, kDecoderAcm);
        EXPECT_EQ(dec.d.format.samplesPerSec, uint32_t(c.rate));
        EXPECT_EQ(dec.d.format.channels, 1);
        EXPECT_EQ(dec.d.format.bitsPerSample, 16);
        EXPECT_EQ(dec.d.totalFrames % c.samplesPerFrame, 0);
        EXPECT_EQ(dec.d.acmFormat[0] | dec.d.acmFormat[1] << 8, 0x55);
        // The tags stay out of the data.
        bool tagged = file.compare(0, 3, "ID3") == 0;
        int start = tagged ? int(file.size() - WithoutId3(file).size()) : 0;
        EXPECT_EQ(dec.d.dataStart, start);
        EXPECT_EQ(dec.d.sourceBytes, int(file.size()) - start - (tagged ? 128 : 0));
        // Every frame yields all of its sample frames.
        std::string pcm = dec.ReadAll();
        EXPECT_EQ(int(pcm.size()), GetSoundDecoderLength(&dec.d));
        EXPECT_EQ(int(pcm.size()), dec.d.totalFrames * 2);
        std::vector<int16_t> samples = Channel(pcm, 1, 0);
        std::vector<int16_t> middle(samples.begin() + 4000, samples.begin() + 10000);
        EXPECT_NEAR(MeasureHz(middle) * c.rate / 44100, 1000, 10);
        // A backward seek gives the same PCM again.
        SeekSoundDecoder(&dec.d, 1000);
        std::string again(4000, '\0');
        ASSERT_EQ(ReadSoundDecoder(&dec.d, again.data(), 4000), 4000);
        EXPECT_EQ(again, pcm.substr(2000, 4000));
    }
}

TEST_F(CompressedSoundTest, TheScanSkipsTagsAndJunkAndEndsAtTheLastGoodFrame) {
    const std::string bare = Fixture("tone_mpeg2_l3.mp3");
    std::vector<std::string> frames = SplitFrames(bare);
    ASSERT_GT(frames.size(), 10u);
    const int total = int(frames.size()) * 576;

    // ID3v2.3 with size bytes 00 00 02 01: 267 bytes; as version 4 with a footer, 277.
    for (auto [version, flags, skip] : {std::tuple{3, 0x00, 267}, {4, 0x10, 277}, {4, 0x00, 267}}) {
        std::string tag = "ID3";
        tag += char(version);
        tag += '\0';
        tag += char(flags);
        tag += std::string("\x00\x00\x02\x01", 4);
        tag.resize(size_t(skip), '\0');
        Decoded dec(tag + bare);
        ASSERT_EQ(dec.result, 0);
        EXPECT_EQ(dec.d.dataStart, skip);
        EXPECT_EQ(dec.d.totalFrames, total);
    }

    // Junk between frames (a lone 0xFF, an MPEG 2.5 sync) is passed over; a trailing APE tag
    // ends the data at the last frame.
    std::vector<std::string> parts = frames;
    parts[3] += std::string("\x00\xFF\x12junk\xFF\xE3\x90\x00", 11);
    std::string ape =
        "APETAGEX" + std::string(24, '\x01') + "Title\0Tone" + "APETAGEX" + std::string(24, '\x02');
    Decoded junk(Join(parts) + ape);
    ASSERT_EQ(junk.result, 0);
    EXPECT_EQ(junk.d.totalFrames, total);
    EXPECT_EQ(junk.d.sourceBytes, int(Join(parts).size()));

    // A header that does not parse after good frames ends the data there.
    std::string cut = Join({frames[0], frames[1], std::string("\xFF\xF9\x90\x00", 4), frames[2], frames[3]});
    Decoded bad(cut);
    ASSERT_EQ(bad.result, 0);
    EXPECT_EQ(bad.d.totalFrames, 2 * 576);
    EXPECT_EQ(bad.d.sourceBytes, int(frames[0].size() + frames[1].size()));
    // ... but before any good frame it refuses the file.
    EXPECT_EQ(Decoded(std::string("\xFF\xF9\x90\x00", 4) + bare).result, -1);

    // A frame cut by the TAG block counts whole and is cut at the audio end.
    std::string tagged =
        Join({frames[0], frames[1], frames[2].substr(0, 50)}) + "TAG" + std::string(125, ' ');
    Decoded tail(tagged);
    ASSERT_EQ(tail.result, 0);
    EXPECT_EQ(tail.d.totalFrames, 3 * 576);
    EXPECT_EQ(tail.d.sourceBytes, int(frames[0].size() + frames[1].size() + 50));
}

TEST_F(CompressedSoundTest, ShortAndSyncLessStreamsNeverGiveANegativeRange) {
    // Streams of 128 bytes or less: the data runs to the last byte.
    std::string small(100, '\0');
    std::memcpy(&small[90], "\xFF\xFB\x90\xC4", 4);
    Decoded s(small);
    // The MPEG reader takes the 10 bytes as its range...
    SoundDecoder reader{};
    reader.source = s.data;
    s.data.ops.seek(s.data.user, 0, 0);
    ASSERT_EQ(OpenMp3Source(&reader), 0);
    EXPECT_EQ(reader.sourceBytes, 10);
    CloseAcmSource(&reader);
    // ... but no whole frame lies in them, so no sound can be made of the stream.
    EXPECT_EQ(s.result, -1);
    // A sync inside the TAG block lies past the audio: no frame.
    std::string inTag(72, 'x');
    inTag += "TAG" + std::string(125, ' ');
    std::memcpy(&inTag[100], "\xFF\xFB\x90\xC4", 4);
    EXPECT_EQ(Decoded(inTag).result, -1);
    EXPECT_EQ(Decoded(std::string(5000, 'x')).result, -1);
    EXPECT_EQ(Decoded("").result, -1);
}

TEST_F(CompressedSoundTest, OggVorbisGivesItsFormatLengthsAndTone) {
    std::string file = Fixture("tone_stereo.ogg");
    Decoded dec(file);
    ASSERT_EQ(dec.result, 0);
    EXPECT_EQ(dec.d.kind, kDecoderOgg);
    EXPECT_TRUE(SameWaveFormat(dec.d.format, WaveFormat{1, 2, 44100, 176400, 4, 16, 0}));
    EXPECT_EQ(dec.d.sourceBytes, 44100 * 4);
    EXPECT_EQ(GetSoundDecoderLength(&dec.d), dec.d.sourceBytes + 44100 * 4);
    WaveFormat format;
    uint8_t* pcm = nullptr;
    int bytes = 0;
    ASSERT_EQ(DecodeWholeSound(&dec.d, &format, &pcm, &bytes), 0);
    EXPECT_EQ(bytes, dec.d.sourceBytes);
    std::string whole(reinterpret_cast<char*>(pcm), size_t(bytes));
    QvFree(pcm);
    std::vector<int16_t> right = Channel(whole, 2, 1);
    EXPECT_NEAR(MeasureHz(std::vector<int16_t>(right.begin() + 2000, right.begin() + 20000)), 1000, 5);
    // A seek back lands on the same samples.
    SeekSoundDecoder(&dec.d, 5000);
    std::string again(8000, '\0');
    ASSERT_EQ(ReadSoundDecoder(&dec.d, again.data(), 8000), 8000);
    EXPECT_EQ(again, whole.substr(20000, 8000));
    EXPECT_EQ(dec.d.position, 28000);
    // Each step holds at most 4096 bytes.
    char one;
    ASSERT_EQ(ReadSoundDecoder(&dec.d, &one, 1), 1);
    EXPECT_LE(dec.d.valid + dec.d.readOffset, 4096);
}

TEST_F(CompressedSoundTest, DamagedOggDataEndsTheSourceInsteadOfHandingOutErrors) {
    std::string file = Fixture("tone_stereo.ogg");
    // Truncated in the last page, and with a damaged page in the middle (a hole for the library).
    std::string damaged = file;
    size_t middle = file.find("OggS", 6000) + 100;
    for (size_t i = middle; i < middle + 200; ++i) damaged[i] = char(i * 7);
    for (const std::string& image : {file.substr(0, file.size() - 700), damaged}) {
        Decoded dec(image);
        ASSERT_EQ(dec.result, 0);
        std::string pcm = dec.ReadAll(3000);
        EXPECT_LE(int(pcm.size()), dec.d.sourceBytes + 44100 * 4);
        EXPECT_EQ(pcm.size() % 4, 0u);
        EXPECT_EQ(dec.d.atEnd, 1);
    }
}

TEST_F(CompressedSoundTest, CompressedFilesLoadAsSoundsWithTheirLengths) {
    struct Case {
        const char* name;
        int samples;
    } cases[] = {{"tone_stereo.ogg", 44100}, {"tone_mpeg1_l3.mp3", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = Fixture(c.name);
        int h = LoadImage(file);
        ASSERT_NE(h, -1);
        if (c.samples > 0) {
            EXPECT_EQ(GetSoundTotalSamples_NoLock(h), c.samples);
        } else {
            EXPECT_EQ(GetSoundTotalSamples_NoLock(h) % 1152, 0);
        }
        ASSERT_EQ(PlaySoundHandle_NoLock(h, 1, 1), 0);
        std::vector<int16_t> left = MixFrames(8000).left;
        EXPECT_NEAR(MeasureHz(std::vector<int16_t>(left.begin() + 3000, left.end())), 1000, 10);
        DeleteSound_NoLock(h, 0);
    }
}

}  // namespace
