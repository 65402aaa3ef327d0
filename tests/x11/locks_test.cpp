// Lock and modifier keys in a live window, typed through XTEST into the real
// program, with no video driver named in its environment (as a user starts
// it): every Ctrl+Num Lock press pauses, a lock press that turns the lock
// off ends a pause, each lock press is recorded once, the Scroll Lock
// marker is there from the pass that handles the press, a lock switched in
// another window is taken over and its key's next press in the window is
// one press, keys down at launch have no built-in effect, a modifier held on
// a second key stays held until that key's release, and a modifier whose
// release the video layer dropped (its queue overflowed while the program
// stood still) is released. The state is read from the running process's
// memory.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "display/display_internal.h"
#include "demo_fixture.h"
#include "process_memory.h"

namespace {

class LockKeys : public DemoTest {
protected:
    void TearDown() override
    {
        ProcessMemory_Close(&memory);
        DemoTest::TearDown();
    }

    // Starts the real program as a user would, with no video driver in its
    // environment, and waits for its window (and, with `waitForPicture`,
    // for the 640 by 480 picture).
    bool Start(bool waitForPicture = true)
    {
        unsetenv("SDL_VIDEODRIVER");
        const char* argv[] = {SCATTER_BINARY, nullptr};
        const char* environment[] = {"SDL_AUDIODRIVER=dummy", nullptr};
        demo.pid = Xvfb_Spawn(server, argv, environment);
        launchedBinary = SCATTER_BINARY;
        if (demo.pid <= 0)
            return false;
        demo.window = waitForPicture ? XWin_FindSized(server, "Untitled", 640, 480, DemoStateWaitMs)
                                     : XWin_Find(server, "Untitled", DemoStateWaitMs);
        if (demo.window == 0)
            return false;
        return ProcessMemory_Open(&memory, demo.pid, SCATTER_BINARY);
    }

    // Runs xdotool commands with the pointer in the window, which gives it
    // the keyboard (there is no window manager).
    void Type(const std::string& commands)
    {
        ASSERT_EQ(Xvfb_Run(server, "xdotool mousemove --window " + std::to_string(demo.window) + " 20 20 " + commands),
                  0);
    }

    bool Paused() { return (ProcessMemory_Value<uint8_t>(memory, "PauseFlags") & 1) != 0; }

    // The codes in KeysDown, read twice until both reads agree (the program
    // does not stop for the read).
    std::vector<int32_t> Down()
    {
        for (;;) {
            const KeysDownList first = ProcessMemory_Value<KeysDownList>(memory, "KeysDown");
            const KeysDownList second = ProcessMemory_Value<KeysDownList>(memory, "KeysDown");
            if (first.count != second.count || first.count < 0 || first.count > KeysDownCapacity)
                continue;
            std::vector<int32_t> codes;
            for (int32_t i = 0; i < first.count; ++i) {
                if (first.entries[i].code != second.entries[i].code)
                    break;
                codes.push_back(first.entries[i].code);
            }
            if (codes.size() == static_cast<size_t>(first.count))
                return codes;
        }
    }

