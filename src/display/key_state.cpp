// Key state: the keys held now (KeysDown), the built-in keys (break, pause,
// Alt+Enter), Alt-code entry, and the records kept for the program's
// keyboard functions: the key history, the scan-code ring and the PC
// keyboard buffer and flag bytes of the conventional-memory image.
#include <cstring>

#include "display/display.h"
#include "display/display_internal.h"
#include "display/key_codes.h"
#include "host/host.h"

KeysDownList KeysDown;
KeyHistoryRing KeyHistory;
uint32_t FullScreenPressesTaken = 0;
ScanCodeRingState ScanCodeRing;
int32_t AltCodeState = 0;
uint64_t AltCodeValue = 0;
KeyLockState KeyLocks[KeyLockCount];

// The key symbol recorded with the next entry of KeysDown.
static int32_t NextSymbol = 0;

// ---- KeysDown and the records ----------------------------------------------

static int32_t FindDown(int32_t code)
{
    for (int32_t i = 0; i < KeysDown.count; ++i)
        if (KeysDown.entries[i].code == code)
            return i;
    return -1;
}

bool Key_IsDown(int32_t code)
{
    return FindDown(code) >= 0;
}

// The keyboard flag bytes of the PC BIOS data area, from KeysDown.
static void UpdateFlagBytes()
{
    const auto bit = [](int32_t code, int shift) { return Key_IsDown(code) ? 1u << shift : 0u; };
    const uint32_t shiftFlags = bit(KeyCodeRightShift, 0) | bit(KeyCodeLeftShift, 1) | bit(KeyCodeRightCtrl, 2) |
                                bit(KeyCodeLeftCtrl, 2) | bit(KeyCodeRightAlt, 3) | bit(KeyCodeLeftAlt, 3) |
                                bit(KeyCodeScrollMarker, 4) | bit(KeyCodeNumLock, 5) | bit(KeyCodeCapsLock, 6) |
                                bit(KeyCodeInsertMarker, 7);
    const uint32_t heldFlags = bit(KeyCodeLeftCtrl, 0) | bit(KeyCodeLeftAlt, 1) | bit(KeyCodeScrollLock, 4) |
                               bit(KeyCodeInsert, 7);
    const uint32_t rightFlags = bit(KeyCodeRightCtrl, 2) | bit(KeyCodeRightAlt, 3);
    ConventionalMemory[0x417] = static_cast<uint8_t>(shiftFlags);
    ConventionalMemory[0x418] = static_cast<uint8_t>(heldFlags);
    ConventionalMemory[0x496] = static_cast<uint8_t>((ConventionalMemory[0x496] & ~0x0Cu) | rightFlags);
}

static void AddDown(int32_t code, int32_t symbol)
{
    if (KeysDown.count >= KeysDownCapacity)
        return;  // more keys than a keyboard has: the newest is not held
    KeysDown.entries[KeysDown.count++] = {code, symbol};
    UpdateFlagBytes();
}

static void RemoveDown(int32_t code)
{
    const int32_t i = FindDown(code);
    if (i < 0)
        return;
    memmove(&KeysDown.entries[i], &KeysDown.entries[i + 1],
            sizeof(KeyDownEntry) * static_cast<size_t>(KeysDown.count - i - 1));
    --KeysDown.count;
    UpdateFlagBytes();
}

void Key_FlipMarker(int32_t marker)
{
    if (Key_IsDown(marker))
        RemoveDown(marker);
    else
        AddDown(marker, 0);
}

void Key_SetNextSymbol(int32_t symbol)
{
    NextSymbol = symbol;
}

void Key_AddMarker(int32_t code)
{
    if (!Key_IsDown(code))
        AddDown(code, 0);
}

// Keys seeded at launch that are still down and whose own key-down
// SDL has not reported. The compatibility library over SDL2
// reports every key already down when the window gets the keyboard, as a
// key-down; that report is no press (Ctrl and Scroll Lock held at launch
// would otherwise break).
constexpr int32_t SeededCapacity = 16;
static int32_t SeededCodes[SeededCapacity];
static int32_t SeededCount = 0;

