// Hostile input in a live window: storms of keys (with modifiers and locks),
// Alt-code entry, Alt+Enter round trips, focus changes and a flood of mouse
// motion and clicks, typed through XTEST into the real program. After each
// storm the program still draws, its memory has not grown, the rings and
// the PC keyboard buffer are inside their bounds (read from the running
// process's memory), and the close message ends it with status 0. In the
// AddressSanitizer build the same storms also catch any access past a ring.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <atomic>
#include <unistd.h>

#include "display/display_internal.h"
#include "host/host.h"
#include "demo_fixture.h"
#include "process_memory.h"

namespace {

constexpr long AllowedGrowthKiB = 1024;

// The words that must stay inside their bounds.
struct RingState {
    uint32_t mouseHead, mouseTail;
    uint32_t historyHead, historyTail;
    int32_t keysDown;
    uint8_t bufferHead, bufferTail;
};

class InputStorm : public DemoTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DemoTest::SetUp());
        ASSERT_TRUE(Launch(SCATTER_BINARY)) << "no 640 by 480 window titled Untitled";
        pid = demo.pid;
        window = demo.window;
        ASSERT_TRUE(ProcessMemory_Open(&memory, pid, SCATTER_BINARY)) << "the program's memory cannot be read";
        for (const char* name : {"MouseQueue", "KeyHistory", "KeysDown", "ConventionalMemory"})
            ASSERT_TRUE(ProcessMemory_Has(memory, name)) << name << " not in the executable's symbols";
        char path[] = "/tmp/scatter-storm-XXXXXX";
        int file = mkstemp(path);
        ASSERT_GE(file, 0);
        close(file);
        scriptPath = path;
    }

    void TearDown() override
    {
        ProcessMemory_Close(&memory);
        DemoTest::TearDown();
        if (!scriptPath.empty())
            unlink(scriptPath.c_str());
    }

    template <typename T>
    T Read(const char* symbol, size_t offset)
    {
        T value{};
        EXPECT_TRUE(ProcessMemory_Read(memory, symbol, offset, &value, sizeof value)) << symbol;
        return value;
    }

    RingState Rings()
    {
        RingState s;
        s.mouseHead = Read<uint32_t>("MouseQueue", offsetof(MouseRing, head));
        s.mouseTail = Read<uint32_t>("MouseQueue", offsetof(MouseRing, tail));
        s.historyHead = Read<uint32_t>("KeyHistory", offsetof(KeyHistoryRing, head));
        s.historyTail = Read<uint32_t>("KeyHistory", offsetof(KeyHistoryRing, tail));
        s.keysDown = Read<int32_t>("KeysDown", offsetof(KeysDownList, count));
        s.bufferHead = Read<uint8_t>("ConventionalMemory", KeyBufferHeadOffset);
        s.bufferTail = Read<uint8_t>("ConventionalMemory", KeyBufferTailOffset);
        return s;
    }

    void ExpectRingsInBounds()
    {
        const RingState s = Rings();
        EXPECT_LT(s.mouseHead, MouseQueueSize);
        EXPECT_LT(s.mouseTail, MouseQueueSize);
        EXPECT_LT(s.historyHead, KeyHistorySize);
        EXPECT_LT(s.historyTail, KeyHistorySize);
        EXPECT_GE(s.keysDown, 0);
        EXPECT_LE(s.keysDown, KeysDownCapacity);
        // Sixteen two-byte entries from 0x41E; head and tail name one.
        for (uint8_t index : {s.bufferHead, s.bufferTail}) {
            EXPECT_GE(index, KeyBufferStart);
            EXPECT_LT(index, KeyBufferEnd);
            EXPECT_EQ(index % 2, 0);
        }
    }

    void ExpectStillRunning()
    {
        const int status = Demo_ExitStatus(&demo, 0);
        if (status != -2)
            FAIL() << "the program ended during the storm: "
                   << (status >= 0 ? "exit " + std::to_string(status) : std::string("by a signal"));
    }

    long ResidentKiB()
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0)
                return std::strtol(line.c_str() + 6, nullptr, 10);
        }
        return -1;
    }

    // Runs xdotool commands, one a line, as one script; returns xdotool's
    // exit status.
    int RunXdotool(const std::string& script)
    {
        {
            std::ofstream file(scriptPath);
            file << script;
        }
        return Xvfb_Run(server, "xdotool " + scriptPath);
    }

    void Xdotool(const std::string& script) { ASSERT_EQ(RunXdotool(script), 0); }

    // A smaller storm (a tenth, unless given) first warms up whatever the
    // program and the video layer allocate once; then the whole of it must
    // not grow the resident memory further (a sanitizer build, whose memory
    // is only reported, always warms up with a tenth). Memory that piles up
    // grows with every storm, while the heap's own steps, or a queue that
    // grew for a while because a loaded machine let the program fall
    // behind, come now and then: so a storm that grew is run again, up to
    // three in all, and one of them must stay within the bound. Memory is
    // read only once the program has handled every event of the storm, so
    // that a backlog is never carried into the next storm.
    void Weather(const std::function<void(int)>& storm, int size, const char* what, int warmUp = 0)
    {
        storm(warmUp > 0 && !Demo_Sanitized() ? warmUp : size / 10 + 1);
        ExpectStillRunning();
        ASSERT_TRUE(WaitForSize(640, 480));
        ASSERT_TRUE(WaitUntilInputHandled()) << "the program did not catch up with the warm-up storm";
        long growth = 0;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            const long before = ResidentKiB();
            storm(size);
            ExpectStillRunning();
            ASSERT_TRUE(WaitForSize(640, 480)) << "the window did not come back to 640 x 480";
            ASSERT_TRUE(WaitUntilInputHandled()) << "the program did not catch up with the storm";
            const long after = ResidentKiB();
            growth = after - before;
            printf("%s: %d events, resident memory %ld KiB before, %ld KiB after\n", what, size, before, after);
            // The sanitizers hold freed blocks back, so resident memory
            // grows with every allocation there; it is only reported.
            if (Demo_Sanitized() || growth <= AllowedGrowthKiB)
                break;
        }
        if (!Demo_Sanitized()) {
            EXPECT_LE(growth, AllowedGrowthKiB) << "resident memory grew in each of three storms";
        }
        ExpectRingsInBounds();
        EXPECT_TRUE(PictureChangesWithin(DemoStateWaitMs)) << "the picture stopped changing";
        ASSERT_TRUE(XWin_SendDelete(server, window));
        EXPECT_EQ(ExitStatus(), 0) << "the close message did not end it with status 0";
    }

    // Types F11, which no storm types and which has no built-in effect,
    // and polls until its release is the newest key event the program has
    // recorded: events are handled in order, so every event typed before
    // it has been handled too. The video layer drops what its queue cannot
    // hold, the marker among it when the program is far behind, so the
    // marker is typed again every two seconds until the deadline.
    bool WaitUntilInputHandled()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DemoStateWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (RunXdotool(PointerIntoWindow() + "key F11\n") != 0)
                return false;
            if (Test_WaitFor([this] { return NewestKeyIsF11Release(); }, 2000, 20))
                return true;
        }
        return false;
    }

    bool NewestKeyIsF11Release()
    {
        const uint32_t head = Read<uint32_t>("KeyHistory", offsetof(KeyHistoryRing, head));
        if (head >= KeyHistorySize)
            return false;
        const uint32_t newest = (head + KeyHistorySize - 1) % KeyHistorySize;
        const int32_t code = Read<int32_t>("KeyHistory", offsetof(KeyHistoryRing, events) + newest * sizeof(int32_t));
        // F11 alone or with Shift, Ctrl or Alt still held by a release the
        // video layer dropped.
        for (uint32_t modifiers : {0u, uint32_t{KMOD_LSHIFT}, uint32_t{KMOD_LCTRL}, uint32_t{KMOD_LALT}}) {
            if (code == -Key_Translate(SDLK_F11, 0, modifiers))
                return true;
        }
        return false;
    }

    std::string PointerIntoWindow() { return "mousemove --window " + std::to_string(window) + " 20 20\n"; }

    pid_t pid = -1;
    unsigned long window = 0;
    ProcessMemory memory;
    std::string scriptPath;
    std::mt19937 random{20240601};
};

