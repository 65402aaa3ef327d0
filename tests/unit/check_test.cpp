// The statement check: pausing, ending the program thread, the error dialog
// from the check, and what the check dispatches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <thread>

#include "host/host.h"
#include "host_words.h"
#include "test_wait.h"
#include "platform_fake.h"

using namespace std::chrono_literals;

// Runs the statement check in two ways: directly on the test's thread, or from a looping program
// on a second thread. The two sides share the host's atomic words, and the tests judge the check
// by these words, by the statement last reached and by the sleeps and message boxes the fake
// platform recorded. A looping program ends only after a stop request, so a test that starts one
// has to stop and join it, with the fixture's teardown as the fallback. The length of a recorded
// sleep tells where the thread waits: 10 ms in a pause, 16 ms when it is held at its end.
static bool SleptFor(uint32_t delayMs)
{
    for (uint32_t slept : FakePlat_Sleeps()) {
        if (slept == delayMs)
            return true;
    }
    return false;
}

// A stand-in main program: statement n marks itself reached, takes a
// millisecond and is followed by its check.
static std::atomic<int32_t> Reached{0};

static int StatementLoop(void*)
{
    // The loop has no way out of its own; it ends when a check does not come back. Reached is
    // stored before the check, so a value of 1 means that the first check has not let the program
    // go on.
    for (int32_t n = 1;; ++n) {
        Reached.store(n);
        std::this_thread::sleep_for(1ms);
        Host_Check(n);
    }
}

// Sets a timer record that is pending, as the timer thread leaves it.
static void SetPendingTimer(int32_t index, uint8_t activeState)
{
    TimerRecord& record = TimerTable[index];
    // Cleared first, so that nothing of an earlier record remains. A dispatch shows as eventState
    // going from 1 to 0.
    record = TimerRecord{};
    record.allocated = 1;
    record.handlerId = 3;
    record.activeState = activeState;
    record.eventState = 1;
    record.interval = 1.0;
}

class CheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostWords_Reset();
        HostWords_MakeTimerTable(4);
        Reached.store(0);
    }

    void TearDown() override
    {
        // Reached with a live thread when an assertion left the test early. Destroying a joinable
        // std::thread would end the whole test process.
        if (program.joinable()) {
            Host_StopRequest.store(1);
            Host_EventFlag.store(1);
            program.join();
        }
    }

    void StartProgram()
    {
        program = std::thread([this] { result = Host_RunProgram(StatementLoop, nullptr); });
    }

    // Asks the program thread to stop, as the shutdown does, and expects it
    // to return from its entry function after ending in Host_EndProgram.
    void StopAndExpectEnded()
    {
        Host_StopRequest.store(1, std::memory_order_release);
        Host_EventFlag.store(1, std::memory_order_release);
        ASSERT_TRUE(Test_WaitFor([] { return Host_ProgramReturned.load() == 1; }, TestWaitMs));
        program.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Host_ThreadsDone.load() & 1u, 1u);
    }

    std::thread program;
    // Starts at -1 so that the expected 0 proves the entry function returned.
    int result = -1;
};

TEST_F(CheckTest, CheckWithNothingToDoClearsTheFlagAndDispatchesOnlyActivePendingTimers)
{
    SetPendingTimer(1, 1);  // on and pending: dispatched
    SetPendingTimer(2, 2);  // stopped: noted, never dispatched
    // The copy is active and pending like timer 1 and differs only in its handler, so that alone
    // must keep it from being dispatched.
    TimerTable[3] = TimerTable[1];
    TimerTable[3].handlerId = 0;  // no handler: not a live timer
    Host_EventFlag.store(1);

    // Called directly, with no program thread: by the next line the check is over and its effects
    // can be read.
    Host_CheckStatement(4);

    EXPECT_EQ(Host_EventFlag.load(), 0);
    EXPECT_EQ(TimerTable[1].eventState, 0);
    EXPECT_EQ(TimerTable[2].eventState, 1);
    EXPECT_EQ(TimerTable[3].eventState, 1);
    EXPECT_TRUE(FakePlat_Sleeps().empty());
    EXPECT_TRUE(FakePlat_Boxes().empty());
}

