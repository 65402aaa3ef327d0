// The process's handling of a lost X server: which Xlib connections end the
// process when the server goes away (SDL's) and which end only their message
// box, whether SDL may still be shut down over its connection, and the
// boxes' protocol errors, which never reach SDL's handler.
#pragma once

#include <X11/Xlib.h>
#include <cstddef>
#include <cstdint>

// Puts the process-wide I/O-error and protocol-error handlers in place above
// whichever handlers are there now (SDL's): a box's connection then ends
// only its box and its protocol errors are passed by, and any other
// connection notes that the server is gone (see Plat_QuitVideoLayer) before
// the handler below it ends the process. Any thread; called again whenever
// the handlers may have been replaced.
void Plat_WatchConnections();

// Makes a box's connection `display` end the box, not the process, when the
// server goes away: Xlib's exit handler of that connection sets `*lost`
// (on the box's thread, inside the Xlib call that found the server gone)
// and returns. `lost` must outlive the connection. At most 8 connections
// are known at once: a ninth box's lost server ends the process as SDL's
// would. Any thread.
void Box_WatchDisplay(Display* display, bool* lost);
// Forgets a connection given to Box_WatchDisplay, before it is closed. Any
// thread; nothing when it is not known.
void Box_ForgetDisplay(Display* display);

// Whether the X server of `displayName` still takes a connection, for a box
// whose own connection has ended: true when only that connection was ended
// (a client killed it), false when the server is gone. Opens and closes a
// connection through XCB alone, never through Xlib. Any thread.
bool Box_ServerAnswers(const char* displayName);

// How many message boxes are open in the process now. Any thread, also a
// signal handler (a lock-free atomic read).
int32_t Box_OpenCount();

// Until Plat_ReleaseTerminalSignals, a SIGINT or SIGTERM while a message
// box is open closes every box (Plat_CloseMessageBoxes) and is taken; one
// that comes while none is open takes the signal's default action, as it
// would have. Only a signal at its default is taken. From Plat_Init.
void Plat_TakeTerminalSignals();

// The stack of the platform's own short threads (the server check and the
// terminal watch): what they call needs a few KiB, and the default of 8 MiB
// of address space each would take room from a process that runs under a
// limit on it (ulimit -v).
constexpr size_t PlatHelperStackBytes = 256 * 1024;

// Starts `body` on a detached thread with a stack of PlatHelperStackBytes
// (the library's default where that size is refused). False when the
// thread could not be started. Any thread.
bool Plat_StartHelperThread(void* (*body)(void*), void* argument);

// Whether the X server of DISPLAY takes a connection and sends its set-up
// reply within `timeoutMs`: the connection is opened and closed through XCB
// on a thread of its own, which is left blocked when the server does not
// answer (Xlib and XCB wait for that reply without a time limit). A server
// that refuses or closes counts as answering, as does a check that cannot
// be started. Any thread.
bool Plat_ServerAnswersWithin(uint32_t timeoutMs);
