// Seeding the keyboard state at start-up from the keys that are down or on
// at launch.
#include <gtest/gtest.h>

#include <vector>

#include "display/display.h"
#include "display/display_internal.h"
#include "host/host.h"
#include "host_words.h"
#include "platform_fake.h"

// Every code the seeding can enter.
static const int32_t SeedCodes[] = {200011, 100302, 100304, 100303, 100306,
                                    100305, 100308, 100307, 100301, 100300};

TEST(SeedKeysTest, HeldKeysAndLockStatesEnterKeysDownUnderTheirCodes)
{
    struct Case {
        PlatKey key;
        uint16_t state;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        // The marker follows the lock, not the key held at launch.
        {PlatKey_ScrollLock, PlatKeyOn, {200011}},
        {PlatKey_ScrollLock, PlatKeyHeld, {100302}},
        {PlatKey_ScrollLock, PlatKeyHeld | PlatKeyOn, {100302, 200011}},
        {PlatKey_LeftShift, PlatKeyHeld, {100304}},
        {PlatKey_RightShift, PlatKeyHeld, {100303}},
        {PlatKey_LeftCtrl, PlatKeyHeld, {100306}},
        {PlatKey_RightCtrl, PlatKeyHeld, {100305}},
        {PlatKey_LeftAlt, PlatKeyHeld, {100308}},
        {PlatKey_RightAlt, PlatKeyHeld, {100307}},
        {PlatKey_CapsLock, PlatKeyOn, {100301}},
        {PlatKey_NumLock, PlatKeyOn, {100300}},
        // A lock key counts only when on, a modifier only when held.
        {PlatKey_CapsLock, PlatKeyHeld, {}},
        {PlatKey_NumLock, PlatKeyHeld, {}},
        {PlatKey_LeftShift, PlatKeyOn, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " state " << c.state);
        HostWords_Reset();
        Key_ClearDown();
        FakePlat_SetKeyState(c.key, c.state);
        Key_SeedState();
        for (int32_t code : SeedCodes) {
            bool expected = false;
            for (int32_t wanted : c.codes)
                expected = expected || wanted == code;
            EXPECT_EQ(Key_IsDown(code), expected) << code;
        }
    }
}

// The classic library reports the release of a key down at launch as a
// key-up with the key's own symbol, which must find the key.
TEST(SeedKeysTest, AKeyHeldAtLaunchIsReleasedByItsKeyUp)
{
    const std::pair<PlatKey, SDLKey> cases[] = {
        {PlatKey_ScrollLock, SDLK_SCROLLOCK}, {PlatKey_LeftShift, SDLK_LSHIFT}, {PlatKey_RightShift, SDLK_RSHIFT},
        {PlatKey_LeftCtrl, SDLK_LCTRL},       {PlatKey_RightCtrl, SDLK_RCTRL},  {PlatKey_LeftAlt, SDLK_LALT},
        {PlatKey_RightAlt, SDLK_RALT},
    };
    for (const auto& [key, symbol] : cases) {
        SCOPED_TRACE(symbol);
        HostWords_Reset();
        Key_ResetState();
        FakePlat_SetKeyState(key, PlatKeyHeld);
        Key_SeedState();
        ASSERT_EQ(KeysDown.count, 1);
        Key_HandleUp(SDL_keysym{0, symbol, KMOD_NONE, 0});
        EXPECT_EQ(KeysDown.count, 0);
    }
}

