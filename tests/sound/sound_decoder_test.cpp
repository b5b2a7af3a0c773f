// The decoder over WAV files: what the PCM reader accepts and refuses, reads and seeks, and
// compressed (ADPCM) data converted in chunks giving the same PCM as one conversion of all.
#include <random>

#include "base/stream.h"
#include "platform/sound/acm.h"
#include "sound_test_support.h"

using namespace qvtest;

namespace {

// A decoder over an image kept alive by the fixture.
struct OpenedDecoder {
    // Holds the bytes that mem is opened over by pointer, so the string must stay unchanged for as
    // long as the stream is open.
    std::string image;
    MemStream* mem = nullptr;
    StreamData data{};
    SoundDecoder decoder{};
    // Stays -1 until OpenSoundDecoder has answered; 0 means that the decoder is open and has to be
    // closed.
    int result = -1;

    explicit OpenedDecoder(std::string bytes) : image(std::move(bytes)) {
        mem = OpenMemStream_NoLock(image.data(), int(image.size()));
        data = MakeMemStreamData(mem);
        result = OpenSoundDecoder(&data, &decoder);
    }
    // Closes the decoder first, because its data comes from the stream, and only if it opened; the
    // stream is closed in either case.
    ~OpenedDecoder() {
        if (result == 0) CloseSoundDecoder(&decoder);
        CloseMemStream_NoLock(mem);
    }
    // Reads from the current position in pieces of step bytes, so after a seek it gives the tail
    // of the sound. An error ends the loop just as the end of data does, and shows only as missing
    // bytes in the caller's comparison.
    std::string ReadAll(int step) {
        std::string out;
        std::vector<char> buffer(static_cast<size_t>(step));
        for (;;) {
            int n = ReadSoundDecoder(&decoder, buffer.data(), step);
            if (n <= 0) break;
            out.append(buffer.data(), size_t(n));
        }
        return out;
    }
};

// Builds the fmt body of an MS-ADPCM wave. The header of a block takes 7 bytes per channel and
// already holds two samples; each byte after it holds two more. A mono block of 8 bytes gives 2 +
// (8 - 7) * 2 = 4 frames, the four samples that AdpcmBlocksDecodeToKnownSamples expects.
std::string MsAdpcmFmt(int channels, int rate, int blockAlign) {
    static const int kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                            {240, 0}, {460, -208}, {392, -232}};
    int frames = 2 + (blockAlign - 7 * channels) * 2 / channels;
    std::string f = FmtBody(2, channels, rate, rate * blockAlign / frames, blockAlign, 4);
    // Size of the extra data that follows: 2 bytes of frame count, 2 of coefficient count and 7
    // pairs of 4 bytes, 32 in all. A change to the table has to change this number too.
    PutU16(f, 32);
    PutU16(f, uint32_t(frames));
    PutU16(f, 7);
    for (auto& c : kCoefficients) {
        // The cast keeps the two's complement bits, so -256 is written as 0xFF00.
        PutU16(f, uint16_t(c[0]));
        PutU16(f, uint16_t(c[1]));
    }
    return f;
}

// Builds the fmt body of an IMA-ADPCM wave. The 4-byte header per channel holds one sample, then
// every 4 bytes per channel give eight more: a mono block of 8 bytes has 1 + 4 / 4 * 8 = 9 frames.
// Dividing before multiplying drops a group that is not complete.
std::string ImaAdpcmFmt(int channels, int rate, int blockAlign) {
    int frames = 1 + (blockAlign - 4 * channels) / (4 * channels) * 8;
    std::string f = FmtBody(0x11, channels, rate, rate * blockAlign / frames, blockAlign, 4);
    PutU16(f, 2);
    PutU16(f, uint32_t(frames));
    return f;
}

// All of the data converted in one call, for comparison with chunked decoding.
std::string ConvertAtOnce(const std::string& fmt, const std::string& data) {
    plat::AcmStream* stream = nullptr;
    EXPECT_EQ(plat::AcmStreamOpen(&stream, reinterpret_cast<const uint8_t*>(fmt.data()), int(fmt.size())), 0);
    // Four-bit codes grow to 16-bit samples, about four times the input, so eight times plus 64
    // bytes leaves room to spare.
    std::string out(data.size() * 8 + 64, '\0');
    plat::AcmStreamHeader h{reinterpret_cast<const uint8_t*>(data.data()),
                            int(data.size()),
                            0,
                            reinterpret_cast<uint8_t*>(out.data()),
                            int(out.size()),
                            0,
                            false};
    plat::AcmStreamPrepareHeader(stream, &h);
    plat::AcmStreamConvert(stream, &h, true);
    plat::AcmStreamUnprepareHeader(stream, &h);
    plat::AcmStreamClose(stream);
    // Cuts off the unused room, so that the length can be compared as well as the bytes.
    out.resize(size_t(h.destUsed));
    return out;
}

