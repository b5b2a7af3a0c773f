// Screen capture for a host program's frame loop: what is presented becomes a numbered series
// of BMP pictures with a WAV track of the software mixer's sound, joined into one AVI file at
// the end. No public entry leads here; callers hold the library lock.
#pragma once

namespace movie {

// Starts a capture named name in the directory name under the current directory: pictures
// scale times the screen size, one at every interval-th frame, rate frames per second (fitted
// to a divisor of 44100). -1 while a capture runs, for a rate or interval below 1, an interval
// that does not divide the fitted rate, or a name too long for the capture's paths.
int StartScreenCapture(const char* name, double scale, int interval, int rate);
// One presented frame: its picture (every interval-th call) and its sound. -1 when idle.
int CaptureScreenFrame();
// Completes the WAV track and writes the AVI file. -1 when idle.
int EndScreenCapture();

// The rate that fits: the nearest divisor of 44100, the smaller one at equal distance.
int FitCaptureFrameRate(int rate);

}  // namespace movie
