// Frame presentation: the paletted and text paths, presenting only on a
// change, the channel reordering, the display lock, on the video layer's
// dummy driver.
#include <gtest/gtest.h>

#include "display_fixture.h"
#include "font/font_cp437.h"

#include <atomic>
#include <thread>

using PresentTest = DisplayTest;

TEST_F(PresentTest, Mode12IsPresentedOnlyWhenAPixelOrUsedPaletteEntryChanges)
{
    SelectMode(12);
    ImagePage* page = VisiblePage.page;
    Display_Update();
    ASSERT_EQ(PresentCount, 1u);
    EXPECT_EQ(FrameValid.load(), 1);
    // Palette entries go into the window as they are, alpha byte included.
    EXPECT_EQ(WindowPixel(0, 0), DefaultPalette[0]);
    EXPECT_EQ(WindowPixel(0, 0), 0xFF000000u);

    Display_Update();
    Display_Update();
    EXPECT_EQ(PresentCount, 1u) << "an unchanged page is not presented again";

    // One pixel: a full conversion of the frame.
    page->pixels[100 * 640 + 200] = 12;
    Display_Update();
    EXPECT_EQ(PresentCount, 2u);
    EXPECT_EQ(WindowPixel(200, 100), DefaultPalette[12]);
    EXPECT_EQ(WindowPixel(200, 100), 0xFFFF5555u);
    EXPECT_EQ(WindowPixel(201, 100), DefaultPalette[0]);

    // Beyond the 16 entries the page uses, a palette change goes unnoticed.
    page->palette[16] = 0xFF123456;
    Display_Update();
    EXPECT_EQ(PresentCount, 2u);

    page->palette[12] = 0xFF00FF00;
    Display_Update();
    EXPECT_EQ(PresentCount, 3u);
    EXPECT_EQ(WindowPixel(200, 100), 0xFF00FF00u);

    // A frame the window no longer holds is drawn whatever the page did.
    FrameValid.store(0);
    Display_Update();
    EXPECT_EQ(PresentCount, 4u);
}

// While the program thread waits out a pause no thread writes the page, so
// the page is compared once for each pause: what was written before it is
// presented once, an unchanged page is not presented again, and the page is
// not read again until the next pause or the program runs.
TEST_F(PresentTest, WhileTheProgramIsPausedThePageIsComparedOncePerPause)
{
    SelectMode(12);
    ImagePage* page = VisiblePage.page;
    Display_Update();
    ASSERT_EQ(PresentCount, 1u);

    page->pixels[10] = 3;
    Host_ProgramParked.store(1);
    Display_Update();
    EXPECT_EQ(PresentCount, 2u) << "the last writes before the pause are presented";
    EXPECT_EQ(WindowPixel(10, 0), DefaultPalette[3]);
    Display_Update();
    EXPECT_EQ(PresentCount, 2u) << "an unchanged page is not presented again";
    // A write no thread can make during a pause, to show the page is not
    // read again.
    page->pixels[11] = 4;
    Display_Update();
    EXPECT_EQ(PresentCount, 2u) << "the page was compared twice in one pause";
    // A frame the window no longer holds is drawn all the same.
    FrameValid.store(0);
    Display_Update();
    EXPECT_EQ(PresentCount, 3u);

    // The next pause compares again, and so does every frame while the
    // program runs.
    Host_ProgramParked.store(2);
    page->pixels[12] = 5;
    Display_Update();
    EXPECT_EQ(PresentCount, 4u);
    EXPECT_EQ(WindowPixel(12, 0), DefaultPalette[5]);
    Host_ProgramParked.store(0);
    page->pixels[13] = 6;
    Display_Update();
    EXPECT_EQ(PresentCount, 5u);
    Display_Update();
    EXPECT_EQ(PresentCount, 5u);
}

