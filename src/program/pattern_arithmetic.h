// The pattern's arithmetic with nothing around it: the square of an extent,
// a point's coordinates from its draws, and the eight points of a pass
// computed together. Program_Main is built from it, and so is the
// benchmarks' floor loop, which runs the same arithmetic without the
// statement checks and the host.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/compiler.h"
#include "numeric/numeric.h"

// The whole-pass form needs SSE2, which every x86-64 processor has; a build
// may turn it off (-DSCATTER_WHOLE_PASSES=0) to run every point through the
// statements one at a time.
#if !defined(SCATTER_WHOLE_PASSES) && defined(__SSE2__)
#define SCATTER_WHOLE_PASSES 1
#elif !defined(SCATTER_WHOLE_PASSES)
#define SCATTER_WHOLE_PASSES 0
#endif

// ---- One point at a time -----------------------------------------------------

// The quotients of extent that every point of a pass uses, formed once for
// the pass.
struct ProgramSquare {
    double spread;  // extent / 156
    double top;     // extent / -312 + 240
    double left;    // extent / -312 + 320
};

SCATTER_ALWAYS_INLINE ProgramSquare Program_Square(float extent)
{
    const double e = extent;
    return ProgramSquare{e / 156.0, e / -312.0 + 240.0, e / -312.0 + 320.0};
}

// One coordinate of a point from its draw r: floor(r * spread) + edge, each
// step a double operation in exactly this order, and only the sum rounded to
// single. Single or exact arithmetic would move some points by a pixel
// (extent 2880 with a draw of 0.8125 gives an offset of 14 in double, 15
// otherwise). The vertical coordinate takes the first draw of a point and the
// top edge, the horizontal one the second draw and the left edge.
SCATTER_ALWAYS_INLINE float Program_Coordinate(float r, double spread, double edge)
{
    return static_cast<float>(std::floor(static_cast<double>(r) * spread) + edge);
}

// The draw that the generator state gives (state / 2^24, exact).
SCATTER_ALWAYS_INLINE float Program_DrawOf(uint32_t state)
{
    return static_cast<float>(state) * RndScale;
}

// ---- A whole pass at once ------------------------------------------------------
//
// SSE2 and lane-wise vector arithmetic only, so that one source serves every
// build of the routine: each compiles it for its own instruction set. (The
// same arithmetic in generic vectors as wide as the registers of x86-64-v3
// and v4 ran slower with GCC than this form built for those levels: GCC
// splits the wider conversions and keeps more of the lanes in memory.)

#if SCATTER_WHOLE_PASSES
#include <emmintrin.h>

// The only page the pass is computed for: mode 12.
constexpr int32_t PassPageWidth = 640;
constexpr int32_t PassPageHeight = 480;

// The square of an extent as the whole-pass form uses it.
//
// A point's row is roundeven(single(floor(r * spread) + top)), its column
// the same with left. For a whole extent e from 0 to 100,000 whose e / 312
// does not end in exactly .5, that is floor(r * spread) + roundeven(top) for
// every offset the draws can give: the fraction of f + top, f being the whole
// offset, is that of 240 - e / 312, at least 1/312 away from .5, and the
// double sum and its rounding to single move it by less than 2^-14 (all
// coordinates lie below 1024 in magnitude), so it never crosses .5 and no tie
// arises. The rounding of the sum, the single rounding and the ties to even
// thus leave the row at the whole offset plus a whole number per pass.
// roundeven(top) = 240 - round(e / 312) = 240 - (e + 156) / 312 in whole
// numbers, e / 312 having no tie here. Passes where e / 312 ends in .5 (e an
// odd multiple of 156, one pass in 312) put every point on a tie and are
// drawn one point at a time, like any extent outside the pattern's range
// (which a statement check may have put there).
struct PassSquare {
    // extent / 156 * 2^-24: a draw's generator state times this is the
    // draw times extent / 156, with the same rounding, since scaling by a
    // power of two is exact.
    double spread;
    int32_t top;   // the row of offset 0
    int32_t left;  // the column of offset 0
    bool wholeOffsets;  // the rows and columns follow as above
};

// n / 312 for every whole n below 2^20 as (n * PassPer312Multiplier) >> 32:
// the compilers otherwise keep a division in the pattern loop, whose cold
// paths make them size that block for space.
constexpr uint32_t PassPer312Multiplier = 13765921u;

