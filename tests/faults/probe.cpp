// The test object of scatter_probe: link-time wrappers that make chosen
// calls fail, and a signal thread that raises errors in the running program.
// See tests/faults/README.md for the variables and the signals.
//
// The probe's link line carries -Wl,--wrap=NAME for every function below
// whose name starts with __wrap_: each reference to NAME from our own object
// files then reaches __wrap_NAME, which calls __real_NAME unless the fault is
// active. Calls made inside shared libraries (the video layer's own threads
// and surfaces, Xlib) are not affected.
#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <X11/Xlib.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "host/host.h"
#include "platform/platform.h"

namespace {

enum Fault : uint32_t {
    Fault_SdlInit = 1u << 0,
    Fault_TtfInit = 1u << 1,
    Fault_ImeSurface = 1u << 2,
    Fault_ProgramThread = 1u << 3,
    Fault_TimerThread = 1u << 4,
    Fault_StaticPool = 1u << 5,
    Fault_PageStore = 1u << 6,
    Fault_VideoMode = 1u << 7,
    Fault_Dialog = 1u << 8,
    Fault_InputMethod = 1u << 9,
    Fault_CloseInModeSwitch = 1u << 10,
};

const struct {
    const char* name;
    Fault fault;
} FaultNames[] = {
    {"sdl_init", Fault_SdlInit},         {"ttf_init", Fault_TtfInit},
    {"ime_surface", Fault_ImeSurface},   {"program_thread", Fault_ProgramThread},
    {"timer_thread", Fault_TimerThread}, {"static_pool", Fault_StaticPool},
    {"page_store", Fault_PageStore},     {"video_mode", Fault_VideoMode},
    {"input_method", Fault_InputMethod}, {"dialog", Fault_Dialog},
    {"close_in_mode_switch", Fault_CloseInModeSwitch},
};

// Read once by the static constructor, before main; constant afterwards.
uint32_t ActiveFaults = 0;
// How many more times a fault may fire; negative = every time. Shared by
// all faults of the run.
std::atomic<int64_t> FaultsLeft{-1};

// The text every forced failure leaves in the video layer's error.
constexpr const char* ForcedText = "forced by the probe";

// Whether the active fault `fault` makes this call fail; counts it.
bool Fires(Fault fault)
{
    if ((ActiveFaults & fault) == 0)
        return false;
    int64_t left = FaultsLeft.load();
    while (left != 0) {
        if (left < 0)
            return true;
        if (FaultsLeft.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

// Set while the calling thread is inside the wrapped call named, so that the
// allocator and display wrappers fail only that call's requests.
thread_local bool InStaticPoolInit = false;
thread_local bool InMode12Page = false;
thread_local bool InMessageBox = false;

void ReadFaults()
{
    const char* list = getenv("SCATTER_FAULT");
    if (list != nullptr && *list != '\0') {
        char names[256];
        snprintf(names, sizeof names, "%s", list);
        char* rest = nullptr;
        for (char* name = strtok_r(names, ",", &rest); name != nullptr; name = strtok_r(nullptr, ",", &rest)) {
            bool known = false;
            for (const auto& row : FaultNames) {
                if (strcmp(row.name, name) == 0) {
                    ActiveFaults |= row.fault;
                    known = true;
                }
            }
            if (!known) {
                // A misspelt fault must not pass for a run without faults.
                fprintf(stderr, "scatter_probe: unknown fault \"%s\"\n", name);
                _exit(125);
            }
        }
    }
    if (const char* count = getenv("SCATTER_FAULT_COUNT"))
        FaultsLeft.store(strtoll(count, nullptr, 10));
}

// SIGUSR1: run-time error 5, reported after the program thread's current
// statement. SIGUSR2: critical error 504 from this thread, which is not the
// main thread; the box then ends the process with status 102.
void* SignalThread(void* mask)
{
    const sigset_t* wanted = static_cast<const sigset_t*>(mask);
    for (;;) {
        int signal = 0;
        if (sigwait(wanted, &signal) != 0)
            continue;
        if (signal == SIGUSR1)
            Host_RaiseError(5);
        else if (signal == SIGUSR2)
            Host_RaiseError(504);
    }
    return nullptr;
}

// Before main and before any other thread exists: every thread made later
// inherits the blocked signals, so only the signal thread ever takes them.
__attribute__((constructor)) void StartProbe()
{
    ReadFaults();
    static sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGUSR1);
    sigaddset(&mask, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SignalThread, &mask) == 0)
        pthread_detach(thread);
}

// The window manager's close message to the program's window, sent from a
// connection of its own as a window manager would. Once XSync has returned
// the server has queued it for the video layer's connection, ahead of any
// reply that connection gets later: the mode switch that follows meets it
// in every run, wherever the switch reads or discards its events.
void SendCloseMessage()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = info.info.x11.wmwindow;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, info.info.x11.wmwindow, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}

}  // namespace

