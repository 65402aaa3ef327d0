// The platform services on Linux with X11.
#include "platform/connections_linux.h"
#include "platform/platform.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <vector>
#include <sched.h>
#include <time.h>
#include <unistd.h>

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, so
// that no descriptor opened later (the X connection among them) takes one of
// those numbers and receives what a library writes to standard output or
// error.
static void OpenMissingStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        // The lowest free number is taken: `descriptor` itself, as the ones
        // below it are open by now.
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

// The main thread, which set up the video layer and its signal handlers.
static pthread_t MainThread;

// The terminal that started the program has closed. The video layer turns
// SIGINT and SIGTERM into its quit event and leaves SIGHUP alone, which
// ended the process by the signal; handed on as SIGTERM it ends as that
// does, through the event loop with 0. It goes to the main thread, whose
// start of the video layer the layer's handler relies on having seen; any
// thread may take the SIGHUP. pthread_kill is safe in a handler.
static void HangUpAsTerminate(int)
{
    pthread_kill(MainThread, SIGTERM);
}

void Plat_Init()
{
    OpenMissingStandardDescriptors();
    // Without a driver named, SDL tries its others when X11
    // finds no display: its text-terminal drivers then take the terminal
    // (and no key ends the program), and the compatibility library over
    // SDL2 spins without a word. The window needs X11; a driver the user
    // names is kept.
    setenv("SDL_VIDEODRIVER", "x11", 0);
    // The program plays no sound, but the video layer starts its audio part
    // with the video part, and its default drivers are not silent about it:
    // ALSA prints its search for a sound card on standard error where there
    // is none, and the sound server's client writes a runtime folder under
    // the home and temporary folders. The dummy driver opens nothing; a
    // driver the user names is kept.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The compatibility library over SDL2 presents through an SDL2 renderer
    // and framebuffer, OpenGL ones by default on X11, whose driver talks to
    // the server through XCB and reads its replies unchecked: a lost server
    // then ends the process with SIGSEGV instead of Xlib's I/O-error exit.
    // The software renderer and framebuffer use Xlib alone. The classic
    // library reads neither name; a choice the user made stays.
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    // The message box runs its own Xlib connection on whichever thread
    // raises the error, beside SDL's connection on the main
    // thread; Xlib's shared state must be locked for that.
    XInitThreads();
    // A write to an X connection whose server has gone raises SIGPIPE where
    // the library writes without guarding against it (the compatibility
    // library's, seen with a box open), and the process died of it instead
    // of taking Xlib's I/O-error exit with 1. Ignored, the write fails and
    // that exit follows. No test reaches it: XCB polls a connection
    // before it writes and takes a hang-up for an I/O error, so SIGPIPE
    // needs a server that goes between that poll and the write, an
    // ordering that only a race shows.
    signal(SIGPIPE, SIG_IGN);
    Plat_TakeTerminalSignals();
    // A SIGHUP the user ignores (nohup) stays ignored.
    MainThread = pthread_self();
    struct sigaction hangUp {};
    if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler == SIG_DFL) {
        hangUp.sa_handler = HangUpAsTerminate;
        sigemptyset(&hangUp.sa_mask);
        hangUp.sa_flags = SA_RESTART;
        sigaction(SIGHUP, &hangUp, nullptr);
    }
}

bool Plat_BoxNeedsWindowedScreen()
{
    return true;
}

bool Plat_TakeScreenLeft()
{
    return false;
}

void Plat_ShowWindowMaximised()
{
    // The window leaves full screen for a box and the event loop takes full
    // screen up again; nothing is minimised.
}

// The place noted by Plat_NoteWindowPlace; main thread only.
static bool WindowPlaceNoted = false;
static int WindowPlaceX = 0;
static int WindowPlaceY = 0;

// The video layer's connection and the window the window manager manages;
// false when there is no X11 window.
static bool ManagedWindow(Display** display, Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr ||
        info.info.x11.wmwindow == None)
        return false;
    *display = info.info.x11.display;
    *window = info.info.x11.wmwindow;
    return true;
}

// Where the outermost window around `window` below the root (the window
// manager's frame, or `window` itself) stands, in root coordinates: the
// place a move of `window` names, as a window manager reads a move of its
// client with the default gravity. False when the window cannot be asked
// about or is not shown.
static bool FramePlace(Display* display, Window window, int* x, int* y)
{
    Window outer = window;
    for (;;) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, outer, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == None)
            break;
        outer = parent;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, outer, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    *x = attributes.x;
    *y = attributes.y;
    return true;
}

