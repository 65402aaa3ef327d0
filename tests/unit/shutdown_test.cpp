// The shutdown's wait for the program thread never hangs: it grants a
// display-lock request the display can no longer grant, and it leaves for a
// critical error's exit request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

#include "app/app.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "host_words.h"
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
    ASSERT_TRUE(WaitUntil([] { return DisplayLock.load() == 1; }));
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(DisplayLock.load(), 1) << "nobody grants the lock while the display is gone";

    // What Host_Shutdown does before its wait.
    Host_StopRequest.store(1, std::memory_order_release);
    Host_EventFlag.store(1, std::memory_order_release);
    std::atomic<bool> waited{false};
    std::thread mainThread([&] {
        Host_AwaitProgramReturn();
        waited.store(true);
    });
    bool returned = WaitUntil([&] { return waited.load(); });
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
