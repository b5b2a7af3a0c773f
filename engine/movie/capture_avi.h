// The AVI writers of the screen capture: they join the numbered BMP pictures and the WAV
// track of a capture into one AVI file, either a plain AVI 1.0 file or an OpenDML file of
// several RIFF segments for captures too large for one.
#pragma once

#include <cstdint>

namespace movie {

// Each segment of an OpenDML file holds at most this many bytes of frame data.
constexpr int64_t kCaptureSegmentBytes = int64_t(1) << 30;
// The OpenDML writer's segment tables hold this many segments.
constexpr int kMaxCaptureSegments = 100;

// Writes "<base>.avi" from "<base>_sound.wav" and "<base>_image%06d.bmp": 24-bit video of
// width x height at rate frames per second, 16-bit stereo 44100 Hz sound. 0 when written or
// when the file cannot be created; -1 for arguments it cannot write (rate below 1, empty or
// oversized pictures, rates beyond one sample a frame, no memory). Missing or short pictures and sound become
// black and silence.
int WriteCaptureAvi(const char* basePath, int width, int height, int frames, int rate);
// The same content as an OpenDML file; a capture that fits in one segment (or has no frames)
// goes to WriteCaptureAvi and gives the same bytes. -1 beyond kMaxCaptureSegments segments.
int WriteCaptureAviOpenDml(const char* basePath, int width, int height, int frames, int rate);
// The OpenDML writer with a given segment size, so small captures can make several segments.
int WriteCaptureAviOpenDmlSegmented(const char* basePath, int width, int height, int frames, int rate,
                                    int64_t segmentBytes);

}  // namespace movie
