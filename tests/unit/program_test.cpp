// The pattern routine, run on a thread of its own against the real host
// checks and graphics pages, and compared with an independent model.
//
// How the program thread is held: the test sets the pause bit and raises the
// event flag, so the check after the running statement pauses; once the
// check has cleared the flag the test raises error 5 and ends the pause, and
// the check opens the error dialog with its statement's number. The dialog's
// stand-in handler blocks on the program thread; while it is held the test
// reads (and may change) the variables, the generator and the page.
// Answering Yes lets the program go on; asking for a pause before answering
// holds it again after exactly one more statement. An error raised while a
// statement runs would not do: the rest of that statement's draws and plots
// would do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/compiler.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "numeric/numeric.h"
#include "pattern_model.h"
#include "platform_fake.h"
#include "program/program.h"
#include "test_wait.h"

// What the test sees while the program thread is held in the dialog.
struct ProgramStop {
    int32_t line;
    std::string text;
    std::string caption;
    float colourA, colourB, extent, counter;
    uint32_t rndState;
    float lastPointX, lastPointY;
    uint32_t drawColour;
};

static std::mutex HoldGuard;
static std::condition_variable HoldSignal;
static bool Held = false;      // the program thread waits in the dialog
static bool Answered = false;  // the test has given the answer
static PlatBoxAnswer Answer = PlatBox_Yes;
static FakeBox HeldBox;

static PlatBoxAnswer HoldInDialog(const FakeBox& box)
{
    std::unique_lock<std::mutex> lock(HoldGuard);
    HeldBox = box;
    Held = true;
    Answered = false;
    HoldSignal.notify_all();
    // Under Wine a notification can be lost (the Windows build's program
    // thread then stayed in the box for good): the wait looks again on its
    // own every 50 ms.
    while (!Answered)
        HoldSignal.wait_for(lock, std::chrono::milliseconds(50));
    Held = false;
    return Answer;
}

static int CountPauseSleeps()
{
    int count = 0;
    for (uint32_t ms : FakePlat_Sleeps())
        count += ms == 10;
    return count;
}

static uint8_t* PagePixels()
{
    return TargetPage.page->pixels;
}

// Generator state whose next draw leaves the generator at `state`.
static uint32_t StateBefore(uint32_t state)
{
    uint32_t inverse = 0xFD43FD;  // Newton's iteration for 1 / 0xFD43FD mod 2^32
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - 0xFD43FDu * inverse;
    return ((state - 0xC39EC3u) * inverse) & 0xFFFFFF;
}

constexpr uint64_t NoPass = ~uint64_t{0};
constexpr uint64_t CyclePasses = 100001;

struct ProgramTest : ::testing::Test {
    std::thread program;
    bool running = false;
    bool held = false;  // the test has the dialog and has not answered it
    std::unique_ptr<PatternModel> model = std::make_unique<PatternModel>();
    std::vector<ModelPlot> modelPlots;
    uint32_t seededState = 0;  // the generator after statement 1 of the run

    static void SetUpTestSuite()
    {
        Gfx_InitTables();
        Gfx_BuildDefaultPalette();
        Host_StaticPoolInit();
    }

    // The host's words as they are before the program thread starts.
    static void ResetHostWords() { Host_ResetSharedWords(); }

    void SetUp() override
    {
        FakePlat_Reset();
        FakePlat_SetBoxHandler(HoldInDialog);
        ResetHostWords();
        // Back to the start-up text screen, so that the program's mode 12
        // builds a fresh page of zeros.
        Gfx_Screen(0, 0, 0, 0, 0, 1);
        Rnd_SetState(0x50000);
        model->plots = &modelPlots;
    }

    void TearDown() override
    {
        if (running)
            Finish();
        FakePlat_Reset();
        ResetHostWords();
    }

