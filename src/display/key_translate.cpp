// Key translation: SDL's key events turned into host key codes,
// and the PC keyboard scan code of a host key code. Pure tables and
// functions; the keys held now and the records live in key_state.cpp.
//
// The translation, in the order it is tried (symbols are SDL 1.2 key
// symbols, "character" the event's unicode value):
//
//   Pause with Ctrl held        100318, the Break code, where the platform
//                               reports Break so (see Key_Translate)
//   keypad 0-9 . / * - + Enter = with a character: 100000 + symbol
//                                 (keypad Enter is 100271, never 13)
//   keypad 0-9 and . without a character (Num Lock off): 200000 to 200010
//   arrows, Insert, Delete, Home, End, Page Up/Down, F1-F12:
//                               256 x the PC BIOS scan code, with the
//                               BIOS's Shift, Ctrl and Alt variants:
//       key        plain  Shift  Ctrl   Alt
//       Up         0x48   0x48   0x8D   0x98
//       Down       0x50   0x50   0x91   0xA0
//       Right      0x4D   0x4D   0x74   0x9D
//       Left       0x4B   0x4B   0x73   0x9B
//       Insert     0x52   0x52   0x92   0xA2
//       Delete     0x53   0x53   0x93   0xA3
//       Home       0x47   0x47   0x77   0x97
//       End        0x4F   0x4F   0x75   0x9F
//       Page Up    0x49   0x49   0x84   0x99
//       Page Down  0x51   0x51   0x76   0xA1
//       F1-F10     0x3B+  0x54+  0x5E+  0x68+
//       F11        0x85   0x87   0x89   0x8B
//       F12        0x86   0x88   0x8A   0x8C
//   modifier, lock and system keys (symbols 300-322), Pause: 100000 + symbol
//   a character:
//       Shift+Tab                0x0F00
//       Alt+letter, Alt+digit    256 x the BIOS Alt code (letters: their
//                                scan code; digits 1-9, 0: 0x78-0x81), when
//                                the character is the key's own
//       otherwise its code page 437 form (control characters 1-31 and 127
//       as they are, so Ctrl+A to Ctrl+Z give 1 to 26), or the character
//       OR 0x40000000 when code page 437 has no such character
//   no character: Ctrl+letter   1 to 26
//                 any symbol    100000 + symbol
//                 no symbol     0 (Key_Press makes it 200013)
#include "display/display_internal.h"
#include "display/key_codes.h"
#include "platform/platform.h"

