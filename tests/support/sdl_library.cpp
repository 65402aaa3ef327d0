// The SDL 1.2 library the tests run against (sdl_library.h).
#include "sdl_library.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>

// Asks the SDL library loaded into this process for its version and turns the answer into a record
// that later calls share. The version decides whether it counts as the compatibility library, and
// that flag in turn selects the window size that SdlLibrary_FullScreenWindowSize expects.
const SdlLibrary& SdlLibrary_Running()
{
    static const SdlLibrary library = [] {
        SdlLibrary found;
        // SDL_Linked_Version reports the library loaded at run time, whereas the SDL_VERSION macro
        // would give the headers compiled against.
        const SDL_version* linked = SDL_Linked_Version();
        found.major = linked->major;
        found.minor = linked->minor;
        found.patch = linked->patch;
        // sdl12-compat's first release was 1.2.50; the classic library
        // ended at 1.2.15.
        found.compatibility = found.major == 1 && found.minor == 2 && found.patch >= 50;
        char text[96];
        if (!found.compatibility) {
            snprintf(text, sizeof text, "SDL %d.%d.%d", found.major, found.minor, found.patch);
            found.name = text;
            return found;
        }
        // SDL2 is already loaded by the compatibility library: ask it too.
        SDL_version sdl2{};
        // RTLD_NOLOAD yields a handle only if SDL2 is already in the process; otherwise it is
        // null, sdl2 stays zero and the name ends in "SDL2 0.0.0".
        void* handle = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
        using GetVersion = void (*)(SDL_version*);
        GetVersion getVersion =
            handle != nullptr ? reinterpret_cast<GetVersion>(dlsym(handle, "SDL_GetVersion")) : nullptr;
        if (getVersion != nullptr)
            getVersion(&sdl2);
        if (handle != nullptr)
            dlclose(handle);  // only the reference RTLD_NOLOAD took
        snprintf(text, sizeof text, "sdl12-compat %d.%d.%d over SDL2 %d.%d.%d", found.major, found.minor,
                 found.patch, sdl2.major, sdl2.minor, sdl2.patch);
        found.name = text;
        return found;
    }();
    return library;
}

void SdlLibrary_FullScreenWindowSize(int screenWidth, int screenHeight, int* width, int* height)
{
    const bool compatibility = SdlLibrary_Running().compatibility;
    *width = compatibility ? 640 : screenWidth;
    *height = compatibility ? 480 : screenHeight;
}
