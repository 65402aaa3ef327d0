// Real-window helpers for tests (see xwindow.h).
#include "xwindow.h"

#include "font/font_cp437.h"
#include "test_wait.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <bit>
#include <chrono>
#include <cstring>

// Finds, measures, grabs and disturbs another program's windows through separate connections to
// the test's X server. The one-shot functions open a connection, put IgnoreErrors in place while
// they make their requests, then restore the old handler and close. XWin_OpenOther instead leaves
// its connection in the caller's record until XWin_CloseOther. The waits repeat the one-shot
// queries through Test_WaitFor, so a window that is missing or vanishing counts as "not yet".
// XShot_FindText works purely on pixels already grabbed.
static unsigned long FindNamed(Display* display, Window window, const std::string& name)
{
    char* windowName = nullptr;
    if (XFetchName(display, window, &windowName) && windowName != nullptr) {
        bool match = name == windowName;
        XFree(windowName);
        XWindowAttributes attributes;
        // A window with the right name that is not viewable, itself or through an unmapped
        // ancestor, is passed over, but its children are still searched.
        if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
            return window;
    }
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    // The window may have gone since its parent listed it; that branch then counts as holding no
    // match and the search goes on with its siblings.
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = FindNamed(display, children[i], name);
    if (children != nullptr)
        XFree(children);
    return found;
}

// Set by IgnoreErrors. Xlib calls the handler on the thread whose request
// failed, and tests call these functions from several threads at once.
static thread_local bool ErrorSeen = false;

// Returning at all is what matters: Xlib's default handler would end the process. Xlib ignores the
// returned value.
static int IgnoreErrors(Display*, XErrorEvent*)
{
    ErrorSeen = true;
    return 0;
}

unsigned long XWin_Find(const XvfbServer& server, const std::string& name, int timeoutMs)
{
    // A width of 0 switches off the size check, height included.
    return XWin_FindSized(server, name, 0, 0, timeoutMs);
}

unsigned long XWin_FindSized(const XvfbServer& server, const std::string& name, int width, int height, int timeoutMs)
{
    Display* display = XOpenDisplay(server.display.c_str());
    if (display == nullptr)
        return 0;
    // Windows can vanish between being listed and being queried, so the handler must be in place
    // before the first FindNamed.
    XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
    // A window counts once it has stood for a moment: the SDL 1.2
    // compatibility library shows a first window of the program for a few
    // milliseconds at start-up and makes the lasting one later.
    constexpr auto StandMs = std::chrono::milliseconds(40);
    unsigned long candidate = 0;
    auto candidateSince = std::chrono::steady_clock::now();
    const bool stood = Test_WaitFor(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            const unsigned long window = FindNamed(display, DefaultRootWindow(display), name);
            XWindowAttributes attributes;
            const bool fits = window != 0 && (width == 0 || (XGetWindowAttributes(display, window, &attributes) &&
                                                             attributes.width == width && attributes.height == height));
            // A different window, or none that fits, restarts the clock. Seen first at 0 ms and
            // polled about every 20 ms, a window is accepted at the earliest on the poll 40 ms
            // later, so a timeout shorter than that normally gives 0.
            if (!fits || window != candidate) {
                candidate = fits ? window : 0;
                candidateSince = now;
                return false;
            }
            return now - candidateSince >= StandMs;
        },
        timeoutMs, 20);
    // After a timeout, candidate may still name a window that had not stood long enough, so it is
    // dropped.
    const unsigned long found = stood ? candidate : 0;
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return found;
}

bool XWin_Geometry(const XvfbServer& server, unsigned long window, int* x, int* y, int* width, int* height)
{
    Display* display = XOpenDisplay(server.display.c_str());
    if (display == nullptr)
        return false;
    XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
    XWindowAttributes attributes;
    bool ok = XGetWindowAttributes(display, window, &attributes) != 0;
    if (ok) {
        Window child;
        // The attributes give a position relative to the parent window; translating the window's
        // own origin gives the position on the screen, whatever lies between.
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, x, y, &child);
        *width = attributes.width;
        *height = attributes.height;
    }
    // Waits until the server has handled everything sent, so that a late error still meets
    // IgnoreErrors and not the restored handler.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return ok;
}