    // Starts the program with the clock at `msOfDay`; the model starts with it.
    // `startModel` false leaves the model where it is, to follow a second
    // run of the same clock on from the first run's stop.
    void Start(uint32_t msOfDay, int (*body)(void*) = Program_Main, bool startModel = true)
    {
        ClockBaseTicks.store(0);
        ClockBaseMilliseconds.store(0);
        FakePlat_SetTicks(msOfDay);
        if (startModel)
            Model_Start(model.get(), Model_TimerSeconds(msOfDay));
        auto seeded = std::make_unique<PatternModel>();
        Model_Start(seeded.get(), Model_TimerSeconds(msOfDay), Rnd_State());
        Model_Step(seeded.get());
        seededState = seeded->rndState;
        running = true;
        // What Host_ProgramThread runs, without the rest of the start-up
        // (window, event loop) linked in.
        program = std::thread([body] { Host_RunProgram(body, nullptr); });
    }

    // Starts the program and holds it after its first statement.
    ProgramStop StartHeld(uint32_t msOfDay)
    {
        AskToPause();
        Start(msOfDay);
        const ProgramStop stop = ReportFromPause();
        EXPECT_EQ(stop.line, 1);
        EXPECT_EQ(Model_Step(model.get()), 1);
        EXPECT_EQ(model->rndState, stop.rndState);
        return stop;
    }

    // Asks the program to pause in the check after its current statement.
    // A pause, unlike an error, leaves that statement's host operations alone.
    static void AskToPause()
    {
        PauseFlags.fetch_or(1);
        Host_EventFlag.store(1, std::memory_order_release);
    }

    // Once the check has cleared the flag the program is inside it, past
    // its statement: an error raised now cannot touch a statement, and the
    // check reports it, with its number, when the pause ends.
    ProgramStop ReportFromPause()
    {
        EXPECT_TRUE(Test_WaitFor([] { return Host_EventFlag.load(std::memory_order_acquire) == 0; }, TestWaitMs))
            << "the program thread did not reach a check";
        Host_RaiseError(5);
        PauseFlags.fetch_and(static_cast<uint8_t>(~1u));
        return WaitForDialog();
    }

    ProgramStop WaitForDialog()
    {
        std::unique_lock<std::mutex> lock(HoldGuard);
        const bool opened =
            HoldSignal.wait_for(lock, std::chrono::seconds(20), [] { return Held && !Answered; });
        EXPECT_TRUE(opened) << "no dialog";
        ProgramStop stop{};
        if (!opened)
            return stop;
        held = true;
        stop.text = HeldBox.text;
        stop.caption = HeldBox.caption;
        stop.line = std::atoi(HeldBox.text.c_str() + std::strlen("Line:"));
        stop.colourA = *ProgramVars.colourA;
        stop.colourB = *ProgramVars.colourB;
        stop.extent = *ProgramVars.extent;
        stop.counter = *ProgramVars.counter;
        stop.rndState = Rnd_State();
        stop.lastPointX = TargetPage.page->graphics.lastPointX;
        stop.lastPointY = TargetPage.page->graphics.lastPointY;
        stop.drawColour = TargetPage.page->drawColour;
        return stop;
    }

    void AnswerDialog(PlatBoxAnswer answer)
    {
        std::lock_guard<std::mutex> lock(HoldGuard);
        Answer = answer;
        Answered = true;
        held = false;
        HoldSignal.notify_all();
    }

    // Held in the dialog: lets the program run freely.
    void Continue() { AnswerDialog(PlatBox_Yes); }

    // Running freely: holds it after the statement it is in.
    ProgramStop Interrupt()
    {
        AskToPause();
        return ReportFromPause();
    }

    // Held in the dialog: lets exactly one more statement run and holds the
    // program in the check after it.
    ProgramStop Step()
    {
        AskToPause();
        AnswerDialog(PlatBox_Yes);
        return ReportFromPause();
    }

    // Ends the program thread the way the host does: No in the dialog (when
    // held), then the stop request with the flag raised after it.
    void Finish()
    {
        if (held) {
            AnswerDialog(PlatBox_No);
            EXPECT_TRUE(Test_WaitFor([] { return (Host_ThreadsDone.load() & 1) != 0; }, TestWaitMs))
                << "the program thread did not end after No";
            EXPECT_EQ(Host_CloseRequest.load(), 1);
        }
        Host_StopRequest.store(1);
        Host_EventFlag.store(1, std::memory_order_release);
        program.join();
        EXPECT_EQ(Host_ThreadsDone.load() & 1, 1u);
        running = false;
    }