SCATTER_ALWAYS_INLINE PassSquare Program_PassSquare(float extent)
{
    PassSquare square;
    square.spread = static_cast<double>(extent) / 156.0 * 0x1p-24;
    const bool inRange = extent >= 0.0f && extent <= 100000.0f;
    const uint32_t whole = inRange ? static_cast<uint32_t>(extent) : 0;
    const uint32_t halves = whole + 156;  // a multiple of 312 when e / 312 ends in .5
    const uint32_t nearest = static_cast<uint32_t>((uint64_t{halves} * PassPer312Multiplier) >> 32);
    square.top = 240 - static_cast<int32_t>(nearest);
    square.left = 320 - static_cast<int32_t>(nearest);
    square.wholeOffsets = inRange && static_cast<float>(whole) == extent && halves != nearest * 312;
    return square;
}

// The eight points of a pass: the index each is stored at. Point k is the
// point of statement 17 + k. A point off the page goes to the spare byte
// past the page's pixels (an owned pixel store has one, which is no pixel),
// so that the stores take no branch on where the points fall: once the
// square outgrows the page, whether a point lands is a coin toss that a
// branch would mispredict.
constexpr uint32_t PassSpareIndex = PassPageWidth * PassPageHeight;

struct PassPoints {
    alignas(32) uint32_t index[8];
};

// A form that computes the points of eight passes together (one for each
// processor level, below).
typedef void (*PassBlockCompute)(uint32_t rnd, float counter, PassPoints* points);

// Whether a template's block form was given, that is, is not null. (A
// comparison of a function's address with null is no constant expression
// in GCC's sanitizer builds; the specialisation is.)
template <PassBlockCompute compute>
inline constexpr bool PassBlockGiven = true;
template <>
inline constexpr bool PassBlockGiven<nullptr> = false;

// How a block form lays out the records of its eight passes: pass by pass
// (record j holds the eight points of pass j), or point by point (record k
// holds point k of each of the eight passes, in the order of the passes),
// for a form that computes a point's eight passes together. Pass by pass
// unless specialised below.
template <PassBlockCompute compute>
inline constexpr bool PassBlockByPoint = false;

// The index of point `point` of pass `pass` in the records `block` of a
// block that `compute` gave. Read through the bytes of the records, so
// that the compilers address every point of a pass from one base.
template <PassBlockCompute compute>
SCATTER_ALWAYS_INLINE uint32_t Program_BlockIndex(const PassPoints* block, int pass, int point)
{
    constexpr size_t wordBytes = sizeof(uint32_t);
    const size_t offset = PassBlockByPoint<compute> ? sizeof(PassPoints) * point + wordBytes * pass
                                                    : sizeof(PassPoints) * pass + wordBytes * point;
    uint32_t index;
    std::memcpy(&index, reinterpret_cast<const unsigned char*>(block) + offset, sizeof index);
    return index;
}

typedef uint32_t PassLanes SCATTER_VECTOR(16);

// Generator states of draws 4 * group + 1 to 4 * group + 4 of a pass.
SCATTER_ALWAYS_INLINE __m128i Program_DrawStates(uint32_t first, int group)
{
    const PassLanes a = reinterpret_cast<PassLanes>(
        _mm_load_si128(reinterpret_cast<const __m128i*>(RndJump.multiplier) + group));
    const PassLanes c = reinterpret_cast<PassLanes>(
        _mm_load_si128(reinterpret_cast<const __m128i*>(RndJump.increment) + group));
    return reinterpret_cast<__m128i>((a * first + c) & RndMask);
}

// Rows and columns of two points from the generator states of their four
// draws (vertical, horizontal, vertical, horizontal). The product with the
// spread is not negative, so truncating it is floor.
SCATTER_ALWAYS_INLINE __m128i Program_RowsAndColumns(__m128i states, __m128d spread, __m128i edges)
{
    const __m128i first = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(states), spread));
    const __m128i second =
        _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(states, states)), spread));
    return _mm_add_epi32(_mm_unpacklo_epi64(first, second), edges);
}

