// What a program holds while the sweep calls every entry (pictures, graphs and handles of every
// kind), the valid numbers by parameter name, and the arguments each call is given.
#pragma once

#include "life/extreme_argument_sweep_plans.h"

namespace extreme_argument_sweep_test {

// ---------------------------------------------------------------- the objects a program holds

// A 24-bit BMP file of w x h with a pattern.
inline std::string BmpFile(int w, int h) {
    // Rows are padded to a multiple of 4 bytes, as the format demands: w 5 gives (15 + 3) & ~3 =
    // 16, and w 32 gives 96 with no padding.
    const int pitch = (w * 3 + 3) & ~3;
    std::string f = "BM";
    // The pixels start at byte 54, after a file header of 14 bytes and an info header of 40.
    // Refresh and Pointer rely on these offsets when they pass data() + 14 and data() + 54.
    qvtest::PutU32(f, uint32_t(54 + pitch * h));
    qvtest::PutU32(f, 0);
    qvtest::PutU32(f, 54);
    qvtest::PutU32(f, 40);
    qvtest::PutU32(f, uint32_t(w));
    // A positive height means the rows are stored bottom up, so the row written first, y = 0, is
    // the lowest of the picture.
    qvtest::PutU32(f, uint32_t(h));
    qvtest::PutU16(f, 1);
    qvtest::PutU16(f, 24);
    for (int i = 0; i < 6; ++i) qvtest::PutU32(f, 0);
    for (int y = 0; y < h; ++y) {
        // With a side of 32 the largest values are 31 * 8 = 248 and 62 * 4 = 248, so no channel
        // wraps within the picture.
        for (int x = 0; x < w; ++x) f += {char(x * 8), char(y * 8), char((x + y) * 4)};
        f.append(size_t(pitch - w * 3), '\0');
    }
    return f;
}

// A format-0 MIDI file of one short note.
inline std::string MidiFile() {
    // The explicit length is needed because the track holds zero bytes, the very first one
    // included; without it the string would end there.
    const std::string track("\x00\x90\x45\x60\x30\x80\x45\x00\x00\xFF\x2F\x00", 12);
    // The 21 bytes end with the first three bytes of the track's big-endian length. The next line
    // adds the fourth, so the track must stay shorter than 256 bytes.
    std::string f("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\0", 21);
    return f + char(track.size()) + track;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    // A fatal assertion returns from this function only, and the caller goes on. That is why the
    // test asks HasFatalFailure once MakeFiles is back.
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// The valid numbers are chosen to fit this side: a corner at 24 lies inside the picture, and two
// pieces of 16 span it exactly. Change it together with the tables below and the 16 x 16 pieces
// made in Refresh.
constexpr int kPictureSide = 32;

// What a program holds while it runs: pictures, graphs and handles of every kind, each made
// again when a call has ended it.
struct World {
    // Pointer hands out addresses inside these strings, so they must not change once MakeFiles has
    // filled them.
    std::string bmp, wav, mid, pcm;
    // These two are kept as originals. Calls are given what Copy returns, so an entry that alters
    // or frees its picture leaves the next call's picture whole.
    GraphImage picture{}, alphaPicture{};
    ColorFormat format{};
    DDPixelFormat ddpf{};
    DibSection* dib = nullptr;
    // -1 stands for no graph. GraphAlive refuses it without asking the library, so the first
    // Refresh makes them all.
    int graph = -1, drawable = -1, blend = -1, pieces[4] = {-1, -1, -1, -1};
    int font = -1, sound = -1, streamSound = -1, music = -1, keyInput = -1, mask = -1, file = 0, net = -1;
    int port = 0;
    // Taken in Refresh once the world's own graphs have been checked or remade, and before the
    // font and the other handles are looked at.
    int graphsHeld = 0;

    // Must run before the first Refresh, which reads these strings and loads the sweep.* files by
    // relative name from the working directory. The test calls it before StartLife, so whatever is
    // used here has to work before the library is started.
    void MakeFiles() {
        bmp = BmpFile(kPictureSide, kPictureSide);
        // The raw samples are kept beside the complete sound file because a parameter named "pcm"
        // is given them without the header.
        pcm = qvtest::Samples16(qvtest::Sine(2205, 1, 22050, 440, 8000));
        wav = qvtest::MakeWav(qvtest::PcmFmt(1, 22050, 16), pcm);
        mid = MidiFile();
        WriteFile("sweep.bmp", bmp);
        WriteFile("sweep.wav", wav);
        WriteFile("sweep.mid", mid);
        ASSERT_EQ(MakeColorFormatXRGB8(&format), 0);
        ASSERT_EQ(MakeDDPFFromMasks(&ddpf, 32, 0xFF0000, 0xFF00, 0xFF, 0), 0);
        ASSERT_EQ(CreateGraphImageXRGB8(kPictureSide, kPictureSide, &picture), 0);
        ASSERT_EQ(CreateGraphImageXRGB8(kPictureSide, kPictureSide, &alphaPicture), 0);
        for (int y = 0; y < kPictureSide; ++y)
            for (int x = 0; x < kPictureSide; ++x) {
                // The picture changes along both axes, while the alpha picture has equal colour
                // channels that rise from 0 at the left to 248 at the right. A swapped axis or
                // channel therefore changes what is drawn.
                SetGraphImagePixel(&picture, x, y, x * 8, y * 8, 128, 255);
                SetGraphImagePixel(&alphaPicture, x, y, x * 8, x * 8, x * 8, 255);
            }
        // The three roads run at the same time in separate processes, so the port comes from the
        // process id to make a clash unlikely. It stays within 20000 to 39999: id 41234 gives
        // 21234.
        port = 20000 + int(getpid() % 20000);
    }
    // A copy of the picture (or of the alpha picture) that the caller may change or free.
    GraphImage Copy(bool alpha) const {
        // If the new image gets no pixels, the copy comes back without them instead of failing
        // here. The single memcpy over pitch * height relies on two images of equal size and
        // format having the same pitch.
        const GraphImage& from = alpha ? alphaPicture : picture;
        GraphImage copy{};
        CreateGraphImageXRGB8(from.width, from.height, &copy);
        if (copy.pixels) std::memcpy(copy.pixels, from.pixels, size_t(from.pitch) * size_t(from.height));
        return copy;
    }
    // The null pointers ask for no size; only the return code matters. Handles of zero or less are
    // refused before the library is called.
    static bool GraphAlive(int g) { return g > 0 && GetGraphWidthHeight(g, nullptr, nullptr) == 0; }
    // Keeps GiveBack from deleting a graph that the world still uses when a call merely answers
    // with its handle.
    bool IsWorldGraph(int g) const {
        return g == graph || g == drawable || g == blend || std::count(pieces, pieces + 4, g) > 0;
    }
    // Any call may have ended any of these objects, so each is queried and only the dead ones are
    // made again. A remade object may have another handle, which is why arguments read g_world
    // afresh for each call and should not cache its numbers.
    void Refresh() {
        if (!dib) dib = CreateDibSectionFromData(bmp.data() + 14, bmp.data() + 54, 0, nullptr);
        if (!GraphAlive(graph)) {
            GraphImage copy = Copy(false);
            // The graph is built from a private copy, which is freed straight afterwards whether
            // or not the graph was made.
            graph = CreateGraphFromGraphImage(&copy, 1, 0, 0);
            FreeGraphImage(&copy);
        }
        if (!GraphAlive(drawable)) drawable = MakeDrawableGraph(kPictureSide, kPictureSide);
        if (!GraphAlive(blend)) blend = LoadGraphFileAsBlendGraph("sweep.bmp");
        // The four pieces are made by one call, so they are replaced as a set. If one is dead, the
        // survivors are deleted first; otherwise their handles would be overwritten and the graphs
        // would stay allocated for the rest of the run.
        if (!std::all_of(pieces, pieces + 4, GraphAlive)) {
            for (int& p : pieces)
                if (GraphAlive(p)) DeleteGraphHandle(p, 0);
            GraphImage copy = Copy(false);
            // Two columns and two rows of 16 x 16 cover the 32 x 32 picture exactly. On failure
            // every piece goes back to -1, so no half-written set is used and the next Refresh
            // tries again.
            if (CreateDivGraphFromGraphImage(&copy, nullptr, 4, 2, 2, 16, 16, pieces, 1, 0, 0) != 0)
                std::fill(pieces, pieces + 4, -1);
            FreeGraphImage(&copy);
        }
        graphsHeld = GetGraphCount();
        // Each kind of handle reports a dead one in its own way: here anything but 1, for sounds
        // and music a negative number, for mask patterns anything but 0. Keep the matching test
        // when adding a kind.
        if (IsFontHandleValid(font) != 1) font = CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, 0, -1, -1);
        if (GetSoundTotalSamples(sound) < 0) sound = LoadSoundImage(wav.data(), int(wav.size()), 1);
        if (GetStreamSoundPosition(streamSound) < 0) streamSound = LoadSoundFileAsStream("sweep.wav");
        if (GetMusicDataPlayState(music) < 0) music = CreateMusicDataFromMemory(mid.data(), int(mid.size()));
        if (GetKeyInputHandleState(keyInput) < 0) keyInput = CreateKeyInputHandle(8, 1, 0, 0);
        // The layer may exist as a surface or as a memory image, and either one counts; a new
        // layer is made only when both are absent.
        if (!GetMaskSurface() && !GetMaskMemImg()) CreateMaskLayer();
        if (GetMaskPatternSize(nullptr, nullptr, mask) != 0) mask = CreateMaskPattern(16, 16);
        if (TellDataFile(file) < 0) file = OpenDataFile("sweep.bmp");
        // The world connects to its own listener over loopback, so no other machine is needed.
        // Listening is started again before each new connection, since a call may have stopped it.
        if (GetNetWorkAcceptState(net) != 1) {
            StartNetWorkListening(port);
            net = OpenNetWorkConnection(0x0100007F, port);
        }
    }
    // A handle a call handed out that the program now holds: given back.
    void GiveBack(int64_t value) {
        // Errors are negative, zero is no handle to give back, and a value above INT_MAX would be
        // cut to some unrelated handle by the conversion to int.
        if (value <= 0 || value > INT_MAX) return;
        const int h = int(value);
        // A plain integer does not tell what kind of object it names, so each kind's own query is
        // asked in turn. The world's own handles are excepted throughout, because later calls
        // still need them.
        if (GraphAlive(h) && !IsWorldGraph(h)) DeleteGraphHandle(h, 0);
        if (h != font && IsFontHandleValid(h) == 1) DeleteFontHandle(h);
        if (h != sound && h != streamSound && GetSoundTotalSamples(h) >= 0) DeleteSound(h, 0);
        if (h != music && GetMusicDataPlayState(h) >= 0) DeleteMusicData(h);
        if (h != keyInput && GetKeyInputHandleState(h) >= 0) DeleteKeyInputHandle(h);
        if (h != mask && GetMaskPatternSize(nullptr, nullptr, h) == 0) DeleteMaskPattern(h);
        // Any state of zero or more is released here, whereas Refresh accepts only 1 for its own
        // connection.
        if (h != net && GetNetWorkAcceptState(h) >= 0) ReleaseNetWorkHandle(h);
    }
};

// One world per process. As each sweep runs in its own child, handles damaged by one job cannot
// reach another.
inline World g_world;

// The valid numbers by parameter name: places inside a small target, sizes of the pictures held,
// counts that fit them, the usual flags. Any other whole number is 4, any other real 1.0.
struct Named {
    // A double holds every whole number of the tables exactly, so one row type serves both the
    // whole and the real parameters.
    double value;
    std::vector<const char*> names;
};
// The values have to agree with each other. Two columns and two rows make allNum 4, pieces of 16
// fill the picture of 32, and 16 pixels of 4 bytes make the pitch of 64. Whole looks here only
// after its rules for single entries, handles and data sizes.
const Named kWholeRows[] = {
    {0, {"startX",       "startY",       "mirror",         "mirrorInPlace",
         "noTexture",    "movieMode",    "alphaMode",      "force24",
         "dibFlag",      "rgb24",        "vertical",       "turn",
         "far",          "pan",          "italic",         "charsetIndex",
         "check",        "share",        "loadType",       "sample",
         "frame",        "offset",       "origin",         "useFlag",
         "remove",       "reset",        "singleByteOnly", "numbersOnly",
         "index",        "state",        "type",           "kind",
         "mode",         "preset",       "border",         "exclusive",
         "alt",          "ctrl",         "shift",          "separator",
         "dither",       "filter",       "keyToAlpha",     "keyTransparency",
         "alphaOnly",    "alphaFromRed", "alphaTest",      "alphaChannel",
         "renderTarget", "measureOnly",  "noSkip",         "minimum",
         "image",        "ignored",      "edgeColour"}},
    {1, {"flag",     "transparent", "texture",   "textureAsked", "fromMemory", "copyFlag",      "fill",
         "windowed", "is32Bit",     "ms",        "milliseconds", "seed",       "spacing",       "thickness",
         "edgeSize", "buffers",     "playType",  "repeatCount",  "autoClose",  "cancelAllowed", "id",
         "parentId", "anchorId",    "key",       "keyCode",      "pad",        "scale",         "use",
         "on",       "triangles",   "chipCount", "imageCount",   "interval"}},
    {2,
     {"xNum", "yNum", "columns", "rows", "countX", "countY", "mapWidth", "mapHeight", "newId", "digits",
      "chars"}},
    {3, {"count", "vertexCount", "indexCount", "bytes", "length"}},
    {4, {"allNum", "bytesPerPixel", "maximum", "divisions", "stacks", "segments", "x4"}},
    {8, {"radius", "rx", "ry", "maxLength"}},
    {16,
     {"width", "height", "xSize", "ySize", "patternWidth", "patternHeight", "srcWidth", "srcHeight", "size",
      "byteCount"}},
    {24, {"x2", "y2", "x3", "y3", "y4", "right", "bottom"}},
    {32, {"bits", "bitDepth", "bitCount"}},
    {64, {"pitch", "srcPitch", "destPitch", "alphaPitch"}},
    {128, {"r", "g", "b", "a", "red", "green", "blue", "volume", "param", "param1", "param2"}},
    {-1, {"slot"}},
    {-2, {"destId", "sourceId"}},
    {7, {"value"}},
    {10, {"radix", "max"}},
    {60, {"rate", "hz"}},
    {sizeof(WaveFormat), {"formatBytes"}},
    {0xFFFFFF, {"colour"}},
    {0x0100007F, {"ipv4"}},
    {32512, {"iconId"}},
};
// A name may have another value here than among the whole numbers: "value" is 1.5 as a real and 7
// as a whole, "x4" is 8 and 4. The parameter's type decides which table is read.
const Named kRealRows[] = {
    {8, {"x", "y", "cx", "cy", "x1", "y1", "x4", "pivotX", "pivotY", "radius"}},
    {24, {"x2", "y2", "x3", "y3", "y4"}},
    {16, {"width", "height"}},
    {0.5, {"z", "cz", "angle", "angle1", "angle2"}},
    {100, {"farZ"}},
    {50, {"percent"}},
    {1.5, {"value"}},
};
// Flattens the rows into one lookup by name. If a name were listed in two rows of a table, the
// later row would win silently.
template <size_t N>
std::map<std::string, double> ByName(const Named (&rows)[N]) {
    std::map<std::string, double> values;
    for (const Named& row : rows)
        for (const char* name : row.names) values[name] = row.value;
    return values;
}
// These maps are filled during start-up in the order of definition, so they must stay below the
// rows they read.
const std::map<std::string, double> kWholes = ByName(kWholeRows), kReals = ByName(kRealRows);

// The blocks pointers are given: distinct for each parameter, static for whatever an entry keeps.
constexpr size_t kBlockBytes = 64 * 1024;
// A block belongs to a position in the parameter list, so two pointers of one call never overlap,
// but the next call reuses the same memory. An entry that keeps such a pointer still finds valid
// storage, though not the old contents. Each block starts on a multiple of 64 bytes, which lets
// the records below be laid directly over it.
alignas(64) inline uint8_t g_blocks[kMaxParameters][kBlockBytes];
// A null-terminated list of "name=value" texts, as the HTTP entries take it.
inline char g_pairA[] = "a=1", g_pairB[] = "b=2";
// The texts are arrays and not literals because the parameter type allows an entry to write to
// them.
inline char* g_pairs[] = {g_pairA, g_pairB, nullptr};

// The arguments of one call, and what the call leaves for the program to give back.
class Arguments {
  public:
    // Only references to the shape and the plan are kept, so both must outlive this object. Make
    // one per call and keep it alive until the call has returned, since its destructor frees what
    // the pointers refer to.
    Arguments(const Shape& shape, const Plan& plan, int w, int h, Road road)
        : shape_(shape), plan_(plan), screenW_(w), screenH_(h), software_(road == Road::kSoftware) {}
    ~Arguments() {
        // Runs after the call, in the order the arguments were made. Some of these steps read
        // result_, so the answer must be stored before this object goes.
        for (auto& tidy : tidies_) tidy();
    }
    // A copy would run the same tidying steps a second time and free every object twice.
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    // Makes argument i from its type first, then its name. Numbers take either their valid value
    // or the end chosen by the plan's push, cast to the parameter's type. Pointers ignore the push
    // for their position; only rectangles and matrices vary, through the plan's record.
    template <class T>
    T Get(size_t i) {
        // A parameter without a name matches no table row and gets the defaults, 4 or 1.0.
        const std::string& name = i < shape_.names.size() ? shape_.names[i] : empty_;
        const int push = plan_.push[i];
        if constexpr (std::is_pointer_v<T>) {
            return Pointer<T>(i, name);
        } else if constexpr (std::is_floating_point_v<T>) {
            return T(push == kValid ? Real(name) : kPushes[push].real);
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            return static_cast<T>(push == kValid ? Whole(name) : kPushes[push].whole);
        } else {
            return T{};
        }
    }

