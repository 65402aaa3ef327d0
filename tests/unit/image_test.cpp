// Image records, the image table and its free list, the default palette and
// the font cell table.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/graphics.h"
#include "graphics_fixture.h"
#include "host/host.h"

namespace {

// Drives the image table through its global state: numbers are taken and released, pages are
// created over given or owned memory, and the resulting records, counters and current page
// references are read back directly. These globals outlive a test, so the start-over before each
// one is what makes literal numbers such as 2 for the first image hold. The teardown clears the
// pending host error so that it does not carry into the next test. The last two tests run out of
// memory on purpose and are skipped where the heap squeeze does not work.
struct ImageTest : ::testing::Test {
    void SetUp() override { Graphics_StartOver(); }
    void TearDown() override { Host_PendingError.store(0); }
};

TEST_F(ImageTest, DefaultPaletteIsTheVgaPaletteWithFullAlpha)
{
    // Entries are alpha, red, green, blue from the top byte down. Entry 6 breaks the pattern: it
    // is brown, AA5500, not the dark yellow AAAA00.
    const uint32_t sixteen[16] = {
        0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
        0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
    };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(DefaultPalette[i], sixteen[i]) << "entry " << i;
    // Sixteen greys from black to white: 6-bit 5 becomes round(5 * 255 / 63) = 20.
    EXPECT_EQ(DefaultPalette[16], 0xFF000000u);
    EXPECT_EQ(DefaultPalette[17], 0xFF141414u);
    EXPECT_EQ(DefaultPalette[31], 0xFFFFFFFFu);
    for (int i = 16; i < 32; ++i) {
        const uint32_t grey = DefaultPalette[i] & 0xFF;
        // Multiplying by 0x010101 copies the low byte into all three channels, so 0x14 gives
        // 0x141414. A tinted entry fails here.
        EXPECT_EQ(DefaultPalette[i], 0xFF000000u | grey * 0x010101u) << "entry " << i;
        // Entry 16 is left out because its predecessor is entry 15, white, which no grey can
        // exceed.
        if (i > 16) {
            EXPECT_GT(grey, DefaultPalette[i - 1] & 0xFF) << "entry " << i;
        }
    }
    // The first colour ring starts at full blue; the last eight are black.
    EXPECT_EQ(DefaultPalette[32], 0xFF0000FFu);
    for (int i = 248; i < 256; ++i)
        EXPECT_EQ(DefaultPalette[i], 0xFF000000u) << "entry " << i;
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(DefaultPalette[i] >> 24, 0xFFu) << "entry " << i;
}

TEST_F(ImageTest, FontCellTableHoldsTheBuiltInFontsOnly)
{
    // Fonts 8, 14 and 16 have cells 8 wide. The number after each is the same height at double
    // width.
    const struct { int font, width, height; } fonts[] = {
        {8, 8, 8}, {9, 16, 8}, {14, 8, 14}, {15, 16, 14}, {16, 8, 16}, {17, 16, 16},
    };
    // Counts the listed fonts the loop reached. A table too short to include font 17 would
    // otherwise pass with rows unchecked.
    int known = 0;
    for (int f = 0; f < FontTableSize; ++f) {
        bool listed = false;
        for (const auto& font : fonts) {
            if (font.font == f) {
                listed = true;
                EXPECT_EQ(FontCellWidth[f], font.width) << "font " << f;
                EXPECT_EQ(FontCellHeight[f], font.height) << "font " << f;
            }
        }
        if (!listed) {
            EXPECT_EQ(FontCellWidth[f], 0) << "font " << f;
            EXPECT_EQ(FontCellHeight[f], 0) << "font " << f;
        }
        known += listed;
    }
    EXPECT_EQ(known, 6);
    EXPECT_EQ(TextMemory, ConventionalMemory + 0xB8000);
}

TEST_F(ImageTest, OwnedModeTwelvePageOnAFreshTable)
{
    const uint32_t n = Image_CreateOwned(640, 480, 12);
    ASSERT_EQ(n, 2u);  // 0 and 1 are never handed out
    const ImagePage& page = ImageTable[n];
    EXPECT_EQ(page.inUse, 1);
    EXPECT_EQ(page.isText, 0);
    EXPECT_EQ(page.width, 640);
    EXPECT_EQ(page.height, 480);
    EXPECT_EQ(page.bytesPerPixel, 1);
    EXPECT_EQ(page.bitsPerPixel, 4);
    // Four bits per pixel give 2^4 - 1 = 15, although each pixel takes a whole byte.
    EXPECT_EQ(page.colourMask, 15u);
    EXPECT_EQ(page.modeNumber, 12);
    EXPECT_EQ(page.foreColour, 15u);
    EXPECT_EQ(page.backColour, 0u);
    EXPECT_EQ(page.drawColour, 15u);
    EXPECT_EQ(page.fontNumber, 16);
    EXPECT_EQ(page.textTopRow, 1);
    // 480 / 16 = 30 rows, and the text area ends one row above the last.
    EXPECT_EQ(page.textBottomRow, 29);
    EXPECT_EQ(page.cursorColumn, 1);
    EXPECT_EQ(page.cursorRow, 1);
    EXPECT_EQ(page.flags, OwnsPalette | OwnsPixels);
    EXPECT_EQ(page.transparentColour, -1);
    EXPECT_EQ(page.textDrawMode, 3);
    ASSERT_NE(page.pixels, nullptr);
    // ASSERT stops at the first wrong pixel; EXPECT could report up to 307200 of them.
    for (size_t i = 0; i < 640 * 480; ++i)
        ASSERT_EQ(page.pixels[i], 0) << "pixel " << i;
    ASSERT_NE(page.palette, nullptr);
    // Only the 16 colours of the mode are copied. The rest stay 0, alpha included, unlike the
    // default palette's opaque black.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(page.palette[i], i < 16 ? DefaultPalette[i] : 0u) << "entry " << i;
    const PageGraphicsState& g = page.graphics;
    EXPECT_EQ(g.lastPointX, 320.0f);
    EXPECT_EQ(g.lastPointY, 240.0f);
    EXPECT_EQ(g.viewLeft, 0);
    EXPECT_EQ(g.viewTop, 0);
    EXPECT_EQ(g.viewRight, 639);
    EXPECT_EQ(g.viewBottom, 479);
    EXPECT_EQ(g.mapping, MapNone);
    EXPECT_EQ(g.scaleX, 1.0f);
    EXPECT_EQ(g.scaleY, 1.0f);
    EXPECT_EQ(g.windowRight, 639.0f);
    EXPECT_EQ(g.windowBottom, 479.0f);
    EXPECT_EQ(g.drawAngle, 0.0);
    EXPECT_EQ(g.drawScale, 1.0);
}

TEST_F(ImageTest, TextPagesOverGivenMemoryAndOwned)
{
    uint8_t memory[80 * 25 * 2] = {};
    const uint32_t over = Image_Create(memory, 80, 25, 0);
    ASSERT_NE(over, 0u);
    const ImagePage& page = ImageTable[over];
    EXPECT_EQ(page.pixels, memory);
    EXPECT_EQ(page.flags, OwnsPalette);  // the memory stays the caller's
    EXPECT_EQ(page.isText, 1);
    EXPECT_EQ(page.bytesPerPixel, 2);
    EXPECT_EQ(page.bitsPerPixel, 16);
    EXPECT_EQ(page.colourMask, 65535u);
    EXPECT_EQ(page.foreColour, 7u);
    EXPECT_EQ(page.drawColour, 7u);
    EXPECT_EQ(page.textBottomRow, 24);
    EXPECT_EQ(page.cursorFirstLine, 4);
    EXPECT_EQ(page.cursorLastLine, 4);
    EXPECT_EQ(page.graphics.viewRight, 0);  // no graphics state on text pages
    EXPECT_EQ(page.graphics.lastPointX, 0.0f);
    // Memory given by the caller is not blanked: the zero survives, whereas the owned page below
    // is filled with spaces.
    EXPECT_EQ(memory[0], 0);

    const uint32_t owned = Image_CreateOwned(40, 3, 0);
    ASSERT_NE(owned, 0u);
    const ImagePage& cells = ImageTable[owned];
    EXPECT_EQ(cells.flags, OwnsPalette | OwnsPixels);
    for (int i = 0; i < 40 * 3; ++i) {
        // A cell is a character byte then an attribute byte: a space in colour 7, the page's
        // default foreground.
        ASSERT_EQ(cells.pixels[2 * i], 32) << "cell " << i;
        ASSERT_EQ(cells.pixels[2 * i + 1], 7) << "cell " << i;
    }
    EXPECT_EQ(cells.textBottomRow, 2);
}

TEST_F(ImageTest, RefusedSizesAndModesHandOutNoNumber)
{
    // 65536 by 1 has far fewer pixels than the accepted 640 by 480, so it is the width itself that
    // is refused.
    const struct { int32_t width, height, mode; } refused[] = {
        {0, 480, 12}, {640, 0, 12}, {-1, 5, 0}, {65536, 1, 12}, {640, 480, 13}, {320, 200, 7},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Image_Create(nullptr, r.width, r.height, r.mode), 0u) << r.width << "x" << r.height;
        EXPECT_EQ(Image_CreateOwned(r.width, r.height, r.mode), 0u) << r.width << "x" << r.height;
    }
    // A refusal must come before a number is taken. Taking one and giving it back would leave 3
    // handed out and 1 free.
    EXPECT_EQ(ImageHandedOut, 2u);
    EXPECT_EQ(ImageFreeCount, 0u);
    EXPECT_EQ(Image_Allocate(), 2u);
}

