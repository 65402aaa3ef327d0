// The sleeps a paused program makes, and nothing else: the floor of the
// waiting benchmark. Three threads as in the paused program: the timer
// thread's round of three zero-length yields and one 1 ms sleep, the event
// loop's 15 ms and 1 ms sleeps, and the paused program thread's 10 ms test,
// each through the platform's own Plat_Sleep.
//   sleep_probe SECONDS
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"

static std::atomic<bool> Stopping{false};

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::thread timer([] {
        while (!Stopping.load(std::memory_order_relaxed)) {
            for (int round = 0; round < 3; ++round)
                Plat_Sleep(0);
            Plat_Sleep(1);
        }
    });
    std::thread program([] {
        while (!Stopping.load(std::memory_order_relaxed))
            Plat_Sleep(10);
    });
    const uint32_t passes = static_cast<uint32_t>(seconds) * 1000 / 16;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        Plat_Sleep(15);
        Plat_Sleep(1);
    }
    Stopping.store(true);
    timer.join();
    program.join();
    return 0;
}
