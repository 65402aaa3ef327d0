// The shutdown's stop of the worker threads: the stop request is stored
// before the event flag is raised, and the wait for the program thread
// never hangs: it grants a display-lock request the display can no longer
// grant, it comes before the join, and it leaves for a critical error's
// exit request.
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <unistd.h>
#ifndef _WIN32
#include <csignal>
#include <sys/mman.h>
#endif

#include "app/app.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "host_words.h"
#include "test_wait.h"
#include "platform_fake.h"

using namespace std::chrono_literals;

static std::atomic<int32_t> StatementsAfterModeChange{0};

// The main program's first two statements: the change to mode 12, which
// asks for the display lock, then the ordinary loop.
static int ModeChangeThenLoop(void*)
{
    Gfx_Screen(12, 0, 0, 0, 0, 1);
    Host_Check(2);
    for (int32_t n = 3;; ++n) {
        StatementsAfterModeChange.fetch_add(1);
        std::this_thread::sleep_for(1ms);
        Host_Check(n);
    }
}

TEST(ShutdownWaitTest, GrantsTheDisplayLockTheProgramThreadWaitsFor)
{
    HostWords_Reset();
    Gfx_InitTables();
    Gfx_BuildDefaultPalette();
    Gfx_Screen(0, 0, 0, 0, 0, 1);
    HostThreadsStarted.store(1);

    std::thread program([] { Host_RunProgram(ModeChangeThenLoop, nullptr); });
    ASSERT_TRUE(Test_WaitFor([] { return DisplayLock.load() == 1; }, TestWaitMs));
    ASSERT_TRUE(FakePlat_WaitForSleeps(0, 100)) << "the program thread is not waiting for the lock";
    ASSERT_EQ(DisplayLock.load(), 1) << "nobody grants the lock while the display is gone";

    // What Host_Shutdown does before its wait.
    Host_StopRequest.store(1, std::memory_order_release);
    Host_EventFlag.store(1, std::memory_order_release);
    std::atomic<bool> waited{false};
    std::thread mainThread([&] {
        Host_AwaitProgramReturn();
        waited.store(true);
    });
    bool returned = Test_WaitFor([&] { return waited.load(); }, TestWaitMs);
    if (!returned)
        DisplayLock.store(2);  // free the threads so the test can end
    mainThread.join();
    program.join();
    ASSERT_TRUE(returned) << "the shutdown wait hung on the display lock";

    EXPECT_EQ(Host_ThreadsDone.load() & 1u, 1u);
    EXPECT_EQ(DisplayLock.load(), 0);
    ASSERT_NE(VisiblePage.page, nullptr);
    EXPECT_EQ(VisiblePage.page->width, 640);
    EXPECT_EQ(StatementsAfterModeChange.load(), 0) << "the program ran on past the stop";
    HostThreadsStarted.store(0);
}

// Runs `work` on a thread of its own standing for the main thread; true
// when it returned within the wait. Otherwise `release` frees the threads
// it hangs on, so that the test can end.
static bool ReturnsInTime(const std::function<void()>& work, const std::function<void()>& release)
{
    std::atomic<bool> done{false};
    std::thread mainThread([&] {
        work();
        done.store(true);
    });
    const bool returned = Test_WaitFor([&] { return done.load(); }, TestWaitMs);
    if (!returned)
        release();
    mainThread.join();
    return returned;
}

static bool StopsWorkers(SDL_Thread* program, SDL_Thread* timer, const std::function<void()>& release)
{
    return ReturnsInTime([&] { Host_StopWorkers(program, timer); }, release);
}

// The whole stop, with the worker threads as start-up makes them: the
// program thread waits for the display lock inside its mode change, which
// no display grants any more. Joined before the bounded wait, it would hold
// the main thread for ever.
TEST(ShutdownWaitTest, StopsBothWorkersWhileTheProgramWaitsForTheDisplayLock)
{
    HostWords_Reset();
    Gfx_InitTables();
    Gfx_BuildDefaultPalette();
    Gfx_Screen(0, 0, 0, 0, 0, 1);
    HostThreadsStarted.store(1);
    StatementsAfterModeChange.store(0);
    SDL_Thread* program =
        SDL_CreateThread([](void*) { return Host_RunProgram(ModeChangeThenLoop, nullptr); }, nullptr);
    SDL_Thread* timer = SDL_CreateThread(Host_TimerThread, nullptr);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(Test_WaitFor([] { return DisplayLock.load() == 1; }, TestWaitMs));

    // Freeing the threads lets the test end if the stop hangs.
    ASSERT_TRUE(StopsWorkers(program, timer, [] { DisplayLock.store(2); })) << "the stop hung on a program thread waiting for the display lock";
    EXPECT_EQ(Host_ThreadsDone.load(), 3u);
    EXPECT_EQ(Host_ProgramReturned.load(), 1);
    EXPECT_EQ(StatementsAfterModeChange.load(), 0) << "the program ran on past the stop";
    HostThreadsStarted.store(0);
}

