// Pattern: passes per second of Program_Main's real path (statement checks,
// generator, conversions, plotting into the real mode 12 page) against the
// floor loop of the same arithmetic, in one binary, in turns of 20 ms each
// on the same thread: the program draws, then it is held in a statement
// check, where the same thread draws the floor's turn. The figures are the
// medians of the turns.
//
// The real routine runs on its own thread for the whole benchmark. It is
// sampled without ever sleeping: the benchmark raises a run-time error, the
// check after the running statement reports it, and the dialog's stand-in
// (on the program thread, inside the check) notes the time and the four
// variables and holds the thread until the floor's turn is over. The passes
// between two samples follow from the variables (one cycle is 100,001
// passes and colourA counts the cycles modulo 16) together with the
// generator, which moves by sixteen draws a pass, at any speed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bare_loop.h"
#include "base/compiler.h"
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
constexpr auto Turn = std::chrono::milliseconds(20);

using BenchClock = std::chrono::steady_clock;

// ---- Counting passes -------------------------------------------------------

struct Sample {
    BenchClock::time_point time;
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

struct BareRun {
    std::unique_ptr<uint8_t[]> page = std::make_unique<uint8_t[]>(BarePageBytes);
    BareState state = Bare_Start(Model_TimerSeconds(BenchMsOfDay));
};

// The floor draws for a turn, in steps of 10,000 passes.
static void Bench_FloorDraws(BareRun* bare, uint64_t* passesDone, double* seconds)
{
    const BenchClock::time_point start = BenchClock::now();
    uint64_t passes = 0;
    double elapsed = 0.0;
    do {
        Bare_RunPasses(&bare->state, bare->page.get(), 10000);
        passes += 10000;
        elapsed = std::chrono::duration<double>(BenchClock::now() - start).count();
    } while (elapsed < std::chrono::duration<double>(Turn).count());
    benchmark::DoNotOptimize(bare->page.get());
    *passesDone = passes;
    *seconds = elapsed;
}

// What the benchmark asks of the program thread while it is held.
enum HoldCommand { HoldStill, HoldRunFloor, HoldRelease };

static std::mutex HoldGuard;
static std::condition_variable HoldSignal;
static uint64_t SamplesTaken = 0;       // under HoldGuard
static HoldCommand Command = HoldStill;  // under HoldGuard
static Sample LastSample;                // written by the program thread under HoldGuard
static BareRun* Floor = nullptr;         // the floor the held thread runs
static uint64_t FloorTurns = 0;          // under HoldGuard
static uint64_t FloorPasses = 0;         // of the last floor turn, under HoldGuard
static double FloorSeconds = 0.0;

// The dialog's stand-in, on the program thread inside the check: notes the
// sample and holds the thread, which runs the floor's turns meanwhile (the
// same thread, so that both draw on the same processor).
static PlatBoxAnswer Bench_TakeSample(const FakeBox&)
{
    std::unique_lock<std::mutex> lock(HoldGuard);
    LastSample.time = BenchClock::now();
    LastSample.colourA = *ProgramVars.colourA;
    LastSample.counter = *ProgramVars.counter;
    LastSample.rndState = Rnd_State();
    ++SamplesTaken;
    Command = HoldStill;
    HoldSignal.notify_all();
    for (;;) {
        HoldSignal.wait(lock, [] { return Command != HoldStill; });
        if (Command == HoldRelease)
            break;
        lock.unlock();
        uint64_t passes = 0;
        double seconds = 0.0;
        Bench_FloorDraws(Floor, &passes, &seconds);
        lock.lock();
        FloorPasses = passes;
        FloorSeconds = seconds;
        ++FloorTurns;
        Command = HoldStill;
        HoldSignal.notify_all();
    }
    return PlatBox_Yes;
}

// Takes a sample and leaves the program held.
static Sample Bench_Sample()
{
    std::unique_lock<std::mutex> lock(HoldGuard);
    const uint64_t before = SamplesTaken;
    Host_RaiseError(5);
    HoldSignal.wait(lock, [before] { return SamplesTaken != before; });
    return LastSample;
}

// Lets a held program draw on; returns when.
static BenchClock::time_point Bench_Release()
{
    std::lock_guard<std::mutex> lock(HoldGuard);
    Command = HoldRelease;
    HoldSignal.notify_all();
    return BenchClock::now();
}

// The floor's turn, run by the held program thread.
static void Bench_FloorTurn(BareRun* bare, uint64_t* passesDone, double* seconds)
{
    std::unique_lock<std::mutex> lock(HoldGuard);
    Floor = bare;
    const uint64_t before = FloorTurns;
    Command = HoldRunFloor;
    HoldSignal.notify_all();
    HoldSignal.wait(lock, [before] { return FloorTurns != before; });
    *passesDone = FloorPasses;
    *seconds = FloorSeconds;
}

struct RealRun {
    std::thread program;
    uint64_t cycle = 0;  // cycles begun at the last sample
    Sample last{};
    uint64_t passes = 0;  // passes at the last sample
    double passesPerSecond = 0.0;  // of the last turn, or of the floor before the first
};

// The floor's rate over one turn, from a page of its own: what the program's
// first turn is expected to come near.
static double Bench_FloorRate()
{
    BareRun bare;
    uint64_t passes = 0;
    double seconds = 0.0;
    Bench_FloorDraws(&bare, &passes, &seconds);
    return static_cast<double>(passes) / seconds;
}

// Starts the program and holds it at its first sample.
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
    Host_PendingError.store(0);
    Host_EventFlag.store(0);
    Gfx_Screen(0, 0, 0, 0, 0, 1);
    Rnd_SetState(0x50000);
    run->passesPerSecond = Bench_FloorRate();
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
    Bench_Release();
    run->program.join();
    FakePlat_SetBoxHandler(nullptr);
}