// The indices of four points from their rows and columns, into `index`,
// from one unsigned saturating subtraction of row and column against 479
// and 639 together. Rows and columns lie far inside 16 bits; saturation
// keeps any other value off the page.
SCATTER_ALWAYS_INLINE void Program_PlacePoints(__m128i rowsColumns01, __m128i rowsColumns23, uint32_t* index)
{
    const __m128i packed = _mm_packs_epi32(rowsColumns01, rowsColumns23);
    const __m128i beyond = _mm_subs_epu16(packed, _mm_set1_epi32((PassPageWidth - 1) << 16 | (PassPageHeight - 1)));
    const __m128i onPage = _mm_cmpeq_epi32(beyond, _mm_setzero_si128());
    const __m128i pixel = _mm_madd_epi16(packed, _mm_set1_epi32(1 << 16 | PassPageWidth));
    const __m128i spare = _mm_set1_epi32(static_cast<int32_t>(PassSpareIndex));
    _mm_store_si128(reinterpret_cast<__m128i*>(index),
                    _mm_or_si128(_mm_and_si128(onPage, pixel), _mm_andnot_si128(onPage, spare)));
}

// The points of a pass whose square has whole offsets, from the generator state
// before its first draw: the same pixels the statements reach one at a
// time, the spare index for the points they drop. Nothing but arithmetic:
// the caller stores the points, and the generator is left alone (the state
// after the pass is Rnd_Jump(rnd, 16)). Written in place, since a copy of
// the record would read its words back whole before the narrower stores of
// them have gone out.
SCATTER_ALWAYS_INLINE void Program_ComputePass(uint32_t rnd, const PassSquare& square, PassPoints* points)
{
    const __m128d spread = _mm_set1_pd(square.spread);
    const __m128i edges = _mm_setr_epi32(square.top, square.left, square.top, square.left);
    const __m128i points01 = Program_RowsAndColumns(Program_DrawStates(rnd, 0), spread, edges);
    const __m128i points23 = Program_RowsAndColumns(Program_DrawStates(rnd, 1), spread, edges);
    const __m128i points45 = Program_RowsAndColumns(Program_DrawStates(rnd, 2), spread, edges);
    const __m128i points67 = Program_RowsAndColumns(Program_DrawStates(rnd, 3), spread, edges);
    Program_PlacePoints(points01, points23, points->index);
    Program_PlacePoints(points45, points67, points->index + 4);
}


// ---- Eight passes at once ------------------------------------------------------
//
// Where nothing but the counter changes over the next eight passes (no
// restart, no extent that ties, no colour above 15), their points are
// computed together: every generator state of the block from its first, the
// eight spreads in one division (two in AVX2, four in SSE2); in AVX-512 a
// point's rows of the eight passes in one register and its columns in
// another, in AVX2 and SSE2 each point's row and column side by side.
constexpr int PassBlockPasses = 8;

// Whether the eight passes after one with this counter make a block:
// counter (a whole number) stays within the cycle and none of their extents
// ties; colourA and colourB of at most 15 leave statements 12 and 13 alone.
SCATTER_ALWAYS_INLINE bool Program_BlockFollows(float counter, float colourA, float colourB)
{
    if (!(counter >= 0.0f && counter + PassBlockPasses <= 100000.0f && colourA <= 15.0f && colourB <= 15.0f))
        return false;
    const uint32_t first = static_cast<uint32_t>(counter) + 1;
    if (static_cast<float>(first - 1) != counter)
        return false;
    // e / 312 ends in .5 when e + 156 is a multiple of 312: none of the
    // eight extents from first on may be one.
    const uint32_t phase = (first + 156) % 312;
    return phase != 0 && phase <= 312 - PassBlockPasses;
}

// The generator k draws on for k = 1 to 128, the sixteen draws of each of
// a block's passes (as RndJump is for one pass): every state of a block
// follows from its first, so that no pass waits for the one before.
constexpr int PassBlockDrawCount = 16 * PassBlockPasses;
alignas(64) inline constexpr RndJumpTableOf<PassBlockDrawCount> PassBlockJump = Rnd_MakeJumpTable<PassBlockDrawCount>();

