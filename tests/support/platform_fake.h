// Control of the stand-in platform body that the unit tests link in place of
// the real one. Every setting starts at the "real" behaviour: real ticks,
// calendar and local time, real sleeps, a message box that answers Yes (OK
// for OK-only boxes), key states 0 and known, the build's own keyboard,
// and a full-screen window that leaves full screen for a box (as on X11).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Back to the defaults above; clears the recorded boxes and sleeps.
void FakePlat_Reset();

// Fixes the tick counter at `ticksMs` until FakePlat_UseRealTicks.
void FakePlat_SetTicks(uint32_t ticksMs);
void FakePlat_UseRealTicks();

// Plat_CalendarTime returns the values in order, then repeats the last one.
void FakePlat_SetCalendarSequence(std::vector<int64_t> times);
// With fixed ticks, every Plat_CalendarTime call of the sequence moves the
// tick counter on by `stepMs` (0, the default: it stands still), so that a
// wait for the calendar second is seen to take time.
void FakePlat_AdvanceTicksPerCalendarRead(uint32_t stepMs);
// Number of Plat_CalendarTime calls since the sequence was set.
int FakePlat_CalendarReads();
// Plat_TerminalEndRequested answers true once Plat_CalendarTime has been
// read `reads` times since the sequence was set (0, the default: never).
void FakePlat_SetTerminalEndAfterCalendarReads(int reads);

// Plat_LocalTimeOfDay reports this time of day for any calendar time, or
// fails when `fails` is true.
void FakePlat_SetLocalTime(int32_t hour, int32_t minute, int32_t second, bool fails = false);

// A recorded message box.
struct FakeBox {
    std::string text;
    std::string caption;
    PlatBoxButtons buttons;
};
// Replaces the box's behaviour; the handler runs on the calling thread and
// may block. Pass nullptr for the default (Yes / OK).
void FakePlat_SetBoxHandler(std::function<PlatBoxAnswer(const FakeBox&)> handler);
// Boxes shown so far, in order.
std::vector<FakeBox> FakePlat_Boxes();
// Whether Plat_CloseMessageBoxes was called since the reset; a handler
// standing for a box that waits for an answer polls it. Any thread.
bool FakePlat_BoxesClosing();

// Sets the state Plat_ReadKeyStates reports for `key` (of the bits asked
// for).
void FakePlat_SetKeyState(PlatKey key, uint16_t state);
// Makes Plat_ReadKeyStates fail (the platform cannot tell) or work again.
void FakePlat_SetKeyStatesKnown(bool known);
// The `wanted` bits of each Plat_ReadKeyStates call so far, in order
// (bounded to the last 4096).
std::vector<uint32_t> FakePlat_KeyStateReads();
// Forgets the reads so far.
void FakePlat_ForgetKeyStateReads();
// What Plat_ReportsBreakAsPause answers; it starts as the build's real body
// answers (false for Windows, true for X11).
void FakePlat_SetReportsBreakAsPause(bool reports);

// Sleeps requested so far, in milliseconds, in order (bounded to the last
// 4096).
std::vector<uint32_t> FakePlat_Sleeps();

// How many sleeps of `delayMs` have been requested since the last reset,
// by any thread: a waiting thread's polls, counted so that a test can wait
// until a wait has gone round instead of sleeping for a while.
uint64_t FakePlat_SleepCount(uint32_t delayMs);

// Waits until `more` sleeps of `delayMs` beyond those requested so far have
// been requested: the thread that polls with them has gone round its wait
// that often, having seen nothing that ends it. False when they did not
// come within TestWaitMs (a thread that left the wait, or never polls).
bool FakePlat_WaitForSleeps(uint32_t delayMs, uint64_t more);

// What Plat_BoxNeedsWindowedScreen answers: true (as on X11) by default,
// false as on Windows.
void FakePlat_SetBoxNeedsWindowedScreen(bool needed);
// Number of Plat_ShowWindowMaximised calls so far.
int FakePlat_WindowsShownMaximised();

// What Plat_ExecutablePath returns; empty means the real path.
void FakePlat_SetExecutablePath(const std::string& path);
