// Frames: Display_Update's own work on the mode 12 page, on the video
// layer's dummy driver (surfaces in memory), against the least work a frame
// needs in plain code on the same page: for a changed frame one memcmp, one
// memcpy of the page and the palette expansion into a 32-bit buffer; for an
// unchanged frame one memcmp. SDL_UpdateRect is timed apart and taken out
// of the changed frame.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "app/app.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "host_words.h"
#include "ratio.h"

constexpr size_t PagePixels = 640 * 480;

// The video layer on its dummy driver, mode 12 selected and its first frame
// (which opens the video mode) presented.
static ImagePage* Frames_SetUp()
{
    static bool videoUp = false;
    if (!videoUp) {
        static char driver[] = "SDL_VIDEODRIVER=dummy";
        SDL_putenv(driver);
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return nullptr;
        videoUp = true;
    }
    HostWords_Reset();
    Host_PrepareTables();
    Gfx_Screen(12, 0, 0, 0, 0, 1);
    ImagePage* page = VisiblePage.page;
    // Points everywhere, as after a few seconds of drawing.
    uint32_t state = 12345;
    for (size_t i = 0; i < PagePixels; ++i) {
        state = state * 1103515245u + 12345u;
        page->pixels[i] = static_cast<uint8_t>((state >> 16) & 15);
    }
    Display_Update();
    return WindowSurface != nullptr && PresentCount > 0 ? page : nullptr;
}

// A changed frame: the page's last pixel changes (so the comparison runs
// over the whole page before it finds the difference), then one frame.
static void BM_FrameChanged(benchmark::State& state)
{
    ImagePage* page = Frames_SetUp();
    if (page == nullptr) {
        state.SkipWithError("no video mode on the dummy driver");
        return;
    }
    uint32_t colour = 1;
    double updateSeconds = 0.0;
    double frameSeconds = 0.0;
    const uint32_t presentedBefore = PresentCount;
    for (auto _ : state) {
        Gfx_PutPixel(639, 479, colour++);
        const auto start = std::chrono::steady_clock::now();
        Display_Update();
        const auto framed = std::chrono::steady_clock::now();
        SDL_UpdateRect(WindowSurface, 0, 0, 0, 0);
        const auto updated = std::chrono::steady_clock::now();
        frameSeconds += std::chrono::duration<double>(framed - start).count();
        updateSeconds += std::chrono::duration<double>(updated - framed).count();
    }
    if (PresentCount - presentedBefore != state.iterations()) {
        state.SkipWithError("a changed frame was not presented");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_us"] = frameSeconds / n * 1e6;
    state.counters["update_rect_us"] = updateSeconds / n * 1e6;
    state.counters["own_us"] = (frameSeconds - updateSeconds) / n * 1e6;
    Ratio_Record("display changed", (frameSeconds - updateSeconds) / n);
}
BENCHMARK(BM_FrameChanged)->Unit(benchmark::kMicrosecond);

static void BM_FrameUnchanged(benchmark::State& state)
{
    if (Frames_SetUp() == nullptr) {
        state.SkipWithError("no video mode on the dummy driver");
        return;
    }
    Display_Update();
    const uint32_t presentedBefore = PresentCount;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        Display_Update();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (PresentCount != presentedBefore) {
        state.SkipWithError("an unchanged frame was presented");
        return;
    }
    Ratio_Record("display unchanged", seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FrameUnchanged)->Unit(benchmark::kMicrosecond);

// ---- The least work, in plain code on the same page ---------------------------

struct FloorBuffers {
    std::unique_ptr<uint8_t[]> snapshot = std::make_unique<uint8_t[]>(PagePixels);
    std::unique_ptr<uint32_t[]> frame = std::make_unique<uint32_t[]>(PagePixels);
    uint32_t palette[256];  // the display's palette snapshot has 256 entries too
};

static void BM_FloorChanged(benchmark::State& state)
{
    ImagePage* page = Frames_SetUp();
    if (page == nullptr) {
        state.SkipWithError("no video mode on the dummy driver");
        return;
    }
    FloorBuffers buffers;
    std::memset(buffers.palette, 0, sizeof buffers.palette);
    std::memcpy(buffers.snapshot.get(), page->pixels, PagePixels);
    std::memcpy(buffers.palette, page->palette, 16 * sizeof(uint32_t));
    uint8_t colour = 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        page->pixels[PagePixels - 1] = colour++ & 15;
        benchmark::ClobberMemory();
        if (std::memcmp(page->pixels, buffers.snapshot.get(), PagePixels) != 0) {
            std::memcpy(buffers.snapshot.get(), page->pixels, PagePixels);
            // A local copy of the palette, so that the stores into the frame
            // cannot be taken to change it.
            uint32_t palette[256];
            std::memcpy(palette, buffers.palette, sizeof palette);
            const uint8_t* src = buffers.snapshot.get();
            uint32_t* dst = buffers.frame.get();
            for (size_t i = 0; i < PagePixels; ++i)
                dst[i] = palette[src[i]];
        }
        benchmark::DoNotOptimize(buffers.frame.get());
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Ratio_Record("floor changed", seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FloorChanged)->Unit(benchmark::kMicrosecond);

static void BM_FloorUnchanged(benchmark::State& state)
{
    ImagePage* page = Frames_SetUp();
    if (page == nullptr) {
        state.SkipWithError("no video mode on the dummy driver");
        return;
    }
    FloorBuffers buffers;
    std::memcpy(buffers.snapshot.get(), page->pixels, PagePixels);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcmp(page->pixels, buffers.snapshot.get(), PagePixels));
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Ratio_Record("floor unchanged", seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FloorUnchanged)->Unit(benchmark::kMicrosecond);

// The race-free reads of the live page on their own, beside memcmp and
// memcpy above: where a frame's time goes.
static void BM_PagePixelsEqual(benchmark::State& state)
{
    ImagePage* page = Frames_SetUp();
    if (page == nullptr) {
        state.SkipWithError("no video mode on the dummy driver");
        return;
    }
    FloorBuffers buffers;
    std::memcpy(buffers.snapshot.get(), page->pixels, PagePixels);
    for (auto _ : state)
        benchmark::DoNotOptimize(Page_PixelsEqual(page->pixels, buffers.snapshot.get(), PagePixels));
}
BENCHMARK(BM_PagePixelsEqual)->Unit(benchmark::kMicrosecond);

static void BM_PageReadPixels(benchmark::State& state)
{
    ImagePage* page = Frames_SetUp();
    if (page == nullptr) {
        state.SkipWithError("no video mode on the dummy driver");
        return;
    }
    FloorBuffers buffers;
    for (auto _ : state) {
        Page_ReadPixels(page->pixels, buffers.snapshot.get(), PagePixels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PageReadPixels)->Unit(benchmark::kMicrosecond);

static void BM_Memcpy(benchmark::State& state)
{
    ImagePage* page = Frames_SetUp();
    if (page == nullptr) {
        state.SkipWithError("no video mode on the dummy driver");
        return;
    }
    FloorBuffers buffers;
    for (auto _ : state) {
        std::memcpy(buffers.snapshot.get(), page->pixels, PagePixels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

static const bool FramesRatiosDeclared =
    (Ratio_Declare("Frames: changed / least work", "display changed", "floor changed", 1.5, false),
     Ratio_Declare("Frames: unchanged / one memcmp", "display unchanged", "floor unchanged", 1.2, false), true);
