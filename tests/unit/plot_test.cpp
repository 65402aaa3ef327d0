// Plotting on the 640 by 480 page: rounding and clipping, the colour mask,
// the graphics cursor, the view and window mappings, errors; and reading a
// live pixel store while another thread plots into it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "graphics/graphics.h"
#include "graphics_fixture.h"
#include "host/host.h"

namespace {

struct PlotTest : ::testing::Test {
    ImagePage* page = nullptr;

    void SetUp() override
    {
        Graphics_StartOver();
        Gfx_Screen(0, 0, 0, 0, 0, 1);
        Gfx_Screen(12, 0, 0, 0, 0, 1);
        page = TargetPage.page;
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->modeNumber, 12);
    }
    void TearDown() override { Host_PendingError.store(0); }

    uint8_t At(int column, int row) const { return page->pixels[column + row * 640]; }
    // Pixels that are not 0.
    int Lit() const
    {
        int lit = 0;
        for (int i = 0; i < 640 * 480; ++i)
            lit += page->pixels[i] != 0;
        return lit;
    }
};

struct Placement {
    float x, y;
    bool plotted;
    int column, row;
};

TEST_F(PlotTest, CoordinatesRoundToEvenAndClipToTheHalfOpenPage)
{
    const Placement cases[] = {
        {319.5f, 239.5f, true, 320, 240},
        {320.5f, 10.0f, true, 320, 10},
        {321.5f, 10.0f, true, 322, 10},
        {-0.5f, 3.0f, true, 0, 3},
        {-0.51f, 3.0f, false, 0, 0},
        {639.49f, 3.0f, true, 639, 3},
        {639.5f, 3.0f, false, 0, 0},
        {3.0f, 479.49f, true, 3, 479},
        {3.0f, 479.5f, false, 0, 0},
        {3.0f, -0.5f, true, 3, 0},
        {3.0f, -0.51f, false, 0, 0},
        {1e9f, 3.0f, false, 0, 0},
    };
    for (const Placement& c : cases) {
        memset(page->pixels, 0, 640 * 480);
        Gfx_PlotPoint(c.x, c.y, 5, PlotColourGiven);
        EXPECT_EQ(Host_PendingError.load(), 0);
        if (c.plotted) {
            EXPECT_EQ(At(c.column, c.row), 5) << c.x << ", " << c.y;
            EXPECT_EQ(Lit(), 1) << c.x << ", " << c.y;
        } else {
            EXPECT_EQ(Lit(), 0) << c.x << ", " << c.y;
        }
        // Plotted or dropped, the point is the new cursor and colour.
        EXPECT_EQ(page->graphics.lastPointX, c.x);
        EXPECT_EQ(page->graphics.lastPointY, c.y);
        EXPECT_EQ(page->drawColour, 5u);
    }
}

// A rounded coordinate beyond the 32-bit range names no pixel, although its
// low 32 bits (0 for NaN, the infinities, 1e19 and -2^63; 512 for 2^32 +
// 512) would lie on the page: the point is dropped, mapped or not.
TEST_F(PlotTest, CoordinatesBeyondThe32BitRangeAreDropped)
{
    const float beyond[] = {
        std::nanf(""), INFINITY, -INFINITY, 1e19f, 4294967296.0f, 4294967296.0f + 512.0f,
        -9223372036854775808.0f,  // rounds to INT64_MIN itself
    };
    PageGraphicsState& g = page->graphics;
    for (PageMapping mapping : {MapNone, MapView, MapWindow}) {
        // Views and windows that cover the whole page, origin 0, scale 1.
        g.mapping = mapping;
        g.viewLeft = 0;
        g.viewTop = 0;
        g.viewRight = 639;
        g.viewBottom = 479;
        g.viewOriginX = 0;
        g.viewOriginY = 0;
        g.scaleX = 1.0f;
        g.scaleY = 1.0f;
        g.offsetX = 0.0f;
        g.offsetY = 0.0f;
        for (float value : beyond) {
            for (bool onX : {true, false}) {
                memset(page->pixels, 0, 640 * 480);
                const float x = onX ? value : 3.0f;
                const float y = onX ? 3.0f : value;
                Gfx_PlotPoint(x, y, 9, PlotColourGiven);
                EXPECT_EQ(Lit(), 0) << "mapping " << int(mapping) << ", " << x << ", " << y;
                EXPECT_EQ(Host_PendingError.load(), 0);
            }
        }
        // The same page still takes points in range.
        Gfx_PlotPoint(512.0f, 3.0f, 9, PlotColourGiven);
        EXPECT_EQ(At(512, 3), 9) << "mapping " << int(mapping);
    }
}