    // The passes the loop had finished before the pass that a stop of a
    // freely running program lies in: the generator gives them modulo 2^20
    // (sixteen draws a pass, two more after each point statement of the
    // pass), counter modulo 100,001 (a cycle's passes; counter is already
    // up by one from statement 6 on, and in a cycle's last pass back at 0
    // from statement 10 on, which is 100,001 modulo the cycle, so the one
    // taken away is taken modulo the cycle). Together they fix the count below
    // 2^20 * 100,001 passes, over 10^11; colourA alone would tell the
    // cycles modulo 16 only. NoPass when the
    // generator stands where no pass boundary puts it.
    uint64_t PassesBefore(const ProgramStop& stop) const
    {
        const uint32_t inPass = stop.line >= 17 ? 2 * static_cast<uint32_t>(stop.line - 16) : 0;
        const uint32_t draws = (Rnd_DrawsBetween(seededState, stop.rndState) - inPass) & RndMask;
        if (draws % 16 != 0)
            return NoPass;
        const uint64_t modPasses = draws / 16;  // modulo 2^20
        const uint64_t modCycle =
            (static_cast<uint64_t>(stop.counter) + CyclePasses - (stop.line >= 6 ? 1 : 0)) % CyclePasses;
        for (uint64_t passes = modPasses; passes < (uint64_t{1} << 20) * CyclePasses; passes += uint64_t{1} << 20)
            if (passes % CyclePasses == modCycle)
                return passes;
        return NoPass;
    }

    // Held after running freely: the model runs to the same check, bounded
    // by the passes the stop gives, and must agree on everything.
    void ExpectModelAt(const ProgramStop& stop)
    {
        const uint64_t before = PassesBefore(stop);
        ASSERT_NE(before, NoPass) << "the generator at " << stop.rndState << " is no stop after Line:" << stop.line;
        ASSERT_GE(before, model->passes) << "the model is past the stop";
        // The plots are recorded for the last pass before the stop's and for
        // that pass only: a long run would fill the record.
        if (before > model->passes + 1) {
            model->plots = nullptr;
            Model_RunPasses(model.get(), before - 1 - model->passes);
        }
        modelPlots.clear();
        model->plots = &modelPlots;
        Model_RunPasses(model.get(), before - model->passes);
        const float variables[4] = {stop.colourA, stop.colourB, stop.extent, stop.counter};
        // The stop's own pass: at most seventeen checks.
        ASSERT_TRUE(Model_RunUntil(model.get(), stop.line, stop.rndState, variables, 17))
            << "the model does not reach Line:" << stop.line << " with state " << stop.rndState << " and counter "
            << stop.counter << " after " << before << " passes";
        // The mode 12 page exists from statement 2 on.
        if (stop.line >= 2)
            ExpectSamePage();
        // The graphics cursor and drawColour are those of the last point.
        if (!modelPlots.empty()) {
            EXPECT_EQ(stop.lastPointX, modelPlots.back().x) << "Line:" << stop.line;
            EXPECT_EQ(stop.lastPointY, modelPlots.back().y) << "Line:" << stop.line;
            EXPECT_EQ(stop.drawColour, modelPlots.back().colour) << "Line:" << stop.line;
        }
    }

    void ExpectSamePage()
    {
        const uint8_t* pixels = PagePixels();
        int differences = 0;
        for (int i = 0; i < ModelWidth * ModelHeight; ++i)
            differences += pixels[i] != model->page[i];
        EXPECT_EQ(differences, 0) << "pixels differ from the model";
    }

    // Held: sets a variable in the program and in the model alike.
    void SetCounter(float value)
    {
        *ProgramVars.counter = value;
        model->counter = value;
    }
    void SetExtent(float value)
    {
        *ProgramVars.extent = value;
        model->extent = value;
    }
    void SetColours(float a, float b)
    {
        *ProgramVars.colourA = a;
        *ProgramVars.colourB = b;
        model->colourA = a;
        model->colourB = b;
    }
    void SetRndState(uint32_t state)
    {
        Rnd_SetState(state);
        model->rndState = state;
    }

