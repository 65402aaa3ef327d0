// Start-up on the main thread, the program thread's entry, the main thread's
// loop, and the orderly end of the process.
#include <SDL.h>
#include <SDL_ttf.h>
#include <cstdio>
#include <cstdlib>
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

int Host_ProgramThread(void*)
{
    return Host_RunProgram(Program_Main, nullptr);
}

int Host_Main(int argc, char** argv)
{
    Host_MarkMainThread();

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

    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_CDROM) < 0) {
        fprintf(stderr, "Unable to init SDL: %s\n", SDL_GetError());
        exit(100);
    }
    atexit(SDL_Quit);

    // Waits for the calendar second to change: up to one second.
    Clock_Init();

    if (TTF_Init() == -1)
        exit(7000);
    atexit(TTF_Quit);

    Key_SeedState();

    if (!Video_CreateImeOverlay())
        exit(601);
    // The input-method support has nothing to start here and cannot fail
    // (status 602 is never reached).

    Video_Setup();
    Video_TakePixelFormat();

    Gfx_Screen(0, 0, 0, 0, 0, 1);
    StartupPageUntouched.store(1, std::memory_order_release);

    // In force before the program thread can reach its screen-mode change,
    // so that change always takes the display lock and no frame is ever
    // drawn from pages being replaced.
    HostThreadsStarted.store(1, std::memory_order_release);

    // A status of its own, not 0: a parent must not read this as success.
    ProgramThread = SDL_CreateThread(Host_ProgramThread, nullptr);
    if (ProgramThread == nullptr) {
        fprintf(stderr, "Unable to create thread: %s\n", SDL_GetError());
        return ExitStatusThreadNotCreated;
    }
    TimerThread = SDL_CreateThread(Host_TimerThread, nullptr);
    if (TimerThread == nullptr) {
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

    // No file or network handles are open in this system.

    Video_ReleaseCursor();
    // The exit handlers run TTF_Quit, then SDL_Quit.
    exit(0);
}