TEST_F(ImageTest, ReleasedNumbersComeBackLastInFirstOut)
{
    for (uint32_t expected = 2; expected <= 9; ++expected)
        ASSERT_EQ(Image_Allocate(), expected);
    ImageTable[9].width = 77;
    EXPECT_EQ(Image_Release(9), 1);
    EXPECT_EQ(Image_Release(2), 1);
    EXPECT_EQ(ImageTable[9].width, 0);  // a free record is all zeros
    // 2 was released last, so it returns first, then 9. With the free list empty again, the next
    // number is the fresh 10.
    EXPECT_EQ(Image_Allocate(), 2u);
    EXPECT_EQ(Image_Allocate(), 9u);
    EXPECT_EQ(Image_Allocate(), 10u);
    EXPECT_EQ(ImageTable[9].inUse, 1);
}

TEST_F(ImageTest, ReleaseOfAFreeOrUnknownNumberChangesNothing)
{
    ASSERT_EQ(Image_Allocate(), 2u);
    // The reserved numbers, one not yet handed out, the first past the table, and two further out.
    // The range has to be checked before the record is read.
    const uint32_t refused[] = {0, 1, 3, ImageCapacity, ImageCapacity + 5, 0xFFFFFFFFu};
    for (uint32_t n : refused)
        EXPECT_EQ(Image_Release(n), 0) << n;
    EXPECT_EQ(ImageFreeCount, 0u);
    EXPECT_EQ(Image_Release(2), 1);
    // A second entry on the free list would let two later allocations receive the same number.
    EXPECT_EQ(Image_Release(2), 0);  // already free
    EXPECT_EQ(ImageFreeCount, 1u);
}

