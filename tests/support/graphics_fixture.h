// Shared helpers of the graphics tests: a fresh start of the graphics state,
// a thread that plays the display's side of the display lock, and a way to
// make the heap refuse large blocks for a while.
#pragma once

#ifdef _WIN32
#include <gtest/gtest.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "graphics/graphics.h"
#include "host/host.h"
#include "platform_fake.h"

// Whether HeapSqueeze can be had in this build, and why not where it cannot.
#if defined(_WIN32)
// Windows has no address-space limit for a process, and Wine does not
// enforce the committed-memory limit of a job object (it accepts the limit
// and lets every allocation through), so nothing makes the heap refuse a
// block there.
constexpr bool HeapSqueezeWorks = false;
constexpr const char* HeapSqueezeMissing = "no way to make the heap refuse blocks on Windows";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool HeapSqueezeWorks = false;
constexpr const char* HeapSqueezeMissing = "the sanitizers reserve the address space this needs";
#else
constexpr bool HeapSqueezeWorks = true;
constexpr const char* HeapSqueezeMissing = "";
#endif

// The words the graphics code reads, as before start-up, and fresh tables
// with the default palette built.
inline void Graphics_StartOver()
{
    FakePlat_Reset();
    Host_ResetSharedWords();
    // Set, so that a test sees Gfx_Screen clear it.
    FrameValid.store(1);
    memset(ConventionalMemory, 0, ConventionalMemorySize);
    Gfx_InitTables();
    Gfx_BuildDefaultPalette();
}

// Plays the display on its own thread: at the start and at the end of each
// "frame" it grants a pending lock request, and in between, while the lock
// is free, it reads the visible page as a frame would. Counts the grants.
struct FakeDisplay {
    std::atomic<bool> stop{false};
    std::atomic<int32_t> grants{0};
    std::atomic<int32_t> framesRead{0};
    std::thread thread;

    void Grant()
    {
        if (DisplayLock.load() == 1) {
            DisplayLock.store(2);
            grants.fetch_add(1);
        }
    }
    void Start()
    {
        thread = std::thread([this] {
            uint8_t first[8];
            while (!stop.load()) {
                Grant();
                if (DisplayLock.load() == 0 && VisiblePage.page != nullptr) {
                    const ImagePage* page = VisiblePage.page;
                    Page_ReadPixels(page->pixels, first, sizeof first);
                    framesRead.fetch_add(1);
                }
                Grant();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    void Stop()
    {
        if (thread.joinable()) {
            stop.store(true);
            thread.join();
        }
    }
    ~FakeDisplay() { Stop(); }
};

#ifdef _WIN32
// Never made: the tests that need it skip first (HeapSqueezeWorks), and one
// that does not fails here rather than passing without the squeeze.
class HeapSqueeze {
public:
    HeapSqueeze() { ADD_FAILURE() << "HeapSqueeze used where HeapSqueezeWorks is false"; }
};
#else
// While alive, the process's address space is capped just above its current
// size and the heap's free space is taken, so that any block of 8 KiB or more
// cannot be had; small blocks still can. Only in builds without ASan or TSan
// (HeapSqueezeWorks). The destructor gives everything back.
class HeapSqueeze {
public:
    HeapSqueeze()
    {
        long pages = 0;
        if (FILE* statm = fopen("/proc/self/statm", "r")) {
            if (fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            fclose(statm);
        }
        getrlimit(RLIMIT_AS, &saved_);
        rlimit capped = saved_;
        capped.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4u << 20);
        setrlimit(RLIMIT_AS, &capped);
        // Whatever the heap still has, in large pieces and then in small
        // ones; every second small piece goes back, so that small requests
        // are still served, from gaps too small to join up.
        Take(256 * 1024);
        const size_t firstSmall = count_;
        Take(4096);
        for (size_t i = firstSmall; i + 1 < count_; i += 2) {
            free(blocks_[i]);
            blocks_[i] = nullptr;
        }
    }
    ~HeapSqueeze()
    {
        for (size_t i = 0; i < count_; ++i)
            free(blocks_[i]);
        setrlimit(RLIMIT_AS, &saved_);
    }
    HeapSqueeze(const HeapSqueeze&) = delete;
    HeapSqueeze& operator=(const HeapSqueeze&) = delete;

private:
    void Take(size_t size)
    {
        while (count_ < MaxBlocks) {
            void* block = malloc(size);
            if (block == nullptr)
                return;
            blocks_[count_++] = block;
        }
    }
    static constexpr size_t MaxBlocks = 1 << 16;
    static inline void* blocks_[MaxBlocks];
    size_t count_ = 0;
    rlimit saved_{};
};
#endif
