// A preload library that moves the calendar clock: with CLOCK_OFFSET_START
// set to a time in seconds since 1970 (decimals allowed), time(),
// gettimeofday() and clock_gettime(CLOCK_REALTIME...) report that time at
// the moment the library is loaded and run on from there at the real pace.
// The monotonic clocks are left alone. Without the variable nothing moves.
// With CLOCK_OFFSET_FROZEN=1 as well, the calendar stays at that time, as
// under a tool that stops the wall clock.
//
//   LD_PRELOAD=libclock_offset.so CLOCK_OFFSET_START=1704110400.9 TZ=UTC0 scatter
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static int64_t OffsetNs = 0;
// The time the wall clock shows for ever, or -1 while it runs.
static int64_t FrozenNs = -1;

// The clock_gettime this library stands in front of: the C library's (or
// a sanitizer's in front of that), which reads the clocks through the
// kernel's vDSO, with no system call. A paused program reads the clock a
// few thousand times a second, and the benchmarks measure its CPU time
// with this library loaded. Found on first use; the system call when there
// is none.
typedef int (*ClockGetTime)(clockid_t, struct timespec*);
static std::atomic<ClockGetTime> NextClock{nullptr};

static int RealClock(clockid_t clock, struct timespec* now)
{
    ClockGetTime next = NextClock.load(std::memory_order_acquire);
    if (next == nullptr) {
        next = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
        if (next == nullptr)
            return static_cast<int>(syscall(SYS_clock_gettime, clock, now));
        NextClock.store(next, std::memory_order_release);
    }
    return next(clock, now);
}

static int64_t ToNs(const struct timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

static void FromNs(int64_t ns, struct timespec* t)
{
    int64_t seconds = ns / 1000000000;
    int64_t rest = ns % 1000000000;
    if (rest < 0) {
        rest += 1000000000;
        --seconds;
    }
    t->tv_sec = static_cast<time_t>(seconds);
    t->tv_nsec = static_cast<long>(rest);
}

__attribute__((constructor)) static void ClockOffset_Load()
{
    const char* start = getenv("CLOCK_OFFSET_START");
    if (start == nullptr || *start == '\0')
        return;
    // Whole seconds and the fraction apart, so that a double's 53 bits do
    // not round the fraction away.
    char* end = nullptr;
    const long long seconds = strtoll(start, &end, 10);
    int64_t fractionNs = 0;
    if (*end == '.') {
        int64_t scale = 100000000;
        for (const char* digit = end + 1; *digit >= '0' && *digit <= '9' && scale > 0; ++digit, scale /= 10)
            fractionNs += (*digit - '0') * scale;
    }
    struct timespec now;
    if (RealClock(CLOCK_REALTIME, &now) != 0)
        return;
    OffsetNs = static_cast<int64_t>(seconds) * 1000000000 + fractionNs - ToNs(now);
    const char* frozen = getenv("CLOCK_OFFSET_FROZEN");
    if (frozen != nullptr && strcmp(frozen, "1") == 0)
        FrozenNs = static_cast<int64_t>(seconds) * 1000000000 + fractionNs;
}

static bool IsWallClock(clockid_t clock)
{
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* now)
{
    const int result = RealClock(clock, now);
    if (result == 0 && IsWallClock(clock))
        FromNs(FrozenNs >= 0 ? FrozenNs : ToNs(*now) + OffsetNs, now);
    return result;
}

extern "C" int gettimeofday(struct timeval* tv, void* /*zone*/)
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return -1;
    // glibc declares tv non-null, so it is not tested here.
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
    return 0;
}

extern "C" time_t time(time_t* result)
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return static_cast<time_t>(-1);
    if (result != nullptr)
        *result = now.tv_sec;
    return now.tv_sec;
}
