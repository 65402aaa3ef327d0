// The real program in a real X server: the window, the picture, the keys,
// closing and signals. Each test starts its own Xvfb and its own scatter and
// stops both by process id.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "demo_process.h"
#include "xvfb.h"
#include "xwindow.h"

// The sixteen default palette colours as the window shows them.
static const std::set<uint32_t> PaletteColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

static void SleepMs(int delayMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
}

class RunningDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Xvfb_Start(&server, 1024, 768)) << "Xvfb did not start";
        // The start-up text screen may or may not be shown first; the launch
        // waits for the 640 by 480 picture.
        DemoProcess demo;
        ASSERT_TRUE(Demo_Launch(server, SCATTER_BINARY, nullptr, &demo)) << "no 640 by 480 window titled Untitled";
        pid = demo.pid;
        window = demo.window;
    }

    void TearDown() override
    {
        if (pid > 0)
            Xvfb_KillProcess(pid);
        Xvfb_Stop(&server);
    }

    bool WaitForSize(int width, int height, int timeoutMs)
    {
        return XWin_WaitForSize(server, window, width, height, timeoutMs);
    }

    XShot Grab(unsigned long target)
    {
        XShot shot;
        EXPECT_TRUE(XWin_Grab(server, target, &shot));
        return shot;
    }

    // Waits for the process to end; returns its exit status, or -1 when it
    // was still running after `timeoutMs` or did not exit normally.
    int WaitForExit(int timeoutMs)
    {
        int status = 0;
        if (!Xvfb_WaitProcess(pid, timeoutMs, &status))
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Pauses, and waits until the picture holds still for the frames that
    // were already on their way.
    void Pause()
    {
        ASSERT_EQ(XWin_Key(server, window, "Pause"), 0);
        SleepMs(300);
    }

    XvfbServer server;
    pid_t pid = -1;
    unsigned long window = 0;
};

TEST_F(RunningDemo, ShowsOnlyPaletteColoursAndKeepsDrawing)
{
    XShot first = Grab(window);
    ASSERT_EQ(first.width, 640);
    ASSERT_EQ(first.height, 480);
    for (uint32_t pixel : first.pixels)
        ASSERT_TRUE(PaletteColours.count(pixel)) << std::hex << pixel;
    SleepMs(100);
    XShot second = Grab(window);
    EXPECT_NE(first.pixels, second.pixels);
}

TEST_F(RunningDemo, PauseHoldsThePictureUntilAnotherKey)
{
    Pause();
    XShot paused = Grab(window);
    SleepMs(1000);
    EXPECT_EQ(paused.pixels, Grab(window).pixels) << "the picture moved while paused";

    // Pause again keeps the pause.
    Pause();
    EXPECT_EQ(paused.pixels, Grab(window).pixels);

    // Any other key resumes.
    ASSERT_EQ(XWin_Key(server, window, "a"), 0);
    SleepMs(300);
    EXPECT_NE(paused.pixels, Grab(window).pixels) << "the picture did not resume";
}

TEST_F(RunningDemo, AltEnterEntersAndLeavesFullScreen)
{
    ASSERT_EQ(XWin_Key(server, window, "alt+Return"), 0);
    // Full screen at the one size the server lists, the picture centred on
    // black.
    EXPECT_TRUE(XWin_WaitForCentredPicture(server, 640, 480, 5000)) << "no centred full-screen picture";

    // The closest 4:3 size is the same list entry, so the next toggle goes
    // back to the window.
    ASSERT_EQ(XWin_Key(server, window, "alt+Return"), 0);
    EXPECT_TRUE(WaitForSize(640, 480, 5000));
    XShot back = Grab(window);
    SleepMs(100);
    EXPECT_NE(back.pixels, Grab(window).pixels) << "not drawing after leaving full screen";
}

TEST_F(RunningDemo, CloseMessageEndsWithStatusZero)
{
    ASSERT_TRUE(XWin_SendDelete(server, window));
    EXPECT_EQ(WaitForExit(1000), 0);
}

TEST_F(RunningDemo, CloseWhilePausedEndsWithStatusZero)
{
    Pause();
    ASSERT_TRUE(XWin_SendDelete(server, window));
    EXPECT_EQ(WaitForExit(1000), 0);
}

struct BreakCase {
    const char* name;
    const char* keys;
    bool pausedFirst;
};

class BreakKeys : public RunningDemo, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakKeys, EndTheProgramWithStatusZero)
{
    if (GetParam().pausedFirst)
        Pause();
    ASSERT_EQ(XWin_Key(server, window, GetParam().keys), 0);
    EXPECT_EQ(WaitForExit(1000), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, BreakKeys,
                         ::testing::Values(BreakCase{"Break", "Break", false},
                                           BreakCase{"CtrlBreak", "ctrl+Pause", false},
                                           BreakCase{"CtrlScrollLock", "ctrl+Scroll_Lock", false},
                                           BreakCase{"BreakWhilePaused", "Break", true},
                                           BreakCase{"CtrlBreakWhilePaused", "ctrl+Pause", true}),
                         [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

class Signals : public RunningDemo, public ::testing::WithParamInterface<int> {};

TEST_P(Signals, EndTheProgramLikeClosingTheWindow)
{
    ASSERT_EQ(kill(pid, GetParam()), 0);
    EXPECT_EQ(WaitForExit(1000), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminal, Signals, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });
