// Graphs with the engine started windowed at 800x600x32: handles and the table, image bodies
// of both kinds, derived and divided graphs, loading from files, archives and resources with
// the alpha companion, mirrored loads, the refill after a display loss, palettes and leaks.
#include <gtest/gtest.h>

#include "graphics/graph_test_fixture.h"

namespace graph_test {

namespace {

// ---------------------------------------------------------------- handles and the table

TEST_F(GraphTest, HandlesCarryTypeSlotAndCheckAndStaleOnesAreRefused) {
    // Graphs may already exist when the test starts, so counts are compared with this base and not
    // with fixed numbers.
    int base = GetGraphCount();
    int a = CreateEmptyGraph(8, 8, 1);
    int b = CreateEmptyGraph(8, 8, 1);
    ASSERT_GT(a, 0);
    // The mask covers bit 31 and the four type bits 27 to 30. Below them come 11 check bits (16 to
    // 26) and the 16-bit slot number.
    EXPECT_EQ(uint32_t(a) & 0xF8000000u, 0x08000000u);  // type 1, bit 31 clear
    EXPECT_EQ(GetHandleIndex(b), GetHandleIndex(a) + 1);
    // Each creation takes the next check number, modulo 2048 because the field has 11 bits: after
    // 2047 comes 0.
    EXPECT_EQ((uint32_t(b) >> 16 & 0x7FF), ((uint32_t(a) >> 16 & 0x7FF) + 1) % 2048);
    EXPECT_EQ(GetGraphCount(), base + 2);
    // Refused: the deleted handle, its slot reused under a new check number, other types.
    ASSERT_EQ(DeleteGraphHandle(b, 0), 0);
    int c = CreateEmptyGraph(8, 8, 1);
    EXPECT_EQ(GetHandleIndex(c), GetHandleIndex(b));
    EXPECT_NE(c, b);
    // The second value keeps a's slot and check but not its type: bit 27 stays set and bit 28 is
    // added, so the type reads 3 where a graph has 1. The third has type and check at zero, and
    // the last sets bit 31, which makes the number negative.
    for (int bad :
         {b, int((uint32_t(a) & 0x0FFFFFFFu) | 0x10000000u), a & 0xFFFF, -1, -2, a | int(0x80000000u)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DeleteGraphHandle(bad, 0), -1);
        // -2 is the back buffer, not a table entry: it answers a size query but cannot be deleted.
        // Null pointers are accepted for sizes that the caller does not want.
        EXPECT_EQ(GetGraphWidthHeight(bad, nullptr, nullptr), bad == -2 ? 0 : -1);
    }
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphWidthHeight(a, &w, &h), 0);
    // Both sizes packed into one number: 8 * 100 + 8.
    EXPECT_EQ(w * 100 + h, 808);
    // Deleting the highest graph lowers the mark: the next graph takes that slot again.
    ASSERT_EQ(DeleteGraphHandle(c, 0), 0);
    EXPECT_EQ(GetHandleIndex(CreateEmptyGraph(8, 8, 1)), GetHandleIndex(c));
}

// Uses up the slots twice over. The second round shows that deleted slots can be taken again and
// that handles stay positive as the check number moves on; with 11 bits, more than 2048 creations
// bring it round to a value used before.
TEST_F(GraphTest, TheWholeTableFillsEmptiesAndFillsAgainAndTheCheckWraps) {
    DeleteAllGraphHandles(0);
    // The fonts that start-up makes would take 2D surfaces of the table's room.
    ASSERT_EQ(ResetFontSystem(), 0);
    ASSERT_EQ(DeleteFontHandle(QueryDefaultFontHandle()), 0);
    std::vector<int> handles(kGraphCapacity);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kGraphCapacity; ++i) {
            handles[size_t(i)] = CreateEmptyGraph(1, 1, 1);
            ASSERT_GT(handles[size_t(i)], 0) << i;
        }
        EXPECT_EQ(GetGraphCount(), kGraphCapacity);
        // Deletion runs in creation order, so the highest slot is emptied last. The high-water
        // mark can reach 0 only if that last deletion moves it down past the slots emptied
        // earlier.
        for (int h : handles) ASSERT_EQ(DeleteGraphHandle(h, 0), 0);
        EXPECT_EQ(GetGraphCount(), 0);
        EXPECT_EQ(GraphHighWater(), 0);
    }
    // An empty handle table is not enough: the image bodies and 2D surfaces behind the graphs have
    // counts of their own and must drop to zero as well.
    EXPECT_EQ(GetImageBodyCount(), 0);
    EXPECT_EQ(GetSurface2DCount(), 0);
}