TEST_F(CheckTest, PendingErrorIsReportedWithTheStatementNumberAndNothingIsDispatched)
{
    // This timer would be dispatched by an ordinary check, so its unchanged state shows that the
    // reporting check stopped short of the timers.
    SetPendingTimer(1, 1);
    bool dialogOpenDuringBox = false;
    FakePlat_SetBoxHandler([&](const FakeBox&) {
        // Has to be read inside the handler, as the word is back at 0 once the check returns.
        dialogOpenDuringBox = Host_DialogOpen.load() == 1;
        return PlatBox_Yes;
    });
    Host_RaiseError(5);

    Host_CheckStatement(17);

    std::vector<FakeBox> boxes = FakePlat_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Line:17\nIllegal function call\nContinue?");
    EXPECT_EQ(boxes[0].caption, "Unhandled Error #5");
    EXPECT_EQ(boxes[0].buttons, PlatBox_YesNo);
    EXPECT_TRUE(dialogOpenDuringBox);
    EXPECT_EQ(Host_DialogOpen.load(), 0);
    EXPECT_EQ(Host_PendingError.load(), 0);
    // The line number outlasts the error it belonged to.
    EXPECT_EQ(Host_ErrorLine.load(), 17u);
    EXPECT_EQ(Host_CloseRequest.load(), 0);
    EXPECT_EQ(TimerTable[1].eventState, 1) << "the reporting check dispatched a timer";
}

// An error that another thread raises while the dialog of the first one is
// open finds that error still pending and is dropped: after Yes nothing is
// pending, and no second dialog follows.
TEST_F(CheckTest, AnErrorRaisedWhileTheDialogIsOpenIsDropped)
{
    FakePlat_SetBoxHandler([](const FakeBox&) {
        // Joined before the answer is given, so the second error surely falls within the time the
        // dialog is open.
        std::thread([] { Host_RaiseError(6); }).join();
        return PlatBox_Yes;
    });
    Host_RaiseError(5);
    Host_CheckStatement(17);
    EXPECT_EQ(Host_PendingError.load(), 0) << "the later error is pending";
    EXPECT_EQ(Host_EventFlag.load(), 0);

    // Raised by hand to give the second check a reason to look; an error 6 left behind would now
    // add a second box.
    Host_EventFlag.store(1);
    Host_CheckStatement(18);
    const std::vector<FakeBox> boxes = FakePlat_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Unhandled Error #5");
}

