// Which SDL 1.2 library the tests and the programs they start run against,
// asked of the library itself at run time: the classic library (1.2.15 and
// before) or the compatibility library over SDL2 (sdl12-compat, which
// numbers itself from 1.2.50 and loads SDL2 when it is loaded). A test
// process loads the same libSDL-1.2.so.0 as the program it starts, from the
// same search path, so its answer holds for both. What differs between the
// two by design is expected per library in the test that meets it, with
// the reason beside it; the stage a test runs in says nothing.
#pragma once

#include <string>

struct SdlLibrary {
    int major = 0;
    int minor = 0;
    int patch = 0;
    // The compatibility library over SDL2.
    bool compatibility = false;
    // "sdl12-compat 1.2.68 over SDL2 2.32.4" or "SDL 1.2.15".
    std::string name;
};

// The library this process runs against (asked once). Main thread.
const SdlLibrary& SdlLibrary_Running();

// The size of the program's window in full screen on the tests' X servers,
// which run no window manager: the classic library makes the window the
// screen's size, `screenWidth` by `screenHeight` (the picture centred on
// black in it); the compatibility library asks a window manager for full
// screen, and with none the window keeps the page's size, 640 by 480.
void SdlLibrary_FullScreenWindowSize(int screenWidth, int screenHeight, int* width, int* height);