// The 8-bit level of the channel `mask` selects in `pixel`.
static uint32_t Level(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    // Scales the channel to 0..255, and adding half of top rounds to nearest. For a 5-bit red mask
    // 0xF800, shift is 11 and top 31; a field of 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives
    // 255.
    return static_cast<uint32_t>((((pixel & mask) >> shift) * 255 + top / 2) / top);
}

// A screen pixel as 0x00RRGGBB, by the masks of a true-colour visual of any
// depth (16, 24, 30 bits); other visuals give their pixel's low 24 bits.
static uint32_t ToRgb(unsigned long pixel, const Visual& visual)
{
    if (visual.c_class != TrueColor && visual.c_class != DirectColor)
        return static_cast<uint32_t>(pixel) & 0xFFFFFFu;
    return Level(pixel, visual.red_mask) << 16 | Level(pixel, visual.green_mask) << 8 | Level(pixel, visual.blue_mask);
}

bool XWin_Grab(const XvfbServer& server, unsigned long window, XShot* shot)
{
    Display* display = XOpenDisplay(server.display.c_str());
    if (display == nullptr)
        return false;
    XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
    Window target = window != 0 ? window : DefaultRootWindow(display);
    XWindowAttributes attributes;
    bool ok = false;
    if (XGetWindowAttributes(display, target, &attributes)) {
        // XGetImage gives null when the server refuses, for instance because the window is not
        // viewable or reaches off the screen; the grab then returns false and leaves the shot as
        // it was.
        XImage* image = XGetImage(display, target, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (image != nullptr) {
            shot->width = attributes.width;
            shot->height = attributes.height;
            // Pixels are stored row by row without padding: column x of row y is at y * width + x.
            shot->pixels.resize(static_cast<size_t>(shot->width) * shot->height);
            for (int row = 0; row < shot->height; ++row) {
                for (int column = 0; column < shot->width; ++column)
                    shot->pixels[static_cast<size_t>(row) * shot->width + column] =
                        ToRgb(XGetPixel(image, column, row), *attributes.visual);
            }
            XDestroyImage(image);
            ok = true;
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return ok;
}

bool XWin_SendDelete(const XvfbServer& server, unsigned long window)
{
    Display* display = XOpenDisplay(server.display.c_str());
    if (display == nullptr)
        return false;
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // A window that is gone is a failure to report, not a reason for
    // Xlib's default handler to end the test process.
    XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
    // The flag keeps its value between calls on a thread, so it is cleared before the request
    // whose outcome it must tell.
    ErrorSeen = false;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    // XSendEvent only queues the request, and its status says nothing about the window. The round
    // trip brings in any BadWindow error before ErrorSeen is read.
    XSync(display, False);
    const bool failed = ErrorSeen;
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent != 0 && !failed;
}

bool XWin_Interfere(const XvfbServer& server, unsigned long window, XWinInterference what)
{
    Display* display = XOpenDisplay(server.display.c_str());
    if (display == nullptr)
        return false;
    XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
    ErrorSeen = false;
    switch (what) {
    case XWinInterference::Unmap:
        XUnmapWindow(display, window);
        break;
    case XWinInterference::Withdraw:
        // Unlike a plain unmap, this also sends the root window a synthetic UnmapNotify, as ICCCM
        // asks of a withdrawal.
        XWithdrawWindow(display, window, DefaultScreen(display));
        break;
    case XWinInterference::Destroy:
        XDestroyWindow(display, window);
        break;
    case XWinInterference::KillClient:
        // Closes the connection of the client that created the window, so that program loses all
        // its windows at once.
        XKillClient(display, window);
        break;
    }
    XSync(display, False);
    const bool failed = ErrorSeen;
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return !failed;
}

int XWin_Key(const XvfbServer& server, unsigned long window, const std::string& keys)
{
    std::string id = std::to_string(window);
    // xdotool key without --window types to whatever has the input focus, so the pointer is first
    // placed inside the window. Only the result of the key command is returned.
    Xvfb_Run(server, "xdotool mousemove --window " + id + " 20 20");
    return Xvfb_Run(server, "xdotool key --delay 30 " + keys);
}

bool XWin_OpenOther(const XvfbServer& server, XOtherWindow* other)
{
    Display* display = XOpenDisplay(server.display.c_str());
    if (display == nullptr)
        return false;
    // The connection has to stay open, because the server destroys a client's windows when its
    // connection closes.
    other->display = display;
    other->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 700, 0, 200, 200, 0, 0, 0);
    XMapWindow(display, other->window);
    // Once this returns the server has handled the map request, so the caller can rely on it at
    // once.
    XSync(display, False);
    return true;
}

void XWin_CloseOther(XOtherWindow* other)
{
    Display* display = static_cast<Display*>(other->display);
    if (display == nullptr)
        return;
    XDestroyWindow(display, other->window);
    XCloseDisplay(display);
    // A null display marks the record as closed, which makes a second call do nothing.
    other->display = nullptr;
    other->window = 0;
}

bool XWin_WaitForSize(const XvfbServer& server, unsigned long window, int width, int height, int timeoutMs)
{
    return Test_WaitFor(
        [&] {
            int x, y, w, h;
            return XWin_Geometry(server, window, &x, &y, &w, &h) && w == width && h == height;
        },
        timeoutMs, 20);
}

bool XWin_WaitForCentredPicture(const XvfbServer& server, int width, int height, int timeoutMs)
{
    return Test_WaitFor(
        [&] {
            XShot screen;
            if (!XWin_Grab(server, 0, &screen))
                return false;
            // On a 1024 by 768 screen a 640 by 480 picture has left 192 and top 144, so it covers
            // columns 192 to 831 and rows 144 to 623.
            const int left = (screen.width - width) / 2;
            const int top = (screen.height - height) / 2;
            bool borderBlack = true;
            bool pictureDrawn = false;
            for (int y = 0; y < screen.height && borderBlack; ++y) {
                for (int x = 0; x < screen.width; ++x) {
                    const uint32_t pixel = screen.pixels[static_cast<size_t>(y) * screen.width + x];
                    const bool inside = x >= left && x < left + width && y >= top && y < top + height;
                    if (!inside && pixel != 0) {
                        borderBlack = false;
                        break;
                    }
                    // One pixel that is not black is enough to count the picture as drawn; its
                    // content is not checked.
                    pictureDrawn = pictureDrawn || (inside && pixel != 0);
                }
            }
            return borderBlack && pictureDrawn;
        },
        timeoutMs, 100);
}

bool XShot_FindText(const XShot& shot, const std::string& text, int* foundX, int* foundY)
{
    int width = static_cast<int>(text.size()) * 8;
    std::vector<uint8_t> mask(static_cast<size_t>(width) * 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = &FontBits8x16[static_cast<unsigned char>(text[i]) * 16];
        for (int row = 0; row < 16; ++row) {
            for (int bit = 0; bit < 8; ++bit)
                mask[static_cast<size_t>(row) * width + i * 8 + bit] = (glyph[row] >> (7 - bit)) & 1;
        }
    }
    // The first set pixel of the text is where each candidate position is sampled for its ink
    // colour.
    size_t firstSet = 0;
    while (firstSet < mask.size() && mask[firstSet] == 0)
        ++firstSet;
    for (int y = 0; y + 16 <= shot.height; ++y) {
        for (int x = 0; x + width <= shot.width; ++x) {
            auto at = [&](size_t index) {
                // Maps a mask index to the screen: for two characters width is 16, so index 35 is
                // row 2, column 3 from (x, y).
                return shot.pixels[static_cast<size_t>(y + index / width) * shot.width + x + index % width];
            };
            uint32_t ink = at(firstSet);
            // Both colours come from the candidate place itself, so text is found in any pair of
            // colours, but each pixel must equal one of them exactly.
            uint32_t paper = at(0);
            if (ink == paper)
                continue;
            bool match = true;
            for (size_t index = 0; index < mask.size() && match; ++index)
                match = at(index) == (mask[index] != 0 ? ink : paper);
            if (match) {
                *foundX = x;
                *foundY = y;
                // The scan goes by rows from the top, so of several occurrences the topmost is
                // reported, and the leftmost within its row.
                return true;
            }
        }
    }
    return false;
}

