// A host program of the screen capture: draws a box moving over a gradient, plays a 1 kHz
// tone with software mixing, and captures 100 frames at 24 frames a second, one picture per
// frame, into the directory "demo" under the current directory (demo_image000000.bmp ...,
// demo_sound.wav, demo.avi). Usage: capture_demo [frames] [windowed 0/1]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QvLib.h"
#include "base/library_lock.h"
#include "movie/screen_capture.h"

namespace {

int Captured(int (*step)()) {
    EnterLibraryLock();
    int r = step();
    LeaveLibraryLock();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 100;
    ChangeWindowMode(argc > 2 ? atoi(argv[2]) : 0);
    ChangeScreenMode(640, 480, 32, 60);  // colours below are 32-bit screen values
    if (InitializeLibrary() != 0) {
        fprintf(stderr, "capture_demo: the library did not start\n");
        return 1;
    }
    SetSoftwareSoundMixing(1);
    std::vector<int16_t> tone(441);  // ten periods of 1 kHz at 44100 Hz
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * double(i) / 44.1)));
    WaveFormat format{1, 1, 44100, 88200, 2, 16, 0};
    const int sound = LoadSoundPcm(tone.data(), int(tone.size() * 2), &format, int(sizeof format));
    PlaySoundHandle(sound, 3, 1);

    EnterLibraryLock();
    const int started = movie::StartScreenCapture("demo", 1.0, 1, 24);
    LeaveLibraryLock();
    if (started != 0) {
        fprintf(stderr, "capture_demo: the capture did not start\n");
        TerminateLibrary();
        return 1;
    }
    for (int i = 0; i < frames; ++i) {
        SetDrawTarget(-2);
        for (int y = 0; y < 480; y += 16)
            DrawFilledColorBox(0, y, 640, y + 16, uint32_t(y / 2) << 8 | uint32_t(64 + i % 128));
        DrawFilledColorBox(i * 5, 200, i * 5 + 60, 260, 0xFFD020);
        FlipOutputScreen();
        Captured(movie::CaptureScreenFrame);
    }
    Captured(movie::EndScreenCapture);
    TerminateLibrary();
    printf("capture_demo: %d frames in demo/\n", frames);
    return 0;
}
