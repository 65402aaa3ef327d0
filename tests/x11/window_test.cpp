// The real program in a real X server: the window, the picture, the keys,
// closing and signals, and the window's place under a window manager. Each
// test starts its own Xvfb and its own scatter (and window manager) and
// stops them by process id.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "demo_fixture.h"
#include "sdl_library.h"

// The sixteen default palette colours as the window shows them.
static const std::set<uint32_t> PaletteColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

class RunningDemo : public DemoTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DemoTest::SetUp());
        // The start-up text screen may or may not be shown first; the launch
        // waits for the 640 by 480 picture.
        ASSERT_TRUE(Launch(SCATTER_BINARY)) << "no 640 by 480 window titled Untitled";
    }

    // Pauses, and waits until the picture holds still for the frames that
    // were already on their way; that picture goes to `shot`.
    void Pause(XShot* shot)
    {
        ASSERT_EQ(Key("Pause"), 0);
        ASSERT_TRUE(WaitForStillPicture(shot)) << "the picture did not hold still after Pause";
    }
};

TEST_F(RunningDemo, ShowsOnlyPaletteColoursAndKeepsDrawing)
{
    XShot first = Grab(demo.window);
    ASSERT_EQ(first.width, 640);
    ASSERT_EQ(first.height, 480);
    for (uint32_t pixel : first.pixels)
        ASSERT_TRUE(PaletteColours.count(pixel)) << std::hex << pixel;
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "the picture does not change";
}

TEST_F(RunningDemo, PauseHoldsThePictureUntilAnotherKey)
{
    XShot paused;
    ASSERT_NO_FATAL_FAILURE(Pause(&paused));
    // A second's frames: a drawing program would have shown its points.
    ASSERT_TRUE(WaitForFramesBegun(30));
    EXPECT_EQ(paused.pixels, Grab(demo.window).pixels) << "the picture moved while paused";

    // Pause again keeps the pause: the key is taken by the next event pass,
    // within two frames, and a resumed program would show its points by the
    // frames after.
    ASSERT_EQ(Key("Pause"), 0);
    ASSERT_TRUE(WaitForFramesBegun(10));
    EXPECT_EQ(paused.pixels, Grab(demo.window).pixels) << "the second Pause resumed the program";

    // Any other key resumes.
    ASSERT_EQ(Key("a"), 0);
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "the picture did not resume";
}

TEST_F(RunningDemo, AltEnterEntersAndLeavesFullScreen)
{
    ASSERT_EQ(Key("alt+Return"), 0);
    // Full screen at the one size the server lists, the picture centred on
    // black.
    EXPECT_TRUE(XWin_WaitForCentredPicture(server, 640, 480, DemoStateWaitMs)) << "no centred full-screen picture";

    // The closest 4:3 size is the same list entry, so the next toggle goes
    // back to the window.
    ASSERT_EQ(Key("alt+Return"), 0);
    EXPECT_TRUE(WaitForSize(640, 480));
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "not drawing after leaving full screen";
}

// How the program is asked to end: the window's close message, or break
// keys (null: the close message), with the program paused first or not.
struct EndCase {
    const char* name;
    const char* keys;
    bool pausedFirst;
};

