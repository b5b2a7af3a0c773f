// Platform layer, MIDI on FluidSynth: one synthesiser with no audio driver of its own, made
// on first use and rendered by the sound module's mix, and one file player at a time, owned
// either by the open sequencer device or by a segment. The player's clock is the rendered
// output, so music advances exactly as the mix does. All state sits behind one mutex, taken
// by the mix after the sound module's own.
#include "platform/sound/midi.h"

#include <fluidsynth.h>

#include <cmath>
#include <mutex>

#include "platform/system/system.h"
#include "platform/window/window.h"

namespace plat {

namespace {

// Searched in order, so the first of these that exists on the disk is the one loaded.
const std::vector<std::string> kDefaultSoundFonts = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",  // fluid-soundfont-gm
    "/usr/share/sounds/sf2/TimGM6mb.sf2",    // timgm6mb-soundfont
};
// Gain at master volume 0. The volume only scales it.
constexpr double kBaseGain = 0.6;
constexpr int kRenderChunk = 1024;
// 64 MiB, the largest file accepted. OpenMidiSequencer tests it before allocating,
// IsStandardMidiFile tests it again for data handed in directly.
constexpr size_t kMaxMidiBytes = size_t(64) << 20;

// What sounds now and who owns it: either device or segment is set, never both. StartPlayer clears
// the owner, so each caller sets it afterwards.
struct Player {
    fluid_player_t* player = nullptr;
    bool forever = false;            // a segment that starts again at its end
    int device = 0;                  // the sequencer device that owns it, or 0
    MidiSegment* segment = nullptr;  // the segment that owns it, or null
    // Counts the frames mixed since the play began. It runs on across a segment's repeats and
    // outlives the player at a sequencer's natural end.
    int64_t playedFrames = 0;
};

struct MidiState {
    std::mutex mutex;
    std::vector<std::string> soundFonts = kDefaultSoundFonts;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    // Remembers a failed start so that later calls do not try again; SetMidiSoundFontPaths clears
    // it.
    bool synthFailed = false;
    Player current;
    // Frames rendered over all plays. A new play does not reset it, and it stands still while
    // nothing plays.
    int64_t renderedFrames = 0;
    int masterVolume = 0;
    // The open sequencer device.
    int device = 0;
    // The last handle given out, 0 before the first open.
    int nextDevice = 0;
    std::vector<uint8_t> deviceData;
    QvWindow* notifyWindow = nullptr;
    // Scratch for one rendered chunk, written and read only under the mutex.
    float left[kRenderChunk], right[kRenderChunk];
};

MidiState& Midi() {
    static MidiState* state = new MidiState;  // lives for the process: the mix may run late
    return *state;
}

// Swallows FluidSynth's messages, which would otherwise go to the terminal.
void QuietLog(int, const char*, void*) {}

// ---------------------------------------------------------------- the file check

uint32_t Big32(const uint8_t* p) {
    // The casts come before the shifts because a byte promotes to a signed int, where a top byte
    // of 0x80 or more would not fit after shifting by 24.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A variable-length quantity; false when it runs past the end or over four bytes.
bool ReadVarLen(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
    // Seven bits a byte, high bits first, with bit 7 set on all but the last. The bytes 0x81 0x48
    // give 1 << 7 | 0x48 = 200.
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        uint8_t b = *p++;
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = v;
            return true;
        }
    }
    // Four bytes have passed, each asking for another. p has moved on and the value is unwritten,
    // so a caller must give up here.
    return false;
}