TEST_F(GraphTest, AFailedCreationLeavesNoRecordBehind) {
    int count = GetGraphCount();
    SetCreateGraphAlphaFlag(1);  // a memory-image body, refused at this size
    // At four bytes a pixel this would take 1.6 billion bytes. The failure comes while the body is
    // being made, so a record already taken for the handle has to be given back.
    EXPECT_EQ(CreateEmptyGraph(20000, 20000, 1), -1);
    SetCreateGraphAlphaFlag(0);
    EXPECT_EQ(GetGraphCount(), count);
    // A zero width is refused too, again without using up a slot.
    EXPECT_EQ(CreateEmptyGraph(0, 5, 1), -1);
    EXPECT_EQ(GetGraphCount(), count);
}

TEST_F(GraphTest, WhileTheScreenIsLockedGraphsAreNeitherMadeNorDeleted) {
    int g = CreateEmptyGraph(4, 4, 1);
    // The locked flag is shared library state, so it is changed only while the library lock is
    // held.
    EnterLibraryLock();
    SetDrawTargetLockedFlag(1);
    LeaveLibraryLock();
    // Under the locked flag both calls answer 0 without doing anything. For the creation 0 is not
    // a usable handle, so a caller must test for a value above 0 and not just for -1.
    EXPECT_EQ(DeleteGraphHandle(g, 0), 0);
    EXPECT_EQ(CreateEmptyGraph(4, 4, 1), 0);
    EnterLibraryLock();
    SetDrawTargetLockedFlag(0);
    LeaveLibraryLock();
    // The graph still answers, which proves that the deletion above was skipped although it
    // reported success.
    EXPECT_EQ(GetGraphWidthHeight(g, nullptr, nullptr), 0);
}

// ---------------------------------------------------------------- bodies: locks, Z, fills

TEST_F(GraphTest, LocksNestZBuffersNeedDrawableGraphsAndFillsReachBothBodyKinds) {
    int plain = CreateEmptyGraph(16, 8, 1);
    int pitch1 = 0, pitch2 = 0;
    void *p1 = nullptr, *p2 = nullptr;
    ASSERT_EQ(LockGraphPixels(plain, &pitch1, &p1, nullptr), 0);
    // A second lock answers -2 but still hands out the same pointer and pitch, and it counts: two
    // unlocks succeed below and the third has nothing left to release.
    EXPECT_EQ(LockGraphPixels(plain, &pitch2, &p2, nullptr), -2);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(pitch1, pitch2);
    EXPECT_EQ(UnlockGraphPixels(plain), 0);
    EXPECT_EQ(UnlockGraphPixels(plain), 0);
    EXPECT_EQ(UnlockGraphPixels(plain), -1);

    // The back buffer gets an answer of its own, -2, which is different from the plain failure of
    // the other two negative targets.
    EXPECT_EQ(SetGraphZBufferFlag(-2, 1), -2);
    EXPECT_EQ(SetGraphZBufferFlag(-3, 1), -1);
    EXPECT_EQ(SetGraphZBufferFlag(-4, 1), -1);
    int drawable = MakeDrawableGraph(16, 8);
    EXPECT_EQ(SetGraphZBufferFlag(drawable, 1), 0);
    // The pointer is kept to show that asking for a Z buffer twice leaves the first surface in
    // place and does not make another.
    dd::Surface* z = BodyOf(drawable)->zSurface;
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(SetGraphZBufferFlag(drawable, 1), 0);
    EXPECT_EQ(BodyOf(drawable)->zSurface, z);
    // Adding 1 moves the handle to the next slot but keeps the check number, so it matches no live
    // graph.
    EXPECT_EQ(SetGraphZBufferFlag(drawable + 1, 1), -1);

    // The alpha flag gives a memory-image body and its absence a display surface, so the loop
    // below runs the fill through both kinds. The flag is cleared at once because it would affect
    // later creations.
    SetCreateGraphAlphaFlag(1);
    int soft = CreateEmptyGraph(16, 8, 1);
    SetCreateGraphAlphaFlag(0);
    ASSERT_EQ(BodyOf(soft)->memImgForm, 1);
    ASSERT_EQ(BodyOf(plain)->memImgForm, 0);
    for (int g : {plain, soft}) {
        ASSERT_EQ(FillGraphWithColor(g, 10, 20, 30, 40), 0);
        std::vector<Rgba> px = ReadGraph(g);
        ASSERT_EQ(px.size(), 128u);
        // Pixel 77 is row 4, column 13 of a 16-wide graph (4 * 16 + 13). The surface body stores
        // no alpha and reads back as 255; the memory image keeps the 40.
        EXPECT_EQ(px[77], (Rgba{10, 20, 30, g == soft ? 40 : 255}));
    }
}

// ---------------------------------------------------------------- derived graphs