TEST_F(CheckTest, AnswersOtherThanNoDropTheErrorAndOnlyYesRestoresTheWindow)
{
    struct Case {
        PlatBoxAnswer answer;
        int32_t restoreWindow;
    };
    const Case cases[] = {{PlatBox_Yes, 1}, {PlatBox_NotShown, 0}, {PlatBox_Ok, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        HostWords_Reset();
        FakePlat_SetBoxHandler([&](const FakeBox&) { return c.answer; });
        Host_RaiseError(11);
        Host_CheckStatement(2);
        EXPECT_EQ(FakePlat_Boxes().size(), 1u);
        EXPECT_EQ(Host_PendingError.load(), 0);
        EXPECT_EQ(Host_RetakeFullScreen.load(), c.restoreWindow);
        EXPECT_EQ(Host_CloseRequest.load(), 0);
    }
}

TEST_F(CheckTest, PauseHoldsTheThreadUntilTheFlagsClearThenTheNextStatementRuns)
{
    PauseFlags.store(1);
    Host_EventFlag.store(1);
    StartProgram();
    ASSERT_TRUE(Test_WaitFor([] { return SleptFor(10); }, TestWaitMs)) << "the check did not pause";
    ASSERT_TRUE(FakePlat_WaitForSleeps(10, 3)) << "the pause wait did not go on";
    EXPECT_EQ(Reached.load(), 1) << "a statement ran while paused";
    // The display may take the page as settled while the pause lasts.
    const uint32_t firstPause = Host_ProgramParked.load();
    EXPECT_NE(firstPause, 0u);

    PauseFlags.fetch_and(static_cast<uint8_t>(~1u));
    EXPECT_TRUE(Test_WaitFor([] { return Reached.load() >= 2; }, TestWaitMs));
    EXPECT_EQ(Host_ProgramParked.load(), 0u) << "the statements after a pause run as parked";

    // A second pause is a new value: the display compares the page again.
    const int32_t reached = Reached.load();
    PauseFlags.store(1);
    Host_EventFlag.store(1);
    ASSERT_TRUE(Test_WaitFor([] { return Host_ProgramParked.load() != 0; }, TestWaitMs)) << "the check did not pause again";
    EXPECT_NE(Host_ProgramParked.load(), firstPause);
    EXPECT_LE(Reached.load(), reached + 1);
    PauseFlags.store(0);
    StopAndExpectEnded();
}

TEST_F(CheckTest, StopRequestEndsAThreadThatIsPaused)
{
    PauseFlags.store(1);
    Host_EventFlag.store(1);
    StartProgram();
    ASSERT_TRUE(Test_WaitFor([] { return SleptFor(10); }, TestWaitMs));

    StopAndExpectEnded();
    EXPECT_EQ(Reached.load(), 1) << "the paused thread ran on instead of ending";
    EXPECT_EQ(PauseFlags.load(), 1);
}

TEST_F(CheckTest, StopRequestEndsTheThreadAtAnOrdinaryCheck)
{
    StartProgram();
    ASSERT_TRUE(Test_WaitFor([] { return Reached.load() >= 3; }, TestWaitMs));
    int32_t reachedAtStop = Reached.load();

    StopAndExpectEnded();
    EXPECT_LE(Reached.load(), reachedAtStop + 1) << "statements ran after the stop check";
}

TEST_F(CheckTest, AnswerNoRequestsCloseAndTheThreadEndsOnlyOnceStopIsRequested)
{
    FakePlat_SetBoxHandler([](const FakeBox&) { return PlatBox_No; });
    Host_RaiseError(5);
    StartProgram();
    ASSERT_TRUE(Test_WaitFor([] { return Host_CloseRequest.load() == 1; }, TestWaitMs));
    ASSERT_TRUE(Test_WaitFor([] { return (Host_ThreadsDone.load() & 1u) != 0; }, TestWaitMs));
    EXPECT_EQ(Host_RetakeFullScreen.load(), 0);
    EXPECT_EQ(Host_DialogOpen.load(), 0);

    // Held in Host_EndProgram until the main thread starts the shutdown.
    ASSERT_TRUE(FakePlat_WaitForSleeps(16, 3)) << "not waiting in Host_EndProgram";
    EXPECT_EQ(Host_ProgramReturned.load(), 0);

    StopAndExpectEnded();
    EXPECT_EQ(Reached.load(), 1);
    ASSERT_EQ(FakePlat_Boxes().size(), 1u);
    EXPECT_EQ(FakePlat_Boxes()[0].text, "Line:1\nIllegal function call\nContinue?");
}

// The error dialog's text is the program thread's only heap use: with no
// room for it the thread once aborted the process.
TEST_F(CheckTest, AHeapWithNoRoomEndsTheThreadAndAsksForTheOutOfMemoryStatus)
{
    // The box stands for any allocation of the report: its text is built
    // before it, its tables inside it.
    FakePlat_SetBoxHandler([](const FakeBox&) -> PlatBoxAnswer { throw std::bad_alloc(); });
    Host_RaiseError(5);
    int returned = -1;
    std::thread program([&] { returned = Host_RunProgram(StatementLoop, nullptr); });
    program.join();
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(Host_ExitRequest.load(), ExitStatusOutOfMemory);
    EXPECT_EQ(Host_ProgramReturned.load(), 1);
    EXPECT_EQ(Host_ThreadsDone.load() & 1u, 1u) << "the shutdown would wait for the thread's bit";
    FakePlat_SetBoxHandler(nullptr);
}

TEST_F(CheckTest, AProgramBodyThatReturnsStillCountsAsEnded)
{
    // The body's 7 is dropped in favour of 0. It runs on the test's own thread with no stop
    // request, so the call must come back without being held.
    int returned = Host_RunProgram([](void*) { return 7; }, nullptr);
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(Host_ProgramReturned.load(), 1);
    EXPECT_EQ(Host_ThreadsDone.load() & 1u, 1u);
}
