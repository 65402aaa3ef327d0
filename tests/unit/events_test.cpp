// The event pump: frame and event passes, the BIOS tick count, the close
// paths, the mouse ring, the key states once the events are handled (from
// SDL's state with the keyboard, from the platform without it), the
// message-box handshake and the event table, one pass at a time on the
// video layer's dummy driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "display_fixture.h"
#include "numeric/numeric.h"

using EventsTest = DisplayTest;

static void PushKey(Uint8 type, int32_t symbol, uint16_t unicode = 0, uint32_t modifiers = 0)
{
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = static_cast<SDLKey>(symbol);
    event.key.keysym.unicode = unicode;
    event.key.keysym.mod = static_cast<SDLMod>(modifiers);
    ASSERT_EQ(SDL_PushEvent(&event), 0);
}

static int QueuedEvents()
{
    SDL_Event events[64];
    return SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

// The key events still queued. Opening a video mode queues events of the
// library's own as well, and how many differs by library: none with the
// classic library's dummy driver, sixteen focus events (SDL_ACTIVEEVENT)
// with the compatibility library over SDL2, which passes on SDL2's window
// events.
static int QueuedKeyEvents()
{
    SDL_Event events[64];
    return SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_KEYDOWNMASK | SDL_KEYUPMASK);
}

static SDL_Event Motion(uint16_t x, uint16_t y, int16_t dx, int16_t dy, Uint8 buttons)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.type = SDL_MOUSEMOTION;
    event.motion.state = buttons;
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return event;
}

static SDL_Event Button(Uint8 type, Uint8 button, uint16_t x, uint16_t y)
{
    SDL_Event event{};
    event.type = type;
    event.button.type = type;
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
    return event;
}

TEST_F(EventsTest, FirstPassPresentsAndTheSecondReadsTheEvents)
{
    SelectMode(12);
    PushKey(SDL_KEYDOWN, SDLK_a, 'a');

    ASSERT_TRUE(EventLoop_Pass());
    EXPECT_EQ(EventPassToggle, 1);
    EXPECT_EQ(FrameCounter.load(), 1u);
    EXPECT_EQ(PresentCount, 1u);
    EXPECT_EQ(QueuedKeyEvents(), 1) << "a frame pass reads no events";
    EXPECT_EQ(RetraceLatch.load(), 1);
    EXPECT_EQ(RetraceActive.load(), 0);
    const std::vector<uint32_t> sleeps = FakePlat_Sleeps();
    ASSERT_GE(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[0], 15u);
    EXPECT_EQ(sleeps[1], 1u);

    ASSERT_TRUE(EventLoop_Pass());
    EXPECT_EQ(EventPassToggle, 0);
    EXPECT_EQ(FrameCounter.load(), 1u) << "an event pass presents nothing";
    EXPECT_EQ(QueuedEvents(), 0);
    EXPECT_TRUE(Key_IsDown('a'));

    ASSERT_TRUE(EventLoop_Pass());
    EXPECT_EQ(FrameCounter.load(), 2u);
}

TEST_F(EventsTest, TickCountBytesFollowTheTimeOfDayAndRestartAtMidnight)
{
    struct Case {
        uint32_t baseTicks;
        int32_t baseMs;
        uint32_t ticks;
        uint32_t count;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {0, 0, 1000, 18},             // 18.2 counts a second, truncated
        {0, 0, 86399999, 1572479},    // the last count of the day
        {0, 0, 86400000, 0},          // midnight
        {1000, 43200000, 1000, 786240},  // noon
        {4294967000u, 86399000, 704, 0},  // the tick counter wrapped at 2^32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        ClockBaseTicks.store(c.baseTicks);
        ClockBaseMilliseconds.store(c.baseMs);
        FakePlat_SetTicks(c.ticks);
        ConventionalMemory[0x46F] = 0xAB;
        EventLoop_Pass();
        const uint32_t stored = ConventionalMemory[0x46C] | ConventionalMemory[0x46D] << 8 |
                                ConventionalMemory[0x46E] << 16;
        EXPECT_EQ(stored, c.count);
        EXPECT_EQ(ConventionalMemory[0x46F], 0xAB);
    }
    ClockBaseTicks.store(0);
    ClockBaseMilliseconds.store(0);
}

