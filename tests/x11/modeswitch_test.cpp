// A close or break request that arrives while the video layer opens a new
// video mode is not lost: Alt+Enter, then the close message or Ctrl+Break
// after 0 to 60 ms, fifty times each on one server; every launch must end
// with status 0. The video layer flushes the X events queued on its
// connection while it switches to full screen, and with them, before, a
// close or break sent at that moment. A key typed while the full-screen
// window is mapped, with the pointer over its border and before the
// layer's keyboard grab, went to that window, which asked for no keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "demo_fixture.h"

namespace {

class ModeSwitchRequest : public DemoTest {
protected:
    // Alt+Enter, then the request after 0 to 60 ms, fifty times: every run
    // must end with status 0.
    void EndsTheProgramAtEveryDelay(bool closeMessage)
    {
        constexpr int Runs = 50;
        constexpr int LongestDelayMs = 60;
        // A request that is lost leaves the program running for ever; one
        // that arrives ends it within half a second (a sanitizer build takes
        // longer).
        const int endWaitMs = Demo_Sanitized() ? DemoExitWaitMs : 5000;
        int ended = 0;
        std::string lost;
        for (int run = 0; run < Runs; ++run) {
            const int delayMs = run * LongestDelayMs / (Runs - 1);
            ASSERT_TRUE(Launch(SCATTER_BINARY)) << "run " << run << ": no 640 by 480 window";
            const std::string id = std::to_string(demo.window);
            // Without a window manager the keyboard goes where the pointer is.
            ASSERT_EQ(Xvfb_Run(server, "xdotool mousemove --window " + id + " 20 20"), 0);
            char delay[16];
            snprintf(delay, sizeof delay, "%.3f", delayMs / 1000.0);
            if (closeMessage) {
                ASSERT_EQ(Xvfb_Run(server, "xdotool key alt+Return sleep " + std::string(delay)), 0);
                ASSERT_TRUE(XWin_SendDelete(server, demo.window));
            } else {
                ASSERT_EQ(Xvfb_Run(server, "xdotool key alt+Return sleep " + std::string(delay) + " key ctrl+Pause"),
                          0);
            }
            const std::string outcome = Demo_Outcome(&demo, endWaitMs);
            if (outcome == "exit 0")
                ++ended;
            else
                lost += "  " + std::to_string(delayMs) + " ms: " + outcome + "\n";
        }
        EXPECT_EQ(ended, Runs) << "not ended with 0 after a request at:\n" << lost;
    }
};

TEST_F(ModeSwitchRequest, CloseMessageEndsTheProgramAtEveryDelay)
{
    EndsTheProgramAtEveryDelay(true);
}

TEST_F(ModeSwitchRequest, CtrlBreakEndsTheProgramAtEveryDelay)
{
    EndsTheProgramAtEveryDelay(false);
}

}  // namespace
