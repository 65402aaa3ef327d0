// The check after each statement: pausing, ending the program thread,
// handing a pending run-time error to its dialog, dispatching events.
#include <atomic>
#include <cstdio>
#include <new>

#include "host/host.h"
#include "platform/platform.h"

// Thrown by Host_EndProgram and caught only in Host_RunProgram: it unwinds the
// program thread out of Program_Main in a way the language defines. Nothing
// on the way (Program_Main, Host_CheckStatement, Host_ReportError) may be
// noexcept or swallow it with catch (...).
struct ProgramEnd {};

// How many pauses the program thread has waited out (modulo 2^32 - 1, never
// 0): the values of Host_ProgramParked. Program thread.
static uint32_t ProgramParkings = 0;

void Host_CheckStatement(int32_t statementNumber)
{
    // Clear the flag first, then read the reasons. The exchange reads the
    // latest raise, so a reason stored before a raise that this clear wipes
    // out is visible below; a raise after it leaves the flag set for the
    // next statement.
    Host_EventFlag.exchange(0, std::memory_order_acq_rel);

    // A stop request wins, also while paused. While the pause lasts the
    // display need not compare the page again: this thread writes none.
    bool parked = false;
    for (;;) {
        if (Host_StopRequest.load(std::memory_order_acquire) != 0)
            Host_EndProgram();
        if (PauseFlags.load(std::memory_order_acquire) == 0)
            break;
        if (!parked) {
            parked = true;
            ProgramParkings = ProgramParkings == UINT32_MAX ? 1 : ProgramParkings + 1;
            Host_ProgramParked.store(ProgramParkings, std::memory_order_release);
        }
        Plat_Sleep(10);
    }
    if (parked)
        Host_ProgramParked.store(0, std::memory_order_release);

    if (Host_PendingError.load(std::memory_order_acquire) != 0) {
        Host_ErrorLine.store(static_cast<uint32_t>(statementNumber), std::memory_order_relaxed);
        Host_ReportError();
        return;  // this check dispatches nothing
    }
    Host_DispatchEvents();
}

void Host_EndProgram()
{
    Host_ThreadsDone.fetch_or(1, std::memory_order_acq_rel);
    // After the answer No in the error dialog the thread waits here until
    // the main thread starts the shutdown.
    while (Host_StopRequest.load(std::memory_order_acquire) == 0)
        Plat_Sleep(16);
    throw ProgramEnd{};
}

int Host_RunProgram(int (*body)(void*), void* argument)
{
    try {
        body(argument);
        // The body is not meant to return by itself; if it does, the thread
        // is over all the same and the shutdown must not wait for its bit.
        Host_ThreadsDone.fetch_or(1, std::memory_order_acq_rel);
    } catch (const ProgramEnd&) {
        // Ended by Host_EndProgram, which has set bit 0 already.
    } catch (const std::bad_alloc&) {
        // The heap had no room for the error dialog's text or for the box's
        // own tables: uncaught, it aborted the process. The main thread
        // ends it with the status start-up gives for the same fault.
        fputs("Unable to allocate memory\n", stderr);
        int32_t none = 0;
        Host_ExitRequest.compare_exchange_strong(none, ExitStatusOutOfMemory, std::memory_order_acq_rel);
        Host_ThreadsDone.fetch_or(1, std::memory_order_acq_rel);
    }
    Host_ProgramReturned.store(1, std::memory_order_release);
    return 0;
}

void Host_DispatchEvents()
{
    // Key traps: this system arms none. Timers: a record that is on and
    // pending is dispatched. The program defines no timer handlers, so there
    // is nothing to run between taking the event and returning to idle.
    int32_t count = TimerCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        TimerRecord& record = TimerTable[i];
        if (record.allocated == 0 || record.handlerId == 0 || record.activeState != 1)
            continue;
        std::atomic_ref<uint8_t> eventState(record.eventState);
        uint8_t pending = 1;
        if (!eventState.compare_exchange_strong(pending, 2, std::memory_order_acq_rel))
            continue;
        eventState.store(0, std::memory_order_release);
    }
}