TEST_F(EventsTest, CloseRequestAndWindowCloseEndTheLoop)
{
    Host_CloseRequest.store(1);
    EXPECT_FALSE(EventLoop_Pass());
    EXPECT_EQ(ControllerHold.load(), 2);
    Host_CloseRequest.store(0);
    ControllerHold.store(0);

    // Closing the window is found on the next event pass.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    EXPECT_TRUE(EventLoop_Pass());
    EXPECT_FALSE(EventLoop_Pass());

    // A program that intercepts it is told instead, and the pass goes on.
    ExitIntercept = true;
    EXPECT_TRUE(EventLoop_Handle(quit));
    EXPECT_EQ(ExitEvents, 1u);
}

TEST_F(EventsTest, MouseEventsBecomeRecords)
{
    MotionSuppress.store(1);
    EventLoop_Handle(Motion(10, 20, 5, -3, 0));
    EventLoop_Handle(Motion(15, 17, 5, -3, SDL_BUTTON(1)));
    EXPECT_EQ(MotionSuppress.load(), 0);
    ASSERT_EQ(MouseQueue.head, 4u);
    struct Expected {
        int16_t x, y;
        uint32_t buttons;
        int16_t dx, dy;
    };
    const Expected motions[] = {
        {10, 20, 0, 0, 0},  // suppressed movement
        {10, 20, 0, 0, 0},
        {15, 17, 1, 5, -3},
        {15, 17, 1, 0, 0},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        const MouseRecord& r = MouseQueue.records[i + 1];
        EXPECT_EQ(r.x, motions[i].x) << i;
        EXPECT_EQ(r.y, motions[i].y) << i;
        EXPECT_EQ(r.buttons, motions[i].buttons) << i;
        EXPECT_EQ(r.relativeX, motions[i].dx) << i;
        EXPECT_EQ(r.relativeY, motions[i].dy) << i;
    }

    // Buttons are added to and taken from the newest record's set.
    EventLoop_Handle(Button(SDL_MOUSEBUTTONDOWN, 3, 30, 40));
    EXPECT_EQ(MouseQueue.records[MouseQueue.head].buttons, 0b101u);
    EXPECT_EQ(MouseQueue.records[MouseQueue.head].x, 30);
    EventLoop_Handle(Button(SDL_MOUSEBUTTONUP, 1, 31, 41));
    EXPECT_EQ(MouseQueue.records[MouseQueue.head].buttons, 0b100u);
    EXPECT_EQ(MouseQueue.records[MouseQueue.head].relativeX, 0);
    EXPECT_EQ(MouseQueue.head, 6u);
}

TEST_F(EventsTest, FullMouseRingDropsItsOldestRecords)
{
    const uint32_t total = MouseQueueSize + 1000;
    for (uint32_t i = 1; i <= total; ++i) {
        Mouse_Append({static_cast<int16_t>(i & 0x7FFF), 0, i, 0, 0});
        ASSERT_NE(MouseQueue.head, MouseQueue.tail) << i;
    }
    EXPECT_EQ((MouseQueue.head - MouseQueue.tail + MouseQueueSize) % MouseQueueSize, MouseQueueSize - 1);
    // Newest at head; the oldest kept is 65,535 records before it.
    EXPECT_EQ(MouseQueue.records[MouseQueue.head].buttons, total);
    EXPECT_EQ(MouseQueue.records[MouseQueue.tail].buttons, total - (MouseQueueSize - 1));
}

