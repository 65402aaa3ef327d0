// A close or break request that arrives while the video layer opens a new
// video mode is not lost: Alt+Enter, then the close message or Ctrl+Break
// after 0 to 60 ms, fifty times each on one server (twenty in the sanitizer
// builds, which look along the same paths for memory errors and races, not
// for lost requests); every launch must end with status 0. The video layer
// flushes the X events queued on its connection while it switches to full
// screen, and with them, before, a close or break sent at that moment. A
// key typed while the full-screen window is mapped, with the pointer over
// its border and before the layer's keyboard grab, went to that window,
// which asked for no keys.
//
// The close message goes to the window itself and must never be lost. A
// key goes where the server routes it: without a window manager, to the
// window under the pointer, and for a moment while the video layer moves
// its window into the full-screen one that is the root window, whose keys
// reach no client. So a few Ctrl+Break presses of fifty may still be lost
// there (1 to 4 seen on a loaded machine, more in the slower sanitizer
// builds; 9 to 16 before the full-screen window took keys).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "demo_fixture.h"

namespace {

class ModeSwitchRequest : public DemoTest {
protected:
    // Alt+Enter, then the request after 0 to 60 ms, fifty times (twenty in
    // a sanitizer build): all runs but `allowedLost` in fifty, scaled to the
    // runs made, must end with status 0.
    void EndsTheProgramAtEveryDelay(bool closeMessage, int allowedLost)
    {
        const int runs = Demo_Sanitized() ? 20 : 50;
        allowedLost = allowedLost * runs / 50;
        constexpr int LongestDelayMs = 60;
        // A request that is lost leaves the program running for ever; one
        // that arrives ends it within half a second (a sanitizer build
        // takes longer, the slowest seen under load 0.7 s). A lost close
        // message fails the test, so it is waited for as long as any exit;
        // each lost Ctrl+Break costs the wait.
        const int endWaitMs = closeMessage ? DemoExitWaitMs : 5000;
        int ended = 0;
        std::string lost;
        for (int run = 0; run < runs; ++run) {
            const int delayMs = run * LongestDelayMs / (runs - 1);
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
        EXPECT_GE(ended, runs - allowedLost) << "not ended with 0 after a request at:\n" << lost;
        printf("%s: %d of %d ended with 0\n", closeMessage ? "close message" : "Ctrl+Break", ended, runs);
    }
};

TEST_F(ModeSwitchRequest, CloseMessageEndsTheProgramAtEveryDelay)
{
    EndsTheProgramAtEveryDelay(true, 0);
}

TEST_F(ModeSwitchRequest, CtrlBreakEndsTheProgramAtEveryDelay)
{
    EndsTheProgramAtEveryDelay(false, Demo_Sanitized() ? 15 : 5);
}

}  // namespace