TEST(SeedKeysTest, KeysDownAtLaunchHaveNoBuiltInEffect)
{
    struct Case {
        const char* name;
        std::vector<std::pair<PlatKey, uint16_t>> states;
        std::vector<int32_t> codes;
        uint8_t shiftFlags;  // the flag byte at 0x417
    };
    const Case cases[] = {
        {"Ctrl held, Num Lock on: no pause", {{PlatKey_LeftCtrl, PlatKeyHeld}, {PlatKey_NumLock, PlatKeyOn}},
         {100306, 100300}, 0x24},
        {"right Ctrl held, Num Lock on", {{PlatKey_RightCtrl, PlatKeyHeld}, {PlatKey_NumLock, PlatKeyOn}},
         {100305, 100300}, 0x24},
        {"Ctrl and Scroll Lock held: no break", {{PlatKey_ScrollLock, PlatKeyHeld}, {PlatKey_LeftCtrl, PlatKeyHeld}},
         {100302, 100306}, 0x04},
        {"Alt held, Caps Lock on", {{PlatKey_LeftAlt, PlatKeyHeld}, {PlatKey_CapsLock, PlatKeyOn}},
         {100308, 100301}, 0x48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostWords_Reset();
        Key_ResetState();
        for (const auto& [key, state] : c.states)
            FakePlat_SetKeyState(key, state);
        Key_SeedState();
        for (int32_t code : c.codes)
            EXPECT_TRUE(Key_IsDown(code)) << code;
        EXPECT_EQ(KeysDown.count, static_cast<int32_t>(c.codes.size()));
        EXPECT_EQ(ConventionalMemory[0x417], c.shiftFlags);
        EXPECT_EQ(PauseFlags.load(), 0);
        EXPECT_EQ(Host_EventFlag.load(), 0);
        EXPECT_EQ(Host_CloseRequest.load(), 0);
        EXPECT_EQ(FullScreenToggles.load(), 0);
        // Recorded for the program as presses, in the order of the table.
        ASSERT_EQ(KeyHistory.head, c.codes.size());
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(KeyHistory.events[i], c.codes[i]);
        EXPECT_EQ(FakePlat_KeyStateReads(), std::vector<uint32_t>{PlatRead_Locks | PlatRead_Held});
    }
}

TEST(SeedKeysTest, LockStatesAtLaunchAreTheEventsStartingPoint)
{
    HostWords_Reset();
    Key_ResetState();
    FakePlat_SetKeyState(PlatKey_ScrollLock, PlatKeyOn);
    FakePlat_SetKeyState(PlatKey_NumLock, PlatKeyOn);
    Key_SeedState();
    EXPECT_TRUE(KeyLocks[KeyLock_Scroll].on);
    EXPECT_FALSE(KeyLocks[KeyLock_Caps].on);
    EXPECT_TRUE(KeyLocks[KeyLock_Num].on);
}

// The compatibility library over SDL2 reports the keys already down as
// key-downs when the window gets the keyboard: for keys the seeding entered,
// that is no press. Released and pressed again, they act as ever.
TEST(SeedKeysTest, TheVideoLayersLateReportOfAKeyDownAtLaunchIsNoPress)
{
    HostWords_Reset();
    Key_ResetState();
    FakePlat_SetKeyState(PlatKey_LeftCtrl, PlatKeyHeld);
    FakePlat_SetKeyState(PlatKey_ScrollLock, PlatKeyHeld);
    Key_SeedState();
    const uint32_t seededEvents = KeyHistory.head;
    const SDL_keysym ctrl{0, SDLK_LCTRL, KMOD_LCTRL, 0};
    const SDL_keysym scrollLock{0, SDLK_SCROLLOCK, KMOD_LCTRL, 0};
    Key_HandleDown(ctrl);
    Key_HandleDown(scrollLock);
    EXPECT_EQ(Host_CloseRequest.load(), 0) << "Ctrl and Scroll Lock held at launch made a break";
    EXPECT_EQ(KeyHistory.head, seededEvents) << "the report was recorded as presses";
    EXPECT_TRUE(Key_IsDown(100306));
    EXPECT_TRUE(Key_IsDown(100302));

    Key_HandleUp(scrollLock);
    Key_HandleDown(scrollLock);
    EXPECT_EQ(Host_CloseRequest.load(), 1) << "a new Ctrl+Scroll Lock press must break";
    FakePlat_SetKeyState(PlatKey_LeftCtrl, 0);
    FakePlat_SetKeyState(PlatKey_ScrollLock, 0);
}
