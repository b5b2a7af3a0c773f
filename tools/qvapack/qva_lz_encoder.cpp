// The LZ encoder of the QVA format: greedy matching with a one-step lazy look-ahead over hash
// chains of 4-byte prefixes. The escape byte is the byte least used in the input, so the
// literal escape pair (two bytes for one) is as rare as it can be.
#include <algorithm>
#include <cstring>

#include "base/qva_format.h"
#include "qva_pack.h"

namespace {

constexpr int kHashBits = 17;
constexpr int kMaxChain = 64;  // candidates tried per position: ratio against speed

struct Match {
    size_t length = 0;
    size_t distance = 0;
};

int DistanceWidth(size_t distance) {
    size_t v = distance - 1;
    return v < 0x100 ? 1 : (v < 0x10000 ? 2 : 3);
}

class LzEncoder {
  public:
    LzEncoder(const uint8_t* data, size_t size)
        : d_(data), n_(size), head_(size_t(1) << kHashBits, -1), prev_(size, -1) {
        size_t counts[256] = {};
        for (size_t i = 0; i < n_; ++i) ++counts[d_[i]];
        for (int b = 1; b < 256; ++b)
            if (counts[b] < counts[escape_]) escape_ = uint8_t(b);
    }

    std::vector<uint8_t> Encode() {
        out_.assign(kArchiveLzHeaderBytes, 0);
        out_.reserve(n_ / 2 + 64);
        size_t i = 0;
        Match m = FindAndInsert(i);
        while (i < n_) {
            if (!Worth(m, i)) {
                EmitLiteral(d_[i]);
                ++i;
                m = FindAndInsert(i);
                continue;
            }
            // One step of look-ahead: a longer match at the next byte wins over this one.
            Match next = FindAndInsert(i + 1);
            if (next.length > m.length && Worth(next, i + 1)) {
                EmitLiteral(d_[i]);
                ++i;
                m = next;
                continue;
            }
            EmitReference(m);
            for (size_t k = i + 2; k < i + m.length; ++k) Insert(k);
            i += m.length;
            m = FindAndInsert(i);
        }
        StoreArchiveU32(out_.data(), uint32_t(n_));
        StoreArchiveU32(out_.data() + 4, uint32_t(out_.size()));
        out_[8] = escape_;
        return std::move(out_);
    }

  private:
    uint32_t Hash(size_t i) const {
        uint32_t v;
        memcpy(&v, d_ + i, 4);
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    void Insert(size_t i) {
        if (i + 4 > n_) return;
        uint32_t h = Hash(i);
        prev_[i] = head_[h];
        head_[h] = int32_t(i);
    }

    Match Find(size_t i) const {
        Match best;
        if (i + 4 > n_) return best;
        const size_t maxLength = std::min(n_ - i, size_t(kArchiveLzMaxLength));
        int chain = 0;
        for (int32_t c = head_[Hash(i)]; c >= 0 && chain < kMaxChain; c = prev_[size_t(c)], ++chain) {
            size_t distance = i - size_t(c);
            if (distance > kArchiveLzMaxDistance) break;
            if (d_[size_t(c) + best.length] != d_[i + best.length]) continue;
            size_t length = 0;
            while (length < maxLength && d_[size_t(c) + length] == d_[i + length]) ++length;
            if (length > best.length) {
                best = {length, distance};
                if (length == maxLength) break;
            }
        }
        if (best.length < size_t(kArchiveLzMinLength)) best = {};
        return best;
    }

    Match FindAndInsert(size_t i) {
        Match m = Find(i);
        Insert(i);
        return m;
    }

    // A reference pays when it takes fewer bytes than the literals it replaces.
    bool Worth(const Match& m, size_t at) const {
        if (m.length < size_t(kArchiveLzMinLength)) return false;
        size_t literalBytes = m.length;
        for (size_t k = 0; k < m.length; ++k) literalBytes += d_[at + k] == escape_;
        size_t referenceBytes = 2 + (m.length > size_t(kArchiveLzShortLengthMax)) + DistanceWidth(m.distance);
        return referenceBytes < literalBytes;
    }

    void EmitLiteral(uint8_t b) {
        out_.push_back(b);
        if (b == escape_) out_.push_back(b);
    }

    void EmitReference(const Match& m) {
        uint32_t length = uint32_t(m.length - kArchiveLzMinLength);
        int width = DistanceWidth(m.distance);
        uint32_t code = ((length & 0x1F) << 3) | (length > 0x1F ? 4 : 0) | uint32_t(width - 1);
        out_.push_back(escape_);
        out_.push_back(uint8_t(code >= escape_ ? code + 1 : code));  // the escape value is no code
        if (length > 0x1F) out_.push_back(uint8_t(length >> 5));
        uint32_t distance = uint32_t(m.distance - 1);
        for (int k = 0; k < width; ++k) out_.push_back(uint8_t(distance >> (8 * k)));
    }

    const uint8_t* d_;
    size_t n_;
    uint8_t escape_ = 0;
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
    std::vector<uint8_t> out_;
};

}  // namespace

std::vector<uint8_t> EncodeQvaLz(const uint8_t* data, size_t size) {
    return LzEncoder(data, size).Encode();
}