// The key history from the oldest unread event on.
static std::vector<int32_t> History()
{
    std::vector<int32_t> events;
    for (uint32_t i = KeyHistory.tail; i != KeyHistory.head; i = (i + 1) % KeyHistorySize)
        events.push_back(KeyHistory.events[i]);
    return events;
}

static int32_t SymbolOf(int32_t code)
{
    for (int32_t i = 0; i < KeysDown.count; ++i)
        if (KeysDown.entries[i].code == code)
            return KeysDown.entries[i].symbol;
    return -1;
}

// SDL's own state of a key, as its pump leaves it with the key's events
// queued (the dummy driver's pump queues none).
static void SetSdlKey(int32_t symbol, bool down)
{
    SDL_GetKeyState(nullptr)[symbol] = down ? SDL_PRESSED : SDL_RELEASED;
}

// A key event together with SDL's state after it.
static void PushSdlKey(Uint8 type, int32_t symbol, uint16_t unicode = 0, uint32_t modifiers = 0)
{
    SetSdlKey(symbol, type == SDL_KEYDOWN);
    PushKey(type, symbol, unicode, modifiers);
}

static void EventPass()
{
    EventLoop_Pass();
    EventLoop_Pass();
}

// The first pass opens the window, which has the keyboard on the dummy
// driver; every later pair of passes is one event pass. The compatibility
// library over SDL2 reports the new window's focus as lost and found
// again: one event pass takes that, and what it asked the platform is
// forgotten.
static void OpenWindow()
{
    Gfx_Screen(12, 0, 0, 0, 0, 1);
    EventLoop_Pass();
    ASSERT_NE(WindowSurface, nullptr);
    EventPass();
    FakePlat_ForgetKeyStateReads();
}

TEST_F(EventsTest, WithTheKeyboardHeldKeysFollowSDLsStateOnceTheQueueIsDrained)
{
    OpenWindow();
    // Scroll Lock before Ctrl, which would make it the break key.
    const int32_t symbols[] = {SDLK_SCROLLOCK, SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LCTRL, SDLK_RCTRL, SDLK_LALT, SDLK_RALT};
    for (int32_t symbol : symbols)
        PushSdlKey(SDL_KEYDOWN, symbol);
    PushSdlKey(SDL_KEYDOWN, SDLK_a, 'a');
    for (int pass = 0; pass < 8; ++pass)
        EventPass();
    EXPECT_EQ(KeysDown.count, 9) << "held in SDL's state, held here (with the Scroll Lock marker)";

    // Released while SDL's queue was full: SDL's state has them up.
    for (int32_t symbol : symbols)
        SetSdlKey(symbol, symbol == SDLK_RSHIFT);
    EventPass();
    for (int32_t code : {100304, 100306, 100305, 100308, 100307, 100302})
        EXPECT_FALSE(Key_IsDown(code)) << code;
    EXPECT_TRUE(Key_IsDown(100303));
    EXPECT_TRUE(Key_IsDown(200011)) << "the lock stays on";
    EXPECT_TRUE(Key_IsDown('a')) << "only the special keys follow SDL's state";
    EXPECT_EQ(ConventionalMemory[0x417] & 0x0F, 0x01) << "the flag bytes follow";
    const std::vector<int32_t> history = History();
    EXPECT_EQ(std::vector<int32_t>(history.end() - 6, history.end()),
              (std::vector<int32_t>{-100302, -100304, -100306, -100305, -100308, -100307}));
    EXPECT_TRUE(FakePlat_KeyStateReads().empty()) << "the platform is not asked while the window has the keyboard";
}