static bool TakeSeeded(int32_t code)
{
    for (int32_t i = 0; i < SeededCount; ++i) {
        if (SeededCodes[i] == code) {
            SeededCodes[i] = SeededCodes[--SeededCount];
            return true;
        }
    }
    return false;
}

bool Key_IsSeeded(int32_t code)
{
    for (int32_t i = 0; i < SeededCount; ++i)
        if (SeededCodes[i] == code)
            return true;
    return false;
}

void Key_ClearDown()
{
    KeysDown.count = 0;
    NextSymbol = 0;
    SeededCount = 0;
    for (KeyLockState& lock : KeyLocks)
        lock = KeyLockState{};
}

void Key_ResetState()
{
    Key_ClearDown();
    KeyHistory.head = KeyHistory.tail = 0;
    FullScreenPressesTaken = 0;
    ScanCodeRing.head = ScanCodeRing.tail = 0;
    AltCodeState = 0;
    AltCodeValue = 0;
    ConventionalMemory[KeyBufferHeadOffset] = KeyBufferStart;
    ConventionalMemory[KeyBufferTailOffset] = KeyBufferStart;
}

static void RecordHistory(int32_t event)
{
    KeyHistory.events[KeyHistory.head] = event;
    KeyHistory.head = (KeyHistory.head + 1) % KeyHistorySize;
    if (KeyHistory.head == KeyHistory.tail)
        KeyHistory.tail = (KeyHistory.tail + 1) % KeyHistorySize;  // the oldest is lost
}

static void RecordScanCode(uint8_t code)
{
    ScanCodeRing.codes[ScanCodeRing.head++] = code;
    if (ScanCodeRing.head == ScanCodeRing.tail)
        ++ScanCodeRing.tail;
}

// Stores (character, scan code) in the PC keyboard buffer; a full buffer
// (15 keys waiting) drops the new key.
static void StoreInKeyBuffer(uint8_t character, uint8_t scan)
{
    const uint8_t head = ConventionalMemory[KeyBufferHeadOffset];
    const uint8_t tail = ConventionalMemory[KeyBufferTailOffset];
    uint8_t next = static_cast<uint8_t>(tail + 2);
    if (next >= KeyBufferEnd)
        next = KeyBufferStart;
    if (next == head)
        return;
    ConventionalMemory[0x400 + tail] = character;
    ConventionalMemory[0x400 + tail + 1] = scan;
    ConventionalMemory[KeyBufferTailOffset] = next;
}

// The characters of the keypad keys that have one (symbols 256-272).
static uint8_t KeypadCharacter(int32_t symbol)
{
    static const char Characters[] = "0123456789./*-+\r=";
    return static_cast<uint8_t>(Characters[symbol - SDLK_KP0]);
}

// A key the built-in keys do not take: recorded for the program.
static void RecordPress(int32_t code)
{
    RecordHistory(code);
    const uint8_t make = Key_ScanCode(code);
    if (make != 0)
        RecordScanCode(make);
    if (code >= 1 && code <= 255)
        StoreInKeyBuffer(static_cast<uint8_t>(code), make);
    else if (code >= 256 && code <= 0xFFFF && code % 256 == 0)
        StoreInKeyBuffer(0, static_cast<uint8_t>(code / 256));
    else if (code >= KeyCodeSymbolBase + SDLK_KP0 && code <= KeyCodeSymbolBase + SDLK_KP_EQUALS)
        StoreInKeyBuffer(KeypadCharacter(code - KeyCodeSymbolBase), make);
}

static bool CtrlDown()
{
    return Key_IsDown(KeyCodeRightCtrl) || Key_IsDown(KeyCodeLeftCtrl);
}

static bool AltDown()
{
    return Key_IsDown(KeyCodeRightAlt) || Key_IsDown(KeyCodeLeftAlt);
}

