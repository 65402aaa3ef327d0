// A preload library that makes one call of the C++ heap fail: with
// FAIL_NEW_AT=N, the Nth call of the throwing operator new of the process
// (single and array forms counted together) throws std::bad_alloc; every
// other call allocates as usual. Without the variable nothing fails. C
// allocations (malloc, calloc) are left alone.
//
//   LD_PRELOAD=libnew_failure.so FAIL_NEW_AT=3 scatter
#include <atomic>
#include <cstdlib>
#include <new>

static long FailAt = 0;
static std::atomic<long> Calls{0};

__attribute__((constructor)) static void NewFailure_Load()
{
    if (const char* at = getenv("FAIL_NEW_AT"))
        FailAt = strtol(at, nullptr, 10);
}

static void* Allocate(std::size_t size)
{
    if (FailAt > 0 && Calls.fetch_add(1) + 1 == FailAt)
        throw std::bad_alloc();
    if (void* block = malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}