// Lets the held program draw for a turn, samples (and holds) it, and gives
// the passes and the seconds it drew. False when the count from the
// variables does not agree with the generator.
static bool Bench_ProgramTurn(RealRun* run, uint64_t* passesDone, double* seconds)
{
    const BenchClock::time_point resumed = Bench_Release();
    std::this_thread::sleep_for(Turn);
    // A sample inside the few statements of a restart, where colourA has
    // moved on and counter not yet, is taken again.
    Sample now = Bench_Sample();
    while (now.counter > 100000.0f) {
        Bench_Release();
        now = Bench_Sample();
    }
    // colourA tells the cycles begun only modulo 16: the count of passes is
    // known up to a multiple of 16 cycles, 1,600,016 passes. The generator,
    // sixteen draws a pass, tells it modulo 2^20 passes, give or take the
    // draws of the two passes the samples fell into, and the points that a
    // pass drawn one at a time (where the square has ties) may draw while
    // the error is pending, before the check sees the flag. Together they
    // leave counts that agree with both at least 251 times 16 cycles apart,
    // about 400 million passes: of those, the one nearest the count the
    // last turn's rate gives for this turn is taken, which holds for any
    // speed that moves by less than half of that from one turn to the next.
    const uint64_t cyclesBegun =
        (static_cast<uint64_t>(now.colourA) - static_cast<uint64_t>(run->last.colourA) + 16) % 16;
    const double turnSeconds = std::chrono::duration<double>(now.time - resumed).count();
    const double estimate = run->passesPerSecond * turnSeconds;
    const double colourCycle = 16.0 * static_cast<double>(CyclePasses);
    const int64_t nearest = std::max<int64_t>(
        0, std::llround((estimate - static_cast<double>(cyclesBegun * CyclePasses)) / colourCycle));
    constexpr int64_t Window = 125;
    constexpr uint32_t LostDrawsAllowed = 16 * 1024;
    const uint32_t drawn = Rnd_DrawsBetween(run->last.rndState, now.rndState);
    bool confirmed = false;
    uint64_t cycle = 0;
    uint64_t passes = 0;
    double bestDistance = 0.0;
    for (int64_t j = std::max<int64_t>(0, nearest - Window); j <= nearest + Window; ++j) {
        const uint64_t candidateCycle = run->cycle + cyclesBegun + 16 * static_cast<uint64_t>(j);
        const uint64_t candidate = PassesAt(candidateCycle, now.counter);
        const uint32_t expected = static_cast<uint32_t>((candidate - run->passes) * 16) & RndMask;
        if (((expected - drawn) & RndMask) > LostDrawsAllowed && ((drawn - expected) & RndMask) > 16)
            continue;
        const double distance = std::abs(static_cast<double>(candidate - run->passes) - estimate);
        if (!confirmed || distance < bestDistance) {
            confirmed = true;
            bestDistance = distance;
            cycle = candidateCycle;
            passes = candidate;
        }
    }
    if (!confirmed)
        return false;
    *passesDone = passes - run->passes;
    *seconds = turnSeconds;
    run->passesPerSecond = static_cast<double>(passes - run->passes) / turnSeconds;
    run->cycle = cycle;
    run->passes = passes;
    run->last = now;
    return true;
}

// ---- The floor loop ------------------------------------------------------------

