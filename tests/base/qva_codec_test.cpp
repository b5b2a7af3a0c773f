// The QVA codec: key derivation, scrambling by file offset, and the LZ decoder against
// hand-made streams, damaged streams and the packer's encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/qva_codec.h"
#include "qva_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

// mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every platform and a
// failure can be repeated.
Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// A null keyString is passed straight on, since a missing key string is one of the cases tested.
Bytes Key(const char* keyString) {
    Bytes k(kArchiveKeyBytes);
    DeriveArchiveKey(k.data(), keyString);
    return k;
}

// An LZ stream with the given body: header sizes as stated.
Bytes Stream(uint32_t unpacked, uint8_t escape, const Bytes& body) {
    // The packed size at offset 4 counts the header as well as the body. The body is copied
    // unchecked, so damaged streams can be built here too.
    Bytes s(kArchiveLzHeaderBytes + body.size());
    StoreArchiveU32(s.data(), unpacked);
    StoreArchiveU32(s.data() + 4, uint32_t(s.size()));
    s[8] = escape;
    std::copy(body.begin(), body.end(), s.begin() + kArchiveLzHeaderBytes);
    return s;
}

// Decodes into a buffer of exactly the stream's unpacked size; -1 stays -1.
int64_t Decode(const Bytes& stream, std::string& out) {
    // A null output only asks for the size; a negative answer leaves out untouched.
    int64_t size = DecodeArchiveLz(stream.data(), stream.size(), nullptr, 0);
    if (size < 0) return size;
    // The spare byte keeps data() non-null for an empty stream, as a null pointer would turn the
    // second call into another size query. The capacity passed below is still the exact size.
    Bytes buffer(size_t(size) + 1);
    int64_t r = DecodeArchiveLz(stream.data(), stream.size(), buffer.data(), size_t(size));
    out.assign(buffer.begin(), buffer.begin() + (r > 0 ? r : 0));
    return r;
}

// ---------------------------------------------------------------- key

TEST(QvaKey, StringsRepeatOrAreCutToTwelveBytes) {
    // "abc" is repeated four times to fill the twelve bytes.
    EXPECT_EQ(Key("abc"), Key("abcabcabcabc"));
    EXPECT_EQ(Key("0123456789ABCDEFGHIJ"), Key("0123456789AB"));
    EXPECT_NE(Key("abc"), Key("abd"));
    EXPECT_EQ(Key(nullptr), Key(""));  // an empty text is no key string
    EXPECT_NE(Key(nullptr), Key("abc"));
}

// A text of twelve equal bytes gives every position the same source byte, so differences in the
// result come only from the position's own transform.
TEST(QvaKey, EachPositionHasItsOwnTransform) {
    // The operands are promoted to int, so the cast is what drops the bits shifted out at the top.
    // For 0x81, ror3 gives 0x10 | 0x20 = 0x30 and rol3 gives 0x08 | 0x04 = 0x0C.
    auto swap = [](uint8_t b) { return uint8_t((b << 4) | (b >> 4)); };
    auto ror3 = [](uint8_t b) { return uint8_t((b >> 3) | (b << 5)); };
    auto rol3 = [](uint8_t b) { return uint8_t((b << 3) | (b >> 5)); };
    const uint8_t* x = kArchiveKeyXor;
    for (uint8_t b : {uint8_t(0x5A), uint8_t(0x81), uint8_t(0xFF), kArchiveKeyFiller}) {
        uint8_t expected[kArchiveKeyBytes] = {
            uint8_t(~b),
            swap(b),
            uint8_t(b ^ x[0]),
            uint8_t(~swap(b)),
            uint8_t(~b),
            uint8_t(b ^ x[1]),
            uint8_t(~b),
            uint8_t(~ror3(b)),
            rol3(b),
            uint8_t(b ^ x[2]),
            uint8_t(swap(b) ^ x[3]),
            uint8_t(b ^ x[4]),
        };
        // The text goes through c_str(), so b must not be zero or the string would end early.
        std::string text(kArchiveKeyBytes, char(b));
        Bytes want(expected, expected + kArchiveKeyBytes);
        EXPECT_EQ(Key(text.c_str()), want) << int(b);
        // No key string at all acts like a text made of filler bytes, which then pass through the
        // same transforms.
        if (b == kArchiveKeyFiller) {
            EXPECT_EQ(Key(nullptr), want);
        }
    }
    // The fallback key is one byte repeated, with no difference between positions, unlike a
    // derived key.
    Bytes fallback(kArchiveKeyBytes);
    MakeArchiveFallbackKey(fallback.data());
    EXPECT_EQ(fallback, Bytes(kArchiveKeyBytes, kArchiveFallbackKeyByte));
}

// ---------------------------------------------------------------- scrambling

TEST(QvaScramble, FollowsTheFileOffsetAcrossSeparateCalls) {
    Bytes key = Key("secret");
    Bytes data = RandomBytes(40, 1);
    Bytes whole = data, pieces = data;
    XorArchiveBytes(40, whole.data(), 5, key.data());
    XorArchiveBytes(20, pieces.data(), 5, key.data());
    // The second piece starts 20 bytes further on, so its offset is 5 + 20 = 25. Restarting at 5
    // would pick the wrong key bytes.
    XorArchiveBytes(20, pieces.data() + 20, 25, key.data());
    EXPECT_EQ(whole, pieces);
    XorArchiveBytes(40, whole.data(), 5, key.data());
    EXPECT_EQ(whole, data);  // the same call undoes it
}

TEST(QvaScramble, EveryByteTakesTheKeyByteOfItsOffset) {
    Bytes key = Key("k3y");
    struct Case {
        size_t count;
        // The last offset needs more than 32 bits: 5000000011 % 12 is 7, but cut to 32 bits it
        // would give 3. The counts 47, 48 and 49 lie around four whole key lengths.
        uint64_t offset;
    } cases[] = {
        {0, 7}, {1, 11}, {11, 1}, {12, 0}, {47, 0}, {48, 0}, {49, 3}, {200, 13}, {1000, 5000000011ull}};
    for (const Case& c : cases) {
        Bytes data = RandomBytes(c.count, uint32_t(c.count));
        Bytes got = data;
        XorArchiveBytes(c.count, got.data(), c.offset, key.data());
        for (size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(got[i], data[i] ^ key[(c.offset + i) % 12])
                << c.count << " at " << c.offset << " byte " << i;
    }
}

// ---------------------------------------------------------------- LZ decoding

TEST(QvaLzDecode, HandMadeStreams) {
    // A reference is the escape, a code, an optional length byte, then the distance less one, low
    // byte first. In the code, bits 0-1 give the distance width less one, bit 2 announces the
    // length byte and bits 3-7 are the low length bits; 4 is added to the length. A code equal to
    // the escape means the literal, so codes from the escape upwards are stored one higher. Width
    // 3 is invalid, so the highest code is 0xFE and this never overflows.
    struct Case {
        const char* what;
        uint32_t unpacked;
        uint8_t escape;
        Bytes body;
        std::string expected;
    } cases[] = {
        {"escape pair is the literal escape", 3, 0x20, {0x41, 0x20, 0x20, 0x42}, "A B"},
        // code 0x20 + 1 is above the escape: lowered to 0x20 = length bits 4 -> 8, width 1.
        {"length 8 distance 1 repeats one byte", 9, 0x20, {'X', 0x20, 0x21, 0x00}, "XXXXXXXXX"},
        {"shortest reference, distance 3", 7, 0x20, {'X', 'Y', 'Z', 0x20, 0x00, 0x02}, "XYZXYZX"},
        // code 0x08 lies below the escape 0xF0 and is used as it is: length 5, width 1.
        {"code below the escape is used unchanged", 6, 0xF0, {'a', 0xF0, 0x08, 0x00}, "aaaaaa"},
        // code 0xF1 above escape 0xF0 becomes 0xF0: length bits 30 -> 34, width 1.
        {"code above the escape is lowered", 35, 0xF0, {'q', 0xF0, 0xF1, 0x00}, std::string(35, 'q')},
        // length byte: code 0x04 | 0 -> bits 0-4 = 0, byte 0x02 -> bits 5-12 = 64: length 68.
        {"length byte holds bits 5 to 12", 69, 0x20, {'r', 0x20, 0x04, 0x02, 0x00}, std::string(69, 'r')},
        // two-byte distance 0x0100 + 1 = 257 back.
        {"two-byte distance", 261, 0x20,
         [] {
             // The letters never equal the escape 0x20, so all 257 stand as plain literals. The
             // code 0x01 then copies 4 bytes from the very start, giving 261.
             Bytes b;
             for (int i = 0; i < 257; ++i) b.push_back(uint8_t('a' + i % 26));
             Bytes ref = {0x20, 0x01, 0x00, 0x01};
             b.insert(b.end(), ref.begin(), ref.end());
             return b;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 257; ++i) s += char('a' + i % 26);
             return s + s.substr(0, 4);
         }()},
        {"empty", 0, 0x00, {}, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Decode(Stream(c.unpacked, c.escape, c.body), out), int64_t(c.unpacked)) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(QvaLzDecode, NullOutputGivesTheUnpackedSize) {
    // One literal cannot make 1234 bytes, so the answer must come from the header without decoding
    // the body.
    Bytes s = Stream(1234, 0x20, {'a'});
    EXPECT_EQ(DecodeArchiveLz(s.data(), s.size(), nullptr, 0), 1234);
}

TEST(QvaLzDecode, InvalidStreamsAreRefusedWithoutWritingPastTheBuffer) {
    // Where a reference is bad in itself, the stated size is what it would have produced, such as
    // 1 + 4 = 5, so a size mismatch cannot be the reason for refusal. The cut-off streams state 1,
    // which 'X' already fills: a decoder that stopped at full output would wrongly accept them.
    struct Case {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"reference before the output start", Stream(5, 0x20, {'X', 0x20, 0x00, 0x01})},
        {"reference at the very start", Stream(4, 0x20, {0x20, 0x00, 0x00})},
        {"distance width 3", Stream(5, 0x20, {'X', 0x20, 0x03, 0, 0, 0, 0})},
        {"code cut off after the escape", Stream(1, 0x20, {'X', 0x20})},
        {"length byte missing", Stream(1, 0x20, {'X', 0x20, 0x04})},
        {"distance bytes missing", Stream(1, 0x20, {'X', 0x20, 0x01, 0x00})},
        {"output longer than the unpacked size", Stream(2, 0x20, {'X', 'Y', 'Z'})},
        {"reference overrunning the unpacked size", Stream(3, 0x20, {'X', 0x20, 0x00, 0x00})},
        {"output shorter than the unpacked size", Stream(9, 0x20, {'X', 'Y'})},
        {"packed size below the header",
         [] {
             Bytes s = Stream(1, 0x20, {'X'});
             StoreArchiveU32(s.data() + 4, 8);
             return s;
         }()},
        {"packed size beyond the stream",
         [] {
             Bytes s = Stream(1, 0x20, {'X'});
             StoreArchiveU32(s.data() + 4, 100);
             return s;
         }()},
    };
    for (const Case& c : cases) {
        uint32_t unpacked = LoadArchiveU32(c.stream.data());
        // Sixteen marker bytes follow the stated size. Only these are checked, because a damaged
        // stream may write valid output before it is refused.
        Bytes out(unpacked + 16, 0xEE);
        EXPECT_EQ(DecodeArchiveLz(c.stream.data(), c.stream.size(), out.data(), unpacked), -1) << c.what;
        for (size_t i = unpacked; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.what;
    }
    // A stream that needs more room than the caller gives is refused before anything is written.
    Bytes s = Stream(9, 0x20, {'X', 0x20, 0x21, 0x00});
    // The stream unpacks to 9 bytes and the buffer holds 4, so the header alone is enough to
    // refuse it.
    Bytes small(4, 0xEE);
    EXPECT_EQ(DecodeArchiveLz(s.data(), s.size(), small.data(), small.size()), -1);
    EXPECT_EQ(small, Bytes(4, 0xEE));
    EXPECT_EQ(DecodeArchiveLz(s.data(), 8, nullptr, 0), -1);  // not even a header
}

// ---------------------------------------------------------------- encoder round trips

TEST(QvaLzRoundTrip, EncoderOutputDecodesToItsInput) {
    std::vector<std::pair<const char*, Bytes>> inputs;
    inputs.push_back({"empty", {}});
    inputs.push_back({"one byte", {0x42}});
    inputs.push_back({"random", RandomBytes(100000, 7)});
    inputs.push_back({"zeros beyond the longest reference", Bytes(50000, 0)});
    Bytes text;
    const std::string line = "The quick brown fox jumps over the lazy dog 0123456789\r\n";
    for (int i = 0; i < 3000; ++i)
        text.insert(text.end(), line.begin(), line.begin() + long(i % line.size()));
    inputs.push_back({"text", text});
    // Every byte value used equally often: the escape byte is as common as any other.
    Bytes allValues;
    // 7 is odd, so v * 7 + r runs through all 256 values once in each round, giving 64 of each.
    for (int r = 0; r < 64; ++r)
        for (int v = 0; v < 256; ++v) allValues.push_back(uint8_t((v * 7 + r) & 0xFF));
    inputs.push_back({"all byte values", allValues});
    // A random block seen again 200 KB later: three-byte distances.
    Bytes far = RandomBytes(70000, 3);
    // The gap puts the repeat 70000 + 200000 = 270000 bytes after the original, beyond the 65536
    // that two distance bytes can reach.
    Bytes gap = RandomBytes(200000, 4);
    far.insert(far.end(), gap.begin(), gap.end());
    far.insert(far.end(), far.begin(), far.begin() + 70000);
    inputs.push_back({"far repeat", far});
    // Short periods, which the doubling copy expands.
    Bytes periods;
    // With a period p shorter than the reference, the source overlaps the output being written, so
    // the copy must repeat bytes it has just produced.
    for (int p = 1; p < 40; ++p)
        for (int i = 0; i < 3000; ++i) periods.push_back(uint8_t(i % p + p));
    inputs.push_back({"short periods", periods});

    for (auto& [what, data] : inputs) {
        Bytes lz = EncodeQvaLz(data.data(), data.size());
        // This has to stop the test, since the loads below read the first eight bytes.
        ASSERT_GE(lz.size(), size_t(kArchiveLzHeaderBytes)) << what;
        EXPECT_EQ(LoadArchiveU32(lz.data()), data.size()) << what;
        EXPECT_EQ(LoadArchiveU32(lz.data() + 4), lz.size()) << what;
        // For the empty input data() may be null, which asks for the size and gives 0 as well.
        Bytes out(data.size());
        EXPECT_EQ(DecodeArchiveLz(lz.data(), lz.size(), out.data(), out.size()), int64_t(data.size()))
            << what;
        EXPECT_EQ(out, data) << what;
    }
    // Compressible inputs do shrink.
    Bytes zeros(50000, 0);
    // The longest reference is 8191 + 4 = 8195 bytes, so one literal and seven references of 4
    // bytes can cover 50000 zeros, well under 100 bytes with the header.
    EXPECT_LT(EncodeQvaLz(zeros.data(), zeros.size()).size(), 100u);
    EXPECT_LT(EncodeQvaLz(text.data(), text.size()).size(), text.size() / 10);
}

}  // namespace
