// Key states read from a private X server: held modifier and lock keys, the
// lock toggles, the kinds of state a read asks for, and no display at all.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "demo_process.h"
#include "platform/platform.h"
#include "xvfb.h"

namespace {

XvfbServer& Server = *new XvfbServer;

constexpr PlatKey AllKeys[] = {
    PlatKey_ScrollLock, PlatKey_LeftShift, PlatKey_RightShift, PlatKey_LeftCtrl, PlatKey_RightCtrl,
    PlatKey_LeftAlt,    PlatKey_RightAlt,  PlatKey_CapsLock,   PlatKey_NumLock,
};

// One key's state, read as the event loop reads it: everything at once.
uint16_t KeyState(PlatKey key)
{
    PlatKeyStates states;
    if (!Plat_ReadKeyStates(PlatRead_Locks | PlatRead_Held, &states))
        return 0xFFFF;
    return states.keys[key];
}

// Whether `key` comes to read `state`: the X server takes xdotool's keys on
// another connection, so they show a moment later.
bool KeyReads(PlatKey key, uint16_t state)
{
    return Test_WaitFor([&] { return KeyState(key) == state; }, DemoStateWaitMs, 10);
}

struct KeyStateTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        Plat_Init();
        Xvfb_Start(&Server);
    }
    static void TearDownTestSuite() { Xvfb_Stop(&Server); }
    void SetUp() override
    {
        ASSERT_GT(Server.pid, 0) << "Xvfb did not start";
        setenv("DISPLAY", Server.display.c_str(), 1);
    }
};

TEST_F(KeyStateTest, AHeldKeyIsHeldAndNoOtherIs)
{
    const std::pair<PlatKey, const char*> cases[] = {
        {PlatKey_LeftShift, "Shift_L"},     {PlatKey_RightShift, "Shift_R"}, {PlatKey_LeftCtrl, "Control_L"},
        {PlatKey_RightCtrl, "Control_R"},   {PlatKey_LeftAlt, "Alt_L"},      {PlatKey_RightAlt, "Alt_R"},
        {PlatKey_ScrollLock, "Scroll_Lock"},
    };
    for (PlatKey key : AllKeys)
        ASSERT_EQ(KeyState(key), 0) << "key " << key << " before any key went down";
    // xdotool presses a left modifier along with some right ones: go by the
    // key's number instead of its name.
    Display* display = XOpenDisplay(Server.display.c_str());
    ASSERT_NE(display, nullptr);
    for (const auto& [key, name] : cases) {
        SCOPED_TRACE(name);
        int keycode = XKeysymToKeycode(display, XStringToKeysym(name));
        ASSERT_NE(keycode, 0);
        Xvfb_Run(Server, "xdotool keydown " + std::to_string(keycode));
        EXPECT_TRUE(KeyReads(key, PlatKeyHeld));
        for (PlatKey other : AllKeys) {
            if (other != key) {
                EXPECT_EQ(KeyState(other) & PlatKeyHeld, 0) << "key " << other;
            }
        }
        Xvfb_Run(Server, "xdotool keyup " + std::to_string(keycode));
        EXPECT_TRUE(KeyReads(key, 0));
    }
    XCloseDisplay(display);
}

TEST_F(KeyStateTest, AModifierOnASecondKeycodeIsHeldByEither)
{
    // The desktop option "Caps Lock is also a Ctrl" gives the Caps Lock key
    // the symbol Control_L; Alt_L on it stands for a second Alt.
    Display* display = XOpenDisplay(Server.display.c_str());
    ASSERT_NE(display, nullptr);
    const KeyCode capsKey = XKeysymToKeycode(display, XK_Caps_Lock);
    ASSERT_NE(capsKey, 0);
    const std::pair<PlatKey, KeySym> cases[] = {{PlatKey_LeftCtrl, XK_Control_L}, {PlatKey_LeftAlt, XK_Alt_L}};
    for (auto [key, symbol] : cases) {
        SCOPED_TRACE(XKeysymToString(symbol));
        XChangeKeyboardMapping(display, capsKey, 1, &symbol, 1);
        XSync(display, False);
        Xvfb_Run(Server, "xdotool keydown " + std::to_string(capsKey));
        EXPECT_TRUE(KeyReads(key, PlatKeyHeld));
        Xvfb_Run(Server, "xdotool keyup " + std::to_string(capsKey));
        EXPECT_TRUE(KeyReads(key, 0));
        // The key's first keycode holds it as before.
        const KeyCode first = XKeysymToKeycode(display, symbol);
        ASSERT_NE(first, capsKey);
        Xvfb_Run(Server, "xdotool keydown " + std::to_string(first));
        EXPECT_TRUE(KeyReads(key, PlatKeyHeld));
        Xvfb_Run(Server, "xdotool keyup " + std::to_string(first));
        EXPECT_TRUE(KeyReads(key, 0));
    }
    KeySym caps = XK_Caps_Lock;
    XChangeKeyboardMapping(display, capsKey, 1, &caps, 1);
    XSync(display, False);
    XCloseDisplay(display);
}

