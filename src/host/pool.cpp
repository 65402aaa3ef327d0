// The static pool: storage for the main program's variables that lives until
// the process ends.
#include <cstdint>
#include <cstdlib>

#include "host/host.h"

StaticPoolState StaticPool{nullptr, nullptr, nullptr, 0};

void Host_StaticPoolInit()
{
    uint8_t* block = static_cast<uint8_t*>(malloc(StaticPoolFirstBlockSize));
    if (block == nullptr) {
        Host_RaiseError(504);
        return;
    }
    StaticPool.blockStart = block;
    StaticPool.position = block;
    StaticPool.end = block + StaticPoolFirstBlockSize;
    StaticPool.blockSize = StaticPoolFirstBlockSize;
}

void* Host_StaticAlloc(uint32_t n)
{
    // Room is measured rather than the position moved past the block, and a
    // request that would end exactly at the end opens a new block too.
    uintptr_t room = static_cast<uintptr_t>(StaticPool.end - StaticPool.position);
    if (n < room) {
        uint8_t* result = StaticPool.position;
        StaticPool.position += n;
        return result;
    }
    // The rest of the current block is given up; what it handed out stays.
    // A size that does not fit the 32-bit block size would wrap to a block
    // smaller than the request, so it counts as no block to be had.
    uint64_t size = 2 * static_cast<uint64_t>(StaticPool.blockSize) + n;
    uint8_t* block = size <= UINT32_MAX ? static_cast<uint8_t*>(malloc(size)) : nullptr;
    if (block == nullptr) {
        Host_RaiseError(504);
        return nullptr;
    }
    StaticPool.blockSize = static_cast<uint32_t>(size);
    StaticPool.blockStart = block;
    StaticPool.position = block + n;
    StaticPool.end = block + size;
    return block;
}