static std::atomic<int32_t> SlowStatementsRun{0};

// Statements of 5 ms each: a stopped program thread returns within one.
static int SlowStatements(void*)
{
    for (int32_t n = 1;; ++n) {
        std::this_thread::sleep_for(5ms);
        SlowStatementsRun.fetch_add(1);
        Host_Check(n);
    }
}

static bool JoinsOrLeaves(SDL_Thread*& program, const std::function<void()>& release)
{
    return ReturnsInTime([&] { Host_JoinReturnedProgram(program); }, release);
}

// An end of the process during the stop (a critical error's exit request
// met in the shutdown's waits) can come while the program thread is on its
// way out: the exit handler waits for it and joins it, rather than leave
// it finished and unjoined.
TEST(ProgramThreadAtExit, JoinsAStoppedProgramThreadOnceItReturns)
{
    HostWords_Reset();
    SlowStatementsRun.store(0);
    SDL_Thread* program = SDL_CreateThread([](void*) { return Host_RunProgram(SlowStatements, nullptr); }, nullptr);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(Test_WaitFor([] { return SlowStatementsRun.load() > 0; }, TestWaitMs));

    Host_RequestStop();
    ASSERT_TRUE(JoinsOrLeaves(program, [] {}));
    EXPECT_EQ(program, nullptr) << "the stopped program thread was left unjoined";
    EXPECT_EQ(Host_ProgramReturned.load(), 1);
    if (program != nullptr)
        SDL_WaitThread(program, nullptr);
}

// A program thread still in our code when the process ends (here waiting
// for a display lock nobody grants) is left running: a join would hold
// the end for ever.
TEST(ProgramThreadAtExit, LeavesAProgramThreadHeldInOurCode)
{
    HostWords_Reset();
    Gfx_InitTables();
    Gfx_BuildDefaultPalette();
    Gfx_Screen(0, 0, 0, 0, 0, 1);
    HostThreadsStarted.store(1);
    SDL_Thread* program =
        SDL_CreateThread([](void*) { return Host_RunProgram(ModeChangeThenLoop, nullptr); }, nullptr);
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(Test_WaitFor([] { return DisplayLock.load() == 1; }, TestWaitMs));

    Host_RequestStop();
    EXPECT_TRUE(JoinsOrLeaves(program, [] { DisplayLock.store(2); })) << "the end waited for a held program thread";
    EXPECT_NE(program, nullptr);
    EXPECT_EQ(Host_ProgramReturned.load(), 0);
    DisplayLock.store(2);
    if (program != nullptr)
        SDL_WaitThread(program, nullptr);
    HostThreadsStarted.store(0);
}

// The user ends the program while the program thread waits in a box that
// nobody will answer (another client hid it): the stop closes the box with
// its close answer, No, and the thread ends in its check.
static int RaiseErrorFive(void*)
{
    Host_RaiseError(5);
    for (int32_t n = 1;; ++n)
        Host_Check(n);
}

TEST(ShutdownWaitTest, ClosesTheDialogTheProgramThreadWaitsIn)
{
    HostWords_Reset();
    FakePlat_Reset();
    std::atomic<int> boxesOpen{0};
    FakePlat_SetBoxHandler([&](const FakeBox&) {
        boxesOpen.fetch_add(1);
        while (!FakePlat_BoxesClosing())
            std::this_thread::sleep_for(1ms);
        return PlatBox_No;
    });
    SDL_Thread* program = SDL_CreateThread([](void*) { return Host_RunProgram(RaiseErrorFive, nullptr); }, nullptr);
    SDL_Thread* timer = SDL_CreateThread(Host_TimerThread, nullptr);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(Test_WaitFor([&] { return boxesOpen.load() == 1; }, TestWaitMs));

    ASSERT_TRUE(StopsWorkers(program, timer, Plat_CloseMessageBoxes)) << "the stop waited for an answer to the dialog";
    EXPECT_EQ(Host_ThreadsDone.load(), 3u);
    EXPECT_EQ(Host_CloseRequest.load(), 1);
    FakePlat_Reset();
}

