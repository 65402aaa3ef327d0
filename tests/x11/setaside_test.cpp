// The window's input set aside from the video layer's discards, in a
// private X server: the video layer's own window, opened here, is sent
// events by a connection of the test's, as a window manager and a keyboard
// would send them, and Plat_DeliverWindowInput hands them to SDL. The
// events are read into the store with a round trip on the video layer's
// connection before each step, so every case sees the same order whatever
// the machine's speed.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "xvfb.h"

namespace {

XvfbServer& Server = *new XvfbServer;

// What SDL queued for one key (by keycode): 'd' a key-down, 'u' a key-up;
// and whether it queued a quit.
struct Delivered {
    std::string keys;
    bool quit = false;
};

// The video layer starts once a process: the store stays tied to the
// connection it first saw.
class SetAsideInput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Plat_Init();
        if (!Xvfb_Start(&Server))
            return;
        setenv("DISPLAY", Server.display.c_str(), 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0 || SDL_SetVideoMode(640, 480, 0, 0) == nullptr)
            return;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
            return;
        LayerDisplay = info.info.x11.display;
        // The classic library's keys and messages go to its outer window;
        // the compatibility library names only the one window it has.
        LayerWindow = info.info.x11.wmwindow != None ? info.info.x11.wmwindow : info.info.x11.window;
    }
    static void TearDownTestSuite()
    {
        SDL_Quit();
        Xvfb_Stop(&Server);
    }

    void SetUp() override
    {
        ASSERT_GT(Server.pid, 0) << "Xvfb did not start";
        ASSERT_NE(LayerDisplay, nullptr) << "no X11 window of the video layer: " << SDL_GetError();
        // Whatever came before the test goes over first.
        Deliver(24, 0);
        sender = XOpenDisplay(Server.display.c_str());
        ASSERT_NE(sender, nullptr);
        keyX = XKeysymToKeycode(sender, XK_x);
        keyA = XKeysymToKeycode(sender, XK_a);
        keyB = XKeysymToKeycode(sender, XK_b);
        ASSERT_TRUE(keyX != 0 && keyA != 0 && keyB != 0);
    }

    void TearDown() override
    {
        if (sender != nullptr)
            XCloseDisplay(sender);
    }

    // Sends `event` to the client that made the window: the video layer.
    void Send(XEvent event)
    {
        event.xany.window = LayerWindow;
        XSendEvent(sender, LayerWindow, False, NoEventMask, &event);
    }

    void SendKey(int type, KeyCode keycode, Time time)
    {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xkey.type = type;
        event.xkey.root = DefaultRootWindow(sender);
        event.xkey.keycode = keycode;
        event.xkey.time = time;
        event.xkey.same_screen = True;
        Send(event);
    }

    // Presses and releases that SDL cannot take for key repeat: `count`
    // events, A and B in turn, each a millisecond after the last.
    void SendOtherKeys(int count, Time* time)
    {
        for (int i = 0; i < count; ++i) {
            const KeyCode keycode = (i / 2) % 2 == 0 ? keyA : keyB;
            SendKey(i % 2 == 0 ? KeyPress : KeyRelease, keycode, ++*time);
        }
    }

    void SendClose()
    {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.message_type = XInternAtom(sender, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(sender, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        Send(event);
    }

    void SendKeymapChange(int firstKeycode)
    {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xmapping.type = MappingNotify;
        event.xmapping.request = MappingKeyboard;
        event.xmapping.first_keycode = firstKeycode;
        event.xmapping.count = 1;
        Send(event);
    }

    // Once the server has queued everything sent for the video layer, a
    // round trip on the layer's connection reads it all in ahead of its
    // reply: every event is then set aside (or queued by Xlib where the
    // store is full), none left on the wire.
    void ReadSentEvents()
    {
        XSync(sender, False);
        XSync(LayerDisplay, False);
    }

    // Hands over `calls` times, taking what SDL queued after each call.
    Delivered Deliver(int calls, KeyCode keycode)
    {
        Delivered delivered;
        for (int call = 0; call < calls; ++call) {
            Plat_DeliverWindowInput(PlatPump_ByTheRead);
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) {
                if (event.type == SDL_QUIT)
                    delivered.quit = true;
                else if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.keysym.scancode == keycode)
                    delivered.keys += event.type == SDL_KEYDOWN ? 'd' : 'u';
            }
        }
        return delivered;
    }

    static Display* LayerDisplay;
    static Window LayerWindow;
    Display* sender = nullptr;
    KeyCode keyX = 0;
    KeyCode keyA = 0;
    KeyCode keyB = 0;
};

Display* SetAsideInput::LayerDisplay = nullptr;
Window SetAsideInput::LayerWindow = None;

// The switch to full screen throws away what Xlib has queued on the
// layer's connection. The close message is set aside whatever is queued
// before it: alone, and behind more keys than the store takes, which fill
// it only up to the room kept for the window manager's messages.
TEST_F(SetAsideInput, ACloseMessageOutlastsTheSwitchToFullScreen)
{
    for (int keysBefore : {0, 1100}) {
        SCOPED_TRACE(std::to_string(keysBefore) + " keys before the close message");
        Time time = 1000;
        SendOtherKeys(keysBefore, &time);
        SendClose();
        ReadSentEvents();
        ASSERT_NE(SDL_SetVideoMode(640, 480, 0, SDL_FULLSCREEN), nullptr) << SDL_GetError();
        // Each call hands over 64 events; a few calls more than the store
        // can hold.
        EXPECT_TRUE(Deliver(24, 0).quit) << "the close message was thrown away";
        ASSERT_NE(SDL_SetVideoMode(640, 480, 0, 0), nullptr) << SDL_GetError();
        Deliver(24, 0);
    }
}

// SDL takes a key's release followed at once by its press at the same
// moment for the server's key repeat, and drops both: the pair goes over
// in one call, also where it straddles the 64 events a call hands over. X
// held through the repeat is one press and one release.
TEST_F(SetAsideInput, AKeyRepeatPairIsNeverSplitBetweenCalls)
{
    Time time = 1000;
    SendKey(KeyPress, keyX, ++time);
    SendOtherKeys(62, &time);
    // The 64th and 65th events.
    SendKey(KeyRelease, keyX, time + 1);
    SendKey(KeyPress, keyX, time + 1);
    SendKey(KeyRelease, keyX, time + 100);
    ReadSentEvents();
    EXPECT_EQ(Deliver(4, keyX).keys, "du") << "d: key-down, u: key-up";
}

// Each keymap change makes SDL fetch the server's keymap; a burst of them
// (a tool that maps a spare key for every symbol it types makes two a key)
// takes one place among the events set aside, so the keys behind it go
// over in the same call.
TEST_F(SetAsideInput, ABurstOfKeymapChangesHoldsNoKeyBack)
{
    int firstKeycode = 0;
    int lastKeycode = 0;
    XDisplayKeycodes(sender, &firstKeycode, &lastKeycode);
    for (int i = 0; i < 100; ++i)
        SendKeymapChange(firstKeycode + i % (lastKeycode - firstKeycode));
    Time time = 1000;
    SendKey(KeyPress, keyX, ++time);
    SendKey(KeyRelease, keyX, time + 100);
    ReadSentEvents();
    EXPECT_EQ(Deliver(1, keyX).keys, "du") << "the key waited behind the keymap changes";
}

}  // namespace
