// A preload library for the start benchmark: logs, on the monotonic clock,
// when the program first reads the calendar clock and when a read first
// sees a new second, which is the wait start-up makes for the second to
// change. Writes "first changed" in seconds to $START_PROBE_LOG.
#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static double MonotonicSeconds()
{
    struct timespec now;
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

static time_t FirstSecond = -1;
static double FirstCall = 0.0;
static bool Logged = false;

extern "C" time_t time(time_t* result)
{
    struct timespec now;
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
    const double at = MonotonicSeconds();
    if (FirstSecond == -1) {
        FirstSecond = now.tv_sec;
        FirstCall = at;
    } else if (!Logged && now.tv_sec != FirstSecond) {
        Logged = true;
        if (const char* path = getenv("START_PROBE_LOG")) {
            if (FILE* log = fopen(path, "w")) {
                fprintf(log, "%.9f %.9f\n", FirstCall, at);
                fclose(log);
            }
        }
    }
    if (result != nullptr)
        *result = now.tv_sec;
    return now.tv_sec;
}
