// The platform services on Linux with X11.
#include "platform/platform.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <ctime>
#include <sched.h>
#include <time.h>
#include <unistd.h>

void Plat_Init()
{
    // The message box runs its own Xlib connection on whichever thread
    // raises the error, beside the video layer's connection on the main
    // thread; Xlib's shared state must be locked for that.
    XInitThreads();
}

void Plat_Sleep(uint32_t delayMs)
{
    if (delayMs == 0) {
        sched_yield();
        return;
    }
    struct timespec delay;
    delay.tv_sec = delayMs / 1000;
    delay.tv_nsec = static_cast<long>(delayMs % 1000) * 1000000L;
    while (nanosleep(&delay, &delay) != 0) {
    }
}

uint32_t Plat_Ticks()
{
    return SDL_GetTicks();
}

int64_t Plat_CalendarTime()
{
    return static_cast<int64_t>(time(nullptr));
}

bool Plat_LocalTimeOfDay(int64_t calendarTime, int32_t* hour, int32_t* minute, int32_t* second)
{
    time_t t = static_cast<time_t>(calendarTime);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr)
        return false;
    *hour = local.tm_hour;
    *minute = local.tm_min;
    *second = local.tm_sec;
    return true;
}

std::string Plat_ExecutablePath()
{
    char buffer[65536];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

bool Plat_ChangeDirectory(const char* path)
{
    return chdir(path) == 0;
}

void Plat_DetachConsole()
{
    // A Linux process keeps the terminal it was started from: standard
    // output and error stay where the user put them.
}
