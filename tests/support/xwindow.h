// Looking at and driving a real window of the X server a test started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xvfb.h"

// A screenshot: width x height pixels 0x00RRGGBB, row after row.
struct XShot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Waits up to `timeoutMs` for a viewable top-level window whose name is
// exactly `name` and that has stood for 40 ms (the compatibility library
// over SDL2 shows a first window for a few milliseconds at start-up).
// Returns its id, or 0.
unsigned long XWin_Find(const XvfbServer& server, const std::string& name, int timeoutMs);

// The first viewable window called `name` that is `width` by `height` and
// has stood for 40 ms, as XWin_Find, looked for afresh at every try: the
// compatibility library over SDL2 may make a new window when the size
// changes, and the first one is then gone. A width of 0 takes any size.
// 0 when there is none within `timeoutMs`.
unsigned long XWin_FindSized(const XvfbServer& server, const std::string& name, int width, int height, int timeoutMs);

// The window's size and position on the screen. Returns false when the
// window is gone.
bool XWin_Geometry(const XvfbServer& server, unsigned long window, int* x, int* y, int* width, int* height);

// Takes a screenshot of the window (or of the whole screen for window 0).
bool XWin_Grab(const XvfbServer& server, unsigned long window, XShot* shot);

// Sends WM_DELETE_WINDOW to the window, as a window manager's close button
// does.
bool XWin_SendDelete(const XvfbServer& server, unsigned long window);

// What another client can do to a window that is not its own.
enum class XWinInterference {
    Unmap,       // XUnmapWindow, as xdotool windowunmap does
    Withdraw,    // XWithdrawWindow: the unmap, and the synthetic UnmapNotify to the root
    Destroy,     // XDestroyWindow
    KillClient,  // XKillClient: the server closes the connection that made the window, as xkill does
};
// Does `what` to the window from a connection of the test's own, and waits
// until the server has done it. False when the window was gone or the
// server refused.
bool XWin_Interfere(const XvfbServer& server, unsigned long window, XWinInterference what);

// Moves the pointer into the window (so that it gets the keyboard without a
// window manager) and types an xdotool key sequence such as "Pause" or
// "alt+Return".
int XWin_Key(const XvfbServer& server, unsigned long window, const std::string& keys);

// A plain 200 by 200 window at (700, 0) on a connection of the test's own,
// mapped, to take the keyboard focus from the program's window.
struct XOtherWindow {
    void* display = nullptr;  // the connection (an Xlib Display)
    unsigned long window = 0;
};
// Opens it; false (nothing left open) when it could not be made.
bool XWin_OpenOther(const XvfbServer& server, XOtherWindow* other);
// Destroys it and closes its connection. Safe to call twice.
void XWin_CloseOther(XOtherWindow* other);

// Waits up to `timeoutMs` for the window to be `width` by `height`.
bool XWin_WaitForSize(const XvfbServer& server, unsigned long window, int width, int height, int timeoutMs);

// Waits up to `timeoutMs` for the whole screen to show a `width` by `height`
// picture centred on black, with something drawn in it, as full screen on a
// larger server does.
bool XWin_WaitForCentredPicture(const XvfbServer& server, int width, int height, int timeoutMs);

// Where `text` appears in the screenshot, drawn in the 8 by 16 code page 437
// glyphs in one colour on another; false when it does not.
bool XShot_FindText(const XShot& shot, const std::string& text, int* foundX, int* foundY);
