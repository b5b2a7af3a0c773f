// Platform layer, MIDI: Standard MIDI Files played by a software synthesiser with a General
// MIDI SoundFont, rendered inside the sound module's mix so that music shares the output
// device. Two faces: a sequencer device that is opened on a file, played with a notification
// to a window at its end, positioned in milliseconds and closed; and segments played on one
// performance with a master volume. One MIDI sounds at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct QvWindow;

namespace plat {

// The rate the synthesiser renders at: the sound output's, into whose mix it renders.
constexpr int kMidiOutputRate = 44100;
// Volumes in hundredths of a decibel, as the sound buffers take them; this one is silence.
constexpr int kMidiVolumeMin = -10000;

// Sequencer results: 0 success, else a refusal.
constexpr int kMidiOk = 0;
constexpr int kMidiNoSynth = 1;     // no SoundFont, or the synthesiser would not start
constexpr int kMidiNotMidi = 2;     // not a well-formed Standard MIDI File
constexpr int kMidiFileError = 3;   // the file cannot be read
constexpr int kMidiBadDevice = 4;   // not the open device
constexpr int kMidiDeviceBusy = 5;  // a device is already open
// The port a sequencer plays through: the MIDI mapper.
constexpr uint32_t kMidiMapperPort = 0xFFFF;
// Notification codes (the message's wParam; its lParam is the device).
constexpr uintptr_t kMidiNotifySuccessful = 1;
constexpr uintptr_t kMidiNotifyAborted = 4;

// A Standard MIDI File whose chunks and track events lie within the data.
bool IsStandardMidiFile(const uint8_t* data, size_t size);

// The SoundFont the synthesiser loads: the first of the search paths that exists (by default
// fluid-soundfont-gm's, then timgm6mb-soundfont's); empty when none does.
std::string FindMidiSoundFont();
// Replaces the search paths (an empty list restores the defaults).
void SetMidiSoundFontPaths(const std::vector<std::string>& paths);

// ---------------------------------------------------------------- the sequencer

int OpenMidiSequencer(const char* path, int* device);
int GetMidiSequencerPort(int device, uint32_t* port);
// Plays from the start (fromStart) or from where it stands; with a window, the end posts the
// notification message to it (successful), as does a close while playing (aborted).
int PlayMidiSequencer(int device, QvWindow* notify, bool fromStart);
int GetMidiSequencerPosition(int device, uint32_t* ms);
// True while the device's play has not reached its end.
bool IsMidiSequencerPlaying(int device);
int CloseMidiSequencer(int device);

// ---------------------------------------------------------------- segments and the performance

struct MidiSegment;
// Null for data that is not a Standard MIDI File or without a synthesiser.
MidiSegment* LoadMidiSegment(const uint8_t* data, size_t size);
void ReleaseMidiSegment(MidiSegment* segment);
void SetMidiSegmentRepeats(MidiSegment* segment, bool forever);
int PlayMidiSegment(MidiSegment* segment);
int StopMidiSegment(MidiSegment* segment);
bool IsMidiSegmentPlaying(MidiSegment* segment);
// Stops whatever plays.
void StopMidiPerformance();
// The performance clock in 100-nanosecond units: the output rendered while MIDI played.
int64_t GetMidiPerformanceTime();
// Hundredths of a decibel, 0 full.
void SetMidiMasterVolume(int volume);
int GetMidiMasterVolume();

// Adds the synthesiser's next frames of 44100 Hz stereo into a 32-bit mix (the sound module's
// mix calls it).
void MixMidiOutput(int32_t* mix, int frames);

}  // namespace plat