// A desktop option set with setxkbmap loads a whole new keymap, which a
// connection that speaks XKB hears of only through XKB's own events (no
// MappingNotify): after "Caps Lock is also a Ctrl" the Caps Lock key holds
// Ctrl, and with the option taken back it no longer does.
TEST_F(KeyStateTest, ADesktopOptionsNewKeymapIsLearnt)
{
    Display* display = XOpenDisplay(Server.display.c_str());
    ASSERT_NE(display, nullptr);
    const KeyCode capsKey = XKeysymToKeycode(display, XK_Caps_Lock);
    XCloseDisplay(display);
    ASSERT_NE(capsKey, 0);
    const std::string down = "xdotool keydown " + std::to_string(capsKey);
    const std::string up = "xdotool keyup " + std::to_string(capsKey);
    // The keymap before the change is learnt first.
    ASSERT_EQ(KeyState(PlatKey_LeftCtrl), 0);
    ASSERT_EQ(Xvfb_Run(Server, "setxkbmap -option ctrl:nocaps"), 0);
    Xvfb_Run(Server, down);
    EXPECT_TRUE(KeyReads(PlatKey_LeftCtrl, PlatKeyHeld)) << "the new keymap was not learnt";
    Xvfb_Run(Server, up);
    EXPECT_TRUE(KeyReads(PlatKey_LeftCtrl, 0));
    ASSERT_EQ(Xvfb_Run(Server, "setxkbmap -option ''"), 0);
    Xvfb_Run(Server, down);
    EXPECT_TRUE(Test_WaitFor([] { return (KeyState(PlatKey_CapsLock) & PlatKeyHeld) != 0; }, DemoStateWaitMs, 10));
    EXPECT_EQ(KeyState(PlatKey_LeftCtrl), 0) << "the old keymap was kept";
    Xvfb_Run(Server, up + " && xdotool key " + std::to_string(capsKey));
    EXPECT_TRUE(KeyReads(PlatKey_CapsLock, 0));
}

TEST_F(KeyStateTest, CapsAndNumLockToggleOnAndOff)
{
    const std::pair<PlatKey, const char*> cases[] = {
        {PlatKey_CapsLock, "Caps_Lock"},
        {PlatKey_NumLock, "Num_Lock"},
    };
    for (const auto& [key, name] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(KeyState(key), 0);
        // Down: held, and its lock goes on at once.
        Xvfb_Run(Server, std::string("xdotool keydown ") + name);
        EXPECT_TRUE(KeyReads(key, PlatKeyHeld | PlatKeyOn));
        Xvfb_Run(Server, std::string("xdotool keyup ") + name);
        EXPECT_TRUE(KeyReads(key, PlatKeyOn));
        // The other lock stays off.
        PlatKey other = key == PlatKey_CapsLock ? PlatKey_NumLock : PlatKey_CapsLock;
        EXPECT_EQ(KeyState(other), 0);
        Xvfb_Run(Server, std::string("xdotool key ") + name);
        EXPECT_TRUE(KeyReads(key, 0));
    }
}

TEST_F(KeyStateTest, ScrollLockIsOnWhileItsLightIs)
{
    // Most keymaps tie Scroll Lock to no modifier: only its keyboard light
    // tells, which a keymap (or `xset led named "Scroll Lock"`) switches.
    Display* display = XOpenDisplay(Server.display.c_str());
    ASSERT_NE(display, nullptr);
    Atom light = XInternAtom(display, "Scroll Lock", False);
    ASSERT_TRUE(XkbSetNamedIndicator(display, light, True, True, False, nullptr));
    XSync(display, False);
    EXPECT_TRUE(KeyReads(PlatKey_ScrollLock, PlatKeyOn));
    EXPECT_EQ(KeyState(PlatKey_CapsLock), 0);
    EXPECT_EQ(KeyState(PlatKey_NumLock), 0);
    XkbSetNamedIndicator(display, light, True, False, False, nullptr);
    XSync(display, False);
    EXPECT_TRUE(KeyReads(PlatKey_ScrollLock, 0));
    XCloseDisplay(display);
}

