// The message box on X11: a small window on an Xlib connection of its own,
// drawn with the built-in code page 437 glyphs so that it needs no server
// fonts, answering to the keyboard and the mouse.
#include "platform/connections_linux.h"
#include "platform/messagebox_layout.h"
#include "platform/platform.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <time.h>
#include <vector>
#include <xcb/xcb.h>

// ---- The window ----------------------------------------------------------------

struct BoxWindow {
    Display* display;
    // The server went away: set by the connection's I/O-error exit handler,
    // or by ConnectionLost when an XCB request met the broken connection
    // first. From then on no request is made on `display`: with its flushes
    // no longer sending anything, Xlib's request buffer fills, and a
    // request that finds it full gets no room (Xlib writes through a null
    // request) and crashes the process.
    bool displayLost;
    Window window;
    GC gc;
    XImage* image;
    Atom wmProtocols;
    Atom wmDelete;
    Atom netActiveWindow;
    // The keys where a PC keyboard prints the Latin Y and N (XKB's AD06
    // and AB06, beside the letters of a layout of another script); 0 when
    // the keymap names none.
    KeyCode latinY;
    KeyCode latinN;
    unsigned long pixels[Colour_Count];
    bool allocated[Colour_Count];
};

// Boxes open in this process. A box keeps itself above other windows only
// while it is the only one: two boxes re-raising each other whenever one
// obscures the other would never stop. Likewise only the newest box (no more
// boxes open than when it opened) asks for the keyboard focus:
// an older box that had not yet seen its focus confirmed would otherwise
// take it back from a box opened over it, such as a critical error shown
// while a dialog is open.
static std::atomic<int32_t> OpenBoxes{0};

// Set once the process is ending (Plat_CloseMessageBoxes); never cleared.
// Each box reads it on every turn of its loop, at most UpkeepIntervalMs
// apart.
static std::atomic<bool> BoxesClosing{false};

int32_t Box_OpenCount()
{
    return OpenBoxes.load(std::memory_order_relaxed);
}

void Plat_CloseMessageBoxes()
{
    BoxesClosing.store(true, std::memory_order_release);
}

static int64_t NowMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

static void AllocateColours(BoxWindow& box)
{
    Colormap colormap = DefaultColormap(box.display, DefaultScreen(box.display));
    for (int32_t i = 0; i < Colour_Count; ++i) {
        XColor colour;
        colour.red = static_cast<unsigned short>(((BoxColourRgb[i] >> 16) & 0xFF) * 0x101);
        colour.green = static_cast<unsigned short>(((BoxColourRgb[i] >> 8) & 0xFF) * 0x101);
        colour.blue = static_cast<unsigned short>((BoxColourRgb[i] & 0xFF) * 0x101);
        colour.flags = DoRed | DoGreen | DoBlue;
        box.allocated[i] = XAllocColor(box.display, colormap, &colour) != 0;
        if (box.allocated[i]) {
            box.pixels[i] = colour.pixel;
        } else {
            // A full colour map: the face and the light parts go white, the
            // rest black, which keeps the text readable.
            bool light = i == Colour_Face || i == Colour_Light;
            box.pixels[i] = light ? WhitePixel(box.display, DefaultScreen(box.display))
                                  : BlackPixel(box.display, DefaultScreen(box.display));
        }
    }
}

static void FreeColours(BoxWindow& box)
{
    Colormap colormap = DefaultColormap(box.display, DefaultScreen(box.display));
    for (int32_t i = 0; i < Colour_Count; ++i) {
        if (box.allocated[i])
            XFreeColors(box.display, colormap, &box.pixels[i], 1, 0);
    }
}

static void Present(BoxWindow& box, const BoxCanvas& canvas)
{
    for (int32_t row = 0; row < canvas.height; ++row) {
        for (int32_t column = 0; column < canvas.width; ++column)
            XPutPixel(box.image, column, row, box.pixels[canvas.pixels[static_cast<size_t>(row) * canvas.width + column]]);
    }
    XPutImage(box.display, box.window, box.gc, box.image, 0, 0, 0, 0, static_cast<unsigned>(canvas.width),
              static_cast<unsigned>(canvas.height));
}

