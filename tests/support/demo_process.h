// The real program (or scatter_probe) as a process on a test's X server:
// launched with the X11 video driver and the dummy audio driver, its window
// found, its end awaited with a bound. Also what every real-window test's
// waits are measured by: their deadlines, and how many processors and how
// much time this build may take (the waits themselves are test_wait.h's).
#pragma once

#include <string>
#include <sys/types.h>

#include "test_wait.h"
#include "xvfb.h"

// How long a test waits for a state it asked for (a window, a size, a box,
// a picture that holds still) before it calls the state lost. A poll ends
// as soon as the state is there, so only a failing test waits this long;
// it is generous so that a sanitizer build on two loaded processors meets
// it. How fast a state comes is measured by the ending test and the
// benchmarks, not bounded here.
constexpr int DemoStateWaitMs = 30000;

// How long a test waits for a program it asked to end (the ending test
// bounds the time itself).
constexpr int DemoExitWaitMs = 15000;

// Sleeps the calling thread for `delayMs`. Any thread.
void Demo_SleepMs(int delayMs);

// The processors this process may run on: its affinity mask as `nproc`
// counts it, so that `taskset` narrows it (the library's thread count does
// not). At least 1. Any thread.
unsigned Demo_Processors();

// How many times slower this build runs the program than the normal build:
// 1 there, 2 under AddressSanitizer, 8 under ThreadSanitizer. Waits that
// decide between "not yet" and "lost" (a key typed again, a picture judged
// still) grow with it.
int Demo_SlowFactor();

// Whether the program and the tests are built with a sanitizer, whose
// runtime changes how fast it ends and how its memory grows.
bool Demo_Sanitized();

struct DemoProcess {
    pid_t pid = -1;
    unsigned long window = 0;  // the window titled "Untitled"
};

// Starts `binary` on the server with `extraEnvironment` ("NAME=value", null
// ended, may be null) beside the drivers, its standard error to the file
// `stderrPath` (empty: inherited). Does not wait for anything. Returns false
// when it could not be started.
bool Demo_Start(const XvfbServer& server, const char* binary, const char* const* extraEnvironment,
                DemoProcess* demo, const std::string& stderrPath = std::string());

// Demo_Start, then waits up to `timeoutMs` for its window and, when
// `waitForPicture`, for that window to be 640 by 480. Returns false when
// either never came (the process is then killed).
bool Demo_Launch(const XvfbServer& server, const char* binary, const char* const* extraEnvironment,
                 DemoProcess* demo, bool waitForPicture = true, int timeoutMs = DemoStateWaitMs);

// Waits up to `timeoutMs` for the process to end and returns its exit status
// (the process is reaped), or -1 when it did not exit normally, or -2 when it
// is still running.
int Demo_ExitStatus(DemoProcess* demo, int timeoutMs);

// How the process ended within `timeoutMs`: "exit N", "signal N", or
// "running" (it is then killed). The process is reaped.
std::string Demo_Outcome(DemoProcess* demo, int timeoutMs);

// Whether the process is still running.
bool Demo_Running(DemoProcess* demo);

// Kills the process when it is still running, and reaps it.
void Demo_Kill(DemoProcess* demo);