void Plat_NoteWindowPlace()
{
    Display* display = nullptr;
    Window window = None;
    WindowPlaceNoted = ManagedWindow(&display, &window) && FramePlace(display, window, &WindowPlaceX, &WindowPlaceY);
}

void Plat_RestoreWindowPlace()
{
    if (!WindowPlaceNoted)
        return;
    WindowPlaceNoted = false;
    Display* display = nullptr;
    Window window = None;
    int x = 0;
    int y = 0;
    if (!ManagedWindow(&display, &window) || (FramePlace(display, window, &x, &y) && x == WindowPlaceX && y == WindowPlaceY))
        return;
    XMoveWindow(display, window, WindowPlaceX, WindowPlaceY);
    XFlush(display);
}

void Plat_Sleep(uint32_t delayMs)
{
    if (delayMs == 0) {
        sched_yield();
        return;
    }
    struct timespec delay;
    delay.tv_sec = delayMs / 1000;
    delay.tv_nsec = static_cast<long>(delayMs % 1000) * 1000000L;
    while (nanosleep(&delay, &delay) != 0) {
    }
}

uint32_t Plat_Ticks()
{
    return SDL_GetTicks();
}

// ---- Key states ---------------------------------------------------------------

// A connection of the key-state reader's own, opened on first use, so that
// it never touches SDL's. Main thread only. It is tied to the
// DISPLAY it was opened for: a changed DISPLAY opens a new one (a display
// that could not be opened is not tried again until DISPLAY changes).
static Display* KeyDisplay = nullptr;
static std::string* KeyDisplayName = nullptr;
static bool KeyDisplayTried = false;

struct KeySource {
    KeySym symbol;
    KeySym alternative;  // tried when the keymap has no key for `symbol`
};

// Indexed by PlatKey.
static const KeySource KeySources[] = {
    {XK_Scroll_Lock, NoSymbol}, {XK_Shift_L, NoSymbol},   {XK_Shift_R, NoSymbol},
    {XK_Control_L, NoSymbol},   {XK_Control_R, NoSymbol}, {XK_Alt_L, NoSymbol},
    // Many layouts put AltGr on the right Alt key.
    {XK_Alt_R, XK_ISO_Level3_Shift}, {XK_Caps_Lock, NoSymbol}, {XK_Num_Lock, NoSymbol},
};
static_assert(sizeof KeySources / sizeof KeySources[0] == PlatKeyCount);

// The three locks: their key, and the name of their keyboard light.
struct LockSource {
    PlatKey key;
    const char* light;
};
static const LockSource LockSources[] = {
    {PlatKey_ScrollLock, "Scroll Lock"},
    {PlatKey_CapsLock, "Caps Lock"},
    {PlatKey_NumLock, "Num Lock"},
};
constexpr int LockCount = sizeof LockSources / sizeof LockSources[0];

// What the reader knows of the server's keymap: learnt with a few requests
// on first use and again after the server reports a new mapping, so that a
// read itself costs one request per kind of state.
struct KeymapFacts {
    bool known;
    // Every keycode whose first symbol is the key's: a desktop option may
    // put a second Ctrl on the Caps Lock key, and either one holds Ctrl.
    uint8_t keycodes[PlatKeyCount][32];
    int lightIndex[LockCount];     // the lock's light, -1 = none
    unsigned lockMask[LockCount];  // the modifier bits its key locks
};
static KeymapFacts Keymap = {};
// The type of the connection's XKB events, -1 = none.
static int KeyXkbEventBase = -1;

// The server's keyboard lights and locked modifiers, read with one request
// each when the connection or the keymap is new and then followed by the
// events the server sends on every change, each of which carries the whole
// state: a read of the locks then costs no request, and never waits on a
// server that has stopped answering. Without XKB events every read asks.
struct LockFacts {
    bool known;
    unsigned lit;     // a bit for each light that is on
    unsigned locked;  // the locked modifier bits
};
static LockFacts LockState = {};

static bool HasKeycode(const uint8_t* keycodes, int keycode)
{
    return (keycodes[keycode / 8] & (1u << (keycode % 8))) != 0;
}

