// Keeping the window's input through SDL's mode changes on X11.
// The layer throws away the events queued on its connection whenever it
// opens a video mode or re-enters full screen (XSync with discard, to drop
// what the switch itself causes), also from inside its own event pump when
// the full-screen window is mapped or regains the focus; with them went a
// close message or a key the user sent at that moment. Key presses and
// releases, the keyboard-state events and the window manager's messages are
// therefore set aside as Xlib reads them, before they can reach that
// queue, and are handed to SDL, in their order, at the moments
// the display chooses.
#include "platform/platform.h"
#include "platform/connections_linux.h"

#include <algorithm>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

// The event types set aside: the keys, the window manager's messages, and the
// keyboard-state events that must stay in order with the keys (the keymap
// sent after every focus change, which SDL takes as the state
// of every key, and keymap changes).
static const int SetAsideTypes[] = {KeyPress, KeyRelease, KeymapNotify, MappingNotify, ClientMessage};
static constexpr int SetAsideTypeCount = sizeof SetAsideTypes / sizeof SetAsideTypes[0];

// Everything below belongs to the main thread, which alone reads the video
// layer's connection; the hook runs inside Xlib on that thread, with the
// connection locked, and must not call Xlib.
static Display* HookedDisplay = nullptr;
static Atom WindowManagerProtocols = None;
static Bool (*ConvertWire[SetAsideTypeCount])(Display*, XEvent*, xEvent*) = {};
static constexpr int SetAsideCapacity = 1024;
// Keys stop being set aside this many places short of the end, so that a window
// manager's message (a close) still finds room behind a flood of keys.
static constexpr int MessageReserve = 32;
// The most set-aside events handed over in one call. SDL reads all
// of them in one pump, and its own queue keeps 127 and drops the rest, a
// close message among them; what is not handed over waits here, in order,
// for the next call.
static constexpr int DeliveredPerCall = 64;
static XEvent SetAside[SetAsideCapacity];
static int SetAsideCount = 0;

// Other client messages (an input method's, for one) are left to Xlib,
// whose readers may be waiting for them.
static bool IsSetAside(const XEvent& event)
{
    return event.type != ClientMessage || event.xclient.message_type == WindowManagerProtocols;
}

// A keymap change that comes while another of the same kind is set aside is
// folded into that one, widened to both key ranges. SDL answers
// each change by fetching the server's current mapping (a round trip), so
// the one fetch serves both; a burst of changes (a tool that maps a spare
// key for every symbol it types makes two a key) would otherwise cost a
// round trip each and leave the layer ever further behind its input.
static bool FoldKeymapChange(const XMappingEvent& change)
{
    for (int i = SetAsideCount - 1; i >= 0; --i) {
        if (SetAside[i].type != MappingNotify || SetAside[i].xmapping.request != change.request)
            continue;
        XMappingEvent& kept = SetAside[i].xmapping;
        if (change.request == MappingKeyboard) {
            // Xlib's own min and max (Xlibint.h) widen the range.
            const int end = max(kept.first_keycode + kept.count, change.first_keycode + change.count);
            kept.first_keycode = min(kept.first_keycode, change.first_keycode);
            kept.count = end - kept.first_keycode;
        }
        return true;
    }
    return false;
}

// Xlib's conversion of an event read from the server, with this hook in
// front: the event is converted as before and, when it is one of those
// set aside, kept here instead of being queued (returning False queues nothing).
// A full store lets the event through to Xlib's queue as before (ahead of
// the ones set aside, which go back in front of that queue): out of order, but
// not lost, as a close message after a long stall must not be.
static Bool SetAsideUserInput(Display* display, XEvent* event, xEvent* wire)
{
    const int type = wire->u.u.type & 0x7F;
    int index = 0;
    while (index < SetAsideTypeCount && SetAsideTypes[index] != type)
        ++index;
    if (index == SetAsideTypeCount || ConvertWire[index] == nullptr || !ConvertWire[index](display, event, wire))
        return False;
    if (display != HookedDisplay || !IsSetAside(*event))
        return True;
    if (event->type == MappingNotify && FoldKeymapChange(event->xmapping))
        return False;
    const int room = event->type == ClientMessage ? SetAsideCapacity : SetAsideCapacity - MessageReserve;
    if (SetAsideCount >= room)
        return True;
    SetAside[SetAsideCount++] = *event;
    return False;
}

// SDL's event connection, hooked on first sight; null when
// there is none (no X11 video).
static Display* VideoDisplay()
{
    if (HookedDisplay != nullptr)
        return HookedDisplay;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr)
        return nullptr;
    Display* display = info.info.x11.display;
    WindowManagerProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    // The full-screen window that classic SDL keeps for its
    // full-screen modes asks for no key events. While it is mapped and
    // before the layer's keyboard grab takes hold, a key typed with the
    // pointer over it (over the border around the picture) went to it and
    // was lost; it now comes to this connection as the window's keys do.
    // The compatibility library over SDL2 (versions 1.2.50 and later) has
    // no such window and names none that can be asked about.
    const Window fullScreen = info.info.x11.fswindow;
    XWindowAttributes attributes;
    if (SDL_Linked_Version()->patch < 50 && fullScreen != None && fullScreen != info.info.x11.window &&
        XGetWindowAttributes(display, fullScreen, &attributes) != 0)
        XSelectInput(display, fullScreen, attributes.your_event_mask | KeyPressMask | KeyReleaseMask);
    XLockDisplay(display);
    for (int i = 0; i < SetAsideTypeCount; ++i)
        ConvertWire[i] = XESetWireToEvent(display, SetAsideTypes[i], SetAsideUserInput);
    HookedDisplay = display;
    XUnlockDisplay(display);
    // Above the handler SDL set as it started.
    Plat_WatchConnections();
    return display;
}

void Plat_DeliverWindowInput(PlatPump pump)
{
    Display* display = VideoDisplay();
    if (display != nullptr) {
        // What the server has sent so far joins the events set aside first.
        XEventsQueued(display, QueuedAfterReading);
        int count = min(SetAsideCount, DeliveredPerCall);
        // A key release and a press of the same key at the same moment are
        // how the layer tells key repeat: the pair is not split.
        if (count < SetAsideCount && SetAside[count - 1].type == KeyRelease && SetAside[count].type == KeyPress)
            ++count;
        // XPutBackEvent puts an event at the front: the last one first, so
        // that they come out in the order they came in.
        for (int i = count - 1; i >= 0; --i)
            XPutBackEvent(display, &SetAside[i]);
        std::copy(SetAside + count, SetAside + SetAsideCount, SetAside);
        SetAsideCount -= count;
    }
    // Into SDL's own queue, which its mode changes leave alone.
    if (pump == PlatPump_Now)
        SDL_PumpEvents();
}
