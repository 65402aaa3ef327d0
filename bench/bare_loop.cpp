#include "bare_loop.h"

#include <bit>
#include <cmath>

#include "base/compiler.h"
BareState Bare_Start(double timerSeconds, uint32_t stateBefore)
{
    const uint32_t high = static_cast<uint32_t>(std::bit_cast<uint64_t>(timerSeconds) >> 32);
    const uint32_t middle = (high ^ (high >> 16)) & 0xFFFF;
    return BareState{0.0f, 8.0f, 100000.0f, 0.0f, (stateBefore & 0xFF) | (middle << 8)};
}

// Everything in one function so that the state lives in registers and the
// per-pass quotients are formed once.
static SCATTER_ALWAYS_INLINE void RunPasses(BareState* s, uint8_t* page, uint64_t passes)
{
    float colourA = s->colourA;
    float colourB = s->colourB;
    float counter = s->counter;
    float extent = s->extent;
    uint32_t rnd = s->rndState;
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
        const double e = extent;
        const double spread = e / 156.0;
        const double top = e / -312.0 + 240.0;
        const double left = e / -312.0 + 320.0;
        const uint32_t colours[2] = {static_cast<uint32_t>(Compiler_RoundEvenF(colourA)),
                                     static_cast<uint32_t>(Compiler_RoundEvenF(colourB))};
        for (int point = 0; point < 8; ++point) {
            rnd = (rnd * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu;
            const float r1 = static_cast<float>(rnd) * 0x1p-24f;
            const float y = static_cast<float>(std::floor(static_cast<double>(r1) * spread) + top);
            rnd = (rnd * 0xFD43FDu + 0xC39EC3u) & 0xFFFFFFu;
            const float r2 = static_cast<float>(rnd) * 0x1p-24f;
            const float x = static_cast<float>(std::floor(static_cast<double>(r2) * spread) + left);
            // The coordinates stay far inside the 32-bit range here, so the
            // conversion of the rounded value is exact.
            const int32_t column = static_cast<int32_t>(Compiler_RoundEvenF(x));
            if (column < 0 || column >= BareWidth)
                continue;
            const int32_t row = static_cast<int32_t>(Compiler_RoundEvenF(y));
            if (row < 0 || row >= BareHeight)
                continue;
            page[row * BareWidth + column] = static_cast<uint8_t>(colours[point & 1] & 15u);
        }
    }
    s->colourA = colourA;
    s->colourB = colourB;
    s->counter = counter;
    s->extent = extent;
    s->rndState = rnd;
}

// The two builds, chosen at run time as Program_Main chooses its own (Clang
// 14's target_clones cannot be called from another file).
static void RunPassesPlain(BareState* s, uint8_t* page, uint64_t passes)
{
    RunPasses(s, page, passes);
}

#if SCATTER_HAVE_X86_LEVELS
SCATTER_TARGET_X86_64_V2 static void RunPassesFast(BareState* s, uint8_t* page, uint64_t passes)
{
    RunPasses(s, page, passes);
}

void Bare_RunPasses(BareState* s, uint8_t* page, uint64_t passes)
{
    if (Compiler_CpuHasX86_64V2())
        RunPassesFast(s, page, passes);
    else
        RunPassesPlain(s, page, passes);
}
#else
void Bare_RunPasses(BareState* s, uint8_t* page, uint64_t passes)
{
    RunPassesPlain(s, page, passes);
}
#endif
