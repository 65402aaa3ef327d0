// Numeric services: the 24-bit random-number generator, the time-of-day
// clock and the rounding conversion used on the pattern's road.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "base/compiler.h"
#include "host/host.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// ---- Random numbers ------------------------------------------------------

// The generator state: one per process, 0x50000 at start, only the low 24
// bits non-zero after any draw. Program thread only, so a plain word.
extern uint32_t RndState;

constexpr uint32_t RndMultiplier = 0xFD43FD;
constexpr uint32_t RndIncrement = 0xC39EC3;
constexpr uint32_t RndMask = 0xFFFFFF;
constexpr float RndScale = 0x1p-24f;  // exact: every draw is k / 2^24

// Draws the next number of the generator, a single k / 2^24 in [0, 1).
// The one-argument form: x == 0 returns the last number again, x < 0 first
// reseeds the state from x's bit pattern; any other x (positive, +inf, NaN)
// draws like the form without argument. While a run-time error is pending
// both return 0.0 and leave the state alone. Program thread.
// The form without argument runs sixteen times a pass of the pattern, so it
// is inline.
SCATTER_ALWAYS_INLINE float Rnd_NextOn(uint32_t& state);
SCATTER_ALWAYS_INLINE float Rnd_Next()
{
    return Rnd_NextOn(RndState);
}

// Rnd_Next on a copy of the generator state that the caller keeps (in a
// register) and writes back to RndState before anything else may look at
// it. Program thread.
SCATTER_ALWAYS_INLINE float Rnd_NextOn(uint32_t& state)
{
    if (Host_PendingError.load(std::memory_order_relaxed) != 0)
        return 0.0f;
    // Unsigned wrap-around is fine: only the low 24 bits survive the mask.
    state = (state * RndMultiplier + RndIncrement) & RndMask;
    return static_cast<float>(state) * RndScale;
}
// The one-argument form described above. Program thread.
float Rnd_Next(float x);

// The generator k draws on: state_k = (A_k * state + C_k) mod 2^24, with A_k
// and C_k the k-th power of the step composed with itself. Every state of a
// pass thus follows from the pass's first state alone, so the draws of a pass
// need not wait for each other. A 32-bit product keeps the low 24 bits of
// the exact one, which are all that survive the mask.
template <int Draws>
struct RndJumpTableOf {
    uint32_t multiplier[Draws];  // A_k for k = 1 to Draws
    uint32_t increment[Draws];   // C_k
};

template <int Draws>
constexpr RndJumpTableOf<Draws> Rnd_MakeJumpTable()
{
    RndJumpTableOf<Draws> table{};
    uint32_t a = 1;
    uint32_t c = 0;
    for (int k = 0; k < Draws; ++k) {
        a = a * RndMultiplier;
        c = c * RndMultiplier + RndIncrement;
        table.multiplier[k] = a;
        table.increment[k] = c;
    }
    return table;
}

// The sixteen draws of a pass, aligned for 16-byte vector loads of four
// entries at a time.
constexpr int RndJumpDraws = 16;
alignas(16) inline constexpr RndJumpTableOf<RndJumpDraws> RndJump = Rnd_MakeJumpTable<RndJumpDraws>();

// The state `draws` (1 to 16) draws after `state`, without a pending-error
// test: for a caller that knows the draws happen. Pure; any thread.
SCATTER_ALWAYS_INLINE uint32_t Rnd_Jump(uint32_t state, int draws)
{
    return (RndJump.multiplier[draws - 1] * state + RndJump.increment[draws - 1]) & RndMask;
}

// The state one draw before `state`: the step undone with the inverse of
// the multiplier modulo 2^24. Pure; any thread.
constexpr uint32_t Rnd_InverseMultiplier()
{
    uint32_t inverse = RndMultiplier;  // Newton's iteration: each step doubles the good bits
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - RndMultiplier * inverse;
    return inverse & RndMask;
}

constexpr uint32_t Rnd_Back(uint32_t state)
{
    return ((state - RndIncrement) * Rnd_InverseMultiplier()) & RndMask;
}

// The state any number of draws after `state` (the step composed with
// itself by squaring). Pure; any thread.
constexpr uint32_t Rnd_JumpAhead(uint32_t state, uint64_t draws)
{
    uint32_t a = RndMultiplier;  // the step raised to a power of two
    uint32_t c = RndIncrement;
    uint32_t totalA = 1;
    uint32_t totalC = 0;
    for (; draws != 0; draws >>= 1) {
        if (draws & 1) {
            totalA = totalA * a;
            totalC = totalC * a + c;
        }
        c = c * a + c;
        a = a * a;
    }
    return (totalA * state + totalC) & RndMask;
}