void Key_Press(int32_t code)
{
    if (code == 0)
        code = KeyCodeNone;
    // The key is held before the built-in keys look at KeysDown.
    if (!Key_IsDown(code)) {
        AddDown(code, NextSymbol);
        NextSymbol = 0;
    }

    if (code == KeyCodeBreak || ((code == KeyCodeScrollLock || code == KeyCodeF15) && CtrlDown())) {
        if (ExitIntercept)
            ExitEvents |= 2;
        else
            Host_CloseRequest.store(1, std::memory_order_release);
    } else if (code == KeyCodePause || (code == KeyCodeNumLock && CtrlDown())) {
        // The reason first, then the flag the program thread polls: raised
        // first, the flag could be cleared by a check that finds no pause
        // yet, and the pause would wait for the next raise. No test can
        // hold this order: only that race, a few instructions wide, shows it.
        PauseFlags.fetch_or(1);
        Host_EventFlag.store(1, std::memory_order_release);
    } else if ((PauseFlags.load() & 1) != 0) {
        PauseFlags.fetch_and(static_cast<uint8_t>(~1u));  // this key only ends the pause
    } else if (code == KeyCodeEnter && AltDown()) {
        ++FullScreenPressesTaken;
        FullScreenToggles.fetch_add(1);
    } else {
        RecordPress(code);
        if (code == KeyCodeInsert)
            Key_FlipMarker(KeyCodeInsertMarker);
        else if (code == KeyCodeScrollLock)
            Key_FlipMarker(KeyCodeScrollMarker);
    }
    // The program's sleep statement would be woken here; this system has none.
}

void Key_SeedPress(int32_t code, int32_t symbol)
{
    if (Key_IsDown(code))
        return;
    AddDown(code, symbol);
    if (SeededCount < SeededCapacity)
        SeededCodes[SeededCount++] = code;
    // Recorded as any press is, but a key already down at launch is no
    // request: no break, pause or full screen, and the Scroll Lock marker
    // follows the lock itself, not this press.
    RecordPress(code);
}

void Key_Release(int32_t code)
{
    if (code == 0)
        code = KeyCodeNone;
    TakeSeeded(code);
    RemoveDown(code);
    RecordHistory(-code);
    const uint8_t make = Key_ScanCode(code);
    if (make != 0)
        RecordScanCode(static_cast<uint8_t>(make + 128));
}

// ---- Key events ------------------------------------------------------------

static bool IsAlt(int32_t symbol)
{
    return symbol == SDLK_LALT || symbol == SDLK_RALT;
}

// The lock whose key has SDL's symbol `symbol`, or -1.
static int32_t LockOfSymbol(int32_t symbol)
{
    switch (symbol) {
    case SDLK_SCROLLOCK: return KeyLock_Scroll;
    case SDLK_CAPSLOCK: return KeyLock_Caps;
    case SDLK_NUMLOCK: return KeyLock_Num;
    default: return -1;
    }
}

const SpecialKey& Key_LockKey(int32_t lock)
{
    for (const SpecialKey& special : SpecialKeys)
        if (special.lock == lock)
            return special;
    return SpecialKeys[0];  // every lock has a key
}

void Key_MatchLock(int32_t lock)
{
    const SpecialKey& special = Key_LockKey(lock);
    const bool on = KeyLocks[lock].on;
    if (on == Key_IsDown(special.lockCode))
        return;
    if (lock == KeyLock_Scroll) {
        // The marker alone; Scroll Lock itself is no key press here.
        Key_FlipMarker(special.lockCode);
    } else if (!on) {
        Key_Release(special.lockCode);
    } else {
        Key_SetNextSymbol(special.symbol);
        Key_Press(special.lockCode);
    }
}

static void TurnLock(int32_t lock)
{
    KeyLocks[lock].on = !KeyLocks[lock].on;
}

// Alt held and digits typed on the keypad enter a character by number.
static void FollowAltCode(int32_t symbol)
{
    if (IsAlt(symbol) && !AltDown()) {
        AltCodeState = 1;
        AltCodeValue = 0;
    }
    if (AltCodeState != 0) {
        if (symbol >= SDLK_KP0 && symbol <= SDLK_KP9) {
            AltCodeState = 2;
            AltCodeValue = AltCodeValue * 10 + static_cast<uint64_t>(symbol - SDLK_KP0);
        } else if (!IsAlt(symbol)) {
            AltCodeState = 0;
        }
    }
}

