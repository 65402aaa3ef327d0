// The random-number generator: its sequences, seeding and the pending-error
// rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "host/host.h"
#include "numeric/numeric.h"

// Read as a fraction of 2^24, this state is 0.01953125, which is what a zero argument returns
// before the first draw.
constexpr uint32_t InitialState = 0x50000;

// The generator state and the pending error are shared by the whole process, so both are reset
// before each test. The error is cleared afterwards as well, because a test may end with it still
// set and other tests would then draw nothing but zeros.
struct RndTest : ::testing::Test {
    void SetUp() override
    {
        Host_PendingError.store(0);
        Rnd_SetState(InitialState);
    }
    void TearDown() override { Host_PendingError.store(0); }
};

struct Draw {
    uint32_t state;
    double value;  // as printed, seven digits
};

// Takes three consecutive draws from wherever the generator stands, so the caller must seed it
// first. The exact comparison works because a 24-bit integer fits a float and dividing by a power
// of two does not round.
static void ExpectDraws(const Draw (&draws)[3])
{
    for (const Draw& expected : draws) {
        const float value = Rnd_Next();
        EXPECT_EQ(Rnd_State(), expected.state);
        // Exactly k / 2^24; the printed figures carry seven digits.
        EXPECT_EQ(value, static_cast<float>(expected.state) / 16777216.0f);
        EXPECT_NEAR(value, expected.value, 5e-8);
    }
}

TEST_F(RndTest, FirstDrawsFromTheInitialState)
{
    EXPECT_EQ(Rnd_State(), InitialState);
    // First step by hand: 0x50000 * 0xFD43FD is 0xF10000 modulo 2^24, and adding 0xC39EC3 gives
    // 0xB49EC3 once the carry is dropped.
    ExpectDraws({{0xB49EC3, 0.7055475}, {0x888E7A, 0.5334240}, {0x945B55, 0.5795186}});
}

TEST_F(RndTest, PositiveInfiniteAndNaNArgumentsDrawLikeNoArgument)
{
    // The negated NaN has its sign bit set but is not less than zero, so a generator that looked
    // at the sign bit would wrongly reseed here.
    const float arguments[] = {1.0f, 0.25f, 1e30f, std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN()};
    for (float argument : arguments) {
        Rnd_SetState(InitialState);
        EXPECT_EQ(Rnd_Next(argument), 0.7055475f) << argument;
        EXPECT_EQ(Rnd_State(), 0xB49EC3u) << argument;
    }
}

TEST_F(RndTest, ZeroRepeatsTheLastNumber)
{
    // A zero argument must not advance the state, and -0.0f counts as zero despite its sign bit.
    EXPECT_EQ(Rnd_Next(0.0f), 0.01953125f);
    EXPECT_EQ(Rnd_Next(-0.0f), 0.01953125f);
    EXPECT_EQ(Rnd_State(), InitialState);
    const float drawn = Rnd_Next();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Rnd_Next(0.0f), drawn);
    EXPECT_EQ(Rnd_State(), 0xB49EC3u);
    EXPECT_EQ(Rnd_Next(), 0.5334240f);
}

TEST_F(RndTest, NegativeArgumentReseedsFromItsBits)
{
    // Different starting states must all give the same result, since reseeding discards the old
    // state. The bits of -1.0f are 0xBF800000: the low 24 bits, 0x800000, plus the top byte, 0xBF,
    // make 0x8000BF, which is then advanced once.
    const uint32_t before[] = {InitialState, 0, 0xFFFFFF, 0x123456};
    for (uint32_t state : before) {
        Rnd_SetState(state);
        EXPECT_NEAR(Rnd_Next(-1.0f), 0.2240070, 5e-8);
        EXPECT_EQ(Rnd_State(), 0x395886u);  // from 0x8000BF
    }
}

