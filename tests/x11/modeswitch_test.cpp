// A close or break request that arrives while the video layer opens a new
// video mode is not lost. The video layer flushes the X events queued on its
// connection while it switches to full screen, and with them, before, a
// close or break sent at that moment. A key typed while the full-screen
// window is mapped, with the pointer over its border and before the layer's
// keyboard grab, went to that window, which asked for no keys.
//
// The probe's close_in_mode_switch fault sends the close message from inside
// the switch to full screen, so that one run meets the flush. Beside it,
// Alt+Enter and then the close message or Ctrl+Break after 0 to 60 ms,
// fifty times each on one server (twenty in the sanitizer builds, which look
// along the same paths for memory errors and races, not for lost requests),
// reach the other moments of the switch: the layer's own event pump as the
// full-screen window is mapped and takes the focus.
//
// The close message goes to the window itself and must never be lost: the
// sweep proves it at the moments the seam does not reach, and a correct
// program meets it in every run. A key goes where the server routes it:
// without a window manager, to the window under the pointer, and for a
// moment while the video layer moves its window into the full-screen one
// that is the root window, whose keys reach no client, or, some 10 to 25 ms
// after Alt+Enter, no window at all. No seam can type a key inside the
// switch, so only the sweep shows that a Ctrl+Break typed there which
// reaches the program ends it. Its verdict counts only the runs where the
// keys did reach it: the test watches the root window for keys, and reads
// the program's key history. A Ctrl+Break the server sent to the root
// window was never the program's to take; nor was one whose Ctrl press
// never reached the program (the Pause alone pauses it, as a plain Pause
// should), nor one whose Break's press and release never reached it while
// the Ctrl around them did, nor one of which no key reached it at all.
// Those are the server's, however many there
// are, and printed with each run's key events; every other run must end
// with status 0, which a correct program always does.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <string>
#include <vector>

#include "demo_fixture.h"
#include "display/display_internal.h"
#include "display/key_codes.h"
#include "process_memory.h"

namespace {

// The keys the server routes to the root window, which no client of ours
// takes: a watcher of its own on the test's server.
class RootKeys {
public:
    explicit RootKeys(const XvfbServer& server) : display(XOpenDisplay(server.display.c_str()))
    {
        if (display != nullptr) {
            XSelectInput(display, DefaultRootWindow(display), KeyPressMask);
            XSync(display, False);
        }
    }
    ~RootKeys()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    RootKeys(const RootKeys&) = delete;
    RootKeys& operator=(const RootKeys&) = delete;

    bool Watching() const { return display != nullptr; }

    // Whether a key went to the root window since the last call. The round
    // trip first: the server sends the events of keys typed before it
    // ahead of its reply.
    bool Taken()
    {
        XSync(display, False);
        bool taken = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            taken = taken || event.type == KeyPress;
        }
        return taken;
    }

private:
    Display* display;
};

class ModeSwitchRequest : public DemoTest {
protected:
    // Whether the running program is paused with no Ctrl press among the
    // key events it has had: Pause reached it, the Ctrl held around it did
    // not, and a plain Pause pauses.
    // The key events the program has had, oldest first (a press as its key
    // code, a release as the code negated), and whether it is paused; `read`
    // is false when its memory could not be read.
    struct KeyEvents {
        std::vector<int32_t> codes;
        bool paused = false;
        bool read = false;
    };

    KeyEvents ReadKeyEvents()
    {
        KeyEvents events;
        ProcessMemory memory;
        if (!ProcessMemory_Open(&memory, demo.pid, SCATTER_BINARY))
            return events;
        const uint32_t head = ProcessMemory_Value<uint32_t>(memory, "KeyHistory", offsetof(KeyHistoryRing, head));
        for (uint32_t i = 0; i < head && i < KeyHistorySize; ++i)
            events.codes.push_back(ProcessMemory_Value<int32_t>(memory, "KeyHistory", i * sizeof(int32_t)));
        events.paused = (ProcessMemory_Value<uint8_t>(memory, "PauseFlags") & 1) != 0;
        events.read = true;
        ProcessMemory_Close(&memory);
        return events;
    }

    static std::string Describe(const KeyEvents& events)
    {
        std::string text;
        for (int32_t code : events.codes)
            text += " " + std::to_string(code);
        return text + (events.paused ? ", paused" : ", not paused");
    }

    static bool CtrlPressed(const KeyEvents& events)
    {
        return std::any_of(events.codes.begin(), events.codes.end(),
                           [](int32_t code) { return code == KeyCodeLeftCtrl || code == KeyCodeRightCtrl; });
    }

    // Paused by a Break that came without its Ctrl.
    static bool PausedWithoutCtrl(const KeyEvents& events)
    {
        return events.read && events.paused && !CtrlPressed(events);
    }

    // Ctrl pressed and released last, with no Break between, and the
    // program not paused.
    static bool BreakNeverArrived(const KeyEvents& events)
    {
        const std::vector<int32_t>& codes = events.codes;
        return events.read && !events.paused && codes.size() >= 2 && codes[codes.size() - 2] == KeyCodeLeftCtrl &&
               codes.back() == -KeyCodeLeftCtrl;
    }

