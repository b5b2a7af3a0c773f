// The growable ring of the framed stream.
#include <gtest/gtest.h>

#include <string>

#include "network/network.h"

namespace {

std::string ReadAll(RingBuffer& ring) {
    std::string out(size_t(ring.held), 0);
    EXPECT_EQ(RingRead(&ring, ring.held, out.data(), 0), 0);
    return out;
}

TEST(RingBufferTest, GrowsByTheNeedAndHalfAsMuchAgainAndKeepsWrappedBytesInOrder) {
    RingBuffer ring{};
    ASSERT_EQ(RingAppend(&ring, "abcdef", 6), 0);
    EXPECT_EQ(ring.capacity, 6 + 1000) << "a small ring takes the slack";
    // Empty the ring at its end, then wrap new bytes round its start.
    std::string filler(990, '.');
    ASSERT_EQ(RingAppend(&ring, filler.data(), int(filler.size())), 0);
    std::string skipped(996, 0);
    ASSERT_EQ(RingRead(&ring, 996, skipped.data(), 0), 0);
    ASSERT_EQ(RingAppend(&ring, "0123456789ABCDEF", 16), 0);
    EXPECT_LT(ring.writePos, ring.readPos) << "the held bytes wrap";
    EXPECT_EQ(ring.capacity, 1006);
    // Growing copies both pieces to the start of the new buffer.
    std::string more(3000, 'm');
    ASSERT_EQ(RingAppend(&ring, more.data(), int(more.size())), 0);
    EXPECT_EQ(ring.capacity, (16 + 3000) * 3 / 2);
    EXPECT_EQ(ring.readPos, 0);
    EXPECT_EQ(ReadAll(ring), "0123456789ABCDEF" + more);
    RingFree(&ring);
    EXPECT_EQ(ring.buffer, nullptr);
    EXPECT_EQ(ring.capacity, 0);
}

TEST(RingBufferTest, SixteenMegabytesInEightKilobytePiecesMoveTheHeldBytesFewTimes) {
    // Growing by one piece at a time would copy what is held at every piece: 2,048 copies
    // of up to 16 MB.
    RingBuffer ring{};
    std::string piece(8192, 0);
    int moves = 0;
    for (int i = 0; i < 2048; ++i) {
        piece[0] = char(i);
        const uint8_t* before = ring.buffer;
        ASSERT_EQ(RingAppend(&ring, piece.data(), int(piece.size())), 0);
        moves += ring.buffer != before;
    }
    EXPECT_LT(moves, 30);
    EXPECT_LT(ring.capacity, 2 * 2048 * 8192);
    for (int i = 0; i < 2048; ++i) {
        char first = 0;
        ASSERT_EQ(RingRead(&ring, 1, &first, 0), 0);
        ASSERT_EQ(first, char(i));
        std::string rest(8191, 0);
        ASSERT_EQ(RingRead(&ring, 8191, rest.data(), 0), 0);
    }
    RingFree(&ring);
}

TEST(RingBufferTest, ReadsRefuseMoreThanHeldAndPeeksLeaveTheBytes) {
    RingBuffer ring{};
    ASSERT_EQ(RingAppend(&ring, "xyz", 3), 0);
    char out[4] = {};
    EXPECT_EQ(RingRead(&ring, 4, out, 0), -1);
    EXPECT_EQ(RingRead(&ring, -1, out, 0), -1);
    EXPECT_EQ(RingRead(&ring, 3, out, 1), 0);
    EXPECT_EQ(ring.held, 3);
    EXPECT_STREQ(out, "xyz");
    EXPECT_EQ(RingAppend(&ring, "bad", -1), -1);
    EXPECT_EQ(ring.held, 3);
    // A ring too big for the allocator is refused and keeps what it holds.
    EXPECT_EQ(RingReserve(&ring, 0x7FFFFFFF), -1);
    EXPECT_EQ(ReadAll(ring), "xyz");
    RingFree(&ring);
}

}  // namespace