// Checks the floor loop against the independent model over a few cycles,
// so that the floor it sets is the same arithmetic.
static bool Bench_BareMatchesModel()
{
    const double seed = Model_TimerSeconds(BenchMsOfDay);
    auto model = std::make_unique<PatternModel>();
    Model_Start(model.get(), seed);
    model->plots = nullptr;
    Model_RunPasses(model.get(), 3 * CyclePasses);
    auto page = std::make_unique<uint8_t[]>(BarePageBytes);
    std::memset(page.get(), 0, BarePageBytes);
    BareState bare = Bare_Start(seed);
    Bare_RunPasses(&bare, page.get(), 3 * CyclePasses);
    return bare.rndState == model->rndState && std::memcmp(page.get(), model->page, sizeof model->page) == 0;
}

static double Bench_Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// ---- Turn by turn ----------------------------------------------------------------

static void BM_PatternProgramAndFloor(benchmark::State& state)
{
    if (!Bench_BareMatchesModel()) {
        state.SkipWithError("the floor loop does not draw the model's page");
        return;
    }
    RealRun run;
    Bench_StartProgram(&run);
    BareRun bare;
    std::vector<double> programRates;
    std::vector<double> floorRates;
    for (auto _ : state) {
        uint64_t passes = 0;
        double seconds = 0.0;
        if (!Bench_ProgramTurn(&run, &passes, &seconds)) {
            state.SkipWithError("the passes counted from the variables do not match the generator");
            break;
        }
        programRates.push_back(static_cast<double>(passes) / seconds);
        double floorSeconds = 0.0;
        Bench_FloorTurn(&bare, &passes, &floorSeconds);
        floorRates.push_back(static_cast<double>(passes) / floorSeconds);
        state.SetIterationTime(seconds + floorSeconds);
    }
    Bench_StopProgram(&run);
    const double program = Bench_Median(programRates);
    const double floor = Bench_Median(floorRates);
    // Each turn of the program beside the floor's turn right after it:
    // another process sharing the processor slows both alike.
    std::vector<double> turnRatios;
    for (size_t i = 0; i < programRates.size() && i < floorRates.size(); ++i)
        turnRatios.push_back(programRates[i] / floorRates[i]);
    state.counters["program_passes_per_s"] = program;
    state.counters["floor_passes_per_s"] = floor;
    state.counters["turns"] = static_cast<double>(programRates.size());
    Ratio_Record("program", program);
    Ratio_Record("floor", floor);
    Ratio_Figure("Pattern: Program_Main", program / 1e6, "M passes/s");
    Ratio_Figure("Pattern: floor loop", floor / 1e6, "M passes/s");
    Ratio_Figure("Pattern: median of the turns' ratios", Bench_Median(turnRatios), "");
}
BENCHMARK(BM_PatternProgramAndFloor)->Iterations(250)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Each level's floor against the stores alone ------------------------------

// The stores of one whole cycle (the second, 100,001 passes) at the model's
// own pixels, from a table: eight byte stores a pass and nothing else, the
// points off the page to a spare byte past the page as the floor stores
// them. No exact loop can store its points faster than this.
struct StoresAlone {
    std::vector<uint32_t> index;  // eight a pass; BareWidth * BareHeight for a point off the page
    std::unique_ptr<uint8_t[]> page = std::make_unique<uint8_t[]>(BarePageBytes);
    size_t next = 0;  // the next pass's first index
};

static void Bench_TableStores(StoresAlone* stores)
{
    auto model = std::make_unique<PatternModel>();
    Model_Start(model.get(), Model_TimerSeconds(BenchMsOfDay));
    model->plots = nullptr;
    Model_RunPasses(model.get(), 100000);
    std::vector<ModelPlot> plots;
    model->plots = &plots;
    Model_RunPasses(model.get(), CyclePasses);
    stores->index.reserve(plots.size());
    for (const ModelPlot& plot : plots) {
        // Under the default rounding mode: to nearest, ties to even.
        const long column = std::lrint(plot.x);
        const long row = std::lrint(plot.y);
        const bool onPage = column >= 0 && column < BareWidth && row >= 0 && row < BareHeight;
        stores->index.push_back(onPage ? static_cast<uint32_t>(row * BareWidth + column) : BareWidth * BareHeight);
    }
}

static void Bench_StoresRun(StoresAlone* stores, uint64_t passes)
{
    const uint32_t* const index = stores->index.data();
    const size_t size = stores->index.size();
    uint8_t* const page = stores->page.get();
    size_t at = stores->next;
    for (uint64_t pass = 0; pass < passes; ++pass) {
#pragma GCC unroll 8
        for (int point = 0; point < 8; ++point)
            page[index[at + point]] = static_cast<uint8_t>(1 + 8 * (point % 2));
        at += 8;
        if (at == size)
            at = 0;
    }
    stores->next = at;
    benchmark::DoNotOptimize(page);
}