    // Held: steps until the check of `line`, keeping the model in step;
    // returns the stops on the way, the last one at `line`.
    std::vector<ProgramStop> StepUntil(int32_t line)
    {
        std::vector<ProgramStop> stops;
        for (int i = 0; i < 40; ++i) {
            stops.push_back(Step());
            const ProgramStop& stop = stops.back();
            EXPECT_EQ(Model_Step(model.get()), stop.line);
            EXPECT_EQ(model->rndState, stop.rndState) << "Line:" << stop.line;
            if (stop.line == line)
                return stops;
        }
        ADD_FAILURE() << "Line:" << line << " not reached";
        return stops;
    }
};

static std::vector<int32_t> LinesOf(const std::vector<ProgramStop>& stops)
{
    std::vector<int32_t> lines;
    for (const ProgramStop& stop : stops)
        lines.push_back(stop.line);
    return lines;
}

static const std::vector<int32_t> PlainPass = {5, 6, 15, 17, 18, 19, 20, 21, 22, 23, 24};

TEST_F(ProgramTest, SetUpStatementsAndTheFirstPass)
{
    ProgramStop stop = StartHeld(12 * 3600 * 1000);  // noon: seed 43200
    EXPECT_EQ(stop.text, "Line:1\nIllegal function call\nContinue?");
    EXPECT_EQ(stop.caption, "Unhandled Error #5");
    EXPECT_EQ(stop.rndState, 0x58E500u);

    // The three assignments of statement 3 each have their check.
    const std::vector<ProgramStop> setUp = StepUntil(5);
    EXPECT_EQ(LinesOf(setUp), (std::vector<int32_t>{2, 3, 3, 3, 5}));
    stop = setUp.back();
    EXPECT_EQ(stop.colourA, 0.0f);
    EXPECT_EQ(stop.colourB, 8.0f);
    EXPECT_EQ(stop.extent, 100000.0f);
    EXPECT_EQ(stop.counter, 0.0f);
    EXPECT_EQ(TargetPage.page->modeNumber, 12);

    // The first pass plots at extent 1: all eight points on (320, 240).
    std::vector<int32_t> lines;
    for (int i = 0; i < 10; ++i) {
        stop = Step();
        lines.push_back(stop.line);
        ASSERT_EQ(Model_Step(model.get()), stop.line);
        if (stop.line >= 17) {
            const ModelPlot& plot = modelPlots.back();
            EXPECT_EQ(stop.lastPointX, plot.x);
            EXPECT_EQ(stop.lastPointY, plot.y);
            EXPECT_EQ(stop.drawColour, plot.colour);
            EXPECT_EQ(stop.lastPointX, 319.99679f);
            EXPECT_EQ(stop.lastPointY, 239.99679f);
        }
    }
    EXPECT_EQ(lines, (std::vector<int32_t>(PlainPass.begin() + 1, PlainPass.end())));
    EXPECT_EQ(stop.extent, 1.0f);
    EXPECT_EQ(stop.rndState, model->rndState);
    EXPECT_EQ(PagePixels()[240 * 640 + 320], 8);
    std::vector<uint8_t> expected(640 * 480, 0);
    expected[240 * 640 + 320] = 8;
    EXPECT_EQ(std::memcmp(PagePixels(), expected.data(), expected.size()), 0);
    ExpectSamePage();
}

