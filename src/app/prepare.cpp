// The tables start-up prepares, in one place: start-up runs it once, and the
// tests, fuzzers and benchmarks run it to start each case afresh.
#include <cstring>

#include "app/app.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "host/host.h"

void Host_PrepareTables()
{
    Gfx_InitTables();
    // TextMemory and the BIOS data area live in the PC memory image; the
    // keyboard's start state writes the keyboard buffer's head and tail into
    // it, so it is cleared first.
    memset(ConventionalMemory, 0, ConventionalMemorySize);
    Gfx_BuildDefaultPalette();
    Display_LoadGlyphs();
    Display_InitState();
    Key_ResetState();
}
