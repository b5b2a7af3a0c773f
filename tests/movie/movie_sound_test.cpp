// The sound track of a movie as it is heard, recorded by SDL's disk audio driver, and the
// decoder thread meeting the program's calls while a movie plays with its sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "library_life_test_support.h"
#include "movie_test_support.h"
#include "watchdog.h"
#include "platform/system/system.h"
#include "screen/screen.h"

using namespace movietest;

namespace {

class MovieSoundTest : public lifetest::WindowedScreenTest {
  protected:
    void TearDown() override {
        WindowedScreenTest::TearDown();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
    void Start() {
        ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
        SetSoftwareRenderFlag(1);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
    }
    // Draws and presents the movie graph each frame for a while.
    static void PlayFor(int graph, uint32_t ms) {
        const uint32_t start = plat::MilliClock();
        while (plat::MilliClock() - start < ms) {
            ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
            ASSERT_EQ(FlipOutputScreen(), 0);
        }
    }
};

TEST_F(MovieSoundTest, TheToneOfTheSoundTrackIsHeardAt440Hz) {
    const std::string movie = Mpeg4Avi();
    const std::string recording = RecordSoundTo("heard.raw");
    Start();
    const int graph = LoadGraphFile(movie.c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(StartGraphMovie(graph), 0);
    PlayFor(graph, 1200);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    TerminateLibrary();

    // 16-bit stereo at 44.1 kHz: the left channel's rising zero crossings over the loud part.
    std::vector<uint8_t> bytes = ReadBytes(recording);
    std::vector<int> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    size_t first = 0, last = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs(left[i]) > 1500) {
            if (!first) first = i;
            last = i;
        }
    ASSERT_GT(last, first + 22050) << "less than half a second of the tone was heard";
    int crossings = 0;
    for (size_t i = first + 1; i <= last; ++i) crossings += left[i - 1] < 0 && left[i] >= 0;
    const double hz = crossings * 44100.0 / double(last - first);
    EXPECT_NEAR(hz, 440.0, 5.0);
}

// The left channel of a recording by the disk driver: 16-bit stereo at 44.1 kHz.
std::vector<int> LeftChannel(const std::string& recording) {
    std::vector<uint8_t> bytes = ReadBytes(recording);
    std::vector<int> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    return left;
}

// The lengths of the loud stretches of a recording (apart by more than a tenth of a second),
// from their first loud sample to their last, in milliseconds.
std::vector<double> LoudStretches(const std::vector<int>& left) {
    std::vector<double> stretches;
    size_t first = 0, last = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::abs(left[i]) <= 1500) continue;
        if (stretches.empty() || i - last > 4410) {
            stretches.push_back(0);
            first = i;
        }
        last = i;
        stretches.back() = double(last - first) * 1000.0 / 44100;
    }
    return stretches;
}

// A white frame and a 40 ms beep each second (from 0.5 s on), 3 s, in MPEG programs (whose muxing puts the
// pictures well ahead of their sound) and in AVI: every beep is heard.
TEST_F(MovieSoundTest, EverySecondsBeepIsHeardInEveryContainer) {
    const std::string inputs =
        "-f lavfi -i "
        "\"color=c=black:size=64x48:rate=25:duration=3,drawbox=c=white:t=fill:enable='lt(mod(t+0.5\\,1)\\,0."
        "04)'"
        "\" "
        "-f lavfi -i \"aevalsrc='if(lt(mod(t+0.5,1),0.04),0.8*sin(2*PI*1000*t),0)':s=44100:d=3\"";
    struct Kind {
        const char* name;
        const char* args;
    };
    const Kind kinds[] = {
        {"beeps_mp2.mpg", "-c:v mpeg1video -c:a mp2"},
        {"beeps_mp3.mpg", "-c:v mpeg1video -c:a libmp3lame -f mpeg"},
        {"beeps_mp2.avi", "-c:v mpeg1video -c:a mp2"},
    };
    for (const Kind& kind : kinds)
        qvtest::AgainWhileLoaded([&] {
            SCOPED_TRACE(kind.name);
            const std::string movie = MakeFixture(kind.name, inputs, kind.args);
            const std::string recording = RecordSoundTo("beeps_each_second.raw");
            Start();
            const int graph = LoadGraphFile(movie.c_str(), 0);
            ASSERT_GT(graph, 0);
            ASSERT_EQ(StartGraphMovie(graph), 0);
            const uint32_t start = plat::MilliClock();
            while (IsGraphMoviePlaying(graph) == 1 && plat::MilliClock() - start < 6000) {
                ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
                ASSERT_EQ(FlipOutputScreen(), 0);
            }
            ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
            TerminateLibrary();
            const std::vector<double> beeps = LoudStretches(LeftChannel(recording));
            ASSERT_EQ(beeps.size(), 3u);
            for (double ms : beeps) {
                EXPECT_GT(ms, 30.0);
                EXPECT_LT(ms, 45.0);
            }
        });
}

