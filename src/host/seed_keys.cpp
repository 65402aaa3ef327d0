// Seeding the event loop's keyboard state at start-up.
#include <SDL.h>

#include "display/display.h"
#include "host/host.h"
#include "platform/platform.h"

// Lock and modifier keys that are down or on at launch, in the order they
// are entered into KeysDown.
struct SeedKey {
    PlatKey key;
    uint16_t stateBit;  // PlatKeyOn or PlatKeyHeld
    int32_t code;       // host key code
    int32_t symbol;     // the video layer's key symbol; 0 = a marker
};

static const SeedKey SeedKeys[] = {
    {PlatKey_ScrollLock, PlatKeyOn, 200011, 0},
    {PlatKey_ScrollLock, PlatKeyHeld, 100302, SDLK_SCROLLOCK},
    {PlatKey_LeftShift, PlatKeyHeld, 100304, SDLK_LSHIFT},
    {PlatKey_RightShift, PlatKeyHeld, 100303, SDLK_RSHIFT},
    {PlatKey_LeftCtrl, PlatKeyHeld, 100306, SDLK_LCTRL},
    {PlatKey_RightCtrl, PlatKeyHeld, 100305, SDLK_RCTRL},
    {PlatKey_LeftAlt, PlatKeyHeld, 100308, SDLK_LALT},
    {PlatKey_RightAlt, PlatKeyHeld, 100307, SDLK_RALT},
    {PlatKey_CapsLock, PlatKeyOn, 100301, SDLK_CAPSLOCK},
    {PlatKey_NumLock, PlatKeyOn, 100300, SDLK_NUMLOCK},
};

void Host_SeedKeyState()
{
    for (const SeedKey& seed : SeedKeys) {
        if ((Plat_KeyState(seed.key) & seed.stateBit) == 0)
            continue;
        if (seed.symbol == 0) {
            Key_AddMarker(seed.code);
        } else {
            Key_SetNextSymbol(seed.symbol);
            Key_Press(seed.code);
        }
    }
}