    // Neither key of Ctrl+Break: the server gave the whole chord to no
    // window while the window changed.
    static bool ChordNeverArrived(const KeyEvents& events)
    {
        return events.read && !events.paused && !CtrlPressed(events);
    }

    // Alt+Enter, then the request after 0 to 60 ms, fifty times (twenty in
    // a sanitizer build): every run must end with status 0, but for the
    // Ctrl+Break presses whose keys the server never gave the program.
    void EndsTheProgramAtEveryDelay(bool closeMessage)
    {
        const int runs = Demo_Sanitized() ? 20 : 50;
        constexpr int LongestDelayMs = 60;
        RootKeys rootKeys(server);
        ASSERT_TRUE(rootKeys.Watching()) << "no connection to watch the root window";
        // A request that is lost leaves the program running for ever; one
        // that arrives ends it within half a second (a sanitizer build
        // takes longer, the slowest seen under load 0.7 s). A lost close
        // message fails the test, so it is waited for as long as any exit;
        // a Ctrl+Break that went to the root window costs the wait.
        const int endWaitMs = closeMessage ? DemoExitWaitMs : 5000;
        int ended = 0;
        int toRoot = 0;
        int withoutCtrl = 0;
        int breakNeverArrived = 0;
        std::string noted;
        std::string lost;
        for (int run = 0; run < runs; ++run) {
            const int delayMs = run * LongestDelayMs / (runs - 1);
            ASSERT_TRUE(Launch(SCATTER_BINARY)) << "run " << run << ": no 640 by 480 window";
            const std::string id = std::to_string(demo.window);
            // Without a window manager the keyboard goes where the pointer is.
            ASSERT_EQ(Xvfb_Run(server, "xdotool mousemove --window " + id + " 20 20"), 0);
            rootKeys.Taken();
            char delay[16];
            snprintf(delay, sizeof delay, "%.3f", delayMs / 1000.0);
            if (closeMessage) {
                ASSERT_EQ(Xvfb_Run(server, "xdotool key alt+Return sleep " + std::string(delay)), 0);
                ASSERT_TRUE(XWin_SendDelete(server, demo.window));
            } else {
                ASSERT_EQ(Xvfb_Run(server, "xdotool key alt+Return sleep " + std::string(delay) + " key ctrl+Pause"),
                          0);
            }
            const bool routedToRoot = rootKeys.Taken();
            const int status = Demo_ExitStatus(&demo, endWaitMs);
            const bool running = status == -2;
            const KeyEvents events = running ? ReadKeyEvents() : KeyEvents{};
            if (status == 0)
                ++ended;
            else if (!closeMessage && routedToRoot)
                ++toRoot;
            else if (!closeMessage && running && PausedWithoutCtrl(events))
                ++withoutCtrl;
            else if (!closeMessage && running && BreakNeverArrived(events)) {
                ++breakNeverArrived;
                noted += "  " + std::to_string(delayMs) + " ms: Break never arrived, key events" + Describe(events) +
                         "\n";
            } else if (!closeMessage && running && ChordNeverArrived(events)) {
                ++breakNeverArrived;
                noted += "  " + std::to_string(delayMs) + " ms: Ctrl+Break never arrived, key events" +
                         Describe(events) + "\n";
            } else {
                lost += "  " + std::to_string(delayMs) + " ms: " +
                        (running ? "running, key events" + Describe(events) : "status " + std::to_string(status)) +
                        "\n";
            }
            Demo_Kill(&demo);
        }
        EXPECT_TRUE(lost.empty()) << "not ended with 0 after a request at:\n" << lost;
        // A sweep whose keys all went elsewhere proves nothing: this checks
        // the sweep, not the program.
        EXPECT_GT(ended, 0) << "no request of the sweep reached the program";
        printf("%s: %d of %d ended with 0, %d with keys the server gave the root window, %d paused without Ctrl\n%s",
               closeMessage ? "close message" : "Ctrl+Break", ended, runs, toRoot, withoutCtrl, noted.c_str());
    }
};

TEST_F(ModeSwitchRequest, CloseMessageInsideTheSwitchEndsTheProgram)
{
    const char* const environment[] = {"SCATTER_FAULT=close_in_mode_switch", nullptr};
    ASSERT_TRUE(Launch(SCATTER_PROBE_BINARY, environment)) << "no 640 by 480 window";
    ASSERT_EQ(Key("alt+Return"), 0);
    EXPECT_EQ(ExitStatus(), 0) << "the close message sent during the switch to full screen was lost";
}

TEST_F(ModeSwitchRequest, CloseMessageEndsTheProgramAtEveryDelay)
{
    EndsTheProgramAtEveryDelay(true);
}

TEST_F(ModeSwitchRequest, CtrlBreakEndsTheProgramAtEveryDelay)
{
    EndsTheProgramAtEveryDelay(false);
}

}  // namespace
