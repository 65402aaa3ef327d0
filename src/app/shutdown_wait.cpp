// The shutdown's stop of the worker threads, apart from the rest of the
// shutdown so that it can be tested without the whole start-up linked in.
#include <SDL.h>

#include "app/app.h"
#include "host/host.h"
#include "platform/platform.h"

// How long the shutdown waits for a closed box to go: it sees the close
// within 50 ms and then only destroys its window.
static constexpr int32_t BoxGoneWaitMs = 1000;

void Host_RequestStop()
{
    Host_StopRequest.store(1, std::memory_order_release);
    Host_EventFlag.store(1, std::memory_order_release);
}

void Host_StopWorkers(SDL_Thread*& program, SDL_Thread* timer)
{
    Host_RequestStop();
    // A thread held in a message box would keep the process until the box
    // is answered, and a box nobody can see (hidden by another client, on
    // a screen the user left) never is: the request to end closes it, with
    // the answer its close gives (No: the program thread then ends in its
    // check; OK after a critical error: the exit request with its status).
    Plat_CloseMessageBoxes();

    // Join only once the thread has left our code: a thread held in the
    // error dialog, waiting for the display lock, or sleeping after a
    // critical error must not leave the main thread blocked in the join.
    Host_AwaitProgramReturn();
    SDL_WaitThread(program, nullptr);
    program = nullptr;

    // Bit 1 comes from the timer thread at its next stop test.
    while (Host_ThreadsDone.load(std::memory_order_acquire) != 3) {
        Host_PollExitRequest();
        Plat_Sleep(16);
    }
    // A critical error's box on a thread of neither worker was closed above;
    // its status (102) comes through the exit request as the box goes. The
    // wait is bounded: a box whose server no longer answers must not hold
    // the end. It comes before the timer thread's join, which an exit from
    // here leaves to the exit handler that joins that thread.
    for (int32_t waitedMs = 0; waitedMs < BoxGoneWaitMs && Host_DialogOpen.load(std::memory_order_acquire) != 0;
         waitedMs += 16) {
        Host_PollExitRequest();
        Plat_Sleep(16);
    }
    Host_PollExitRequest();

    // Bit 1 is the timer thread's last store before it returns, so this join
    // cannot block for more than that return; without it the finished
    // thread would stay unjoined at exit.
    SDL_WaitThread(timer, nullptr);
}

void Host_AwaitProgramReturn()
{
    while (Host_ProgramReturned.load(std::memory_order_acquire) == 0) {
        // The program thread may be waiting for the display lock inside a
        // screen-mode change; the display no longer runs, so grant it here.
        int32_t requested = 1;
        DisplayLock.compare_exchange_strong(requested, 2);
        Host_PollExitRequest();
        Plat_Sleep(16);
    }
}

void Host_JoinReturnedProgram(SDL_Thread*& program)
{
    if (program == nullptr)
        return;
    // A stopped program thread returns at its next check: an end that
    // comes just then (a critical error's exit during the shutdown) must
    // not leave it finished and unjoined.
    if (Host_StopRequest.load(std::memory_order_acquire) != 0) {
        for (int32_t waitedMs = 0;
             waitedMs < ProgramStopAtExitMs && Host_ProgramReturned.load(std::memory_order_acquire) == 0; ++waitedMs)
            Plat_Sleep(1);
    }
    if (Host_ProgramReturned.load(std::memory_order_acquire) == 0)
        return;
    SDL_WaitThread(program, nullptr);
    program = nullptr;
}
