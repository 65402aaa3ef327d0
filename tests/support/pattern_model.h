// A stand-alone model of the scatter pattern for the tests: its own
// generator, rounding and a 640 by 480 page of palette indices, run
// statement by statement. It shares no code with the program it checks.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t ModelWidth = 640;
constexpr int32_t ModelHeight = 480;

// One call of the plotting operation, as the program makes it.
struct ModelPlot {
    float x;
    float y;
    uint32_t colour;
};

struct PatternModel {
    // The four variables and the generator state.
    float colourA;
    float colourB;
    float extent;
    float counter;
    uint32_t rndState;
    // The statement whose check was reached last (0 before the first one).
    int32_t statement;
    // Passes of the loop finished (statement 24 reached) and checks reached.
    uint64_t passes;
    uint64_t checks;
    // When not null, every plot call is appended here.
    std::vector<ModelPlot>* plots;
    // What the clock gives statement 1.
    double timerSeconds;
    // Where the next step starts; internal.
    int32_t resume;
    // Palette index per pixel, row-major; all 0 until mode 12 is selected.
    uint8_t page[ModelWidth * ModelHeight];
};

// Starts a model at the entry of the routine: variables 0, generator state
// `stateBefore` (the state of a fresh process is 0x50000), with
// `timerSeconds` as the value the clock will give statement 1.
void Model_Start(PatternModel* model, double timerSeconds, uint32_t stateBefore = 0x50000);

// The value the clock without an accuracy gives at `msOfDay` milliseconds
// after midnight: steps of 1/18.2 s, rounded to single precision.
double Model_TimerSeconds(uint32_t msOfDay);

// Runs to the next place where the program checks the event flag and
// returns that statement's number.
int32_t Model_Step(PatternModel* model);

// Runs until `passes` more passes of the loop have finished (the check after
// statement 24); the set-up statements run first when they have not.
void Model_RunPasses(PatternModel* model, uint64_t passes);

// Runs until a check of `statement` is reached with the generator at
// `rndState` and the variables equal to `variables` (colourA, colourB,
// extent, counter; null for any), at most `maxChecks` checks. Returns
// whether it got there.
bool Model_RunUntil(PatternModel* model, int32_t statement, uint32_t rndState, const float* variables,
                    uint64_t maxChecks);
