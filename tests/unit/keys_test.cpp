// Keys: the translation into host key codes, the order of Key_Press (break,
// pause, the key that ends a pause, Alt+Enter), the Alt-code entry, the
// records and the PC keyboard buffer.
#include <gtest/gtest.h>

#include <vector>

#include "display_fixture.h"

using KeysTest = DisplayTest;

static SDL_keysym KeySym(int32_t symbol, uint16_t unicode = 0, uint32_t modifiers = 0)
{
    SDL_keysym key{};
    key.sym = static_cast<SDLKey>(symbol);
    key.unicode = unicode;
    key.mod = static_cast<SDLMod>(modifiers);
    return key;
}

// A key-down then key-up of one key.
static void Tap(int32_t symbol, uint16_t unicode = 0, uint32_t modifiers = 0)
{
    Key_HandleDown(KeySym(symbol, unicode, modifiers));
    Key_HandleUp(KeySym(symbol, unicode, modifiers));
}

// The key history from the oldest unread event on.
static std::vector<int32_t> History()
{
    std::vector<int32_t> events;
    for (uint32_t i = KeyHistory.tail; i != KeyHistory.head; i = (i + 1) % KeyHistorySize)
        events.push_back(KeyHistory.events[i]);
    return events;
}

// The waiting (character, scan code) pairs of the PC keyboard buffer.
static std::vector<std::pair<int, int>> KeyBuffer()
{
    std::vector<std::pair<int, int>> keys;
    uint8_t i = ConventionalMemory[KeyBufferHeadOffset];
    while (i != ConventionalMemory[KeyBufferTailOffset]) {
        keys.emplace_back(ConventionalMemory[0x400 + i], ConventionalMemory[0x400 + i + 1]);
        i = static_cast<uint8_t>(i + 2 >= KeyBufferEnd ? KeyBufferStart : i + 2);
    }
    return keys;
}

