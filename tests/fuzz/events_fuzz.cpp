// Random sequences of window events through the event pump's handling of
// one event, on the video layer's dummy driver: key presses and releases
// with any symbol, modifier state and character, focus changes, quit
// requests, mouse motion and buttons, lock toggles of the platform and
// frame passes (which act on Alt+Enter). The quit event only makes the
// handler answer false; the loop that would shut down is not run. After
// every event the key list, the key and mouse rings and the PC keyboard
// buffer must lie inside their bounds.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "host_words.h"
#include "platform_fake.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static char driver[] = "SDL_VIDEODRIVER=dummy";
    SDL_putenv(driver);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        abort();
    Host_PrepareTables();
    Gfx_Screen(12, 0, 0, 0, 0, 1);
    return 0;
}

static void CheckBounds()
{
    const bool inBounds =
        KeysDown.count >= 0 && KeysDown.count <= KeysDownCapacity && MouseQueue.head < MouseQueueSize &&
        MouseQueue.tail < MouseQueueSize && KeyHistory.head < KeyHistorySize && KeyHistory.tail < KeyHistorySize &&
        AltCodeState >= 0 && AltCodeState <= 2 && FullScreenMode.load() >= 0 && FullScreenMode.load() <= 2;
    const uint8_t head = ConventionalMemory[KeyBufferHeadOffset];
    const uint8_t tail = ConventionalMemory[KeyBufferTailOffset];
    const bool bufferInBounds = head >= KeyBufferStart && head < KeyBufferEnd && head % 2 == 0 &&
                                tail >= KeyBufferStart && tail < KeyBufferEnd && tail % 2 == 0;
    if (!inBounds || !bufferInBounds)
        __builtin_trap();
}

static uint16_t Word(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

static const PlatKey Locks[] = {PlatKey_ScrollLock, PlatKey_CapsLock, PlatKey_NumLock};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HostWords_Reset();
    Display_InitState();
    Key_ResetState();
    // Two full-screen sizes, one of them 4:3, so that Alt+Enter cycles
    // through all three states.
    FullScreenModes.sizes[0] = {800, 600};
    FullScreenModes.sizes[1] = {1280, 720};
    FullScreenModes.count = 2;
    int framesLeft = 6;

    // Eight bytes an event: kind, then two bytes each of symbol, modifiers
    // and character (or x, y and relative movement), then one spare.
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const uint8_t* e = data + at;
        SDL_Event event;
        memset(&event, 0, sizeof event);
        switch (e[0] % 8) {
        case 0:
        case 1:
            event.type = e[0] % 8 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.state = e[0] % 8 == 0 ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = static_cast<SDLKey>(Word(e + 1) % SDLK_LAST);
            event.key.keysym.mod = static_cast<SDLMod>(Word(e + 3));
            event.key.keysym.unicode = Word(e + 5);
            event.key.keysym.scancode = e[7];
            break;
        case 2:
            event.type = SDL_ACTIVEEVENT;
            event.active.gain = e[1] & 1;
            event.active.state = e[2];
            break;
        case 3:
            event.type = SDL_QUIT;
            break;
        case 4:
            event.type = SDL_MOUSEMOTION;
            event.motion.state = e[7];
            event.motion.x = Word(e + 1);
            event.motion.y = Word(e + 3);
            event.motion.xrel = static_cast<Sint16>(Word(e + 5));
            event.motion.yrel = static_cast<Sint16>(Word(e + 1) ^ Word(e + 5));
            break;
        case 5:
        case 6:
            event.type = e[0] % 8 == 5 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            event.button.button = e[1];
            event.button.x = Word(e + 2);
            event.button.y = Word(e + 4);
            break;
        default:
            // Not an event: the lock lights change, or a frame pass runs.
            if (e[1] & 1) {
                FakePlat_SetKeyState(Locks[e[2] % 3], static_cast<uint16_t>(Word(e + 3) & (PlatKeyHeld | PlatKeyOn)));
                EventLoop_FollowKeyStates((e[1] & 2) != 0);
            } else if (framesLeft > 0) {
                --framesLeft;
                Display_Update();
            }
            CheckBounds();
            continue;
        }
        EventLoop_Handle(event);
        CheckBounds();
    }
    return 0;
}
