// The process entry: prepares the platform and the video layer and hands
// over to the host.
#include <SDL.h>
#include <cstdlib>

#include "app/app.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    Plat_Init();
    // The video layer starts with its crash handler off and quits at exit,
    // also on the start-up failures that exit before Host_Main registers its
    // own handlers. Standard output and error stay where the user has them.
    // Once video is up the layer itself turns SIGINT and SIGTERM into quit
    // events for the event loop; nothing here touches those signals.
    if (SDL_Init(SDL_INIT_NOPARACHUTE) == 0)
        atexit(SDL_Quit);
    return Host_Main(argc, argv);
}