TEST_F(KeysTest, TranslationToHostKeyCodes)
{
    FakePlat_SetReportsBreakAsPause(true);  // Ctrl+Pause as X11 reports Break
    struct Case {
        const char* name;
        int32_t symbol;
        uint32_t unicode;
        uint32_t modifiers;
        int32_t code;
    };
    const Case cases[] = {
        {"letter", SDLK_a, 'a', 0, 'a'},
        {"shifted letter", SDLK_a, 'A', KMOD_LSHIFT, 'A'},
        {"Ctrl+letter with its control character", SDLK_c, 3, KMOD_LCTRL, 3},
        {"Ctrl+letter without a character", SDLK_z, 0, KMOD_RCTRL, 26},
        {"Enter", SDLK_RETURN, 13, 0, 13},
        {"Alt+Enter stays 13", SDLK_RETURN, 13, KMOD_LALT, 13},
        {"Escape", SDLK_ESCAPE, 27, 0, 27},
        {"Backspace", SDLK_BACKSPACE, 8, 0, 8},
        {"keypad Enter", SDLK_KP_ENTER, 13, 0, 100271},
        {"keypad digit with Num Lock", SDLK_KP8, '8', 0, 100264},
        {"keypad digit without Num Lock", SDLK_KP8, 0, 0, 200008},
        {"keypad 0 without Num Lock", SDLK_KP0, 0, 0, 200000},
        {"keypad point without Num Lock", SDLK_KP_PERIOD, 0, 0, 200010},
        {"keypad plus", SDLK_KP_PLUS, '+', 0, 100270},
        {"Up", SDLK_UP, 0, 0, 0x4800},
        {"Ctrl+Up", SDLK_UP, 0, KMOD_LCTRL, 0x8D00},
        {"Alt+Left", SDLK_LEFT, 0, KMOD_LALT, 0x9B00},
        {"Delete with its character 127", SDLK_DELETE, 127, 0, 0x5300},
        {"Insert", SDLK_INSERT, 0, 0, 0x5200},
        {"Page Down", SDLK_PAGEDOWN, 0, 0, 0x5100},
        {"F1", SDLK_F1, 0, 0, 0x3B00},
        {"F10", SDLK_F10, 0, 0, 0x4400},
        {"Shift+F1", SDLK_F1, 0, KMOD_RSHIFT, 0x5400},
        {"F11", SDLK_F11, 0, 0, 0x8500},
        {"Alt+F12", SDLK_F12, 0, KMOD_LALT, 0x8C00},
        {"Shift+Tab", SDLK_TAB, 9, KMOD_LSHIFT, 0x0F00},
        {"Alt+x", SDLK_x, 'x', KMOD_LALT, 0x2D00},
        {"Alt+1", SDLK_1, '1', KMOD_LALT, 0x7800},
        {"Alt+Shift+x", SDLK_x, 'X', KMOD_LALT | KMOD_LSHIFT, 0x2D00},
        {"AltGr+q composing @", SDLK_q, '@', KMOD_RALT, '@'},
        {"left Shift", SDLK_LSHIFT, 0, KMOD_LSHIFT, 100304},
        {"right Alt", SDLK_RALT, 0, 0, 100307},
        {"Caps Lock", SDLK_CAPSLOCK, 0, 0, 100301},
        {"Scroll Lock", SDLK_SCROLLOCK, 0, 0, 100302},
        {"Pause", SDLK_PAUSE, 0, 0, 100019},
        {"Ctrl+Pause is Break", SDLK_PAUSE, 0, KMOD_LCTRL, 100318},
        {"Break", SDLK_BREAK, 0, KMOD_LCTRL, 100318},
        {"F15", SDLK_F15, 0, 0, 100296},
        {"Menu", SDLK_MENU, 0, 0, 100319},
        {"code page 437 letter", SDLK_WORLD_73, 0xE9, 0, 130},
        {"code page 437 symbol of a control code", 0, 0x263A, 0, 1},
        {"house", 0, 0x2302, 0, 127},
        {"no code page 437 form", SDLK_e, 0x20AC, KMOD_RALT, 0x400020AC},
        {"nothing at all", 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Key_Translate(c.symbol, c.unicode, c.modifiers), c.code) << c.name;
}

TEST_F(KeysTest, UnicodeToCodePage437CoversTheWholeUpperHalf)
{
    // Every character of code page 437 comes back to its own code.
    const uint32_t upper[] = {0x00C7, 0x00E9, 0x2591, 0x2588, 0x03B1, 0x221E, 0x00B0, 0x25A0, 0x00A0};
    const uint8_t codes[] = {128, 130, 176, 219, 224, 236, 248, 254, 255};
    for (size_t i = 0; i < sizeof codes; ++i)
        EXPECT_EQ(Key_UnicodeToCp437(upper[i]), codes[i]) << std::hex << upper[i];
    EXPECT_EQ(Key_UnicodeToCp437(0x4E2D), 0);
    EXPECT_EQ(Key_UnicodeToCp437(0), 0);
}

TEST_F(KeysTest, PauseHoldsUntilAnotherKeyWhichOnlyResumes)
{
    Key_Press(100019);
    EXPECT_EQ(PauseFlags.load() & 1, 1);
    EXPECT_EQ(Host_EventFlag.load(), 1);

    // Pause again keeps the pause.
    Key_Release(100019);
    Key_Press(100019);
    EXPECT_EQ(PauseFlags.load() & 1, 1);

    const std::vector<int32_t> before = History();
    Key_Press('a');
    EXPECT_EQ(PauseFlags.load() & 1, 0);
    EXPECT_EQ(History(), before) << "the key that ends the pause is not recorded";
    EXPECT_TRUE(KeyBuffer().empty());
    EXPECT_TRUE(Key_IsDown('a')) << "but it is held";
    Key_Release('a');

    Key_Press('b');
    ASSERT_EQ(KeyBuffer().size(), 1u);
    EXPECT_EQ(KeyBuffer()[0], std::make_pair(int('b'), 0x30));
}

TEST_F(KeysTest, CtrlNumLockPausesAndAltWhilePausedOnlyResumes)
{
    Key_Press(100306);  // left Ctrl
    Key_Press(100300);
    EXPECT_EQ(PauseFlags.load() & 1, 1);
    Key_Release(100306);
    Key_Release(100300);

    // Alt+Enter while paused: the Alt press resumes, the Enter toggles.
    Key_Press(100308);
    EXPECT_EQ(PauseFlags.load() & 1, 0);
    EXPECT_EQ(FullScreenToggles.load(), 0);
    Key_Press(13);
    EXPECT_EQ(FullScreenToggles.load(), 1);
    EXPECT_TRUE(KeyBuffer().empty()) << "Alt+Enter is a built-in key only";
}

TEST_F(KeysTest, AltEnterTogglesButNotWithTheKeypadEnter)
{
    Key_HandleDown(KeySym(SDLK_LALT, 0, KMOD_LALT));
    Tap(SDLK_KP_ENTER, 13, KMOD_LALT);
    EXPECT_EQ(FullScreenToggles.load(), 0);
    Tap(SDLK_RETURN, 13, KMOD_LALT);
    EXPECT_EQ(FullScreenToggles.load(), 1);
    Key_HandleUp(KeySym(SDLK_LALT));
    EXPECT_EQ(KeysDown.count, 0);

    // Enter without Alt is a key for the program.
    Tap(SDLK_RETURN, 13);
    EXPECT_EQ(FullScreenToggles.load(), 1);
    ASSERT_FALSE(KeyBuffer().empty());
    EXPECT_EQ(KeyBuffer().back(), std::make_pair(13, 0x1C));
}

TEST_F(KeysTest, BreakKeysRequestTheClose)
{
    struct Case {
        const char* name;
        std::vector<int32_t> held;  // pressed first
        int32_t code;
        bool closes;
    };
    const Case cases[] = {
        {"Break", {}, 100318, true},
        {"Ctrl+Scroll Lock", {100306}, 100302, true},
        {"right Ctrl+Scroll Lock", {100305}, 100302, true},
        {"Ctrl+F15", {100305}, 100296, true},
        {"Break while paused", {100019}, 100318, true},
        {"Scroll Lock alone", {}, 100302, false},
        {"F15 alone", {}, 100296, false},
        {"Shift+Scroll Lock", {100304}, 100302, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Key_ResetState();
        PauseFlags.store(0);
        Host_CloseRequest.store(0);
        for (int32_t code : c.held)
            Key_Press(code);
        Key_Press(c.code);
        EXPECT_EQ(Host_CloseRequest.load(), c.closes ? 1 : 0);
    }

    // A program that intercepts break requests is told instead.
    Key_ResetState();
    Host_CloseRequest.store(0);
    ExitIntercept = true;
    Key_Press(100318);
    EXPECT_EQ(Host_CloseRequest.load(), 0);
    EXPECT_EQ(ExitEvents, 2u);
}

TEST_F(KeysTest, CtrlPauseUnderX11IsBreakAndReleasedByThePauseKeyUp)
{
    FakePlat_SetReportsBreakAsPause(true);
    Key_HandleDown(KeySym(SDLK_LCTRL, 0, KMOD_LCTRL));
    Key_HandleDown(KeySym(SDLK_PAUSE, 0, KMOD_LCTRL));
    EXPECT_EQ(Host_CloseRequest.load(), 1);
    EXPECT_EQ(PauseFlags.load() & 1, 0) << "Ctrl+Pause does not pause";
    ASSERT_TRUE(Key_IsDown(100318));
    Key_HandleUp(KeySym(SDLK_PAUSE, 0, KMOD_LCTRL));
    EXPECT_FALSE(Key_IsDown(100318));
    Key_HandleUp(KeySym(SDLK_LCTRL));
    EXPECT_EQ(KeysDown.count, 0);

    // Plain Pause still pauses.
    Host_CloseRequest.store(0);
    Key_HandleDown(KeySym(SDLK_PAUSE));
    EXPECT_EQ(PauseFlags.load() & 1, 1);
    EXPECT_EQ(Host_CloseRequest.load(), 0);
}

TEST_F(KeysTest, WindowsKeysForPauseAndBreakAsWindowsDeliversThem)
{
    // Windows' keyboard driver gives Ctrl+Num Lock as the Pause key with
    // Ctrl held, and Ctrl+Break as Scroll Lock's scan code, which the video
    // layer reports as Ctrl+Scroll Lock.
    FakePlat_SetReportsBreakAsPause(false);
    EXPECT_EQ(Key_Translate(SDLK_PAUSE, 0, KMOD_LCTRL), 100019);
    Key_HandleDown(KeySym(SDLK_LCTRL, 0, KMOD_LCTRL));
    Key_HandleDown(KeySym(SDLK_PAUSE, 0, KMOD_LCTRL));
    EXPECT_EQ(PauseFlags.load() & 1, 1) << "Ctrl+Num Lock pauses";
    EXPECT_EQ(Host_CloseRequest.load(), 0) << "Ctrl+Num Lock is no break";
    Key_HandleUp(KeySym(SDLK_PAUSE, 0, KMOD_LCTRL));
    Key_HandleDown(KeySym(SDLK_SCROLLOCK, 0, KMOD_LCTRL));
    EXPECT_EQ(Host_CloseRequest.load(), 1) << "Ctrl+Break ends the program";
}

TEST_F(KeysTest, AltCodeEntryTypesTheCharacterOnAltRelease)
{
    Key_HandleDown(KeySym(SDLK_LALT, 0, KMOD_LALT));
    Tap(SDLK_KP6, 0, KMOD_LALT);
    Tap(SDLK_KP5, 0, KMOD_LALT);
    EXPECT_EQ(AltCodeState, 2);
    EXPECT_EQ(AltCodeValue, 65u);
    Key_HandleUp(KeySym(SDLK_LALT));
    EXPECT_EQ(AltCodeState, 0);

    const std::vector<int32_t> history = History();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[history.size() - 2], 65);
    EXPECT_EQ(history.back(), -65);
    const std::vector<std::pair<int, int>> waiting = KeyBuffer();
    ASSERT_EQ(waiting.size(), 1u) << "the keypad digits themselves bring no character";
    EXPECT_EQ(waiting[0].first, 65);
    EXPECT_EQ(KeysDown.count, 0);

    // Values wrap at 256, and any other key cancels the entry.
    Key_HandleDown(KeySym(SDLK_RALT, 0, KMOD_RALT));
    Tap(SDLK_KP3, 0, KMOD_RALT);
    Tap(SDLK_KP2, 0, KMOD_RALT);
    Tap(SDLK_KP1, 0, KMOD_RALT);
    Key_HandleUp(KeySym(SDLK_RALT));
    EXPECT_EQ(KeyBuffer().back().first, 321 % 256);

    Key_HandleDown(KeySym(SDLK_LALT, 0, KMOD_LALT));
    Tap(SDLK_KP7, 0, KMOD_LALT);
    Tap(SDLK_x, 'x', KMOD_LALT);
    EXPECT_EQ(AltCodeState, 0);
    const size_t count = KeyBuffer().size();
    Key_HandleUp(KeySym(SDLK_LALT));
    EXPECT_EQ(KeyBuffer().size(), count);
}

TEST_F(KeysTest, TypedCharacterWithoutAKeyIsReleasedAtOnce)
{
    Key_HandleDown(KeySym(0, 0x00E9));
    EXPECT_FALSE(Key_IsDown(130));
    const std::vector<int32_t> expected = {130, -130};
    EXPECT_EQ(History(), expected);
    ASSERT_EQ(KeyBuffer().size(), 1u);
    EXPECT_EQ(KeyBuffer()[0], std::make_pair(130, 0));
}

TEST_F(KeysTest, KeyboardBufferHoldsFifteenKeysAndWraps)
{
    for (int i = 0; i < 16; ++i)
        Tap(SDLK_a, static_cast<uint16_t>('a' + i));
    EXPECT_EQ(KeyBuffer().size(), 15u) << "the 16th key is dropped";
    EXPECT_EQ(ConventionalMemory[KeyBufferTailOffset], 0x3C);

    // The program has taken two keys: two more fit, wrapping at 0x3E.
    ConventionalMemory[KeyBufferHeadOffset] = 0x22;
    Tap(SDLK_a, 'x');
    EXPECT_EQ(ConventionalMemory[KeyBufferTailOffset], 0x1E);
    EXPECT_EQ(ConventionalMemory[0x43C], 'x');
    Tap(SDLK_a, 'y');
    EXPECT_EQ(ConventionalMemory[KeyBufferTailOffset], 0x20);
    EXPECT_EQ(ConventionalMemory[0x41E], 'y');
    Tap(SDLK_a, 'z');
    EXPECT_EQ(ConventionalMemory[KeyBufferTailOffset], 0x20);
    EXPECT_EQ(KeyBuffer().size(), 15u);
    EXPECT_EQ(KeyBuffer().front().first, 'c');
    EXPECT_EQ(KeyBuffer().back().first, 'y');

    // Keys without a character give their two-byte code.
    ConventionalMemory[KeyBufferHeadOffset] = 0x20;
    Tap(SDLK_UP);
    EXPECT_EQ(KeyBuffer().back(), std::make_pair(0, 0x48));

    // The reset empties it: head and tail at its first entry again.
    Key_ResetState();
    EXPECT_EQ(ConventionalMemory[KeyBufferHeadOffset], KeyBufferStart);
    EXPECT_EQ(ConventionalMemory[KeyBufferTailOffset], KeyBufferStart);
}

TEST_F(KeysTest, RecordsScanCodesAndLockMarkers)
{
    Tap(SDLK_a, 'a');
    ASSERT_EQ(ScanCodeRing.head, 2);
    EXPECT_EQ(ScanCodeRing.codes[0], 0x1E);
    EXPECT_EQ(ScanCodeRing.codes[1], 0x1E + 128);

    // Insert and Scroll Lock presses flip their markers.
    Tap(SDLK_INSERT);
    EXPECT_TRUE(Key_IsDown(200012));
    Tap(SDLK_INSERT);
    EXPECT_FALSE(Key_IsDown(200012));
    Tap(SDLK_SCROLLOCK);
    EXPECT_TRUE(Key_IsDown(200011));
    EXPECT_EQ(ConventionalMemory[0x417] & 0x10, 0x10);

    // Caps Lock arrives as a key-down when it turns on and stays held.
    Key_HandleDown(KeySym(SDLK_CAPSLOCK, 0, KMOD_CAPS));
    EXPECT_TRUE(Key_IsDown(100301));
    EXPECT_EQ(ConventionalMemory[0x417] & 0x40, 0x40);
    Key_HandleUp(KeySym(SDLK_CAPSLOCK));
    EXPECT_FALSE(Key_IsDown(100301));

    // Shift held shows in the flag byte.
    Key_HandleDown(KeySym(SDLK_LSHIFT, 0, KMOD_LSHIFT));
    EXPECT_EQ(ConventionalMemory[0x417] & 0x02, 0x02);
    Key_HandleUp(KeySym(SDLK_LSHIFT));
    EXPECT_EQ(ConventionalMemory[0x417] & 0x02, 0);

    // A code of 0 is held as 200013.
    Key_Press(0);
    EXPECT_TRUE(Key_IsDown(200013));
    Key_Release(0);
    EXPECT_FALSE(Key_IsDown(200013));
}

// How a video layer reports a press of Caps Lock or Num Lock, the lock's
// modifier bit as it is after the press. The classic library: a key-down
// for the press that turns the lock on, a key-up for the press that turns
// it off, nothing for the key's own releases. The compatibility library
// over SDL2: a key-down for every press and a key-up for every release.
enum class LockEvents { Classic, Compatibility };
struct LockForm {
    const char* name;
    LockEvents events;
};
static const LockForm LockForms[] = {{"classic", LockEvents::Classic}, {"compatibility", LockEvents::Compatibility}};

static void LockPress(LockEvents events, int32_t symbol, bool turnsOn, uint32_t modifiers = 0)
{
    const uint32_t lockBit = symbol == SDLK_CAPSLOCK ? KMOD_CAPS : KMOD_NUM;
    const SDL_keysym key = KeySym(symbol, 0, modifiers | (turnsOn ? lockBit : 0));
    if (events == LockEvents::Compatibility) {
        Key_HandleDown(key);
        Key_HandleUp(key);
    } else if (turnsOn) {
        Key_HandleDown(key);
    } else {
        Key_HandleUp(key);
    }
}

TEST_F(KeysTest, EveryLockKeyPressIsOnePress)
{
    struct Case {
        int32_t symbol;
        int32_t code;
    };
    for (const LockForm& form : LockForms) {
        for (const Case& c : {Case{SDLK_CAPSLOCK, 100301}, Case{SDLK_NUMLOCK, 100300}}) {
            SCOPED_TRACE(std::string(form.name) + " " + std::to_string(c.code));
            Key_ResetState();
            LockPress(form.events, c.symbol, true);
            EXPECT_TRUE(Key_IsDown(c.code)) << "held while the lock is on";
            LockPress(form.events, c.symbol, false);
            EXPECT_FALSE(Key_IsDown(c.code));
            LockPress(form.events, c.symbol, true);
            const std::vector<int32_t> expected = {c.code, c.code, -c.code, c.code};
            EXPECT_EQ(History(), expected) << "a press each, and the release when the lock goes off";
            EXPECT_TRUE(KeyLocks[c.symbol == SDLK_CAPSLOCK ? KeyLock_Caps : KeyLock_Num].on);
        }
    }
}

// A lock on at launch was turned before any event of its key: the key's
// first event, the press that turns the lock off (a key-up with the classic
// library), is a press.
TEST_F(KeysTest, TheFirstPressOfALockOnAtLaunchTurnsItOff)
{
    struct Case {
        PlatKey key;
        int32_t symbol;
        int32_t code;
    };
    for (const LockForm& form : LockForms) {
        for (const Case& c : {Case{PlatKey_CapsLock, SDLK_CAPSLOCK, 100301}, Case{PlatKey_NumLock, SDLK_NUMLOCK, 100300}}) {
            SCOPED_TRACE(std::string(form.name) + " " + std::to_string(c.code));
            Key_ResetState();
            FakePlat_SetKeyState(c.key, PlatKeyOn);
            Key_SeedState();
            FakePlat_SetKeyState(c.key, 0);
            ASSERT_TRUE(Key_IsDown(c.code));
            LockPress(form.events, c.symbol, false);
            EXPECT_FALSE(Key_IsDown(c.code));
            EXPECT_EQ(History(), (std::vector<int32_t>{c.code, c.code, -c.code}))
                << "the press at launch, this press and the release as the lock goes off";
        }
    }
}

// The compatibility library repeats Caps Lock and Num Lock, held or
// already released (key-downs, the lock bit as the press left it): one
// press each, and the lock turns once.
TEST_F(KeysTest, ARepeatedLockKeyIsOnePress)
{
    struct Case {
        int32_t symbol;
        int32_t code;
        int32_t lock;
        uint32_t bit;
    };
    for (const Case& c : {Case{SDLK_CAPSLOCK, 100301, KeyLock_Caps, KMOD_CAPS},
                          Case{SDLK_NUMLOCK, 100300, KeyLock_Num, KMOD_NUM}}) {
        SCOPED_TRACE(c.code);
        Key_ResetState();
        // Held: repeats before the release.
        for (int repeat = 0; repeat < 16; ++repeat)
            Key_HandleDown(KeySym(c.symbol, 0, c.bit));
        Key_HandleUp(KeySym(c.symbol, 0, c.bit));
        EXPECT_EQ(History(), (std::vector<int32_t>{c.code})) << "one press for a held key";
        EXPECT_TRUE(KeyLocks[c.lock].on);
        EXPECT_TRUE(Key_IsDown(c.code));
        // Released: repeats after the release.
        Key_HandleDown(KeySym(c.symbol, 0, 0));
        Key_HandleUp(KeySym(c.symbol, 0, 0));
        for (int repeat = 0; repeat < 16; ++repeat)
            Key_HandleDown(KeySym(c.symbol, 0, 0));
        EXPECT_EQ(History(), (std::vector<int32_t>{c.code, c.code, -c.code})) << "one press for a released key";
        EXPECT_FALSE(KeyLocks[c.lock].on);
        EXPECT_FALSE(Key_IsDown(c.code));
        // The next press turns it on, as a press does.
        Key_HandleDown(KeySym(c.symbol, 0, c.bit));
        EXPECT_TRUE(KeyLocks[c.lock].on);
    }
}

TEST_F(KeysTest, CtrlNumLockPausesOnEveryPressAndALockTurnedOffResumes)
{
    for (const LockForm& form : LockForms) {
        SCOPED_TRACE(form.name);
        Key_ResetState();
        PauseFlags.store(0);
        Key_HandleDown(KeySym(SDLK_LCTRL, 0, KMOD_LCTRL));
        for (int press = 0; press < 4; ++press) {
            SCOPED_TRACE(press);
            LockPress(form.events, SDLK_NUMLOCK, press % 2 == 0, KMOD_LCTRL);
            EXPECT_EQ(PauseFlags.load() & 1, 1) << "the press that turns Num Lock off pauses too";
            Tap(SDLK_a, 1, KMOD_LCTRL);
            EXPECT_EQ(PauseFlags.load() & 1, 0);
        }
        Key_HandleUp(KeySym(SDLK_LCTRL));

        // While paused, a press that turns Caps Lock or Num Lock off is a
        // key press too: it ends the pause, also when the lock was turned
        // on elsewhere after a press and a release in the window (KeyLocks
        // follows such a turn).
        for (const bool elsewhere : {false, true})
        for (int32_t symbol : {SDLK_CAPSLOCK, SDLK_NUMLOCK}) {
            SCOPED_TRACE(std::to_string(symbol) + (elsewhere ? ", turned on elsewhere" : ""));
            const int32_t lock = symbol == SDLK_CAPSLOCK ? KeyLock_Caps : KeyLock_Num;
            if (elsewhere) {
                LockPress(form.events, symbol, true);
                LockPress(form.events, symbol, false);
                KeyLocks[lock].on = true;
                Key_MatchLock(lock);
            } else {
                LockPress(form.events, symbol, true);
            }
            ASSERT_TRUE(Key_IsDown(100000 + symbol));
            Key_Press(100019);
            ASSERT_EQ(PauseFlags.load() & 1, 1);
            LockPress(form.events, symbol, false);
            EXPECT_EQ(PauseFlags.load() & 1, 0);
            EXPECT_FALSE(Key_IsDown(100000 + symbol));
        }
    }
}

TEST_F(KeysTest, ScrollLockMarkerFollowsTheLockThroughPausesAndRepeats)
{
    Tap(SDLK_SCROLLOCK);
    EXPECT_TRUE(Key_IsDown(200011));
    // The press that ends a pause turns the lock all the same.
    Key_Press(100019);
    Tap(SDLK_SCROLLOCK);
    EXPECT_EQ(PauseFlags.load() & 1, 0);
    EXPECT_FALSE(Key_IsDown(200011));
    // The video layer repeats a held Scroll Lock; the lock turns once. One
    // repeat, not two: a lock that wrongly turned on every repeat would end
    // an even number of turns away, where the single press leaves it.
    Key_HandleDown(KeySym(SDLK_SCROLLOCK));
    Key_HandleDown(KeySym(SDLK_SCROLLOCK));
    EXPECT_TRUE(Key_IsDown(200011));
    EXPECT_EQ(ConventionalMemory[0x417] & 0x10, 0x10);
    Key_HandleUp(KeySym(SDLK_SCROLLOCK));
    EXPECT_TRUE(Key_IsDown(200011));
    EXPECT_TRUE(KeyLocks[KeyLock_Scroll].on);
}

TEST_F(KeysTest, KeyHistoryKeepsTheNewest8191Events)
{
    for (int i = 0; i < 5000; ++i)
        Tap(SDLK_a, 'a');
    const std::vector<int32_t> history = History();
    EXPECT_EQ(history.size(), KeyHistorySize - 1);
    EXPECT_EQ(history.back(), -'a');
    EXPECT_EQ(history.front(), -'a');  // events 1809 to 9999 of 10000
}