// Views the converted bytes as 16-bit samples in the host's byte order; the PCM must be a whole
// number of samples.
std::vector<int16_t> DecodeBlock(const std::string& fmt, const std::string& block) {
    std::string pcm = ConvertAtOnce(fmt, block);
    std::vector<int16_t> v(pcm.size() / 2);
    std::memcpy(v.data(), pcm.data(), pcm.size());
    return v;
}

class SoundDecoderTest : public SoundTest {};

}  // namespace

TEST_F(SoundDecoderTest, PcmReaderAcceptsTheUsualLayouts) {
    // 1000 stereo frames of 16 bits, 4000 bytes.
    const std::string pcm = Samples16(Sine(1000, 2, 22050, 440, 8000));
    struct Case {
        const char* name;
        std::string wav;
        // The depth the decoder must report, which can differ from the one in the header: the case
        // that states 12 bits has a block align of 4 for 2 channels, which makes 16.
        int bits;
    } cases[] = {
        {"plain", MakeWav(PcmFmt(2, 22050, 16), pcm), 16},
        {"odd chunk before data", MakeWav(PcmFmt(2, 22050, 16), pcm, Chunk("junk", "abc")), 16},
        {"LIST after fmt", MakeWav(PcmFmt(2, 22050, 16), pcm, Chunk("LIST", std::string(27, 'x'))), 16},
        {"16-byte fmt with a wrong bit count", MakeWav(FmtBody(1, 2, 22050, 22050 * 4, 4, 12), pcm), 16},
        {"40-byte fmt", MakeWav(PcmFmt(2, 22050, 16) + std::string(24, '\0'), pcm), 16},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedDecoder d(c.wav);
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(d.decoder.kind, kDecoderPcm);
        EXPECT_EQ(d.decoder.format.bitsPerSample, c.bits);
        EXPECT_EQ(d.decoder.format.samplesPerSec, 22050u);
        EXPECT_EQ(GetSoundDecoderLength(&d.decoder), int(pcm.size()));
        // 777 is not a multiple of the 4-byte frame and does not divide 4000, so reads split
        // frames and the last one is short.
        EXPECT_EQ(d.ReadAll(777), pcm);
    }
}

