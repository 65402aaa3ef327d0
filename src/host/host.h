// The host core: the words the three threads share, the check after each
// statement, pausing and ending the program thread, the timer table and its
// thread, run-time errors and their dialog, the static pool, the command
// line and the PC memory image. It stands on the platform alone; start-up
// and shutdown, which know every room, are in src/app.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// ---- Words shared between the threads -------------------------------------
// Every writer stores its reason first and raises Host_EventFlag afterwards
// with a release store; the program thread reads the flag with an acquire
// load after every statement. All of them are defined in host_state.cpp.

// 1 = the program thread must run Host_CheckStatement after its statement.
// Raised by any thread that stores a reason; cleared by the program thread.
extern std::atomic<int32_t> Host_EventFlag;
// Bit 0: paused by the user (Pause key, main thread); bit 1: owned by the
// sound facilities. The program thread waits in its check while any bit is
// set.
extern std::atomic<uint8_t> PauseFlags;
// 1 = the program and timer threads must end. Written only by Host_Shutdown
// (main thread), once.
extern std::atomic<uint8_t> Host_StopRequest;
// Bit 0: the program thread reached Host_EndProgram; bit 1: the timer thread
// ended. Set with atomic OR by those threads; read by the shutdown.
extern std::atomic<uint32_t> Host_ThreadsDone;
// The run-time error raised and not yet reported; 0 = none. Set from 0 by
// compare-and-set (any thread) so that the first error wins; cleared by the
// program thread once reported.
extern std::atomic<int32_t> Host_PendingError;
// The statement number the pending error is reported with. Program thread.
extern std::atomic<uint32_t> Host_ErrorLine;
// Set when the user declines to continue (program thread) or presses a
// break key (main thread); the event loop then shuts down.
extern std::atomic<uint8_t> Host_CloseRequest;
// 0 until both worker threads may run; Gfx_Screen takes the display lock
// only once it is 1. Written by start-up on the main thread.
extern std::atomic<int32_t> HostThreadsStarted;
// Not 0 while the program thread waits out a pause inside its check, where
// it writes no page: a new value each time such a wait begins, stored with
// release order after the thread's last page write, and 0 again before the
// check returns. Written by the program thread; the display reads it with
// acquire order and compares the page with its last frame at most once per
// value.
extern std::atomic<uint32_t> Host_ProgramParked;
// 1 once the program thread is about to return from its entry function;
// after that the thread runs none of our code and can be joined.
extern std::atomic<int32_t> Host_ProgramReturned;

// 0 windowed; 1 full screen at the closest listed size; 2 full screen at
// the closest listed 4:3 size. Written by the main thread (the display's
// mode step); read by the error report on the program thread, which after
// Yes shows a full-screen window again where the platform keeps it full
// screen under a box (Plat_BoxNeedsWindowedScreen false).
extern std::atomic<int32_t> FullScreenMode;

// 1 while a message box is open on a thread other than the main thread.
// Where the platform needs it (Plat_BoxNeedsWindowedScreen: X11, whose video
// layer's input grab would keep the keyboard and mouse from the box), the
// main thread makes room for it: a full-screen window gives up full screen
// until the box is closed.
extern std::atomic<int32_t> Host_DialogOpen;
// 1 from the moment a critical error's box is about to open until the
// process ends: a process ended while it is open ends with
// ExitStatusCriticalError, as its OK would. Any thread reads it.
extern std::atomic<int32_t> Host_CriticalBoxOpen;
// Set by Host_ReportError, before it clears Host_DialogOpen, when the user
// answered Yes where the platform needs the room: a window that gave up
// full screen for the box takes it up again. The main thread clears it.
extern std::atomic<int32_t> Host_RetakeFullScreen;
// 0, or the status the main thread must end the process with: set by a
// critical error raised off the main thread once its box has been dismissed
// (ExitStatusCriticalError), and by a box whose X server went away
// (ExitStatusDisplayLost). Only the main thread exits, so that the exit
// handlers never close the display under the main thread's feet and the
// process never runs exit on two threads at once.
extern std::atomic<int32_t> Host_ExitRequest;

