// The one way a test waits for another thread or process: a poll with a
// deadline for a state it expects to come, and a span over which a state
// must keep holding, for a "nothing happens" that no sign of progress can
// show (where one can, wait for the sign with Test_WaitFor and then check).
#pragma once

#include <functional>

// How long a unit test waits for a state of another thread before it calls
// it lost. Only a failing test waits this long; it catches a hang, however
// loaded the machine (a real-window test waits DemoStateWaitMs).
constexpr int TestWaitMs = 20000;

// Calls `condition` every `stepMs` until it returns true or `deadlineMs`
// have passed; it is called once more at the deadline. Returns its last
// answer. Any thread.
bool Test_WaitFor(const std::function<bool()>& condition, int deadlineMs, int stepMs = 1);

// Calls `condition` every `stepMs` for `spanMs`, and at the end: whether it
// held at every call (false from its first false on). The span is how long
// a fault would take to show, not a time the code is given. Any thread.
bool Test_HoldsFor(const std::function<bool()>& condition, int spanMs, int stepMs = 10);