    bool IsDown(int32_t code)
    {
        const std::vector<int32_t> codes = Down();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

    uint32_t HistoryHead() { return ProcessMemory_Value<uint32_t>(memory, "KeyHistory", offsetof(KeyHistoryRing, head)); }

    // The key events recorded since `head` (a HistoryHead from before).
    std::vector<int32_t> HistorySince(uint32_t head)
    {
        std::vector<int32_t> events;
        for (uint32_t i = head; i != HistoryHead(); i = (i + 1) % KeyHistorySize)
            events.push_back(ProcessMemory_Value<int32_t>(memory, "KeyHistory", i * sizeof(int32_t)));
        return events;
    }

    static int Count(const std::vector<int32_t>& events, int32_t event)
    {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    bool WaitFor(const std::function<bool()>& condition) { return Test_WaitFor(condition, DemoStateWaitMs, 2); }

    // Xvfb's keymap ties Scroll Lock to no modifier, so the server's Scroll
    // Lock light does not follow the key. Tied to Mod3, as some desktops
    // tie it, the key locks Mod3 and the light follows.
    void TieScrollLockToAModifier()
    {
        Display* display = XOpenDisplay(server.display.c_str());
        ASSERT_NE(display, nullptr);
        const KeyCode keycode = XKeysymToKeycode(display, XK_Scroll_Lock);
        ASSERT_NE(keycode, 0);
        XModifierKeymap* map = XGetModifierMapping(display);
        map = XInsertModifiermapEntry(map, keycode, Mod3MapIndex);
        EXPECT_EQ(XSetModifierMapping(display, map), MappingSuccess);
        XFreeModifiermap(map);
        XSync(display, False);
        XCloseDisplay(display);
    }

    // Gives the Caps Lock key (`keycode`, found before the first change)
    // the symbol `symbol` and ties it to modifier row `row` alone, as the
    // desktop option "Caps Lock is also a Ctrl" does with Control_L.
    void GiveKeyTo(KeyCode keycode, KeySym symbol, int row)
    {
        Display* display = XOpenDisplay(server.display.c_str());
        ASSERT_NE(display, nullptr);
        XChangeKeyboardMapping(display, keycode, 1, &symbol, 1);
        XModifierKeymap* map = XGetModifierMapping(display);
        for (int other = ShiftMapIndex; other <= Mod5MapIndex; ++other)
            map = XDeleteModifiermapEntry(map, keycode, other);
        map = XInsertModifiermapEntry(map, keycode, row);
        EXPECT_EQ(XSetModifierMapping(display, map), MappingSuccess);
        XFreeModifiermap(map);
        XSync(display, False);
        XCloseDisplay(display);
    }

    KeyCode CapsLockKeycode()
    {
        Display* display = XOpenDisplay(server.display.c_str());
        if (display == nullptr)
            return 0;
        const KeyCode keycode = XKeysymToKeycode(display, XK_Caps_Lock);
        XCloseDisplay(display);
        return keycode;
    }

    // Waits until the program has run three whole event passes since the
    // call (a pass that handles the events follows each frame the display
    // begins): what was typed before has been handled, and whatever a pass
    // might still do with it has been done.
    bool LetPassesRun() { return WaitForFramesBegun(4); }

    ProcessMemory memory;
};

TEST_F(LockKeys, EveryCtrlNumLockPressPauses)
{
    ASSERT_TRUE(Start());
    // The presses turn Num Lock on and off in turn; each one pauses.
    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE("press " + std::to_string(press + 1));
        Type("key ctrl+Num_Lock");
        ASSERT_TRUE(WaitFor([&] { return Paused(); })) << "Ctrl+Num Lock did not pause";
        Type("key a");
        ASSERT_TRUE(WaitFor([&] { return !Paused(); })) << "the next key did not resume";
    }
    EXPECT_TRUE(Running());
}

TEST_F(LockKeys, ALockPressThatTurnsTheLockOffEndsAPause)
{
    ASSERT_TRUE(Start());
    const std::pair<const char*, int32_t> locks[] = {{"Caps_Lock", 100301}, {"Num_Lock", 100300}};
    for (const auto& [name, code] : locks) {
        SCOPED_TRACE(name);
        Type(std::string("key ") + name);
        ASSERT_TRUE(WaitFor([&, code = code] { return IsDown(code); }));
        Type("key Pause");
        ASSERT_TRUE(WaitFor([&] { return Paused(); }));
        Type(std::string("key ") + name);
        EXPECT_TRUE(WaitFor([&] { return !Paused(); })) << "the press that turned the lock off did not resume";
        EXPECT_TRUE(WaitFor([&, code = code] { return !IsDown(code); }));
    }
}

TEST_F(LockKeys, EachLockPressIsRecordedOnce)
{
    ASSERT_TRUE(Start());
    const std::pair<const char*, int32_t> locks[] = {{"Caps_Lock", 100301}, {"Num_Lock", 100300}, {"Scroll_Lock", 100302}};
    for (const auto& [name, code] : locks) {
        for (int press = 0; press < 2; ++press) {
            SCOPED_TRACE(std::string(name) + " press " + std::to_string(press + 1));
            const uint32_t head = HistoryHead();
            Type(std::string("key ") + name);
            ASSERT_TRUE(WaitFor([&, code = code] { return Count(HistorySince(head), code) > 0; }));
            ASSERT_TRUE(LetPassesRun());
            EXPECT_EQ(Count(HistorySince(head), code), 1) << "presses recorded for one press";
        }
    }
}

// A key typed while the program does not read (stopped here, busy or slow
// in life) arrives with its key-down and key-up in one read. The
// compatibility library then repeated the released key until another
// key's event (EventLoop_Pass drops such a repeat): one press must stay
// one press, past the library's repeat delay.
TEST_F(LockKeys, AKeyReadWithItsReleaseIsNotRepeated)
{
    ASSERT_TRUE(Start());
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press + 1);
        const uint32_t head = HistoryHead();
        Type("");
        ASSERT_EQ(kill(demo.pid, SIGSTOP), 0);
        Xvfb_Run(server, "xdotool key Scroll_Lock");
        ASSERT_EQ(kill(demo.pid, SIGCONT), 0);
        ASSERT_TRUE(WaitFor([&] { return Count(HistorySince(head), 100302) > 0; }));
        // The library's repeat would start 530 ms after the key-down, on
        // its clock: the press stays one through a second, and through the
        // event passes after it, which would take such a repeat.
        EXPECT_TRUE(Test_HoldsFor([&] { return Count(HistorySince(head), 100302) == 1; }, 1000))
            << "presses recorded for one press";
        ASSERT_TRUE(LetPassesRun());
        EXPECT_EQ(Count(HistorySince(head), 100302), 1) << "presses recorded for one press";
    }
}