TEST_F(PresentTest, FramesAreConvertedFromTheSnapshotsOfTheLastChange)
{
    SelectMode(12);
    ImagePage* page = VisiblePage.page;
    page->pixels[0] = 1;
    Display_Update();
    EXPECT_EQ(PageSnapshot.size, 640u * 480u);
    EXPECT_EQ(PageSnapshot.bytes[0], 1);
    EXPECT_EQ(PaletteSnapshot[1], DefaultPalette[1]);
    // A pixel byte beyond the page's colours picks a snapshot entry that this
    // page never refreshed.
    PaletteSnapshot[200] = 0x00ABCDEF;
    page->pixels[1] = 200;
    Display_Update();
    EXPECT_EQ(WindowPixel(1, 0), 0x00ABCDEFu);
}

TEST_F(PresentTest, StartupTextScreenIsBlackAndRedrawsOnlyTheCursorCell)
{
    SelectMode(0);
    Display_Update();
    ASSERT_EQ(WindowWidth, 640);
    ASSERT_EQ(WindowHeight, 400);
    EXPECT_EQ(PresentCount, 1u);
    for (int32_t y = 0; y < 400; y += 7)
        for (int32_t x = 0; x < 640; x += 5)
            ASSERT_EQ(WindowPixel(x, y), DefaultPalette[0]) << x << "," << y;

    // Nothing blinks and the cursor is hidden: only the cursor's cell is
    // drawn again, when the cursor phase (bit 2) changes; other frames are
    // not presented, yet leave the frame valid.
    for (int i = 0; i < 20; ++i) {
        const uint32_t before = PresentCount;
        Display_Update();
        const uint32_t counter = FrameCounter.load();
        EXPECT_EQ(PresentCount - before, counter % 4 == 0 ? 1u : 0u) << "frame " << counter;
        EXPECT_EQ(FrameValid.load(), 1);
    }
    EXPECT_EQ(WindowPixel(3, 3), DefaultPalette[0]);
}

TEST_F(PresentTest, TextCellIsDrawnFromItsGlyphInItsColours)
{
    SelectMode(0);
    ImagePage* page = VisiblePage.page;
    Display_Update();
    // 'A' in yellow (14) on blue (1) at column 3, row 2.
    const size_t cell = (2 * 80 + 3) * 2;
    page->pixels[cell] = 'A';
    page->pixels[cell + 1] = 0x1E;
    Display_Update();
    EXPECT_EQ(PresentCount, 2u);
    for (int32_t y = 0; y < 16; ++y) {
        const uint8_t bits = FontBits8x16['A' * 16 + y];
        for (int32_t x = 0; x < 8; ++x) {
            const uint32_t expected = (bits & (0x80 >> x)) != 0 ? DefaultPalette[14] : DefaultPalette[1];
            ASSERT_EQ(WindowPixel(3 * 8 + x, 2 * 16 + y), expected) << x << "," << y;
        }
    }
}

TEST_F(PresentTest, BlinkingCellIsRedrawnEveryEightFramesAlternating)
{
    SelectMode(0);
    ImagePage* page = VisiblePage.page;
    // Away from the cursor's cell, which the cursor phase redraws.
    const size_t cell = (3 * 80 + 5) * 2;
    page->pixels[cell] = 219;       // a full block: every pixel foreground
    page->pixels[cell + 1] = 0x87;  // blinking light grey on black
    const uint32_t grey = DefaultPalette[7];
    const uint32_t black = DefaultPalette[0];

    uint32_t lastPresents = 0;
    int redraws = 0;
    for (int call = 1; call <= 40; ++call) {
        Display_Update();
        const uint32_t counter = FrameCounter.load();
        const bool phase1 = ((counter >> 3) & 1) != 0;
        EXPECT_EQ(WindowPixel(5 * 8 + 3, 3 * 16 + 5), phase1 ? black : grey) << "frame " << counter;
        if (PresentCount != lastPresents && call > 1 && counter % 4 != 0)
            ADD_FAILURE() << "presented without a phase change at frame " << counter;
        if (PresentCount != lastPresents && counter % 8 == 0)
            ++redraws;
        lastPresents = PresentCount;
    }
    EXPECT_EQ(redraws, 5);  // frames 8, 16, 24, 32, 40
}

// The start-up text screen with its cursor shown in cell (1, 0), over the
// cell's lines 14 and 15.
static ImagePage* TextScreenWithCursor()
{
    Gfx_Screen(0, 0, 0, 0, 0, 1);
    ImagePage* page = VisiblePage.page;
    page->cursorVisible = 1;
    page->cursorColumn = 2;
    page->cursorRow = 1;
    page->cursorFirstLine = 14;
    page->cursorLastLine = 15;
    return page;
}

TEST_F(PresentTest, VisibleCursorFollowsBitTwoOfTheFrameCounter)
{
    ImagePage* page = TextScreenWithCursor();
    for (int call = 1; call <= 16; ++call) {
        Display_Update();
        const bool shown = ((FrameCounter.load() >> 2) & 1) != 0;
        // Light grey (attribute 7) over the cell's lines 14 and 15.
        EXPECT_EQ(WindowPixel(8 + 3, 15), shown ? DefaultPalette[7] : DefaultPalette[0]) << call;
        EXPECT_EQ(WindowPixel(8 + 3, 13), DefaultPalette[0]) << call;
    }
    // The cursor moves on: its old cell is drawn without it.
    page->cursorColumn = 5;
    while (((FrameCounter.load() + 1) >> 2 & 1) == 0)
        Display_Update();
    Display_Update();
    EXPECT_EQ(WindowPixel(8 + 3, 15), DefaultPalette[0]);
    EXPECT_EQ(WindowPixel(4 * 8 + 3, 15), DefaultPalette[7]);
}

// A cursor that moves while it is shown (the phase stays 1 across the
// frames): the cell it left is drawn again without it, in that very frame.
// (Its new cell shows it from the next phase change on, as a cell is
// redrawn for the cursor only when the phase changes.)
TEST_F(PresentTest, CursorMovedWhileShownLeavesNothingBehind)
{
    ImagePage* page = TextScreenWithCursor();
    // Frames 1 to 4: the last one, 4, is the first of a shown phase (4 to 7).
    for (int call = 1; call <= 4; ++call)
        Display_Update();
    ASSERT_EQ(WindowPixel(8 + 3, 15), DefaultPalette[7]) << "the cursor is not shown";
    page->cursorColumn = 5;  // cell (4, 0)
    Display_Update();        // frame 5: still shown
    ASSERT_EQ((FrameCounter.load() >> 2) & 1, 1u);
    EXPECT_EQ(WindowPixel(8 + 3, 15), DefaultPalette[0]) << "the cursor stayed in the cell it left";
}

// A frame that finds FrameValid 0 clears the whole surface first: the
// border around a centred picture, which no page pixel covers, is black
// again whatever the window held.
TEST_F(PresentTest, InvalidFrameClearsTheBorderAroundThePicture)
{
    SetFullScreenModes({{640, 480}});
    ImagePage* page = ShowOwnPage(320, 200);  // doubled to 640 by 400, 40 rows above and below
    page->pixels[0] = 15;
    FullScreenToggles.store(1);
    Display_Update();
    ASSERT_EQ(ContentOffsetY, 40);
    for (int32_t y : {0, 39, 440, 479})
        for (int32_t x : {0, 639})
            RenderTarget[static_cast<size_t>(y) * WindowWidth + x] = 0x00FF00FF;  // left over
    FrameValid.store(0);
    Display_Update();
    for (int32_t y : {0, 39, 440, 479})
        for (int32_t x : {0, 639})
            EXPECT_EQ(WindowPixel(x, y), 0u) << x << ", " << y;
    EXPECT_EQ(WindowPixel(0, 40), DefaultPalette[15]);
    EXPECT_EQ(FrameValid.load(), 1);
}