TEST_F(EventsTest, WithTheKeyboardCtrlIsDownForEveryKeyQueuedBeforeItsRelease)
{
    // Ctrl+Scroll Lock typed quickly: Scroll Lock and both key-ups are
    // queued together, and SDL's state has Ctrl up by the time it is read.
    OpenWindow();
    PushSdlKey(SDL_KEYDOWN, SDLK_LCTRL, 0, KMOD_LCTRL);
    EventPass();
    ASSERT_TRUE(Key_IsDown(100306));
    PushSdlKey(SDL_KEYDOWN, SDLK_SCROLLOCK, 0, KMOD_LCTRL);
    PushSdlKey(SDL_KEYUP, SDLK_SCROLLOCK, 0, KMOD_LCTRL);
    PushSdlKey(SDL_KEYUP, SDLK_LCTRL);
    EventPass();
    EXPECT_EQ(Host_CloseRequest.load(), 1);

    // A release SDL could not queue ends Ctrl after its pass: the next
    // Scroll Lock is a plain one, and so is a Return after a lost Alt
    // release.
    Host_CloseRequest.store(0);
    PushSdlKey(SDL_KEYDOWN, SDLK_LCTRL, 0, KMOD_LCTRL);
    PushSdlKey(SDL_KEYDOWN, SDLK_LALT, 0, KMOD_LALT);
    SetSdlKey(SDLK_LCTRL, false);
    SetSdlKey(SDLK_LALT, false);
    EventPass();
    ASSERT_FALSE(Key_IsDown(100306));
    PushSdlKey(SDL_KEYDOWN, SDLK_SCROLLOCK);
    PushSdlKey(SDL_KEYDOWN, SDLK_RETURN, 13);
    EventPass();
    EXPECT_EQ(Host_CloseRequest.load(), 0);
    EXPECT_EQ(FullScreenToggles.load(), 0);
    const std::vector<int32_t> history = History();
    EXPECT_NE(std::find(history.begin(), history.end(), 13), history.end()) << "Return is a key for the program";
}

TEST_F(EventsTest, WithTheKeyboardCapsAndNumLockFollowSDLsModifierState)
{
    OpenWindow();
    // A press among the events is one press: SDL's state agrees with it.
    SDL_SetModState(KMOD_CAPS);
    PushKey(SDL_KEYDOWN, SDLK_CAPSLOCK, 0, KMOD_CAPS);
    EventPass();
    EventPass();
    EXPECT_EQ(History(), std::vector<int32_t>{100301});
    EXPECT_EQ(SymbolOf(100301), SDLK_CAPSLOCK);

    // SDL takes the locks from the server when the window gets the
    // keyboard back: Num Lock turned meanwhile, with no event of its key.
    SDL_SetModState(static_cast<SDLMod>(KMOD_CAPS | KMOD_NUM));
    EventPass();
    EXPECT_TRUE(Key_IsDown(100300));
    EXPECT_EQ(SymbolOf(100300), SDLK_NUMLOCK) << "entered as a press of its key, so that its key-up finds it";
    EXPECT_EQ(PauseFlags.load(), 0) << "Num Lock without Ctrl does not pause";
    SDL_SetModState(KMOD_NUM);
    EventPass();
    EXPECT_FALSE(Key_IsDown(100301));
    EXPECT_EQ(History(), (std::vector<int32_t>{100301, 100300, -100301}));

    // SDL keeps no Scroll Lock state: Scroll Lock follows its events alone.
    FakePlat_SetKeyState(PlatKey_ScrollLock, PlatKeyOn);
    EventPass();
    EXPECT_FALSE(Key_IsDown(200011));
    EXPECT_TRUE(FakePlat_KeyStateReads().empty());

    // SDL's locks are the server's: Num Lock turned off elsewhere before
    // the first read without the keyboard is a turn that read sees.
    FakePlat_SetKeyState(PlatKey_NumLock, 0);
    EventLoop_FollowKeyStates(false);
    EXPECT_FALSE(Key_IsDown(100300));
}

