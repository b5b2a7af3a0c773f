// Reading a 16 MB file through the archive-aware file layer: packed in an archive (unpacked at
// open, then served from memory), stored in an archive (unscrambled as read), and the same
// bytes as a plain file, the reference, each in 64 KB pieces through the public entries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "QvLib.h"
#include "qva_pack.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSize = 16u << 20;
constexpr int kPiece = 64 << 10;

// Game-like data: runs of text that repeat, broken by stretches of noise.
std::vector<uint8_t> MakeData() {
    static const char* words[] = {"train ", "station ", "track ", "signal ", "rail ", "\r\n", "map "};
    std::mt19937 rng(1);
    std::vector<uint8_t> b;
    b.reserve(kSize);
    while (b.size() < kSize) {
        if (rng() % 64 == 0) {
            for (int i = 0; i < 256; ++i) b.push_back(uint8_t(rng()));
        } else {
            const char* w = words[rng() % 7];
            b.insert(b.end(), w, w + strlen(w));
        }
    }
    b.resize(kSize);
    return b;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The three copies of the data, made once in a directory of their own.
struct Fixture {
    std::string dir;
    Fixture() {
        dir = (fs::temp_directory_path() / ("qva_read_bench_" + std::to_string(std::random_device{}())))
                  .string();
        fs::create_directories(dir + "/plain");
        fs::current_path(dir);
        std::vector<uint8_t> data = MakeData();
        WriteFile("plain/data.bin", data);
        for (bool pack : {true, false}) {
            QvaPackOptions o;
            o.pack = pack;
            std::vector<uint8_t> archive;
            std::string error;
            BuildQvaArchive({{"data.bin", data, false}}, o, archive, error);
            WriteFile(pack ? "packed.qva" : "stored.qva", archive);
        }
    }
    ~Fixture() {
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(dir);
    }
};

void ReadThrough(benchmark::State& state, const char* path) {
    static Fixture fixture;
    std::vector<uint8_t> buffer(kPiece);
    for (auto _ : state) {
        int h = OpenDataFile(path);
        if (!h) {
            state.SkipWithError("open failed");
            return;
        }
        size_t total = 0;
        for (size_t at = 0; at < kSize; at += kPiece) {
            int got = ReadDataFile(buffer.data(), kPiece, h);
            total += got > 1 ? size_t(got) : size_t(got) * kPiece;  // a plain file counts one item
        }
        benchmark::DoNotOptimize(total);
        CloseDataFile(h);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_PlainFile_Reference(benchmark::State& state) {
    ReadThrough(state, "plain\\data.bin");
}
void BM_ArchivePackedMember(benchmark::State& state) {
    ReadThrough(state, "packed\\data.bin");
}
void BM_ArchiveStoredMember(benchmark::State& state) {
    ReadThrough(state, "stored\\data.bin");
}

BENCHMARK(BM_PlainFile_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchivePackedMember)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveStoredMember)->Unit(benchmark::kMillisecond);

}  // namespace