// Passes a second over one turn of `run`, in steps of 10,000 passes.
template <typename Run>
static double Bench_TurnRate(Run run)
{
    const BenchClock::time_point start = BenchClock::now();
    uint64_t passes = 0;
    double elapsed = 0.0;
    do {
        run(10000);
        passes += 10000;
        elapsed = std::chrono::duration<double>(BenchClock::now() - start).count();
    } while (elapsed < std::chrono::duration<double>(Turn).count());
    return static_cast<double>(passes) / elapsed;
}

// Every level's floor the processor has and the stores alone, in turns one
// after the other, so that a neighbour's load falls on all of them alike;
// the figures are the medians of the turns.
static void BM_PatternFloorForms(benchmark::State& state)
{
    std::vector<CompilerCpuLevel> levels;
    for (CompilerCpuLevel level : {CpuBaseline, CpuV2, CpuV3, CpuV4})
        if (Compiler_CpuHasLevel(level))
            levels.push_back(level);
    std::vector<BareRun> floors(levels.size());
    std::vector<std::vector<double>> floorRates(levels.size());
    StoresAlone stores;
    Bench_TableStores(&stores);
    std::vector<double> storeRates;
    for (auto _ : state) {
        const BenchClock::time_point start = BenchClock::now();
        for (size_t i = 0; i < levels.size(); ++i) {
            const BareRunner run = Bare_RunnerFor(levels[i]);
            BareRun* floor = &floors[i];
            const double rate =
                Bench_TurnRate([run, floor](uint64_t passes) { run(&floor->state, floor->page.get(), passes); });
            floorRates[i].push_back(rate);
        }
        const double rate = Bench_TurnRate([&stores](uint64_t passes) { Bench_StoresRun(&stores, passes); });
        storeRates.push_back(rate);
        state.SetIterationTime(std::chrono::duration<double>(BenchClock::now() - start).count());
    }
    const double bound = Bench_Median(storeRates);
    double best = 0.0;
    for (size_t i = 0; i < levels.size(); ++i) {
        const double rate = Bench_Median(floorRates[i]);
        best = std::max(best, rate);
        const std::string name = Compiler_CpuLevelName(levels[i]);
        state.counters["floor_" + name + "_passes_per_s"] = rate;
        Ratio_Figure("Pattern: floor loop, " + name, rate / 1e6, "M passes/s");
        Ratio_Figure("Pattern: floor loop, " + name + " / stores alone", rate / bound, "");
    }
    state.counters["stores_alone_passes_per_s"] = bound;
    Ratio_Record("best floor", best);
    Ratio_Record("stores alone", bound);
    Ratio_Figure("Pattern: the stores alone", bound / 1e6, "M passes/s");
}
BENCHMARK(BM_PatternFloorForms)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// A minute of drawing, second by second, for the plot of scripts/bench-plot.sh:
// the program and the floor in turns as above; writes "second program floor"
// lines (passes per second, medians of the second's turns) to
// $SCATTER_RATE_CSV. Run only by name (scripts/bench.sh leaves it out).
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
        BareRun bare;
        double drawn = 0.0;
        for (int second = 1; second <= state.range(0); ++second) {
            std::vector<double> programRates;
            std::vector<double> floorRates;
            double bucketSeconds = 0.0;
            while (bucketSeconds < 1.0) {
                uint64_t passes = 0;
                double seconds = 0.0;
                if (!Bench_ProgramTurn(&run, &passes, &seconds)) {
                    state.SkipWithError("the passes counted from the variables do not match the generator");
                    Bench_StopProgram(&run);
                    std::fclose(out);
                    return;
                }
                programRates.push_back(static_cast<double>(passes) / seconds);
                bucketSeconds += seconds;
                double floorSeconds = 0.0;
                Bench_FloorTurn(&bare, &passes, &floorSeconds);
                floorRates.push_back(static_cast<double>(passes) / floorSeconds);
            }
            drawn += bucketSeconds;
            std::fprintf(out, "%.3f %.0f %.0f\n", drawn, Bench_Median(programRates), Bench_Median(floorRates));
        }
        state.SetIterationTime(drawn);
        Bench_StopProgram(&run);
    }
    std::fclose(out);
}
BENCHMARK(BM_PatternMinute)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

static const bool PatternRatioDeclared =
    (Ratio_Declare("Pattern: program / floor loop", "program", "floor", 0.9, true),
     Ratio_Declare("Pattern: best floor / stores alone", "best floor", "stores alone", 0.8, true), true);
