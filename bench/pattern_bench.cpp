// Pattern: passes per second of Program_Main's real path (statement checks,
// generator, conversions, plotting into the real mode 12 page) against the
// bare loop of the same arithmetic, side by side in one binary.
//
// The real routine runs on its own thread for the whole benchmark. It is
// sampled without ever sleeping: the benchmark raises a run-time error, the
// check after the running statement reports it, and the dialog's stand-in
// (on the program thread, inside the check) notes the time and the four
// variables and answers Yes at once. The passes between two samples follow
// from the variables (one cycle is 100,001 passes and colourA counts the
// cycles modulo 16) and are confirmed by the generator, which must have moved
// by sixteen draws a pass.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "bare_loop.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "numeric/numeric.h"
#include "pattern_model.h"
#include "platform_fake.h"
#include "program/program.h"
#include "ratio.h"

// 08:00:00 gives a seed like any other; the clock is held there.
constexpr uint32_t BenchMsOfDay = 8 * 3600 * 1000;
constexpr uint64_t CyclePasses = 100001;

// ---- Counting passes -------------------------------------------------------

// Generator state after `steps` draws from `state` (x -> a x + c mod 2^24,
// composed by squaring).
static uint32_t Rnd_JumpAhead(uint32_t state, uint64_t steps)
{
    uint32_t a = 0xFD43FD, c = 0xC39EC3;  // the step, raised to powers of two
    uint32_t totalA = 1, totalC = 0;
    for (; steps != 0; steps >>= 1) {
        if (steps & 1) {
            totalA = totalA * a;
            totalC = totalC * a + c;
        }
        c = c * a + c;
        a = a * a;
    }
    return (totalA * state + totalC) & 0xFFFFFF;
}

struct Sample {
    std::chrono::steady_clock::time_point time;
    float colourA;
    float counter;
    uint32_t rndState;
};

// Passes since the start of the loop, given the cycles begun so far: the
// first cycle has 100,000 passes (counter 1 to 100,000), later ones 100,001
// (counter 0 to 100,000).
static uint64_t PassesAt(uint64_t cycle, float counter)
{
    const uint64_t inCycle = static_cast<uint64_t>(counter);
    return cycle == 0 ? inCycle : 100000 + (cycle - 1) * CyclePasses + inCycle + 1;
}

// ---- The real routine on its thread ----------------------------------------

static std::atomic<uint64_t> SamplesTaken{0};
static Sample LastSample;  // written by the program thread before SamplesTaken moves

static PlatBoxAnswer Bench_TakeSample(const FakeBox&)
{
    LastSample.time = std::chrono::steady_clock::now();
    LastSample.colourA = *ProgramVars.colourA;
    LastSample.counter = *ProgramVars.counter;
    LastSample.rndState = Rnd_State();
    SamplesTaken.fetch_add(1, std::memory_order_release);
    return PlatBox_Yes;
}

static Sample Bench_Sample()
{
    const uint64_t before = SamplesTaken.load(std::memory_order_acquire);
    Host_RaiseError(5);
    while (SamplesTaken.load(std::memory_order_acquire) == before)
        std::this_thread::yield();
    return LastSample;
}

struct RealRun {
    std::thread program;
    uint64_t cycle = 0;  // cycles begun at the last sample
    Sample last{};
    uint64_t passes = 0;  // passes at the last sample
};

static void Bench_StartProgram(RealRun* run)
{
    Gfx_InitTables();
    Gfx_BuildDefaultPalette();
    Host_StaticPoolInit();
    FakePlat_Reset();
    FakePlat_SetBoxHandler(Bench_TakeSample);
    FakePlat_SetTicks(BenchMsOfDay);
    ClockBaseTicks.store(0);
    ClockBaseMilliseconds.store(0);
    Host_StopRequest.store(0);
    Host_ThreadsDone.store(0);
    Gfx_Screen(0, 0, 0, 0, 0, 1);
    Rnd_SetState(0x50000);
    run->program = std::thread([] { Host_RunProgram(Program_Main, nullptr); });
    // The first sample marks the start; the loop is at most a few passes in.
    run->last = Bench_Sample();
    run->cycle = 0;
    run->passes = PassesAt(0, run->last.counter);
}

static void Bench_StopProgram(RealRun* run)
{
    Host_StopRequest.store(1);
    Host_EventFlag.store(1, std::memory_order_release);
    run->program.join();
}

