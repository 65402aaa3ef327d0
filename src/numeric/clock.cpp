// The time-of-day clock: a base fixed once at start-up, then the tick
// counter alone.
#include <cmath>

#include "host/host.h"
#include "numeric/numeric.h"
#include "platform/platform.h"

std::atomic<uint32_t> ClockBaseTicks{0};
std::atomic<int32_t> ClockBaseMilliseconds{0};

static constexpr uint32_t MillisecondsPerDay = 86400000;
// How long start-up waits for the calendar second to change, by the steady
// clock (the tick counter may stop with the calendar): a second, and a
// second more for a loaded machine. A calendar
// that does not move (frozen by a tool, a broken clock) must not hold
// start-up for ever; after the limit the time is taken as it is. A request
// to end from the terminal stops the wait too: its quit event is taken only
// once start-up is done, and the time no longer matters.
static constexpr uint32_t SecondChangeLimitMs = 2000;

void Clock_Init()
{
    int64_t second = Plat_CalendarTime();
    if (second == -1) {
        second = 0;
    } else {
        // Spin until the second changes, so that the tick count below is
        // taken at the start of a whole second.
        const int64_t first = second;
        const uint32_t startMs = Plat_SteadyMs();
        do
            second = Plat_CalendarTime();
        while (second == first && Plat_SteadyMs() - startMs < SecondChangeLimitMs && !Plat_TerminalEndRequested());
    }
    ClockBaseTicks.store(Plat_Ticks(), std::memory_order_relaxed);
    int32_t hour = 0, minute = 0, secondOfMinute = 0;
    int32_t baseMs = 0;
    if (Plat_LocalTimeOfDay(second, &hour, &minute, &secondOfMinute))
        baseMs = (hour * 3600 + minute * 60 + secondOfMinute) * 1000;
    ClockBaseMilliseconds.store(baseMs, std::memory_order_relaxed);
}

uint32_t Clock_MillisecondsOfDay()
{
    // Unsigned wrap-around carries the tick counter across 2^32.
    const uint32_t ms = Plat_Ticks() - ClockBaseTicks.load(std::memory_order_relaxed) +
                        static_cast<uint32_t>(ClockBaseMilliseconds.load(std::memory_order_relaxed));
    return ms % MillisecondsPerDay;
}

// Quantises the time of day to whole multiples of 1 / scale seconds.
static double Clock_Quantise(double scale)
{
    const double seconds = Clock_MillisecondsOfDay() / 1000.0;
    const double steps = seconds * scale;
    const int64_t whole = Num_RoundToInt(steps);
    // A count of steps beyond the 64-bit range (an accuracy finer than about
    // 1e-14 s late in the day, or one whose scale overflows to infinity)
    // comes back as INT64_MIN, which would be a negative time: the time of
    // day is then returned as it is, unquantised. The time is never
    // negative, so no count in range is INT64_MIN.
    if (whole == INT64_MIN)
        return seconds;
    // No steps means time 0: dividing would give NaN for a zero scale (an
    // infinite accuracy) and 0 for any other.
    if (whole == 0)
        return 0.0;
    return static_cast<double>(whole) / scale;
}

double Clock_Timer()
{
    if (Host_PendingError.load(std::memory_order_relaxed) != 0)
        return 0.0;
    // 18.2 ticks a second, and single precision, as the PC's timer count had.
    return static_cast<float>(Clock_Quantise(18.2));
}

double Clock_Timer(double accuracy)
{
    if (Host_PendingError.load(std::memory_order_relaxed) != 0)
        return 0.0;
    if (!(accuracy > 0.0)) {  // also NaN
        Host_RaiseError(5);
        return 0.0;
    }
    return Clock_Quantise(1.0 / accuracy);
}
