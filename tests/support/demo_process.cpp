// The program under test as a process on a test's X server (see
// demo_process.h).
#include "demo_process.h"

#include <chrono>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "xwindow.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DEMO_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define DEMO_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DEMO_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define DEMO_THREAD_SANITIZER 1
#endif

// Starts, watches and ends the program under test, with its state held in a DemoProcess.
// Demo_Start sets the pid and Demo_Launch adds the window; a positive pid means a process still to
// be waited for or killed. Once an exit has been seen or the process killed, the pid becomes -1,
// so later calls leave that number alone.
void Demo_SleepMs(int delayMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
}

unsigned Demo_Processors()
{
    cpu_set_t set;
    // The affinity mask counts the processors this process may run on, which can be fewer than the
    // machine has. The fallback may report 0, hence the minimum of 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

int Demo_SlowFactor()
{
#if defined(DEMO_THREAD_SANITIZER)
    return 8;
#elif defined(DEMO_ADDRESS_SANITIZER)
    return 2;
#else
    return 1;
#endif
}

bool Demo_Sanitized()
{
    return Demo_SlowFactor() > 1;
}

bool Demo_Start(const XvfbServer& server, const char* binary, const char* const* extraEnvironment,
                DemoProcess* demo, const std::string& stderrPath)
{
    std::vector<const char*> environment = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
    for (const char* const* entry = extraEnvironment; entry != nullptr && *entry != nullptr; ++entry)
        environment.push_back(*entry);
    environment.push_back(nullptr);
    const char* argv[] = {binary, nullptr};
    demo->pid = Xvfb_Spawn(server, argv, environment.data(), std::string(), stderrPath);
    // No window is known yet; Demo_Launch looks for it.
    demo->window = 0;
    return demo->pid > 0;
}

bool Demo_Launch(const XvfbServer& server, const char* binary, const char* const* extraEnvironment,
                 DemoProcess* demo, bool waitForPicture, int timeoutMs)
{
    if (!Demo_Start(server, binary, extraEnvironment, demo))
        return false;
    demo->window = waitForPicture ? XWin_FindSized(server, "Untitled", 640, 480, timeoutMs)
                                  : XWin_Find(server, "Untitled", timeoutMs);
    if (demo->window != 0)
        return true;
    // A program that never showed its window is killed here, so a failed launch leaves nothing
    // running.
    Demo_Kill(demo);
    return false;
}

// The status can be had once: a call after the one that saw the exit finds no pid and returns -1.
int Demo_ExitStatus(DemoProcess* demo, int timeoutMs)
{
    int status = 0;
    if (demo->pid <= 0)
        return -1;
    if (!Xvfb_WaitProcess(demo->pid, timeoutMs, &status))
        return -2;
    demo->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Demo_Outcome(DemoProcess* demo, int timeoutMs)
{
    int status = 0;
    if (demo->pid <= 0)
        return "not started";
    if (!Xvfb_WaitProcess(demo->pid, timeoutMs, &status)) {
        // Unlike Demo_ExitStatus, a timeout here ends the program.
        Demo_Kill(demo);
        return "running";
    }
    demo->pid = -1;
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "stopped";
}

// A zero timeout makes this a single check. If it finds the program ended, it uses up the exit
// status, and a later Demo_ExitStatus returns -1.
bool Demo_Running(DemoProcess* demo)
{
    return Demo_ExitStatus(demo, 0) == -2;
}

void Demo_Kill(DemoProcess* demo)
{
    if (demo->pid > 0)
        Xvfb_KillProcess(demo->pid);
    demo->pid = -1;
}
