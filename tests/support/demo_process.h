// The real program (or scatter_probe) as a process on a test's X server:
// launched with the X11 video driver and the dummy audio driver, its window
// found, its end awaited with a bound.
#pragma once

#include <sys/types.h>

#include "xvfb.h"

struct DemoProcess {
    pid_t pid = -1;
    unsigned long window = 0;  // the window titled "Untitled"
};

// Starts `binary` on the server with `extraEnvironment` ("NAME=value", null
// ended, may be null) beside the drivers, and waits up to `timeoutMs` for
// its window and, when `waitForPicture`, for that window to be 640 by 480.
// Returns false when either never came (the process is then killed).
bool Demo_Launch(const XvfbServer& server, const char* binary, const char* const* extraEnvironment,
                 DemoProcess* demo, bool waitForPicture = true, int timeoutMs = 10000);

// Waits up to `timeoutMs` for the process to end and returns its exit status
// (the process is reaped), or -1 when it did not exit normally, or -2 when it
// is still running.
int Demo_ExitStatus(DemoProcess* demo, int timeoutMs);

// Whether the process is still running.
bool Demo_Running(DemoProcess* demo);

// Kills the process when it is still running, and reaps it.
void Demo_Kill(DemoProcess* demo);