  private:
    bool EntryHas(const char* part) const { return Contains(shape_.entry, part); }
    bool HasParameter(const char* name) const {
        return std::find(shape_.names.begin(), shape_.names.end(), name) != shape_.names.end();
    }
    // The file image the entry's blocks are made of: a sound, a MIDI file or a picture.
    const std::string& Blob() const {
        // Music is tested first, then sound; whatever is neither works on the picture file.
        // HandleOfEntry asks in the same order, so a music entry's handle and its data belong
        // together.
        if (EntryHas("Music")) return g_world.mid;
        if (EntryHas("Sound")) return g_world.wav;
        return g_world.bmp;
    }
    // Entry names can contain several of these words, so the order decides. "Mask" comes before
    // "Font", so a name with both gets the mask, and the stream sounds come before "Sound", which
    // their names also contain. Both spellings, "Stream" and "Sream", occur in entry names.
    int HandleOfEntry() const {
        const World& w = g_world;
        if (EntryHas("DataFile")) return w.file;
        if (EntryHas("NetWork")) return w.net;
        if (EntryHas("KeyInput")) return w.keyInput;
        if (EntryHas("Mask")) return w.mask;
        if (EntryHas("Music")) return w.music;
        if (EntryHas("StreamSound") || EntryHas("SreamSound")) return w.streamSound;
        if (EntryHas("Sound")) return w.sound;
        if (EntryHas("Http")) return 0;
        if (EntryHas("Font")) return w.font;
        return w.graph;
    }
    // Rules for a single entry come first, then live handles, then sizes that must match a data
    // block, then the table, and 4 at last. The order matters: "size" is 16 in the table but must
    // be the whole file's length when the entry also takes the data.
    int64_t Whole(const std::string& name) const {
        const World& w = g_world;
        const std::string& e = shape_.entry;
        if (e == "ChangeScreenMode" && (name == "width" || name == "height" || name == "bits"))
            return name == "width" ? screenW_ : name == "height" ? screenH_ : 32;
        // Settings whose valid value is the road's own, or off where "on" slows every later call.
        if (e == "SetSoftwareRenderFlag") return software_ ? 1 : 0;
        // software_ is false on both the surface road and the device road, so both get 1 here and
        // 0 for the software flag above.
        if (e == "SetHardwareRenderFlag" || e == "SetDirectDrawOutputFlag") return software_ ? 0 : 1;
        if (e == "SetAllocWatchSize") return 0;
        // rfind with position 0 tests for a prefix, so every setting whose name begins with
        // "SetAlloc" is kept at 0.
        if (e == "SetFlipVBlankWait" || e.rfind("SetAlloc", 0) == 0 || e == "SetNoWindowMode" ||
            e == "SetNoGraphicsMode" || e == "SetNoSoundMode" || e == "SetNoInputMode" ||
            e == "SetKeyboardExclusive" || e == "SetTaskSwitchKeyBlock")
            return 0;
        // Read from the world at the time of the call, since Refresh may have replaced the handle
        // since the last one.
        if (name == "graph") return w.graph;
        if (name == "target") return w.drawable;
        if (name == "blendGraph") return w.blend;
        if (name == "font") return w.font;
        if (name == "sound") return EntryHas("StreamSound") || EntryHas("Sream") ? w.streamSound : w.sound;
        if (name == "handle") return HandleOfEntry();
        if (name == "port") return w.port;
        // The length must be that of the block Pointer hands out for the same entry. For the 32 x
        // 32 picture this is 54 + 96 * 32 = 3126 bytes. With a "pcm" parameter, "bytes" counts the
        // raw samples without the file header.
        if ((name == "size" || name == "alphaSize" || name == "introSize" || name == "loopSize" ||
             name == "bytes" || name == "length") &&
            (HasParameter("data") || HasParameter("memory") || HasParameter("image") || HasParameter("pcm") ||
             HasParameter("intro")))
            return int64_t(name == "bytes" && HasParameter("pcm") ? g_world.pcm.size() : Blob().size());
        const auto found = kWholes.find(name);
        return found != kWholes.end() ? int64_t(found->second) : 4;
    }
    static double Real(const std::string& name) {
        const auto found = kReals.find(name);
        return found != kReals.end() ? found->second : 1.0;
    }
    static uint32_t Colour(const std::string& name) {
        if (name == "redMask") return 0xFF0000;
        if (name == "greenMask") return 0xFF00;
        if (name == "blueMask") return 0xFF;
        if (name == "alphaMask" || name == "key" || name == "edge" || name == "border") return 0;
        if (name == "ms") return 1;
        return 0xFFFFFF;
    }
    const char* Text(const std::string& name) const {
        if (name == "face" || name == "dllPath") return nullptr;
        // Saving goes to a file of its own, because Refresh and the loading entries still need the
        // original sweep.bmp.
        if (name == "saveName" || (EntryHas("Save") && name == "fileName")) return "sweep_out.bmp";
        if (name == "url") return "http://127.0.0.1:9/sweep.bmp";
        if (name == "host") return "127.0.0.1";
        if (name == "extension") return "qva";
        if (name == "keyString") return "key";
        // As text, "intro" and "loop" are file names; as untyped pointers the same names mean the
        // file's contents, which Pointer handles separately.
        if (name == "fileName" || name == "path" || name == "file" || name == "intro" || name == "loop") {
            if (EntryHas("Music")) return "sweep.mid";
            if (EntryHas("Sound")) return "sweep.wav";
            return "sweep.bmp";
        }
        return "abc";
    }
    // The whole block is refilled for every argument, so nothing written by an earlier call shows
    // through, and a slot the entry leaves untouched stays null.
    uint8_t* Block(size_t i, int fill = 0) {
        std::memset(g_blocks[i], fill, kBlockBytes);
        return g_blocks[i];
    }
    GraphImage* Picture(size_t i, const std::string& name) {
        // Entries that make a picture are given an empty record, the rest a picture to read or change.
        static const std::set<std::string> makers = {
            "CreateGraphImageARGB8",    "CreateGraphImageXRGB8",  "CreateGraphImageRGB24",
            "LoadGraphImageFromStream", "LoadGraphImageAndAlpha", "DecodeImage",
            "LoadGraphImageEx",         "LoadGraphImageEx2",      "LoadGraphImageFromFile",
            "LoadGraphImageFromMem",    "ConvertDibToGraphImage"};
        auto* picture = reinterpret_cast<GraphImage*>(Block(i));
        // An entry that makes a picture would overwrite the record, and the pixels of a picture
        // put there would be lost. The others get a copy, which they may change without touching
        // the world's original.
        if (!makers.count(shape_.entry)) *picture = g_world.Copy(name == "alpha");
        // result_ is read when the destructor runs, not now. Left at its initial value it is not
        // 0, so the picture is then freed.
        tidies_.push_back([this, picture] {
            // A picture that shares the caller's bits owns nothing.
            if (!(shape_.entry == "ConvertDibToGraphImage" && result_ == 0)) FreeGraphImage(picture);
        });
        return picture;
    }
    // Chooses by exact type at compile time. P drops const while T keeps it, and that difference
    // carries meaning: a const DibSection* gets the world's shared section, a plain one gets a
    // section the entry may delete. New types go before the last branch, which would give them
    // zero bytes.
    template <class T>
    T Pointer(size_t i, const std::string& name) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        World& w = g_world;
        if constexpr (std::is_function_v<P>) {
            return nullptr;  // the program's own code: none
        } else if constexpr (std::is_same_v<T, const char*>) {
            return Text(name);
        } else if constexpr (std::is_same_v<P, char>) {
            auto* text = reinterpret_cast<char*>(Block(i));
            std::strcpy(text, "abc");
            return text;
        } else if constexpr (std::is_same_v<P, GraphImage>) {
            return Picture(i, name);
        } else if constexpr (std::is_same_v<P, Rect>) {
            // Only a rectangle the entry reads is pushed to the plan's extremes. One without const
            // is left valid, at 4 to 24, which lies inside the picture of 32.
            auto* rect = reinterpret_cast<Rect*>(Block(i));
            *rect = plan_.record == kValid || !std::is_const_v<std::remove_pointer_t<T>>
                        ? Rect{4, 4, 24, 24}
                        : kRectPushes[plan_.record];
            return rect;
        } else if constexpr (std::is_same_v<T, const ColorFormat*>) {
            return &w.format;
        } else if constexpr (std::is_same_v<T, const DDPixelFormat*>) {
            return &w.ddpf;
        } else if constexpr (std::is_same_v<T, const DibSection*>) {
            return w.dib;
        } else if constexpr (std::is_same_v<T, DibSection*>) {
            // Handed over to be deleted: one of its own.
            DibSection* section = CreateDibSectionFromData(w.bmp.data() + 14, w.bmp.data() + 54, 0, nullptr);
            // The entry that deletes sections has already freed this one, so tidying it as well
            // would free it twice. The streams and regions below follow the same rule.
            if (shape_.entry != "DeleteDibSection")
                tidies_.push_back([section] { DeleteDibSection(section); });
            return section;
        } else if constexpr (std::is_same_v<T, DibSection**>) {
            // The slot starts as null, so if the call fails and writes nothing, the tidying step
            // finds nothing to delete.
            auto** slot = reinterpret_cast<DibSection**>(Block(i));
            tidies_.push_back([slot] {
                if (*slot) DeleteDibSection(*slot);
            });
            return slot;
        } else if constexpr (std::is_same_v<T, MeshVertex**> || std::is_same_v<T, uint16_t**>) {
            auto* slot = reinterpret_cast<T>(Block(i));
            tidies_.push_back([slot] {
                if (*slot) FreeTracked(*slot);
            });
            return slot;
        } else if constexpr (std::is_same_v<T, char**>) {
            if (name == "body") {
                auto** slot = reinterpret_cast<char**>(Block(i));
                tidies_.push_back([slot] {
                    if (*slot) FreeTracked(*slot);
                });
                return slot;
            }
            return g_pairs;
        } else if constexpr (std::is_same_v<T, const void*>) {
            const std::string& blob = Blob();
            if (name == "bitmap" || name == "alphaBitmap") return w.dib;
            // The info header and the pixels come from the same file image, so the sizes in the
            // header match the bytes that follow.
            if (name == "info" || name == "bitmapInfo" || name == "alphaInfo") return w.bmp.data() + 14;
            if (name == "bits" || name == "alphaBits") return w.bmp.data() + 54;
            if (name == "pcm") return w.pcm.data();
            if (name == "data" || name == "memory" || name == "image" || name == "alphaData" ||
                name == "alphaMemory" || name == "intro" || name == "loop")
                return blob.data();
            // Data of no special name is filled with bytes of 128, so that pixels or samples read
            // from it are not just zeros.
            return Block(i, 0x80);
        } else if constexpr (std::is_same_v<T, const int*> || std::is_same_v<T, int*>) {
            auto* ints = reinterpret_cast<int*>(Block(i));
            if (name == "handles" || name == "chips") {
                // The whole block is set to -1, so an entry that reads past the handles listed
                // meets no live one. Entries that create or load keep it so, since they write
                // handles here. "chips" gets one graph, matching the valid chipCount of 1.
                std::fill(ints, ints + kBlockBytes / sizeof(int), -1);
                if (name == "chips")
                    ints[0] = w.graph;
                else if (!Contains(shape_.entry, "Create") && !Contains(shape_.entry, "Load"))
                    std::copy(w.pieces, w.pieces + 4, ints);
            }
            return ints;
        } else if constexpr (std::is_same_v<T, const uint16_t*>) {
            auto* indices = reinterpret_cast<uint16_t*>(Block(i));
            // The indices run 0, 1, 2, 0, 1, 2 and so on, so every triangle uses the first three
            // vertices.
            for (uint16_t k = 0; k < 64; ++k) indices[k] = k % 3;
            return indices;
        } else if constexpr (std::is_same_v<T, const Vertex2D*>) {
            auto* v = reinterpret_cast<Vertex2D*>(Block(i));
            // The first three points are (4, 4), (14, 14) and (24, 4), a triangle with real area
            // inside the picture. The pattern repeats after six vertices.
            for (int k = 0; k < 64; ++k)
                v[k] = Vertex2D{float(4 + (k % 3) * 10),
                                float(4 + (k % 2) * 10),
                                float(k % 2),
                                float(k % 3) / 2,
                                255,
                                255,
                                255,
                                255};
            return v;
        } else if constexpr (std::is_same_v<T, const Vertex3D*>) {
            auto* v = reinterpret_cast<Vertex3D*>(Block(i));
            for (int k = 0; k < 64; ++k)
                v[k] = Vertex3D{float(k % 3), float(k % 2),    2.0f, 255, 255, 255, 255,
                                float(k % 2), float(k % 3) / 2};
            return v;
        } else if constexpr (std::is_same_v<T, const PixelArrayEntry*>) {
            auto* e = reinterpret_cast<PixelArrayEntry*>(Block(i));
            // The entries cover a grid of 16 by 4: k = 17 lands on (1, 1).
            for (int k = 0; k < 64; ++k) e[k] = PixelArrayEntry{k % 16, k / 16, 0xFFFFFF, 128};
            return e;
        } else if constexpr (std::is_same_v<T, const LineArrayEntry*>) {
            auto* e = reinterpret_cast<LineArrayEntry*>(Block(i));
            for (int k = 0; k < 64; ++k) e[k] = LineArrayEntry{k % 16, 0, 16, k % 24, 0xFFFFFF, 128};
            return e;
        } else if constexpr (std::is_same_v<T, const Matrix4*>) {
            auto* m = reinterpret_cast<Matrix4*>(Block(i));
            // The identity is the valid matrix; a pushed record then replaces it entirely.
            BuildIdentityMatrix(m);
            if (plan_.record != kValid) *m = MatrixPush(plan_.record);
            return m;
        } else if constexpr (std::is_same_v<T, const Vector3*>) {
            auto* v = reinterpret_cast<Vector3*>(Block(i));
            *v = Vector3{1, 2, 3};
            return v;
        } else if constexpr (std::is_same_v<T, const float*>) {
            auto* f = reinterpret_cast<float*>(Block(i));
            std::fill(f, f + 16, 1.0f);
            return f;
        } else if constexpr (std::is_same_v<T, const WaveFormat*>) {
            // The fields agree with one another and with the world's sound: one channel of 16 bits
            // is 2 bytes a sample, and 22050 * 2 = 44100 bytes a second.
            auto* f = reinterpret_cast<WaveFormat*>(Block(i));
            *f = WaveFormat{1, 1, 22050, 44100, 2, 16, 0};
            return f;
        } else if constexpr (std::is_same_v<T, const GraphRecord*>) {
            // Looked up anew for each call, because the graph may have been deleted and remade in
            // between.
            return GetGraphRecord(w.graph);
        } else if constexpr (std::is_same_v<T, StreamData*>) {
            MemStream* memory = OpenMemStream(Blob().data(), int(Blob().size()));
            auto* stream = reinterpret_cast<StreamData*>(Block(i));
            *stream = StreamData{*GetMemStreamOps(), memory};
            // A stream sound may keep the stream it was given: that one stays open.
            if (shape_.entry != "AddSreamSound") tidies_.push_back([memory] { CloseMemStream(memory); });
            return stream;
        } else if constexpr (std::is_same_v<T, MemStream*>) {
            MemStream* memory = OpenMemStream(Blob().data(), int(Blob().size()));
            if (shape_.entry != "CloseMemStream") tidies_.push_back([memory] { CloseMemStream(memory); });
            return memory;
        } else if constexpr (std::is_same_v<T, QvWindow*>) {
            return GetMainWindowHwnd();
        } else if constexpr (std::is_same_v<T, QvRegion*>) {
            // Every pixel byte is set, so no pixel counts as empty, and the pitch of 64 is 16
            // pixels of 4 bytes.
            QvRegion* region = CreateRegionFromPixels(16, 16, Block(i, 0xFF), 64, 4);
            if (shape_.entry != "DeleteRegionHandle")
                tidies_.push_back([region] {
                    if (region) DeleteRegionHandle(region);
                });
            return region;
        } else if constexpr (std::is_same_v<T, const FileAccessTable*>) {
            return nullptr;  // a table of the program's own is code of its own: the default set
        } else {
            // Any other record: a block to write into, or of zero bytes to read.
            return reinterpret_cast<T>(Block(i));
        }
    }

