// Seeding the keyboard state at start-up with the lock and modifier keys that
// are down or on at launch.
#include "display/display.h"
#include "display/display_internal.h"
#include "display/key_codes.h"
#include "platform/platform.h"

void Key_SeedState()
{
    PlatKeyStates states;
    const bool known = Plat_ReadKeyStates(PlatRead_Locks | PlatRead_Held, &states);
    // In the table's order: Scroll Lock's marker before its key, the
    // modifiers, then Caps Lock and Num Lock.
    for (const SpecialKey& special : SpecialKeys) {
        const uint16_t state = states.keys[special.key];
        if (special.lock != KeyLock_None) {
            KeyLockState& lock = KeyLocks[special.lock];
            lock.on = (state & PlatKeyOn) != 0;
            lock.platformKnown = known;
            lock.platformOn = lock.on;
            if (lock.on && special.lock == KeyLock_Scroll)
                Key_AddMarker(special.lockCode);
            else if (lock.on)
                Key_SeedPress(special.lockCode, special.symbol);
        }
        if (Key_HeldWhileDown(special) && (state & PlatKeyHeld) != 0)
            Key_SeedPress(special.code, special.symbol);
    }
}
