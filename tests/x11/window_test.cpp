// The real program in a real X server: the window, the picture, the keys,
// closing and signals. Each test starts its own Xvfb and its own scatter and
// stops both by process id.
#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include "demo_fixture.h"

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

INSTANTIATE_TEST_SUITE_P(Terminal, Signals, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });
