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
    // The video layer starts with no subsystem and no crash handler, and
    // quits at exit, also on the start-up failures that exit before
    // Host_Main registers its own handlers. Standard output and error stay
    // where the user has them. The flag holds for this call only: Host_Main's
    // SDL_Init(0x131) leaves it out, so from then on the layer's crash
    // handler catches SIGSEGV, SIGBUS, SIGFPE and SIGQUIT wherever they were
    // left at their default (a sanitizer's own handler is kept); it quits
    // the layer, which gives a full-screen desktop its mode back, and raises
    // the signal again, so a crash still ends the process by that signal.
    // The compatibility library over SDL2 has no crash handler at all.
    // Once video is up the layer also turns SIGINT and SIGTERM into quit
    // events for the event loop; nothing here touches those signals.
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