extern "C" {

int __real_SDL_Init(Uint32 flags);
int __real_TTF_Init(void);
SDL_Surface* __real_SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 rmask,
                                         Uint32 gmask, Uint32 bmask, Uint32 amask);
SDL_Thread* __real_SDL_CreateThread(int (*body)(void*), void* data);
SDL_Surface* __real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
Display* __real_XOpenDisplay(const char* name);
void __real__Z19Host_StaticPoolInitv();
uint32_t __real__Z17Image_CreateOwnediii(int32_t width, int32_t height, int32_t mode);
bool __real__Z22Video_StartInputMethodv();
PlatBoxAnswer __real__Z15Plat_MessageBoxPKcS0_14PlatBoxButtons(const char* text, const char* caption,
                                                               PlatBoxButtons buttons);

// Only the start-up's full initialisation fails; the entry's first call
// (crash handler off) does not start video.
int __wrap_SDL_Init(Uint32 flags)
{
    if ((flags & SDL_INIT_VIDEO) != 0 && Fires(Fault_SdlInit)) {
        SDL_SetError("%s", ForcedText);
        return -1;
    }
    return __real_SDL_Init(flags);
}

int __wrap_TTF_Init(void)
{
    if (Fires(Fault_TtfInit))
        return -1;
    return __real_TTF_Init();
}

// The input-method strip is the only 2048 by 32 surface.
SDL_Surface* __wrap_SDL_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 rmask,
                                         Uint32 gmask, Uint32 bmask, Uint32 amask)
{
    if (width == 2048 && height == 32 && Fires(Fault_ImeSurface)) {
        SDL_SetError("%s", ForcedText);
        return nullptr;
    }
    return __real_SDL_CreateRGBSurface(flags, width, height, depth, rmask, gmask, bmask, amask);
}

// Start-up creates the program thread first and the timer thread second.
SDL_Thread* __wrap_SDL_CreateThread(int (*body)(void*), void* data)
{
    static std::atomic<int> calls{0};
    const int call = ++calls;
    if ((call == 1 && Fires(Fault_ProgramThread)) || (call == 2 && Fires(Fault_TimerThread))) {
        SDL_SetError("%s", ForcedText);
        return nullptr;
    }
    return __real_SDL_CreateThread(body, data);
}

SDL_Surface* __wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    if ((flags & SDL_FULLSCREEN) != 0 && Fires(Fault_CloseInModeSwitch))
        SendCloseMessage();
    if (Fires(Fault_VideoMode)) {
        SDL_SetError("%s", ForcedText);
        return nullptr;
    }
    return __real_SDL_SetVideoMode(width, height, bpp, flags);
}

void* __wrap_malloc(size_t size)
{
    if (InStaticPoolInit && Fires(Fault_StaticPool)) {
        InStaticPoolInit = false;  // the critical box that follows allocates
        return nullptr;
    }
    return __real_malloc(size);
}

// A mode 12 page's pixel store is one zeroed block of 640 x 480 bytes; its
// palette (256 entries) is left alone.
void* __wrap_calloc(size_t count, size_t size)
{
    if (InMode12Page && count * size >= 640 * 480 && Fires(Fault_PageStore))
        return nullptr;
    return __real_calloc(count, size);
}

Display* __wrap_XOpenDisplay(const char* name)
{
    if (InMessageBox && Fires(Fault_Dialog))
        return nullptr;
    return __real_XOpenDisplay(name);
}

// Host_StaticPoolInit()
void __wrap__Z19Host_StaticPoolInitv()
{
    InStaticPoolInit = true;
    __real__Z19Host_StaticPoolInitv();
    InStaticPoolInit = false;
}

// Image_CreateOwned(int, int, int)
uint32_t __wrap__Z17Image_CreateOwnediii(int32_t width, int32_t height, int32_t mode)
{
    InMode12Page = mode == 12;
    const uint32_t n = __real__Z17Image_CreateOwnediii(width, height, mode);
    InMode12Page = false;
    return n;
}

// Video_StartInputMethod()
bool __wrap__Z22Video_StartInputMethodv()
{
    if (Fires(Fault_InputMethod))
        return false;
    return __real__Z22Video_StartInputMethodv();
}

// Plat_MessageBox(const char*, const char*, PlatBoxButtons)
PlatBoxAnswer __wrap__Z15Plat_MessageBoxPKcS0_14PlatBoxButtons(const char* text, const char* caption,
                                                               PlatBoxButtons buttons)
{
    InMessageBox = true;
    const PlatBoxAnswer answer = __real__Z15Plat_MessageBoxPKcS0_14PlatBoxButtons(text, caption, buttons);
    InMessageBox = false;
    return answer;
}

}  // extern "C"