// Keys that neither end the program nor toggle full screen in any
// combination below: no Break or Pause, no Scroll Lock with Ctrl, no Return
// or keypad Enter with Alt, no F13 and beyond. (xdotool itself presses Num
// Lock around some keypad keys, so Ctrl+Num Lock may pause the program; the
// next key resumes it.)
const char* const PlainKeys[] = {
    "a", "b", "c", "k", "q", "z", "0", "1", "5", "9", "F1", "F2", "F5", "F10", "F12", "Up", "Down",
    "Left", "Right", "Home", "End", "Prior", "Next", "Insert", "Delete", "Tab", "BackSpace", "Escape",
    "space", "minus", "equal", "bracketleft", "semicolon", "apostrophe", "comma", "slash", "backslash",
    "grave", "KP_0", "KP_5", "KP_9", "KP_Add", "KP_Multiply", "KP_Decimal", "Menu", "Super_L",
};
// Symbols the server's keymap lacks: xdotool maps each onto a spare key
// first, so every one of them changes the keyboard mapping of the server.
const char* const UnmappedKeys[] = {"udiaeresis", "EuroSign", "ssharp", "eacute"};
const char* const Modifiers[] = {"", "", "shift+", "ctrl+", "alt+", "ctrl+shift+", "ctrl+alt+", "shift+alt+"};
const char* const Locks[] = {"Caps_Lock", "Num_Lock", "Scroll_Lock"};

