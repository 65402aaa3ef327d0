// The tests' waits (see test_wait.h).
#include "test_wait.h"

#include <chrono>
#include <thread>

// Polls a condition on the calling thread, sleeping between calls: one function ends at the first
// true, the other at the first false. Both measure against the steady clock, so a change of the
// wall clock moves neither limit.
bool Test_WaitFor(const std::function<bool()>& condition, int deadlineMs, int stepMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

bool Test_HoldsFor(const std::function<bool()>& condition, int spanMs, int stepMs)
{
    // With a span of 0 the loop is skipped and the final call alone decides.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(spanMs);
    while (std::chrono::steady_clock::now() < end) {
        if (!condition())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return condition();
}