// Every event of a track lies within it (running status included).
bool IsWellFormedTrack(const uint8_t* p, const uint8_t* end) {
    // The running status: the last channel status byte, or 0 when there is none to fall back on.
    uint8_t status = 0;
    while (p < end) {
        uint32_t delta, length;
        // A delta time must be followed by an event, so a track that ends right after one is
        // refused.
        if (!ReadVarLen(p, end, &delta) || p >= end) return false;
        uint8_t b = *p;
        // A meta event: 0xFF, a type byte, a length and that many bytes. The type is skipped
        // unread, so unknown kinds pass.
        if (b == 0xFF) {
            if (end - p < 2) return false;
            p += 2;
            // The length is compared with what remains before p moves, so p never passes the end.
            if (!ReadVarLen(p, end, &length) || length > uint32_t(end - p)) return false;
            p += length;
            // Meta and system exclusive events cancel running status; the next channel event has
            // to bring its own status byte.
            status = 0;
        } else if (b == 0xF0 || b == 0xF7) {
            ++p;
            if (!ReadVarLen(p, end, &length) || length > uint32_t(end - p)) return false;
            p += length;
            status = 0;
        } else {
            if (b & 0x80) {
                if (b > 0xEF) return false;  // system messages do not occur in files
                status = b;
                // Only a fresh status byte is stepped over. Under running status b is already the
                // first data byte and is counted below.
                ++p;
            } else if (status == 0) {
                return false;  // running status with nothing to run on
            }
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel messages two. The mask 0xE0 folds the pair together: 0xD5 & 0xE0 is 0xC0,
            // while 0x95 & 0xE0 is 0x80.
            int bytes = (status & 0xE0) == 0xC0 ? 1 : 2;
            if (end - p < bytes) return false;
            p += bytes;
        }
    }
    return true;
}

// ---------------------------------------------------------------- the synthesiser

fluid_synth_t* Synth(MidiState& s) {
    // Made once and then kept for the process, so a caller that has seen it non-null may rely on
    // it later. The caller holds the mutex.
    if (s.synth || s.synthFailed) return s.synth;
    std::string font;
    for (const std::string& path : s.soundFonts) {
        if (FileExists(path.c_str())) {
            font = path;
            break;
        }
    }
    // Returns without setting synthFailed, so the next call searches the paths again.
    if (font.empty()) return nullptr;  // a SoundFont may be installed later
    for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, QuietLog, nullptr);
    s.settings = new_fluid_settings();
    if (s.settings) {
        fluid_settings_setnum(s.settings, "synth.sample-rate", kMidiOutputRate);
        // Ties the player's tempo to the samples rendered instead of the system timer; without
        // this, music would run on between mixes.
        fluid_settings_setstr(s.settings, "player.timing-source", "sample");
        fluid_settings_setint(s.settings, "synth.threadsafe-api", 0);  // our mutex serialises
        fluid_settings_setint(s.settings, "player.reset-synth", 1);
        // No effect tails: a stopped MIDI falls silent at once.
        fluid_settings_setint(s.settings, "synth.reverb.active", 0);
        fluid_settings_setint(s.settings, "synth.chorus.active", 0);
        s.synth = new_fluid_synth(s.settings);
    }
    // A synthesiser without its SoundFont would play silence, so a failed load counts as a failed
    // start.
    if (s.synth && fluid_synth_sfload(s.synth, font.c_str(), 1) == FLUID_FAILED) {
        delete_fluid_synth(s.synth);
        s.synth = nullptr;
    }
    if (!s.synth) {
        // The settings go only after the synthesiser that was built on them.
        if (s.settings) delete_fluid_settings(s.settings);
        s.settings = nullptr;
        s.synthFailed = true;
        return nullptr;
    }
    fluid_synth_set_gain(s.synth, float(kBaseGain));
    return s.synth;
}

// Hundredths of a decibel to an amplitude factor: divide by 100 for decibels, then by 20 for the
// exponent. At -2000 the factor is 0.1 and the gain 0.06. The lowest volume is made exactly 0,
// which the formula would only approach.
void ApplyGain(MidiState& s) {
    if (!s.synth) return;
    double gain =
        s.masterVolume <= kMidiVolumeMin ? 0.0 : kBaseGain * std::pow(10.0, s.masterVolume / 2000.0);
    fluid_synth_set_gain(s.synth, float(gain));
}

