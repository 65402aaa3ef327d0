// The process's handling of a lost X server, for SDL's connection and the
// message boxes' own (connections_linux.h).
#include "platform/connections_linux.h"
#include "platform/platform.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <atomic>
#include <cstdint>
#include <new>
#include <pthread.h>
#include <xcb/xcb.h>

// Xlib runs one process-wide handler on an I/O error of any connection and
// then the connection's own exit handler, whose default ends the process.
// A box's connection must do neither: SDL's handler (which Xlib's default
// follows, ending the process) would forget SDL's own connection and exit
// on the box's thread, while the main thread, whose connection sees the
// same end of the server, exits too. So the handler below passes the I/O
// error of a box's connection by, and the box's exit handler only ends the
// box; SDL's connection alone ends the process.
static constexpr int32_t BoxDisplaySlots = 8;
static std::atomic<Display*> BoxDisplays[BoxDisplaySlots];
// The process-wide handler that was in place before the box's, which every
// other connection still goes through.
static std::atomic<XIOErrorHandler> HandlerBeforeBoxes{nullptr};

static bool IsBoxDisplay(Display* display)
{
    for (const std::atomic<Display*>& slot : BoxDisplays) {
        if (slot.load(std::memory_order_acquire) == display)
            return true;
    }
    return false;
}

// Set once any connection but a box's has lost its server: the process is
// ending, and SDL must not be shut down over that connection.
static std::atomic<bool> ServerLost{false};

static int PassBoxConnectionsBy(Display* display)
{
    if (IsBoxDisplay(display))
        return 0;  // the connection's exit handler, EndBoxOnLostDisplay, follows
    ServerLost.store(true, std::memory_order_release);
    const XIOErrorHandler before = HandlerBeforeBoxes.load(std::memory_order_acquire);
    return before != nullptr ? before(display) : 0;
}

static void EndBoxOnLostDisplay(Display*, void* lost)
{
    *static_cast<bool*>(lost) = true;
}

// Likewise for protocol errors: Xlib has one handler for every connection,
// and SDL's passes what it does not know to Xlib's default, which ends the
// process. A box's requests can meet a window that another client has just
// destroyed (the box learns of it only from the DestroyNotify that
// follows); such an error is the box's own business and is passed by.
static std::atomic<XErrorHandler> ErrorHandlerBeforeBoxes{nullptr};

static int PassBoxErrorsBy(Display* display, XErrorEvent* error)
{
    if (IsBoxDisplay(display))
        return 0;
    const XErrorHandler before = ErrorHandlerBeforeBoxes.load(std::memory_order_acquire);
    return before != nullptr ? before(display, error) : 0;
}

// Put in place again on every box, above whichever handlers SDL set
// meanwhile.
void Plat_WatchConnections()
{
    const XIOErrorHandler before = XSetIOErrorHandler(PassBoxConnectionsBy);
    if (before != PassBoxConnectionsBy)
        HandlerBeforeBoxes.store(before, std::memory_order_release);
    const XErrorHandler errorBefore = XSetErrorHandler(PassBoxErrorsBy);
    if (errorBefore != PassBoxErrorsBy)
        ErrorHandlerBeforeBoxes.store(errorBefore, std::memory_order_release);
}

void Box_WatchDisplay(Display* display, bool* lost)
{
    for (std::atomic<Display*>& slot : BoxDisplays) {
        Display* none = nullptr;
        if (slot.compare_exchange_strong(none, display, std::memory_order_acq_rel))
            break;
    }
    Plat_WatchConnections();
    XSetIOErrorExitHandler(display, EndBoxOnLostDisplay, lost);
}

void Plat_QuitVideoLayer()
{
    // After full screen this gives a desktop whose video mode the layer
    // changed its own mode back. No test can show it: the tests' X server
    // lists one mode and takes no other.
    if (!ServerLost.load(std::memory_order_acquire))
        SDL_Quit();
}

// Through XCB alone: XOpenDisplay on a server that goes away during the
// set-up crashes inside Xlib (a null lock), and the server that ended the
// box's connection may be ending itself.
bool Box_ServerAnswers(const char* displayName)
{
    xcb_connection_t* connection = xcb_connect(displayName, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

void Box_ForgetDisplay(Display* display)
{
    for (std::atomic<Display*>& slot : BoxDisplays) {
        Display* mine = display;
        if (slot.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel))
            break;
    }
}

// One check's word, owned by the thread that asks and the thread that
// connects: whichever lets go last frees it, since the asker may have given
// up and returned long before a stopped server lets the connection finish.
struct ServerCheck {
    std::atomic<bool> done{false};
    std::atomic<int32_t> owners{2};
};

static void LetGoOfCheck(ServerCheck* check)
{
    if (check->owners.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete check;
}

// Through XCB alone, which gives a connection that failed as one with its
// error set: XOpenDisplay crashes inside Xlib on a server that goes away
// during the set-up.
static void* ConnectAndClose(void* argument)
{
    ServerCheck* check = static_cast<ServerCheck*>(argument);
    xcb_disconnect(xcb_connect(nullptr, nullptr));
    check->done.store(true, std::memory_order_release);
    LetGoOfCheck(check);
    return nullptr;
}

bool Plat_StartHelperThread(void* (*body)(void*), void* argument)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, PlatHelperStackBytes);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, body, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

bool Plat_ServerAnswersWithin(uint32_t timeoutMs)
{
    ServerCheck* check = new (std::nothrow) ServerCheck;
    if (check == nullptr)
        return true;
    if (!Plat_StartHelperThread(ConnectAndClose, check)) {
        delete check;
        return true;
    }
    const uint32_t startMs = Plat_SteadyMs();
    bool answered = check->done.load(std::memory_order_acquire);
    while (!answered && Plat_SteadyMs() - startMs < timeoutMs) {
        Plat_Sleep(1);
        answered = check->done.load(std::memory_order_acquire);
    }
    LetGoOfCheck(check);
    return answered;
}