TEST_F(GraphTest, DerivedGraphsShowTheirRegionAtAnyDepthAndShareTheBody) {
    WriteFile("pic.bmp", PatternBmp(64, 48));
    int whole = LoadGraphFile("pic.bmp", 0);
    ASSERT_GT(whole, 0);
    // Taken after the load, so this count already includes the picture's own body. The derived
    // graphs below must not add to it.
    int bodies = GetImageBodyCount();
    int d1 = DeriveGraphFromRect(10, 6, 40, 30, whole);
    int d2 = DeriveGraphFromRect(5, 4, 20, 20, d1);  // a derived graph of a derived graph
    ASSERT_GT(d2, 0);
    EXPECT_EQ(GetImageBodyCount(), bodies);
    EXPECT_EQ(Mismatches(d1, 10, 6), 0);
    EXPECT_EQ(Mismatches(d2, 15, 10), 0);
    // Offsets add up and are kept relative to the shared body, not to the parent graph: 10 + 5
    // gives 15 across and 6 + 4 gives 10 down.
    EXPECT_EQ(GetGraphRecord_NoLock(d2)->sourceX, 15);
    // Cut at the edge; refused outside the source or with no size.
    int edge = DeriveGraphFromRect(60, 40, 30, 30, whole);
    int w = 0, h = 0;
    GetGraphWidthHeight(edge, &w, &h);
    // From (60, 40) only 64 - 60 = 4 columns and 48 - 40 = 8 rows are left of the 30 x 30 asked
    // for, and 4 * 100 + 8 is 408.
    EXPECT_EQ(w * 100 + h, 408);
    EXPECT_EQ(Mismatches(edge, 60, 40), 0);
    // Only the right and bottom sides are cut. A start on or past those edges, a negative start
    // and a zero size are refused.
    for (auto [x, y, cw, ch] : {std::array{64, 0, 4, 4}, {0, 48, 4, 4}, {-1, 0, 4, 4}, {0, 0, 0, 4}})
        EXPECT_EQ(DeriveGraphFromRect(x, y, cw, ch, whole), -1) << x << "," << y << "," << cw << "," << ch;
    // The body lives until its last tile goes, whatever the order.
    ASSERT_EQ(DeleteGraphHandle(whole, 0), 0);
    ASSERT_EQ(DeleteGraphHandle(d1, 0), 0);
    // d2 and edge still use the body at this point, so it must survive the deletion of both the
    // graph that loaded it and the graph d2 was derived from.
    EXPECT_EQ(GetImageBodyCount(), bodies);
    EXPECT_EQ(Mismatches(d2, 15, 10), 0);
    ASSERT_EQ(DeleteGraphHandle(d2, 0), 0);
    ASSERT_EQ(DeleteGraphHandle(edge, 0), 0);
    EXPECT_EQ(GetImageBodyCount(), bodies - 1);
}

// ---------------------------------------------------------------- loading

TEST_F(GraphTest, PicturesLoadWithAndWithoutCompanionsFromFilesAndArchives) {
    Bytes pic = PatternBmp(40, 24), alpha = AlphaBmp(40, 24);
    WriteFile("plain/pic.bmp", pic);
    WriteFile("plain/pic_a.bmp", alpha);
    WriteFile("plain/solo.bmp", pic);
    // The archive holds the same three pictures, so the path "arc/solo.bmp" names an entry inside
    // arc.qva just as "plain/solo.bmp" names a file in a directory.
    qvatest::WriteBytes("arc.qva", qvatest::Build({{"pic.bmp", pic}, {"pic_a.bmp", alpha}, {"solo.bmp", pic}},
                                                  qvatest::Options(3)));
    for (const char* dir : {"plain", "arc"}) {
        SCOPED_TRACE(dir);
        // One path uses a backslash and the other a slash, so both separators are tried on the
        // directory and on the archive. The companion is never named here: pic_a.bmp is found from
        // the name pic.bmp.
        int withAlpha = LoadGraphFile((std::string(dir) + "\\pic.bmp").c_str(), 0);
        int solo = LoadGraphFile((std::string(dir) + "/solo.bmp").c_str(), 0);
        ASSERT_GT(withAlpha, 0);
        ASSERT_GT(solo, 0);
        // Alpha makes a memory-image body; a picture without one lives on a display surface.
        EXPECT_EQ(BodyOf(withAlpha)->memImgForm, 1);
        EXPECT_EQ(BodyOf(solo)->memImgForm, 0);
        EXPECT_EQ(Mismatches(withAlpha, 0, 0, false, 0, true), 0);
        EXPECT_EQ(Mismatches(solo, 0, 0), 0);
        // The record keeps the path as the program gave it.
        EXPECT_STREQ(GetGraphRecord_NoLock(solo)->fileName, (std::string(dir) + "/solo.bmp").c_str());
    }
    EXPECT_EQ(LoadGraphFile("plain/none.bmp", 0), -1);
    EXPECT_GE(lifetest::FindLine(lifetest::ReadLog(), "グラフィックファイル plain/none.bmp がありません"),
              -1);
}