// The same table split by coordinate and ordered by point, in 64-bit
// lanes: entry 8 * k + j of the rows' half is the first draw of point k of
// pass j (the block's draw 16 * j + 2 * k + 1), that of the columns' half
// its second. A point's eight rows then come from one multiply-add of
// eight lanes and its columns from another, in the order of the passes,
// each lane wide enough to hold its draw as a double. Aligned for 64-byte
// vector loads.
constexpr int PassBlockPoints = 8 * PassBlockPasses;
struct PassBlockDraws {
    alignas(64) uint64_t rowMultiplier[PassBlockPoints];
    alignas(64) uint64_t rowIncrement[PassBlockPoints];
    alignas(64) uint64_t columnMultiplier[PassBlockPoints];
    alignas(64) uint64_t columnIncrement[PassBlockPoints];
};

constexpr PassBlockDraws Program_SplitBlockDraws()
{
    PassBlockDraws draws{};
    for (int point = 0; point < 8; ++point) {
        for (int pass = 0; pass < PassBlockPasses; ++pass) {
            const int draw = 16 * pass + 2 * point;
            draws.rowMultiplier[8 * point + pass] = PassBlockJump.multiplier[draw];
            draws.rowIncrement[8 * point + pass] = PassBlockJump.increment[draw];
            draws.columnMultiplier[8 * point + pass] = PassBlockJump.multiplier[draw + 1];
            draws.columnIncrement[8 * point + pass] = PassBlockJump.increment[draw + 1];
        }
    }
    return draws;
}

alignas(64) inline constexpr PassBlockDraws PassBlockDrawTable = Program_SplitBlockDraws();

// The generator state after a block that starts at `rnd`.
SCATTER_ALWAYS_INLINE uint32_t Program_AfterBlock(uint32_t rnd)
{
    return (PassBlockJump.multiplier[PassBlockDrawCount - 1] * rnd +
            PassBlockJump.increment[PassBlockDrawCount - 1]) &
           RndMask;
}

// The roundeven of the top edge of pass `pass` of a block whose first
// extent is `firstExtent`: 240 - (e + 156) / 312 for an extent that does
// not tie; the left edge is 80 more.
SCATTER_ALWAYS_INLINE int32_t Program_BlockTop(uint32_t firstExtent, int pass)
{
    return 240 - static_cast<int32_t>((firstExtent + static_cast<uint32_t>(pass) + 156) / 312);
}

// The points of the eight passes after one with counter `counter`, where
// Program_BlockFollows holds, the first of them starting at generator state
// `rnd`, in the SSE2 of the whole-pass form: each pass's draws from the
// block's first state, its rows and columns as Program_ComputePass forms
// them. Pure; the block forms of x86-64-v2 and of any x86-64 are this one
// built for each.
SCATTER_ALWAYS_INLINE void Program_ComputeBlockSse(uint32_t rnd, float counter, PassPoints* points)
{
    const __m128d scale = _mm_set1_pd(0x1p-24);
    const __m128d divisor = _mm_set1_pd(156.0);
    const __m128d first = _mm_set1_pd(static_cast<double>(counter));
    alignas(16) double spreads[PassBlockPasses];
#pragma GCC unroll 4
    for (int pair = 0; pair < PassBlockPasses / 2; ++pair) {
        const __m128d extents = _mm_add_pd(first, _mm_setr_pd(2.0 * pair + 1.0, 2.0 * pair + 2.0));
        _mm_store_pd(spreads + 2 * pair, _mm_mul_pd(_mm_div_pd(extents, divisor), scale));
    }
    const uint32_t firstExtent = static_cast<uint32_t>(counter) + 1;
    const PassLanes* const multipliers = reinterpret_cast<const PassLanes*>(PassBlockJump.multiplier);
    const PassLanes* const increments = reinterpret_cast<const PassLanes*>(PassBlockJump.increment);
#pragma GCC unroll 8
    for (int pass = 0; pass < PassBlockPasses; ++pass) {
        const __m128d spread = _mm_set1_pd(spreads[pass]);
        const int32_t top = Program_BlockTop(firstExtent, pass);
        const __m128i edges = _mm_setr_epi32(top, top + 80, top, top + 80);
        __m128i rowsColumns[4];
#pragma GCC unroll 4
        for (int group = 0; group < 4; ++group) {
            const PassLanes states = (multipliers[4 * pass + group] * rnd + increments[4 * pass + group]) & RndMask;
            rowsColumns[group] = Program_RowsAndColumns(reinterpret_cast<__m128i>(states), spread, edges);
        }
        Program_PlacePoints(rowsColumns[0], rowsColumns[1], points[pass].index);
        Program_PlacePoints(rowsColumns[2], rowsColumns[3], points[pass].index + 4);
    }
}

