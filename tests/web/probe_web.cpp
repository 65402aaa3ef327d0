// The test object of the browser probe (scatter_probe.js): the real program
// with a thread that raises the errors the page asks for, as the desktop
// probe's signal thread does for SIGUSR1 and SIGUSR2. The page calls
// scatter_probe_raise(n) (exported) from its own thread, which must never
// wait; the probe thread, a worker, raises error n: 5 is reported after the
// program thread's current statement, 504 is a critical error from a
// thread that is not the main one, whose box ends the process with 102.
#include <emscripten.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "host/host.h"

namespace {

std::atomic<int32_t> Requested{0};

void* ProbeThread(void*)
{
    for (;;) {
        const int32_t n = Requested.exchange(0);
        if (n != 0)
            Host_RaiseError(n);
        usleep(10000);
    }
    return nullptr;
}

__attribute__((constructor)) void StartProbe()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, ProbeThread, nullptr) == 0)
        pthread_detach(thread);
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void scatter_probe_raise(int32_t n)
{
    Requested.store(n);
}
