// The pattern generator: the system's own drawing routine.
#pragma once

// Body of the program thread: seeds the generator from the clock, selects
// mode 12 and scatters points for ever. Never returns; the thread ends only
// inside a statement check. Picks the build below for the level
// Compiler_CpuLevel() gives: the latest the processor has, or the one
// SCATTER_CPU_LEVEL names. Its run-time errors are reported by the
// checks after its statements; a static pool that cannot supply its
// variables is critical error 504. Program thread.
int Program_Main(void* unused);

// The builds of the routine that Program_Main chooses between, from one
// source: for any processor of the family and for x86-64-v2, v3 and v4 (on
// other processors these three are the first). They draw the same points.
// Program thread.
int Program_MainPlain(void* unused);
int Program_MainV2(void* unused);
int Program_MainV3(void* unused);
int Program_MainV4(void* unused);

// Where the routine keeps its four single-precision variables (storage from
// the static pool, taken on entry; null before). Read them only while the
// program thread is held inside a statement check.
struct ProgramVariables {
    float* colourA;
    float* colourB;
    float* extent;
    float* counter;
};
extern ProgramVariables ProgramVars;