TEST_F(GraphTest, AnAlphaMaskInA32BitBmpHeaderKeepsItsAlpha) {
    fs::copy_file(fs::path(QV_TEST_DATA_DIR) / "pictures/bmp_argb32_v5.bmp", "argb.bmp",
                  fs::copy_options::overwrite_existing);
    // No companion file is written here, so the alphas checked below can only come from the
    // picture's own fourth channel.
    int g = LoadGraphFile("argb.bmp", 0);
    ASSERT_GT(g, 0);
    std::vector<Rgba> px = ReadGraph(g);
    ASSERT_EQ(px.size(), 8u);
    const int alphas[8] = {255, 128, 10, 64, 255, 32, 200, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(px[size_t(i)].a, alphas[i]) << i;
    // Pure red also shows the channel order: with red and blue swapped it would read (0, 0, 255).
    EXPECT_EQ(px[0], (Rgba{255, 0, 0, 255}));
}

TEST_F(GraphTest, DividedAndMirroredLoadsCutTheRightPieces) {
    WriteFile("grid.bmp", PatternBmp(64, 64));
    int pieces[16];
    ASSERT_EQ(LoadGraphFileDivided("grid.bmp", 16, 4, 4, 16, 16, pieces, 0), 0);
    // Pieces are numbered along the rows: piece 6 is column 2, row 1, so it starts at (32, 16).
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Mismatches(pieces[i], (i % 4) * 16, (i / 4) * 16), 0) << i;
    int mirrored[16];
    // Mirroring the whole picture puts its left column of pieces on the right. Piece 0 is
    // therefore cut at x = 48 of the mirrored picture, which holds the original columns 15 down to
    // 0.
    ASSERT_EQ(LoadGraphFileDividedMirrored("grid.bmp", 16, 4, 4, 16, 16, mirrored, 0), 0);
    // Columns in the picture's order, each piece mirrored.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Mismatches(mirrored[i], 64 - 16 - (i % 4) * 16, (i / 4) * 16, true, 64), 0) << i;
    int whole = LoadGraphFileMirrored("grid.bmp", 0);
    EXPECT_EQ(Mismatches(whole, 0, 0, true, 64), 0);

    // Five pieces of a 3 x 2 grid: the top row then two of the bottom one; mirrored, the top
    // row's pieces come from x = 64, 32, 0 of the (mirrored) picture.
    WriteFile("wide.bmp", PatternBmp(96, 64));
    int five[5];
    ASSERT_EQ(LoadGraphFileDivided("wide.bmp", 5, 3, 2, 32, 32, five, 0), 0);
    // The sixth cell of the grid, at (64, 32), is left out because only five pieces are asked for.
    const int xs[5] = {0, 32, 64, 0, 32}, ys[5] = {0, 0, 0, 32, 32};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Mismatches(five[i], xs[i], ys[i]), 0) << i;
    ASSERT_EQ(LoadGraphFileDividedMirrored("wide.bmp", 5, 3, 2, 32, 32, five, 0), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetGraphRecord_NoLock(five[i])->sourceX, 64 - 32 * i) << i;
    // A grid larger than the picture makes nothing.
    int count = GetGraphCount();
    GraphImage image{};
    ASSERT_EQ(LoadGraphImageFromFile("wide.bmp", &image, 0), 0);
    int handles[8];
    // Four columns of 32 need 128 pixels and the picture has 96. The grid is checked as a whole,
    // so not even the pieces that would fit are left behind.
    EXPECT_EQ(CreateQVDivGraph(&image, nullptr, 8, 4, 2, 32, 32, handles, 0), -1);
    EXPECT_EQ(GetGraphCount(), count);
    // The failed call leaves the image with the caller, who still has to free it.
    FreeGraphImage(&image);
}

TEST_F(GraphTest, ReloadsRefillGraphsOfTheSameSizeOnly) {
    WriteFile("a.bmp", PatternBmp(20, 10));
    WriteFile("b.bmp", Bmp24(20, 10, [](int, int) { return Rgba{1, 2, 3, 255}; }));
    WriteFile("small.bmp", PatternBmp(10, 10));
    int g = LoadGraphFile("b.bmp", 0);
    // A successful reload returns the graph's own handle, not 0.
    EXPECT_EQ(ReloadGraphFile("a.bmp", g, 0), g);
    EXPECT_EQ(Mismatches(g, 0, 0), 0);
    // A 10 x 10 picture does not fit a 20 x 10 graph. The refusal leaves the old pixels alone, as
    // the next line checks.
    EXPECT_EQ(ReloadGraphFile("small.bmp", g, 0), -1);
    EXPECT_EQ(Mismatches(g, 0, 0), 0);
    EXPECT_EQ(ReloadGraphFileMirrored("a.bmp", g), g);
    EXPECT_EQ(Mismatches(g, 0, 0, true, 20), 0);
    // The load had recorded "b.bmp" as the source; a reload from another file leaves the name
    // empty.
    EXPECT_STREQ(GetGraphRecord_NoLock(g)->fileName, "");
}