// The last event has passed. The player itself reports its end only seconds later, once the
// synthesiser has fallen silent, and pauses as long before each repeat.
bool PlayerAtEnd(fluid_player_t* p) {
    if (fluid_player_get_status(p) != FLUID_PLAYER_PLAYING) return true;
    int total = fluid_player_get_total_ticks(p);
    // The total must be above 0: while the length is still unknown, tick 0 of 0 would read as the
    // end.
    return total > 0 && fluid_player_get_current_tick(p) >= total;
}

// Ends the current play and forgets its owner and frame count. A caller that needs any of these
// afterwards must save them first.
void DropPlayer(MidiState& s) {
    if (s.current.player) {
        fluid_player_stop(s.current.player);
        delete_fluid_player(s.current.player);
        // Channel -1 means all channels. Notes still held would otherwise sound on into the next
        // play, as the synthesiser outlives the player.
        fluid_synth_all_sounds_off(s.synth, -1);
    }
    s.current = Player{};
}

// Puts the data on a fresh player, with no owner yet. The old play is dropped first, so after a
// failure nothing plays. s.synth must exist.
bool StartPlayer(MidiState& s, const std::vector<uint8_t>& data) {
    DropPlayer(s);
    fluid_player_t* p = new_fluid_player(s.synth);
    if (!p) return false;
    if (fluid_player_add_mem(p, data.data(), data.size()) != FLUID_OK) {
        delete_fluid_player(p);
        return false;
    }
    // One pass only. Repeats are made by MixMidiOutput, which restarts the player without its
    // pause.
    fluid_player_set_loop(p, 1);
    fluid_player_play(p);
    s.current.player = p;
    return true;
}

}  // namespace

// The segment keeps its own copy of the file, since each play and each repeat is started from it.
struct MidiSegment {
    std::vector<uint8_t> data;
    bool forever = false;
};

// Walks the chunks from header to end. The smallest header is 14 bytes: a 4-byte tag, a 4-byte
// length and 6 bytes of fields. The null test comes first because an empty vector may hand in a
// null pointer.
bool IsStandardMidiFile(const uint8_t* data, size_t size) {
    if (!data || size < 14 || size > kMaxMidiBytes ||
        std::string(reinterpret_cast<const char*>(data), 4) != "MThd") {
        return false;
    }
    uint32_t headerSize = Big32(data + 4);
    // size is at least 14 here, so size - 8 cannot wrap below zero.
    if (headerSize < 6 || headerSize > size - 8) return false;
    int format = data[8] << 8 | data[9];
    int division = data[12] << 8 | data[13];
    if (format > 2 || division == 0) return false;
    // The header's own length is honoured, so one longer than 6 bytes is skipped whole; the usual
    // 6 puts the first chunk at 14.
    size_t at = 8 + size_t(headerSize);
    int tracks = 0;
    while (at < size) {
        if (size - at < 8) return false;
        uint32_t length = Big32(data + at + 4);
        // Written as a subtraction so that a huge length cannot overflow a sum and slip through.
        if (length > size - at - 8) return false;
        const uint8_t* body = data + at + 8;
        if (std::string(reinterpret_cast<const char*>(data + at), 4) == "MTrk") {
            if (!IsWellFormedTrack(body, body + length)) return false;
            ++tracks;
        }
        // Chunks of other kinds are stepped over. The track count comes from the MTrk chunks
        // found, not from the header's field.
        at += 8 + size_t(length);
    }
    return tracks > 0;
}

std::string FindMidiSoundFont() {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    for (const std::string& path : s.soundFonts) {
        if (FileExists(path.c_str())) return path;
    }
    return {};
}

void SetMidiSoundFontPaths(const std::vector<std::string>& paths) {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.soundFonts = paths.empty() ? kDefaultSoundFonts : paths;
    // New paths deserve a new try after a failed start. A synthesiser already running keeps the
    // SoundFont it loaded.
    if (!s.synth) s.synthFailed = false;
}

// ---------------------------------------------------------------- the sequencer