TEST_F(RndTest, NegativeSeedIsASumNotAnOr)
{
    // -1.9999999f is 0xBFFFFFFF: the sum 0xFFFFFF + 0xBF exceeds 24 bits and
    // differs from the OR (0xFFFFFF); the advance masks the carry away.
    const float argument = -1.99999988f;
    // The sum is 0x10000BE, so after masking the advance behaves as if the seed were 0xBE.
    const uint32_t sum = 0xFFFFFFu + 0xBFu;
    const uint32_t expected = (sum * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu;
    // Guards the test itself: if both seeds led to the same state, the checks below could not tell
    // a sum from an OR.
    ASSERT_NE(expected, (0xFFFFFFu * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu);
    Rnd_Next(argument);
    EXPECT_EQ(Rnd_State(), expected);
    EXPECT_EQ(Rnd_State(), 0xBC1489u);

    // Negative infinity is negative: 0xFF800000 seeds 0x8000FF.
    Rnd_Next(-std::numeric_limits<float>::infinity());
    EXPECT_EQ(Rnd_State(), (0x8000FFu * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu);
}

TEST_F(RndTest, RandomizeFromTheNoonClockValue)
{
    // The upper 32 bits of 43200.0 are 0x40E51800, and 0x40E5 XOR 0x1800 is the 0x58E5 expected in
    // the upper 16 bits of the state.
    Rnd_Randomize(43200.0);
    EXPECT_EQ(Rnd_State(), 0x58E500u);
    ExpectDraws({{0x8CEFC3, 0.5505335}, {0x839B7A, 0.5140911}, {0x173455, 0.0906423}});
}

TEST_F(RndTest, RandomizeKeepsTheLowEightBits)
{
    Rnd_SetState(0xABCDEF);
    Rnd_Randomize(43200.0);
    EXPECT_EQ(Rnd_State(), 0x58E5EFu);

    // The same seed twice does not restart the same sequence.
    Rnd_SetState(InitialState);
    Rnd_Randomize(43200.0);
    // This draw leaves 0x8CEFC3, whose low byte 0xC3 survives the second seeding and makes the
    // sequence differ.
    const float first = Rnd_Next();
    Rnd_Randomize(43200.0);
    EXPECT_EQ(Rnd_State(), 0x58E5C3u);
    EXPECT_NE(Rnd_Next(), first);

    // The low 32 bits of the double play no part.
    Rnd_SetState(InitialState);
    Rnd_Randomize(std::bit_cast<double>(std::bit_cast<uint64_t>(43200.0) | 0xFFFFFFFFu));
    EXPECT_EQ(Rnd_State(), 0x58E500u);
}

TEST_F(RndTest, FullPeriodNeverReachesOne)
{
    // Every state occurs once in 2^24 draws, so this sees every result.
    Rnd_SetState(0);
    float largest = 0.0f, smallest = 1.0f;
    // Zero may come back only on the last draw. An earlier return would close a shorter cycle and
    // leave some states unvisited.
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        const float value = Rnd_Next();
        largest = std::max(largest, value);
        smallest = std::min(smallest, value);
        if (i + 1 < (1u << 24) && Rnd_State() == 0)
            FAIL() << "period of only " << i + 1;
    }
    EXPECT_EQ(Rnd_State(), 0u);
    EXPECT_EQ(largest, 0.99999994f);
    EXPECT_LT(largest, 1.0f);
    EXPECT_EQ(smallest, 0.0f);

    // One draw from here reaches 0xFFFFFF, the largest state.
    Rnd_SetState(0xC4C4EC);
    EXPECT_EQ(Rnd_Next(), 0.99999994f);
}

TEST_F(RndTest, NothingHappensWhileAnErrorIsPending)
{
    // Moves off the initial state first, so that an accidental reset would show as well as an
    // accidental draw.
    Rnd_Next();
    Host_PendingError.store(5);
    EXPECT_EQ(Rnd_Next(), 0.0f);
    EXPECT_EQ(Rnd_Next(0.0f), 0.0f);
    EXPECT_EQ(Rnd_Next(-1.0f), 0.0f);
    Rnd_Randomize(43200.0);
    EXPECT_EQ(Rnd_State(), 0xB49EC3u);
    Host_PendingError.store(0);
    EXPECT_EQ(Rnd_Next(), 0.5334240f);
}

// Runs the seedless form on `input`; returns what it wrote.
static std::string RandomizeWithInput(const std::string& input)
{
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::fputs(input.c_str(), in);
    // A stream needs repositioning between writing and reading; the same holds for the output
    // below.
    std::rewind(in);
    Rnd_RandomizeFrom(in, out);
    std::rewind(out);
    std::string written;
    for (int c; (c = std::fgetc(out)) != EOF;)
        written += static_cast<char>(c);
    std::fclose(in);
    std::fclose(out);
    return written;
}

static const std::string Prompt = "Random-number seed (-32768 to 32767)? ";

TEST_F(RndTest, SeedlessFormAsksForANumber)
{
    struct Case {
        std::string input;
        uint32_t state;
        int prompts;
        bool endOfInput;  // ran out of input and took 0
    };
    // A valid seed fills the upper 16 bits: 1234 is 0x04D2, giving 0x04D200, and -1 gives
    // 0xFFFF00. Each rejected line, even an empty or overlong one, costs exactly one more prompt.
    const Case cases[] = {
        {"1234\n", 0x04D200, 1, false},
        {"  -1 \n", 0xFFFF00, 1, false},
        {"-32768\n", 0x800000, 1, false},
        {"32767", 0x7FFF00, 1, false},
        {"32768\n-32769\nabc\n12x\n\n7\n", 0x000700, 6, false},
        {"99999999999999999999999\n5\n", 0x000500, 2, false},
        {std::string(300, '1') + "\n9\n", 0x000900, 2, false},
        {"", 0x000000, 1, true},
        {"oops\n", 0x000000, 2, true},
    };
    for (const Case& c : cases) {
        // The nonzero low byte shows that this form keeps it too, hence the OR with 0xEF below.
        Rnd_SetState(0xABCDEF);
        const std::string written = RandomizeWithInput(c.input);
        EXPECT_EQ(Rnd_State(), c.state | 0xEF) << c.input;
        std::string expected;
        for (int i = 0; i < c.prompts; ++i)
            expected += Prompt;
        if (c.endOfInput)
            expected += '\n';
        EXPECT_EQ(written, expected) << c.input;
    }
}

TEST_F(RndTest, SeedlessFormDoesNothingWhileAnErrorIsPending)
{
    Host_PendingError.store(5);
    // Not even the prompt may be written.
    EXPECT_EQ(RandomizeWithInput("1234\n"), "");
    EXPECT_EQ(Rnd_State(), InitialState);
}

TEST(RndJumpTest, JumpsAndDrawCountsAgreeWithSingleDraws)
{
    for (uint32_t start : {0u, 0x50000u, 0x58E500u, 0xFFFFFFu}) {
        uint32_t state = start;
        for (uint64_t draws = 1; draws <= 3000; ++draws) {
            // The recurrence is written out here so that the jump functions are checked against
            // plain single steps.
            state = (state * RndMultiplier + RndIncrement) & RndMask;
            // Rnd_Jump is exercised only up to RndJumpDraws, while Rnd_JumpAhead must handle
            // larger counts.
            if (draws <= RndJumpDraws) {
                ASSERT_EQ(Rnd_Jump(start, static_cast<int>(draws)), state) << start << " " << draws;
            }
            ASSERT_EQ(Rnd_JumpAhead(start, draws), state) << start << " " << draws;
            // At the first draw this compares against a jump of zero draws, which must leave the
            // start unchanged.
            ASSERT_EQ(Rnd_Back(state), Rnd_JumpAhead(start, draws - 1)) << start << " " << draws;
            ASSERT_EQ(Rnd_DrawsBetween(start, state), draws) << start << " " << draws;
        }
        // The period is 2^24 draws: counts are modulo that.
        EXPECT_EQ(Rnd_JumpAhead(start, uint64_t{1} << 24), start);
        EXPECT_EQ(Rnd_DrawsBetween(start, Rnd_JumpAhead(start, (uint64_t{1} << 24) + 5)), 5u);
    }
}
