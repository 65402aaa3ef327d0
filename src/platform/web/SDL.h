// The video layer's header for the browser build: Emscripten's, with what
// its later-SDL headers name differently from SDL 1.2 put back.
#pragma once

// First, under the guard of the emulation's own: its headers include
// theirs by a quoted name, which finds the file beside them before this
// folder.
#include "SDL_keycode.h"
#include_next <SDL.h>

// There is no CD-ROM subsystem to start; the flag only has to exist.
#ifndef SDL_INIT_CDROM
#define SDL_INIT_CDROM 0x00000100
#endif

// The compatibility header makes both Super keys the Meta keys; SDL 1.2
// gives them symbols of their own.
#undef SDLK_LSUPER
#undef SDLK_RSUPER
#define SDLK_LSUPER 311
#define SDLK_RSUPER 312

// The emulation's readers are handles into a table of its own, not
// records with a close function: SDL_FreeRW is their close.
#undef SDL_RWclose
#define SDL_RWclose(ctx) SDL_FreeRW(ctx)

// SDL 1.2's key state, kept by this build's event queue (web_sdl.cpp): one
// byte for each symbol below SDLK_LAST, 1 while the key is down.
#define SDLK_LAST 323
extern "C" Uint8* SDL_GetKeyState(int* numkeys);

// The key record's modifier field is a Uint16 here, not the enumeration;
// SDL 1.2's name for its type follows the field.
#undef SDLMod
#define SDLMod Uint16
