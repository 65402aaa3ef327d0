// The event pump: the main thread's loop that paces the host, presents a
// frame every second pass and handles the window's events on the others.
#include <cstring>

#include "display/display.h"
#include "display/display_internal.h"
#include "display/key_codes.h"
#include "host/host.h"
#include "numeric/numeric.h"
#include "platform/platform.h"

int32_t EventPassToggle = 0;
std::atomic<int32_t> ShellPause{0};
std::atomic<int32_t> ControllerHold{0};
std::atomic<int32_t> RetraceLatch{0};
std::atomic<int32_t> RetraceActive{0};
bool ExitIntercept = false;
uint32_t ExitEvents = 0;
MouseRing MouseQueue;

// The full-screen mode given up for a message box; 0 = none.
static int32_t ModeBeforeDialog = 0;

// Whether the window has been without the keyboard since the last pass that
// followed the key states with it. Main thread.
static bool KeyboardWasAway = false;

void EventLoop_ResetState()
{
    EventPassToggle = 0;
    ShellPause.store(0);
    ControllerHold.store(0);
    RetraceLatch.store(0);
    RetraceActive.store(0);
    ExitIntercept = false;
    ExitEvents = 0;
    ModeBeforeDialog = 0;
    KeyboardWasAway = false;
    MouseQueue.head = 0;
    MouseQueue.tail = 0;
    memset(&MouseQueue.records[0], 0, sizeof(MouseRecord));
}

// ---- Mouse -----------------------------------------------------------------

void Mouse_Append(const MouseRecord& record)
{
    const uint32_t index = (MouseQueue.head + 1) % MouseQueueSize;
    if (index == MouseQueue.tail)
        MouseQueue.tail = (MouseQueue.tail + 1) % MouseQueueSize;  // the oldest is lost
    MouseQueue.records[index] = record;
    MouseQueue.head = index;
}

static void HandleMotion(const SDL_MouseMotionEvent& motion)
{
    const int16_t x = static_cast<int16_t>(motion.x);
    const int16_t y = static_cast<int16_t>(motion.y);
    int16_t relativeX = motion.xrel;
    int16_t relativeY = motion.yrel;
    // Right after a new video mode the pointer jumps; that is no movement.
    if (MotionSuppress.load() > 0) {
        relativeX = 0;
        relativeY = 0;
        MotionSuppress.fetch_sub(1);
    }
    Mouse_Append({x, y, motion.state, relativeX, relativeY});
    Mouse_Append({x, y, motion.state, 0, 0});
}

static void HandleButton(const SDL_MouseButtonEvent& button, bool down)
{
    uint32_t buttons = MouseQueue.records[MouseQueue.head].buttons;
    if (button.button >= 1 && button.button <= 32) {
        const uint32_t bit = 1u << (button.button - 1);
        buttons = down ? (buttons | bit) : (buttons & ~bit);
    }
    Mouse_Append({static_cast<int16_t>(button.x), static_cast<int16_t>(button.y), buttons, 0, 0});
}

// ---- Events ----------------------------------------------------------------

bool EventLoop_Handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_ACTIVEEVENT:
        // The focus is polled once a pass; a keyboard that left and came
        // back between two passes has been away all the same.
        if ((event.active.state & SDL_APPINPUTFOCUS) != 0 && event.active.gain == 0)
            KeyboardWasAway = true;
        break;
    case SDL_KEYDOWN:
        if (ImeOverlayState.load() == 0) {
            Key_HandleDown(event.key.keysym);
        } else {
            int32_t ended = 2;  // the key that follows a composition is not used
            ImeOverlayState.compare_exchange_strong(ended, 3);
        }
        break;
    case SDL_KEYUP:
        if (ImeOverlayState.load() != 0) {
            int32_t released = 3;
            ImeOverlayState.compare_exchange_strong(released, 0);
        } else {
            Key_HandleUp(event.key.keysym);
        }
        break;
    case SDL_MOUSEMOTION:
        HandleMotion(event.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
        HandleButton(event.button, true);
        break;
    case SDL_MOUSEBUTTONUP:
        HandleButton(event.button, false);
        break;
    case SDL_QUIT:
        if (!ExitIntercept)
            return false;
        ExitEvents |= 1;
        break;
    default:
        // Controller events would be recorded for the program's controller
        // functions, which this system does not have.
        break;
    }
    return true;
}