TEST_F(GraphTest, ResourcesAndMemoryPicturesBecomeGraphs) {
    Bytes pic = PatternBmp(12, 6);
    Bytes dib(pic.begin() + 14, pic.end());  // a bitmap resource is the file without its header
    // A resource numbered 7 is registered under the text "#7", which is how the load by number
    // finds it.
    ASSERT_EQ(AddModuleResource("#7", "BITMAP", dib.data(), int(dib.size())), 0);
    ASSERT_EQ(AddModuleResource("PIC", "PICTURE", pic.data(), int(pic.size())), 0);
    int fromId = LoadGraphFromBmpResource(7);
    // Names and types are matched without regard to case: the resource was added as PIC and
    // PICTURE.
    int fromName = LoadGraphFromResource("pic", "picture");
    int fromMemory = CreateGraphFromMemoryFile(pic.data(), int(pic.size()), nullptr, 0, 1, 1);
    EXPECT_EQ(Mismatches(fromId, 0, 0), 0);
    EXPECT_EQ(Mismatches(fromName, 0, 0), 0);
    EXPECT_EQ(Mismatches(fromMemory, 0, 0, true, 12), 0);
    // The two loaders report a missing resource differently, 0 for the bitmap loader and -1 for
    // the named one, so a caller cannot use the same test for both.
    EXPECT_EQ(LoadGraphFromBmpResource(8), 0);
    EXPECT_EQ(LoadGraphFromResource("none", "picture"), -1);
    Bytes junk(100, 7);
    EXPECT_EQ(CreateGraphFromMemoryFile(junk.data(), int(junk.size()), nullptr, 0, 1, 0), -1);
}

TEST_F(GraphTest, PicturesBecomeDibSectionsWithTheirCompanions) {
    WriteFile("dib/pic.bmp", PatternBmp(6, 3));
    WriteFile("dib/pic_a.bmp", AlphaBmp(6, 3));
    ColorFormat asked{};
    MakeColorFormatXRGB8(&asked);
    DibSection *bitmap = nullptr, *alpha = nullptr;
    // A 32-bit request for a 24-bit picture gives 24 bits, and the request says so afterwards.
    ASSERT_EQ(CreateDIBGraphFromFileWithAlpha("dib/pic.bmp", &bitmap, &alpha, 1, &asked), 0);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(asked.bitDepth, 24);
    EXPECT_EQ(bitmap->bitCount, 24);
    int wrong = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            // Rows run from the top down and are stepped by the section's pitch, since a row may
            // be longer than its 18 bytes of pixels. Bytes lie in the order blue, green, red.
            const uint8_t* p = static_cast<const uint8_t*>(bitmap->bits) + y * bitmap->pitch + x * 3;
            Rgba want = Pattern(5 - x, y);  // mirrored
            wrong += !(Rgba{p[2], p[1], p[0], 255} == want);
        }
    EXPECT_EQ(wrong, 0);
    // The companion is mirrored along with the picture, so its first byte comes from column 5.
    EXPECT_EQ(static_cast<const uint8_t*>(alpha->bits)[0], AlphaPattern(5, 0));
    DeleteDibSection(bitmap);
    DeleteDibSection(alpha);
    DibSection* solo = nullptr;
    // Starts as a non-null value, so the null found afterwards proves that the call wrote it when
    // no companion exists.
    DibSection* none = reinterpret_cast<DibSection*>(1);
    WriteFile("dib/solo.bmp", PatternBmp(6, 3));
    ASSERT_EQ(CreateDIBGraphFromFileWithAlpha("dib/solo.bmp", &solo, &none, 0, nullptr), 0);
    EXPECT_EQ(none, nullptr);
    DeleteDibSection(solo);
    EXPECT_EQ(CreateDIBGraphFromFile("dib/missing.bmp", 0, nullptr), nullptr);
    // With null sources there is nothing to load, and the call hands back its sixth argument as
    // the result.
    EXPECT_EQ(CreateDIBGraphWithAlpha(nullptr, nullptr, 0, nullptr, 0, 7, &solo, nullptr, 0, nullptr), 7);
}

