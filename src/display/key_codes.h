// Host key codes: one whole number per key event, as the program's keyboard
// functions see it.
//   1 to 255            a code page 437 character
//   256 x scan code     a key without a character (arrows, F1-F12, ...), by
//                       the PC BIOS scan code of its Shift, Ctrl or Alt form
//   100000 + symbol     modifier, lock, keypad and other keys, by the video
//                       layer's key symbol
//   200000 to 200010    keypad 0-9 and '.' without a character (Num Lock off)
//   200011 to 200013    state markers and the key without a symbol
// The codes the host tests or makes itself are named here, and only here.
// Plain constants: any thread.
#pragma once

#include <SDL_keysym.h>

#include <cstdint>

// 100000 + SDL's key symbol.
constexpr int32_t KeyCodeSymbolBase = 100000;
// 200000 + n for keypad key n (0-9, 10 for '.') without a character.
constexpr int32_t KeyCodeKeypadBase = 200000;

// Markers entered into KeysDown without a key of their own.
constexpr int32_t KeyCodeScrollMarker = 200011;  // Scroll Lock is on
constexpr int32_t KeyCodeInsertMarker = 200012;  // insert mode is on
// A key event that brought neither a symbol nor a character.
constexpr int32_t KeyCodeNone = 200013;

// Keys without a character, by their BIOS scan code.
constexpr int32_t KeyCodeInsert = 256 * 0x52;
constexpr int32_t KeyCodeShiftTab = 256 * 0x0F;

// Characters the built-in keys look for.
constexpr int32_t KeyCodeEnter = 13;

// Keys by their symbol.
constexpr int32_t KeyCodeBreak = KeyCodeSymbolBase + SDLK_BREAK;
constexpr int32_t KeyCodePause = KeyCodeSymbolBase + SDLK_PAUSE;
constexpr int32_t KeyCodeF15 = KeyCodeSymbolBase + SDLK_F15;
constexpr int32_t KeyCodeNumLock = KeyCodeSymbolBase + SDLK_NUMLOCK;
constexpr int32_t KeyCodeCapsLock = KeyCodeSymbolBase + SDLK_CAPSLOCK;
constexpr int32_t KeyCodeScrollLock = KeyCodeSymbolBase + SDLK_SCROLLOCK;
constexpr int32_t KeyCodeRightShift = KeyCodeSymbolBase + SDLK_RSHIFT;
constexpr int32_t KeyCodeLeftShift = KeyCodeSymbolBase + SDLK_LSHIFT;
constexpr int32_t KeyCodeRightCtrl = KeyCodeSymbolBase + SDLK_RCTRL;
constexpr int32_t KeyCodeLeftCtrl = KeyCodeSymbolBase + SDLK_LCTRL;
constexpr int32_t KeyCodeRightAlt = KeyCodeSymbolBase + SDLK_RALT;
constexpr int32_t KeyCodeLeftAlt = KeyCodeSymbolBase + SDLK_LALT;
