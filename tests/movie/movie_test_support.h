// The movie tests' pieces: small movies made by the ffmpeg command once into the build tree,
// frames ffmpeg itself extracts for comparison, and screens and graphs read back as RGB.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QvLib.h"
#include "screen/screen_locks.h"
#include "screen_lock.h"

namespace movietest {

namespace fs = std::filesystem;

struct MovieSpec {
    const char* name;  // file name in the fixture folder
    const char* args;  // ffmpeg's arguments between the inputs and the output
};

// testsrc pictures with a 440 Hz tone where a sound track is asked for.
inline std::string TestSource(int w, int h, int rate, double seconds) {
    char text[160];
    snprintf(text, sizeof text, "-f lavfi -i testsrc=size=%dx%d:rate=%d:duration=%g", w, h, rate, seconds);
    return text;
}
inline std::string Tone(double seconds) {
    char text[120];
    snprintf(text, sizeof text, "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=%g", seconds);
    return text;
}

inline std::string FixtureDir() {
    return std::string(QV_BINARY_DIR) + "/movie_fixtures";
}

// Runs ffmpeg into a fixture once per build tree; the file is made under a name of this process
// and renamed into place, so shards that make it side by side never read half a file.
inline std::string MakeFixture(const std::string& name, const std::string& inputs, const std::string& args) {
    const std::string dir = FixtureDir(), path = dir + "/" + name;
    if (fs::exists(path)) return path;
    fs::create_directories(dir);
    const std::string ext = fs::path(name).extension().string();
    const std::string temp =
        dir + "/part" + std::to_string(getpid()) + "_" + fs::path(name).stem().string() + ext;
    const std::string command = "ffmpeg -nostdin -y -v error " + inputs + " " + args + " \"" + temp + "\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::rename(temp, path);
    return path;
}

// From the next start on, the engine's sound goes through SDL's disk driver into a fresh file
// of the test's folder; its path. The suite's tear-down puts the dummy driver back.
inline std::string RecordSoundTo(const std::string& name) {
    const std::string recording = fs::absolute(name).string();
    fs::remove(recording);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
    return recording;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The movies of the tests, 3 s long: testsrc at 320 x 240, with the tone where the container
// takes it, in each kind of file the engine is asked to play.
inline std::string Mpeg4Avi() {
    return MakeFixture("mpeg4_25.avi", TestSource(320, 240, 25, 3) + " " + Tone(3),
                       "-c:v mpeg4 -q:v 2 -c:a pcm_s16le -shortest");
}
inline std::string Mpeg1Mpg() {
    return MakeFixture("mpeg1_30.mpg", TestSource(320, 240, 30, 3) + " " + Tone(3),
                       "-c:v mpeg1video -q:v 2 -c:a mp2 -shortest -f mpeg");
}
inline std::string MjpegAvi() {
    return MakeFixture("mjpeg_25.avi", TestSource(320, 240, 25, 3), "-c:v mjpeg -q:v 2");
}
inline std::string Mpeg4Avi640() {
    return MakeFixture("mpeg4_640_30.avi", TestSource(640, 480, 30, 3), "-c:v mpeg4 -q:v 3");
}
// Left half a flat colour; right half white above and black below: the alpha of the left half.
inline std::string AlphaMovie() {
    return MakeFixture("alpha_640.avi",
                       "-f lavfi -i color=c=0x2060C0:size=320x480:rate=25:duration=0.4 "
                       "-f lavfi -i color=c=white:size=320x240:rate=25:duration=0.4 "
                       "-f lavfi -i color=c=black:size=320x240:rate=25:duration=0.4",
                       "-filter_complex \"[1][2]vstack[r];[0][r]hstack\" -c:v mjpeg -q:v 2");
}
// HD H.264, 40 frames at 25 a second: frames of this size go through the movie's thread alone.
// Long enough that a loaded run's slow passes do not play it to its end before the test pauses.
constexpr int kHdWidth = 1920, kHdHeight = 1080;
inline std::string HdMovie() {
    return MakeFixture("hd_h264_40.mp4", "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=1.6",
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}
// Left half black (the default key colour), right half a flat colour, 3 s: long enough for two
// stretches of play under a slow (sanitized, loaded) run.
inline std::string KeyedMovie() {
    return MakeFixture("keyed_320_3s.avi",
                       "-f lavfi -i color=c=black:size=160x240:rate=25:duration=3 "
                       "-f lavfi -i color=c=0x2060C0:size=160x240:rate=25:duration=3",
                       "-filter_complex \"[0][1]hstack\" -c:v mjpeg -q:v 2");
}
// Two MPEG programs one after the other, as a player meets joined files: the sound track goes
// from stereo at 22.05 kHz to mono at 44.1 kHz halfway.
inline std::string SwitchingSoundMpg() {
    const std::string path = FixtureDir() + "/switching_sound.mpg";
    if (fs::exists(path)) return path;
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 ";
    const std::string mono =
        MakeFixture("sound_mono.mpg", video + "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1",
                    "-c:v mpeg1video -c:a mp2 -ac 1 -f mpeg");
    const std::string stereo =
        MakeFixture("sound_stereo.mpg", video + "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1",
                    "-c:v mpeg1video -c:a mp2 -ac 2 -f mpeg");
    std::vector<uint8_t> joined = ReadBytes(stereo), second = ReadBytes(mono);
    joined.insert(joined.end(), second.begin(), second.end());
    const std::string temp = path + ".part" + std::to_string(getpid());
    std::ofstream(temp, std::ios::binary)
        .write(reinterpret_cast<const char*>(joined.data()), std::streamsize(joined.size()));
    fs::rename(temp, path);
    return path;
}
// One flat colour, 1 s: the full-screen player's placement shows on it.
inline std::string FlatMovie() {
    return MakeFixture("flat_320.avi", "-f lavfi -i color=c=0x3080F0:size=320x240:rate=25:duration=1",
                       "-c:v mjpeg -q:v 2");
}
// 32 x 24 at 10 frames a second, 0.3 s: many of them open quickly.
inline std::string TinyMovie() {
    return MakeFixture("tiny.avi", TestSource(32, 24, 10, 0.3), "-c:v mjpeg -q:v 10");
}
inline std::string ToneWav() {
    return MakeFixture("tone.wav", Tone(1), "-c:a pcm_s16le");
}

struct Rgb {
    int r, g, b;
};

// Frame n of a movie as ffmpeg decodes it from the start, as RGB rows: ffmpeg writes every frame
// once into a file beside the movie, from which each is read.
inline std::vector<Rgb> FfmpegFrame(const std::string& movie, int n, int w, int h) {
    // Numbered in whole seconds, so that no two frames share a time in the output's time base.
    const std::string name = fs::path(movie).filename().string() + ".decoded.rgb";
    const std::string frames = MakeFixture(
        name, "-i \"" + movie + "\"", "-vf settb=1,setpts=N -vsync passthrough -f rawvideo -pix_fmt rgb24");
    const size_t bytes = size_t(w) * size_t(h) * 3;
    std::vector<char> raw(bytes);
    std::ifstream in(frames, std::ios::binary);
    std::vector<Rgb> frame;
    if (n < 0 || !in.seekg(std::streamoff(bytes) * n) || !in.read(raw.data(), std::streamsize(bytes)))
        return frame;
    for (size_t i = 0; i < bytes; i += 3)
        frame.push_back({uint8_t(raw[i]), uint8_t(raw[i + 1]), uint8_t(raw[i + 2])});
    return frame;
}

inline int Channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    uint32_t max = mask >> shift;
    return int(((v & mask) >> shift) * 255 / max);
}

// A block of a screen (-2 back, -4 front) as RGB, whatever its depth.
inline std::vector<Rgb> ScreenPixels(int id, int x, int y, int w, int h) {
    std::vector<Rgb> out;
    int pitch = 0;
    void* pixels = nullptr;
    ColorFormat format{};
    if (qvtest::LockScreenMemory(id, &pitch, &pixels, &format) != 0) return out;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const uint8_t* p =
                static_cast<uint8_t*>(pixels) + ptrdiff_t(y + j) * pitch + (x + i) * format.bytesPerPixel;
            uint32_t v = 0;
            memcpy(&v, p, format.bytesPerPixel);
            out.push_back(
                {Channel(v, format.redMask), Channel(v, format.greenMask), Channel(v, format.blueMask)});
        }
    qvtest::UnlockScreenMemory(id);
    return out;
}

// Mean of the absolute channel differences.
inline double MeanDifference(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += abs(a[i].r - b[i].r) + abs(a[i].g - b[i].g) + abs(a[i].b - b[i].b);
    return sum / (3.0 * double(a.size()));
}

// The files in the temporary directory with the engine's prefix and their sizes.
inline std::vector<std::pair<std::string, uintmax_t>> TemporaryCopies() {
    std::vector<std::pair<std::string, uintmax_t>> found;
    const char* env = getenv("TMPDIR");
    fs::path dir = env && *env ? env : "/tmp";
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("tmp", 0) == 0 && e.is_regular_file(ec))
            found.push_back({e.path().string(), e.file_size(ec)});
    return found;
}

}  // namespace movietest
