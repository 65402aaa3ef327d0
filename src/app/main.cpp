// The process entry: prepares the platform and the video layer and hands
// over to the host.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/app.h"
#include "host/host.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    Plat_Init();
    // SDL starts with no subsystem and no crash handler, and quits at exit,
    // also on the start-up failures that exit before Host_Main registers its
    // own handlers. Host_Main's SDL_Init(0x131) leaves the flag out: from
    // then on the classic library's crash handler (the compatibility library
    // has none) catches SIGSEGV, SIGBUS, SIGFPE and SIGQUIT left at their
    // default, gives a full-screen desktop its mode back and raises the
    // signal again. With video up, SDL turns SIGINT and SIGTERM into quit
    // events for the event loop.
    if (SDL_Init(SDL_INIT_NOPARACHUTE) == 0)
        atexit(Plat_QuitVideoLayer);
    // The main thread's strings and buffers (the executable's path, the
    // command line, the keyboard's tables) come from the C++ heap, which
    // reports a failure by throwing: uncaught, it ended the process with
    // abort.
    try {
        return Host_Main(argc, argv);
    } catch (const std::bad_alloc&) {
        fputs("Unable to allocate memory\n", stderr);
        exit(ExitStatusOutOfMemory);
    }
}