TEST(AlphaCompanionName, TheExtensionsDotAloneSplitsTheName) {
    // A dot counts as the extension's only after the last separator, so "a.b/c" and "..\x" get the
    // suffix at their end. The last two names hold a character whose second byte is 0x5C: a scan
    // by single bytes would take it for a separator.
    struct Case {
        const char* name;
        const char* companion;
    } cases[] = {
        {"pic.png", "pic_a.png"},
        {"name", "name_a"},
        {"..\\x", "..\\x_a"},
        {"./graph/p.png", "./graph/p_a.png"},
        {"a.b/c", "a.b/c_a"},
        {"\x83\x5C.d\\e.bmp", "\x83\x5C.d\\e_a.bmp"},  // a double-byte character ending in the "\" byte
        {"\x83\x5C.bmp", "\x83\x5C_a.bmp"},
    };
    for (const Case& c : cases) {
        char out[64];
        ASSERT_TRUE(MakeAlphaCompanionName(c.name, out, sizeof out));
        EXPECT_STREQ(out, c.companion);
    }
    char tiny[4];
    // "pic_a.png" needs 10 bytes with its terminator. The call reports failure when the result
    // does not fit in the buffer.
    EXPECT_FALSE(MakeAlphaCompanionName("pic.png", tiny, sizeof tiny));
}

// ---------------------------------------------------------------- restore after a display loss

TEST_F(GraphTest, AfterADisplayLossEveryLoadedGraphHoldsItsPixelsAgain) {
    WriteFile("r/pic.bmp", PatternBmp(32, 32));
    WriteFile("r/pic_a.bmp", AlphaBmp(32, 32));
    WriteFile("r/solo.bmp", PatternBmp(32, 32));
    int withAlpha = LoadGraphFile("r/pic.bmp", 0);
    int solo = LoadGraphFile("r/solo.bmp", 0);
    int mirrored = LoadGraphFileMirrored("r/solo.bmp", 0);
    int pieces[16];
    ASSERT_EQ(LoadGraphFileDivided("r/solo.bmp", 16, 4, 4, 8, 8, pieces, 0), 0);
    int mirroredPieces[4];
    ASSERT_EQ(LoadGraphFileDividedMirrored("r/solo.bmp", 4, 4, 1, 8, 8, mirroredPieces, 0), 0);
    // This graph has no source file to refill from, so after the restore only its handle and size
    // are checked, not its colour.
    int empty = CreateEmptyGraph(8, 8, 1);
    ASSERT_EQ(FillGraphWithColor(empty, 9, 9, 9, 255), 0);
    // Lose every surface, then restore the display.
    for (int slot = 0; slot < GraphHighWater(); ++slot)
        if (GraphRecord* g = GraphInSlot(slot))
            if (ImageBody* b = BodyOf(g->handle); b && b->surface) dd::MarkLostForTests(b->surface);
    // The loop above marks only display surfaces as lost; graphs with memory-image bodies have
    // none and keep their pixels.
    ASSERT_EQ(RestoreGraphSystem(), 0);
    EXPECT_EQ(Mismatches(withAlpha, 0, 0, false, 0, true), 0);
    EXPECT_EQ(Mismatches(solo, 0, 0), 0);
    EXPECT_EQ(Mismatches(mirrored, 0, 0, true, 32), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Mismatches(pieces[i], (i % 4) * 8, (i / 4) * 8), 0) << i;
    // Piece 1 lies at x = 24 - 8 = 16 of the mirrored picture, which is columns 15 down to 8 of
    // the file.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Mismatches(mirroredPieces[i], 24 - 8 * i, 0, true, 32), 0) << i;
    EXPECT_EQ(GetGraphWidthHeight(empty, nullptr, nullptr), 0);
    EXPECT_GE(lifetest::FindLine(lifetest::ReadLog(), "グラフィックを復帰します"), 0);
}

TEST_F(GraphTest, AReloadFromAFileThatShrankOnDiskFillsWhatThePictureHolds) {
    WriteFile("shrink.bmp", PatternBmp(32, 32));
    WriteFile("shrink_a.bmp", AlphaBmp(32, 32));
    int withAlpha = LoadGraphFile("shrink.bmp", 0);
    WriteFile("solo.bmp", PatternBmp(32, 32));
    int solo = LoadGraphFile("solo.bmp", 0);
    // The files shrink after the graphs were made, so the restore finds 16 x 16 pictures for 32 x
    // 32 graphs. Unlike a direct reload, it does not refuse the other size.
    WriteFile("shrink.bmp", PatternBmp(16, 16));
    WriteFile("shrink_a.bmp", AlphaBmp(16, 16));
    WriteFile("solo.bmp", PatternBmp(16, 16));
    // Blacking out the graph first makes the refilled pixels tell apart from those left as they
    // were.
    ASSERT_EQ(FillGraphWithColor(solo, 0, 0, 0, 255), 0);
    ASSERT_EQ(RunGraphRestoreHandler(), 0);
    // Only the top left 16 x 16 block comes back: 1024 - 256 = 768 pixels stay black and differ
    // from the pattern.
    EXPECT_EQ(Mismatches(solo, 0, 0), 32 * 32 - 16 * 16);
    ASSERT_EQ(FillGraphWithColor(solo, 0, 0, 0, 255), 0);
    WriteFile("solo.bmp", PatternBmp(32, 32));
    ASSERT_EQ(RunGraphRestoreHandler(), 0);
    // The same pattern at each position: what was not refilled still holds it.
    EXPECT_EQ(Mismatches(withAlpha, 0, 0, false, 0, true), 0);
    EXPECT_EQ(Mismatches(solo, 0, 0), 0);
}