TEST_F(ProgramTest, RestartPassesMoveTheColoursOn)
{
    // Cycle k plots colourA = k mod 16 and colourB = (k + 8) mod 16.
    struct Case {
        int cycle;
        std::vector<int32_t> lines;
    };
    const Case cases[] = {
        {1, {5, 6, 7, 8, 9, 10, 15, 17, 18, 19, 20, 21, 22, 23, 24}},
        {8, {5, 6, 7, 8, 9, 10, 13, 13, 15, 17, 18, 19, 20, 21, 22, 23, 24}},
        {16, {5, 6, 7, 8, 9, 10, 12, 12, 15, 17, 18, 19, 20, 21, 22, 23, 24}},
        {17, {5, 6, 7, 8, 9, 10, 15, 17, 18, 19, 20, 21, 22, 23, 24}},
    };
    StartHeld(3600 * 1000);
    StepUntil(24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycle);
        // The last pass of the cycle before.
        SetCounter(100000.0f);
        SetColours(static_cast<float>((c.cycle - 1) % 16), static_cast<float>((c.cycle + 7) % 16));
        const std::vector<ProgramStop> stops = StepUntil(24);
        EXPECT_EQ(LinesOf(stops), c.lines);
        for (const ProgramStop& stop : stops) {
            // 16 lasts only until statement 12 or 13 of the same pass.
            if (stop.line == 8 && c.cycle % 16 == 0) {
                EXPECT_EQ(stop.colourA, 16.0f);
            }
            if (stop.line == 9 && c.cycle % 16 == 8) {
                EXPECT_EQ(stop.colourB, 16.0f);
            }
            if (stop.line >= 17) {
                EXPECT_EQ(stop.lastPointX, 320.0f);
                EXPECT_EQ(stop.lastPointY, 240.0f);
                const int expected = (stop.line % 2 == 1 ? c.cycle : c.cycle + 8) % 16;
                EXPECT_EQ(stop.drawColour, static_cast<uint32_t>(expected)) << "Line:" << stop.line;
            }
        }
        const ProgramStop& last = stops.back();
        EXPECT_EQ(last.colourA, static_cast<float>(c.cycle % 16));
        EXPECT_EQ(last.colourB, static_cast<float>((c.cycle + 8) % 16));
        EXPECT_EQ(last.counter, 0.0f);
        EXPECT_EQ(last.extent, 0.0f);
        // The last point of the pass is in colourB.
        EXPECT_EQ(PagePixels()[240 * 640 + 320], (c.cycle + 8) % 16);
        ExpectSamePage();
    }
    // The pass after a restart has extent 1 and no check for 7 to 10.
    EXPECT_EQ(LinesOf(StepUntil(24)), PlainPass);
    EXPECT_EQ(*ProgramVars.extent, 1.0f);
}

TEST_F(ProgramTest, PointsLandWhereDoubleArithmeticPutsThem)
{
    // One point at a given extent with the draw for one of its coordinates
    // fixed: the coordinate the plot receives and the pixel it lands on.
    struct Case {
        float extent;
        bool vertical;  // the fixed draw is the first (y) one
        uint32_t state;
        float coordinate;
        int pixel;  // row or column; -1 = off the page
    };
    const Case cases[] = {
        // Odd multiples of 156: every coordinate ends in .5, ties go even.
        {468, true, 0, 238.5f, 238},
        {468, true, 0x800000, 239.5f, 240},
        {468, true, 0xFFFFFF, 240.5f, 240},
        {468, false, 0, 318.5f, 318},
        {468, false, 0xFFFFFF, 320.5f, 320},
        {780, true, 0, 237.5f, 238},
        {780, true, 0xFFFFFF, 241.5f, 242},
        {780, false, 0, 317.5f, 318},
        {780, false, 0x800000, 319.5f, 320},
        {780, false, 0xFFFFFF, 321.5f, 322},
        // 0.8125 * (2880 / 156) is 14.999999999999998 in double: offset 14.
        {2880, true, 13631488, 244.76923f, 245},
        {0, true, 0xFFFFFF, 240.0f, 240},
        {1, false, 0xFFFFFF, 319.99679f, 320},
        // The largest square reaches one column beyond each side.
        {100000, false, 0, -0.51282054f, -1},
        {100000, false, 0xFFFFFF, 640.48718f, 640},
        {75037, true, 0, -0.50320512f, -1},
    };
    StartHeld(3 * 3600 * 1000 + 25 * 60 * 1000 + 45 * 1000 + 678);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "extent " << c.extent << " state " << c.state);
        // Next comes a point statement after the checks of 15 and 17 to 23.
        const int32_t at = model->statement;
        if (at != 15 && (at < 17 || at > 23))
            StepUntil(15);
        SetExtent(c.extent);
        SetRndState(c.vertical ? StateBefore(c.state) : StateBefore(StateBefore(c.state)));
        const std::vector<uint8_t> pageBefore(PagePixels(), PagePixels() + 640 * 480);
        const ProgramStop stop = Step();
        ASSERT_EQ(Model_Step(model.get()), stop.line);
        ASSERT_GE(stop.line, 17);
        const float pinned = c.vertical ? stop.lastPointY : stop.lastPointX;
        const float other = c.vertical ? stop.lastPointX : stop.lastPointY;
        EXPECT_EQ(pinned, c.coordinate);
        EXPECT_EQ(stop.lastPointX, modelPlots.back().x);
        EXPECT_EQ(stop.lastPointY, modelPlots.back().y);
        const int otherPixel = static_cast<int>(std::nearbyint(other));
        const int column = c.vertical ? otherPixel : c.pixel;
        const int row = c.vertical ? c.pixel : otherPixel;
        int changed = 0;
        for (int i = 0; i < 640 * 480; ++i)
            changed += PagePixels()[i] != pageBefore[i];
        if (column >= 0 && column < 640 && row >= 0 && row < 480) {
            EXPECT_EQ(PagePixels()[row * 640 + column], stop.drawColour);
            EXPECT_LE(changed, 1);
        } else {
            EXPECT_EQ(changed, 0) << "a point off the page is dropped";
        }
        ExpectSamePage();
    }
}

