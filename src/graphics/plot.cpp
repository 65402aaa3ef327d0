// Plotting a point on the target page, and reading a live pixel store from
// another thread.
//
// The program thread stores pixels while the display copies and compares the
// same store on the main thread. Every access on either side is atomic and
// relaxed: a store is one byte (or one 32-bit element), a read takes whole
// aligned 8-byte words where it can, so the reader never waits and stays
// close to memcpy and memcmp speed.
#include <atomic>
#include <cstring>

#include "graphics/graphics.h"
#include "host/host.h"
#include "numeric/numeric.h"

// Word type that may alias the byte store.
typedef uint64_t __attribute__((may_alias)) AliasWord;

// The low 32 bits of the rounded value, as a signed number.
static inline int32_t RoundLow32(long double value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(Num_RoundToInt(value)));
}

static inline int32_t AddWrapping(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void Gfx_PutPixel(int32_t column, int32_t row, uint32_t colour)
{
    Page_StorePixel(TargetPage.page, column, row, colour);
}

void Gfx_PlotMapped(ImagePage* page, uint32_t colour)
{
    const PageGraphicsState& g = page->graphics;
    int32_t column;
    int32_t row;
    if (g.mapping == MapView) {
        column = AddWrapping(RoundLow32(g.lastPointX), g.viewOriginX);
        row = AddWrapping(RoundLow32(g.lastPointY), g.viewOriginY);
    } else {
        // A product of two singles is exact in the extended format; the sum
        // is rounded only once, by the conversion.
        const long double mappedX =
            static_cast<long double>(g.lastPointX) * g.scaleX + static_cast<long double>(g.offsetX);
        const long double mappedY =
            static_cast<long double>(g.lastPointY) * g.scaleY + static_cast<long double>(g.offsetY);
        column = AddWrapping(RoundLow32(mappedX), g.viewOriginX);
        row = AddWrapping(RoundLow32(mappedY), g.viewOriginY);
    }
    if (column < g.viewLeft || column > g.viewRight || row < g.viewTop || row > g.viewBottom)
        return;
    Page_StorePixel(page, column, row, colour);
}

void Gfx_PlotPointBackground(float x, float y, uint32_t colour, uint32_t flags)
{
    if (Host_PendingError.load(std::memory_order_relaxed) != 0)
        return;
    if (!(flags & PlotColourGiven)) {
        if (TargetPage.page == nullptr) {
            Host_RaiseError(5);
            return;
        }
        colour = TargetPage.page->backColour;
        flags |= PlotColourGiven;
    }
    Gfx_PlotPoint(x, y, colour, flags);
}

// ---- Reading a live store --------------------------------------------------

static inline uint8_t LoadByte(const uint8_t* p)
{
    return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(std::memory_order_relaxed);
}

static inline uint64_t LoadWord(const uint8_t* p)
{
    return __atomic_load_n(reinterpret_cast<const AliasWord*>(p), __ATOMIC_RELAXED);
}

static inline uint64_t PlainWord(const uint8_t* p)
{
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

// Bytes before the first aligned word of the range.
static inline size_t HeadBytes(const uint8_t* pixels, size_t count)
{
    const size_t head = (0u - reinterpret_cast<uintptr_t>(pixels)) & 7u;
    return head < count ? head : count;
}

bool Page_PixelsEqual(const uint8_t* pixels, const uint8_t* snapshot, size_t count)
{
    size_t i = 0;
    for (const size_t head = HeadBytes(pixels, count); i < head; ++i)
        if (LoadByte(pixels + i) != snapshot[i])
            return false;
    for (; i + 32 <= count; i += 32) {
        const uint64_t differ = (LoadWord(pixels + i) ^ PlainWord(snapshot + i)) |
                                (LoadWord(pixels + i + 8) ^ PlainWord(snapshot + i + 8)) |
                                (LoadWord(pixels + i + 16) ^ PlainWord(snapshot + i + 16)) |
                                (LoadWord(pixels + i + 24) ^ PlainWord(snapshot + i + 24));
        if (differ != 0)
            return false;
    }
    for (; i + 8 <= count; i += 8)
        if (LoadWord(pixels + i) != PlainWord(snapshot + i))
            return false;
    for (; i < count; ++i)
        if (LoadByte(pixels + i) != snapshot[i])
            return false;
    return true;
}

void Page_ReadPixels(const uint8_t* pixels, uint8_t* snapshot, size_t count)
{
    size_t i = 0;
    for (const size_t head = HeadBytes(pixels, count); i < head; ++i)
        snapshot[i] = LoadByte(pixels + i);
    for (; i + 8 <= count; i += 8) {
        const uint64_t word = LoadWord(pixels + i);
        memcpy(snapshot + i, &word, sizeof word);
    }
    for (; i < count; ++i)
        snapshot[i] = LoadByte(pixels + i);
}
