// The platform services in a web browser (Emscripten). main runs on a
// worker (the build's -sPROXY_TO_PTHREAD), as do the program and timer
// threads, so every caller here may block; what needs the document (the
// dialog, the pointer, the screen's size) runs on the page's thread through
// web/library_web.js, and input arrives from there through WebPage.
#include "platform/platform.h"

#include <SDL.h>
#include <emscripten.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>

#include "platform/web_page.h"

WebPageShared WebPage;

void Plat_Init()
{
    WebPage.head.store(0);
    WebPage.tail.store(0);
    WebPage.heldKeys.store(0);
    WebPage.lockKeys.store(0);
    WebPage.keysKnown.store(0);
    WebPage.appState.store(0);
    WebPage.screenLeft.store(0);
    scatter_web_install(&WebPage, WebRingCapacity, sizeof(WebRecord) / sizeof(int32_t));
}

void Plat_ReleaseTerminalSignals()
{
    // A page has no terminal.
}

void Plat_WatchTerminalEnd(uint32_t, int32_t (*)())
{
    // A page has no terminal.
}

bool Plat_TerminalEndRequested()
{
    // A page has no terminal.
    return false;
}

void Plat_QuitVideoLayer()
{
    SDL_Quit();
}

// Set once the process is ending (Plat_CloseMessageBoxes); never cleared.
static std::atomic<bool> BoxesClosed{false};

void Plat_CloseMessageBoxes()
{
    BoxesClosed.store(true, std::memory_order_release);
}

bool Plat_DisplayAnswers(uint32_t, std::string*)
{
    // The page is the display, and it is there.
    return true;
}

PlatBoxAnswer Plat_MessageBox(const char* text, const char* caption, PlatBoxButtons buttons)
{
    // The page shows one dialog at a time; a second box waits its turn.
    static std::mutex BoxOrder;
    std::lock_guard<std::mutex> hold(BoxOrder);
    if (BoxesClosed.load(std::memory_order_acquire)) {
        fprintf(stderr, "%s\n%s\n", caption, text);
        fflush(stderr);
        return buttons == PlatBox_YesNo ? PlatBox_No : PlatBox_Ok;
    }
    // The page stores the answer; INT32_MIN is none yet.
    std::atomic<int32_t> answer{INT32_MIN};
    static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));
    scatter_web_show_box(text, caption, buttons, reinterpret_cast<int32_t*>(&answer));
    // The frames go on meanwhile: only this thread waits for the page.
    int32_t result = 0;
    bool closing = false;
    while ((result = answer.load(std::memory_order_acquire)) == INT32_MIN) {
        if (!closing && BoxesClosed.load(std::memory_order_acquire)) {
            closing = true;
            scatter_web_close_box();
        }
        Plat_Sleep(10);
    }
    if (result == PlatBox_NotShown) {
        fprintf(stderr, "%s\n%s\n", caption, text);
        fflush(stderr);
    }
    return static_cast<PlatBoxAnswer>(result);
}

bool Plat_BoxNeedsWindowedScreen()
{
    // The dialog sits in the page's top layer, over a full-screen canvas.
    return false;
}

void Plat_ShowWindowMaximised()
{
}

// The canvas keeps its place in the page across full screen.
void Plat_NoteWindowPlace() {}

void Plat_RestoreWindowPlace() {}

bool Plat_TakeScreenLeft()
{
    return WebPage.screenLeft.exchange(0, std::memory_order_relaxed) != 0;
}

void Plat_DeliverWindowInput(PlatPump /*pump*/)
{
    // The page's records wait in WebPage until the event loop reads them;
    // nothing throws them away on a mode change.
}

void Plat_Sleep(uint32_t delayMs)
{
    if (delayMs == 0) {
        sched_yield();
        return;
    }
    // usleep may end early; the rest of the time is slept again.
    const double end = emscripten_get_now() + delayMs;
    for (double now = emscripten_get_now(); now < end; now = emscripten_get_now())
        usleep(static_cast<useconds_t>((end - now) * 1000.0) + 1);
}

uint32_t Plat_Ticks()
{
    // The page's monotonic clock, read on the calling worker: the
    // emulation's SDL_GetTicks would wait for the page's thread.
    static const double Start = emscripten_get_now();
    return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now() - Start));
}

bool Plat_ReadKeyStates(uint32_t wanted, PlatKeyStates* states)
{
    // A page learns the locks only from an input event's modifier state.
    const bool known = WebPage.keysKnown.load(std::memory_order_acquire) != 0;
    const int32_t held = WebPage.heldKeys.load(std::memory_order_relaxed);
    const int32_t locks = WebPage.lockKeys.load(std::memory_order_relaxed);
    for (int key = 0; key < PlatKeyCount; ++key) {
        uint16_t bits = 0;
        if (known && (wanted & PlatRead_Held) != 0 && (held & (1 << key)) != 0)
            bits |= PlatKeyHeld;
        if (known && (wanted & PlatRead_Locks) != 0 && (locks & (1 << key)) != 0)
            bits |= PlatKeyOn;
        states->keys[key] = bits;
    }
    return known;
}

bool Plat_ReportsBreakAsPause()
{
    // A browser has no Break key code: Ctrl+Pause comes as Pause with Ctrl.
    return true;
}

std::string Plat_ExecutablePath()
{
    // The page's files sit in the root of its in-memory file system.
    return "/scatter";
}

bool Plat_ChangeDirectory(const char* path)
{
    return chdir(path) == 0;
}

void Plat_DetachConsole()
{
}
