// The words the host's threads share, and the PC memory image.
#include "host/host.h"

std::atomic<int32_t> Host_EventFlag{0};
std::atomic<uint8_t> PauseFlags{0};
std::atomic<uint8_t> Host_StopRequest{0};
std::atomic<uint32_t> Host_ThreadsDone{0};
std::atomic<int32_t> HostThreadsStarted{0};
std::atomic<int32_t> Host_ProgramReturned{0};

uint8_t ConventionalMemory[ConventionalMemorySize];

// A reference to a string that is never destroyed: worker threads may still
// run while exit handlers do.
std::string& CommandString = *new std::string();

std::atomic<int32_t> Host_DialogOpen{0};
std::atomic<int32_t> Host_RestoreWindow{0};
std::atomic<int32_t> Host_ExitRequest{0};
