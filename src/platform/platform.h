// The few operating-system services the host relies on: a modal message box,
// key states, sleeping, the millisecond tick and calendar clocks, the
// executable's path, the working directory and the console.
//
// One body per operating system implements this header, chosen by the build
// (never by #ifdef in the core): on Linux platform_linux.cpp with the X11
// message box of messagebox_linux.cpp; on Windows platform_windows.cpp with
// windows_math.cpp, the C library functions mingw-w64 lacks. The unit tests
// link a stand-in body instead (tests/support/platform_fake.cpp). Only this
// folder includes the operating system's own headers.
#pragma once

#include <cstdint>
#include <string>

// Prepares the process and the platform before any other call of this
// header and before SDL starts. On Linux: opens /dev/null onto
// any of descriptors 0, 1 and 2 that is closed, before anything opens a
// descriptor; names the X11 video driver when the environment names none
// (SDL_VIDEODRIVER), so that no display means SDL fails to
// start; names the dummy audio driver when the environment names none
// (SDL_AUDIODRIVER), so that starting the audio part prints nothing and
// writes no file; asks SDL2 under the compatibility library for its software
// renderer and framebuffer when the environment names none
// (SDL_RENDER_DRIVER, SDL_FRAMEBUFFER_ACCELERATION), so that nothing draws
// through OpenGL; makes Xlib safe for several threads; ignores SIGPIPE, so
// that a lost X server ends the process through Xlib's I/O-error exit;
// hands SIGHUP on as SIGTERM (unless it is ignored), so that a closed
// terminal ends the program as SIGTERM does; takes SIGINT and SIGTERM
// until Plat_ReleaseTerminalSignals. Main thread, once, first thing in
// main. Cannot fail.
void Plat_Init();

// Whether the display the video layer is about to open answers within
// `timeoutMs`: on X11 (the x11 driver, DISPLAY set) a connection of its own
// is opened and closed again, on a thread of its own; false, with the
// reason in *reason, only when the server took the connection and sent
// nothing back in time (a server that refuses or closes counts as
// answering: the video layer says why in its own words). True elsewhere.
// Main thread, at start-up, before SDL_Init starts video.
bool Plat_DisplayAnswers(uint32_t timeoutMs, std::string* reason);

// Gives SIGINT and SIGTERM back to their default action, where Plat_Init
// took them, so that the video layer's start puts its own handlers in
// place (it leaves a handler it finds alone). Until then a request to end
// from the terminal while a message box is open (a critical error at
// start-up) closes the box as its close button would, and the box's status
// ends the process; without a box it ends the process by the signal. Main
// thread, right before SDL_Init starts video; cannot fail.
void Plat_ReleaseTerminalSignals();

// Makes a request to end from the terminal independent of the display: on
// each SIGINT or SIGTERM (SIGHUP comes as SIGTERM), on X11, a thread of its
// own asks whether the display answers a new connection within
// `answerMs`, and again every quarter second while the process runs on;
// when it does not, the process ends at once with `status()` (called on
// that thread), without the exit handlers: the main thread may be held in
// the video layer's requests to a stopped server (a frame's sync, the close
// of its connection) until the server resumes, and so would they. While the
// display answers nothing changes: the handlers the video layer put in
// place for the two signals run as before (its quit event ends the program
// through the event loop). A signal left ignored or at its default is left
// so. Does nothing elsewhere, and when the thread cannot be started. Main
// thread, once, right after the video layer has started.
void Plat_WatchTerminalEnd(uint32_t answerMs, int32_t (*status)());

// Whether a SIGINT or SIGTERM (or SIGHUP) has come since
// Plat_WatchTerminalEnd put its handlers in place, so that a wait of
// start-up that is not an event loop can stop early: the end itself still
// comes through the video layer's quit event. False elsewhere, and where
// the watch did not start. Any thread; cannot fail.
bool Plat_TerminalEndRequested();

// Shuts SDL down (SDL_Quit), for the exit handlers; does
// nothing once an X connection has lost its server, since the
// compatibility library over SDL2 then waits for ever for an event from
// that server while it closes its window. Main thread, at exit.
void Plat_QuitVideoLayer();

// Answers of Plat_MessageBox.
enum PlatBoxAnswer : int32_t {
    PlatBox_DisplayLost = -1,  // the box's display went away while it was open (X11)
    PlatBox_NotShown = 0,      // the box could not be shown at all
    PlatBox_Ok = 1,
    PlatBox_Yes = 6,
    PlatBox_No = 7,
};

