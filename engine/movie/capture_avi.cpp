// The capture AVI writers: headers built in memory with little-endian stores, then the frames
// streamed one sound chunk and one picture at a time, then the indexes, with the sizes that
// depend on the whole file patched in at the end.
#include "movie/capture_avi.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "base/stream.h"
#include "platform/system/system.h"

namespace movie {

namespace {

constexpr int kWavHeaderBytes = 46;
constexpr int kBmpHeaderBytes = 54;
constexpr int kSoundBytesPerSecond = 176400;
constexpr uint32_t kKeyFrame = 0x10;
constexpr uint32_t kMainHeaderFlags = 0x810;  // has an index, trust the chunk types
constexpr int kSuperIndexBytes = 2048;        // "indx" chunk with room for 126 entries
constexpr uint64_t kUnwrittenOffset = ~uint64_t(0);

// A block of the file under construction, written little-endian whatever the machine.
struct Bytes {
    std::vector<uint8_t> b;
    void U8(uint32_t v) { b.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void U64(uint64_t v) {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    // Pushed a byte at a time: GCC 12 misjudges a range insert at the end of a vector that may be
    // empty as a write past its new block, in optimised sanitized builds.
    void Cc(const char* fourcc) {
        for (int i = 0; i < 4; ++i) U8(uint8_t(fourcc[i]));
    }
    void Zeros(size_t n) { b.insert(b.end(), n, 0); }
    void ZerosTo(size_t size) {
        if (b.size() < size) Zeros(size - b.size());
    }
};

// What every writer needs: the sizes, the output, the input track and the two buffers.
struct AviJob {
    const char* base = nullptr;
    int width = 0, height = 0, frames = 0, rate = 0;
    uint32_t soundBytes = 0;    // per frame
    uint32_t pictureBytes = 0;  // per frame, rows padded to 4 bytes
    plat::FileDesc out = plat::kNoFile;
    int wav = 0;
    uint8_t* sound = nullptr;
    uint8_t* picture = nullptr;
    int64_t written = 0;

    uint32_t FrameBytes() const { return 16 + soundBytes + pictureBytes; }
};

bool ComputeSizes(AviJob& job) {
    if (!job.base || job.rate < 1 || job.rate > 44100 || job.width < 1 || job.height < 1 || job.frames < 0)
        return false;
    int64_t row = (int64_t(job.width) * 3 + 3) / 4 * 4;
    int64_t picture = row * job.height;
    if (picture > kCaptureSegmentBytes) return false;
    job.pictureBytes = uint32_t(picture);
    job.soundBytes = uint32_t(kSoundBytesPerSecond / job.rate);
    return true;
}

void Write(AviJob& job, const void* data, size_t bytes) {
    plat::WriteFile(job.out, data, bytes);
    job.written += int64_t(bytes);
}
void Write(AviJob& job, const Bytes& bytes) {
    Write(job, bytes.b.data(), bytes.b.size());
}

void PatchU32(AviJob& job, int64_t offset, uint32_t v) {
    Bytes b;
    b.U32(v);
    plat::SeekFile(job.out, offset, 0);
    plat::WriteFile(job.out, b.b.data(), 4);
}
void PatchU64(AviJob& job, int64_t offset, uint64_t v) {
    Bytes b;
    b.U64(v);
    plat::SeekFile(job.out, offset, 0);
    plat::WriteFile(job.out, b.b.data(), 8);
}

// Reads up to bytes; what the file does not hold is zero, so a missing or short input gives
// silence or black rather than what the buffer held before.
void ReadOrZero(int handle, uint8_t* buffer, uint32_t bytes) {
    int got = handle ? FileAccessRead(buffer, 1, int(bytes), handle) : 0;
    if (got < 0) got = 0;
    if (uint32_t(got) < bytes) memset(buffer + got, 0, bytes - uint32_t(got));
}

// Creates the output and opens the inputs; false (nothing left open) when the output cannot be
// created or the buffers cannot be had.
enum class OpenResult { kOk, kNoFile, kNoMemory };
OpenResult OpenJob(AviJob& job) {
    std::string path = std::string(job.base) + ".avi";
    job.out = plat::OpenFileWrite(path.c_str(), true, true);
    if (job.out == plat::kNoFile) return OpenResult::kNoFile;
    job.sound = static_cast<uint8_t*>(QvAlloc(job.soundBytes));
    job.picture = static_cast<uint8_t*>(QvAlloc(job.pictureBytes));
    if (!job.sound || !job.picture) {
        if (job.sound) QvFree(job.sound);
        if (job.picture) QvFree(job.picture);
        plat::CloseFile(job.out);
        return OpenResult::kNoMemory;
    }
    std::string wav = std::string(job.base) + "_sound.wav";
    job.wav = FileAccessOpen(wav.c_str(), 0, 0);
    if (job.wav) FileAccessSeek(job.wav, kWavHeaderBytes, 0);
    return OpenResult::kOk;
}

void CloseJob(AviJob& job) {
    if (job.wav) FileAccessClose(job.wav);
    plat::CloseFile(job.out);
    QvFree(job.sound);
    QvFree(job.picture);
}

// Frame i: its sound chunk, then its picture.
void WriteFrame(AviJob& job, int index) {
    Bytes head;
    head.Cc("01wb");
    head.U32(job.soundBytes);
    Write(job, head);
    ReadOrZero(job.wav, job.sound, job.soundBytes);
    Write(job, job.sound, job.soundBytes);

    char name[300];
    snprintf(name, sizeof name, "%s_image%06d.bmp", job.base, index);
    int picture = FileAccessOpen(name, 0, 0);
    if (picture && FileAccessSeek(picture, kBmpHeaderBytes, 0) != 0) {
        FileAccessClose(picture);
        picture = 0;
    }
    ReadOrZero(picture, job.picture, job.pictureBytes);
    if (picture) FileAccessClose(picture);
    head.b.clear();
    head.Cc("00db");
    head.U32(job.pictureBytes);
    Write(job, head);
    Write(job, job.picture, job.pictureBytes);
}

void MainHeader(Bytes& h, const AviJob& job) {
    h.Cc("avih");
    h.U32(56);
    h.U32(1000000 / job.rate);
    h.U32(0);
    h.U32(0);
    h.U32(kMainHeaderFlags);
    h.U32(job.frames);
    h.U32(0);
    h.U32(2);
    h.U32(0);
    h.U32(job.width);
    h.U32(job.height);
    h.Zeros(16);
}

void VideoStreamHeaders(Bytes& h, const AviJob& job, bool dibHandler) {
    h.Cc("strh");
    h.U32(56);
    h.Cc("vids");
    if (dibHandler)
        h.Cc("DIB\0");
    else
        h.U32(0);
    h.U32(0);  // flags
    h.U16(0);  // priority
    h.U16(0);  // language
    h.U32(0);  // initial frames
    h.U32(10000);
    h.U32(uint32_t(job.rate) * 10000);
    h.U32(0);  // start
    h.U32(job.frames);
    h.U32(job.pictureBytes);
    h.U32(0);  // quality
    h.U32(0);  // sample size
    h.U16(0);
    h.U16(0);
    h.U16(job.width);
    h.U16(job.height);
    h.Cc("strf");
    h.U32(40);
    h.U32(40);
    h.U32(job.width);
    h.U32(job.height);  // positive: bottom-up rows, as in the BMP files
    h.U16(1);
    h.U16(24);
    h.U32(0);  // uncompressed
    h.U32(job.pictureBytes);
    h.Zeros(16);
}

void AudioStreamHeaders(Bytes& h, const AviJob& job, uint32_t handler) {
    h.Cc("strh");
    h.U32(56);
    h.Cc("auds");
    h.U32(handler);
    h.U32(0);
    h.U16(0);
    h.U16(0);
    h.U32(0);
    h.U32(4);
    h.U32(kSoundBytesPerSecond);
    h.U32(0);
    h.U32(job.soundBytes / 4 * uint32_t(job.frames));
    h.U32(job.soundBytes);
    h.U32(0);
    h.U32(4);
    h.Zeros(8);
    h.Cc("strf");
    h.U32(18);
    h.U16(1);  // PCM
    h.U16(2);
    h.U32(44100);
    h.U32(kSoundBytesPerSecond);
    h.U16(4);
    h.U16(16);
    h.U16(0);
}

// The legacy index of frames first .. first + count - 1 of a movi list, offsets counted
// from its "movi" FOURCC.
void LegacyIndex(Bytes& x, const AviJob& job, int count) {
    x.Cc("idx1");
    x.U32(uint32_t(count) * 32);
    for (int i = 0; i < count; ++i) {
        uint32_t at = 4 + uint32_t(i) * job.FrameBytes();
        x.Cc("01wb");
        x.U32(kKeyFrame);
        x.U32(at);
        x.U32(job.soundBytes);
        x.Cc("00db");
        x.U32(kKeyFrame);
        x.U32(at + 8 + job.soundBytes);
        x.U32(job.pictureBytes);
    }
}

// An index of the chunks of one segment: base is the file offset of the first chunk of the
// stream, entries point at each chunk's data.
void StandardIndex(Bytes& x, const AviJob& job, const char* chunkId, const char* indexId, uint64_t base,
                   int count, uint32_t chunkBytes) {
    x.Cc(indexId);
    x.U32(24 + 8 * uint32_t(count));
    x.U16(2);
    x.U8(0);
    x.U8(1);  // an index of chunks
    x.U32(count);
    x.Cc(chunkId);
    x.U64(base);
    x.U32(0);
    for (int i = 0; i < count; ++i) {
        x.U32(8 + uint32_t(i) * job.FrameBytes());
        x.U32(chunkBytes);
    }
}

// An index of indexes, one entry per segment, its offsets patched in at the end.
void SuperIndex(Bytes& h, const char* chunkId, const std::vector<int>& perSegment, uint32_t ticksPerFrame) {
    size_t start = h.b.size();
    h.Cc("indx");
    h.U32(kSuperIndexBytes - 8);
    h.U16(4);
    h.U8(0);
    h.U8(0);  // an index of indexes
    h.U32(uint32_t(perSegment.size()));
    h.Cc(chunkId);
    h.Zeros(12);
    for (int n : perSegment) {
        h.U64(kUnwrittenOffset);
        h.U32(32 + 8 * uint32_t(n));
        h.U32(uint32_t(n) * ticksPerFrame);
    }
    h.ZerosTo(start + kSuperIndexBytes);
}

int BeginJob(AviJob& job) {
    if (!ComputeSizes(job)) return -1;
    switch (OpenJob(job)) {
        case OpenResult::kOk:
            return 1;
        case OpenResult::kNoFile:
            return 0;
        case OpenResult::kNoMemory:
            return -1;
    }
    return -1;
}

}  // namespace

int WriteCaptureAvi(const char* basePath, int width, int height, int frames, int rate) {
    AviJob job;
    job.base = basePath;
    job.width = width;
    job.height = height;
    job.frames = frames;
    job.rate = rate;
    int begun = BeginJob(job);
    if (begun <= 0) return begun;

    Bytes h;
    h.Cc("RIFF");
    h.U32(0);
    h.Cc("AVI ");
    h.Cc("LIST");
    h.U32(294);
    h.Cc("hdrl");
    MainHeader(h, job);
    h.Cc("LIST");
    h.U32(116);
    h.Cc("strl");
    VideoStreamHeaders(h, job, true);
    h.Cc("LIST");
    h.U32(94);
    h.Cc("strl");
    AudioStreamHeaders(h, job, 0);
    h.Cc("JUNK");
    h.U32(2036 - 322);
    h.ZerosTo(2036);
    h.Cc("LIST");
    h.U32(4 + uint32_t(frames) * job.FrameBytes());
    h.Cc("movi");
    Write(job, h);
    for (int i = 0; i < frames; ++i) WriteFrame(job, i);
    Bytes x;
    LegacyIndex(x, job, frames);
    Write(job, x);
    PatchU32(job, 4, uint32_t(job.written - 8));
    CloseJob(job);
    return 0;
}

int WriteCaptureAviOpenDmlSegmented(const char* basePath, int width, int height, int frames, int rate,
                                    int64_t segmentBytes) {
    AviJob job;
    job.base = basePath;
    job.width = width;
    job.height = height;
    job.frames = frames;
    job.rate = rate;
    if (!ComputeSizes(job)) return -1;
    int64_t perSegment = segmentBytes / (job.soundBytes + job.pictureBytes);
    if (perSegment < 1) return -1;
    int64_t segments = (frames + perSegment - 1) / perSegment;
    if (segments <= 1) return WriteCaptureAvi(basePath, width, height, frames, rate);
    if (segments > kMaxCaptureSegments) return -1;
    std::vector<int> counts;
    for (int left = frames; left > 0; left -= int(perSegment))
        counts.push_back(int(left < perSegment ? left : perSegment));
    int begun = BeginJob(job);
    if (begun <= 0) return begun;

    // Sound is counted in 4-byte samples, pictures in frames.
    uint32_t samplesPerFrame = job.soundBytes / 4;
    Bytes h;
    h.Cc("RIFF");
    h.U32(0);
    h.Cc("AVI ");
    h.Cc("LIST");
    h.U32(4658);
    h.Cc("hdrl");
    MainHeader(h, job);
    h.Cc("LIST");
    h.U32(2164);
    h.Cc("strl");
    VideoStreamHeaders(h, job, false);
    const size_t videoSuper = h.b.size();
    SuperIndex(h, "00db", counts, 1);
    h.Cc("LIST");
    h.U32(2142);
    h.Cc("strl");
    AudioStreamHeaders(h, job, 1);
    const size_t audioSuper = h.b.size();
    SuperIndex(h, "01wb", counts, samplesPerFrame);
    h.Cc("LIST");
    h.U32(260);
    h.Cc("odml");
    h.Cc("dmlh");
    h.U32(248);
    h.U32(frames);
    h.Zeros(244);
    h.Cc("JUNK");
    h.U32(1446);
    h.Zeros(1446);

    struct Segment {
        int64_t start, ix00, ix01;
    };
    std::vector<Segment> done;
    int frame = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
        Segment seg{job.written, 0, 0};
        if (k > 0) {
            h.b.clear();
            h.Cc("RIFF");
            h.U32(0);
            h.Cc("AVIX");
            h.Cc("JUNK");
            h.U32(1224);
            h.Zeros(1224);
        }
        int n = counts[k];
        h.Cc("LIST");
        h.U32(4 + uint32_t(n) * job.FrameBytes());
        h.Cc("movi");
        Write(job, h);
        const int64_t data = job.written;
        for (int i = 0; i < n; ++i) WriteFrame(job, frame++);
        Bytes x;
        seg.ix00 = job.written;
        StandardIndex(x, job, "00db", "ix00", uint64_t(data) + 8 + job.soundBytes, n, job.pictureBytes);
        seg.ix01 = job.written + int64_t(x.b.size());
        StandardIndex(x, job, "01wb", "ix01", uint64_t(data), n, job.soundBytes);
        if (k == 0) LegacyIndex(x, job, n);
        Write(job, x);
        done.push_back(seg);
    }
    for (size_t k = 0; k < done.size(); ++k) {
        int64_t end = k + 1 < done.size() ? done[k + 1].start : job.written;
        PatchU32(job, done[k].start + 4, uint32_t(end - done[k].start - 8));
        PatchU64(job, int64_t(videoSuper) + 32 + 16 * int64_t(k), uint64_t(done[k].ix00));
        PatchU64(job, int64_t(audioSuper) + 32 + 16 * int64_t(k), uint64_t(done[k].ix01));
    }
    CloseJob(job);
    return 0;
}

int WriteCaptureAviOpenDml(const char* basePath, int width, int height, int frames, int rate) {
    return WriteCaptureAviOpenDmlSegmented(basePath, width, height, frames, rate, kCaptureSegmentBytes);
}

}  // namespace movie
