// Start-up on the main thread, the program thread's entry, the main thread's
// loop, and the orderly end of the process.
#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/app.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "numeric/numeric.h"
#include "platform/platform.h"
#include "program/program.h"

// The worker threads. The timer thread's handle serves only to join it once
// it has returned.
static SDL_Thread* ProgramThread = nullptr;
static SDL_Thread* TimerThread = nullptr;

// How long start-up waits for the display to answer a connection; a remote
// display over a slow link answers within a fraction of that.
static constexpr uint32_t DisplayAnswerMs = 3000;

// How long a request to end from the terminal waits for the display to
// answer before the process ends without it: a live server answers a new
// connection within milliseconds, and the end must come within a second.
static constexpr uint32_t TerminalAnswerMs = 400;

// The status of a process that ends on a request from the terminal while
// the display does not answer: 0, as the orderly end gives, or the status
// a critical error has already asked for, or the one its open box's OK
// would give.
static int32_t StatusWithoutDisplay()
{
    const int32_t asked = Host_ExitRequest.load(std::memory_order_acquire);
    if (asked != 0)
        return asked;
    return Host_CriticalBoxOpen.load(std::memory_order_acquire) != 0 ? ExitStatusCriticalError : 0;
}

int Host_ProgramThread(void*)
{
    return Host_RunProgram(Program_Main, nullptr);
}

// Registered after SDL_Quit, so it runs before it. The timer thread reads
// the video layer's ticks until it returns, and the compatibility library
// over SDL2 clears its functions when it quits: whatever ends the process
// (a critical error, the X server going away) first makes the timer thread
// return and joins it, so that it neither calls into a library that has
// quit nor is left behind unjoined. Its scans take well under a
// millisecond, so the wait is short; it is bounded all the same.
static void EndTimerThreadAtExit()
{
    if (TimerThread == nullptr || SDL_ThreadID() == SDL_GetThreadID(TimerThread))
        return;
    Host_ExitRequest.store(1, std::memory_order_release);
    for (int waitedMs = 0; waitedMs < 100 && (Host_ThreadsDone.load(std::memory_order_acquire) & 2u) == 0; ++waitedMs)
        Plat_Sleep(1);
    if ((Host_ThreadsDone.load(std::memory_order_acquire) & 2u) != 0) {
        SDL_WaitThread(TimerThread, nullptr);
        TimerThread = nullptr;
    }
}

// Registered after SDL_Quit, so it runs before it, as the timer thread's
// handler does: an end of the process while the program thread is on its
// way out joins it first.
static void EndProgramThreadAtExit()
{
    if (ProgramThread == nullptr || SDL_ThreadID() == SDL_GetThreadID(ProgramThread))
        return;
    Host_JoinReturnedProgram(ProgramThread);
}

bool Host_StartTimerThread()
{
    TimerThread = SDL_CreateThread(Host_TimerThread, nullptr);
    if (TimerThread == nullptr)
        return false;
    atexit(EndTimerThreadAtExit);
    return true;
}

int Host_Main(int argc, char** argv)
{
    Host_MarkMainThread();

    // Its room was taken before main, where a failure can only be noted.
    if (TimerTable == nullptr)
        throw std::bad_alloc();
    // Record 0 of the timer table is reserved; with no handler it never fires.
    TimerTable[0].allocated = 1;
    TimerTable[0].handlerId = 0;
    TimerTable[0].activeState = 0;
    TimerTable[0].eventState = 0;

    // The working directory is the executable's folder; a failure leaves it.
    std::string folder = Host_ExecutableFolder(Plat_ExecutablePath());
    Plat_ChangeDirectory(folder.c_str());

    // The graphics tables, and with them the tables that only later steps
    // read (the PC memory image, the palette, the glyphs, the display's and
    // the keyboard's start state): all are plain memory, and nothing reads
    // them before the start-up screen is built below.
    Host_PrepareTables();
    Plat_DetachConsole();
    Host_StaticPoolInit();
    Host_BuildCommandString(argc, argv);

    // A server that takes the connection and never answers would hold the
    // video layer's start for ever, without a word.
    std::string silence;
    if (!Plat_DisplayAnswers(DisplayAnswerMs, &silence)) {
        fprintf(stderr, "Unable to init SDL: %s\n", silence.c_str());
        fflush(stderr);
        // Without the exit handlers: the check's thread still waits inside
        // the X libraries, whose destructors would free what it holds, and
        // nothing else is open yet.
        std::_Exit(100);
    }
    Plat_ReleaseTerminalSignals();
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_CDROM) < 0) {
        fprintf(stderr, "Unable to init SDL: %s\n", SDL_GetError());
        exit(100);
    }
    atexit(Plat_QuitVideoLayer);
    // Past this point the main thread may be held in the video layer's
    // requests to a server that has stopped answering.
    Plat_WatchTerminalEnd(TerminalAnswerMs, StatusWithoutDisplay);
    // The timer subsystem runs a thread of the video layer's own that wakes
    // every millisecond (a periodic multimedia timer on Windows) to serve
    // its timer callbacks; nothing here sets one, so it is stopped again.
    // The tick count (SDL_GetTicks) and SDL_Delay do not depend on it.
    SDL_QuitSubSystem(SDL_INIT_TIMER);

    // Waits for the calendar second to change: up to one second, less once
    // the terminal has asked to end.
    Clock_Init();

    if (TTF_Init() == -1)
        exit(7000);
    atexit(TTF_Quit);

    Key_SeedState();

    if (!Video_CreateImeOverlay())
        exit(601);
    if (!Video_StartInputMethod())
        exit(602);

    Video_Setup();
    Video_TakePixelFormat();

    Gfx_Screen(0, 0, 0, 0, 0, 1);
    StartupPageUntouched.store(1, std::memory_order_release);

    // In force before the program thread can reach its screen-mode change,
    // so that change always takes the display lock and no frame is ever
    // drawn from pages being replaced.
    HostThreadsStarted.store(1, std::memory_order_release);

    atexit(EndProgramThreadAtExit);
    // A status of its own, not 0: a parent must not read this as success.
    ProgramThread = SDL_CreateThread(Host_ProgramThread, nullptr);
    if (ProgramThread == nullptr) {
        fprintf(stderr, "Unable to create thread: %s\n", SDL_GetError());
        return ExitStatusThreadNotCreated;
    }
    if (!Host_StartTimerThread()) {
        fprintf(stderr, "Unable to create thread: %s\n", SDL_GetError());
        return ExitStatusThreadNotCreated;  // the program thread ends with the process
    }

    Host_EventLoop();
}

void Host_EventLoop()
{
    while (EventLoop_Pass()) {
    }
    Host_Shutdown();
}

void Host_Shutdown()
{
    Host_StopWorkers(ProgramThread, TimerThread);
    // Joined: the exit handler that ends the timer thread has nothing left
    // (the program thread's has none: Host_StopWorkers cleared it).
    TimerThread = nullptr;

    // No file or network handles are open in this system.

    Video_ReleaseCursor();
    // The exit handlers run TTF_Quit, then SDL_Quit.
    exit(0);
}
