// The words the threads share, the timer table, the command line and the PC
// memory image: defined here together, and put back to their start values by
// the one function below.
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host.h"

std::atomic<int32_t> Host_EventFlag{0};
std::atomic<uint8_t> PauseFlags{0};
std::atomic<uint8_t> Host_StopRequest{0};
std::atomic<uint32_t> Host_ThreadsDone{0};
std::atomic<int32_t> Host_PendingError{0};
std::atomic<uint32_t> Host_ErrorLine{0};
std::atomic<uint8_t> Host_CloseRequest{0};
std::atomic<int32_t> HostThreadsStarted{0};
std::atomic<int32_t> Host_ProgramReturned{0};
std::atomic<uint32_t> Host_ProgramParked{0};
std::atomic<int32_t> Host_DialogOpen{0};
std::atomic<int32_t> Host_CriticalBoxOpen{0};
std::atomic<int32_t> Host_RetakeFullScreen{0};
std::atomic<int32_t> Host_ExitRequest{0};
std::atomic<int32_t> FullScreenMode{0};
std::atomic<int32_t> DisplayLock{0};
std::atomic<int32_t> FrameValid{0};
std::atomic<int32_t> AutoDisplay{1};

// Room for record 0 from static initialisation on; calloc'd storage that is
// never freed, since the timer thread may still read it while exit runs.
// Null when the heap had no room; start-up then ends.
TimerRecord* TimerTable = static_cast<TimerRecord*>(calloc(1, sizeof(TimerRecord)));
std::atomic<int32_t> TimerCount{1};
std::atomic<int32_t> TimerTableLock{0};

uint8_t ConventionalMemory[ConventionalMemorySize];

// A reference to a string that is never destroyed: worker threads may still
// run while exit handlers do. Built in static storage, so that no
// allocation before main can fail (an empty string holds no heap block).
alignas(std::string) static unsigned char CommandStringStore[sizeof(std::string)];
std::string& CommandString = *new (CommandStringStore) std::string();

void Host_ResetSharedWords()
{
    Host_EventFlag.store(0);
    PauseFlags.store(0);
    Host_StopRequest.store(0);
    Host_ThreadsDone.store(0);
    Host_PendingError.store(0);
    Host_ErrorLine.store(0);
    Host_CloseRequest.store(0);
    HostThreadsStarted.store(0);
    Host_ProgramReturned.store(0);
    Host_ProgramParked.store(0);
    Host_DialogOpen.store(0);
    Host_CriticalBoxOpen.store(0);
    Host_RetakeFullScreen.store(0);
    Host_ExitRequest.store(0);
    FullScreenMode.store(0);
    DisplayLock.store(0);
    FrameValid.store(0);
    AutoDisplay.store(1);
    TimerTableLock.store(0);
    TimerCount.store(1);
    memset(&TimerTable[0], 0, sizeof(TimerRecord));
    TimerTable[0].allocated = 1;
}