TEST_F(KeyStateTest, ReadsAskOnlyForWhatIsWanted)
{
    // The light of Caps Lock on and Shift held: each kind of state comes
    // only when asked for.
    Xvfb_Run(Server, "xdotool key Caps_Lock keydown Shift_L");
    ASSERT_TRUE(KeyReads(PlatKey_LeftShift, PlatKeyHeld));
    PlatKeyStates states;
    ASSERT_TRUE(Plat_ReadKeyStates(PlatRead_Locks, &states));
    EXPECT_EQ(states.keys[PlatKey_CapsLock], PlatKeyOn);
    EXPECT_EQ(states.keys[PlatKey_LeftShift], 0);
    ASSERT_TRUE(Plat_ReadKeyStates(PlatRead_Held, &states));
    EXPECT_EQ(states.keys[PlatKey_CapsLock], 0);
    EXPECT_EQ(states.keys[PlatKey_LeftShift], PlatKeyHeld);
    ASSERT_TRUE(Plat_ReadKeyStates(0, &states));
    for (uint16_t state : states.keys)
        EXPECT_EQ(state, 0);
    Xvfb_Run(Server, "xdotool keyup Shift_L key Caps_Lock");
    EXPECT_TRUE(KeyReads(PlatKey_CapsLock, 0) && KeyReads(PlatKey_LeftShift, 0));
}

// The event loop reads the locks on every pass while the window lacks the
// keyboard: a read that asked the server each time held the main thread for
// as long as the server did not answer (stopped, or a hung link), and a
// request to end with it. The locks come from the server's events instead,
// so a read answers while the server is stopped, with the turns whose
// events came before it stopped.
TEST_F(KeyStateTest, LocksAreReadWithoutWaitingOnAStoppedServer)
{
    Xvfb_Run(Server, "xdotool key Num_Lock");
    ASSERT_TRUE(KeyReads(PlatKey_NumLock, PlatKeyOn));
    // Caps Lock turned by another client right before the server stops: its
    // event is on its way, and the first read after it has come shows it.
    Xvfb_Run(Server, "xdotool key Caps_Lock");
    XvfbHeld held;
    ASSERT_TRUE(Xvfb_Hold(Server, &held));
    std::atomic<bool> done{false};
    PlatKeyStates states{};
    bool read = false;
    std::thread reader([&] {
        // Until the Caps Lock event has come in; at most a few reads.
        for (int attempt = 0; attempt < 50; ++attempt) {
            read = Plat_ReadKeyStates(PlatRead_Locks, &states);
            if (!read || states.keys[PlatKey_CapsLock] == PlatKeyOn)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        done.store(true);
    });
    const bool answered = Test_WaitFor([&] { return done.load(); }, DemoStateWaitMs);
    Xvfb_Resume(&held);
    reader.join();
    ASSERT_TRUE(answered) << "the read of the locks waited on the stopped server";
    ASSERT_TRUE(read);
    EXPECT_EQ(states.keys[PlatKey_NumLock], PlatKeyOn);
    EXPECT_EQ(states.keys[PlatKey_CapsLock], PlatKeyOn) << "the turn made before the server stopped was lost";
    Xvfb_Run(Server, "xdotool key Caps_Lock key Num_Lock");
    EXPECT_TRUE(KeyReads(PlatKey_CapsLock, 0) && KeyReads(PlatKey_NumLock, 0));
}

TEST_F(KeyStateTest, WithoutADisplayEveryKeyReadsZero)
{
    // Caps Lock on, so that a reader still on the old server would tell.
    Xvfb_Run(Server, "xdotool key Caps_Lock");
    ASSERT_TRUE(KeyReads(PlatKey_CapsLock, PlatKeyOn));
    const char* displays[] = {nullptr, ":63999"};
    for (const char* display : displays) {
        SCOPED_TRACE(display != nullptr ? display : "DISPLAY unset");
        if (display == nullptr)
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display, 1);
        PlatKeyStates states;
        EXPECT_FALSE(Plat_ReadKeyStates(PlatRead_Locks | PlatRead_Held, &states)) << "the platform cannot tell";
        for (PlatKey key : AllKeys)
            EXPECT_EQ(states.keys[key], 0) << "key " << key;
    }
    setenv("DISPLAY", Server.display.c_str(), 1);
    EXPECT_EQ(KeyState(PlatKey_CapsLock), PlatKeyOn);
    Xvfb_Run(Server, "xdotool key Caps_Lock");
    EXPECT_TRUE(KeyReads(PlatKey_CapsLock, 0));
}

}  // namespace
