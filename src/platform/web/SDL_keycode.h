// Key symbols for the browser build, in SDL 1.2's numbers. Emscripten's
// headers are of a later SDL, whose symbols are 2^10 + scan code; the host
// key codes carry the symbol (100000 + symbol), so the browser build must
// see the same numbers as the desktop ones. This file takes the place of
// the emulation's SDL_keycode.h (the build puts this folder first); the
// emulation's own key events are never read (web_events.cpp makes them).
// Where the emulation's compatibility header renames an SDL 1.2 name
// (SDLK_NUMLOCK to SDLK_NUMLOCKCLEAR and so on) the new name is defined
// here, so that both spell SDL 1.2's number.
#ifndef _SDL_keycode_h
#define _SDL_keycode_h

#include "SDL_stdinc.h"
#include "SDL_scancode.h"

typedef Sint32 SDL_Keycode;

enum {
    SDLK_UNKNOWN = 0,
    SDLK_BACKSPACE = 8,
    SDLK_TAB = 9,
    SDLK_CLEAR = 12,
    SDLK_RETURN = 13,
    SDLK_PAUSE = 19,
    SDLK_ESCAPE = 27,
    SDLK_SPACE = 32,
    SDLK_DELETE = 127,
    SDLK_KP_0 = 256,
    SDLK_KP_1 = 257,
    SDLK_KP_2 = 258,
    SDLK_KP_3 = 259,
    SDLK_KP_4 = 260,
    SDLK_KP_5 = 261,
    SDLK_KP_6 = 262,
    SDLK_KP_7 = 263,
    SDLK_KP_8 = 264,
    SDLK_KP_9 = 265,
    SDLK_KP_PERIOD = 266,
    SDLK_KP_DIVIDE = 267,
    SDLK_KP_MULTIPLY = 268,
    SDLK_KP_MINUS = 269,
    SDLK_KP_PLUS = 270,
    SDLK_KP_ENTER = 271,
    SDLK_KP_EQUALS = 272,
    SDLK_UP = 273,
    SDLK_DOWN = 274,
    SDLK_RIGHT = 275,
    SDLK_LEFT = 276,
    SDLK_INSERT = 277,
    SDLK_HOME = 278,
    SDLK_END = 279,
    SDLK_PAGEUP = 280,
    SDLK_PAGEDOWN = 281,
    SDLK_F1 = 282,
    SDLK_F2 = 283,
    SDLK_F3 = 284,
    SDLK_F4 = 285,
    SDLK_F5 = 286,
    SDLK_F6 = 287,
    SDLK_F7 = 288,
    SDLK_F8 = 289,
    SDLK_F9 = 290,
    SDLK_F10 = 291,
    SDLK_F11 = 292,
    SDLK_F12 = 293,
    SDLK_F13 = 294,
    SDLK_F14 = 295,
    SDLK_F15 = 296,
    SDLK_NUMLOCKCLEAR = 300,
    SDLK_CAPSLOCK = 301,
    SDLK_SCROLLLOCK = 302,
    SDLK_RSHIFT = 303,
    SDLK_LSHIFT = 304,
    SDLK_RCTRL = 305,
    SDLK_LCTRL = 306,
    SDLK_RALT = 307,
    SDLK_LALT = 308,
    SDLK_RGUI = 309,
    SDLK_LGUI = 310,
    SDLK_MODE = 313,
    SDLK_APPLICATION = 314,
    SDLK_HELP = 315,
    SDLK_PRINTSCREEN = 316,
    SDLK_SYSREQ = 317,
    SDLK_STOP = 318,
    SDLK_MENU = 319,
    SDLK_POWER = 320,
    SDLK_UNDO = 322,
};

typedef enum {
    KMOD_NONE = 0x0000,
    KMOD_LSHIFT = 0x0001,
    KMOD_RSHIFT = 0x0002,
    KMOD_LCTRL = 0x0040,
    KMOD_RCTRL = 0x0080,
    KMOD_LALT = 0x0100,
    KMOD_RALT = 0x0200,
    KMOD_LGUI = 0x0400,
    KMOD_RGUI = 0x0800,
    KMOD_NUM = 0x1000,
    KMOD_CAPS = 0x2000,
    KMOD_MODE = 0x4000,
    KMOD_RESERVED = 0x8000
} SDL_Keymod;

#define KMOD_CTRL (KMOD_LCTRL | KMOD_RCTRL)
#define KMOD_SHIFT (KMOD_LSHIFT | KMOD_RSHIFT)
#define KMOD_ALT (KMOD_LALT | KMOD_RALT)
#define KMOD_GUI (KMOD_LGUI | KMOD_RGUI)

#endif