// xdotool reads its script in short lines: 16 keys a command. The 3 ms
// between keys keep each event pass's share of events below what the video
// layer's queue holds (128); the video layer drops what does not fit, key-up
// events among them, so the storm would test fewer keys than it types (a
// modifier whose release is dropped is released by the next pass:
// locks_test).
std::string KeyScript(const std::vector<std::string>& keys)
{
    std::string script;
    for (size_t i = 0; i < keys.size(); ++i) {
        script += i % 16 == 0 ? "key --delay 3" : "";
        script += " " + keys[i];
        script += i % 16 == 15 || i + 1 == keys.size() ? "\n" : "";
    }
    return script;
}

TEST_F(InputStorm, ThousandsOfRandomKeysWithModifiersAndLocks)
{
    Weather(
        [this](int count) {
            std::vector<std::string> keys;
            for (int i = 0; i < count; ++i) {
                if (random() % 20 == 0)
                    keys.push_back(Locks[random() % std::size(Locks)]);
                else
                    keys.push_back(std::string(Modifiers[random() % std::size(Modifiers)]) +
                                   PlainKeys[random() % std::size(PlainKeys)]);
            }
            Xdotool(PointerIntoWindow() + KeyScript(keys));
        },
        3000, "random keys");
}

TEST_F(InputStorm, KeysThatChangeTheKeyboardMapping)
{
    // Every mapping change reaches every connection of the program, also
    // the key-state reader's own, which must not let them pile up.
    Weather(
        [this](int count) {
            std::vector<std::string> keys;
            for (int i = 0; i < count; ++i)
                keys.push_back(std::string(Modifiers[random() % 3]) + UnmappedKeys[random() % std::size(UnmappedKeys)]);
            Xdotool(PointerIntoWindow() + KeyScript(keys));
        },
        1000, "keymap changes");
}

// Keys that come while the program stands still pile up, and the close
// message sent behind them must still end it: the video layer's queue keeps
// only 127 events of one pump and drops the rest. Alternate keys, so that
// none of them looks like key repeat.
TEST_F(InputStorm, CloseMessageBehindAFloodOfKeysWhileStalled)
{
    Xdotool(PointerIntoWindow());
    std::vector<std::string> keys;
    for (int i = 0; i < 400; ++i)
        keys.push_back(i % 2 == 0 ? "a" : "b");
    // The keys and the close message all wait in the queue before the
    // program runs again.
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const int typed = RunXdotool(KeyScript(keys));
    const bool sent = XWin_SendDelete(server, window);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_EQ(typed, 0);
    ASSERT_TRUE(sent);
    EXPECT_EQ(ExitStatus(), 0) << "the close message behind the keys was lost";
}

TEST_F(InputStorm, AltCodeEntryOfShortAndOverlongNumbers)
{
    Weather(
        [this](int count) {
            std::string script = PointerIntoWindow();
            for (int i = 0; i < count; ++i) {
                // Up to 30 digits: far more than any character number.
                const int digits = 1 + static_cast<int>(random() % (i % 5 == 0 ? 30 : 3));
                script += "keydown Alt_L\nkey --delay 2";
                for (int d = 0; d < digits; ++d)
                    script += " KP_" + std::to_string(random() % 10);
                script += "\nkeyup Alt_L\n";
            }
            Xdotool(script);
        },
        300, "Alt-code entries");
}