TEST_F(LockKeys, ScrollLockMarkerIsThereFromThePassOfThePress)
{
    for (const bool lightFollows : {false, true}) {
        SCOPED_TRACE(lightFollows ? "the server's light follows the key" : "the server's light stays off");
        if (lightFollows) {
            ASSERT_NO_FATAL_FAILURE(TieScrollLockToAModifier());
        }
        ASSERT_TRUE(Start());
        for (int press = 0; press < 6; ++press) {
            const bool on = press % 2 == 0;
            SCOPED_TRACE("press " + std::to_string(press + 1) + (on ? ", turning it on" : ", turning it off"));
            const uint32_t head = HistoryHead();
            Type("key Scroll_Lock");
            // From the moment the press is recorded, every read must show
            // the marker as the lock now is.
            ASSERT_TRUE(WaitFor([&] { return Count(HistorySince(head), 100302) > 0; }));
            EXPECT_TRUE(Test_HoldsFor([&] { return IsDown(200011) == on; }, 150 * Demo_SlowFactor(), 1))
                << "a read of KeysDown without the marker's new state";
        }
        ASSERT_TRUE(XWin_SendDelete(server, demo.window));
        EXPECT_EQ(ExitStatus(), 0);
        ProcessMemory_Close(&memory);
    }
}

TEST_F(LockKeys, LocksSwitchedInAnotherWindowAreTakenOver)
{
    ASSERT_NO_FATAL_FAILURE(TieScrollLockToAModifier());
    ASSERT_TRUE(Start());
    XOtherWindow other;
    ASSERT_TRUE(XWin_OpenOther(server, &other));
    const std::string otherId = std::to_string(other.window);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        const bool on = round == 0;
        const uint32_t head = HistoryHead();
        Xvfb_Run(server, "xdotool windowfocus --sync " + otherId + " key Caps_Lock Scroll_Lock");
        EXPECT_TRUE(WaitFor([&] { return IsDown(100301) == on && IsDown(200011) == on; }))
            << "the locks switched elsewhere were not taken over";
        Xvfb_Run(server, "xdotool windowfocus --sync " + std::to_string(demo.window));
        ASSERT_TRUE(LetPassesRun());
        EXPECT_EQ(IsDown(100301), on);
        EXPECT_EQ(IsDown(200011), on);
        // Caps Lock enters and leaves KeysDown as a press and a release.
        EXPECT_EQ(HistorySince(head), std::vector<int32_t>{on ? 100301 : -100301});
    }
    XWin_CloseOther(&other);
}

