// The pattern's arithmetic with nothing around it: the square of an extent,
// a point's coordinates from its draws, and the eight points of a pass
// computed together. Program_Main is built from it, and so is the
// benchmarks' floor loop, which runs the same arithmetic without the
// statement checks and the host.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/compiler.h"
#include "numeric/numeric.h"

// The whole-pass form, on unless a build turns it off (-DSCATTER_WHOLE_PASSES=0)
// to run every point through the statements one at a time.
#ifndef SCATTER_WHOLE_PASSES
#define SCATTER_WHOLE_PASSES 1
#endif

#include <cstring>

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
// Lane-wise vector arithmetic only, sixteen draws wide, so that one source
// serves every build of the routine: each compiles it for its own
// instruction set (four 16-byte steps on the baseline, two 32-byte ones on
// x86-64-v3, one 64-byte step on x86-64-v4 with GCC). No vector is passed
// or returned by value, so the functions' interfaces are alike in every
// build.

#if SCATTER_WHOLE_PASSES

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
    bool direct;   // the rows and columns follow as above
};

SCATTER_ALWAYS_INLINE PassSquare Program_PassSquare(float extent)
{
    PassSquare square;
    square.spread = static_cast<double>(extent) / 156.0 * 0x1p-24;
    const bool inRange = extent >= 0.0f && extent <= 100000.0f;
    const uint32_t whole = inRange ? static_cast<uint32_t>(extent) : 0;
    const uint32_t halves = whole + 156;  // a multiple of 312 when e / 312 ends in .5
    // halves / 312 as a product and a shift, exact for every value below
    // 2^20: the compilers otherwise keep a division in the pattern loop,
    // whose cold paths make them size that block for space.
    const uint32_t nearest = static_cast<uint32_t>((uint64_t{halves} * 13765921u) >> 32);
    square.top = 240 - static_cast<int32_t>(nearest);
    square.left = 320 - static_cast<int32_t>(nearest);
    square.direct = inRange && static_cast<float>(whole) == extent && halves != nearest * 312;
    return square;
}

// The eight points of a pass: the byte each is stored to. Point k is the
// point of statement 17 + k. A point off the page goes to a spare byte that
// is no pixel, so that the stores take no branch on where the points fall:
// from the extent where the square outgrows the page on, whether a point
// lands is a coin toss that a branch would mispredict.
struct PassPoints {
    alignas(64) uint8_t* target[8];
};

typedef uint32_t PassStates SCATTER_VECTOR(64);       // sixteen draws
typedef int32_t PassCoordinates SCATTER_VECTOR(64);   // row, column, row, column, ...
typedef double PassProducts SCATTER_VECTOR(128);
typedef uint64_t PassWords SCATTER_VECTOR(64);  // a row in the low half, its column in the high half
typedef int64_t PassLaneMasks SCATTER_VECTOR(64);

// The points of a pass whose square is direct, from the generator state
// before its first draw: the same pixels of `pixels` (a 640 by 480 page)
// that the statements reach one at a time, `spare` for the points they
// drop. Nothing but arithmetic: the caller stores the points, and the
// generator is left alone (the state after the pass is Rnd_Jump(rnd, 16)).
SCATTER_ALWAYS_INLINE void Program_ComputePass(uint32_t rnd, const PassSquare& square, uint8_t* pixels,
                                               uint8_t* spare, PassPoints* points)
{
    PassStates multipliers;
    PassStates increments;
    static_assert(sizeof multipliers == sizeof RndJump.multiplier, "a pass is sixteen draws");
    memcpy(&multipliers, RndJump.multiplier, sizeof multipliers);
    memcpy(&increments, RndJump.increment, sizeof increments);
    // Draw k + 1 of the pass, the vertical draws in the even lanes.
    const PassStates states = (multipliers * rnd + increments) & RndMask;
    // The product with the spread is not negative, so truncating it is floor.
    const PassProducts products = __builtin_convertvector(states, PassProducts) * square.spread;
    const int32_t t = square.top;
    const int32_t l = square.left;
    const PassCoordinates edges = {t, l, t, l, t, l, t, l, t, l, t, l, t, l, t, l};
    const PassCoordinates coordinates = __builtin_convertvector(products, PassCoordinates) + edges;
    // Seen unsigned, a negative row or column lies beyond the page too.
    constexpr uint32_t h = PassPageHeight - 1;
    constexpr uint32_t w = PassPageWidth - 1;
    const PassStates last = {h, w, h, w, h, w, h, w, h, w, h, w, h, w, h, w};
    const PassLaneMasks off = (PassLaneMasks)((PassLaneMasks)((PassStates)coordinates > last) != 0);
    const PassWords words = (PassWords)coordinates;
    const PassWords onPage = reinterpret_cast<uintptr_t>(pixels) +
                             (words & 0xFFFFFFFFu) * static_cast<uint64_t>(PassPageWidth) + (words >> 32);
    const PassWords target = (onPage & ~(PassWords)off) | (reinterpret_cast<uintptr_t>(spare) & (PassWords)off);
    static_assert(sizeof target == sizeof points->target, "eight points a pass");
    memcpy(points->target, &target, sizeof target);
}

#endif
