// Seeding the keyboard state at start-up with the lock and modifier keys that
// are down or on at launch.
#include "display/display.h"
#include "display/display_internal.h"
#include "display/key_codes.h"
#include "platform/platform.h"

// One key to test, in the order the keys are entered into KeysDown.
struct SeedKey {
    PlatKey key;
    uint16_t stateBit;  // PlatKeyOn or PlatKeyHeld
    int32_t code;       // host key code
    int32_t symbol;     // the video layer's key symbol; 0 = a marker
};

static const SeedKey SeedKeys[] = {
    {PlatKey_ScrollLock, PlatKeyOn, KeyCodeScrollMarker, 0},
    {PlatKey_ScrollLock, PlatKeyHeld, KeyCodeScrollLock, SDLK_SCROLLOCK},
    {PlatKey_LeftShift, PlatKeyHeld, KeyCodeLeftShift, SDLK_LSHIFT},
    {PlatKey_RightShift, PlatKeyHeld, KeyCodeRightShift, SDLK_RSHIFT},
    {PlatKey_LeftCtrl, PlatKeyHeld, KeyCodeLeftCtrl, SDLK_LCTRL},
    {PlatKey_RightCtrl, PlatKeyHeld, KeyCodeRightCtrl, SDLK_RCTRL},
    {PlatKey_LeftAlt, PlatKeyHeld, KeyCodeLeftAlt, SDLK_LALT},
    {PlatKey_RightAlt, PlatKeyHeld, KeyCodeRightAlt, SDLK_RALT},
    {PlatKey_CapsLock, PlatKeyOn, KeyCodeCapsLock, SDLK_CAPSLOCK},
    {PlatKey_NumLock, PlatKeyOn, KeyCodeNumLock, SDLK_NUMLOCK},
};

void Key_SeedState()
{
    PlatKeyStates states;
    const bool known = Plat_ReadKeyStates(PlatRead_Locks | PlatRead_Held, &states);
    for (int32_t lock = 0; lock < KeyLockCount; ++lock) {
        KeyLockState& state = KeyLocks[lock];
        state.on = (states.keys[KeyLockKeys[lock]] & PlatKeyOn) != 0;
        state.platformKnown = known;
        state.platformOn = state.on;
        state.pressesAtRead = state.presses;
    }
    for (const SeedKey& seed : SeedKeys) {
        if ((states.keys[seed.key] & seed.stateBit) == 0)
            continue;
        if (seed.symbol == 0)
            Key_AddMarker(seed.code);
        else
            Key_SeedPress(seed.code, seed.symbol);
    }
}