// The locks turned in another window and the keyboard given back at once,
// in one run of xdotool: the last pass without the keyboard may come before
// the turns' events, and the first pass with it after them. Each turn must
// be taken over all the same, once, Scroll Lock too, whose state the video
// layer does not keep.
TEST_F(LockKeys, LocksTurnedElsewhereJustBeforeTheKeyboardComesBackAreTakenOver)
{
    ASSERT_NO_FATAL_FAILURE(TieScrollLockToAModifier());
    ASSERT_TRUE(Start());
    XOtherWindow other;
    ASSERT_TRUE(XWin_OpenOther(server, &other));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        const bool on = round % 2 == 0;
        const uint32_t head = HistoryHead();
        Xvfb_Run(server, "xdotool windowfocus --sync " + std::to_string(other.window) +
                             " key Caps_Lock Num_Lock Scroll_Lock windowfocus --sync " + std::to_string(demo.window));
        EXPECT_TRUE(WaitFor([&] { return IsDown(100301) == on && IsDown(100300) == on && IsDown(200011) == on; }))
            << "Caps " << IsDown(100301) << ", Num " << IsDown(100300) << ", Scroll " << IsDown(200011);
        LetPassesRun();
        const std::vector<int32_t> events = HistorySince(head);
        EXPECT_EQ(Count(events, on ? 100301 : -100301), 1);
        EXPECT_EQ(Count(events, on ? 100300 : -100300), 1);
        EXPECT_EQ(events.size(), 2u) << "a turn taken over more than once, or a key recorded";
    }
    XWin_CloseOther(&other);
}

TEST_F(LockKeys, ALockKeyPressedAfterATurnElsewhereIsOnePress)
{
    ASSERT_TRUE(Start());
    XOtherWindow other;
    ASSERT_TRUE(XWin_OpenOther(server, &other));
    // On and off in the window, then on in the other window.
    Type("key Caps_Lock");
    ASSERT_TRUE(WaitFor([&] { return IsDown(100301); }));
    Type("key Caps_Lock");
    ASSERT_TRUE(WaitFor([&] { return !IsDown(100301); }));
    Xvfb_Run(server, "xdotool windowfocus --sync " + std::to_string(other.window) + " key Caps_Lock");
    ASSERT_TRUE(WaitFor([&] { return IsDown(100301); })) << "the turn elsewhere was not taken over";
    Xvfb_Run(server, "xdotool windowfocus --sync " + std::to_string(demo.window));
    ASSERT_TRUE(LetPassesRun());
    Type("key Pause");
    ASSERT_TRUE(WaitFor([&] { return Paused(); }));
    // The press that turns it off in the window is a press.
    Type("key Caps_Lock");
    EXPECT_TRUE(WaitFor([&] { return !Paused(); })) << "the Caps Lock press did not end the pause";
    EXPECT_TRUE(WaitFor([&] { return !IsDown(100301); }));
    XWin_CloseOther(&other);
}

TEST_F(LockKeys, AModifierHeldOnASecondKeyStaysHeldUntilItsRelease)
{
    const KeyCode capsKey = CapsLockKeycode();
    ASSERT_NE(capsKey, 0);
    enum Effect { Pause, FullScreen, End };
    // The end comes last: a program that does not end is stopped by the
    // fixture, which knows only the last one.
    const struct {
        const char* name;
        KeySym symbol;
        int row;
        const char* key;
        Effect effect;
    } cases[] = {
        {"Ctrl on the Caps Lock key, then Num Lock: a pause", XK_Control_L, ControlMapIndex, "Num_Lock", Pause},
        {"Alt on the Caps Lock key, then Return: full screen", XK_Alt_L, Mod1MapIndex, "Return", FullScreen},
        {"Ctrl on the Caps Lock key, then Scroll Lock: the end", XK_Control_L, ControlMapIndex, "Scroll_Lock", End},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(GiveKeyTo(capsKey, c.symbol, c.row));
        ASSERT_TRUE(Start());
        // Held over several event passes before the key it modifies.
        Type("keydown " + std::to_string(capsKey) + " sleep 0.3 key " + c.key + " keyup " + std::to_string(capsKey));
        if (c.effect == End) {
            EXPECT_EQ(ExitStatus(), 0) << "Ctrl+Scroll Lock did not end the program";
            break;
        }
        if (c.effect == Pause)
            EXPECT_TRUE(WaitFor([&] { return Paused(); })) << "Ctrl+Num Lock did not pause";
        else
            EXPECT_TRUE(WaitFor([&] { return ProcessMemory_Value<int32_t>(memory, "FullScreenMode") != 0; }))
                << "Alt+Return did not enter full screen";
        ASSERT_TRUE(XWin_SendDelete(server, demo.window));
        EXPECT_EQ(ExitStatus(), 0);
        ProcessMemory_Close(&memory);
    }
}