// The draws that lead from state `from` to state `to`, modulo 2^24. The
// generator has the full period, so the low k bits of its state repeat
// every 2^k draws and the count is found a bit at a time. Pure; any thread.
constexpr uint32_t Rnd_DrawsBetween(uint32_t from, uint32_t to)
{
    uint32_t draws = 0;
    for (int bit = 0; bit < 24; ++bit) {
        const uint32_t low = (2u << bit) - 1;
        if ((Rnd_JumpAhead(from, draws) & low) != (to & low))
            draws |= 1u << bit;
    }
    return draws;
}

// Replaces bits 8 to 23 of the generator state from the seed's high 32 bits;
// the low 8 bits survive. Does nothing while an error is pending. Program thread.
void Rnd_Randomize(double seed);

// The seedless form: asks for a 16-bit number on the console
// ("Random-number seed (-32768 to 32767)? ") and seeds from it
// (Rnd_RandomizeFrom on standard input and output). Program thread.
void Rnd_Randomize();

// The seedless form on given streams: writes the prompt to `output`, reads
// lines from `input` until one holds a whole number from -32768 to 32767
// (asking again after any other line) and seeds from its 16-bit pattern. At
// the end of the input it seeds from 0. Does nothing while an error is
// pending. Program thread.
void Rnd_RandomizeFrom(std::FILE* input, std::FILE* output);

// The raw generator state (low 24 bits significant after any draw); starts
// at 0x50000. Program thread; the setter takes any value as it is.
uint32_t Rnd_State();
void Rnd_SetState(uint32_t state);

// ---- Clock ---------------------------------------------------------------

// Fixes the clock's time base: waits for the calendar second to change, then
// records the tick count and the local time of day of that second. Without
// a calendar time it does not wait; a calendar that has not moved after
// 2,000 ms of the steady clock (Plat_SteadyMs) is taken as it is then; a local time that cannot be had
// counts as midnight. Main thread, once, after the video layer is up and
// before the workers exist.
void Clock_Init();

// Seconds since local midnight in steps of 1/18.2 s, rounded to single
// precision and widened. Returns 0.0 while an error is pending. Any thread.
double Clock_Timer();

// Seconds since local midnight quantised to `accuracy` seconds; unquantised
// when the count of steps would leave the 64-bit range (an accuracy too fine
// to count). Raises error 5 and returns 0.0 for an accuracy of zero or less
// (or NaN); returns 0.0 while an error is pending. Any thread.
double Clock_Timer(double accuracy);

// The local time of day in milliseconds, 0 to 86,399,999, from the tick
// counter and the base that Clock_Init fixed. Any thread; cannot fail.
uint32_t Clock_MillisecondsOfDay();

// The base fixed by Clock_Init: the tick count at the start of a whole
// second, and that second's local time of day in milliseconds. Written once
// before the worker threads exist; read by the event loop and the clock.
extern std::atomic<uint32_t> ClockBaseTicks;
extern std::atomic<int32_t> ClockBaseMilliseconds;

// ---- Conversions ---------------------------------------------------------

// Rounds to the nearest whole number, ties to even. NaN, infinities and
// values outside the signed 64-bit range once rounded give INT64_MIN.
// Pure; any thread.
int64_t Num_RoundToInt(long double x);

// Num_RoundToInt of a single, which widens to the extended format exactly,
// so the result is the same; rounded in single precision instead, which the
// processor does in one instruction where it has SSE4.1 (a call of the C
// library's roundevenf otherwise). Pure; any thread.
SCATTER_ALWAYS_INLINE int64_t Num_RoundSingleToInt(float x)
{
    // roundeven does not depend on the current rounding mode.
    const float rounded = Compiler_RoundEvenF(x);
#if defined(__x86_64__)
    // The processor's truncating conversion gives exactly INT64_MIN for NaN
    // and for every value outside the range, so it needs no test of its own.
    return _mm_cvttss_si64(_mm_set_ss(rounded));
#else
    // The range test comes before the cast (NaN fails it too): converting a
    // value the target cannot hold is undefined.
    if (!(rounded >= -0x1p63f && rounded < 0x1p63f))
        return INT64_MIN;
    return static_cast<int64_t>(rounded);
#endif
}