class EndRequest : public RunningDemo, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndRequest, EndsTheProgramWithStatusZero)
{
    XShot paused;
    if (GetParam().pausedFirst) {
        ASSERT_NO_FATAL_FAILURE(Pause(&paused));
    }
    if (GetParam().keys == nullptr)
        ASSERT_TRUE(XWin_SendDelete(server, demo.window));
    else
        ASSERT_EQ(Key(GetParam().keys), 0);
    // How soon it ends is the ending test's to bound (it runs alone); here
    // the deadline only catches a program that does not end.
    EXPECT_EQ(ExitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, EndRequest,
                         ::testing::Values(EndCase{"CloseMessage", nullptr, false},
                                           EndCase{"CloseMessageWhilePaused", nullptr, true},
                                           EndCase{"Break", "Break", false},
                                           EndCase{"CtrlBreak", "ctrl+Pause", false},
                                           EndCase{"CtrlScrollLock", "ctrl+Scroll_Lock", false},
                                           EndCase{"BreakWhilePaused", "Break", true},
                                           EndCase{"CtrlBreakWhilePaused", "ctrl+Pause", true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

class Signals : public RunningDemo, public ::testing::WithParamInterface<int> {};

TEST_P(Signals, EndTheProgramLikeClosingTheWindow)
{
    ASSERT_EQ(kill(demo.pid, GetParam()), 0);
    EXPECT_EQ(ExitStatus(), 0);
}

// SIGHUP, the terminal closed, ends it as SIGTERM does; it once ended the
// process by the signal.
INSTANTIATE_TEST_SUITE_P(Terminal, Signals, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT    ? "Interrupt"
                                                : info.param == SIGTERM ? "Terminate"
                                                                        : "HangUp");
                         });

// A request to end from the terminal while the X server is stopped (a hung
// remote link looks the same): the main thread is then held in a request to
// the server, a frame's sync while drawing, the key-state read while the
// window lacks the keyboard, and the end once waited for the server to
// resume. It must end with 0 while the server stays stopped; the server
// resumes only when the case is over. The wait only tells a hang from a
// loaded machine; how fast it ends is measured apart (under a second).
struct StoppedServerCase {
    const char* name;
    int signal;
    bool pausedWithoutKeyboard;
};

class StoppedServer : public RunningDemo, public ::testing::WithParamInterface<StoppedServerCase> {};

TEST_P(StoppedServer, ASignalEndsTheProgramWithZero)
{
    if (GetParam().pausedWithoutKeyboard) {
        XShot paused;
        ASSERT_NO_FATAL_FAILURE(Pause(&paused));
        // No window manager: the keyboard follows the pointer.
        ASSERT_EQ(Xvfb_Run(server, "xdotool mousemove 1000 700"), 0);
    }
    ASSERT_TRUE(WaitForFramesBegun(4));
    XvfbHeld held;
    ASSERT_TRUE(Xvfb_Hold(server, &held));
    // A few passes, so that the main thread meets the stopped server.
    Demo_SleepMs(200);
    ASSERT_EQ(kill(demo.pid, GetParam().signal), 0);
    EXPECT_EQ(ExitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminal, StoppedServer,
                         ::testing::Values(StoppedServerCase{"TerminateWhileDrawing", SIGTERM, false},
                                           StoppedServerCase{"InterruptWhileDrawing", SIGINT, false},
                                           StoppedServerCase{"TerminatePausedWithoutKeyboard", SIGTERM, true},
                                           StoppedServerCase{"HangUpPausedWithoutKeyboard", SIGHUP, true}),
                         [](const ::testing::TestParamInfo<StoppedServerCase>& info) {
                             return std::string(info.param.name);
                         });

// The picture at screen depths whose channels are not the window's own 8
// bits: 16 (5-6-5) and 30 (10 bits each). Each of the sixteen palette
// colours must be there, told apart; a 30-bit screen once showed black and
// three reds. A 16-bit screen cannot show 0x55 exactly, so a pixel counts as
// the palette colour within a few levels of it.
class ScreenDepth : public DemoTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Xvfb_Start(&server, 1024, 768, GetParam())) << "Xvfb did not start at depth " << GetParam();
        ASSERT_TRUE(Launch(SCATTER_BINARY)) << "no 640 by 480 window titled Untitled";
    }

    // The palette colours the screenshot shows; -1 when a pixel is none of
    // them.
    static int PaletteColoursShown(const XShot& shot)
    {
        std::set<uint32_t> seen;
        for (uint32_t pixel : shot.pixels) {
            bool known = false;
            for (uint32_t colour : PaletteColours) {
                bool near = true;
                for (int shift : {0, 8, 16}) {
                    const int difference = int((pixel >> shift) & 0xFF) - int((colour >> shift) & 0xFF);
                    near = near && difference >= -4 && difference <= 4;
                }
                if (near) {
                    seen.insert(colour);
                    known = true;
                    break;
                }
            }
            if (!known)
                return -1;
        }
        return int(seen.size());
    }

    // Whether `target` (the whole screen for 0) shows all sixteen colours
    // within the state wait, the picture's colours having been drawn by
    // then; the last count goes to `shown`.
    bool ShowsSixteen(unsigned long target, int* shown)
    {
        return Test_WaitFor(
            [&] {
                *shown = PaletteColoursShown(Grab(target));
                return *shown == 16;
            },
            DemoStateWaitMs, 200);
    }
};