TEST_F(LockKeys, KeysDownAtLaunchHaveNoBuiltInEffect)
{
    // Ctrl held and Num Lock on make the pause key, Ctrl and Scroll Lock
    // held the break key; neither was pressed for this program.
    const struct {
        const char* keys;
        std::vector<int32_t> codes;
        uint8_t shiftFlags;  // the flag byte at 0x417
    } cases[] = {
        {"key Num_Lock keydown Control_L", {100306, 100300}, 0x24},
        {"keydown Control_L keydown Scroll_Lock", {100306, 100302}, 0x04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Xvfb_Run(server, std::string("xdotool ") + c.keys);
        ASSERT_TRUE(Start()) << "no 640 by 480 picture: the program stopped before drawing";
        EXPECT_FALSE(Paused());
        EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "the picture does not change";
        EXPECT_TRUE(Running());
        for (int32_t code : c.codes)
            EXPECT_TRUE(IsDown(code)) << code;
        EXPECT_EQ(ProcessMemory_Value<uint8_t>(memory, "ConventionalMemory", 0x417) & 0x24, c.shiftFlags & 0x24);
        // Released in the window, they leave KeysDown.
        Xvfb_Run(server, "xdotool keyup Control_L keyup Scroll_Lock");
        EXPECT_TRUE(WaitFor([&] { return !IsDown(100306) && !IsDown(100302); }));
        ASSERT_TRUE(XWin_SendDelete(server, demo.window));
        EXPECT_EQ(ExitStatus(), 0);
        ProcessMemory_Close(&memory);
        // Back to Num Lock off for the next case.
        if (c.codes.back() == 100300)
            Xvfb_Run(server, "xdotool key Num_Lock");
    }
}

// The video layer's queue holds 127 events; more arriving while the program
// stands still are dropped, the modifier's release among them.
TEST_F(LockKeys, AModifierWhoseReleaseWasDroppedIsReleased)
{
    ASSERT_TRUE(Start());
    std::string taps = "key --delay 0";
    for (int i = 0; i < 100; ++i)
        taps += i % 2 == 0 ? " a" : " b";
    std::string motions;
    for (int i = 0; i < 200; ++i)
        motions += " mousemove --window " + std::to_string(demo.window) + " " + std::to_string(30 + i % 2) + " 30";
    const struct {
        const char* name;
        const char* modifier;
        const std::string* burst;
        const char* key;  // what the modifier held would make a built-in key
        int32_t code;     // the key's code when it is a plain key
    } cases[] = {
        {"Ctrl, key taps, then Scroll Lock", "Control_L", &taps, "Scroll_Lock", 100302},
        {"Alt, key taps, then Return", "Alt_L", &taps, "Return", 13},
        {"Ctrl, pointer motions, then Scroll Lock", "Control_L", &motions, "Scroll_Lock", 100302},
        {"Alt, pointer motions, then Return", "Alt_L", &motions, "Return", 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Type("");
        ASSERT_EQ(kill(demo.pid, SIGSTOP), 0);
        Xvfb_Run(server, std::string("xdotool keydown ") + c.modifier + " " + *c.burst + " keyup " + c.modifier);
        ASSERT_EQ(kill(demo.pid, SIGCONT), 0);
        ASSERT_TRUE(LetPassesRun());
        const uint32_t head = HistoryHead();
        Type(std::string("key ") + c.key);
        EXPECT_TRUE(WaitFor([&] { return !Running() || Count(HistorySince(head), c.code) > 0; }));
        ASSERT_TRUE(Running()) << "the program ended: the dropped release left the modifier held";
        EXPECT_EQ(Count(HistorySince(head), c.code), 1) << "the key was not a plain key";
        EXPECT_EQ(ProcessMemory_Value<int32_t>(memory, "FullScreenMode"), 0);
        EXPECT_EQ(ProcessMemory_Value<uint8_t>(memory, "Host_CloseRequest"), 0);
        if (c.code == 100302)
            Type("key Scroll_Lock");  // back to Scroll Lock off
    }
    ASSERT_TRUE(XWin_SendDelete(server, demo.window));
    EXPECT_EQ(ExitStatus(), 0);
}

}  // namespace