TEST_F(PlotTest, OnlyTheColourBitsOfThePageReachIt)
{
    const struct { uint32_t colour; uint8_t stored; } cases[] = {
        {0, 0}, {15, 15}, {16, 0}, {17, 1}, {0xFFFFFFFFu, 15}, {0x12345678u, 8},
    };
    for (const auto& c : cases) {
        Gfx_PlotPoint(7.0f, 8.0f, c.colour, PlotColourGiven);
        EXPECT_EQ(At(7, 8), c.stored) << c.colour;
        EXPECT_EQ(page->drawColour, c.colour);  // the colour as given
    }
    Gfx_PutPixel(9, 9, 0x1Fu);
    EXPECT_EQ(At(9, 9), 15);
}

TEST_F(PlotTest, DefaultColourAndRelativePoints)
{
    Gfx_PlotPoint(50.0f, 60.0f, 3, 0);  // no colour given: the argument is not looked at
    EXPECT_EQ(At(50, 60), 15);
    EXPECT_EQ(page->drawColour, 15u);

    Gfx_PlotPoint(100.0f, 100.0f, 4, PlotColourGiven);
    Gfx_PlotPoint(1.0f, 0.0f, 6, PlotRelative | PlotColourGiven);
    EXPECT_EQ(At(101, 100), 6);
    EXPECT_EQ(page->graphics.lastPointX, 101.0f);
    Gfx_PlotPoint(-0.75f, 0.5f, 0, PlotRelative);  // 100.25, 100.5: row 100 (tie to even)
    EXPECT_EQ(At(100, 100), 15);
    EXPECT_EQ(page->graphics.lastPointX, 100.25f);
    EXPECT_EQ(page->graphics.lastPointY, 100.5f);
}

TEST_F(PlotTest, BackgroundFormUsesTheBackColourUnlessOneIsGiven)
{
    page->backColour = 9;
    Gfx_PlotPointBackground(4.0f, 4.0f, 2, 0);
    EXPECT_EQ(At(4, 4), 9);
    Gfx_PlotPointBackground(5.0f, 4.0f, 2, PlotColourGiven);
    EXPECT_EQ(At(5, 4), 2);
    Host_PendingError.store(5);
    Gfx_PlotPointBackground(6.0f, 4.0f, 2, 0);
    EXPECT_EQ(At(6, 4), 0);
}

TEST_F(PlotTest, TextPageRaisesFiveAndPendingErrorChangesNothing)
{
    Gfx_PlotPoint(10.0f, 10.0f, 4, PlotColourGiven);
    Host_PendingError.store(6);
    Gfx_PlotPoint(20.0f, 20.0f, 7, PlotColourGiven);
    Gfx_PlotPoint(1.0f, 1.0f, 7, PlotRelative | PlotColourGiven);
    EXPECT_EQ(Host_PendingError.load(), 6);
    EXPECT_EQ(Lit(), 1);
    EXPECT_EQ(page->graphics.lastPointX, 10.0f);
    EXPECT_EQ(page->drawColour, 4u);

    Host_PendingError.store(0);
    Gfx_Screen(0, 0, 0, 0, 0, 1);
    ImagePage* text = TargetPage.page;
    ASSERT_EQ(text->modeNumber, 0);
    const uint8_t cells[4] = {text->pixels[0], text->pixels[1], text->pixels[2], text->pixels[3]};
    Gfx_PlotPoint(1.0f, 0.0f, 3, PlotColourGiven);
    EXPECT_EQ(Host_PendingError.load(), 5);
    EXPECT_EQ(text->graphics.lastPointX, 0.0f);
    EXPECT_EQ(text->drawColour, 7u);
    EXPECT_EQ(memcmp(cells, text->pixels, 4), 0);
}