// Code page 437 characters 128-255 as Unicode.
static const uint16_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The symbols a PC shows for the control codes 1-31 and 127: typed as
// characters (from a character map, say) they become those codes.
static const uint16_t Cp437Symbols[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

uint8_t Key_UnicodeToCp437(uint32_t unicode)
{
    if (unicode >= 1 && unicode <= 127)
        return static_cast<uint8_t>(unicode);
    if (unicode == 0x2302)
        return 127;
    for (int i = 0; i < 128; ++i)
        if (Cp437High[i] == unicode)
            return static_cast<uint8_t>(128 + i);
    for (int i = 1; i < 32; ++i)
        if (Cp437Symbols[i] == unicode)
            return static_cast<uint8_t>(i);
    return 0;
}

// A key without a character: its BIOS codes and its make code.
struct TwoByteKey {
    int32_t symbol;
    uint8_t plain, shift, ctrl, alt;
    uint8_t make;  // the key's own scan code
};

static const TwoByteKey TwoByteKeys[] = {
    {SDLK_UP, 0x48, 0x48, 0x8D, 0x98, 0x48},     {SDLK_DOWN, 0x50, 0x50, 0x91, 0xA0, 0x50},
    {SDLK_RIGHT, 0x4D, 0x4D, 0x74, 0x9D, 0x4D},  {SDLK_LEFT, 0x4B, 0x4B, 0x73, 0x9B, 0x4B},
    {SDLK_INSERT, 0x52, 0x52, 0x92, 0xA2, 0x52}, {SDLK_DELETE, 0x53, 0x53, 0x93, 0xA3, 0x53},
    {SDLK_HOME, 0x47, 0x47, 0x77, 0x97, 0x47},   {SDLK_END, 0x4F, 0x4F, 0x75, 0x9F, 0x4F},
    {SDLK_PAGEUP, 0x49, 0x49, 0x84, 0x99, 0x49}, {SDLK_PAGEDOWN, 0x51, 0x51, 0x76, 0xA1, 0x51},
    {SDLK_F1, 0x3B, 0x54, 0x5E, 0x68, 0x3B},     {SDLK_F2, 0x3C, 0x55, 0x5F, 0x69, 0x3C},
    {SDLK_F3, 0x3D, 0x56, 0x60, 0x6A, 0x3D},     {SDLK_F4, 0x3E, 0x57, 0x61, 0x6B, 0x3E},
    {SDLK_F5, 0x3F, 0x58, 0x62, 0x6C, 0x3F},     {SDLK_F6, 0x40, 0x59, 0x63, 0x6D, 0x40},
    {SDLK_F7, 0x41, 0x5A, 0x64, 0x6E, 0x41},     {SDLK_F8, 0x42, 0x5B, 0x65, 0x6F, 0x42},
    {SDLK_F9, 0x43, 0x5C, 0x66, 0x70, 0x43},     {SDLK_F10, 0x44, 0x5D, 0x67, 0x71, 0x44},
    {SDLK_F11, 0x85, 0x87, 0x89, 0x8B, 0x57},    {SDLK_F12, 0x86, 0x88, 0x8A, 0x8C, 0x58},
};

static const TwoByteKey* FindTwoByteKey(int32_t symbol)
{
    for (const TwoByteKey& key : TwoByteKeys)
        if (key.symbol == symbol)
            return &key;
    return nullptr;
}

// The scan codes of the US PC keyboard's character keys, with the
// characters each gives without and with Shift.
struct CharacterKey {
    uint8_t make;
    char plain, shifted;
};

static const CharacterKey CharacterKeys[] = {
    {0x01, 27, 27},    {0x02, '1', '!'},  {0x03, '2', '@'},  {0x04, '3', '#'},  {0x05, '4', '$'},
    {0x06, '5', '%'},  {0x07, '6', '^'},  {0x08, '7', '&'},  {0x09, '8', '*'},  {0x0A, '9', '('},
    {0x0B, '0', ')'},  {0x0C, '-', '_'},  {0x0D, '=', '+'},  {0x0E, 8, 127},    {0x0F, 9, 9},
    {0x10, 'q', 'Q'},  {0x11, 'w', 'W'},  {0x12, 'e', 'E'},  {0x13, 'r', 'R'},  {0x14, 't', 'T'},
    {0x15, 'y', 'Y'},  {0x16, 'u', 'U'},  {0x17, 'i', 'I'},  {0x18, 'o', 'O'},  {0x19, 'p', 'P'},
    {0x1A, '[', '{'},  {0x1B, ']', '}'},  {0x1C, 13, 10},    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'},
    {0x20, 'd', 'D'},  {0x21, 'f', 'F'},  {0x22, 'g', 'G'},  {0x23, 'h', 'H'},  {0x24, 'j', 'J'},
    {0x25, 'k', 'K'},  {0x26, 'l', 'L'},  {0x27, ';', ':'},  {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'},  {0x2D, 'x', 'X'},  {0x2E, 'c', 'C'},  {0x2F, 'v', 'V'},
    {0x30, 'b', 'B'},  {0x31, 'n', 'N'},  {0x32, 'm', 'M'},  {0x33, ',', '<'},  {0x34, '.', '>'},
    {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// The make code of the key that types character c (control characters by
// their letter); 0 when no key of the US layout does.
static uint8_t CharacterScanCode(int32_t c)
{
    if (c >= 1 && c <= 26 && c != 8 && c != 9 && c != 10 && c != 13)
        c += 'a' - 1;  // Ctrl+letter
    for (const CharacterKey& key : CharacterKeys)
        if (key.plain == c || key.shifted == c)
            return key.make;
    return 0;
}

// Alt with a letter or digit: the BIOS gives the letter's scan code, and
// 0x78 to 0x81 for the digits 1 to 9 and 0; 0 for other keys.
static uint8_t AltCode(int32_t symbol)
{
    if (symbol >= '1' && symbol <= '9')
        return static_cast<uint8_t>(0x78 + (symbol - '1'));
    if (symbol == '0')
        return 0x81;
    if (symbol >= 'a' && symbol <= 'z')
        return CharacterScanCode(symbol);
    return 0;
}

int32_t Key_Translate(int32_t symbol, uint32_t unicode, uint32_t modifiers)
{
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;

    // Under X11 Ctrl+Pause arrives as the Pause symbol with Ctrl held, never
    // as Break. It is taken as Break there so that Ctrl+Break ends the
    // program; the KeysDown entry still carries symbol 19, so Pause's key-up
    // releases it. On Windows Pause with Ctrl held is Ctrl+Num Lock, which
    // pauses: Break comes as a key of its own there.
    if (symbol == SDLK_PAUSE && ctrl && Plat_ReportsBreakAsPause())
        return KeyCodeBreak;

    if (symbol >= SDLK_KP0 && symbol <= SDLK_KP_EQUALS) {
        if (unicode != 0)
            return KeyCodeSymbolBase + symbol;
        if (symbol <= SDLK_KP_PERIOD)
            return KeyCodeKeypadBase + (symbol - SDLK_KP0);
        return KeyCodeSymbolBase + symbol;
    }

    if (const TwoByteKey* key = FindTwoByteKey(symbol)) {
        const uint8_t code = alt ? key->alt : ctrl ? key->ctrl : shift ? key->shift : key->plain;
        return 256 * code;
    }

    if ((symbol >= SDLK_NUMLOCK && symbol <= SDLK_UNDO) || symbol == SDLK_PAUSE)
        return KeyCodeSymbolBase + symbol;

    if (unicode != 0) {
        if (symbol == SDLK_TAB && shift)
            return KeyCodeShiftTab;
        // Only the key's own letter or digit: a character that Alt (AltGr)
        // composed stays a character.
        const bool ownCharacter = unicode == static_cast<uint32_t>(symbol) ||
                                  (symbol >= 'a' && symbol <= 'z' && unicode == static_cast<uint32_t>(symbol - 32));
        if (alt && ownCharacter && AltCode(symbol) != 0)
            return 256 * AltCode(symbol);
        const uint8_t c = Key_UnicodeToCp437(unicode);
        return c != 0 ? c : static_cast<int32_t>(unicode | 0x40000000u);
    }
    if (ctrl && symbol >= 'a' && symbol <= 'z')
        return symbol - 'a' + 1;
    if (symbol == 0)
        return 0;
    return KeyCodeSymbolBase + symbol;
}

// Make codes of the keys named by 100000 + symbol and of the keypad.
static uint8_t SymbolScanCode(int32_t symbol)
{
    static const uint8_t Keypad[17] = {
        0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49,  // 0-9
        0x53, 0x35, 0x37, 0x4A, 0x4E, 0x1C, 0x00,                    // . / * - + Enter =
    };
    if (symbol >= SDLK_KP0 && symbol <= SDLK_KP_EQUALS)
        return Keypad[symbol - SDLK_KP0];
    switch (symbol) {
    case SDLK_NUMLOCK: return 0x45;
    case SDLK_CAPSLOCK: return 0x3A;
    case SDLK_SCROLLOCK: return 0x46;
    case SDLK_RSHIFT: return 0x36;
    case SDLK_LSHIFT: return 0x2A;
    case SDLK_RCTRL:
    case SDLK_LCTRL: return 0x1D;
    case SDLK_RALT:
    case SDLK_LALT: return 0x38;
    case SDLK_LSUPER: return 0x5B;
    case SDLK_RSUPER: return 0x5C;
    case SDLK_MENU: return 0x5D;
    case SDLK_PRINT: return 0x37;
    case SDLK_SYSREQ: return 0x54;
    case SDLK_BREAK: return 0x46;
    case SDLK_PAUSE: return 0x45;
    default: return 0;
    }
}

uint8_t Key_ScanCode(int32_t code)
{
    if (code >= 1 && code <= 255)
        return CharacterScanCode(code);
    if (code >= 256 && code <= 0xFFFF && code % 256 == 0) {
        const int32_t bios = code / 256;
        for (const TwoByteKey& key : TwoByteKeys)
            if (key.plain == bios || key.shift == bios || key.ctrl == bios || key.alt == bios)
                return key.make;
        if (bios == 0x0F)
            return 0x0F;  // Shift+Tab
        if (bios >= 0x78 && bios <= 0x81)
            return static_cast<uint8_t>(0x02 + (bios - 0x78));  // Alt+digit
        return static_cast<uint8_t>(bios);  // Alt+letter: the letter's own code
    }
    if (code >= KeyCodeKeypadBase && code <= KeyCodeKeypadBase + 10)
        return SymbolScanCode(SDLK_KP0 + (code - KeyCodeKeypadBase));
    if (code > KeyCodeSymbolBase && code < KeyCodeKeypadBase)
        return SymbolScanCode(code - KeyCodeSymbolBase);
    return 0;
}
