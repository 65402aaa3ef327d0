// The program under test as a process on a test's X server (see
// demo_process.h).
#include "demo_process.h"

#include <string>
#include <sys/wait.h>
#include <vector>

#include "xwindow.h"

bool Demo_Launch(const XvfbServer& server, const char* binary, const char* const* extraEnvironment,
                 DemoProcess* demo, bool waitForPicture, int timeoutMs)
{
    std::vector<const char*> environment = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
    for (const char* const* entry = extraEnvironment; entry != nullptr && *entry != nullptr; ++entry)
        environment.push_back(*entry);
    environment.push_back(nullptr);
    const char* argv[] = {binary, nullptr};
    demo->pid = Xvfb_Spawn(server, argv, environment.data());
    demo->window = 0;
    if (demo->pid <= 0)
        return false;
    demo->window = XWin_Find(server, "Untitled", timeoutMs);
    if (demo->window != 0 && (!waitForPicture || XWin_WaitForSize(server, demo->window, 640, 480, timeoutMs)))
        return true;
    Demo_Kill(demo);
    return false;
}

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
