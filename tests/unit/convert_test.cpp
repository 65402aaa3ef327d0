// Rounding to whole numbers: ties to even, and one explicit result for
// everything that has no 64-bit value.
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "numeric/numeric.h"

struct RoundCase {
    long double x;
    int64_t expected;
};

TEST(NumRoundToInt, NearestWithTiesToEven)
{
    const RoundCase cases[] = {
        {2.5L, 2},
        {3.5L, 4},
        {-2.5L, -2},
        {-0.5L, 0},
        {0.5L, 0},
        {1.5L, 2},
        {-1.5L, -2},
        {0.49999997f, 0},
        {0.50000006f, 1},
        {14.5L, 14},
        {15.5L, 16},
        {-0.0L, 0},
        {2.4999999L, 2},
        {2.5000001L, 3},
        {-3.7L, -4},
        {1e10L, 10000000000},
        {4503599627370497.0L, 4503599627370497},  // above 2^52: no fraction left
    };
    for (const RoundCase& c : cases)
        EXPECT_EQ(Num_RoundToInt(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(NumRoundToInt, WholeNumberSinglesAreExact)
{
    for (int colour = 0; colour <= 15; ++colour)
        EXPECT_EQ(Num_RoundToInt(static_cast<float>(colour)), colour);
    EXPECT_EQ(Num_RoundToInt(16777215.0f), 16777215);
}

TEST(NumRoundToInt, ThirtyTwoBitCallersSeeTheLowBits)
{
    EXPECT_EQ(static_cast<int32_t>(Num_RoundToInt(1e10L)), 1410065408);
    EXPECT_EQ(static_cast<int32_t>(Num_RoundToInt(std::numeric_limits<double>::quiet_NaN())), 0);
}

TEST(NumRoundToInt, NoSixtyFourBitValueGivesTheMostNegative)
{
    const long double cases[] = {
        std::numeric_limits<long double>::quiet_NaN(),
        -std::numeric_limits<long double>::quiet_NaN(),
        std::numeric_limits<long double>::infinity(),
        -std::numeric_limits<long double>::infinity(),
        0x1p63L,
        -0x1p63L - 1.0L,
        0x1p64L,
        1e30L,
        -1e30L,
        std::numeric_limits<long double>::max(),
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<float>::infinity(),
    };
    for (long double x : cases)
        EXPECT_EQ(Num_RoundToInt(x), INT64_MIN) << static_cast<double>(x);
}

TEST(NumRoundToInt, EdgesOfTheRange)
{
    EXPECT_EQ(Num_RoundToInt(0x1p63L - 1024.0L), INT64_MAX - 1023);
    EXPECT_EQ(Num_RoundToInt(9223372036854774784.0), INT64_MAX - 1023);  // 2^63 - 1024 as a double
    EXPECT_EQ(Num_RoundToInt(-0x1p63L), INT64_MIN);
    EXPECT_EQ(Num_RoundToInt(-9223372036854775808.0), INT64_MIN);
#if LDBL_MANT_DIG >= 64
    // The extended format holds every 64-bit integer and the halves below 2^63.
    EXPECT_EQ(Num_RoundToInt(0x1p63L - 1.0L), INT64_MAX);
    EXPECT_EQ(Num_RoundToInt(-0x1p63L + 1.0L), INT64_MIN + 1);
    EXPECT_EQ(Num_RoundToInt(0x1p62L + 0.5L), INT64_C(0x4000000000000000));
    // The range applies to the rounded value: 2^63 - 0.5 is a tie that goes
    // to the even 2^63, out of range; 2^63 - 1.5 goes to 2^63 - 2.
    EXPECT_EQ(Num_RoundToInt(0x1p63L - 0.5L), INT64_MIN);
    EXPECT_EQ(Num_RoundToInt(0x1p63L - 1.5L), INT64_MAX - 1);
#endif
}