// Buttons of Plat_MessageBox.
enum PlatBoxButtons : int32_t {
    PlatBox_OkOnly = 0,
    PlatBox_YesNo = 4,
};

// Shows a modal box with `text` (lines separated by '\n') under `caption`,
// always on top, owned by no window, and waits for the answer. Any thread may
// call it, also while the main thread drives the window; it never uses the
// video layer's connection. When no box can be shown it writes caption and
// text to standard error and returns PlatBox_NotShown.
// On X11 each box opens an Xlib connection of its own (Plat_Init must have
// run) and draws its text in the built-in code page 437 glyphs; it answers to
// Y and N (as typed in the keymap's current group, or, under a layout of
// another script, on the keys that carry the Latin Y and N), Enter, Space,
// Escape, Tab and the arrow keys, to clicks on its
// buttons and to the window manager's close (No, or OK in an OK box). A box
// that another client unmaps or withdraws maps itself again; one that
// another client destroys, or whose connection another client kills while
// the server stays, is closed as by the window manager. When the X server
// goes away while the box is open, the box ends and returns
// PlatBox_DisplayLost: it never ends the process itself (the main thread's
// connection ends it, once), and SDL's own I/O-error and error handlers
// are never run for the box's connection. After Plat_CloseMessageBoxes a
// box is closed at once (its text goes to standard error when it was not
// yet open).
PlatBoxAnswer Plat_MessageBox(const char* text, const char* caption, PlatBoxButtons buttons);

// Closes every message box that is open, and every one opened from now on,
// as the window manager's close does: Plat_MessageBox returns No, or OK in
// an OK box. For the end of the process, which must not wait for an answer
// nobody may give. Each box sees it within 50 ms on X11; on Windows each
// box is sent the button's command. Any thread; cannot fail; not undone.
void Plat_CloseMessageBoxes();

// Whether a full-screen window must leave full screen while a message box
// is open: true on X11, where SDL's input grab would keep the
// keyboard and pointer from the box; false on Windows, where the window
// stays and the system takes it down when the box takes the focus. Pure;
// any thread.
bool Plat_BoxNeedsWindowedScreen();

// Shows SDL's window again, maximised, after a box was answered
// over it in full screen (Windows: ShowWindow with SW_SHOWMAXIMIZED on its
// handle). Does nothing where Plat_BoxNeedsWindowedScreen is true, and when
// there is no window. Any thread.
void Plat_ShowWindowMaximised();

// Notes where the video layer's window stands on the screen, for
// Plat_RestoreWindowPlace: the display calls it right before the window
// goes to full screen. On X11 the place is that of the window manager's
// frame around it (of the window itself where there is none); nothing is
// noted while there is no window. On Windows it does nothing: the video
// layer keeps the window's place across its modes. Main thread; cannot
// fail.
void Plat_NoteWindowPlace();

// Puts the window back at the place last noted, once, after it has come
// back from full screen into a window: the X11 video layer leaves it where
// the full-screen mode put it, in the screen's top-left corner. Does
// nothing when no place is noted or the window already stands there. Main
// thread, right after the windowed video mode is open; cannot fail.
void Plat_RestoreWindowPlace();

// Whether the screen was taken from a full-screen window by something
// other than the program since the last call: a browser leaves full screen
// on Escape by itself, and may refuse to enter it. The display then goes
// back to a window. Always false on X11 and Windows, where full screen
// ends only when the program ends it. Main thread.
bool Plat_TakeScreenLeft();

// Hands the window's input to SDL's own event queue. On X11 SDL discards the
// events queued on its connection when it opens a video mode or re-enters
// full screen (also from inside its pump), a close message or a key among
// them: key events, keymap events and the window manager's messages are
// therefore set aside as Xlib reads them, and this puts them back in their
// order and runs SDL's pump. The display calls it right before it opens a
// video mode (PlatPump_Now) and right before it reads a pass's events
// (PlatPump_ByTheRead: SDL_PollEvent runs the pump itself, and a second
// pump would only read the connection once more). At most 64 set-aside events go over a call (SDL's queue
// drops what does not fit); the rest wait in order. Elsewhere it only runs
// the pump, when asked to. Main thread; cannot fail. A key the server
// routes to no window during a switch never reaches it.
enum PlatPump { PlatPump_Now, PlatPump_ByTheRead };
void Plat_DeliverWindowInput(PlatPump pump);

