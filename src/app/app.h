// Start-up and shutdown: the one room that knows every other. Host_Main
// prepares every subsystem in the order the system needs and starts the
// threads; the main thread then stays in Host_EventLoop until
// Host_Shutdown ends the process.
#pragma once

#include <cstdint>

struct SDL_Thread;

// Start-up on the main thread: prepares the host, starts the program and
// timer threads and runs the event loop. Returns only when a worker thread
// could not be created, with ExitStatusThreadNotCreated ("Unable to create
// thread: " and the video layer's text on standard error); the other
// start-up failures end the process with their statuses (100 with "Unable to
// init SDL: " and the video layer's text on standard error, 601, 602, 7000) or,
// for a critical error, with ExitStatusCriticalError after its box. Throws
// std::bad_alloc when the heap has no room for start-up's strings and
// buffers or had none for the timer table before main (main then ends
// with ExitStatusOutOfMemory). Main thread, once, from main.
int Host_Main(int argc, char** argv);

// Puts the tables that start-up prepares into their start state: the PC
// memory image cleared, the image table and screen state fresh
// (Gfx_InitTables), the default palette and the glyph tables built, the
// display's per-run state and the keyboard state at their start values.
// Start-up runs it once, before any thread but the main thread exists; the
// tests, fuzzers and benchmarks run it again between cases, only while no
// worker thread runs. Raises critical error 502 or 503 (box, then exit status 102)
// when the graphics tables cannot be had.
void Host_PrepareTables();

// Entry function of the program thread: runs Program_Main through
// Host_RunProgram and returns 0 once the thread has been ended. Program
// thread; cannot fail.
int Host_ProgramThread(void* unused);

// Creates the timer thread (Host_TimerThread) and arranges that every later
// exit of the process first makes it return and joins it, ahead of the
// video layer's own exit handler (SDL_Quit), whose ticks it reads. Returns
// false when the thread cannot be created (the video layer's text is in
// SDL_GetError). Main thread, at start-up, after SDL_Init.
bool Host_StartTimerThread();

// The main thread's loop: event-loop passes until one asks to stop, then
// Host_Shutdown. Main thread; never returns.
[[noreturn]] void Host_EventLoop();

// Stops both worker threads, hides the pointer and exits with status 0
// (with ExitStatusCriticalError when a critical error's box was open).
// Main thread, from the event loop; never returns, also when a thread is
// held in a dialog or waits for the display lock (it closes the dialog,
// and grants the lock itself).
[[noreturn]] void Host_Shutdown();

// Asks both worker threads to stop: sets Host_StopRequest, then raises
// Host_EventFlag. In that order: a program thread that clears the flag in
// its check must find the request there, or it would never look again.
// Main thread, from Host_StopWorkers.
void Host_RequestStop();

// The shutdown's stop of the worker threads: Host_RequestStop, then
// Plat_CloseMessageBoxes (a box open on a worker thread is closed as its
// window manager's close would: No, or OK after a critical error, whose
// status then ends the process), then the wait for the program thread
// (Host_AwaitProgramReturn) before it is joined, then the wait, every
// 16 ms, for the timer thread's bit of Host_ThreadsDone before it is
// joined. Never blocks on a thread that is
// still in our code (held in a dialog, waiting for the display lock); polls
// Host_ExitRequest throughout. Sets `program` to null once it has joined
// it. Main thread, from Host_Shutdown.
void Host_StopWorkers(SDL_Thread*& program, SDL_Thread* timer);

// For an end of the process that finds the program thread unjoined: when
// it has been asked to stop (Host_StopRequest), waits up to
// ProgramStopAtExitMs for it to return; once it has returned, joins it and
// sets `program` to null. A thread still in our code (held in a box or
// waiting for the display lock) is left as it is: the process ends with
// it, and a join could block. Does nothing for a null `program`. Main
// thread, from an exit handler.
constexpr int32_t ProgramStopAtExitMs = 100;
void Host_JoinReturnedProgram(SDL_Thread*& program);

// Waits, testing every 16 ms, until Host_ProgramReturned is set. On every
// test it grants a pending display-lock request (DisplayLock 1 -> 2), since
// the display that would grant it no longer runs, and polls
// Host_ExitRequest (a critical error's exit ends the process from here).
// Main thread, from Host_StopWorkers.
void Host_AwaitProgramReturn();