// The handler is a plain function pointer and cannot capture anything, so its count lives in a
// global that the test sets to zero before use.
int g_handlerRuns = 0;
void CountingHandler() {
    ++g_handlerRuns;
}

TEST_F(GraphTest, AProgramsRestoreHandlerRunsAndNullPutsTheDefaultBack) {
    WriteFile("h.bmp", PatternBmp(8, 8));
    int g = LoadGraphFile("h.bmp", 0);
    g_handlerRuns = 0;
    ASSERT_EQ(SetRestoreGraphHandler(&CountingHandler), 0);
    ASSERT_EQ(FillGraphWithColor(g, 0, 0, 0, 255), 0);
    ASSERT_EQ(RunGraphRestoreHandler(), 0);
    EXPECT_EQ(g_handlerRuns, 1);
    // A program's handler replaces the default one completely: nothing is refilled and the record
    // still asks for a reload. The default handler clears this flag, as seen below.
    EXPECT_EQ(GetGraphRecord_NoLock(g)->reload, 1);
    EXPECT_NE(Mismatches(g, 0, 0), 0);
    ASSERT_EQ(SetRestoreGraphHandler(nullptr), 0);
    ASSERT_EQ(RunGraphRestoreHandler(), 0);
    // Still 1: once null has been set, the program's handler is no longer called, and the default
    // refill brings the pixels back.
    EXPECT_EQ(g_handlerRuns, 1);
    EXPECT_EQ(Mismatches(g, 0, 0), 0);
    EXPECT_EQ(GetGraphRecord_NoLock(g)->reload, 0);
    // A graph whose directory is too long for the reload is skipped, its flag cleared.
    GraphRecord* rec = GetGraphRecord_NoLock(g);
    // Writes straight into the live record to get a path that no load in this test would produce;
    // the zero after the 200 letters ends the string.
    memset(rec->directory, 'd', 200);
    rec->directory[200] = 0;
    ASSERT_EQ(FillGraphWithColor(g, 0, 0, 0, 255), 0);
    ASSERT_EQ(RunGraphRestoreHandler(), 0);
    EXPECT_EQ(rec->reload, 0);
    EXPECT_NE(Mismatches(g, 0, 0), 0);
}

// ---------------------------------------------------------------- palettes

TEST_F(GraphTest, PaletteGraphsReadChangeAndResetTheirEntries) {
    fs::copy_file(fs::path(QV_TEST_DATA_DIR) / "pictures/bmp_pal8.bmp", "pal.bmp",
                  fs::copy_options::overwrite_existing);
    SetCreateSoftImageGraphFlag(1);
    int pal = LoadGraphFile("pal.bmp", 0);
    SetCreateSoftImageGraphFlag(0);
    int plain = CreateEmptyGraph(4, 4, 1);
    ASSERT_GT(pal, 0);
    // The key is the index holding the transparent colour; none (not index 0) when no entry does.
    EXPECT_EQ(BodyOf(pal)->image.colorKey, 0xFFFFu);
    // The transparent colour is looked up in the palette while a picture is loaded, so the default
    // has to be set before the reload for the key to change.
    SetDefaultTransColor(12, 243, 37);
    ASSERT_EQ(ReloadGraphFile("pal.bmp", pal, 0), pal);
    int r = -1, g = -1, b = -1;
    uint32_t key = BodyOf(pal)->image.colorKey;
    // Must hold before the key is used as an index: 0xFFFF, the value for no key, lies outside the
    // 256 entries.
    ASSERT_LT(key, 256u);
    ASSERT_EQ(GetGraphPaletteEntry(pal, int(key), &r, &g, &b), 0);
    EXPECT_EQ((Rgba{r, g, b, 255}), (Rgba{12, 243, 37, 255}));
    // The default is shared by later loads, so it is set back to black here.
    SetDefaultTransColor(0, 0, 0);
    ASSERT_EQ(GetGraphPaletteEntry(pal, 1, &r, &g, &b), 0);
    Rgba before{r, g, b, 255};
    // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
    // 0x102030 reads back as 0x10, 0x20, 0x30.
    EXPECT_EQ(SetGraphPaletteEntry(pal, 1, 0x00102030), 0);
    ASSERT_EQ(GetGraphPaletteEntry(pal, 1, &r, &g, &b), 0);
    EXPECT_EQ((Rgba{r, g, b, 255}), (Rgba{0x10, 0x20, 0x30, 255}));
    // The palette from the load is kept beside the one in use, which is what lets the entries be
    // put back afterwards.
    ASSERT_EQ(GetGraphOriginalPaletteEntry(pal, 1, &r, &g, &b), 0);
    EXPECT_EQ((Rgba{r, g, b, 255}), before);
    ASSERT_EQ(RestoreGraphPaletteEntries(pal), 0);
    ASSERT_EQ(GetGraphPaletteEntry(pal, 1, &r, &g, &b), 0);
    EXPECT_EQ((Rgba{r, g, b, 255}), before);
    // Entry 256 is one past the end. The next two lines use a graph that has no palette at all.
    EXPECT_EQ(GetGraphPaletteEntry(pal, 256, &r, &g, &b), -1);
    EXPECT_EQ(GetGraphPaletteEntry(plain, 1, &r, &g, &b), -1);
    EXPECT_EQ(RestoreGraphPaletteEntries(plain), -1);
    // A 32-bit screen has no display palette.
    EXPECT_EQ(SetPaletteEntry(10, 1, 2, 3), 0);
    // Reading fails here although setting an entry just answered 0, so the result of setting does
    // not tell whether a display palette exists.
    EXPECT_EQ(GetPaletteEntry(10, &r, &g, &b), -1);
    EXPECT_EQ(SetPaletteFromBmpFile("pal.bmp"), -1);
}