// SDL never saw the key-down of a key down at launch, and its state has the
// key up: the key's key-up ends it. Once pressed again in the window, it is
// SDL's to end like any other key.
TEST_F(EventsTest, WithTheKeyboardAKeyDownAtLaunchIsSDLsOncePressedInTheWindow)
{
    FakePlat_SetKeyState(PlatKey_LeftCtrl, PlatKeyHeld);
    Key_SeedState();
    OpenWindow();
    EventPass();
    ASSERT_TRUE(Key_IsDown(100306)) << "SDL's state ended a key it never saw go down";
    PushSdlKey(SDL_KEYUP, SDLK_LCTRL);
    PushSdlKey(SDL_KEYDOWN, SDLK_LCTRL, 0, KMOD_LCTRL);
    EventPass();
    ASSERT_TRUE(Key_IsDown(100306));
    SetSdlKey(SDLK_LCTRL, false);  // a release SDL could not queue
    EventPass();
    EXPECT_FALSE(Key_IsDown(100306));
}

TEST_F(EventsTest, WithoutTheKeyboardLocksTurnedElsewhereAreTakenOver)
{
    EventLoop_FollowKeyStates(false);  // the first read: all off
    FakePlat_SetKeyState(PlatKey_CapsLock, PlatKeyOn);
    FakePlat_SetKeyState(PlatKey_NumLock, PlatKeyOn);
    FakePlat_SetKeyState(PlatKey_ScrollLock, PlatKeyOn);
    EventLoop_FollowKeyStates(false);
    EXPECT_TRUE(Key_IsDown(100301));
    EXPECT_TRUE(Key_IsDown(100300));
    EXPECT_TRUE(Key_IsDown(200011));
    EXPECT_EQ(SymbolOf(100301), SDLK_CAPSLOCK);
    EXPECT_EQ(SymbolOf(100300), SDLK_NUMLOCK);
    EXPECT_EQ(PauseFlags.load(), 0);

    FakePlat_SetKeyState(PlatKey_CapsLock, 0);
    FakePlat_SetKeyState(PlatKey_ScrollLock, 0);
    EventLoop_FollowKeyStates(false);
    EXPECT_FALSE(Key_IsDown(100301));
    EXPECT_TRUE(Key_IsDown(100300));
    EXPECT_FALSE(Key_IsDown(200011));
    EXPECT_EQ(History(), (std::vector<int32_t>{100301, 100300, -100301}));

    // A light that never follows its key (Scroll Lock tied to no modifier)
    // leaves the lock to its key's events.
    Key_HandleDown(SDL_keysym{0, SDLK_SCROLLOCK, KMOD_NONE, 0});
    Key_HandleUp(SDL_keysym{0, SDLK_SCROLLOCK, KMOD_NONE, 0});
    EventLoop_FollowKeyStates(false);
    EventLoop_FollowKeyStates(false);
    EXPECT_TRUE(Key_IsDown(200011));

    // A read that fails changes nothing; a turn since the last read that
    // worked is taken over by the next one.
    FakePlat_SetKeyStatesKnown(false);
    FakePlat_SetKeyState(PlatKey_CapsLock, PlatKeyOn);
    EventLoop_FollowKeyStates(false);
    EXPECT_FALSE(Key_IsDown(100301));
    EXPECT_TRUE(Key_IsDown(100300));
    FakePlat_SetKeyStatesKnown(true);
    EventLoop_FollowKeyStates(false);
    EXPECT_TRUE(Key_IsDown(100301));
}

// A read at launch that failed is no starting point: the first read that
// works only sets one, and the lock stays as the presses left it (here the
// Scroll Lock light is on all along and follows no key).
TEST_F(EventsTest, WithoutTheKeyboardAFailedReadAtLaunchIsNoStartingPoint)
{
    FakePlat_SetKeyState(PlatKey_ScrollLock, PlatKeyOn);
    FakePlat_SetKeyStatesKnown(false);
    Key_SeedState();
    FakePlat_SetKeyStatesKnown(true);
    for (int press = 0; press < 2; ++press) {
        Key_HandleDown(SDL_keysym{0, SDLK_SCROLLOCK, KMOD_NONE, 0});
        Key_HandleUp(SDL_keysym{0, SDLK_SCROLLOCK, KMOD_NONE, 0});
    }
    EventLoop_FollowKeyStates(false);
    EXPECT_FALSE(KeyLocks[KeyLock_Scroll].on);
    EXPECT_FALSE(Key_IsDown(200011));
}