#ifndef _WIN32
// The first store into the pages of two shared words, caught by making the
// pages read-only: the fault's handler notes the address and lets the store
// through. What it notes lives in a page of its own, apart from the words.
namespace FirstStore {
uintptr_t* noted = nullptr;
uintptr_t pageStart = 0;
size_t pageBytes = 0;

void OnFault(int, siginfo_t* info, void*)
{
    if (noted[0] == 0)
        noted[0] = reinterpret_cast<uintptr_t>(info->si_addr);
    mprotect(reinterpret_cast<void*>(pageStart), pageBytes, PROT_READ | PROT_WRITE);
}

// Runs `work` with the pages of `a` and `b` read-only; returns the address
// of its first store into them (0 for none).
uintptr_t Into(const void* a, const void* b, void (*work)())
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t low = std::min(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
    const uintptr_t high = std::max(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
    pageStart = low & ~(page - 1);
    pageBytes = ((high & ~(page - 1)) - pageStart) + page;
    void* record = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (record == MAP_FAILED)
        return 0;
    noted = static_cast<uintptr_t*>(record);
    noted[0] = 0;
    struct sigaction action {};
    struct sigaction before {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &before);
    mprotect(reinterpret_cast<void*>(pageStart), pageBytes, PROT_READ);
    work();
    mprotect(reinterpret_cast<void*>(pageStart), pageBytes, PROT_READ | PROT_WRITE);
    sigaction(SIGSEGV, &before, nullptr);
    const uintptr_t first = noted[0];
    munmap(record, page);
    return first;
}
}  // namespace FirstStore
#endif

// A program thread that clears the flag in its check between the two stores
// would find no stop request and never look again: the request comes first.
TEST(ShutdownWaitTest, TheStopRequestIsStoredBeforeTheEventFlagIsRaised)
{
#ifdef _WIN32
    GTEST_SKIP() << "the store order is watched through page protection, which this test does on Linux";
#else
    HostWords_Reset();
    const uintptr_t first = FirstStore::Into(&Host_StopRequest, &Host_EventFlag, Host_RequestStop);
    EXPECT_EQ(first, reinterpret_cast<uintptr_t>(&Host_StopRequest))
        << (first == reinterpret_cast<uintptr_t>(&Host_EventFlag) ? "the flag was raised first" : "no store seen");
    EXPECT_EQ(Host_StopRequest.load(), 1);
    EXPECT_EQ(Host_EventFlag.load(), 1);
    HostWords_Reset();
#endif
}

TEST(ShutdownWaitTest, LeavesForTheExitRequestOfACriticalError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HostWords_Reset();
            Host_ExitRequest.store(ExitStatusCriticalError);
            Host_AwaitProgramReturn();  // no program thread ever returns
            _exit(3);
        },
        ::testing::ExitedWithCode(ExitStatusCriticalError), "");
}

// The exit handlers quit the video layer whose ticks the timer thread
// reads: whichever thread raises a critical error, the timer thread has
// returned before they run.
TEST(TimerThreadAtExit, HasReturnedBeforeTheVideoLayerQuits)
{
    for (bool onMainThread : {true, false}) {
        EXPECT_EXIT(
            {
                // Registered first, so it runs last, where SDL_Quit would.
                atexit([] {
                    fprintf(stderr, "video layer quits, timer thread returned=%u\n",
                            (Host_ThreadsDone.load() & 2u) >> 1);
                    _exit(0);
                });
                Host_MarkMainThread();
                FakePlat_SetBoxHandler([](const FakeBox&) { return PlatBox_Ok; });
                if (!Host_StartTimerThread())
                    _exit(4);
                if (onMainThread) {
                    Host_RaiseError(504);
                } else {
                    std::thread worker([] { Host_RaiseError(504); });
                    worker.detach();
                    for (;;) {
                        Host_PollExitRequest();
                        std::this_thread::sleep_for(1ms);
                    }
                }
                _exit(3);
            },
            ::testing::ExitedWithCode(0), "video layer quits, timer thread returned=1")
            << (onMainThread ? "main thread" : "another thread");
    }
}