// Sleeps for `delayMs` milliseconds; 0 yields the processor. Any thread;
// cannot fail (an interrupted sleep goes on for the rest of the time).
void Plat_Sleep(uint32_t delayMs);

// SDL's millisecond tick counter (wraps at 2^32). Any thread;
// cannot fail.
uint32_t Plat_Ticks();

// Milliseconds of a clock that runs at the real pace whatever is done to
// the calendar clock (set back, stopped by a tool), from an unspecified
// start; it wraps at 2^32. The video layer's tick counter follows the
// calendar on some systems (SDL 1.2 on Linux reads gettimeofday), so a
// bound on a wait for the calendar is kept by this one. Any thread; cannot
// fail.
uint32_t Plat_SteadyMs();

// The C library's calendar time in seconds, or -1 when there is none. Any thread.
int64_t Plat_CalendarTime();

// Converts a calendar time to the local time of day. Returns false when the
// conversion fails (the out-values are then untouched). Any thread.
bool Plat_LocalTimeOfDay(int64_t calendarTime, int32_t* hour, int32_t* minute, int32_t* second);

// Keys whose state Plat_ReadKeyStates reports.
enum PlatKey : int32_t {
    PlatKey_ScrollLock,
    PlatKey_LeftShift,
    PlatKey_RightShift,
    PlatKey_LeftCtrl,
    PlatKey_RightCtrl,
    PlatKey_LeftAlt,
    PlatKey_RightAlt,
    PlatKey_CapsLock,
    PlatKey_NumLock,
    PlatKeyCount,
};

// Bits of a key's state.
constexpr uint16_t PlatKeyHeld = 0x8000;  // the key is down now
constexpr uint16_t PlatKeyOn = 0x0001;    // the key's toggle (lock) is on

// What Plat_ReadKeyStates reads; a caller asks only for what it needs, as
// the held keys cost the platform a request.
enum PlatKeyRead : uint32_t {
    PlatRead_Locks = 1,  // PlatKeyOn of Scroll Lock, Caps Lock and Num Lock
    PlatRead_Held = 2,   // PlatKeyHeld of every key
};

// The states of every PlatKey at one moment, in the bits above.
struct PlatKeyStates {
    uint16_t keys[PlatKeyCount];
};

// Reads the states `wanted` (PlatKeyRead bits) of all the keys at once; the
// bits not asked for are 0. Returns false, every state 0, when the platform
// cannot tell. Main thread only; the display asks only where SDL's own state
// cannot answer (at start-up, and while the window lacks the keyboard).
// On X11 it reads the server through a connection of its own, opened on
// first use for the DISPLAY of the moment. The locks come from the server's
// events on that connection, taken as far as they have come in: a lock is
// on while its keyboard light is lit (where the keymap has no light of that
// name, while its modifier is locked), and a read of them makes no request
// and never waits (XkbGetIndicatorState and XkbGetState once, when the
// connection or the keymap is new, or on every read where the server has
// no XKB events). A turn of a lock shows from the first read after its
// event has come. The held keys cost a request (XQueryKeymap): a key is
// held while any keycode carrying its symbol is down. What it learns of
// the keymap it keeps until the server reports a new one. On Windows it takes GetKeyState of each key, which follows the
// input messages the thread has taken so far.
bool Plat_ReadKeyStates(uint32_t wanted, PlatKeyStates* states);

// Whether the platform's keyboard reports Break (Ctrl+Pause on a PC
// keyboard) as the Pause key with Ctrl held. True on X11: a key map gives
// the Pause key one symbol whatever the modifiers, and SDL
// looks up no other. False on Windows: its keyboard driver reports Break
// itself (with the Scroll Lock key's scan code) and gives Ctrl+Num Lock as
// Pause with Ctrl held. Any thread; the answer never changes.
bool Plat_ReportsBreakAsPause();

// Full path of the running executable; empty when it cannot be read. Any thread.
std::string Plat_ExecutablePath();

// Makes `path` the working directory. Returns false on failure. Main thread.
bool Plat_ChangeDirectory(const char* path);

// Detaches the process from its console, where the platform has one to
// detach from (nothing on Linux). Main thread, at start-up; a failure is
// ignored.
void Plat_DetachConsole();