// SDL's report that the window lost the keyboard.
static void ReportKeyboardLost()
{
    SDL_Event lost{};
    lost.active.type = SDL_ACTIVEEVENT;
    lost.active.gain = 0;
    lost.active.state = SDL_APPINPUTFOCUS;
    EXPECT_TRUE(EventLoop_Handle(lost));
}

// The platform learns of a turn elsewhere only from the server's event,
// which may come after the last pass without the keyboard: the first pass
// with it takes the turn over, once; the passes after it leave the locks
// to SDL's state and the keys' events.
TEST_F(EventsTest, TheFirstPassWithTheKeyboardBackTakesTheLastTurnsElsewhere)
{
    EventLoop_FollowKeyStates(false);
    FakePlat_SetKeyState(PlatKey_ScrollLock, PlatKeyOn);
    FakePlat_SetKeyState(PlatKey_NumLock, PlatKeyOn);
    SDL_SetModState(KMOD_NUM);
    EventLoop_FollowKeyStates(true);
    EXPECT_TRUE(Key_IsDown(200011)) << "the Scroll Lock turned elsewhere was lost";
    EXPECT_TRUE(Key_IsDown(100300));
    EventLoop_FollowKeyStates(true);
    FakePlat_SetKeyState(PlatKey_ScrollLock, 0);
    EventLoop_FollowKeyStates(true);
    EXPECT_TRUE(Key_IsDown(200011)) << "with the keyboard, Scroll Lock follows its key's events alone";
    EXPECT_EQ(History(), std::vector<int32_t>{100300}) << "Num Lock taken over once";
    EXPECT_EQ(FakePlat_KeyStateReads(), (std::vector<uint32_t>{PlatRead_Locks, PlatRead_Locks}));

    // The keyboard gone and back between two passes (a slow pass): SDL's
    // report of the loss counts as a pass without it.
    ReportKeyboardLost();
    EventLoop_FollowKeyStates(true);
    EXPECT_FALSE(Key_IsDown(200011)) << "the turn elsewhere while the keyboard was away between passes was lost";
}

// On that first pass back the platform answers for the locks alone: a key
// held in SDL's state stays held whatever the platform last saw.
TEST_F(EventsTest, TheFirstPassWithTheKeyboardBackLeavesHeldKeysToSDL)
{
    OpenWindow();
    PushSdlKey(SDL_KEYDOWN, SDLK_LCTRL, 0, KMOD_LCTRL);
    EventPass();
    ASSERT_TRUE(Key_IsDown(100306));
    ReportKeyboardLost();
    EventLoop_FollowKeyStates(true);
    EXPECT_TRUE(Key_IsDown(100306)) << "Ctrl is held in SDL's state";
    EXPECT_EQ(FakePlat_KeyStateReads(), std::vector<uint32_t>{PlatRead_Locks});
}

TEST_F(EventsTest, WithoutTheKeyboardKeysNoLongerHeldAreReleasedAtOnce)
{
    EventLoop_FollowKeyStates(false);
    Key_HandleDown(SDL_keysym{0, SDLK_LCTRL, KMOD_NONE, 0});
    Key_HandleDown(SDL_keysym{0, SDLK_RALT, KMOD_NONE, 0});
    FakePlat_SetKeyState(PlatKey_RightAlt, PlatKeyHeld);
    EventLoop_FollowKeyStates(false);
    EXPECT_FALSE(Key_IsDown(100306));
    EXPECT_TRUE(Key_IsDown(100307));
    // The held keys are asked for only while one they could end is down.
    Key_HandleUp(SDL_keysym{0, SDLK_RALT, KMOD_NONE, 0});
    EventLoop_FollowKeyStates(false);
    EXPECT_EQ(FakePlat_KeyStateReads(),
              (std::vector<uint32_t>{PlatRead_Locks, PlatRead_Locks | PlatRead_Held, PlatRead_Locks}));
}

