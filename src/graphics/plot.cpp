// Plotting a point on the target page: the mapped and background forms and
// the pixel store. The unmapped path is inline in graphics.h. Every pixel is
// one relaxed atomic store (byte or 32-bit element), which the display's
// reader of the live page (live_page.cpp) pairs with its relaxed loads.
#include "graphics/graphics.h"
#include "host/host.h"
#include "numeric/numeric.h"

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