  public:
    // The caller stores the call's answer here before this object is destroyed; the initial value
    // means that no answer was stored.
    int64_t result_ = INT64_MIN;

  private:
    const Shape& shape_;
    const Plan& plan_;
    int screenW_, screenH_;
    bool software_;
    std::string empty_;
    std::vector<std::function<void()>> tidies_;
};

// Entries whose result is a new object the program now holds.
inline bool Makes(const std::string& entry) {
    // A number alone cannot tell a new handle from a count that happens to equal one, so the
    // entry's name decides: LoadSoundImage begins with "Load" and makes something, GetGraphCount
    // does not.
    for (const char* p : {"Load", "Create", "Make", "Add", "Open", "Derive", "Take"})
        if (entry.rfind(p, 0) == 0) return true;
    return false;
}

// Results the program owns and gives back.
template <class R>
void GiveBackResult(R result) {
    // Objects returned as pointers are deleted by their own type's function. Integers go to
    // GiveBack, which sorts out errors and the world's own handles. Results of any other type are
    // left alone.
    if constexpr (std::is_same_v<R, DibSection*>) {
        if (result) DeleteDibSection(result);
    } else if constexpr (std::is_same_v<R, MemStream*>) {
        if (result) CloseMemStream(result);
    } else if constexpr (std::is_same_v<R, QvRegion*>) {
        if (result) DeleteRegionHandle(result);
    } else if constexpr (std::is_integral_v<R>) {
        g_world.GiveBack(int64_t(result));
    }
}

}  // namespace extreme_argument_sweep_test
