// The benchmarks' floor loop draws the pattern model's pages: every build
// the processor can run, from one seed into the third cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bare_loop.h"
#include "base/compiler.h"
#include "pattern_model.h"

// One case for each x86-64 level; a level the processor lacks is skipped,
// by name.
struct BareLoopLevel : ::testing::TestWithParam<CompilerCpuLevel> {};

TEST_P(BareLoopLevel, DrawsTheModelsPagesIntoTheThirdCycle)
{
    const CompilerCpuLevel level = GetParam();
    if (!Compiler_CpuHasLevel(level))
        GTEST_SKIP() << "this processor has no x86-64 " << Compiler_CpuLevelName(level);
    const double seed = Model_TimerSeconds(777777);
    // The first cycle has 100,000 passes, the second 100,001: every size of
    // square, the ties, the clipping at all four edges and a colour change.
    constexpr uint64_t passes = 100000 + 100001 + 50000;
    auto model = std::make_unique<PatternModel>();
    Model_Start(model.get(), seed);
    model->plots = nullptr;
    Model_RunPasses(model.get(), passes);

    const BareRunner run = Bare_RunnerFor(level);
    // A row's worth of guard bytes on either side of the page and its spare
    // byte: a point just off the page would land there.
    constexpr int guard = BareWidth + 1;
    auto store = std::make_unique<uint8_t[]>(guard + BarePageBytes + guard);
    std::memset(store.get(), 0xEE, guard + BarePageBytes + guard);
    uint8_t* page = store.get() + guard;
    std::memset(page, 0, BarePageBytes);
    BareState state = Bare_Start(seed);
    // In uneven pieces, so that a run also starts and ends inside cycles.
    for (uint64_t done = 0; done < passes;) {
        const uint64_t piece = passes - done < 77777 ? passes - done : 77777;
        run(&state, page, piece);
        done += piece;
    }
    EXPECT_EQ(state.rndState, model->rndState);
    EXPECT_EQ(state.colourA, model->colourA);
    EXPECT_EQ(state.colourB, model->colourB);
    EXPECT_EQ(state.counter, model->counter);
    EXPECT_EQ(state.extent, model->extent);
    int differences = 0;
    for (int i = 0; i < BareWidth * BareHeight; ++i)
        differences += page[i] != model->page[i];
    EXPECT_EQ(differences, 0) << "pixels differ from the model";
    int guardsTouched = 0;
    for (int i = 0; i < guard; ++i)
        guardsTouched += (store[i] != 0xEE) + (page[BarePageBytes + i] != 0xEE);
    EXPECT_EQ(guardsTouched, 0) << "points off the page were stored";
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, BareLoopLevel, ::testing::Values(CpuBaseline, CpuV2, CpuV3, CpuV4),
                         [](const ::testing::TestParamInfo<CompilerCpuLevel>& info) {
                             return std::string(Compiler_CpuLevelName(info.param));
                         });