// Lets the program run for about `slice`, samples it and gives the passes
// and the seconds since the previous sample. False when the count from the
// variables does not agree with the generator.
static bool Bench_NextInterval(RealRun* run, std::chrono::milliseconds slice, uint64_t* passesDone, double* seconds)
{
    std::this_thread::sleep_for(slice);
    // A sample inside the few statements of a restart, where colourA has
    // moved on and counter not yet, is taken again.
    Sample now = Bench_Sample();
    while (now.counter > 100000.0f)
        now = Bench_Sample();
    // Under 16 cycles pass between two samples at any speed this machine
    // reaches in a slice, so colourA tells how many began.
    const uint64_t cyclesBegun =
        (static_cast<uint64_t>(now.colourA) - static_cast<uint64_t>(run->last.colourA) + 16) % 16;
    const uint64_t cycle = run->cycle + cyclesBegun;
    const uint64_t passes = PassesAt(cycle, now.counter);
    // Sixteen draws a pass, give or take the passes the samples fell into. A
    // raised error reaches the draws and plots before the check sees the
    // event flag (the raising thread may even be preempted between the two
    // stores), so a sample may also cost some passes their draws, though not
    // their counting. A wrong count of cycles would be off by far more.
    constexpr uint64_t lostDrawsAllowed = 16 * 20000;
    const uint64_t draws = (passes - run->passes) * 16;
    const uint64_t fewest = draws > lostDrawsAllowed ? draws - lostDrawsAllowed : 0;
    uint32_t generator = Rnd_JumpAhead(run->last.rndState, fewest);
    bool confirmed = false;
    for (uint64_t d = fewest; d <= draws + 64 && !confirmed; ++d) {
        confirmed = generator == now.rndState;
        generator = (generator * RndMultiplier + RndIncrement) & RndMask;
    }
    if (!confirmed)
        return false;
    *passesDone = passes - run->passes;
    *seconds = std::chrono::duration<double>(now.time - run->last.time).count();
    run->cycle = cycle;
    run->passes = passes;
    run->last = now;
    return true;
}

static void BM_PatternProgram(benchmark::State& state)
{
    RealRun run;
    Bench_StartProgram(&run);
    uint64_t totalPasses = 0;
    double totalSeconds = 0.0;
    for (auto _ : state) {
        uint64_t passes = 0;
        double seconds = 0.0;
        if (!Bench_NextInterval(&run, std::chrono::milliseconds(state.range(0)), &passes, &seconds)) {
            state.SkipWithError("the passes counted from the variables do not match the generator");
            break;
        }
        state.SetIterationTime(seconds);
        totalPasses += passes;
        totalSeconds += seconds;
    }
    Bench_StopProgram(&run);
    if (totalSeconds > 0.0) {
        state.counters["passes_per_s"] = totalPasses / totalSeconds;
        Ratio_Record("program", totalPasses / totalSeconds);
    }
}
BENCHMARK(BM_PatternProgram)->Arg(20)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);

// A minute of drawing, second by second, for the plot of scripts/bench-plot.sh:
// writes "second passes_per_second" lines to $SCATTER_RATE_CSV. Run only by
// name (scripts/bench.sh leaves it out).
static void BM_PatternMinute(benchmark::State& state)
{
    const char* path = std::getenv("SCATTER_RATE_CSV");
    FILE* out = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (out == nullptr) {
        state.SkipWithError("set SCATTER_RATE_CSV to the file for the curve");
        return;
    }
    for (auto _ : state) {
        RealRun run;
        Bench_StartProgram(&run);
        double elapsed = 0.0;
        for (int second = 1; second <= state.range(0); ++second) {
            uint64_t bucketPasses = 0;
            double bucketSeconds = 0.0;
            while (bucketSeconds < 1.0) {
                uint64_t passes = 0;
                double seconds = 0.0;
                if (!Bench_NextInterval(&run, std::chrono::milliseconds(20), &passes, &seconds)) {
                    state.SkipWithError("the passes counted from the variables do not match the generator");
                    Bench_StopProgram(&run);
                    std::fclose(out);
                    return;
                }
                bucketPasses += passes;
                bucketSeconds += seconds;
            }
            elapsed += bucketSeconds;
            std::fprintf(out, "%.3f %.0f\n", elapsed, bucketPasses / bucketSeconds);
        }
        state.SetIterationTime(elapsed);
        Bench_StopProgram(&run);
    }
    std::fclose(out);
}
BENCHMARK(BM_PatternMinute)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// ---- The bare loop -----------------------------------------------------------

// Checks the bare loop against the independent model over a few cycles,
// so that the floor it sets is the same arithmetic.
static bool Bench_BareMatchesModel()
{
    const double seed = Model_TimerSeconds(BenchMsOfDay);
    auto model = std::make_unique<PatternModel>();
    Model_Start(model.get(), seed);
    model->plots = nullptr;
    Model_RunPasses(model.get(), 3 * CyclePasses);
    auto page = std::make_unique<uint8_t[]>(BareWidth * BareHeight);
    std::memset(page.get(), 0, BareWidth * BareHeight);
    BareState bare = Bare_Start(seed);
    Bare_RunPasses(&bare, page.get(), 3 * CyclePasses);
    return bare.rndState == model->rndState && std::memcmp(page.get(), model->page, sizeof model->page) == 0;
}

static void BM_PatternBareLoop(benchmark::State& state)
{
    if (!Bench_BareMatchesModel()) {
        state.SkipWithError("the bare loop does not draw the model's page");
        return;
    }
    auto page = std::make_unique<uint8_t[]>(BareWidth * BareHeight);
    std::memset(page.get(), 0, BareWidth * BareHeight);
    BareState bare = Bare_Start(Model_TimerSeconds(BenchMsOfDay));
    // One whole cycle an iteration, so that every size of square is drawn
    // as often as in the running program.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Bare_RunPasses(&bare, page.get(), CyclePasses);
        benchmark::DoNotOptimize(page.get());
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = static_cast<double>(state.iterations()) * CyclePasses / seconds;
    state.counters["passes_per_s"] = rate;
    Ratio_Record("bare", rate);
}
BENCHMARK(BM_PatternBareLoop)->MinTime(2.0)->Unit(benchmark::kMillisecond);

static const bool PatternRatioDeclared =
    (Ratio_Declare("Pattern: program / bare loop", "program", "bare", 0.95, true), true);
