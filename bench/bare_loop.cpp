#include "bare_loop.h"

#include <bit>

#include "base/compiler.h"
#include "program/pattern_arithmetic.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

BareState Bare_Start(double timerSeconds, uint32_t stateBefore)
{
    const uint32_t high = static_cast<uint32_t>(std::bit_cast<uint64_t>(timerSeconds) >> 32);
    const uint32_t middle = (high ^ (high >> 16)) & 0xFFFF;
    return BareState{0.0f, 8.0f, 100000.0f, 0.0f, (stateBefore & 0xFF) | (middle << 8)};
}

// x rounded to the nearest whole number, ties to even, for values far
// inside the 32-bit range. With SSE2 the conversion under the default
// rounding mode, which the process keeps; otherwise roundeven. (No call of
// the C library's roundevenf, which mingw-w64's runtime lacks.)
static SCATTER_ALWAYS_INLINE int32_t Bare_Round(float x)
{
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(x));
#else
    return static_cast<int32_t>(Compiler_RoundEvenF(x));
#endif
}

static SCATTER_ALWAYS_INLINE uint8_t Bare_Colour(float colourVariable)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(Bare_Round(colourVariable)) & 15u);
}

// A pass one point at a time, for the extents whose points tie.
static SCATTER_ALWAYS_INLINE void Bare_PointsOneByOne(float extent, const uint8_t* colours, uint32_t& rnd,
                                                      uint8_t* page)
{
    const ProgramSquare square = Program_Square(extent);
    for (int point = 0; point < 8; ++point) {
        rnd = Rnd_Jump(rnd, 1);
        const float y = Program_Coordinate(Program_DrawOf(rnd), square.spread, square.top);
        rnd = Rnd_Jump(rnd, 1);
        const float x = Program_Coordinate(Program_DrawOf(rnd), square.spread, square.left);
        const int32_t column = Bare_Round(x);
        const int32_t row = Bare_Round(y);
        if (column >= 0 && column < BareWidth && row >= 0 && row < BareHeight)
            page[row * BareWidth + column] = colours[point % 2];
    }
}

// Everything in one function, so that the state lives in registers; the
// points of the next pass are computed while the current pass's stores go
// out, as in Program_Main.
static SCATTER_ALWAYS_INLINE void Bare_Run(BareState* s, uint8_t* page, uint64_t passes)
{
    float colourA = s->colourA;
    float colourB = s->colourB;
    float counter = s->counter;
    float extent = s->extent;
    uint32_t rnd = s->rndState;
#if SCATTER_WHOLE_PASSES
    bool ahead = false;
    float aheadExtent = 0.0f;
    int current = 0;  // of the two records: this pass's points, the other the next pass's
    PassPoints records[2];
#endif
    for (uint64_t pass = 0; pass < passes; ++pass) {
        counter = counter + 1.0f;
        if (counter > 100000.0f) {
            colourA = colourA + 1.0f;
            colourB = colourB + 1.0f;
            counter = 0.0f;
        }
        if (colourA > 15.0f)
            colourA = 0.0f;
        if (colourB > 15.0f)
            colourB = 0.0f;
        extent = counter;
        const uint8_t colours[2] = {Bare_Colour(colourA), Bare_Colour(colourB)};
#if SCATTER_WHOLE_PASSES
        if (SCATTER_LIKELY(ahead && aheadExtent == extent)) {
            current ^= 1;
        } else {
            const PassSquare square = Program_PassSquare(extent);
            if (!square.wholeOffsets) {
                ahead = false;
                Bare_PointsOneByOne(extent, colours, rnd, page);
                continue;
            }
            Program_ComputePass(rnd, square, &records[current]);
        }
        const PassPoints& points = records[current];
        rnd = Rnd_Jump(rnd, 16);
        aheadExtent = counter + 1.0f > 100000.0f ? 0.0f : counter + 1.0f;
        const PassSquare next = Program_PassSquare(aheadExtent);
        ahead = next.wholeOffsets;
        if (SCATTER_LIKELY(ahead))
            Program_ComputePass(rnd, next, &records[current ^ 1]);
#pragma GCC unroll 8
        for (int point = 0; point < 8; ++point)
            page[points.index[point]] = colours[point % 2];
#else
        Bare_PointsOneByOne(extent, colours, rnd, page);
#endif
    }
    s->colourA = colourA;
    s->colourB = colourB;
    s->counter = counter;
    s->extent = extent;
    s->rndState = rnd;
}