TEST_F(ImageTest, SetFontResetsTheTextArea)
{
    const uint32_t n = Image_CreateOwned(640, 480, 12);
    ImagePage* page = &ImageTable[n];
    // Values other than the defaults, so that the reset by the font change can be seen.
    page->cursorColumn = 12;
    page->cursorRow = 7;
    page->textTopRow = 3;
    EXPECT_EQ(Image_SetFont(8, page), 1);
    EXPECT_EQ(page->fontNumber, 8);
    EXPECT_EQ(page->textBottomRow, 59);
    EXPECT_EQ(page->cursorColumn, 1);
    EXPECT_EQ(page->cursorRow, 1);
    EXPECT_EQ(page->textTopRow, 1);
    Image_SetFont(14, page);
    EXPECT_EQ(page->textBottomRow, 33);  // 480 / 14 = 34 rows
    Image_SetFont(200, page);  // a loaded font: no cell size known here
    EXPECT_GE(page->textBottomRow, 1);
}

TEST_F(ImageTest, TableGrowthKeepsRecordsAndMovesCurrentPages)
{
    const uint32_t n = Image_CreateOwned(640, 480, 12);
    ImageTable[n].graphics.lastPointX = 12.5f;
    // A page reference holds a number and a pointer into the table. When growth moves the table,
    // the pointer must be renewed from the number, or it would point at the old records.
    VisiblePage = {static_cast<int32_t>(n), &ImageTable[n]};
    TargetPage = VisiblePage;
    SourcePage = VisiblePage;
    // Growth moves records only; the pixel memory they point to must stay where it is.
    uint8_t* const pixels = ImageTable[n].pixels;
    while (ImageHandedOut < ImageCapacity)
        Image_Allocate();
    ASSERT_EQ(ImageCapacity, 4096u);
    EXPECT_EQ(Image_Allocate(), 4096u);
    EXPECT_EQ(ImageCapacity, 8192u);
    for (const PageRef* ref : {&VisiblePage, &TargetPage, &SourcePage}) {
        EXPECT_EQ(ref->number, static_cast<int32_t>(n));
        EXPECT_EQ(ref->page, &ImageTable[n]);
    }
    EXPECT_EQ(ImageTable[n].pixels, pixels);
    EXPECT_EQ(ImageTable[n].graphics.lastPointX, 12.5f);
    // The added records must start as zeros, since a nonzero inUse would make an unissued number
    // look taken.
    EXPECT_EQ(ImageTable[8191].inUse, 0);
    EXPECT_EQ(ImageTable[4097].width, 0);
}