TEST_F(InputStorm, TwentyAltEnterRoundTripsInARow)
{
    // Each press waits for the state it asks for: full screen at the
    // server's one size, then the window again. Now and then the video
    // layer reports Return's release but not its press, so the program never
    // sees that Alt+Enter. The program counts the presses it takes
    // (FullScreenPressesTaken), and every other key event it handles goes
    // into its key history, so a press is taken for lost once a release
    // typed after it is there, the count has not moved and no press of
    // Return is in the history: only then is it typed again (and under a
    // slow build such a press has still come later). A Return the program
    // had but did not take fails the test, as does a press taken more
    // often than typed; every press taken opens exactly one video mode. A press is seen arrive by
    // the program's full-screen state, and by the window's size where that
    // changes: with the compatibility library the window keeps its size on
    // this server, which has no window manager (sdl_library.h).
    for (const char* symbol : {"VideoModesOpened", "FullScreenMode", "FullScreenPressesTaken"})
        ASSERT_TRUE(ProcessMemory_Has(memory, symbol)) << symbol;
    int fullWidth = 0;
    int fullHeight = 0;
    SdlLibrary_FullScreenWindowSize(1024, 768, &fullWidth, &fullHeight);
    Xdotool(PointerIntoWindow());
    const auto taken = [&] { return Read<uint32_t>("FullScreenPressesTaken", 0); };
    // Return's codes, alone and with Alt held, as the key history records
    // them (a release negated).
    const int32_t returnCodes[] = {KeyCodeEnter, Key_Translate(SDLK_RETURN, 0, uint32_t{KMOD_LALT})};
    // Whether the history since `head` holds a release of Alt or Return, or
    // a press of Return after Alt's release (while the window lacks the
    // keyboard, as it may for a moment of a switch, Alt follows the
    // server, which has its release before the program has the Return);
    // `returnPressed` tells whether it holds a press of Return with Alt
    // held.
    const auto releasedSince = [&](uint32_t head, bool* returnPressed) {
        const uint32_t now = Read<uint32_t>("KeyHistory", offsetof(KeyHistoryRing, head));
        bool released = false;
        bool altHeld = false;
        for (uint32_t i = head; i != now && now < KeyHistorySize; i = (i + 1) % KeyHistorySize) {
            const int32_t event = Read<int32_t>("KeyHistory", offsetof(KeyHistoryRing, events) + i * sizeof(int32_t));
            const bool ofReturn = std::find(std::begin(returnCodes), std::end(returnCodes), std::abs(event)) !=
                                  std::end(returnCodes);
            if (std::abs(event) == KeyCodeLeftAlt)
                altHeld = event > 0;
            released = released || (event < 0 && (ofReturn || event == -KeyCodeLeftAlt));
            if (event > 0 && ofReturn) {
                if (altHeld || event == returnCodes[1])
                    *returnPressed = true;
                else
                    released = true;
            }
        }
        return released;
    };
    int lost = 0;
    int presses = 0;
    uint32_t opened = 0;
    const auto press = [&](bool full) {
        // A press judged lost may still be taken later, after the one typed
        // again: then the two toggles bring the program back where it was,
        // and the next one is typed. Presses are never taken more often than
        // typed. The bound only ends a program that never takes a press.
        const uint32_t first = taken();
        uint32_t typed = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const uint32_t head = Read<uint32_t>("KeyHistory", offsetof(KeyHistoryRing, head));
            const uint32_t before = taken();
            ++presses;
            ++typed;
            EXPECT_EQ(Xvfb_Run(server, "xdotool key --delay 30 alt+Return"), 0);
            bool released = false;
            bool returnPressed = false;
            Test_WaitFor([&] { return taken() != before || (released = releasedSince(head, &returnPressed)); },
                         DemoStateWaitMs, 5);
            // Read once the release is seen: the press, handled before it,
            // has counted by then.
            const uint32_t took = taken() - before;
            EXPECT_FALSE(returnPressed && took == 0) << "the program had Return with Alt held and did not take it";
            EXPECT_LE(taken() - first, typed) << "more presses taken than typed";
            if (took == 0 && released && !returnPressed) {
                ++lost;
                continue;
            }
            if (took == 0)
                return false;
            if ((taken() - first) % 2 == 0)
                continue;  // a late press and this one: back where it began
            return Test_WaitFor([&] { return (Read<int32_t>("FullScreenMode", 0) != 0) == full; }, DemoStateWaitMs,
                                20) &&
                   WaitForSize(full ? fullWidth : 640, full ? fullHeight : 480);
        }
        return false;
    };
    Weather(
        [&](int count) {
            const uint32_t before = Read<uint32_t>("VideoModesOpened", 0);
            const uint32_t takenBefore = taken();
            const int typedBefore = presses;
            for (int i = 0; i < count; ++i) {
                ASSERT_TRUE(press(true)) << "round trip " << i << ": no full screen (" << SdlLibrary_Running().name << ")";
                ASSERT_TRUE(press(false)) << "round trip " << i << ": no window";
            }
            const uint32_t pressesTaken = taken() - takenBefore;
            EXPECT_GE(pressesTaken, static_cast<uint32_t>(2 * count)) << "presses taken";
            EXPECT_LE(pressesTaken, static_cast<uint32_t>(presses - typedBefore)) << "presses taken";
            // The window has its new size before the count is raised: wait
            // for the count, then for the frames that would open any mode
            // too many (a frame opens the mode a toggle asks for).
            Test_WaitFor([&] { return Read<uint32_t>("VideoModesOpened", 0) - before >= pressesTaken; },
                         DemoStateWaitMs, 20);
            ASSERT_TRUE(WaitForFramesBegun(4));
            opened = Read<uint32_t>("VideoModesOpened", 0) - before;
            EXPECT_EQ(opened, pressesTaken) << "video modes opened for " << pressesTaken << " presses taken";
        },
        20, "Alt+Enter round trips");
    printf("Alt+Enter: %d presses typed, %d of them never reported by the video layer, %u video modes in the last 20 "
           "round trips\n",
           presses, lost, opened);
}