// Each channel lands where its mask says, scaled to the mask's width; the
// bits no mask names keep the 0xAA bytes the pixel held. The 16 palette
// colours of the pattern must stay 16 at every depth: on a 30-bit screen
// the 10-bit channels once took only the low byte each, leaving black and
// three shades of red.
TEST_F(PresentTest, ChannelsArePlacedAndScaledByTheirMasks)
{
    struct Case {
        const char* name;
        int depth;
        Uint32 red, green, blue;
        uint32_t colour;
        uint32_t expected;  // the pixel, over one of 0xAA bytes
    };
    const Case cases[] = {
        {"blue-green-red", 32, 0xFF, 0xFF00, 0xFF0000, 0x00123456, 0xAA563412u},
        {"red in the top byte", 32, 0xFF000000, 0xFF0000, 0xFF00, 0x00123456, 0x123456AAu},
        {"standard", 32, 0xFF0000, 0xFF00, 0xFF, 0x00123456, 0xAA123456u},
        // 0xFF fills ten bits, 0x80 becomes 0x202 of 0x3FF, 0 stays 0.
        {"30-bit", 32, 0x3FF00000, 0xFFC00, 0x3FF, 0x00FF8000, 0x80000000u | 0x3FF00000u | (0x202u << 10)},
        {"30-bit grey", 32, 0x3FF00000, 0xFFC00, 0x3FF, 0x00555555, 0x80000000u | (0x155u << 20) | (0x155u << 10) | 0x155u},
        {"30-bit blue-green-red", 32, 0x3FF, 0xFFC00, 0x3FF00000, 0x00AA0000, 0x80000000u | 0x2AAu},
        {"24-bit", 24, 0xFF0000, 0xFF00, 0xFF, 0x00123456, 0x123456u},
        {"16-bit", 16, 0xF800, 0x7E0, 0x1F, 0x00FFAA55, 0xFD4Au},  // 31, 42, 10
        {"15-bit", 16, 0x7C00, 0x3E0, 0x1F, 0x00FFAA55, 0x8000u | 0x7EAAu},  // 31, 21, 10; bit 15 kept
    };
    int placed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 2, c.depth, c.red, c.green, c.blue, 0);
        ASSERT_NE(surface, nullptr);
        // The compatibility library over SDL2 gives some mask sets (the
        // 30-bit ones) a format of its own; such a surface says nothing of
        // how the frame follows the masks it has.
        if (surface->format->Rmask != c.red || surface->format->Gmask != c.green ||
            surface->format->Bmask != c.blue) {
            SDL_FreeSurface(surface);
            continue;
        }
        ++placed;
        const int bytes = surface->format->BytesPerPixel;
        for (int y = 0; y < 2; ++y)
            memset(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch, 0xAA, size_t(3 * bytes));
        const uint32_t frame[6] = {c.colour, c.colour, c.colour, c.colour, c.colour, c.colour};
        Display_ReorderChannels(frame, 3, 2, surface);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                uint32_t pixel = 0;
                memcpy(&pixel, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * bytes, size_t(bytes));
                EXPECT_EQ(pixel, c.expected) << std::hex << x << "," << y;
            }
        }
        SDL_FreeSurface(surface);
    }
    EXPECT_GE(placed, 6) << "the 8-bit, 16-bit and 15-bit mask sets are every library's";
}

TEST_F(PresentTest, WhileTheLockIsTakenFramesOnlyCountAndGrant)
{
    SelectMode(12);
    DisplayLock.store(1);
    Display_Update();
    EXPECT_EQ(DisplayLock.load(), 2);
    EXPECT_EQ(FrameCounter.load(), 1u);
    EXPECT_EQ(VideoModesOpened, 0u);
    EXPECT_EQ(PresentCount, 0u);

    Display_Update();
    EXPECT_EQ(DisplayLock.load(), 2);
    EXPECT_EQ(FrameCounter.load(), 2u);
    EXPECT_EQ(VideoModesOpened, 0u);

    // Released: the next frame opens the window in the page's size.
    DisplayLock.store(0);
    Display_Update();
    EXPECT_EQ(VideoModesOpened, 1u);
    EXPECT_EQ(WindowWidth, 640);
    EXPECT_EQ(PresentCount, 1u);
}

