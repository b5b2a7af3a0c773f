// Shared pieces of the download panel tests: a python3 server that trickles its answers over a
// set time (so the panel has a download to show), the running engine on a small windowed
// screen filled with a pattern, and the panel's place and colours on that screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QvLib.h"
#include "base/entry.h"
#include "graphics/graph_screen_ops.h"
#include "library_life_test_support.h"
#include "network/http.h"
#include "network/http_test_support.h"

namespace paneltest {

// Paths: /<kind>/<milliseconds>/<bytes>/<name>. Kinds: "length" sends Content-Length and the
// body in 20 pieces spread over the time; "nolength" the same without the length; "lateheader"
// sends a Content-Length line, waits the time, then ends the header and sends the body.
constexpr const char* kTrickleServer = R"(
import sys, time, http.server, socketserver
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        _, kind, ms, size, _ = self.path.split('/', 4)
        seconds, size = int(ms) / 1000.0, int(size)
        data = bytes(((i % 251) * 13) & 0xFF for i in range(size))
        try:
            self.wfile.write(b'HTTP/1.0 200 OK\r\n')
            if kind != 'nolength':
                self.wfile.write(b'Content-Length: %d\r\n' % size)
            if kind == 'lateheader':
                time.sleep(seconds)
            self.wfile.write(b'\r\n')
            pieces = 20 if kind != 'lateheader' else 1
            for i in range(pieces):
                self.wfile.write(data[size * i // pieces:size * (i + 1) // pieces])
                if kind != 'lateheader':
                    time.sleep(seconds / pieces)
        except OSError:
            pass
    def log_message(self, *args):
        pass
class S(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
S(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)";

// The body every path of the trickle server sends for a size.
inline std::string TrickleBody(size_t size) {
    std::string body(size, 0);
    for (size_t i = 0; i < size; ++i) body[i] = char((i % 251) * 13);
    return body;
}

inline std::string TricklePath(const char* kind, int ms, size_t bytes, const char* name) {
    return "/" + std::string(kind) + "/" + std::to_string(ms) + "/" + std::to_string(bytes) + "/" + name;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The screen of the tests, and where the panel shows on it (its top-left on the client area of
// a window at scale 1).
constexpr int kScreenW = 400, kScreenH = 300;
constexpr int kPanelX = kScreenW / 2 - 160, kPanelY = kScreenH / 2 - 60;
constexpr int kPanelW = 320, kPanelH = 120;
constexpr uint32_t kRed = 0xFF0000, kGrey = 0x505050, kBlack = 0;

// A colour per block of 8 x 4 pixels, so a background put back in the wrong place shows.
inline uint32_t PatternColour(int x, int y) {
    return uint32_t((x * 3 & 0xFF) << 16 | (y * 5 & 0xFF) << 8 | 0x80);
}

// What the panel showed in one look at its area (0x00RRGGBB pixels, kPanelW x kPanelH).
struct PanelLook {
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * kPanelW + size_t(x)]; }
    bool Any(int x1, int y1, int x2, int y2, bool (*test)(uint32_t)) const {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (test(At(x, y))) return true;
        return false;
    }
    static bool Lit(uint32_t c) { return c != kBlack; }
    // Panels are black where nothing is written: its corners are.
    bool IsPanel() const { return At(0, 0) == kBlack && At(kPanelW - 1, kPanelH - 1) == kBlack; }
    bool HasStatus() const { return Any(0, 28, kPanelW, 44, Lit); }
    bool HasTimeLeft() const { return Any(0, 50, kPanelW, 66, Lit); }
    bool HasSizes() const { return Any(0, 68, kPanelW, 84, Lit); }
    bool HasBar() const {
        return Any(90, 92, 200, 100, [](uint32_t c) { return c == kRed || c == kGrey; });
    }
    bool HasPercentage() const { return Any(215, 86, kPanelW, 110, Lit); }
};

// The panel's area of a client-area picture of width w.
inline PanelLook CutPanel(const std::vector<uint32_t>& client, int w) {
    PanelLook look;
    look.pixels.resize(size_t(kPanelW) * kPanelH);
    for (int y = 0; y < kPanelH; ++y)
        for (int x = 0; x < kPanelW; ++x)
            look.pixels[size_t(y) * kPanelW + size_t(x)] =
                client[size_t(kPanelY + y) * w + size_t(kPanelX + x)] & 0xFFFFFF;
    return look;
}

// The engine running windowed on the test screen, the pattern on the front buffer.
class PanelTest : public lifetest::LibraryLifeTest {
  protected:
    void StartWithPattern(const char* title) {
        UseWindowedMode(1);
        SetMainWindowTitle(title);
        ASSERT_EQ(ChangeScreenMode(kScreenW, kScreenH, 32, 60), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        for (int y = 0; y < kScreenH; y += 4)
            for (int x = 0; x < kScreenW; x += 8)
                DrawColorBox(x, y, x + 8, y + 4, ScreenColour(PatternColour(x, y)), 1);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    static uint32_t ScreenColour(uint32_t rgb) {
        return LockedCall([&] {
            return ScreenOps().makeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
        });
    }
    static std::string Log() { return ReadFile("Log.txt"); }
};

}  // namespace paneltest