TEST_F(ProgramTest, FreeRunningMatchesTheModelPixelForPixel)
{
    Start(12345678);
    // Stop it every millisecond or so until it is well into its third cycle,
    // has been stopped a hundred times and at least once between two passes
    // (where the cursor is that of a pass drawn whole); every stop must be a
    // place the model reaches with the same state, page and graphics cursor.
    // Each stop costs the model a replay of the passes since the last one,
    // so the sleep is set from the rate seen at the last stop to give about
    // the same number of passes each time, however fast the machine or
    // however little time the program thread gets (under Wine on a loaded
    // machine a stop can cost far more than the sleep).
    uint64_t passes = 0;
    int stops = 0;
    int betweenPasses = 0;
    auto sleep = std::chrono::microseconds(800);
    while (passes < 2 * CyclePasses || stops < 100 || betweenPasses == 0) {
        std::this_thread::sleep_for(sleep);
        const uint64_t passesBefore = passes;
        const ProgramStop stop = Interrupt();
        ++stops;
        SCOPED_TRACE(testing::Message() << "stop " << stops << " Line:" << stop.line << " counter " << stop.counter
                                        << " colours " << stop.colourA << "/" << stop.colourB);
        ExpectModelAt(stop);
        if (stop.line == 7) {
            EXPECT_GT(stop.counter, 100000.0f);
        }
        if (stop.line >= 5) {
            EXPECT_EQ(stop.colourB, static_cast<float>((static_cast<int>(stop.colourA) + 8) % 16))
                << "Line:" << stop.line;
        }
        passes = PassesBefore(stop);
        if (passesBefore > 0) {
            constexpr double PassesPerStop = 20000.0;
            const double done = static_cast<double>(std::max<uint64_t>(passes - passesBefore, 1));
            const double next = static_cast<double>(sleep.count()) * std::min(4.0, PassesPerStop / done);
            sleep = std::chrono::microseconds(static_cast<int64_t>(std::clamp(next, 20.0, 50000.0)));
        }
        betweenPasses += stop.line < 17 && passes > 0;
        if (HasFailure() || stops > 2000)
            break;
        Continue();
    }
    EXPECT_GE(passes, 2 * CyclePasses);
    EXPECT_GT(betweenPasses, 0);
}

// Each build of the routine (one for each x86-64 level) runs from the same
// clock into the third cycle (every size of square, ties, clipping, a
// colour wrap of the centre), is held there, and its whole page, variables,
// generator and cursor compared with the model's at the same statement. A
// level the processor lacks is skipped, by name.
struct ProgramLevel : ProgramTest, ::testing::WithParamInterface<CompilerCpuLevel> {};