// Exit statuses besides 0 (the user ended the program) and start-up's own
// (100, 601, 602, 7000). All below 256, so that a Linux parent sees them
// whole.
// The connection to the X server was lost: Xlib's own status for it.
constexpr int32_t ExitStatusDisplayLost = 1;
// A worker thread could not be created at start-up.
constexpr int32_t ExitStatusThreadNotCreated = 101;
// A critical error, once its box was answered.
constexpr int32_t ExitStatusCriticalError = 102;
// The C++ heap had no room for a string or buffer of the main thread (the
// executable's path, the command line, the keyboard's tables at start-up)
// or for the program thread's error dialog: "Unable to allocate memory" on
// standard error.
constexpr int32_t ExitStatusOutOfMemory = 103;

// The handshake that keeps the display off the pages while they are
// replaced: 0 free, 1 requested by the thread replacing pages (Gfx_Screen),
// 2 granted by the display (Display_Update, or the shutdown's wait once the
// display no longer runs). Read and written with sequentially consistent
// atomics: the grant orders the display's last page reads before the
// replacement, and the release orders the replacement before the display's
// next frame.
extern std::atomic<int32_t> DisplayLock;
// 0 = the window does not hold a valid previous frame: the next frame clears
// the surface and draws everything. Cleared by Gfx_Screen under DisplayLock
// and by the display's full-screen changes; set by every presented frame.
extern std::atomic<int32_t> FrameValid;
// 1: the event loop presents frames; 0: only on the program's request; -1:
// switching to 0 at the end of the next frame. Stays 1 in this system.
// Read by Gfx_Screen to decide whether the display must be locked out.
extern std::atomic<int32_t> AutoDisplay;

// Puts every word above, the timer table's lock and count and its record 0
// back to their start values (record 0 reserved, as start-up leaves it).
// For tests and harnesses that run the host more than once in a process;
// only while no worker thread runs. Cannot fail.
void Host_ResetSharedWords();

// Ends the process with the status in Host_ExitRequest when it is set;
// returns otherwise. Main thread; polled by every loop the main thread runs
// (event loop, shutdown waits).
void Host_PollExitRequest();

// Records the calling thread as the main thread. Host_Main, first thing.
void Host_MarkMainThread();
// True on the thread Host_MarkMainThread recorded, and on every thread
// while none has been recorded (a process without Host_Main). Any thread.
bool Host_OnMainThread();

// ---- The PC memory image ---------------------------------------------------

constexpr uint32_t ConventionalMemorySize = 1114099;
// One zero-filled byte array standing for the memory of a PC: the text
// memory at 0xB8000 (program thread), the BIOS tick count at 0x46C and the
// keyboard buffer and flags (main thread). Static storage, never freed.
extern uint8_t ConventionalMemory[ConventionalMemorySize];

// ---- The statement check (called by Program_Main) --------------------------

// The check after a statement: one acquire load while nothing is asked of
// the program thread, the full check only when the flag is raised. Program
// thread; may not return (see Host_CheckStatement).
inline void Host_Check(int32_t statementNumber);

// Clears Host_EventFlag, then pauses while PauseFlags is set, ends the
// thread on a stop request, reports a pending error, or dispatches events.
// Program thread only; may not return (the thread is ended inside).
void Host_CheckStatement(int32_t statementNumber);

// Sets bit 0 of Host_ThreadsDone, waits for Host_StopRequest and ends the
// calling program thread by unwinding it to Host_RunProgram. Program thread
// only; never returns.
[[noreturn]] void Host_EndProgram();

// Runs `body` as the program thread's body: returns 0 once Host_EndProgram
// has ended it (or the body returned by itself), after setting
// Host_ProgramReturned. When the body throws std::bad_alloc (the heap had no
// room for an error dialog's text), it writes "Unable to allocate memory"
// on standard error, asks the main thread to end the process with
// ExitStatusOutOfMemory (Host_ExitRequest, unless a status is asked for
// already) and returns 0 the same way. Program thread.
int Host_RunProgram(int (*body)(void*), void* argument);

// Hands due timer events to the program's handlers (none in this system).
// Program thread; cannot fail.
void Host_DispatchEvents();

inline void Host_Check(int32_t statementNumber)
{
    if (Host_EventFlag.load(std::memory_order_acquire) != 0)
        Host_CheckStatement(statementNumber);
}

// ---- Timers ----------------------------------------------------------------

struct TimerRecord {
    uint8_t allocated;
    int32_t handlerId;
    int32_t handlerData[2];
    uint8_t activeState;  // 0 off, 1 on, 2 stopped (noted, not dispatched)
    uint8_t eventState;   // 0 idle, 1 pending, 2 being dispatched
    double interval;      // seconds
    double lastFired;     // seconds on the tick clock
};