static std::string Latin1ToUtf8(const char* text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

static void SetAtomProperty(Display* display, Window window, const char* property, const char* value)
{
    Atom atom = XInternAtom(display, value, False);
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
}

// Finds the keys that carry the Latin Y and N on a PC keyboard's legends,
// for layouts whose letters are of another script.
static void FindLatinLetterKeys(BoxWindow& box)
{
    XkbDescPtr keyboard = XkbGetMap(box.display, 0, XkbUseCoreKbd);
    if (keyboard == nullptr)
        return;
    if (XkbGetNames(box.display, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr &&
        keyboard->names->keys != nullptr) {
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
            const char* name = keyboard->names->keys[code].name;
            if (strncmp(name, "AD06", XkbKeyNameLength) == 0)
                box.latinY = static_cast<KeyCode>(code);
            else if (strncmp(name, "AB06", XkbKeyNameLength) == 0)
                box.latinN = static_cast<KeyCode>(code);
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
}

// A letter or sign of a script other than Latin-1: the legacy sets from
// Latin-2 up (Cyrillic, Greek, Hebrew, ...) and the Unicode symbols, short
// of the function, modifier and dead keys at 0xFE00 and above.
static bool IsOtherScript(KeySym key)
{
    return (key > 0xFF && key < 0xFE00) || key >= 0x1000000;
}

// The symbol a key press types: the keymap's group and shift level of the
// moment, as the user sees the letter typed (the first symbol of the key
// belongs to the first group alone, which under a layout of another script
// holds no Y or N). A letter of another script on the keys that carry the
// Latin Y and N counts as that Y or N.
static KeySym TypedKeysym(const BoxWindow& box, XKeyEvent& press)
{
    char typed[8];
    KeySym key = NoSymbol;
    XLookupString(&press, typed, sizeof typed, &key, nullptr);
    if (key == NoSymbol)
        key = XLookupKeysym(&press, 0);
    if (IsOtherScript(key)) {
        if (box.latinY != 0 && press.keycode == box.latinY)
            return XK_y;
        if (box.latinN != 0 && press.keycode == box.latinN)
            return XK_n;
    }
    return key;
}

// Creates the (unmapped) window, centred on the screen, with its names and
// window-manager hints. Returns false when the image cannot be made.
static bool CreateBoxWindow(BoxWindow& box, const BoxLayout& layout, const char* caption)
{
    Display* display = box.display;
    int screen = DefaultScreen(display);
    int x = std::max(0, (DisplayWidth(display, screen) - layout.width) / 2);
    int y = std::max(0, (DisplayHeight(display, screen) - layout.height) / 2);
    AllocateColours(box);
    box.window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(layout.width),
                                     static_cast<unsigned>(layout.height), 0, box.pixels[Colour_Text],
                                     box.pixels[Colour_Face]);
    XSelectInput(display, box.window,
                 ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask |
                     VisibilityChangeMask);

    size_t captionLength = Box_CaptionLength(caption);
    std::string name(caption, captionLength);
    XStoreName(display, box.window, name.c_str());
    std::string utf8 = Latin1ToUtf8(caption, captionLength);
    XChangeProperty(display, box.window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));

    XSizeHints* size = XAllocSizeHints();
    if (size != nullptr) {
        size->flags = USPosition | PPosition | PSize | PMinSize | PMaxSize;
        size->x = x;
        size->y = y;
        size->width = size->min_width = size->max_width = layout.width;
        size->height = size->min_height = size->max_height = layout.height;
        XSetWMNormalHints(display, box.window, size);
        XFree(size);
    }
    XWMHints* hints = XAllocWMHints();
    if (hints != nullptr) {
        hints->flags = InputHint | StateHint;
        hints->input = True;
        hints->initial_state = NormalState;
        XSetWMHints(display, box.window, hints);
        XFree(hints);
    }
    XClassHint* classHint = XAllocClassHint();
    if (classHint != nullptr) {
        char resourceName[] = "scatter";
        char resourceClass[] = "Scatter";
        classHint->res_name = resourceName;
        classHint->res_class = resourceClass;
        XSetClassHint(display, box.window, classHint);
        XFree(classHint);
    }
    // A dialog above all other windows. It is transient for no window (no
    // WM_TRANSIENT_FOR), so the window manager ties it to none of ours.
    SetAtomProperty(display, box.window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    SetAtomProperty(display, box.window, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    box.wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    box.wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    box.netActiveWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XSetWMProtocols(display, box.window, &box.wmDelete, 1);
    FindLatinLetterKeys(box);

    box.gc = XCreateGC(display, box.window, 0, nullptr);
    box.image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                             ZPixmap, 0, nullptr, static_cast<unsigned>(layout.width),
                             static_cast<unsigned>(layout.height), 32, 0);
    if (box.image == nullptr)
        return false;
    box.image->data = static_cast<char*>(malloc(static_cast<size_t>(box.image->bytes_per_line) * layout.height));
    return box.image->data != nullptr;
}

// Whether the box's connection is gone; also notes a break that only XCB
// has seen so far (its checked requests do not reach Xlib's handlers).
static bool ConnectionLost(BoxWindow& box)
{
    if (!box.displayLost && xcb_connection_has_error(XGetXCBConnection(box.display)) != 0)
        box.displayLost = true;
    return box.displayLost;
}

static void DestroyBoxWindow(BoxWindow& box)
{
    if (box.image != nullptr)
        XDestroyImage(box.image);  // frees its data too
    if (box.gc != nullptr)
        XFreeGC(box.display, box.gc);
    if (box.window != 0)
        XDestroyWindow(box.display, box.window);
    FreeColours(box);
    XSync(box.display, False);
}

static bool BoxIsViewable(BoxWindow& box)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(box.display, box.window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Asks for the keyboard focus. The request goes through XCB as a checked
// request: a refusal (the window stopped being viewable in between) comes
// back here instead of reaching the process-wide Xlib error handler, which
// the video layer owns and which would end the process.
static void TakeFocus(BoxWindow& box)
{
    xcb_connection_t* connection = XGetXCBConnection(box.display);
    xcb_void_cookie_t cookie =
        xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_POINTER_ROOT, static_cast<xcb_window_t>(box.window),
                                    XCB_CURRENT_TIME);
    free(xcb_request_check(connection, cookie));
    if (ConnectionLost(box))
        return;

    // With a window manager, ask it to activate the box as well; without one
    // nobody listens on the root window for this.
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = box.window;
    event.xclient.message_type = box.netActiveWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // from an application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(box.display, DefaultRootWindow(box.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

// True when the keys typed now reach the box: it has the focus and no other
// client holds the keyboard (a full-screen window grabs it). A grab of our
// own succeeds only when no other client holds one; it is let go at once.
static bool HoldsKeyboard(BoxWindow& box)
{
    Window focus;
    int revert;
    if (XGetInputFocus(box.display, &focus, &revert) == 0 || ConnectionLost(box) || focus != box.window)
        return false;
    if (XGrabKeyboard(box.display, box.window, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess)
        return false;
    XUngrabKeyboard(box.display, CurrentTime);
    return true;
}

// The answer a key gives, or PlatBox_NotShown for none; moves `focus` for
// the keys that move it.
static PlatBoxAnswer KeyAnswer(PlatBoxButtons buttons, int32_t count, KeySym key, bool shift, int32_t* focus)
{
    switch (key) {
    case XK_y:
    case XK_Y:
        return buttons == PlatBox_YesNo ? PlatBox_Yes : PlatBox_NotShown;
    case XK_n:
    case XK_N:
        return buttons == PlatBox_YesNo ? PlatBox_No : PlatBox_NotShown;
    case XK_Escape:
        return Box_CloseAnswer(buttons);
    case XK_Return:
    case XK_KP_Enter:
    case XK_space:
        return Box_ButtonAnswer(buttons, *focus);
    case XK_Tab:
        *focus = (*focus + (shift ? count - 1 : 1)) % count;
        return PlatBox_NotShown;
    case XK_ISO_Left_Tab:
    case XK_Left:
    case XK_Up:
        *focus = (*focus + count - 1) % count;
        return PlatBox_NotShown;
    case XK_Right:
    case XK_Down:
        *focus = (*focus + 1) % count;
        return PlatBox_NotShown;
    default:
        return PlatBox_NotShown;
    }
}

// How long a new box keeps asking for the focus until the keys reach it
// (a full-screen window lets go of the keyboard only once it has left full
// screen), and how often it asks.
static constexpr int64_t FocusRetryMs = 5000;
static constexpr int64_t UpkeepIntervalMs = 50;
static constexpr int64_t RaiseIntervalMs = 100;

static PlatBoxAnswer RunBox(BoxWindow& box, const BoxLayout& layout, const char* text, const char* caption,
                            PlatBoxButtons buttons, int32_t depth)
{
    BoxCanvas canvas{layout.width, layout.height, std::vector<uint8_t>(static_cast<size_t>(layout.width) * layout.height)};
    int32_t focus = 0;
    int32_t pressed = -1;
    Box_Draw(canvas, layout, text, caption, buttons, focus);

    XMapRaised(box.display, box.window);
    XFlush(box.display);

    bool viewable = false;
    bool keyboardHeld = false;
    bool raiseWanted = false;
    int64_t focusDeadline = 0;
    int64_t lastUpkeep = 0;
    int64_t lastRaise = 0;
    PlatBoxAnswer answer = PlatBox_NotShown;
    while (answer == PlatBox_NotShown) {
        if (BoxesClosing.load(std::memory_order_acquire)) {
            answer = Box_CloseAnswer(buttons);
            break;
        }
        while (answer == PlatBox_NotShown && !ConnectionLost(box) && XPending(box.display) > 0) {
            XEvent event;
            XNextEvent(box.display, &event);
            switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0)
                    Present(box, canvas);
                break;
            case VisibilityNotify:
                if (event.xvisibility.state != VisibilityUnobscured)
                    raiseWanted = true;
                break;
            case KeyPress: {
                KeySym key = TypedKeysym(box, event.xkey);
                int32_t before = focus;
                answer = KeyAnswer(buttons, layout.buttonCount, key, (event.xkey.state & ShiftMask) != 0, &focus);
                if (focus != before) {
                    Box_Draw(canvas, layout, text, caption, buttons, focus);
                    Present(box, canvas);
                }
                break;
            }
            case ButtonPress:
                // Without a window manager a click is the only way back to a
                // box that lost the focus.
                TakeFocus(box);
                if (event.xbutton.button == Button1)
                    pressed = Box_ButtonAt(layout, event.xbutton.x, event.xbutton.y);
                break;
            case ButtonRelease:
                if (event.xbutton.button == Button1) {
                    if (pressed >= 0 && Box_ButtonAt(layout, event.xbutton.x, event.xbutton.y) == pressed)
                        answer = Box_ButtonAnswer(buttons, pressed);
                    pressed = -1;
                }
                break;
            case ClientMessage:
                if (event.xclient.message_type == box.wmProtocols &&
                    static_cast<Atom>(event.xclient.data.l[0]) == box.wmDelete)
                    answer = Box_CloseAnswer(buttons);
                break;
            case UnmapNotify:
                // Another client hid the box (an unmap, a withdraw): unseen,
                // it could never be answered. It shows itself again and asks
                // for the focus anew.
                if (event.xunmap.window == box.window) {
                    XMapRaised(box.display, box.window);
                    viewable = false;
                    keyboardHeld = false;
                }
                break;
            case DestroyNotify:
                // Another client destroyed the box: that closes it, as the
                // window manager's close would. The window is gone, so it
                // is not destroyed again.
                if (event.xdestroywindow.window == box.window) {
                    box.window = 0;
                    answer = Box_CloseAnswer(buttons);
                }
                break;
            default:
                break;
            }
        }
        if (answer != PlatBox_NotShown)
            break;
        if (box.displayLost)
            return PlatBox_DisplayLost;

        int64_t now = NowMs();
        if (now - lastUpkeep >= UpkeepIntervalMs) {
            lastUpkeep = now;
            if (!viewable) {
                // The focus can only go to a viewable window.
                viewable = BoxIsViewable(box);
                focusDeadline = now + FocusRetryMs;
            }
            bool newest = OpenBoxes.load(std::memory_order_relaxed) <= depth;
            if (!newest) {
                // Another box is open over this one; once it has gone this
                // box asks for the focus again.
                keyboardHeld = false;
                focusDeadline = now + FocusRetryMs;
            } else if (viewable && !keyboardHeld && now < focusDeadline) {
                keyboardHeld = HoldsKeyboard(box);
                if (!keyboardHeld && !ConnectionLost(box)) {
                    XRaiseWindow(box.display, box.window);
                    TakeFocus(box);
                }
            }
        }
        if (ConnectionLost(box))
            return PlatBox_DisplayLost;
        if (raiseWanted && now - lastRaise >= RaiseIntervalMs) {
            raiseWanted = false;
            lastRaise = now;
            if (OpenBoxes.load(std::memory_order_relaxed) == 1)
                XRaiseWindow(box.display, box.window);
        }
        XFlush(box.display);
        if (!ConnectionLost(box) && XPending(box.display) == 0) {
            struct pollfd connection = {ConnectionNumber(box.display), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(UpkeepIntervalMs));
        }
    }
    return answer;
}

static PlatBoxAnswer WriteToStandardError(const char* text, const char* caption)
{
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
    return PlatBox_NotShown;
}

PlatBoxAnswer Plat_MessageBox(const char* text, const char* caption, PlatBoxButtons buttons)
{
    if (text == nullptr)
        text = "";
    if (caption == nullptr)
        caption = "";
    if (BoxesClosing.load(std::memory_order_acquire)) {
        // The process is ending: the box would be closed at once.
        WriteToStandardError(text, caption);
        return Box_CloseAnswer(buttons);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return WriteToStandardError(text, caption);
    const std::string displayName = DisplayString(display);

    BoxLayout layout;
    Box_Layout(text, caption, buttons, &layout);
    BoxWindow box{};
    box.display = display;
    Box_WatchDisplay(box.display, &box.displayLost);
    PlatBoxAnswer answer = PlatBox_NotShown;
    int32_t depth = OpenBoxes.fetch_add(1, std::memory_order_relaxed) + 1;
    if (CreateBoxWindow(box, layout, caption))
        answer = RunBox(box, layout, text, caption, buttons, depth);
    OpenBoxes.fetch_sub(1, std::memory_order_relaxed);
    if (ConnectionLost(box)) {
        // No request may follow (see BoxWindow), and closing the display
        // makes some: the connection is left as it is. When the server has
        // gone, the process ends from the main thread's connection, which
        // has lost the same server. When it still answers, only this
        // connection was ended (a client killed it, as xkill does): the box
        // is gone but the display is not, and that closes the box. No test
        // reaches what a close would risk: its few requests find Xlib's
        // buffer full only when the loss came in the middle of a drawing,
        // an ordering that only a race shows.
        if (Box_ServerAnswers(displayName.c_str()))
            return Box_CloseAnswer(buttons);
        return PlatBox_DisplayLost;
    }
    DestroyBoxWindow(box);
    XCloseDisplay(display);
    Box_ForgetDisplay(display);
    if (answer == PlatBox_NotShown)
        WriteToStandardError(text, caption);
    return answer;
}
