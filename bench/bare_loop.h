// The floor of the pattern benchmarks: the pattern's arithmetic with
// nothing around it, as fast as it can be done exactly. The same variables
// and generator, the points of a pass computed together as Program_Main
// computes them (program/pattern_arithmetic.h), stored as plain bytes into
// a plain 640 by 480 array. No statement checks, no host, no page record.
#pragma once

#include <cstdint>

#include "base/compiler.h"

constexpr int32_t BareWidth = 640;
constexpr int32_t BareHeight = 480;
constexpr int32_t BarePageBytes = BareWidth * BareHeight + 1;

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

// Runs `passes` passes of the loop on `page` (BareWidth x BareHeight bytes
// and a spare byte past them, BarePageBytes, which takes the points off the
// page),
// in the build for the x86-64 level Compiler_CpuLevel() gives (the latest
// the processor has, or the one SCATTER_CPU_LEVEL names).
void Bare_RunPasses(BareState* state, uint8_t* page, uint64_t passes);

// The builds Bare_RunPasses chooses between, from one source: for any
// processor, for x86-64-v2, v3 and v4 (the caller makes sure the processor
// has the level; on other processors all four are the first).
void Bare_RunPassesPlain(BareState* state, uint8_t* page, uint64_t passes);
void Bare_RunPassesV2(BareState* state, uint8_t* page, uint64_t passes);
void Bare_RunPassesV3(BareState* state, uint8_t* page, uint64_t passes);
void Bare_RunPassesV4(BareState* state, uint8_t* page, uint64_t passes);

typedef void (*BareRunner)(BareState* state, uint8_t* page, uint64_t passes);

// The build for `level`.
BareRunner Bare_RunnerFor(CompilerCpuLevel level);
