// The timer table and the timer thread that polls it.
#include <atomic>
#include <cmath>

#include "host/host.h"
#include "platform/platform.h"

// Fires one record if it is due at `now` (seconds on the tick clock).
static void FireIfDue(TimerRecord& record, double now)
{
    if (record.allocated == 0 || record.handlerId == 0 || record.activeState == 0)
        return;
    // The program thread moves eventState from pending back to idle.
    std::atomic_ref<uint8_t> eventState(record.eventState);
    if (eventState.load(std::memory_order_acquire) != 0)
        return;
    if (!(now - record.lastFired > record.interval))
        return;
    record.lastFired = record.lastFired + record.interval;
    // Periods missed while nobody looked are dropped, not caught up one by one.
    if (std::fabs(now - record.lastFired) >= record.interval)
        record.lastFired = now;
    eventState.store(1, std::memory_order_release);
    Host_EventFlag.store(1, std::memory_order_release);
}

int Host_TimerThread(void*)
{
    int32_t timerRounds = 0;  // scans since the last 1 ms sleep
    for (;;) {
        // A thread that wants to change the table asks with 1; grant it and
        // stay away from the table until it writes 0 again.
        int32_t requested = 1;
        TimerTableLock.compare_exchange_strong(requested, 2, std::memory_order_acq_rel);
        if (TimerTableLock.load(std::memory_order_acquire) != 0) {
            Plat_Sleep(0);
        } else {
            double now = static_cast<double>(Plat_Ticks()) * 0.001;
            bool abandoned = false;
            int32_t count = TimerCount.load(std::memory_order_acquire);
            for (int32_t i = 0; i < count; ++i) {
                FireIfDue(TimerTable[i], now);
                if (TimerTableLock.load(std::memory_order_acquire) == 1) {
                    abandoned = true;  // grant at the top, then scan afresh
                    break;
                }
            }
            if (abandoned)
                continue;
            // Three yields, then one real sleep: timers are noticed within
            // about a millisecond.
            if (++timerRounds == 4) {
                Plat_Sleep(1);
                timerRounds = 0;
            } else {
                Plat_Sleep(0);
            }
        }
        // A critical error's exit waits for this return before the exit
        // handlers quit the video layer that Plat_Ticks reads.
        if (Host_StopRequest.load(std::memory_order_acquire) != 0 ||
            Host_ExitRequest.load(std::memory_order_acquire) != 0) {
            Host_ThreadsDone.fetch_or(2, std::memory_order_acq_rel);
            return 0;
        }
    }
}