// ---- Key states ------------------------------------------------------------

static void FollowLock(int32_t lock, bool on)
{
    if (KeyLocks[lock].on != on) {
        KeyLocks[lock].on = on;
        Key_MatchLock(lock);
    }
}

// SDL's state answers for the keys whose events it queued: it has the
// releases it could not queue, and the locks it took from the server when
// the window got the keyboard. A key down at launch whose key-down SDL has
// not reported is not SDL's to end: its key-up will say.
static void FollowSdlState()
{
    int symbolCount = 0;
    const Uint8* held = SDL_GetKeyState(&symbolCount);
    const uint32_t mod = SDL_GetModState();
    for (const SpecialKey& special : SpecialKeys) {
        if (Key_HeldWhileDown(special)) {
            if (special.symbol < symbolCount && held[special.symbol] == 0 && Key_IsDown(special.code) &&
                !Key_IsSeeded(special.code))
                Key_Release(special.code);
        } else {
            KeyLockState& state = KeyLocks[special.lock];
            FollowLock(special.lock, (mod & special.lockMod) != 0);
            // SDL's lock is the server's as far as the events tell: the
            // next read without the keyboard starts from it.
            state.platformKnown = true;
            state.platformOn = state.on;
        }
    }
}

// Without the keyboard no key event comes, and only the platform can tell.
// With `locksOnly` it is asked for the lock turns alone: held keys are
// SDL's to end once the window has the keyboard.
static void FollowPlatformState(bool locksOnly)
{
    bool heldWanted = false;
    for (const SpecialKey& special : SpecialKeys)
        heldWanted = heldWanted || (!locksOnly && Key_HeldWhileDown(special) && Key_IsDown(special.code));
    PlatKeyStates states;
    if (!Plat_ReadKeyStates(PlatRead_Locks | (heldWanted ? PlatRead_Held : 0u), &states))
        return;
    for (const SpecialKey& special : SpecialKeys) {
        const uint16_t state = states.keys[special.key];
        if (special.lock != KeyLock_None) {
            // Only a turn counts: a light that never follows its key must
            // not undo the presses the events brought.
            KeyLockState& lock = KeyLocks[special.lock];
            const bool on = (state & PlatKeyOn) != 0;
            if (lock.platformKnown && on != lock.platformOn)
                FollowLock(special.lock, on);
            lock.platformKnown = true;
            lock.platformOn = on;
        }
        if (heldWanted && Key_HeldWhileDown(special) && (state & PlatKeyHeld) == 0 && Key_IsDown(special.code))
            Key_Release(special.code);
    }
}

void EventLoop_FollowKeyStates(bool focused)
{
    // A lock turned in another window right before the keyboard came back
    // may have had its event only after the last pass without it; SDL's
    // state, taken with the keyboard, knows nothing of Scroll Lock. The
    // first pass with the keyboard takes the platform's turns once more.
    if (focused && KeyboardWasAway)
        FollowPlatformState(true);
    if (focused)
        FollowSdlState();
    else
        FollowPlatformState(false);
    KeyboardWasAway = !focused;
}

// Under X11 a message box on another thread cannot take the keyboard and
// pointer from a full-screen window, which holds SDL's input
// grab: the window leaves full screen while the box is open, and takes it
// up again when the user has chosen to continue. Elsewhere the window stays
// in full screen (the error report restores it after Yes).
static void MakeRoomForDialog()
{
    if (!Plat_BoxNeedsWindowedScreen())
        return;
    if (Host_DialogOpen.load(std::memory_order_acquire) != 0) {
        const int32_t mode = FullScreenMode.load();
        if (mode != 0) {
            ModeBeforeDialog = mode;
            FullScreenRequest.store(0);
        }
        return;
    }
    if (Host_RetakeFullScreen.load(std::memory_order_acquire) != 0) {
        if (ModeBeforeDialog != 0)
            FullScreenRequest.store(ModeBeforeDialog);
        Host_RetakeFullScreen.store(0);
    }
    ModeBeforeDialog = 0;
}