TEST_F(SoundDecoderTest, DamagedWavesAreRefusedAndLoadsFailWithALogLine) {
    const std::string pcm = Samples16(Sine(100, 1, 8000, 440, 8000));
    std::string hugeFmt = "RIFF\x10\0\0\0WAVEfmt \xff\xff\xff\x7f";
    std::string dataAtEnd = MakeWav(PcmFmt(1, 8000, 16), "");
    struct Case {
        const char* name;
        std::string wav;
    } cases[] = {
        {"not RIFF", "RIFX" + MakeWav(PcmFmt(1, 8000, 16), pcm).substr(4)},
        {"LIST before fmt",
         "RIFF\x40\0\0\0WAVE" + Chunk("LIST", "abcd") + Chunk("fmt ", PcmFmt(1, 8000, 16))},
        {"no channels", MakeWav(FmtBody(1, 0, 8000, 16000, 2, 16), pcm)},
        {"block align 0", MakeWav(FmtBody(1, 1, 8000, 16000, 0, 16), pcm)},
        {"no bytes per second", MakeWav(FmtBody(1, 1, 8000, 0, 2, 16), pcm)},
        {"rate 0", MakeWav(FmtBody(1, 1, 0, 0, 2, 16), pcm)},
        {"12 bits", MakeWav(FmtBody(1, 1, 8000, 16000, 2, 12) + std::string(2, '\0'), pcm)},
        {"fmt larger than the file", hugeFmt},
        {"truncated header", MakeWav(PcmFmt(1, 8000, 16), pcm).substr(0, 30)},
        {"data header last", dataAtEnd},
        {"unknown compression", MakeWav(FmtBody(0x55, 1, 8000, 1000, 1, 0), pcm)},
        {"ADPCM with 3 channels", MakeWav(ImaAdpcmFmt(3, 8000, 256), std::string(512, '\0'))},
        // Whole sounds and streams take the same check: a format that says what its samples
        // are, and at least one frame that really comes.
        {"16-byte fmt with 0 bits", MakeWav(FmtBody(1, 1, 8000, 16000, 2, 0), pcm)},
        {"data shorter than a frame", MakeWav(PcmFmt(2, 8000, 16), "abc")},
        {"ADPCM data shorter than a block header", MakeWav(ImaAdpcmFmt(1, 8000, 256), "ab")},
        {"Ogg Vorbis headers without audio",
         ReadFileBytes(std::string(QV_TEST_DATA_DIR) + "/music/tone_stereo.ogg").substr(0, 4106)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedDecoder d(c.wav);
        EXPECT_EQ(d.result, -1);
        // Mode 0 loads whole sounds and mode 2 loads streams, so both ways of loading must refuse
        // the image.
        for (int mode : {0, 2}) {
            SetSoundLoadMode_NoLock(mode);
            EXPECT_EQ(LoadImage(c.wav), -1);
        }
    }
    // The log is searched once, after all the cases, so a single such line is enough.
    EXPECT_NE(ReadLog().find("音声ファイルのＰＣＭへの変換に失敗しました"), std::string::npos);
    // A refused load must not leave a handle behind.
    EXPECT_EQ(SoundSystem().soundCount, 0);
}

TEST_F(SoundDecoderTest, DataChunkLongerThanTheFileGivesWhatIsThere) {
    std::string wav = MakeWav(PcmFmt(1, 8000, 16), Samples16(Sine(300, 1, 8000, 440, 8000)));
    wav[wav.size() - 600 - 4] = '\xff';  // the data size's second byte: 600 -> 65368
    OpenedDecoder d(wav);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(GetSoundDecoderLength(&d.decoder), 600);
    EXPECT_EQ(d.ReadAll(4096).size(), 600u);
    int h = LoadImage(wav);
    // The decoder's length is in bytes, this total in frames: 600 bytes of 16-bit mono are 300.
    EXPECT_EQ(GetSoundTotalSamples_NoLock(h), 300);
}

TEST_F(SoundDecoderTest, TheEndHoldsUntilASeekMoves) {
    std::string pcm = Samples16(Sine(100, 1, 8000, 440, 8000));
    OpenedDecoder d(MakeWav(PcmFmt(1, 8000, 16), pcm));
    char buffer[512];
    EXPECT_EQ(ReadSoundDecoder(&d.decoder, buffer, 150), 150);
    EXPECT_EQ(ReadSoundDecoder(&d.decoder, buffer, 100), 50);  // meets the end part-way
    EXPECT_EQ(IsSoundDecoderAtEnd(&d.decoder), 1);
    EXPECT_EQ(ReadSoundDecoder(&d.decoder, buffer, 10), 0);
    // Seeks count frames: 95 is byte 190, only 10 short of the position at 200, so the end stays
    // in force.
    SeekSoundDecoder(&d.decoder, 95);  // within 16 bytes of the position: nothing moves
    EXPECT_EQ(ReadSoundDecoder(&d.decoder, buffer, 10), 0);
    // Frame 10 is byte 20, far enough away to move the position and clear the end.
    SeekSoundDecoder(&d.decoder, 10);
    EXPECT_EQ(ReadSoundDecoder(&d.decoder, buffer, 10), 10);
    EXPECT_EQ(std::memcmp(buffer, pcm.data() + 20, 10), 0);
}

TEST_F(SoundDecoderTest, WaveImageLayout) {
    uint8_t fmt[18] = {1, 0, 1, 0};
    std::string pcm(100, 'p');
    void* image;
    int size;
    // The image is handed over to the caller, who frees it with QvFree; the test copies it first.
    ASSERT_EQ(BuildWaveImage(&image, &size, fmt, 18, pcm.data(), 100), 0);
    std::string w(static_cast<char*>(image), size_t(size));
    QvFree(image);
    // 12 bytes of RIFF header, 8 + 18 for fmt, 8 for the data header and 100 of samples.
    EXPECT_EQ(size, 146);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8-byte header: 146 - 8. The cast is needed because 138 is
    // negative in a signed char.
    EXPECT_EQ(uint8_t(w[4]), 138);
    EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(w.substr(38, 4), "data");
    EXPECT_EQ(w.substr(46), pcm);
}

TEST_F(SoundDecoderTest, AdpcmBlocksDecodeToKnownSamples) {
    // MS-ADPCM, mono, predictor 1 (512, -256), delta 16, sample1 100, sample2 50; nibbles 1, F.
    std::string ms = std::string("\x01\x10\x00\x64\x00\x32\x00", 7) + "\x1F";
    // The header samples come out oldest first, 50 then 100. Nibble 1 predicts (100 * 512 - 50 *
    // 256) / 256 = 150 and adds 16, giving 166. The delta stays at its minimum of 16, so F, which
    // is -1, gives 332 - 100 - 16 = 216.
    EXPECT_EQ(DecodeBlock(MsAdpcmFmt(1, 8000, 8), ms), (std::vector<int16_t>{50, 100, 166, 216}));
    // IMA-ADPCM, mono, predictor 0, index 0; nibbles 7, C, 0 then zeros.
    std::string ima = std::string("\x00\x00\x00\x00", 4) + std::string("\xC7\x00\x00\x00", 4);
    std::vector<int16_t> v = DecodeBlock(ImaAdpcmFmt(1, 8000, 8), ima);
    ASSERT_EQ(v.size(), 9u);
    // The low nibble comes first. Step 7 with nibble 7 adds 0 + 1 + 3 + 7 = 11; the index rises to
    // 8, step 16, where C subtracts 2 + 16 and gives -7; at index 10, step 19, nibble 0 adds 19 /
    // 8 = 2 and gives -5.
    EXPECT_EQ((std::vector<int16_t>(v.begin(), v.begin() + 4)), (std::vector<int16_t>{0, 11, -7, -5}));
}

TEST_F(SoundDecoderTest, ChunkedConversionAndSeeksGiveTheSamePcmAsOneConversion) {
    struct Case {
        const char* name;
        std::string fmt;
        int blockAlign;
    } cases[] = {
        {"IMA mono", ImaAdpcmFmt(1, 22050, 512), 512},
        {"IMA stereo, blocks larger than a chunk", ImaAdpcmFmt(2, 44100, 4096), 4096},
        {"MS stereo", MsAdpcmFmt(2, 44100, 1024), 1024},
        {"MS mono, blocks larger than a chunk", MsAdpcmFmt(1, 8000, 3000), 3000},
    };
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data;
        // Nine whole blocks and a third of another, so the data ends inside a block.
        for (int i = 0; i < c.blockAlign * 9 + c.blockAlign / 3; ++i) data.push_back(char(random()));
        // Sensible headers: small deltas and step indexes, predictor indexes within the table.
        for (size_t b = 0; b < data.size(); b += size_t(c.blockAlign)) {
            // Writes 3, 0, 3, 0 and so on. An IMA header then reads as sample 3 and step index 3;
            // in MS stereo the two predictor indexes are 3 and 0.
            for (int k = 0; k < 8 && b + size_t(k) < data.size(); ++k)
                data[b + size_t(k)] = char(k & 1 ? 0 : 3);
        }
        std::string expected = ConvertAtOnce(c.fmt, data);
        OpenedDecoder d(MakeWav(c.fmt, data));
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(d.decoder.kind, kDecoderAcm);
        EXPECT_EQ(GetSoundDecoderLength(&d.decoder), int(expected.size()));
        // An odd step makes reads end in the middle of a 16-bit sample.
        EXPECT_EQ(d.ReadAll(1001), expected);
        // The decoder's format describes its PCM output, so this is the size of one decoded frame,
        // not of a compressed block.
        const int ba = d.decoder.format.blockAlign;
        int frames = int(expected.size()) / ba;
        for (int target : {0, frames / 2, frames / 3}) {
            for (int lookAhead : {0, frames / 3}) {
                SCOPED_TRACE(target);
                SetSoundDecoderLookAhead(&d.decoder, lookAhead);
                // Goes to the last frame first, so that each target is then reached by a backward
                // seek. The look-ahead setting must not change what is read afterwards.
                SeekSoundDecoder(&d.decoder, frames - 1);
                SeekSoundDecoder(&d.decoder, target);
                EXPECT_EQ(d.ReadAll(4000), expected.substr(size_t(target) * ba));
            }
        }
        // A seek past the end is not refused but leaves the decoder at its end.
        SeekSoundDecoder(&d.decoder, frames + 1000);
        char buffer[16];
        EXPECT_EQ(ReadSoundDecoder(&d.decoder, buffer, 16), 0);
        EXPECT_EQ(IsSoundDecoderAtEnd(&d.decoder), 1);
    }
}