TEST_P(ProgramLevel, DrawsTheModelsPagesIntoTheThirdCycle)
{
    const CompilerCpuLevel level = GetParam();
    if (!Compiler_CpuHasLevel(level))
        GTEST_SKIP() << "this processor has no x86-64 " << Compiler_CpuLevelName(level);
    static int (*const builds[])(void*) = {Program_MainPlain, Program_MainV2, Program_MainV3, Program_MainV4};
    Start(777777, builds[level]);
    ProgramStop stop{};
    uint64_t passes = 0;
    for (int stops = 0; passes <= 2 * CyclePasses && stops < 4000 && !HasFailure(); ++stops) {
        if (stops > 0)
            Continue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stop = Interrupt();
        passes = PassesBefore(stop);
        ASSERT_NE(passes, NoPass) << "Line:" << stop.line;
    }
    ASSERT_GT(passes, 2 * CyclePasses);
    ExpectModelAt(stop);
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, ProgramLevel, ::testing::Values(CpuBaseline, CpuV2, CpuV3, CpuV4),
                         [](const ::testing::TestParamInfo<CompilerCpuLevel>& info) {
                             return std::string(Compiler_CpuLevelName(info.param));
                         });

// Sets SCATTER_CPU_LEVEL for this process, or clears it (null).
static void SetCpuLevelVariable(const char* value)
{
#ifdef _WIN32
    // The C runtime may keep the string it is given; none is ever freed.
    static std::deque<std::string> entries;
    entries.push_back(std::string("SCATTER_CPU_LEVEL=") + (value != nullptr ? value : ""));
    _putenv(entries.back().c_str());
#else
    if (value != nullptr)
        setenv("SCATTER_CPU_LEVEL", value, 1);
    else
        unsetenv("SCATTER_CPU_LEVEL");
#endif
}

// SCATTER_CPU_LEVEL picks any level the processor has, and nothing else.
TEST(CpuLevel, TheEnvironmentPicksALevelTheProcessorHas)
{
    SetCpuLevelVariable(nullptr);
    const CompilerCpuLevel best = Compiler_CpuLevel();
    EXPECT_TRUE(Compiler_CpuHasLevel(best));
    if (best < CpuV4) {
        EXPECT_FALSE(Compiler_CpuHasLevel(static_cast<CompilerCpuLevel>(best + 1)));
    }
    for (CompilerCpuLevel level : {CpuBaseline, CpuV2, CpuV3, CpuV4}) {
        SetCpuLevelVariable(Compiler_CpuLevelName(level));
        EXPECT_EQ(Compiler_CpuLevel(), level <= best ? level : best) << Compiler_CpuLevelName(level);
    }
    SetCpuLevelVariable("v5");
    EXPECT_EQ(Compiler_CpuLevel(), best);
    SetCpuLevelVariable(nullptr);
}