#if SCATTER_WHOLE_PASSES
// Eight passes at a time where nothing but the counter changes between
// them (a form of Program_ComputeBlock), the colours rounded once a
// block. The next block is computed while the stores of the current one go
// out: whole before them, or, with the form's halves (firstHalf and
// secondHalf, not null), half before the first pass's stores and half
// halfway (faster on x86-64-v3, slower on v4).
template <PassBlockCompute computeBlock, PassBlockCompute firstHalf = nullptr,
          PassBlockCompute secondHalf = nullptr>
static SCATTER_ALWAYS_INLINE void Bare_RunBlocks(BareState* state, uint8_t* page, uint64_t passes)
{
    PassPoints blocks[2][PassBlockPasses];
    int current = 0;
    bool ready = false;  // blocks[current] holds the coming block
    uint64_t done = 0;
    while (done < passes) {
        if (!ready) {
            const bool block = Program_BlockFollows(state->counter, state->colourA, state->colourB);
            if (passes - done < PassBlockPasses || !block) {
                Bare_Run(state, page, 1);
                ++done;
                continue;
            }
            computeBlock(state->rndState, state->counter, blocks[current]);
        }
        BareState after = *state;
        after.rndState = Program_AfterBlock(state->rndState);
        after.counter = state->counter + PassBlockPasses;
        after.extent = after.counter;
        ready = passes - done >= 2 * PassBlockPasses &&
                Program_BlockFollows(after.counter, after.colourA, after.colourB);
        constexpr bool halves = PassBlockGiven<firstHalf> && PassBlockGiven<secondHalf>;
        if (ready) {
            if constexpr (halves)
                firstHalf(after.rndState, after.counter, blocks[current ^ 1]);
            else
                computeBlock(after.rndState, after.counter, blocks[current ^ 1]);
        }
        // A block changes no colour.
        const uint8_t colourA = Bare_Colour(state->colourA);
        const uint8_t colourB = Bare_Colour(state->colourB);
        // Unrolled, as in the program: every point addressed from the base.
#pragma GCC unroll 8
        for (int pass = 0; pass < PassBlockPasses; ++pass) {
            if constexpr (halves)
                if (pass == PassBlockPasses / 2 && ready)
                    secondHalf(after.rndState, after.counter, blocks[current ^ 1]);
#pragma GCC unroll 8
            for (int point = 0; point < 8; ++point)
                page[Program_BlockIndex<computeBlock>(blocks[current], pass, point)] =
                    point % 2 == 0 ? colourA : colourB;
        }
        *state = after;
        current ^= 1;
        done += PassBlockPasses;
    }
}

void Bare_RunPassesPlain(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_RunBlocks<Program_ComputeBlockPlain>(state, page, passes);
}

#if SCATTER_HAVE_X86_LEVELS
SCATTER_TARGET_X86_64_V2 void Bare_RunPassesV2(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_RunBlocks<Program_ComputeBlockV2>(state, page, passes);
}

SCATTER_TARGET_X86_64_V3 void Bare_RunPassesV3(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_RunBlocks<Program_ComputeBlockV3, Program_ComputeBlockV3FirstHalf, Program_ComputeBlockV3SecondHalf>(
        state, page, passes);
}

SCATTER_AVX512_BEGIN
SCATTER_TARGET_X86_64_V4 void Bare_RunPassesV4(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_RunBlocks<Program_ComputeBlock>(state, page, passes);
}
SCATTER_AVX512_END
#endif
#else
void Bare_RunPassesPlain(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_Run(state, page, passes);
}
#endif

#if !SCATTER_HAVE_X86_LEVELS || !SCATTER_WHOLE_PASSES
SCATTER_TARGET_X86_64_V2 void Bare_RunPassesV2(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_Run(state, page, passes);
}

SCATTER_TARGET_X86_64_V3 void Bare_RunPassesV3(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_Run(state, page, passes);
}

SCATTER_TARGET_X86_64_V4 void Bare_RunPassesV4(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_Run(state, page, passes);
}
#endif

BareRunner Bare_RunnerFor(CompilerCpuLevel level)
{
    static const BareRunner runners[] = {Bare_RunPassesPlain, Bare_RunPassesV2, Bare_RunPassesV3, Bare_RunPassesV4};
    return runners[level];
}

void Bare_RunPasses(BareState* state, uint8_t* page, uint64_t passes)
{
    static const BareRunner run = Bare_RunnerFor(Compiler_CpuLevel());
    run(state, page, passes);
}