// Built for any x86-64 (and for what else has SSE2).
inline void Program_ComputeBlockPlain(uint32_t rnd, float counter, PassPoints* points)
{
    Program_ComputeBlockSse(rnd, counter, points);
}

#if SCATTER_HAVE_X86_LEVELS
#include <immintrin.h>

// Built for x86-64-v2 (its 32-bit multiply in one instruction).
SCATTER_TARGET_X86_64_V2 inline void Program_ComputeBlockV2(uint32_t rnd, float counter, PassPoints* points)
{
    Program_ComputeBlockSse(rnd, counter, points);
}

SCATTER_AVX512_BEGIN
// The points of the eight passes after one with counter `counter`, where
// Program_BlockFollows holds, the first of them starting at generator state
// `rnd`: point k of each pass exactly as Program_ComputePass gives it, for
// the points from firstPoint up to endPoint, into the records `points`
// point by point (record k holds point k of passes 0 to 7). A point at a
// time, its eight rows in one register and its columns in another, lane j
// for pass j, every lane 64 bits wide, so that each pass's spread and edges
// stay in their lanes and no conversion between integers and doubles is
// needed: a state s below 2^24 written into the low bits of 2^52 is the
// double 2^52 + s, and one fused multiply-subtract of 2^52 * spread (exact,
// a power of two times the spread) leaves s * spread rounded once, the
// product the conversion and the multiply give. Adding 2^52 to that
// product, rounded down, leaves 2^52 plus its floor, the offset in the low
// bits. Pure; the processor must have x86-64-v4.
SCATTER_TARGET_X86_64_V4 SCATTER_ALWAYS_INLINE void Program_ComputeBlockPoints(uint32_t rnd, float counter,
                                                                             PassPoints* points, int firstPoint,
                                                                             int endPoint)
{
    // (counter + 1 + j) / 156 * 2^-24 for pass j, the extents being whole
    // numbers in double: the same division and scaling as Program_PassSquare.
    const __m512d extents = _mm512_add_pd(_mm512_set1_pd(static_cast<double>(counter)),
                                          _mm512_setr_pd(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0));
    const __m512d spreads = _mm512_mul_pd(_mm512_div_pd(extents, _mm512_set1_pd(156.0)), _mm512_set1_pd(0x1p-24));
    const __m512d magic = _mm512_set1_pd(0x1p52);
    const __m512i magicBits = _mm512_castpd_si512(magic);
    // The row of offset 0 of pass j, 240 - (e + 156) / 312 as in
    // Program_PassSquare (the same product and shift), less the bits of
    // 2^52, so that one addition takes a floor's bits to the row; the
    // column's is 80 more.
    const __m512i halves = _mm512_add_epi64(_mm512_set1_epi64(static_cast<uint32_t>(counter) + 1 + 156),
                                            _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
    const __m512i nearest = _mm512_srli_epi64(_mm512_mul_epu32(halves, _mm512_set1_epi64(PassPer312Multiplier)), 32);
    const __m512i rowBiases = _mm512_sub_epi64(_mm512_sub_epi64(_mm512_set1_epi64(240), nearest), magicBits);
    const __m512d productBiases = _mm512_mul_pd(spreads, magic);
    const __m512i columnBiases = _mm512_add_epi64(rowBiases, _mm512_set1_epi64(80));

    const __m512i state = _mm512_set1_epi64(rnd);
    const __m512i stateMask = _mm512_set1_epi64(RndMask);
    const __m512i lastRow = _mm512_set1_epi64(PassPageHeight - 1);
    const __m512i lastColumn = _mm512_set1_epi64(PassPageWidth - 1);
    const __m512i width = _mm512_set1_epi64(PassPageWidth);
    const __m512i spare = _mm512_set1_epi64(PassSpareIndex);
    const PassBlockDraws& draws = PassBlockDrawTable;
#pragma GCC unroll 8
    for (int point = firstPoint; point < endPoint; ++point) {
        // (a * rnd + c) & mask, with the bits of 2^52 above: 0xEA is
        // (first & second) | third.
        const __m512i rowStates = _mm512_ternarylogic_epi64(
            _mm512_add_epi64(_mm512_mul_epu32(_mm512_load_si512(draws.rowMultiplier + 8 * point), state),
                             _mm512_load_si512(draws.rowIncrement + 8 * point)),
            stateMask, magicBits, 0xEA);
        const __m512i columnStates = _mm512_ternarylogic_epi64(
            _mm512_add_epi64(_mm512_mul_epu32(_mm512_load_si512(draws.columnMultiplier + 8 * point), state),
                             _mm512_load_si512(draws.columnIncrement + 8 * point)),
            stateMask, magicBits, 0xEA);
        const __m512d rowFloors = _mm512_add_round_pd(
            _mm512_fmsub_pd(_mm512_castsi512_pd(rowStates), spreads, productBiases), magic,
            _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512d columnFloors = _mm512_add_round_pd(
            _mm512_fmsub_pd(_mm512_castsi512_pd(columnStates), spreads, productBiases), magic,
            _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512i rows = _mm512_add_epi64(_mm512_castpd_si512(rowFloors), rowBiases);
        const __m512i columns = _mm512_add_epi64(_mm512_castpd_si512(columnFloors), columnBiases);
        // On the page when neither the row nor the column lies beyond its
        // limit, negative ones seen unsigned.
        const __mmask8 onPage =
            _mm512_mask_cmple_epu64_mask(_mm512_cmple_epu64_mask(rows, lastRow), columns, lastColumn);
        const __m512i pixel = _mm512_add_epi64(_mm512_mul_epu32(rows, width), columns);
        _mm256_store_si256(reinterpret_cast<__m256i*>(points[point].index),
                           _mm512_cvtepi64_epi32(_mm512_mask_blend_epi64(onPage, spare, pixel)));
    }
}

// The whole block, and its two halves (points 0 to 3 of every pass, then
// points 4 to 7), for a caller that computes the next block between the
// stores of the current one. Records point by point. x86-64-v4.
SCATTER_TARGET_X86_64_V4 inline void Program_ComputeBlock(uint32_t rnd, float counter, PassPoints* points)
{
    Program_ComputeBlockPoints(rnd, counter, points, 0, 8);
}

SCATTER_TARGET_X86_64_V4 inline void Program_ComputeBlockFirstHalf(uint32_t rnd, float counter, PassPoints* points)
{
    Program_ComputeBlockPoints(rnd, counter, points, 0, 4);
}

SCATTER_TARGET_X86_64_V4 inline void Program_ComputeBlockSecondHalf(uint32_t rnd, float counter, PassPoints* points)
{
    Program_ComputeBlockPoints(rnd, counter, points, 4, 8);
}
SCATTER_AVX512_END

template <>
inline constexpr bool PassBlockByPoint<Program_ComputeBlock> = true;
template <>
inline constexpr bool PassBlockByPoint<Program_ComputeBlockFirstHalf> = true;
template <>
inline constexpr bool PassBlockByPoint<Program_ComputeBlockSecondHalf> = true;

// Rows and columns of four points (row, column, row, column, ...) from
// the generator states of their eight draws, the draws in the order of the
// points. The products with the spread are not negative, so truncating them
// is floor. x86-64-v3.
SCATTER_TARGET_X86_64_V3 SCATTER_ALWAYS_INLINE void Program_FourPoints(__m256i states, __m256d spread,
                                                                     __m128i& first, __m128i& second)
{
    first = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(states)), spread));
    second = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(states, 1)), spread));
}