TEST_F(EventsTest, FullScreenGivesWayToAMessageBoxAndComesBackOnYes)
{
    FullScreenMode.store(2);
    Host_DialogOpen.store(1);
    EventLoop_Pass();
    EXPECT_EQ(FullScreenRequest.load(), 0);

    // The next frame has left full screen; the box is still open.
    FullScreenMode.store(0);
    FullScreenRequest.store(-1);
    EventLoop_Pass();
    EXPECT_EQ(FullScreenRequest.load(), -1);

    // Yes: the mode given up comes back.
    Host_RetakeFullScreen.store(1);
    Host_DialogOpen.store(0);
    EventLoop_Pass();
    EXPECT_EQ(FullScreenRequest.load(), 2);
    EXPECT_EQ(Host_RetakeFullScreen.load(), 0);

    // A box over a window restores nothing.
    FullScreenRequest.store(-1);
    Host_DialogOpen.store(1);
    EventLoop_Pass();
    Host_RetakeFullScreen.store(1);
    Host_DialogOpen.store(0);
    EventLoop_Pass();
    EXPECT_EQ(FullScreenRequest.load(), -1);
    EXPECT_EQ(Host_RetakeFullScreen.load(), 0);
}

TEST_F(EventsTest, AltEnterThroughThePumpEntersFullScreenOnTheNextFrame)
{
    SetFullScreenModes({{1024, 768}, {800, 600}, {640, 480}});
    SelectMode(12);
    EventLoop_Pass();
    ASSERT_EQ(WindowWidth, 640);
    PushKey(SDL_KEYDOWN, SDLK_LALT, 0, KMOD_LALT);
    PushKey(SDL_KEYDOWN, SDLK_RETURN, 13, KMOD_LALT);
    PushKey(SDL_KEYUP, SDLK_RETURN, 13, KMOD_LALT);
    PushKey(SDL_KEYUP, SDLK_LALT);
    EventLoop_Pass();
    EXPECT_EQ(FullScreenToggles.load(), 1);
    EXPECT_EQ(KeysDown.count, 0);
    EventLoop_Pass();
    EXPECT_EQ(FullScreenMode.load(), 1);
    EXPECT_TRUE(IsFullScreenSurface());
    EXPECT_EQ(FullScreenToggles.load(), 0);
}

TEST_F(EventsTest, KeysAreNotUsedWhileACompositionEnds)
{
    ImeOverlayState.store(2);
    EventLoop_Handle([] {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_a;
        e.key.keysym.unicode = 'a';
        return e;
    }());
    EXPECT_EQ(ImeOverlayState.load(), 3);
    EXPECT_FALSE(Key_IsDown('a'));
    SDL_Event up{};
    up.type = SDL_KEYUP;
    up.key.keysym.sym = SDLK_a;
    EventLoop_Handle(up);
    EXPECT_EQ(ImeOverlayState.load(), 0);
    EXPECT_EQ(KeyHistory.head, 0u);
}

TEST_F(EventsTest, ShellPausePresentsOneFrameThenOnlySleeps)
{
    SelectMode(12);
    ShellPause.store(1);
    KeyRepeatOn = true;
    EXPECT_TRUE(EventLoop_Pass());
    EXPECT_EQ(ShellPause.load(), -1);
    EXPECT_FALSE(KeyRepeatOn);
    EXPECT_EQ(FrameCounter.load(), 1u);

    FakePlat_Reset();
    EXPECT_TRUE(EventLoop_Pass());
    EXPECT_EQ(FrameCounter.load(), 1u);
    const std::vector<uint32_t> sleeps = FakePlat_Sleeps();
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], 64u);
    ShellPause.store(0);
}