TEST_F(ImageTest, FreeListGrowsAndStaysLastInFirstOut)
{
    while (ImageHandedOut < 6002)
        Image_Allocate();
    // Numbers 2 to 6001 are released in rising order, leaving 6001 on top, so the loop below
    // expects them falling.
    for (uint32_t n = 2; n < 6002; ++n)
        ASSERT_EQ(Image_Release(n), 1) << n;
    EXPECT_EQ(ImageFreeCount, 6000u);
    EXPECT_GE(ImageFreeCapacity, 8192u);
    for (uint32_t n = 6001; n >= 2; --n)
        ASSERT_EQ(Image_Allocate(), n);
    EXPECT_EQ(ImageFreeCount, 0u);
}

TEST_F(ImageTest, StartingOverFreesTheOldImagesAndReservesZeroAndOne)
{
    Image_CreateOwned(640, 480, 12);
    Image_Allocate();
    Gfx_InitTables();
    EXPECT_EQ(ImageHandedOut, 2u);
    EXPECT_EQ(ImageFreeCount, 0u);
    EXPECT_EQ(ImageTable[0].inUse, 0);
    EXPECT_EQ(ImageTable[1].inUse, 0);
    EXPECT_EQ(ImageTable[2].inUse, 0);
    EXPECT_EQ(PageList.pageCount, 1);
    EXPECT_EQ(PageList.entries[0], 0);
    EXPECT_EQ(VisiblePage.page, nullptr);
    EXPECT_EQ(Image_Allocate(), 2u);
}

TEST_F(ImageTest, OwnedPageWithoutAStoreReleasesItsNumber)
{
    if (!HeapSqueezeWorks)
        GTEST_SKIP() << HeapSqueezeMissing;
    uint32_t n;
    {
        // The inner block ends the squeeze before the checks and the second creation run.
        HeapSqueeze squeeze;
        n = Image_CreateOwned(640, 480, 12);
    }
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ImageTable[2].inUse, 0);
    // Getting 2 again shows that the failed creation put its number back on the free list.
    EXPECT_EQ(Image_CreateOwned(640, 480, 12), 2u);
}

TEST_F(ImageTest, TableThatCannotGrowEndsTheProcessWithItsBox)
{
    if (!HeapSqueezeWorks)
        GTEST_SKIP() << HeapSqueezeMissing;
    // The body runs in a child process, so the filled table and the exit do not touch this one.
    // The table is filled before the squeeze starts, leaving growth as the step that fails.
    EXPECT_EXIT(
        {
            FakePlat_SetBoxHandler([](const FakeBox& box) {
                // The death test matches its pattern against the child's stderr, so the box has to
                // be printed there.
                fprintf(stderr, "[%s] %s\n", box.caption.c_str(), box.text.c_str());
                return PlatBox_Ok;
            });
            while (ImageHandedOut < ImageCapacity)
                Image_Allocate();
            HeapSqueeze squeeze;
            Image_Allocate();
            fprintf(stderr, "the table grew\n");
            _exit(1);
        },
        ::testing::ExitedWithCode(ExitStatusCriticalError), "\\[Critical Error #2\\] Out of memory");
}

}  // namespace
