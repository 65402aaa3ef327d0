#include "bare_loop.h"

#include <bit>

#include "base/compiler.h"
#include "program/pattern_arithmetic.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if SCATTER_HAVE_X86_LEVELS
#include <immintrin.h>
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
            if (!square.direct) {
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
        ahead = next.direct;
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

void Bare_RunPassesPlain(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_Run(state, page, passes);
}

#if SCATTER_HAVE_X86_LEVELS
SCATTER_TARGET_X86_64_V2 void Bare_RunPassesV2(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_Run(state, page, passes);
}

SCATTER_TARGET_X86_64_V3 void Bare_RunPassesV3(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_Run(state, page, passes);
}

#if SCATTER_WHOLE_PASSES
SCATTER_AVX512_BEGIN
// x86-64-v4: eight passes at a time where nothing but the counter changes
// between them (no restart, no tie): the eight spreads in one division, the
// sixteen draws of a pass in one register, the colours rounded once.
constexpr int BareBlockPasses = 8;

struct BareBlock {
    alignas(32) uint32_t index[BareBlockPasses][8];  // as PassPoints, pass by pass
};

// Whether the eight passes after one with this counter are a block: counter
// (a whole number) stays within the cycle and no extent ties. colourA and
// colourB of at most 15 leave statements 12 and 13 alone.
static SCATTER_ALWAYS_INLINE bool Bare_IsBlock(const BareState& s)
{
    if (!(s.counter >= 0.0f && s.counter + BareBlockPasses <= 100000.0f && s.colourA <= 15.0f && s.colourB <= 15.0f))
        return false;
    const uint32_t first = static_cast<uint32_t>(s.counter) + 1;
    if (static_cast<float>(first - 1) != s.counter)
        return false;
    // e / 312 ends in .5 when e + 156 is a multiple of 312: none of the
    // eight extents from first on may be one.
    const uint32_t phase = (first + 156) % 312;
    return phase != 0 && phase <= 312 - BareBlockPasses;
}

// The indices of the eight passes after one with counter `counter`, the
// first of them starting at generator state `rnd`, each exactly as
// Program_ComputePass gives it.
static SCATTER_TARGET_X86_64_V4 void Bare_ComputeBlock(uint32_t rnd, float counter, BareBlock* block)
{
    // (counter + 1 + j) / 156 * 2^-24 for pass j, the extents being whole
    // numbers in double: the same division and scaling as Program_PassSquare.
    const __m512d extents = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(counter)),
                                          _mm512_setr_pd(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0));
    alignas(64) double spreads[BareBlockPasses];
    _mm512_store_pd(spreads, _mm512_mul_pd(_mm512_div_pd(extents, _mm512_set1_pd(156.0)), _mm512_set1_pd(0x1p-24)));
    const __m512i multipliers = _mm512_load_si512(RndJump.multiplier);
    const __m512i increments = _mm512_load_si512(RndJump.increment);
    const __m512i stateMask = _mm512_set1_epi32(static_cast<int32_t>(RndMask));
    // Row limit in the low half of each 64-bit lane, column limit in the high.
    const __m512i last = _mm512_set1_epi64(int64_t{PassPageWidth - 1} << 32 | (PassPageHeight - 1));
    const __m512i width = _mm512_set1_epi64(PassPageWidth);
    const __m512i spare = _mm512_set1_epi64(PassSpareIndex);
    const uint32_t first = static_cast<uint32_t>(counter) + 1;
    for (int pass = 0; pass < BareBlockPasses; ++pass) {
        const __m512i states = _mm512_and_si512(
            _mm512_add_epi32(_mm512_mullo_epi32(multipliers, _mm512_set1_epi32(static_cast<int32_t>(rnd))),
                             increments),
            stateMask);
        const __m512d spread = _mm512_set1_pd(spreads[pass]);
        // States lie below 2^24 and products are not negative: truncating
        // is floor.
        const __m256i low = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(states)), spread));
        const __m256i high =
            _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(states, 1)), spread));
        // roundeven(top) = 240 - (e + 156) / 312 for an extent that does not
        // tie, and left 80 more.
        const int32_t nearest = static_cast<int32_t>((first + pass + 156) / 312);
        const __m512i edges =
            _mm512_set1_epi64(int64_t{320 - nearest} << 32 | static_cast<uint32_t>(240 - nearest));
        const __m512i rowsColumns = _mm512_add_epi32(_mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1), edges);
        // On the page when neither the row nor the column lies beyond its
        // limit, negative ones seen unsigned.
        const __mmask8 onPage =
            _mm512_cmpeq_epi64_mask(_mm512_min_epu32(rowsColumns, last), rowsColumns);
        const __m512i pixel = _mm512_add_epi64(_mm512_mul_epu32(rowsColumns, width), _mm512_srli_epi64(rowsColumns, 32));
        _mm256_store_si256(reinterpret_cast<__m256i*>(block->index[pass]),
                           _mm512_cvtepi64_epi32(_mm512_mask_blend_epi64(onPage, spare, pixel)));
        rnd = Rnd_Jump(rnd, 16);
    }
}

// The generator state 128 draws on: after a block.
static SCATTER_ALWAYS_INLINE uint32_t Bare_AfterBlock(uint32_t rnd)
{
    for (int pass = 0; pass < BareBlockPasses; ++pass)
        rnd = Rnd_Jump(rnd, 16);
    return rnd;
}

// The next block is computed while the stores of the current one go out.
SCATTER_TARGET_X86_64_V4 void Bare_RunPassesV4(BareState* state, uint8_t* page, uint64_t passes)
{
    BareBlock blocks[2];
    int current = 0;
    bool ready = false;  // blocks[current] holds the coming block
    uint64_t done = 0;
    while (done < passes) {
        if (!ready) {
            if (passes - done < BareBlockPasses || !Bare_IsBlock(*state)) {
                Bare_Run(state, page, 1);
                ++done;
                continue;
            }
            Bare_ComputeBlock(state->rndState, state->counter, &blocks[current]);
        }
        BareState after = *state;
        after.rndState = Bare_AfterBlock(state->rndState);
        after.counter = state->counter + BareBlockPasses;
        after.extent = after.counter;
        ready = passes - done >= 2 * BareBlockPasses && Bare_IsBlock(after);
        if (ready)
            Bare_ComputeBlock(after.rndState, after.counter, &blocks[current ^ 1]);
        // A block changes no colour.
        const uint8_t colourA = Bare_Colour(state->colourA);
        const uint8_t colourB = Bare_Colour(state->colourB);
        for (int pass = 0; pass < BareBlockPasses; ++pass) {
            const uint32_t* index = blocks[current].index[pass];
#pragma GCC unroll 8
            for (int point = 0; point < 8; ++point)
                page[index[point]] = point % 2 == 0 ? colourA : colourB;
        }
        *state = after;
        current ^= 1;
        done += BareBlockPasses;
    }
}
SCATTER_AVX512_END
#else
SCATTER_TARGET_X86_64_V4 void Bare_RunPassesV4(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_Run(state, page, passes);
}
#endif
#else
void Bare_RunPassesV2(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_Run(state, page, passes);
}

void Bare_RunPassesV3(BareState* state, uint8_t* page, uint64_t passes)
{
    Bare_Run(state, page, passes);
}

void Bare_RunPassesV4(BareState* state, uint8_t* page, uint64_t passes)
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
