// Movies played again and pulled while paused: a seek to the start and a start after the end
// play the movie from its first frame in every kind of file, a pull before the first start
// shows the first frame, frame numbers and positions survive a pull, and positions past the
// range of an int saturate.
#include <gtest/gtest.h>

#include <climits>

#include "draw/draw_test_fixture.h"
#include "library_life_test_support.h"
#include "movie_test_support.h"
#include "watchdog.h"
#include "platform/system/system.h"

using namespace movietest;

namespace {

constexpr int kW = 160, kH = 120;

class MovieSeekTest : public lifetest::WindowedScreenTest {
  protected:
    void Start(drawtest::Road road = {true, 32}) { StartOnRoad(320, 240, road.bits, road.software); }
    // The graph as drawn at the top-left of a cleared back buffer.
    static std::vector<Rgb> Drawn(int graph) {
        ClearDrawTargetImage();
        EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        return ScreenPixels(-2, 0, 0, kW, kH);
    }
    // Draws and presents the graph until the movie's position reaches ms (or it ends).
    static void PlayTo(int graph, int ms) {
        const uint32_t start = plat::MilliClock();
        while (IsGraphMoviePlaying(graph) == 1 && GetGraphMoviePosition(graph) < ms &&
               plat::MilliClock() - start < 5000) {
            ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
            ASSERT_EQ(FlipOutputScreen(), 0);
        }
    }
};

// One second of testsrc at 160 x 120 in a kind of file.
std::string Clip(const char* name, int fps, const char* codec) {
    return MakeFixture(name, TestSource(kW, kH, fps, 1), codec);
}
// The MPEG-4 clip at an fps that the frame-number and position tests share.
std::string TellClip(int fps) {
    return Clip(("tell_" + std::to_string(fps) + ".avi").c_str(), fps, "-c:v mpeg4 -q:v 2");
}

struct ClipKind {
    const char* name;
    int fps;
    const char* args;
};
const ClipKind kClips[] = {
    {"seek_mpeg4_25.avi", 25, "-c:v mpeg4 -q:v 2"},
    {"seek_mpeg4_60.avi", 60, "-c:v mpeg4 -q:v 2"},
    {"seek_mpeg1_30.mpg", 30, "-c:v mpeg1video -q:v 2 -f mpeg"},
    {"seek_h264_24.mp4", 24, "-c:v libx264 -pix_fmt yuv420p -crf 10"},
    {"seek_vp8_30.webm", 30, "-c:v libvpx -b:v 2M"},
    {"seek_vp9_30.webm", 30, "-c:v libvpx-vp9 -b:v 2M -deadline realtime"},
    {"seek_h264_25.mpg", 25, "-c:v libx264 -pix_fmt yuv420p -crf 10 -f mpeg"},
    {"seek_h264_25.asf", 25, "-c:v libx264 -pix_fmt yuv420p -crf 10"},
    {"seek_h264_25.avi", 25, "-c:v libx264 -pix_fmt yuv420p -crf 10"},
    {"seek_mpeg4_25.mpg", 25, "-c:v mpeg4 -q:v 2 -f mpeg"},
    {"seek_mpeg2_25.mpg", 25, "-c:v mpeg2video -q:v 2 -f mpeg"},
};

// The smallest difference between a drawn picture and ffmpeg's frames first..last.
double NearestFrame(const std::vector<Rgb>& drawn, const std::string& path, int first, int last, int* which) {
    double best = 1e9;
    for (int n = std::max(first, 0); n <= last; ++n) {
        const double d = MeanDifference(drawn, FfmpegFrame(path, n, kW, kH));
        if (d < best) {
            best = d;
            *which = n;
        }
    }
    return best;
}

TEST_F(MovieSeekTest, EveryKindOfFilePlaysAgainFromTheStartAfterTheEnd) {
    Start();
    for (const ClipKind& kind : kClips)
        qvtest::AgainWhileLoaded([&] {
            SCOPED_TRACE(kind.name);
            const std::string path = Clip(kind.name, kind.fps, kind.args);
            const int graph = LoadGraphFile(path.c_str(), 0);
            ASSERT_GT(graph, 0);

            // Pulled before the first start: the first frame, the movie still at 0 and stopped.
            ASSERT_NE(GetGraphMovieImage(graph), nullptr);
            EXPECT_EQ(GetGraphMoviePosition(graph), 0);
            EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
            EXPECT_LT(MeanDifference(Drawn(graph), FfmpegFrame(path, 0, kW, kH)), 3.0);

            ASSERT_EQ(StartGraphMovie(graph), 0);
            PlayTo(graph, INT_MAX);
            ASSERT_EQ(IsGraphMoviePlaying(graph), 0);

            // Back to the start and played again: the picture follows the position from frame 0 on.
            ASSERT_EQ(SeekGraphMovie(graph, 0), 0);
            EXPECT_EQ(GetGraphMoviePosition(graph), 0);
            ASSERT_EQ(StartGraphMovie(graph), 0);
            EXPECT_EQ(IsGraphMoviePlaying(graph), 1);
            PlayTo(graph, 300);
            ASSERT_EQ(PauseGraphMovie(graph), 0);
            const int at = GetGraphMoviePosition(graph);
            EXPECT_GE(at, 300);
            EXPECT_LT(at, 700);
            // The last frame pulled lies at most a frame or two behind the position.
            const int due = at * kind.fps / 1000;
            int shown = -1;
            EXPECT_LT(NearestFrame(Drawn(graph), path, due - 2, due, &shown), 3.0)
                << "showing frame " << shown;

            // A seek to 0 in the middle of the movie, while it plays, starts it over too.
            ASSERT_EQ(StartGraphMovie(graph), 0);
            const uint32_t seekAt = plat::MilliClock();
            ASSERT_EQ(SeekGraphMovie(graph, 0), 0);
            EXPECT_EQ(IsGraphMoviePlaying(graph), 1);
            // It plays on from 0: no further than the time since the seek (a loaded machine may let
            // some pass before the position is read) and a frame or two.
            const int restartedAt = GetGraphMoviePosition(graph);
            EXPECT_LT(restartedAt, 100 + int(plat::MilliClock() - seekAt));
            PlayTo(graph, 200);
            ASSERT_EQ(PauseGraphMovie(graph), 0);
            const int again = GetGraphMoviePosition(graph) * kind.fps / 1000;
            EXPECT_LT(NearestFrame(Drawn(graph), path, again - 2, again, &shown), 3.0)
                << "showing frame " << shown;
            ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
        });
}

// A paused movie pulled for its picture stays where it was: the frame number a seek by frame
// gave, and the position to the millisecond.
TEST_F(MovieSeekTest, APullOfAPausedMovieKeepsItsFrameNumberAndPosition) {
    Start();
    struct Case {
        int fps;
        int frames[3];
    };
    for (const Case& c : {Case{24, {1, 7, 23}}, Case{30, {1, 10, 29}}, Case{60, {1, 31, 59}}}) {
        SCOPED_TRACE(c.fps);
        const std::string path = TellClip(c.fps);
        const int graph = LoadGraphFile(path.c_str(), 0);
        ASSERT_GT(graph, 0);
        for (int n : c.frames) {
            SCOPED_TRACE(n);
            ASSERT_EQ(SeekGraphMovieFrame(graph, n), 0);
            const int position = GetGraphMoviePosition(graph);
            ASSERT_NE(GetGraphMovieImage(graph), nullptr);
            EXPECT_EQ(TellGraphMovieFrame(graph), n);
            EXPECT_EQ(GetGraphMoviePosition(graph), position);
            EXPECT_LT(MeanDifference(Drawn(graph), FfmpegFrame(path, n, kW, kH)), 3.0);
            // Pulled again, it shows the same frame.
            ASSERT_NE(GetGraphMovieImage(graph), nullptr);
            EXPECT_EQ(TellGraphMovieFrame(graph), n);
            EXPECT_LT(MeanDifference(Drawn(graph), FfmpegFrame(path, n, kW, kH)), 3.0);
        }
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
}

// Paused, a seek by frame or by time shows that frame in every kind of file, the last included.
TEST_F(MovieSeekTest, PausedSeeksShowTheFrameSoughtInEveryKindOfFile) {
    Start();
    for (const ClipKind& kind : kClips) {
        SCOPED_TRACE(kind.name);
        const std::string path = Clip(kind.name, kind.fps, kind.args);
        const int graph = LoadGraphFile(path.c_str(), 0);
        ASSERT_GT(graph, 0);
        const int last = kind.fps - 1;
        for (int n : {7, last, 2, kind.fps / 2}) {
            SCOPED_TRACE(n);
            ASSERT_EQ(SeekGraphMovieFrame(graph, n), 0);
            ASSERT_NE(GetGraphMovieImage(graph), nullptr);
            EXPECT_EQ(TellGraphMovieFrame(graph), n);
            int shown = -1;
            EXPECT_LT(NearestFrame(Drawn(graph), path, 0, last, &shown), 3.0);
            EXPECT_EQ(shown, n);
        }
        // The last frame by its time in milliseconds.
        ASSERT_EQ(SeekGraphMovie(graph, last * 1000 / kind.fps + 1), 0);
        ASSERT_NE(GetGraphMovieImage(graph), nullptr);
        EXPECT_LT(MeanDifference(Drawn(graph), FfmpegFrame(path, last, kW, kH)), 3.0);
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
}

// Paused during play, a movie hands over the frame at its position, the one its frame number
// names, through the graph and through the frame's pixels alike.
TEST_F(MovieSeekTest, AMoviePausedDuringPlayHandsOverTheFrameItsNumberNames) {
    const ClipKind kinds[] = {
        {"paused_vp8_8.webm", 8, "-c:v libvpx -b:v 1M"},
        {"paused_h264_24.mp4", 24, "-c:v libx264 -pix_fmt yuv420p -crf 10"},
        {"paused_mpeg4_25.avi", 25, "-c:v mpeg4 -q:v 2"},
    };
    for (drawtest::Road road : {drawtest::Road{true, 32}, drawtest::Road{false, 32}}) {
        SCOPED_TRACE(road.software ? "software" : "surfaces");
        Start(road);
        for (const ClipKind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            const std::string path = Clip(kind.name, kind.fps, kind.args);
            const int graph = LoadGraphFile(path.c_str(), 0);
            ASSERT_GT(graph, 0);
            ASSERT_EQ(StartGraphMovie(graph), 0);
            PlayTo(graph, 600);
            ASSERT_EQ(PauseGraphMovie(graph), 0);
            const int n = TellGraphMovieFrame(graph), position = GetGraphMoviePosition(graph);
            ASSERT_NE(GetGraphMovieImage(graph), nullptr);
            EXPECT_EQ(TellGraphMovieFrame(graph), n);
            EXPECT_EQ(GetGraphMoviePosition(graph), position);
            int shown = -1;
            EXPECT_LT(NearestFrame(Drawn(graph), path, n - 1, n + 1, &shown), 3.0);
            EXPECT_EQ(shown, n);
            const uint32_t* pixels = GetGraphMovieFramePixels(graph);
            ASSERT_NE(pixels, nullptr);
            std::vector<Rgb> copied;
            for (int i = 0; i < kW * kH; ++i)
                copied.push_back(
                    {int(pixels[i] >> 16 & 0xFF), int(pixels[i] >> 8 & 0xFF), int(pixels[i] & 0xFF)});
            EXPECT_LT(NearestFrame(copied, path, n - 1, n + 1, &shown), 3.0);
            EXPECT_EQ(shown, n);
            ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
        }
        TerminateLibrary();
    }
}

// A seek to the start of a frame by milliseconds tells that frame and shows it, also where the
// time per frame is not a whole number of units.
TEST_F(MovieSeekTest, ASeekToAFramesStartTellsAndShowsThatFrame) {
    Start();
    struct Case {
        int fps;
        int ms[3];
    };
    for (const Case& c : {Case{15, {200, 600, 800}}, Case{24, {250, 500, 750}}, Case{60, {50, 500, 950}}}) {
        SCOPED_TRACE(c.fps);
        const std::string path = TellClip(c.fps);
        const int graph = LoadGraphFile(path.c_str(), 0);
        ASSERT_GT(graph, 0);
        for (int ms : c.ms) {
            SCOPED_TRACE(ms);
            const int n = ms * c.fps / 1000;
            ASSERT_EQ(SeekGraphMovie(graph, ms), 0);
            EXPECT_EQ(TellGraphMovieFrame(graph), n);
            ASSERT_NE(GetGraphMovieImage(graph), nullptr);
            EXPECT_EQ(TellGraphMovieFrame(graph), n);
            EXPECT_LT(MeanDifference(Drawn(graph), FfmpegFrame(path, n, kW, kH)), 3.0);
        }
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
}

// Three frames 3,000,000 s apart: frame 1 lies past the milliseconds an int counts.
TEST_F(MovieSeekTest, PositionsPastTheRangeOfAnIntSaturateAndAPullLeavesThemThere) {
    const std::string path =
        MakeFixture("slow_frames.avi", "-f lavfi -i testsrc=size=32x24:rate=1/3000000:duration=9000000",
                    "-c:v mjpeg -q:v 2");
    Start();
    const int graph = LoadGraphFile(path.c_str(), 0);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(GetGraphMovieFrameTime(graph), int64_t(3000000) * 10000000);
    ASSERT_EQ(SeekGraphMovieFrame(graph, 1), 0);
    EXPECT_EQ(GetGraphMoviePosition(graph), INT_MAX);
    EXPECT_EQ(TellGraphMovieFrame(graph), 1);
    ASSERT_NE(GetGraphMovieImage(graph), nullptr);
    EXPECT_EQ(GetGraphMoviePosition(graph), INT_MAX);
    EXPECT_EQ(TellGraphMovieFrame(graph), 1);
    EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
    ClearDrawTargetImage();
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_LT(MeanDifference(ScreenPixels(-2, 0, 0, 32, 24), FfmpegFrame(path, 1, 32, 24)), 1.0);
    // A frame number whose stream time passes the 64-bit range lands at the end, not before 0.
    ASSERT_EQ(SeekGraphMovieFrame(graph, INT_MAX), 0);
    EXPECT_EQ(GetGraphMoviePosition(graph), INT_MAX);
    EXPECT_EQ(TellGraphMovieFrame(graph), 3);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
}

// An MP4 whose header states a length of 0xFFFFFFFF s (time scale 1) over 1 s of pictures and
// sound: sought to its stated end and played, the sound feed meets times 136 years apart.
TEST_F(MovieSeekTest, AStatedLengthNearTheEndOfTheRangePlaysOutWithItsSound) {
    const std::string made = MakeFixture("long_stated_source.mp4", TestSource(32, 24, 10, 1) + " " + Tone(1),
                                         "-c:v mpeg4 -c:a aac -shortest");
    const std::string path = FixtureDir() + "/long_stated.mp4";
    std::vector<uint8_t> bytes = ReadBytes(made);
    const std::string box = "mvhd";
    auto at = std::search(bytes.begin(), bytes.end(), box.begin(), box.end());
    ASSERT_NE(at, bytes.end());
    // Version 0: flags, two dates, then the time scale and the duration, big-endian.
    const uint8_t scaleAndLength[8] = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(scaleAndLength, scaleAndLength + 8, at + 4 + 4 + 8);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    Start();
    const int graph = LoadGraphFile(path.c_str(), 0);
    ASSERT_GT(graph, 0);
    for (int frame : {INT_MAX, 5}) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(SeekGraphMovieFrame(graph, frame), 0);
        ASSERT_EQ(StartGraphMovie(graph), 0);
        PlayTo(graph, frame == 5 ? 800 : INT_MAX);
        EXPECT_GE(GetGraphMoviePosition(graph), frame == 5 ? 800 : INT_MAX - 1);
        ASSERT_EQ(PauseGraphMovie(graph), 0);
    }
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
}

// Chroma with a sample for every pixel, across or down: colour edges fall where ffmpeg puts them.
TEST_F(MovieSeekTest, ChromaThatIsNotSubsampledStaysOnItsPixels) {
    Start();
    const ClipKind kinds[] = {
        {"chroma_mjpeg_444.avi", 25, "-c:v mjpeg -pix_fmt yuvj444p -q:v 2"},
        {"chroma_mjpeg_422.avi", 25, "-c:v mjpeg -pix_fmt yuvj422p -q:v 2"},
        {"chroma_theora_444.ogv", 25, "-c:v libtheora -pix_fmt yuv444p -q:v 10"},
    };
    for (const ClipKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = Clip(kind.name, kind.fps, kind.args);
        const int graph = LoadGraphFile(path.c_str(), 0);
        ASSERT_GT(graph, 0);
        ASSERT_EQ(SeekGraphMovieFrame(graph, 5), 0);
        ASSERT_NE(GetGraphMovieImage(graph), nullptr);
        const std::vector<Rgb> drawn = Drawn(graph), expected = FfmpegFrame(path, 5, kW, kH);
        ASSERT_EQ(drawn.size(), expected.size());
        int off = 0;
        for (size_t i = 0; i < drawn.size(); ++i)
            off += std::max({abs(drawn[i].r - expected[i].r), abs(drawn[i].g - expected[i].g),
                             abs(drawn[i].b - expected[i].b)}) > 4;
        EXPECT_EQ(off, 0);
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
}

// Colour bars in the colour space and range a stream states, beside untagged ones: drawn as
// ffmpeg converts them.
TEST_F(MovieSeekTest, ColoursFollowTheSpaceAndRangeTheStreamStates) {
    Start();
    const std::string bars = "-f lavfi -i smptehdbars=size=160x120:rate=25:duration=0.4";
    const ClipKind kinds[] = {
        {"colour_h264_709.mp4", 25,
         "-c:v libx264 -pix_fmt yuv420p -crf 4 -colorspace bt709 -color_primaries bt709 -color_trc bt709"},
        {"colour_vp9_709.webm", 25,
         "-c:v libvpx-vp9 -pix_fmt yuv420p -crf 4 -b:v 0 -deadline realtime -colorspace bt709 "
         "-color_primaries bt709 -color_trc bt709"},
        {"colour_vp9_full.webm", 25,
         "-c:v libvpx-vp9 -pix_fmt yuv420p -crf 4 -b:v 0 -deadline realtime -color_range pc"},
        {"colour_h264_full.mp4", 25, "-c:v libx264 -pix_fmt yuv420p -crf 4 -color_range pc"},
        {"colour_h264_untagged.mp4", 25, "-c:v libx264 -pix_fmt yuv420p -crf 4"},
    };
    for (const ClipKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = MakeFixture(kind.name, bars, kind.args);
        const int graph = LoadGraphFile(path.c_str(), 0);
        ASSERT_GT(graph, 0);
        ASSERT_EQ(SeekGraphMovieFrame(graph, 3), 0);
        ASSERT_NE(GetGraphMovieImage(graph), nullptr);
        const std::vector<Rgb> drawn = Drawn(graph), expected = FfmpegFrame(path, 3, kW, kH);
        ASSERT_EQ(drawn.size(), expected.size());
        int worst = 0;
        for (size_t i = 0; i < drawn.size(); ++i)
            worst = std::max({worst, abs(drawn[i].r - expected[i].r), abs(drawn[i].g - expected[i].g),
                              abs(drawn[i].b - expected[i].b)});
        EXPECT_LT(MeanDifference(drawn, expected), 0.5);
        EXPECT_LE(worst, 4);
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
}

// At 16 bits, movies whose chroma has every pixel or whose size is odd differ from ffmpeg's
// frames only by the 5-6-5 rounding, as 4:2:0 movies of even size do.
TEST_F(MovieSeekTest, SixteenBitFramesDifferOnlyByTheirRounding) {
    struct Kind {
        const char* name;
        int w, h;
        const char* args;
    };
    const Kind kinds[] = {
        {"deep16_theora_444.ogv", 160, 120, "-c:v libtheora -pix_fmt yuv444p -q:v 10"},
        {"deep16_mjpeg_444_odd.avi", 161, 121, "-c:v mjpeg -pix_fmt yuvj444p -q:v 2"},
        {"deep16_vp9_odd.webm", 161, 121, "-c:v libvpx-vp9 -b:v 2M -deadline realtime"},
        {"deep16_mpeg4_420.avi", 160, 120, "-c:v mpeg4 -q:v 2"},
    };
    for (drawtest::Road road : {drawtest::Road{true, 16}, drawtest::Road{false, 16}}) {
        SCOPED_TRACE(road.software ? "software" : "surfaces");
        Start(road);
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            const std::string path = MakeFixture(kind.name, TestSource(kind.w, kind.h, 25, 0.4), kind.args);
            const int graph = LoadGraphFile(path.c_str(), 0);
            ASSERT_GT(graph, 0);
            ASSERT_EQ(SeekGraphMovieFrame(graph, 3), 0);
            ASSERT_NE(GetGraphMovieImage(graph), nullptr);
            ClearDrawTargetImage();
            ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
            const std::vector<Rgb> drawn = ScreenPixels(-2, 0, 0, kind.w, kind.h),
                                   expected = FfmpegFrame(path, 3, kind.w, kind.h);
            ASSERT_EQ(drawn.size(), expected.size());
            int off = 0;
            for (size_t i = 0; i < drawn.size(); ++i)
                off += abs(drawn[i].r - expected[i].r) > 10 || abs(drawn[i].g - expected[i].g) > 6 ||
                       abs(drawn[i].b - expected[i].b) > 10;
            EXPECT_EQ(off, 0);
            ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
        }
        TerminateLibrary();
    }
}

// ---------------------------------------------------------------- the sound track across pauses

class MovieSoundPauseTest : public MovieSeekTest {
  protected:
    void TearDown() override {
        MovieSeekTest::TearDown();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
};

// 3 s with a 50 ms beep at 0.5, 1.0, 1.5, 2.0 and 2.5 s, paused for a while 100 ms before four
// of them: every beep is heard once, whole.
TEST_F(MovieSoundPauseTest, APauseLosesNothingOfTheSoundTrack) {
    const std::string movie = MakeFixture(
        "beeps.avi",
        TestSource(64, 48, 25, 3) +
            " -f lavfi -i "
            "\"aevalsrc='if(gte(t,0.45)*lt(mod(t,0.5),0.05),0.8*sin(2*PI*1000*t),0)':s=44100:d=3\"",
        "-c:v mpeg4 -c:a pcm_s16le -shortest");
    // The positions and the sound heard follow the clock.
    qvtest::AgainWhileLoaded([&] {
        const std::string recording = RecordSoundTo("beeps_heard.raw");
        Start();
        const int graph = LoadGraphFile(movie.c_str(), 0);
        ASSERT_GT(graph, 0);
        ASSERT_EQ(StartGraphMovie(graph), 0);
        for (int pauseAt : {400, 900, 1400, 1900}) {
            PlayTo(graph, pauseAt);
            ASSERT_EQ(PauseGraphMovie(graph), 0);
            const int held = GetGraphMoviePosition(graph);
            EXPECT_LT(held, pauseAt + 100) << "paused in the beep";
            const uint32_t start = plat::MilliClock();
            while (plat::MilliClock() - start < 150) ASSERT_EQ(FlipOutputScreen(), 0);
            EXPECT_EQ(GetGraphMoviePosition(graph), held);
            ASSERT_EQ(StartGraphMovie(graph), 0);
        }
        PlayTo(graph, 2700);
        ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
        TerminateLibrary();

        std::vector<uint8_t> bytes = ReadBytes(recording);
        int loud = 0;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            loud += std::abs(int16_t(bytes[i] | bytes[i + 1] << 8)) > 1500;
        // 250 ms of beeps; a sine stays under the threshold near its zero crossings.
        const double ms = loud * 1000.0 / 44100;
        EXPECT_GT(ms, 220.0);
        EXPECT_LT(ms, 260.0);
    });
}

}  // namespace