TEST_F(InputStorm, FocusChangesBetweenTheWindowAndAnother)
{
    // A second client window to take the focus away.
    XOtherWindow other;
    ASSERT_TRUE(XWin_OpenOther(server, &other));
    const std::string otherId = std::to_string(other.window);
    const std::string ownId = std::to_string(window);
    Weather(
        [&](int count) {
            std::string script;
            for (int i = 0; i < count; ++i) {
                // Keys and a held modifier across the change of focus.
                script += "windowfocus " + ownId + "\nkeydown shift\nkey --delay 2 a Caps_Lock\n";
                script += "windowfocus " + otherId + "\nkey --delay 2 b\nkeyup shift\n";
            }
            Xdotool(script + "windowfocus " + ownId + "\n");
        },
        300, "focus changes");
    XWin_CloseOther(&other);
}

TEST_F(InputStorm, FloodOfMouseMotionAndClicks)
{
    // The ring's head is sampled while the flood runs, so that the records
    // that went in are counted across wraps. The flood goes on, in paced
    // rounds, until the ring has been filled `count` records' worth.
    // Counted on a sampling thread and read by the flood's loop meanwhile.
    std::atomic<uint64_t> appended{0};
    uint64_t total = 0;
    Weather(
        [&](int count) {
            uint32_t lastHead = Rings().mouseHead;
            appended.store(0);
            std::atomic<bool> done{false};
            std::thread counter([&] {
                while (!done.load()) {
                    const uint32_t head = Rings().mouseHead;
                    appended.fetch_add((head + MouseQueueSize - lastHead) % MouseQueueSize);
                    lastHead = head;
                    Demo_SleepMs(2);
                }
            });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            while (appended.load() < static_cast<uint64_t>(count) && std::chrono::steady_clock::now() < deadline) {
                std::string script;
                for (int i = 0; i < 2000; ++i) {
                    script += "mousemove --window " + std::to_string(window) + " " +
                              std::to_string(random() % 700) + " " + std::to_string(random() % 520) + "\n";
                    if (i % 25 == 0) {
                        const std::string button = std::to_string(1 + random() % 5);
                        script += "mousedown " + button + "\nmouseup " + button + "\n";
                    }
                    if (i % 40 == 39)
                        script += "sleep 0.01\n";
                }
                Xdotool(script);
            }
            done.store(true);
            counter.join();
            total += appended.load();
        },
        // The warm-up fills the whole ring once, so that every page of it
        // is resident before the measured flood.
        static_cast<int>(MouseQueueSize + MouseQueueSize / 4), "mouse records", static_cast<int>(MouseQueueSize));
    printf("mouse records appended in the last flood: %llu (ring of %u), %llu in all\n",
           static_cast<unsigned long long>(appended.load()), MouseQueueSize, static_cast<unsigned long long>(total));
    EXPECT_GT(appended.load(), MouseQueueSize) << "the flood did not wrap the mouse ring";
}

}  // namespace