int OpenMidiSequencer(const char* path, int* device) {
    // The file is read and checked before the mutex is taken, so a slow disk does not hold up the
    // mix.
    std::vector<uint8_t> data;
    FileDesc fd = path ? OpenFileRead(path) : kNoFile;
    if (fd == kNoFile) return kMidiFileError;
    int64_t size = FileSize(fd);
    if (size > 0 && size_t(size) <= kMaxMidiBytes) {
        data.resize(size_t(size));
        // A short read leaves the data empty, as an empty or oversized file does, and the check
        // below then reports kMidiNotMidi.
        if (ReadFile(fd, data.data(), data.size()) != size) data.clear();
    }
    CloseFile(fd);
    if (!IsStandardMidiFile(data.data(), data.size())) return kMidiNotMidi;
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.device != 0) return kMidiDeviceBusy;
    if (!Synth(s)) return kMidiNoSynth;
    // Handles run from 1 to 32767 and then start at 1 again, never 0, which means no device: 32767
    // % 32767 + 1 is 1. A closed handle is therefore not reused at once.
    s.nextDevice = s.nextDevice % 0x7FFF + 1;
    s.device = s.nextDevice;
    s.deviceData = std::move(data);
    s.notifyWindow = nullptr;
    *device = s.device;
    return kMidiOk;
}

int GetMidiSequencerPort(int device, uint32_t* port) {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (device == 0 || device != s.device) return kMidiBadDevice;
    *port = kMidiMapperPort;
    return kMidiOk;
}

int PlayMidiSequencer(int device, QvWindow* notify, bool fromStart) {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (device == 0 || device != s.device) return kMidiBadDevice;
    // Another owner's play is replaced. When the device already owns the current play and
    // fromStart is false, only the window to notify changes.
    if (fromStart || s.current.device != device) {
        if (!StartPlayer(s, s.deviceData)) return kMidiNotMidi;
        s.current.device = device;
    }
    s.notifyWindow = notify;
    return kMidiOk;
}

int GetMidiSequencerPosition(int device, uint32_t* ms) {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (device == 0 || device != s.device) return kMidiBadDevice;
    // 0 when the device has not played yet or a segment has taken over. The product is formed in
    // 64 bits before dividing: 66150 frames give 1500 ms.
    int64_t frames = s.current.device == device ? s.current.playedFrames : 0;
    *ms = uint32_t(frames * 1000 / kMidiOutputRate);
    return kMidiOk;
}

bool IsMidiSequencerPlaying(int device) {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    return device != 0 && device == s.device && s.current.device == device && s.current.player &&
           !PlayerAtEnd(s.current.player);
}

// The window is picked under the mutex but told after its release, so PostMessage does not run
// while the mix waits.
int CloseMidiSequencer(int device) {
    MidiState& s = Midi();
    QvWindow* notify = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        if (device == 0 || device != s.device) return kMidiBadDevice;
        if (s.current.device == device) {
            // A close while playing tells the waiting window that the play was cut short.
            if (s.current.player && !PlayerAtEnd(s.current.player)) {
                notify = s.notifyWindow;
            }
            DropPlayer(s);
        }
        s.device = 0;
        s.deviceData.clear();
        s.notifyWindow = nullptr;
    }
    if (notify) PostMessage(notify, kMsgMciNotify, kMidiNotifyAborted, device);
    return kMidiOk;
}

// ---------------------------------------------------------------- segments

MidiSegment* LoadMidiSegment(const uint8_t* data, size_t size) {
    if (!IsStandardMidiFile(data, size)) return nullptr;
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Made here so that PlayMidiSegment can count on it for any segment it is given.
    if (!Synth(s)) return nullptr;
    MidiSegment* segment = new MidiSegment;
    segment->data.assign(data, data + size);
    return segment;
}

void ReleaseMidiSegment(MidiSegment* segment) {
    if (!segment) return;
    MidiState& s = Midi();
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        // The player goes before the segment does, since a repeat in the mix reads the segment's
        // data.
        if (s.current.segment == segment) DropPlayer(s);
    }
    delete segment;
}