// The part of the page that the first `passes` passes of a run from
// `msOfDay` plot into (the model's plots, and a pixel more all round for
// the rounding): a point drawn outside it shows that the program is past
// those passes.
struct PlotBox {
    int left, top, right, bottom;
    bool Holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

static PlotBox BoxOfFirstPasses(uint32_t msOfDay, uint64_t passes)
{
    auto model = std::make_unique<PatternModel>();
    std::vector<ModelPlot> plots;
    model->plots = &plots;
    Model_Start(model.get(), Model_TimerSeconds(msOfDay));
    Model_RunPasses(model.get(), passes);
    PlotBox box{ModelWidth, ModelHeight, -1, -1};
    for (const ModelPlot& plot : plots) {
        box.left = std::min(box.left, static_cast<int>(std::floor(plot.x)) - 1);
        box.top = std::min(box.top, static_cast<int>(std::floor(plot.y)) - 1);
        box.right = std::max(box.right, static_cast<int>(std::ceil(plot.x)) + 1);
        box.bottom = std::max(box.bottom, static_cast<int>(std::ceil(plot.y)) + 1);
    }
    return box;
}

// The count of passes before a stop, from the generator and the counter,
// around a restart: the cycle's last pass (counter 100,000, then 100,001
// from statement 6, then 0 from statement 10) and the next cycle's first.
TEST_F(ProgramTest, StopsAroundARestartCountTheirPasses)
{
    seededState = 6036480;
    constexpr uint64_t LastPass = 3 * CyclePasses - 1;
    struct Case {
        int32_t line;
        float counter;
        uint64_t passesBefore;
    };
    const Case cases[] = {
        {5, 100000.0f, LastPass}, {6, 100001.0f, LastPass}, {9, 100001.0f, LastPass},
        {10, 0.0f, LastPass},     {15, 0.0f, LastPass},     {17, 0.0f, LastPass},
        {24, 0.0f, LastPass},     {5, 0.0f, LastPass + 1},  {6, 1.0f, LastPass + 1},
    };
    for (const Case& c : cases) {
        ProgramStop stop{};
        stop.line = c.line;
        stop.counter = c.counter;
        const uint64_t inPass = c.line >= 17 ? 2 * static_cast<uint64_t>(c.line - 16) : 0;
        stop.rndState = Rnd_JumpAhead(seededState, 16 * c.passesBefore + inPass);
        EXPECT_EQ(PassesBefore(stop), c.passesBefore) << "Line:" << c.line << " counter " << c.counter;
    }
}

TEST_F(ProgramTest, NoCheckWhileTheFlagStaysDown)
{
    // With the pause bit set, any check would pause and sleep; with the flag
    // down none may run, for as many passes as the program runs. The page
    // is made here, as the program's own statement makes it (which then
    // finds it made), so that the test can read the live pixels the
    // program draws, as the display does, and see it run past its first
    // ten thousand passes.
    constexpr uint64_t FlagDownPasses = 10000;
    const PlotBox box = BoxOfFirstPasses(5000, FlagDownPasses);
    ASSERT_LT(box.right, ModelWidth - 1) << "the first passes plot all over the page";
    Gfx_Screen(12, 0, 0, 0, 0, 1);
    const uint8_t* pixels = PagePixels();
    std::vector<uint8_t> seen(ModelWidth * ModelHeight);
    const auto drawnOutside = [&] {
        Page_ReadPixels(pixels, seen.data(), seen.size());
        for (int y = 0; y < ModelHeight; ++y)
            for (int x = 0; x < ModelWidth; ++x)
                if (seen[y * ModelWidth + x] != 0 && !box.Holds(x, y))
                    return true;
        return false;
    };
    PauseFlags.store(1);
    Start(5000);
    EXPECT_TRUE(Test_WaitFor(drawnOutside, TestWaitMs)) << "the program did not draw past its first passes";
    EXPECT_EQ(CountPauseSleeps(), 0);
    // One raise of the flag: the check after the running statement pauses.
    Host_EventFlag.store(1, std::memory_order_release);
    EXPECT_TRUE(Test_WaitFor([] { return CountPauseSleeps() > 0; }, TestWaitMs)) << "the raised flag did not pause";
    const ProgramStop stop = ReportFromPause();
    EXPECT_EQ(FakePlat_Boxes().size(), 1u);
    // colourA wraps every sixteen cycles, so the generator tells how far it
    // drew.
    const uint64_t ran = PassesBefore(stop);
    EXPECT_TRUE(ran != NoPass && ran >= FlagDownPasses) << "the program ran meanwhile";
    ExpectModelAt(stop);
}

TEST(PatternModel, CycleLengthsAndColours)
{
    auto model = std::make_unique<PatternModel>();
    model->plots = nullptr;
    Model_Start(model.get(), 43200.0);
    Model_RunPasses(model.get(), 100000);
    EXPECT_EQ(model->colourA, 0.0f);
    EXPECT_EQ(model->counter, 100000.0f);
    for (int cycle = 1; cycle <= 17; ++cycle) {
        Model_RunPasses(model.get(), 1);
        EXPECT_EQ(model->extent, 0.0f);
        EXPECT_EQ(model->colourA, static_cast<float>(cycle % 16));
        EXPECT_EQ(model->colourB, static_cast<float>((cycle + 8) % 16));
        EXPECT_EQ(model->page[240 * 640 + 320], (cycle + 8) % 16);
        Model_RunPasses(model.get(), 100000);
        EXPECT_EQ(model->colourA, static_cast<float>(cycle % 16));
        EXPECT_EQ(model->counter, 100000.0f);
    }
}

TEST(PatternModel, ClockValues)
{
    EXPECT_EQ(Model_TimerSeconds(55), static_cast<double>(0.054945055f));
    EXPECT_EQ(Model_TimerSeconds(12345678), 12345.6591796875);
    EXPECT_EQ(Model_TimerSeconds(86399999), 86400.0);
    EXPECT_EQ(Model_TimerSeconds(43200000), 43200.0);
}
