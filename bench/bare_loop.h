// The pattern's arithmetic with nothing around it: the same variables, the
// same generator, the same double-precision steps, rounding and clipping,
// writing palette indices into a plain byte array. No statement checks, no
// host, no page record. It is the floor the real program is measured
// against, so it is kept as fast as exact arithmetic allows.
#pragma once

#include <cstdint>

constexpr int32_t BareWidth = 640;
constexpr int32_t BareHeight = 480;

struct BareState {
    float colourA;
    float colourB;
    float extent;
    float counter;
    uint32_t rndState;
};

// The state after the set-up statements, with the generator seeded from
// `timerSeconds` the way the first statement seeds it from the clock.
BareState Bare_Start(double timerSeconds, uint32_t stateBefore = 0x50000);

// Runs `passes` passes of the loop on `page` (BareWidth x BareHeight bytes).
// The build for x86-64-v2 is picked where the processor has it.
void Bare_RunPasses(BareState* state, uint8_t* page, uint64_t passes);