TEST_P(ScreenDepth, ShowsAllSixteenColoursInTheWindowAndInFullScreen)
{
    int shown = 0;
    EXPECT_TRUE(ShowsSixteen(demo.window, &shown)) << "the window shows " << shown << " palette colours";
    // The compatibility library asks a window manager for full screen, and
    // the test's server runs none: there the window is the whole proof.
    if (SdlLibrary_Running().compatibility)
        return;
    ASSERT_EQ(Key("alt+Return"), 0);
    ASSERT_TRUE(XWin_WaitForCentredPicture(server, 640, 480, DemoStateWaitMs)) << "no full screen";
    EXPECT_TRUE(ShowsSixteen(0, &shown)) << "full screen shows " << shown << " palette colours";
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenDepth, ::testing::Values(16, 30),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Bits" + std::to_string(info.param);
                         });

// Under a window manager (openbox, which frames and places its windows),
// with a home of its own for the log it keeps.
class ManagedWindow : public DemoTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DemoTest::SetUp());
        char pattern[] = "/tmp/scatter-wm-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        managerHome = pattern;
        const std::string home = "HOME=" + managerHome;
        const std::string cache = "XDG_CACHE_HOME=" + managerHome + "/cache";
        const std::string config = "XDG_CONFIG_HOME=" + managerHome + "/config";
        const char* argv[] = {"/usr/bin/env", home.c_str(), cache.c_str(), config.c_str(),
                              "openbox",      "--sm-disable", nullptr};
        managerPid = Xvfb_Spawn(server, argv, nullptr, "/dev/null", "/dev/null");
        ASSERT_GT(managerPid, 0);
        const bool managed = Test_WaitFor(
            [&] { return Xvfb_Run(server, "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'") == 0; },
            DemoStateWaitMs, 50);
        ASSERT_TRUE(managed) << "openbox did not start (scripts/setup.sh installs it)";
        ASSERT_TRUE(Launch(SCATTER_BINARY)) << "no 640 by 480 window titled Untitled";
    }

    void TearDown() override
    {
        Demo_Kill(&demo);
        if (managerPid > 0)
            Xvfb_KillProcess(managerPid);
        DemoTest::TearDown();
        if (!managerHome.empty())
            std::filesystem::remove_all(managerHome);
    }

    // The window's place on the screen; false when it is gone.
    bool Place(int* x, int* y)
    {
        int width = 0;
        int height = 0;
        return XWin_Geometry(server, demo.window, x, y, &width, &height);
    }

    std::string managerHome;
    pid_t managerPid = -1;
};

// Moved away from where the window manager placed it, then to full screen
// and back: the window stands where it stood. The video layer's full-screen
// mode puts the window in the screen's top-left corner, and left it there.
TEST_F(ManagedWindow, AltEnterTwiceBringsItBackWhereItStood)
{
    int placedX = 0;
    int placedY = 0;
    ASSERT_TRUE(Place(&placedX, &placedY));
    ASSERT_EQ(Xvfb_Run(server, "xdotool windowmove " + std::to_string(demo.window) + " 300 200"), 0);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(Test_WaitFor([&] { return Place(&x, &y) && (x != placedX || y != placedY); }, DemoStateWaitMs, 20))
        << "the window did not move from (" << placedX << ", " << placedY << ")";
    const int beforeX = x;
    const int beforeY = y;

    ASSERT_EQ(Key("alt+Return"), 0);
    if (SdlLibrary_Running().compatibility) {
        // The compatibility library asks the window manager for full
        // screen, which makes the window the screen's size, the picture
        // scaled over it.
        ASSERT_TRUE(WaitForSize(1024, 768)) << "no full screen (" << SdlLibrary_Running().name << ")";
    } else {
        ASSERT_TRUE(XWin_WaitForCentredPicture(server, 640, 480, DemoStateWaitMs)) << "no centred full-screen picture";
    }
    ASSERT_EQ(Key("alt+Return"), 0);
    ASSERT_TRUE(WaitForSize(640, 480));
    EXPECT_TRUE(Test_WaitFor([&] { return Place(&x, &y) && x == beforeX && y == beforeY; }, DemoStateWaitMs, 20))
        << "at (" << x << ", " << y << "), not at (" << beforeX << ", " << beforeY << ") where it stood";
    EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "not drawing after leaving full screen";
}