// The points of passes firstPass up to endPass of a block, as
// Program_ComputeBlockPoints gives them but into records pass by pass, in
// AVX2: the eight spreads in two divisions, the draws of four points in a
// register, rows and columns side by side as the pass at a time has them.
// Pure; the processor must have x86-64-v3.
SCATTER_TARGET_X86_64_V3 SCATTER_ALWAYS_INLINE void Program_ComputeBlockPassesV3(uint32_t rnd, float counter,
                                                                               PassPoints* points, int firstPass,
                                                                               int endPass)
{
    const __m256d scale = _mm256_set1_pd(0x1p-24);
    const __m256d divisor = _mm256_set1_pd(156.0);
    const __m256d first = _mm256_set1_pd(static_cast<double>(counter));
    alignas(32) double spreads[PassBlockPasses];
    _mm256_store_pd(spreads, _mm256_mul_pd(_mm256_div_pd(_mm256_add_pd(first, _mm256_setr_pd(1.0, 2.0, 3.0, 4.0)),
                                                         divisor),
                                           scale));
    _mm256_store_pd(spreads + 4,
                    _mm256_mul_pd(_mm256_div_pd(_mm256_add_pd(first, _mm256_setr_pd(5.0, 6.0, 7.0, 8.0)), divisor),
                                  scale));
    const __m256i state = _mm256_set1_epi32(static_cast<int32_t>(rnd));
    const __m256i stateMask = _mm256_set1_epi32(static_cast<int32_t>(RndMask));
    const __m256i limits = _mm256_set1_epi32((PassPageWidth - 1) << 16 | (PassPageHeight - 1));
    const __m256i weights = _mm256_set1_epi32(1 << 16 | PassPageWidth);
    const __m256i spare = _mm256_set1_epi32(static_cast<int32_t>(PassSpareIndex));
    const uint32_t firstExtent = static_cast<uint32_t>(counter) + 1;
    const __m256i* const multipliers = reinterpret_cast<const __m256i*>(PassBlockJump.multiplier);
    const __m256i* const increments = reinterpret_cast<const __m256i*>(PassBlockJump.increment);
#pragma GCC unroll 8
    for (int pass = firstPass; pass < endPass; ++pass) {
        const __m256d spread = _mm256_set1_pd(spreads[pass]);
        const int32_t top = Program_BlockTop(firstExtent, pass);
        const __m256i edges = _mm256_setr_epi32(top, top + 80, top, top + 80, top, top + 80, top, top + 80);
        const __m256i low = _mm256_and_si256(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_load_si256(multipliers + 2 * pass), state),
                             _mm256_load_si256(increments + 2 * pass)),
            stateMask);
        const __m256i high = _mm256_and_si256(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_load_si256(multipliers + 2 * pass + 1), state),
                             _mm256_load_si256(increments + 2 * pass + 1)),
            stateMask);
        __m128i points01, points23, points45, points67;
        Program_FourPoints(low, spread, points01, points23);
        Program_FourPoints(high, spread, points45, points67);
        // Points 0, 1, 4, 5 and 2, 3, 6, 7: the pack, which works within
        // each half, gives 0 to 3 in the low half and 4 to 7 in the high.
        const __m256i even = _mm256_add_epi32(_mm256_set_m128i(points45, points01), edges);
        const __m256i odd = _mm256_add_epi32(_mm256_set_m128i(points67, points23), edges);
        const __m256i packed = _mm256_packs_epi32(even, odd);
        const __m256i beyond = _mm256_subs_epu16(packed, limits);
        const __m256i onPage = _mm256_cmpeq_epi32(beyond, _mm256_setzero_si256());
        const __m256i pixel = _mm256_madd_epi16(packed, weights);
        _mm256_store_si256(reinterpret_cast<__m256i*>(points[pass].index), _mm256_blendv_epi8(spare, pixel, onPage));
    }
}

// The whole block and its two halves, as for x86-64-v4. x86-64-v3.
SCATTER_TARGET_X86_64_V3 inline void Program_ComputeBlockV3(uint32_t rnd, float counter, PassPoints* points)
{
    Program_ComputeBlockPassesV3(rnd, counter, points, 0, PassBlockPasses);
}

SCATTER_TARGET_X86_64_V3 inline void Program_ComputeBlockV3FirstHalf(uint32_t rnd, float counter, PassPoints* points)
{
    Program_ComputeBlockPassesV3(rnd, counter, points, 0, PassBlockPasses / 2);
}

SCATTER_TARGET_X86_64_V3 inline void Program_ComputeBlockV3SecondHalf(uint32_t rnd, float counter, PassPoints* points)
{
    Program_ComputeBlockPassesV3(rnd, counter, points, PassBlockPasses / 2, PassBlockPasses);
}
#endif

#endif
