// Puts the host's shared words and the stand-in platform back to their
// start values between tests.
#pragma once

#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "platform_fake.h"

inline void HostWords_Reset()
{
    FakePlat_Reset();
    Host_ResetSharedWords();
}

// Resizes TimerTable to `count` zeroed records (record 0 reserved as at
// start-up). No timer thread may run meanwhile.
inline void HostWords_MakeTimerTable(int32_t count)
{
    size_t size = static_cast<size_t>(count) * sizeof(TimerRecord);
    TimerTable = static_cast<TimerRecord*>(realloc(TimerTable, size));
    memset(TimerTable, 0, size);
    TimerTable[0].allocated = 1;
    TimerCount.store(count);
}
