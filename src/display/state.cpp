// The display's per-run state back to its start: each part resets what it
// owns.
#include "display/display.h"
#include "display/display_internal.h"

void Display_InitState()
{
    Video_ResetState();
    Display_ResetFrames();
    EventLoop_ResetState();
}