TEST_F(PlotTest, ViewMappingAddsTheOriginAndClipsInclusively)
{
    PageGraphicsState& g = page->graphics;
    g.mapping = MapView;
    g.viewLeft = 100;
    g.viewTop = 50;
    g.viewRight = 200;
    g.viewBottom = 150;
    g.viewOriginX = 10;
    g.viewOriginY = 20;
    const Placement cases[] = {
        {95.0f, 35.0f, true, 105, 55},
        {90.0f, 30.0f, true, 100, 50},     // top-left corner of the view
        {190.0f, 130.0f, true, 200, 150},  // bottom-right corner
        {89.5f, 60.0f, true, 100, 80},     // 89.5 rounds to 90
        {88.5f, 60.0f, false, 0, 0},       // 88.5 rounds to 88: column 98
        {191.0f, 60.0f, false, 0, 0},
        {95.0f, 29.0f, false, 0, 0},
        {95.0f, 131.0f, false, 0, 0},
    };
    for (const Placement& c : cases) {
        memset(page->pixels, 0, 640 * 480);
        Gfx_PlotPoint(c.x, c.y, 12, PlotColourGiven);
        if (c.plotted) {
            EXPECT_EQ(At(c.column, c.row), 12) << c.x << ", " << c.y;
            EXPECT_EQ(Lit(), 1) << c.x << ", " << c.y;
        } else {
            EXPECT_EQ(Lit(), 0) << c.x << ", " << c.y;
        }
    }
}

TEST_F(PlotTest, WindowMappingScalesAndRoundsTheExactSumOnce)
{
    PageGraphicsState& g = page->graphics;
    g.mapping = MapWindow;
    g.viewOriginX = 3;
    g.viewOriginY = 1;
    g.scaleX = 2.0f;
    g.scaleY = -1.0f;
    g.offsetX = 0.5f;
    g.offsetY = 479.0f;
    Gfx_PlotPoint(10.0f, 100.0f, 1, PlotColourGiven);  // 20.5 ties to 20, + 3; 379 + 1
    EXPECT_EQ(At(23, 380), 1);
    Gfx_PlotPoint(10.25f, 479.0f, 2, PlotColourGiven);  // 21 + 3; 0 + 1
    EXPECT_EQ(At(24, 1), 2);
    EXPECT_EQ(Lit(), 2);
    Gfx_PlotPoint(318.5f, 0.0f, 3, PlotColourGiven);  // column 637 + 3 = 640: off the view
    EXPECT_EQ(Lit(), 2);

    // (2 + 2^-22) * (1 + 2^-23) + (0.5 - 2^-21) is 2.5 + 2^-45, which goes to
    // 3; a product or a sum rounded to single on the way would give 2.5 and
    // then 2.
    memset(page->pixels, 0, 640 * 480);
    g.viewOriginX = 0;
    g.scaleX = 1.0f + std::ldexp(1.0f, -23);
    g.offsetX = 0.5f - std::ldexp(1.0f, -21);
    g.scaleY = 1.0f;
    g.offsetY = 0.0f;
    g.viewOriginY = 0;
    Gfx_PlotPoint(2.0f + std::ldexp(1.0f, -22), 7.0f, 4, PlotColourGiven);
    EXPECT_EQ(At(3, 7), 4);
    EXPECT_EQ(Lit(), 1);
    // 0.5 * (1 + 2^-23) + 100 is 100.5 + 2^-24: 101, where a single sum ties to 100.
    g.offsetX = 100.0f;
    Gfx_PlotPoint(0.5f, 8.0f, 5, PlotColourGiven);
    EXPECT_EQ(At(101, 8), 5);
}

