// Plotting a point on the target page: the mapped and background forms and
// the pixel store. The unmapped path is inline in graphics.h. Every pixel is
// one relaxed atomic store (byte or 32-bit element), which the display's
// reader of the live page (live_page.cpp) pairs with its relaxed loads.
#include "graphics/graphics.h"
#include "host/host.h"
#include "numeric/numeric.h"

// The rounded value as a signed 32-bit number. False when it lies outside
// that range (NaN and the infinities round to INT64_MIN): the point is then
// dropped, where its low 32 bits alone could name a pixel of the view.
static inline bool Round32(long double value, int32_t* rounded)
{
    const int64_t whole = Num_RoundToInt(value);
    if (whole != static_cast<int32_t>(whole))
        return false;
    *rounded = static_cast<int32_t>(whole);
    return true;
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
        if (!Round32(g.lastPointX, &column) || !Round32(g.lastPointY, &row))
            return;
    } else {
        // A product of two singles is exact in the extended format; the sum
        // is rounded only once, by the conversion.
        const long double mappedX =
            static_cast<long double>(g.lastPointX) * g.scaleX + static_cast<long double>(g.offsetX);
        const long double mappedY =
            static_cast<long double>(g.lastPointY) * g.scaleY + static_cast<long double>(g.offsetY);
        if (!Round32(mappedX, &column) || !Round32(mappedY, &row))
            return;
    }
    column = AddWrapping(column, g.viewOriginX);
    row = AddWrapping(row, g.viewOriginY);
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