static Display* KeyStateDisplay()
{
    const char* name = getenv("DISPLAY");
    std::string wanted = name != nullptr ? name : "";
    if (KeyDisplayName == nullptr)
        KeyDisplayName = new std::string();
    if (KeyDisplayTried && wanted == *KeyDisplayName)
        return KeyDisplay;
    if (KeyDisplay != nullptr)
        XCloseDisplay(KeyDisplay);
    KeyDisplay = wanted.empty() ? nullptr : XOpenDisplay(wanted.c_str());
    *KeyDisplayName = wanted;
    KeyDisplayTried = true;
    Keymap.known = false;
    LockState.known = false;
    // Once Xlib speaks XKB on a connection, a changed keymap comes as an XKB
    // event, not as MappingNotify: ask for those events, and for those of
    // the lights and the locked modifiers.
    KeyXkbEventBase = -1;
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (KeyDisplay != nullptr && XkbQueryExtension(KeyDisplay, &opcode, &eventBase, &errorBase, &major, &minor)) {
        const unsigned changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        if (XkbSelectEvents(KeyDisplay, XkbUseCoreKbd, changes, changes) &&
            XkbSelectEventDetails(KeyDisplay, XkbUseCoreKbd, XkbIndicatorStateNotify, XkbAllIndicatorsMask,
                                  XkbAllIndicatorsMask) &&
            XkbSelectEventDetails(KeyDisplay, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask,
                                  XkbModifierLockMask))
            KeyXkbEventBase = eventBase;
    }
    return KeyDisplay;
}

// The modifier bits that any of `keycodes` sets (Num Lock's is usually
// Mod2), or 0 when none sets one.
static unsigned ModifierMaskOf(const XModifierKeymap* map, const uint8_t* keycodes)
{
    if (map == nullptr)
        return 0;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
            if (keycode != 0 && HasKeycode(keycodes, keycode))  // the map's empty slots hold 0
                mask |= 1u << modifier;
        }
    }
    return mask;
}

// Marks in `keycodes` every keycode whose first symbol is `symbol`; false
// when there is none.
static bool FindKeycodes(const KeySym* symbols, int firstKeycode, int keycodeCount, int symbolsPerKeycode,
                         KeySym symbol, uint8_t* keycodes)
{
    bool found = false;
    for (int i = 0; i < keycodeCount; ++i) {
        if (symbols[i * symbolsPerKeycode] == symbol) {
            const int keycode = firstKeycode + i;
            keycodes[keycode / 8] = static_cast<uint8_t>(keycodes[keycode / 8] | (1u << (keycode % 8)));
            found = true;
        }
    }
    return found;
}

static void LearnKeymap(Display* display)
{
    memset(Keymap.keycodes, 0, sizeof Keymap.keycodes);
    int firstKeycode = 0;
    int lastKeycode = 0;
    XDisplayKeycodes(display, &firstKeycode, &lastKeycode);
    const int keycodeCount = lastKeycode - firstKeycode + 1;
    int symbolsPerKeycode = 0;
    KeySym* symbols = keycodeCount > 0
                          ? XGetKeyboardMapping(display, static_cast<KeyCode>(firstKeycode), keycodeCount, &symbolsPerKeycode)
                          : nullptr;
    if (symbols != nullptr && symbolsPerKeycode > 0) {
        for (int key = 0; key < PlatKeyCount; ++key) {
            const KeySource& source = KeySources[key];
            if (!FindKeycodes(symbols, firstKeycode, keycodeCount, symbolsPerKeycode, source.symbol,
                              Keymap.keycodes[key]) &&
                source.alternative != NoSymbol)
                FindKeycodes(symbols, firstKeycode, keycodeCount, symbolsPerKeycode, source.alternative,
                             Keymap.keycodes[key]);
        }
    }
    if (symbols != nullptr)
        XFree(symbols);
    XModifierKeymap* map = XGetModifierMapping(display);
    for (int lock = 0; lock < LockCount; ++lock) {
        const LockSource& source = LockSources[lock];
        Keymap.lightIndex[lock] = -1;
        int index = -1;
        const Atom name = XInternAtom(display, source.light, True);
        if (name != None && XkbGetNamedIndicator(display, name, &index, nullptr, nullptr, nullptr) && index >= 0 &&
            index < XkbNumIndicators)
            Keymap.lightIndex[lock] = index;
        Keymap.lockMask[lock] =
            source.key == PlatKey_CapsLock ? LockMask : ModifierMaskOf(map, Keymap.keycodes[source.key]);
    }
    if (map != nullptr)
        XFreeModifiermap(map);
    Keymap.known = true;
}

