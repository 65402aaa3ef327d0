// The whole-pass form of the pattern's arithmetic against the statements'
// own arithmetic, point by point: the row and column rule for every offset
// of every extent, and whole passes at the extents where the square changes
// shape.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/compiler.h"
#include "numeric/numeric.h"
#include "program/pattern_arithmetic.h"

#if SCATTER_WHOLE_PASSES

// The pixel the statements' arithmetic gives a coordinate, -1 off the page.
static int32_t PixelOf(float coordinate, int32_t size)
{
    const float rounded = Compiler_RoundEvenF(coordinate);
    return rounded >= 0.0f && rounded < static_cast<float>(size) ? static_cast<int32_t>(rounded) : -1;
}

TEST(PatternArithmetic, RowIsTheOffsetPlusTheTopForEveryOffsetOfEveryExtentWithoutTies)
{
    int64_t offsetsChecked = 0;
    int64_t offsetsExpected = 0;
    for (int32_t e = 0; e <= 100000; ++e) {
        const float extent = static_cast<float>(e);
        const PassSquare square = Program_PassSquare(extent);
        ASSERT_EQ(square.wholeOffsets, e % 312 != 156) << "extent " << e;
        if (!square.wholeOffsets)
            continue;
        const ProgramSquare exact = Program_Square(extent);
        // Every whole offset a draw in [0, 1) can give, and one more.
        const int32_t largest = static_cast<int32_t>(exact.spread);
        for (int32_t f = 0; f <= largest; ++f) {
            const float y = static_cast<float>(static_cast<double>(f) + exact.top);
            const float x = static_cast<float>(static_cast<double>(f) + exact.left);
            if (Compiler_RoundEvenF(y) != static_cast<float>(f + square.top) ||
                Compiler_RoundEvenF(x) != static_cast<float>(f + square.left)) {
                ADD_FAILURE() << "extent " << e << " offset " << f;
                return;
            }
        }
        offsetsChecked += largest + 1;
        offsetsExpected += e / 156 + 1;
    }
    EXPECT_EQ(offsetsChecked, offsetsExpected);
}

TEST(PatternArithmetic, OtherExtentsAreLeftToThePointByPointForm)
{
    const float others[] = {-1.0f,   0.5f,    99999.5f, 100001.0f, 1e30f, std::numeric_limits<float>::infinity(),
                            -0.0f,   156.0f,  468.0f,   99996.0f,  std::numeric_limits<float>::quiet_NaN()};
    for (float extent : others) {
        // Negative zero is the whole number 0 and takes whole passes.
        EXPECT_EQ(Program_PassSquare(extent).wholeOffsets, extent == 0.0f) << extent;
    }
}

TEST(PatternArithmetic, WholePassLandsWhereThePointsOneByOneLand)
{
    // The first square sizes, the ties' neighbours, the extent of the
    // 14.999999999999998 product, and the edges of the page on both axes.
    const int32_t extents[] = {0,     1,     155,   157,   313,   467,   469,   2880,  10000, 50000,
                               74880, 74881, 75035, 75037, 99840, 99841, 99997, 99998, 100000};
    // Draw states at both ends of [0, 1), halfway, and 0.8125 (13631488).
    const uint32_t firstDraws[] = {0, 1, 0x800000, 13631488, 0xFFFFFE, 0xFFFFFF};
    uint32_t random = 12345;
    for (int32_t e : extents) {
        const float extent = static_cast<float>(e);
        const PassSquare square = Program_PassSquare(extent);
        ASSERT_TRUE(square.wholeOffsets) << e;
        const ProgramSquare exact = Program_Square(extent);
        for (int trial = 0; trial < 40; ++trial) {
            random = random * 1103515245u + 12345u;
            // The state before a pass whose first draw is one of the above,
            // or any state.
            uint32_t rnd = (random >> 8) & RndMask;
            if (trial < 6) {
                uint32_t inverse = RndMultiplier;  // Newton's iteration for 1 / a mod 2^32
                for (int i = 0; i < 5; ++i)
                    inverse *= 2 - RndMultiplier * inverse;
                rnd = ((firstDraws[trial] - RndIncrement) * inverse) & RndMask;
            }
            PassPoints points;
            Program_ComputePass(rnd, square, &points);
            for (int point = 0; point < 8; ++point) {
                SCOPED_TRACE(testing::Message() << "extent " << e << " state " << rnd << " point " << point);
                const float y =
                    Program_Coordinate(Program_DrawOf(Rnd_Jump(rnd, 2 * point + 1)), exact.spread, exact.top);
                const float x =
                    Program_Coordinate(Program_DrawOf(Rnd_Jump(rnd, 2 * point + 2)), exact.spread, exact.left);
                const int32_t row = PixelOf(y, PassPageHeight);
                const int32_t column = PixelOf(x, PassPageWidth);
                const bool onPage = row >= 0 && column >= 0;
                const uint32_t expected = onPage ? static_cast<uint32_t>(row * PassPageWidth + column)
                                                : static_cast<uint32_t>(PassPageWidth * PassPageHeight);
                ASSERT_EQ(points.index[point], expected) << "x " << x << " y " << y;
            }
        }
    }
}

#endif