// The timer table; record 0 is reserved at start-up and never fires.
// Lives in storage that is never freed. Changed only by a thread holding
// TimerTableLock; read by the timer thread and the program thread.
extern TimerRecord* TimerTable;
// Records in use in TimerTable.
extern std::atomic<int32_t> TimerCount;
// 0 free, 1 requested by a thread that wants to change the table, 2 granted
// by the timer thread.
extern std::atomic<int32_t> TimerTableLock;

// Body of the timer thread: polls TimerTable until Host_StopRequest, or
// Host_ExitRequest (the process is ending), then sets bit 1 of
// Host_ThreadsDone and returns 0. Timer thread; cannot fail.
int Host_TimerThread(void* unused);

// ---- Run-time errors -------------------------------------------------------

// Raises run-time error n. A critical error (256, 257, 259, 260, 502 to 517)
// shows its box and ends the process with ExitStatusCriticalError (off the
// main thread: through Host_ExitRequest, the raising thread waiting for the
// end).
// Otherwise the first error stays pending (0 and negatives become 5) and
// Host_EventFlag is raised; later errors are dropped until it is reported.
// Any thread.
void Host_RaiseError(int32_t n);

// Shows the pending error's Yes/No dialog; returns only if the program is to
// continue (the error then no longer pending). After Yes a full-screen window
// is shown again (Host_RetakeFullScreen for the main thread, or
// Plat_ShowWindowMaximised where it stayed in full screen). On No it sets
// Host_CloseRequest and ends the thread. A box that cannot be shown counts
// as Yes without the window being restored (its text went to standard
// error). A box whose X server went away has the main thread end the
// process with ExitStatusDisplayLost and never returns. Program thread,
// from the check.
void Host_ReportError();

// True when n is one of the critical errors. Pure; any thread.
bool Host_IsCriticalError(int32_t n);

// The message of a (non-critical) error number; "Unprintable error" for
// numbers without one. Never null. Pure; any thread.
const char* Host_ErrorMessage(int32_t n);

// The message and caption of critical error n; null when n is not critical.
// Pure; any thread.
const char* Host_CriticalMessage(int32_t n);
const char* Host_CriticalCaption(int32_t n);

// Writes the dialog's text ("Line:17\nIllegal function call\nContinue?") and
// caption ("Unhandled Error #5") for error `n` after statement `line` into
// *text and *caption, replacing what they held. Any number has a text
// (Host_ErrorMessage). Any thread; fails only as std::string does, by
// throwing std::bad_alloc.
void Host_FormatErrorReport(int32_t n, uint32_t line, std::string* text, std::string* caption);

// ---- The command line and the static pool ----------------------------------

// The process's arguments after the program name, joined with one blank.
// Written by start-up and by Host_ChainResume (program thread, before its
// first statement). Never destroyed.
extern std::string& CommandString;

// Joins argv[1..argc-1] with single blanks into CommandString, replacing
// what it held: empty for argc below 2; argv[0] is never part of it. Main
// thread, at start-up; fails only as std::string does, by throwing
// std::bad_alloc.
void Host_BuildCommandString(int argc, char** argv);

// The static pool: storage handed out by Host_StaticAlloc, never freed.
struct StaticPoolState {
    uint8_t* blockStart;  // the current block
    uint8_t* position;    // first free byte of the current block
    uint8_t* end;         // one past the current block's last byte
    uint32_t blockSize;   // bytes in the current block
};
extern StaticPoolState StaticPool;
constexpr uint32_t StaticPoolFirstBlockSize = 1048576;

// Takes the first block of the static pool. Raises critical error 504 when
// the heap has none. Main thread, at start-up.
void Host_StaticPoolInit();

// Hands out n bytes that stay valid until the process ends (not cleared).
// Raises critical error 504 when the heap cannot supply a block.
// Program thread.
void* Host_StaticAlloc(uint32_t n);

// The folder part of an executable's path, for the working directory: cut
// at the last '/', '\\' or ':' (a colon stays, as in "C:"; a leading '/'
// stays as the root). The whole path when it holds no separator. Pure.
std::string Host_ExecutableFolder(const std::string& path);

// Checks CommandString for the chain marker tail left by another program's
// chaining facility; in normal use it changes nothing. A marked string only
// loses its marker tail (and the blank before it): the hand-over file it
// names is neither read nor deleted, so no outside input picks a path.
// Program thread, on entry of Program_Main; cannot fail.
void Host_ChainResume();