static bool LockBitOn(int32_t lock, SDLMod mod)
{
    return (mod & Key_LockKey(lock).lockMod) != 0;
}

// Whether a key-up of Caps Lock or Num Lock is a press. Classic SDL reports
// the press that turns the lock on as a key-down and the press that turns it
// off as a key-up, and never the key's own releases; the compatibility
// library over SDL2 reports every press as a key-down and every release as
// a key-up. The event's modifier state is taken after the key: a key-up
// that finds the lock off while the lock was on turned it off. A lock
// turned elsewhere counts, as KeyLocks follows it.
static bool LockUpIsPress(int32_t lock, SDLMod mod)
{
    return !LockBitOn(lock, mod) && KeyLocks[lock].on;
}

// One press of Caps Lock or Num Lock: every press pauses with Ctrl, ends a
// pause, or is recorded, and its code then stays in KeysDown only while
// the lock is on.
static void HandleLockPress(int32_t lock, int32_t symbol)
{
    FollowAltCode(symbol);
    TurnLock(lock);
    Key_SetNextSymbol(symbol);
    Key_Press(Key_LockKey(lock).lockCode);
    Key_MatchLock(lock);
}

// An event of Caps Lock or Num Lock: a key-down is a press, a key-up when
// LockUpIsPress says so. A key-down that leaves the lock as KeyLocks has it
// is no press, since every press turns the lock: it is a repeat. The
// compatibility library over SDL2 (1.2.68), with key repeat on, repeats
// these keys while held and also after a press has been released, on and on
// until another key's event; the classic library never repeats them. Like
// LockUpIsPress this asks KeyLocks, which follows turns made elsewhere, not
// the key's last event, which never hears of them.
static void HandleLockEvent(int32_t lock, const SDL_keysym& key, bool down)
{
    const bool repeat = down && LockBitOn(lock, key.mod) == KeyLocks[lock].on;
    if (!repeat && (down || LockUpIsPress(lock, key.mod)))
        HandleLockPress(lock, key.sym);
}

void Key_HandleDown(const SDL_keysym& key)
{
    const int32_t symbol = key.sym;
    const int32_t lock = LockOfSymbol(symbol);
    if (lock == KeyLock_Caps || lock == KeyLock_Num) {
        HandleLockEvent(lock, key, true);
        return;
    }
    FollowAltCode(symbol);

    // Scroll Lock comes down and up as other keys do, and repeats while
    // held: only a key-down while it is not held yet turns the lock.
    const bool turnsLock = lock == KeyLock_Scroll && !Key_IsDown(KeyCodeScrollLock);
    const int32_t code = Key_Translate(symbol, key.unicode, key.mod);
    if (Key_IsDown(code) && TakeSeeded(code))
        return;  // the late report of a key down at launch
    Key_SetNextSymbol(symbol);
    Key_Press(code);
    // A character that came without a key is never held.
    if (symbol == 0)
        Key_Release(code);
    if (lock == KeyLock_Scroll) {
        if (turnsLock)
            TurnLock(lock);
        Key_MatchLock(lock);
    }
}

void Key_HandleUp(const SDL_keysym& key)
{
    const int32_t symbol = key.sym;
    const int32_t lock = LockOfSymbol(symbol);
    if (lock == KeyLock_Caps || lock == KeyLock_Num) {
        HandleLockEvent(lock, key, false);
        return;
    }
    bool typed = false;
    int32_t character = 0;
    if (IsAlt(symbol) && AltCodeState != 0) {
        if (AltCodeState == 2) {
            typed = true;
            character = static_cast<int32_t>(AltCodeValue % 256);
        }
        AltCodeState = 0;
    }
    if (symbol != 0) {
        for (int32_t i = 0; i < KeysDown.count; ++i) {
            if (KeysDown.entries[i].symbol == symbol) {
                Key_Release(KeysDown.entries[i].code);
                break;
            }
        }
    }
    if (typed) {
        Key_Press(character);
        Key_Release(character);
    }
}