void EventLoop_FollowFocus(Uint8 state)
{
    const bool focused = (state & SDL_APPINPUTFOCUS) != 0 && (state & SDL_APPACTIVE) != 0;
    if (focused && !KeyRepeatOn) {
        SDL_EnableKeyRepeat(500, 30);
        KeyRepeatOn = true;
    } else if (!focused && KeyRepeatOn) {
        SDL_EnableKeyRepeat(0, 0);
        KeyRepeatOn = false;
    }
}

// The compatibility library over SDL2 (1.2.68) arms its key repeat for a
// key whose key-down and key-up it reads in one pump (the key-down waits
// there for its character, and the key-up hands it on after the repeat was
// cleared) and then repeats that released key until another key's event: a
// key without a character (Alt, Ctrl, the locks), typed quickly or read
// late, went on being pressed. When no key is down the repeat settings are
// given again, which drops any repeat armed; a key held (the classic
// library keeps a lock's key down while the lock is on, so the locks do
// not count) keeps its repeat.
static void DropStrayKeyRepeat()
{
    if (!KeyRepeatOn)
        return;
    int count = 0;
    const Uint8* keys = SDL_GetKeyState(&count);
    for (int symbol = 0; symbol < count; ++symbol) {
        if (keys[symbol] != 0 && symbol != SDLK_CAPSLOCK && symbol != SDLK_NUMLOCK)
            return;
    }
    SDL_EnableKeyRepeat(500, 30);
}

// The PC BIOS tick count (18.2 a second since midnight) in bytes
// 0x46C-0x46E; byte 0x46F is left alone.
static void StoreTickCount()
{
    const uint32_t t = Clock_MillisecondsOfDay();
    const uint32_t n = static_cast<uint32_t>(static_cast<double>(t) * 0.0182);
    ConventionalMemory[0x46C] = static_cast<uint8_t>(n);
    ConventionalMemory[0x46D] = static_cast<uint8_t>(n >> 8);
    ConventionalMemory[0x46E] = static_cast<uint8_t>(n >> 16);
}

bool EventLoop_Pass()
{
    Host_PollExitRequest();

    // A game-controller scan asks for the loop to stand still.
    int32_t asked = 1;
    if (ControllerHold.compare_exchange_strong(asked, 2)) {
        while (ControllerHold.load() == 2) {
            Host_PollExitRequest();
            Plat_Sleep(1);
        }
    }

    StoreTickCount();

    bool framePass;
    const int32_t shell = ShellPause.load();
    if (shell == -1) {
        Plat_Sleep(64);
        return true;
    }
    if (shell != 0) {
        // A child process starts: one more frame, and no key repeat while
        // it runs.
        ShellPause.store(-1);
        if (KeyRepeatOn) {
            SDL_EnableKeyRepeat(0, 0);
            KeyRepeatOn = false;
        }
        framePass = true;
    } else {
        Plat_Sleep(15);
        RetraceLatch.store(1);
        RetraceActive.store(1);
        Plat_Sleep(1);

        if (Host_CloseRequest.load(std::memory_order_acquire) != 0) {
            ControllerHold.store(2);
            return false;
        }
        MakeRoomForDialog();
        EventPassToggle ^= 1;
        // The sound queue and the printer page would advance here; this
        // system has neither.
        framePass = EventPassToggle != 0;
    }

    if (framePass && AutoDisplay.load() != 0)
        Display_Update();
    RetraceActive.store(0);
    if (ShellPause.load() != 0 || EventPassToggle == 1)
        return true;

    EventLoop_FollowFocus(SDL_GetAppState());
    // Input-method events would be taken here; this system has no input
    // method support.

    // The keys and close messages set aside since the last pass go in first.
    Plat_DeliverWindowInput(PlatPump_ByTheRead);
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (!EventLoop_Handle(event))
            return false;
    DropStrayKeyRepeat();
    // The key states once the queue is drained: SDL's state then tells of
    // exactly the events handled.
    // SDL claims the keyboard before its window exists, and knows no key
    // until then.
    EventLoop_FollowKeyStates(WindowSurface != nullptr && (SDL_GetAppState() & SDL_APPINPUTFOCUS) != 0);
    // The timed music would be stopped here when due; this system plays none.
    return true;
}