// ---------------------------------------------------------------- leaks

TEST_F(GraphTest, AThousandLoadedAndDeletedGraphsLeaveNothingAllocated) {
    WriteFile("leak.bmp", PatternBmp(16, 16));
    WriteFile("leak_a.bmp", AlphaBmp(16, 16));
    WriteFile("plain.bmp", PatternBmp(16, 16));
    // Taken before the first load, so the loop's own allocations and surfaces are what the later
    // comparison measures.
    int allocs = GetAllocCount(), surfaces = dd::LiveSurfaceCount();
    std::vector<int> handles;
    for (int i = 0; i < 1000; ++i) {
        // Odd turns load the picture with a companion, even turns the one without, so both memory
        // images and display surfaces are made and freed.
        int g = LoadGraphFile(i % 2 ? "leak.bmp" : "plain.bmp", 0);
        ASSERT_GT(g, 0);
        handles.push_back(g);
        // Every tenth turn adds a graph that shares the body of the one just loaded, 1100 handles
        // in all. A source is deleted before its derived graph, so the body must be freed by the
        // second deletion.
        if (i % 10 == 0) handles.push_back(DeriveGraphFromRect(2, 2, 4, 4, g));
    }
    for (int h : handles) ASSERT_EQ(DeleteGraphHandle(h, 0), 0);
    EXPECT_EQ(GetAllocCount(), allocs);
    EXPECT_EQ(dd::LiveSurfaceCount(), surfaces);
    // Shutting down inside the test makes the library write its memory summary to the log, which
    // the next check searches for a total of zero.
    ASSERT_EQ(TerminateLibrary(), 0);
    EXPECT_GE(
        lifetest::FindLine(lifetest::ReadLog(), "Alloc memory dump\tTotal size:0(0.000kb)  Alloc num:0"), 0);
}

// ---------------------------------------------------------------- the blend-graph ramp

TEST(BlendGraphRamp, RampsFollowBorderAndRange) {
    // With border 128 and range 255 the ramp returns its index. Border 0 gives 255 at the indices
    // checked, whatever the range; border 255 stays at 0 until the last index. Range 0 is close to
    // a step: 0 at index 1, 254 at index 2.
    struct Case {
        int border, range;
        std::vector<std::pair<int, int>> entries;  // index, value
    } cases[] = {
        {128, 255, {{0, 0}, {1, 1}, {100, 100}, {255, 255}}},
        {0, 255, {{0, 255}, {128, 255}, {255, 255}}},
        {0, 3, {{0, 255}, {255, 255}}},
        {255, 255, {{0, 0}, {254, 0}, {255, 1}}},
        {2, 0, {{0, 0}, {1, 0}, {2, 254}, {3, 255}, {255, 255}}},
    };
    for (const Case& c : cases)
        for (auto [index, value] : c.entries) {
            // The ramp is one shared table, so it is rebuilt before each read. A null graph is
            // enough, because only the table is looked at.
            SetBlendGraphRamp2D(nullptr, c.border, c.range);
            EXPECT_EQ(BlendGraphRamp()[index], value) << c.border << "/" << c.range << " at " << index;
        }
}

}  // namespace

}  // namespace graph_test