void SetMidiSegmentRepeats(MidiSegment* segment, bool forever) {
    if (segment) segment->forever = forever;
}

int PlayMidiSegment(MidiSegment* segment) {
    if (!segment) return kMidiBadDevice;
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (!s.synth || !StartPlayer(s, segment->data)) return kMidiNoSynth;
    s.current.segment = segment;
    // Copied at the start of the play, so a later SetMidiSegmentRepeats counts from the next play
    // on.
    s.current.forever = segment->forever;
    return kMidiOk;
}

int StopMidiSegment(MidiSegment* segment) {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (segment && s.current.segment == segment) DropPlayer(s);
    // Stopping a segment that does not play, or null, also succeeds.
    return kMidiOk;
}

bool IsMidiSegmentPlaying(MidiSegment* segment) {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    return segment && s.current.segment == segment && s.current.player && !PlayerAtEnd(s.current.player);
}

void StopMidiPerformance() {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    // Only a segment's play is dropped; one owned by the sequencer device goes on.
    if (s.current.segment) DropPlayer(s);
}

int64_t GetMidiPerformanceTime() {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    // 44100 frames make 10000000 units, one second.
    return s.renderedFrames * 10000000 / kMidiOutputRate;
}

void SetMidiMasterVolume(int volume) {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.masterVolume = volume;
    // Does nothing while there is no synthesiser; the stored volume is then applied by the mix.
    ApplyGain(s);
}

int GetMidiMasterVolume() {
    MidiState& s = Midi();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.masterVolume;
}

// ---------------------------------------------------------------- rendering

void MixMidiOutput(int32_t* mix, int frames) {
    MidiState& s = Midi();
    QvWindow* notify = nullptr;
    int endedDevice = 0;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        // Nothing plays: nothing to render (what a stop left fading is cut off with it).
        if (!s.synth || !s.current.player) return;
        // Synth sets only the base gain, so a volume chosen before the synthesiser existed takes
        // effect here.
        ApplyGain(s);
        for (int done = 0; done < frames;) {
            // The scratch arrays hold 1024 frames, so 2500 are rendered as 1024, 1024 and 452.
            int n = frames - done < kRenderChunk ? frames - done : kRenderChunk;
            // Rendering also moves the player forward, as its clock counts samples.
            fluid_synth_write_float(s.synth, n, s.left, 0, 1, s.right, 0, 1);
            for (int i = 0; i < n; ++i) {
                // Scaled to the 16-bit range but not clamped: the sound module clamps once
                // everything is summed.
                mix[2 * (done + i)] += int32_t(std::lrint(s.left[i] * 32767.0f));
                mix[2 * (done + i) + 1] += int32_t(std::lrint(s.right[i] * 32767.0f));
            }
            done += n;
        }
        s.renderedFrames += frames;
        if (s.current.player) s.current.playedFrames += frames;
        // A repeating segment starts again at once.
        if (s.current.segment && s.current.forever && s.current.player && PlayerAtEnd(s.current.player)) {
            // A copy, because StartPlayer resets s.current, owner and frame count included.
            Player keep = s.current;
            if (StartPlayer(s, keep.segment->data)) {
                s.current.segment = keep.segment;
                s.current.forever = true;
                s.current.playedFrames = keep.playedFrames;
            }
        }
        // The natural end of the sequencer's play: its window hears of it.
        if (s.current.device != 0 && s.current.player && PlayerAtEnd(s.current.player)) {
            endedDevice = s.current.device;
            notify = s.notifyWindow;
            int64_t played = s.current.playedFrames;
            DropPlayer(s);
            // The device stays owner with no player: the position still reports the full length,
            // IsMidiSequencerPlaying says false, and the next mix returns early, so the window is
            // told once.
            s.current.device = endedDevice;
            s.current.playedFrames = played;
        }
    }
    if (notify) PostMessage(notify, kMsgMciNotify, kMidiNotifySuccessful, endedDevice);
}

}  // namespace plat
