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
        {PlatKey_ScrollLock, PlatKeyOn, {200011}},
        // The Scroll Lock key's press flips the marker, as any press of it
        // does in the event loop.
        {PlatKey_ScrollLock, PlatKeyHeld, {100302, 200011}},
        {PlatKey_ScrollLock, PlatKeyHeld | PlatKeyOn, {100302}},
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

TEST(SeedKeysTest, ScrollLockHeldWithCtrlAtLaunchIsNoBreak)
{
    // Scroll Lock is entered before the Ctrl keys, so it is not seen as
    // Ctrl+Scroll Lock.
    HostWords_Reset();
    Key_ClearDown();
    FakePlat_SetKeyState(PlatKey_ScrollLock, PlatKeyHeld);
    FakePlat_SetKeyState(PlatKey_LeftCtrl, PlatKeyHeld);
    Key_SeedState();
    EXPECT_TRUE(Key_IsDown(100302));
    EXPECT_TRUE(Key_IsDown(100306));
    EXPECT_EQ(Host_CloseRequest.load(), 0);
}
