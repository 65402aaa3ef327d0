// A preload library for the frame benchmark: times every SDL_UpdateRect and
// SDL_UpdateRects call of the program it is loaded into, on the monotonic
// clock, and writes "calls rows microseconds" (totals so far: calls, rows
// shown, time inside the calls) to $FRAME_PROBE_LOG after every call.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

static unsigned long long Calls = 0;
// SDL_UpdateRect hands its rectangle on to SDL_UpdateRects, which may come
// back through this library: that inner call is not counted again.
static bool Inside = false;
static unsigned long long Rows = 0;
static double Microseconds = 0.0;

static double NowMicroseconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// Rewrites the log in place: a reader may take it at any moment.
static void WriteLog()
{
    static int fd = -2;
    if (fd == -2) {
        const char* path = getenv("FRAME_PROBE_LOG");
        fd = path != nullptr ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
    }
    if (fd < 0)
        return;
    char line[96];
    const int length = snprintf(line, sizeof line, "%20llu %20llu %24.3f\n", Calls, Rows, Microseconds);
    if (length > 0)
        (void)pwrite(fd, line, static_cast<size_t>(length), 0);
}

extern "C" void SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    using Update = void (*)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32);
    static const Update real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateRect"));
    const double start = NowMicroseconds();
    Inside = true;
    real(screen, x, y, w, h);
    Inside = false;
    Microseconds += NowMicroseconds() - start;
    ++Calls;
    Rows += h == 0 && screen != nullptr ? static_cast<unsigned long long>(screen->h) : h;
    WriteLog();
}

extern "C" void SDL_UpdateRects(SDL_Surface* screen, int count, SDL_Rect* rects)
{
    using Update = void (*)(SDL_Surface*, int, SDL_Rect*);
    static const Update real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateRects"));
    if (Inside) {
        real(screen, count, rects);
        return;
    }
    const double start = NowMicroseconds();
    real(screen, count, rects);
    Microseconds += NowMicroseconds() - start;
    ++Calls;
    for (int i = 0; i < count; ++i)
        Rows += rects[i].h;
    WriteLog();
}
