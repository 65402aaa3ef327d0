// The shutdown's wait for the program thread, apart from the rest of the
// shutdown so that it can be tested without the whole start-up linked in.
#include "app/app.h"
#include "host/host.h"
#include "platform/platform.h"

void Host_AwaitProgramReturn()
{
    while (Host_ProgramReturned.load(std::memory_order_acquire) == 0) {
        // The program thread may be waiting for the display lock inside a
        // screen-mode change; the display no longer runs, so grant it here.
        int32_t requested = 1;
        DisplayLock.compare_exchange_strong(requested, 2);
        Host_PollExitRequest();
        Plat_Sleep(16);
    }
}
