// The event pass's own steps around the window: key repeat following the
// focus, and making room for a message box opened from another thread while
// the window is in full screen, by each platform's rule; and the error
// report's side of that hand-over. On the video layer's dummy driver.
#include <gtest/gtest.h>

#include "display_fixture.h"

using EventPassTest = DisplayTest;

namespace {

struct Repeat {
    int delayMs;
    int intervalMs;
};

Repeat KeyRepeat()
{
    Repeat repeat{};
    SDL_GetKeyRepeat(&repeat.delayMs, &repeat.intervalMs);
    return repeat;
}

}  // namespace

TEST_F(EventPassTest, KeyRepeatIsOnOnlyWithTheFocusOnAWindowNotMinimised)
{
    SDL_EnableKeyRepeat(500, 30);
    KeyRepeatOn = true;
    struct Step {
        Uint8 state;
        bool repeat;
    };
    const Step steps[] = {
        {SDL_APPACTIVE | SDL_APPMOUSEFOCUS, false},  // the keyboard went elsewhere
        {SDL_APPACTIVE | SDL_APPINPUTFOCUS, true},
        {SDL_APPINPUTFOCUS, false},                   // minimised
        {0, false},
        {SDL_APPACTIVE | SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS, true},
        {SDL_APPACTIVE | SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.state));
        EventLoop_FollowFocus(step.state);
        EXPECT_EQ(KeyRepeatOn, step.repeat);
        const Repeat repeat = KeyRepeat();
        EXPECT_EQ(repeat.delayMs, step.repeat ? 500 : 0);
        EXPECT_EQ(repeat.intervalMs, step.repeat ? 30 : 0);
    }
}

// Where a box needs the window out of full screen (X11), the window leaves
// it while the box is open and takes the same mode up again after Yes.
// Where it does not (Windows), the window stays in full screen throughout
// and the pass asks for no change.
TEST_F(EventPassTest, FullScreenMakesRoomForABoxOnlyWhereThePlatformNeedsIt)
{
    for (bool needed : {true, false}) {
        SCOPED_TRACE(needed ? "X11" : "Windows");
        HostWords_Reset();
        Host_PrepareTables();
        FakePlat_SetBoxNeedsWindowedScreen(needed);
        SetFullScreenModes({{1024, 768}, {800, 600}, {640, 480}});
        SelectMode(12);
        FullScreenToggles.store(1);
        EventLoop_Pass();  // a frame pass: into full screen
        ASSERT_EQ(FullScreenMode.load(), 1);

        Host_DialogOpen.store(1);
        for (int pass = 0; pass < 4; ++pass)
            EventLoop_Pass();
        EXPECT_EQ(FullScreenMode.load(), needed ? 0 : 1);
        EXPECT_EQ(IsFullScreenSurface(), !needed);

        // Yes, as the error report answers it on each platform.
        if (needed)
            Host_RetakeFullScreen.store(1);
        Host_DialogOpen.store(0);
        for (int pass = 0; pass < 4; ++pass)
            EventLoop_Pass();
        EXPECT_EQ(FullScreenMode.load(), 1);
        EXPECT_TRUE(IsFullScreenSurface());
        EXPECT_EQ(FullScreenRequest.load(), -1);
        EXPECT_EQ(Host_RetakeFullScreen.load(), 0);
    }
}

// The report's side: after Yes, a window that left full screen is handed
// back to the main thread (X11); a window that stayed in full screen is
// shown again maximised (Windows), and only that one. Other answers
// restore nothing.
TEST_F(EventPassTest, AfterYesTheReportRestoresTheWindowByThePlatformsRule)
{
    struct Case {
        const char* name;
        bool needed;
        int32_t fullScreenMode;
        PlatBoxAnswer answer;
        int32_t restoreWindow;
        int shownMaximised;
    };
    const Case cases[] = {
        {"X11, Yes in full screen", true, 1, PlatBox_Yes, 1, 0},
        {"Windows, Yes in full screen", false, 2, PlatBox_Yes, 0, 1},
        {"Windows, Yes over a window", false, 0, PlatBox_Yes, 0, 0},
        {"Windows, box not shown", false, 1, PlatBox_NotShown, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostWords_Reset();
        FakePlat_SetBoxNeedsWindowedScreen(c.needed);
        FakePlat_SetBoxHandler([&](const FakeBox&) { return c.answer; });
        FullScreenMode.store(c.fullScreenMode);
        Host_RaiseError(5);
        Host_CheckStatement(3);
        EXPECT_EQ(Host_PendingError.load(), 0);
        EXPECT_EQ(Host_RetakeFullScreen.load(), c.restoreWindow);
        EXPECT_EQ(FakePlat_WindowsShownMaximised(), c.shownMaximised);
    }
    FullScreenMode.store(0);
}