// The server sends keyboard-mapping changes to every connection, and the
// lights' and locks' changes asked for; nothing else reads this connection,
// so they are taken here, in their order, from what has come in so far
// (read without a request, and without waiting). Left queued they would
// pile up for the whole run (a few KiB per change), and the keymap would
// stay the old one.
static void TakeQueuedEvents(Display* display)
{
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            // Where XKB events are asked for, one follows every change too;
            // this alone tells of a change on a server without XKB, which no
            // test can start (the X server cannot leave XKB out).
            Keymap.known = false;
        } else if (event.type == KeyXkbEventBase) {
            const XkbEvent& xkb = reinterpret_cast<const XkbEvent&>(event);
            if (xkb.any.xkb_type == XkbIndicatorStateNotify)
                LockState.lit = xkb.indicators.state;
            else if (xkb.any.xkb_type == XkbStateNotify)
                LockState.locked = xkb.state.locked_mods;
            else
                Keymap.known = false;  // a new keymap or keyboard
        }
    }
}

// One request for the lights and one for the locked modifiers; the events
// queued before the replies came are taken after them, and since each
// carries the whole state, the last one leaves the state as the server
// had it when it sent its reply, or later. False when the server cannot
// tell.
static bool SeedLockState(Display* display)
{
    unsigned lit = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &lit) != Success)
        return false;
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return false;
    LockState.lit = lit;
    LockState.locked = state.locked_mods;
    LockState.known = KeyXkbEventBase >= 0;
    TakeQueuedEvents(display);
    return true;
}

bool Plat_ReadKeyStates(uint32_t wanted, PlatKeyStates* states)
{
    for (uint16_t& state : states->keys)
        state = 0;
    Display* display = KeyStateDisplay();
    if (display == nullptr)
        return false;
    TakeQueuedEvents(display);
    if (!Keymap.known) {
        LearnKeymap(display);
        LockState.known = false;
    }

    if ((wanted & PlatRead_Locks) != 0) {
        if (!LockState.known && !SeedLockState(display))
            return false;
        for (int lock = 0; lock < LockCount; ++lock) {
            const int index = Keymap.lightIndex[lock];
            const bool on = index >= 0 ? (LockState.lit & (1u << index)) != 0
                                       : (LockState.locked & Keymap.lockMask[lock]) != 0;
            if (on)
                states->keys[LockSources[lock].key] |= PlatKeyOn;
        }
    }

    if ((wanted & PlatRead_Held) != 0) {
        char keys[32];
        XQueryKeymap(display, keys);
        for (int key = 0; key < PlatKeyCount; ++key) {
            for (int byte = 0; byte < 32; ++byte)
                if ((static_cast<uint8_t>(keys[byte]) & Keymap.keycodes[key][byte]) != 0)
                    states->keys[key] |= PlatKeyHeld;
        }
    }
    TakeQueuedEvents(display);
    return true;
}

bool Plat_ReportsBreakAsPause()
{
    return true;
}

std::string Plat_ExecutablePath()
{
    // On the heap: the main thread may have a stack far smaller than this
    // (ulimit -s 64), and the path is read once, at start-up.
    std::vector<char> buffer(65536);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return std::string();
    return std::string(buffer.data(), static_cast<size_t>(length));
}

bool Plat_ChangeDirectory(const char* path)
{
    return chdir(path) == 0;
}

void Plat_DetachConsole()
{
    // A Linux process keeps the terminal it was started from: standard
    // output and error stay where the user put them.
}

bool Plat_DisplayAnswers(uint32_t timeoutMs, std::string* reason)
{
    const char* driver = getenv("SDL_VIDEODRIVER");
    const char* name = getenv("DISPLAY");
    if (driver == nullptr || strcmp(driver, "x11") != 0 || name == nullptr || *name == '\0')
        return true;
    if (!Plat_ServerAnswersWithin(timeoutMs)) {
        *reason = std::string("the X server at ") + name + " does not answer";
        return false;
    }
    // A server that refused or closed is the video layer's to report, in
    // its own words.
    return true;
}