// 0.2 s of pictures before 2 s of sound: the movie plays its sound to the end, its last frame
// held meanwhile, and ends after it.
TEST_F(MovieSoundTest, ASoundTrackLongerThanThePicturesPlaysToItsEnd) {
    const std::string movie = MakeFixture(
        "short_pictures.avi",
        TestSource(64, 48, 25, 0.2) + " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2",
        "-c:v mpeg4 -q:v 2 -c:a libmp3lame");
    const std::string recording = RecordSoundTo("long_sound.raw");
    Start();
    const int graph = LoadGraphFile(movie.c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(StartGraphMovie(graph), 0);
    const uint32_t start = plat::MilliClock();
    int lastPosition = 0;
    while (IsGraphMoviePlaying(graph) == 1 && plat::MilliClock() - start < 5000) {
        lastPosition = GetGraphMoviePosition(graph);
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
    EXPECT_GT(lastPosition, 1800);
    // The last of the five frames stays on the graph.
    ClearDrawTargetImage();
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_LT(MeanDifference(ScreenPixels(-2, 0, 0, 64, 48), FfmpegFrame(movie, 4, 64, 48)), 3.0);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
    TerminateLibrary();
    const std::vector<double> heard = LoudStretches(LeftChannel(recording));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_GT(heard[0], 1800.0);
}

TEST_F(MovieSoundTest, ASoundTrackThatChangesItsLayoutMidwayPlaysOnToTheEnd) {
    const std::string movie = SwitchingSoundMpg();
    Start();
    const int graph = LoadGraphFile(movie.c_str(), 0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(StartGraphMovie(graph), 0);
    const uint32_t start = plat::MilliClock();
    while (IsGraphMoviePlaying(graph) == 1 && plat::MilliClock() - start < 5000) {
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
    ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
}

// Under ThreadSanitizer: the decoder thread decodes, converts and feeds the sound stream while
// the program pulls frames, seeks, pauses, changes the volume and deletes the movie.
TEST_F(MovieSoundTest, MovieThreadsMeetTheProgramsCalls) {
    const std::string movie = Mpeg4Avi();
    Start();
    int graphs[2] = {LoadGraphFile(movie.c_str(), 0), LoadGraphFile(Mpeg1Mpg().c_str(), 0)};
    for (int g : graphs) {
        ASSERT_GT(g, 0);
        ASSERT_EQ(StartGraphMovie(g), 0);
    }
    for (int round = 0; round < 3; ++round) {
        const uint32_t start = plat::MilliClock();
        while (plat::MilliClock() - start < 150) {
            for (int g : graphs) ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
            ASSERT_EQ(FlipOutputScreen(), 0);
        }
        EXPECT_EQ(SetGraphMovieVolume(3000 * round, graphs[0]), 0);
        EXPECT_EQ(SeekGraphMovie(graphs[1], 500 * round), 0);
        EXPECT_EQ(PauseGraphMovie(graphs[0]), 0);
        EXPECT_GE(GetGraphMoviePosition(graphs[0]), 0);
        EXPECT_EQ(StartGraphMovie(graphs[0]), 0);
    }
    EXPECT_EQ(IsGraphMoviePlaying(graphs[0]), 1);
    ASSERT_EQ(DeleteGraphHandle(graphs[0], 0), 0);
    ASSERT_EQ(DeleteGraphHandle(graphs[1], 0), 0);
}

}  // namespace