TEST(PageReadTest, WordReadsMatchBytesAtEveryAlignmentAndLength)
{
    // Every start within a 32-byte block, and lengths around the 8-byte
    // words and the 64- and 128-byte steps of the block loops; the compare
    // in the form of every level the processor has.
    alignas(32) uint8_t source[512];
    for (int i = 0; i < 512; ++i)
        source[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<CompilerCpuLevel> levels;
    for (CompilerCpuLevel level : {CpuBaseline, CpuV2, CpuV3, CpuV4})
        if (Compiler_CpuHasLevel(level))
            levels.push_back(level);
    for (size_t offset = 0; offset < 33; ++offset) {
        for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{33}, size_t{63}, size_t{64},
                             size_t{65}, size_t{100}, size_t{127}, size_t{128}, size_t{129}, size_t{300},
                             size_t{450}}) {
            uint8_t copy[512];
            memset(copy, 0xEE, sizeof copy);
            Page_ReadPixels(source + offset, copy + 1, count);
            EXPECT_EQ(memcmp(copy + 1, source + offset, count), 0) << offset << "+" << count;
            EXPECT_EQ(copy[0], 0xEE);
            EXPECT_EQ(copy[1 + count], 0xEE) << offset << "+" << count;  // nothing past the end
            EXPECT_TRUE(Page_PixelsEqual(source + offset, copy + 1, count)) << offset << "+" << count;
            for (CompilerCpuLevel level : levels) {
                SCOPED_TRACE(Compiler_CpuLevelName(level));
                EXPECT_TRUE(Page_PixelsEqualFor(level, source + offset, copy + 1, count)) << offset << "+" << count;
                if (count == 0)
                    continue;
                for (size_t at : {size_t{0}, count / 2, count - 1, count > 64 ? size_t{64} : size_t{0},
                                  count > 300 ? size_t{290} : size_t{0}}) {
                    copy[1 + at] ^= 0x40;
                    EXPECT_FALSE(Page_PixelsEqualFor(level, source + offset, copy + 1, count))
                        << offset << "+" << count << " differs at " << at;
                    copy[1 + at] ^= 0x40;
                }
            }
        }
    }
}

// One thread plots as the pattern does while another copies and compares the
// page as the display does, without a lock: the copies and comparisons only
// read the page, so every plot lands.
TEST_F(PlotTest, ReaderOnAnotherThreadLeavesEveryPlotInPlace)
{
    std::atomic<bool> plotting{true};
    std::atomic<int> frames{0};
    std::thread reader([&] {
        std::vector<uint8_t> snapshot(640 * 480);
        while (plotting.load() || frames.load() < 3) {
            if (!Page_PixelsEqual(page->pixels, snapshot.data(), snapshot.size()))
                Page_ReadPixels(page->pixels, snapshot.data(), snapshot.size());
            frames.fetch_add(1);
        }
    });
    for (int pass = 0; pass < 4; ++pass)
        for (int row = 0; row < 480; ++row)
            for (int column = pass; column < 640; column += 4)
                Gfx_PlotPoint(static_cast<float>(column), static_cast<float>(row),
                              static_cast<uint32_t>(1 + column % 15), PlotColourGiven);
    plotting.store(false);
    reader.join();
    EXPECT_GE(frames.load(), 3);
    std::vector<uint8_t> last(640 * 480);
    Page_ReadPixels(page->pixels, last.data(), last.size());
    for (size_t i = 0; i < last.size(); ++i)
        ASSERT_EQ(last[i], 1 + (i % 640) % 15) << "pixel " << i;
}

}  // namespace