TEST_F(PresentTest, NoVisiblePageOnlyCountsAndAutoDisplaySwitchIsAnswered)
{
    ASSERT_EQ(VisiblePage.number, 0);
    AutoDisplay.store(-1);
    Display_Update();
    EXPECT_EQ(FrameCounter.load(), 1u);
    EXPECT_EQ(VideoModesOpened, 0u);
    EXPECT_EQ(AutoDisplay.load(), 0);
}

TEST_F(PresentTest, CompositionStripPresentsEveryFrameAndInvalidatesIt)
{
    ASSERT_TRUE(Video_CreateImeOverlay());
    SDL_FillRect(ImeOverlay, nullptr, 0x00FF00FF);
    ImeOverlayWidth.store(100);
    SelectMode(12);
    Display_Update();
    ImeOverlayState.store(1);
    Display_Update();
    Display_Update();
    EXPECT_EQ(PresentCount, 3u);
    EXPECT_EQ(FrameValid.load(), 0);
    // The strip sits in the top right corner of the surface.
    const uint32_t* row = static_cast<const uint32_t*>(WindowSurface->pixels);
    EXPECT_EQ(row[639] & 0xFFFFFF, 0xFF00FFu);
    EXPECT_EQ(row[540] & 0xFFFFFF, 0xFF00FFu);
    EXPECT_EQ(row[539], DefaultPalette[0]);

    ImeOverlayState.store(0);
    Display_Update();
    Display_Update();
    EXPECT_EQ(PresentCount, 4u) << "the frame after the strip draws everything once";
    EXPECT_EQ(WindowPixel(639, 0), DefaultPalette[0]);
}

TEST_F(PresentTest, FramesTakenWhilePlottingCatchUpWithTheNextFrame)
{
    SelectMode(12);
    Display_Update();
    std::atomic<bool> done{false};
    // Plots a diagonal of colour 9 while frames are taken.
    std::thread plotter([&done] {
        for (int32_t i = 0; i < 480; ++i)
            Gfx_PutPixel(i, i, 9);
        done.store(true);
    });
    while (!done.load())
        Display_Update();
    plotter.join();
    Display_Update();
    for (int32_t i = 0; i < 480; ++i)
        ASSERT_EQ(WindowPixel(i, i), DefaultPalette[9]) << i;
    EXPECT_EQ(WindowPixel(1, 0), DefaultPalette[0]);
}

TEST_F(PresentTest, EachBuiltInFontDrawsItsGlyphRowsAndWidth)
{
    struct Case {
        int32_t font;
        int32_t cellWidth, cellHeight;
        const uint8_t* rows;  // packed rows of glyph 'A' from its first used row
    };
    const Case cases[] = {
        {8, 8, 8, &FontBits8x8['A' * 8]},
        {9, 16, 8, &FontBits8x8['A' * 8]},
        {14, 8, 14, &FontBits8x16['A' * 16 + 1]},
        {15, 16, 14, &FontBits8x16['A' * 16 + 1]},
        {16, 8, 16, &FontBits8x16['A' * 16]},
        {17, 16, 16, &FontBits8x16['A' * 16]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        SelectMode(0);
        ImagePage* page = VisiblePage.page;
        Image_SetFont(c.font, page);
        const size_t cell = (1 * 80 + 2) * 2;  // column 2, row 1
        page->pixels[cell] = 'A';
        page->pixels[cell + 1] = 0x0F;
        FrameValid.store(0);
        Display_Update();
        ASSERT_EQ(WindowWidth, 80 * c.cellWidth);
        ASSERT_EQ(WindowHeight, 25 * c.cellHeight);
        const bool wide = c.cellWidth == 16;
        for (int32_t y = 0; y < c.cellHeight; ++y) {
            for (int32_t x = 0; x < c.cellWidth; ++x) {
                const int32_t bit = wide ? x / 2 : x;
                const bool lit = (c.rows[y] & (0x80 >> bit)) != 0;
                ASSERT_EQ(WindowPixel(2 * c.cellWidth + x, c.cellHeight + y),
                          lit ? DefaultPalette[15] : DefaultPalette[0])
                    << x << "," << y;
            }
        }
    }
}
