// The calendar and steady clocks where the C library is a POSIX one (Linux, and the
// browser's, whose local time is the page's time zone).
#include <time.h>

#include "platform/platform.h"

int64_t Plat_CalendarTime()
{
    return static_cast<int64_t>(time(nullptr));
}

bool Plat_LocalTimeOfDay(int64_t calendarTime, int32_t* hour, int32_t* minute, int32_t* second)
{
    // localtime_r fills the caller's record, so that threads never share
    // the library's static one.
    time_t t = static_cast<time_t>(calendarTime);
    struct tm local;
    if (localtime_r(&t, &local) == nullptr)
        return false;
    *hour = local.tm_hour;
    *minute = local.tm_min;
    *second = local.tm_sec;
    return true;
}

uint32_t Plat_SteadyMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000);
}
