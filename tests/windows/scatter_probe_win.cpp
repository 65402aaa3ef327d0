// Test-only addition to the real program: linked with src/app/main.cpp, the
// core and the Windows platform body into scatter_probe_win.exe (never into
// scatter.exe), it raises an error in the running program after a delay
// taken from the environment, or once a file appears, and reports the box
// that error brings up.
//   SCATTER_PROBE_ERROR_MS=N    run-time error 5, N milliseconds after start
//   SCATTER_PROBE_ERROR_FILE=F  run-time error 5 once file F exists (the
//                               test makes it when the program is in the
//                               state it wants the error in)
//   SCATTER_PROBE_CRITICAL=1    critical error 504 instead
// The box's text and whether it stays on top go to standard output, which
// the entry shim sends to stdout.txt beside the executable (BoxWatch_Report).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "box_watch.h"
#include "host/host.h"

static void Probe_Raise(int delayMs, std::string triggerFile, bool critical)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    while (!triggerFile.empty()) {
        if (FILE* file = std::fopen(triggerFile.c_str(), "rb")) {
            std::fclose(file);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (critical) {
        // A critical error shows its box on the raising thread and ends the
        // process from there, so the box is watched from another thread.
        std::thread(BoxWatch_Report, std::string(Host_CriticalCaption(504))).detach();
        Host_RaiseError(504);
        return;
    }
    std::string text, caption;
    Host_FormatErrorReport(5, 0, &text, &caption);
    // Reported by the program thread after its current statement.
    Host_RaiseError(5);
    BoxWatch_Report(caption);
}

// Before main, from the static constructor below: the delay runs from the
// process's start.
static bool Probe_Start()
{
    const char* delayMs = getenv("SCATTER_PROBE_ERROR_MS");
    const char* triggerFile = getenv("SCATTER_PROBE_ERROR_FILE");
    if (delayMs == nullptr && triggerFile == nullptr)
        return false;
    const char* critical = getenv("SCATTER_PROBE_CRITICAL");
    std::thread(Probe_Raise, delayMs != nullptr ? atoi(delayMs) : 0, std::string(triggerFile ? triggerFile : ""),
                critical != nullptr && strcmp(critical, "1") == 0)
        .detach();
    return true;
}

[[maybe_unused]] static const bool ProbeStarted = Probe_Start();
