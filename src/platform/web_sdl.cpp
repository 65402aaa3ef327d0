// What Emscripten's emulation of SDL 1.2 lacks or gets wrong for this
// program, defined here so that the link takes these in place of the
// emulation's: threads (the emulation's throw), the pointer (missing), the
// full-screen sizes (it answers "any size"), and the event queue and focus,
// which come from the page's own listeners (its key events carry the
// browser's key codes, not SDL 1.2's symbols).
#include <SDL.h>
#include <pthread.h>
#include <sched.h>

#include "platform/web_page.h"

// The host key codes carry these numbers: the build must see SDL 1.2's,
// not the emulation's (web/SDL_keycode.h).
static_assert(SDLK_PAUSE == 19 && SDLK_KP0 == 256 && SDLK_F15 == 296 && SDLK_NUMLOCK == 300 &&
                  SDLK_SCROLLOCK == 302 && SDLK_LSUPER == 311 && SDLK_BREAK == 318 && SDLK_UNDO == 322,
              "the key symbols are not SDL 1.2's");

// ---- Threads ---------------------------------------------------------------

struct SDL_Thread {
    pthread_t thread;
    SDL_ThreadFunction function;
    void* data;
    int status;
};

static void* RunThread(void* argument)
{
    SDL_Thread* thread = static_cast<SDL_Thread*>(argument);
    thread->status = thread->function(thread->data);
    return nullptr;
}

SDL_Thread* SDL_CreateThread(SDL_ThreadFunction function, void* data)
{
    SDL_Thread* thread = new SDL_Thread{pthread_t{}, function, data, 0};
    if (pthread_create(&thread->thread, nullptr, RunThread, thread) != 0) {
        delete thread;
        SDL_SetError("Not enough resources to create thread");
        return nullptr;
    }
    return thread;
}

void SDL_WaitThread(SDL_Thread* thread, int* status)
{
    if (thread == nullptr)
        return;
    pthread_join(thread->thread, nullptr);
    if (status != nullptr)
        *status = thread->status;
    delete thread;
}

SDL_threadID SDL_ThreadID(void)
{
    return static_cast<SDL_threadID>(pthread_self());
}

SDL_threadID SDL_GetThreadID(SDL_Thread* thread)
{
    return thread == nullptr ? SDL_ThreadID() : static_cast<SDL_threadID>(thread->thread);
}

// ---- The pointer -------------------------------------------------------------

// The canvas has one pointer picture, a CSS one; the record only stands for it.
struct SDL_Cursor {
    int unused;
};

SDL_Cursor* SDL_CreateCursor(const Uint8* data, const Uint8* mask, int w, int h, int hot_x, int hot_y)
{
    scatter_web_set_cursor(data, mask, w, h, hot_x, hot_y);
    return new SDL_Cursor{0};
}

void SDL_SetCursor(SDL_Cursor*)
{
}

void SDL_FreeCursor(SDL_Cursor* cursor)
{
    delete cursor;
}

// The emulation's form asks for the pointer lock, which a page only gets in
// full screen after a click; hiding the picture is all a window needs.
int SDL_ShowCursor(int toggle)
{
    return scatter_web_show_cursor(toggle);
}

// ---- Full-screen sizes -------------------------------------------------------

// The one size a page can take in full screen: the screen's.
SDL_Rect** SDL_ListModes(const SDL_PixelFormat*, Uint32)
{
    static SDL_Rect Screen;
    static SDL_Rect* List[2] = {&Screen, nullptr};
    int32_t width = 0;
    int32_t height = 0;
    scatter_web_screen_size(&width, &height);
    if (width <= 0 || height <= 0)
        return nullptr;
    Screen = SDL_Rect{0, 0, width, height};
    return List;
}

// ---- Events ------------------------------------------------------------------

Uint8 SDL_GetAppState(void)
{
    return static_cast<Uint8>(WebPage.appState.load(std::memory_order_relaxed));
}

static void MakeEvent(const WebRecord& record, SDL_Event* event)
{
    *event = SDL_Event{};
    switch (record.kind) {
    case WebRecord_KeyDown:
    case WebRecord_KeyUp: {
        const bool down = record.kind == WebRecord_KeyDown;
        event->key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event->key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event->key.keysym.sym = record.symbol;
        event->key.keysym.mod = static_cast<Uint16>(record.mod);
        event->key.keysym.unicode = static_cast<Uint32>(record.unicode);
        break;
    }
    case WebRecord_Motion:
        event->motion.type = SDL_MOUSEMOTION;
        event->motion.state = static_cast<Uint8>(record.buttons);
        event->motion.x = record.x;
        event->motion.y = record.y;
        event->motion.xrel = record.relX;
        event->motion.yrel = record.relY;
        break;
    case WebRecord_ButtonDown:
    case WebRecord_ButtonUp: {
        const bool down = record.kind == WebRecord_ButtonDown;
        event->button.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event->button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event->button.button = static_cast<Uint8>(record.symbol);
        event->button.x = record.x;
        event->button.y = record.y;
        break;
    }
    default:
        event->active.type = SDL_ACTIVEEVENT;
        event->active.gain = (record.mod & SDL_APPINPUTFOCUS) != 0 ? 1 : 0;
        event->active.state = SDL_APPINPUTFOCUS;
        break;
    }
}

// The key and modifier state as of the last key event handed out, as SDL
// 1.2 keeps it in step with its queue; the main thread's alone (it polls).
static Uint8 KeysDownBySymbol[SDLK_LAST];
static Uint16 ModsAtLastKey;

Uint8* SDL_GetKeyState(int* numkeys)
{
    if (numkeys != nullptr)
        *numkeys = SDLK_LAST;
    return KeysDownBySymbol;
}

SDL_Keymod SDL_GetModState(void)
{
    return static_cast<SDL_Keymod>(ModsAtLastKey);
}

int SDL_PollEvent(SDL_Event* event)
{
    const uint32_t tail = WebPage.tail.load(std::memory_order_relaxed);
    if (tail == WebPage.head.load(std::memory_order_acquire))
        return 0;
    if (event == nullptr)
        return 1;
    MakeEvent(WebPage.records[tail], event);
    if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) {
        const int symbol = event->key.keysym.sym;
        if (symbol >= 0 && symbol < SDLK_LAST)
            KeysDownBySymbol[symbol] = event->type == SDL_KEYDOWN ? 1 : 0;
        ModsAtLastKey = event->key.keysym.mod;
    }
    WebPage.tail.store((tail + 1) % WebRingCapacity, std::memory_order_release);
    return 1;
}
