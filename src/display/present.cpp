// Frame presentation: the visible page turned into window pixels, presented
// only when something changed since the last frame.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "display/display_internal.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "platform/platform.h"

std::atomic<uint32_t> FrameCounter{0};
uint32_t PresentCount = 0;

// The first page snapshot is a single byte that is never freed.
static uint8_t FirstPageSnapshot[1];
ByteSnapshot PageSnapshot{FirstPageSnapshot, 1};
uint32_t PaletteSnapshot[256];
ByteSnapshot CellSnapshot{nullptr, 1};
uint32_t TextPaletteSnapshot[256];
bool CellsRedrawn = false;
int32_t PreviousBlinkPhase = 0;
int32_t PreviousCursorPhase = 0;
int32_t PreviousCursorColumn = -1;
int32_t PreviousCursorRow = -1;

// The value of Host_ProgramParked read before the last compare of a
// paletted page; 0 when that was read as 0. Main thread.
static uint32_t ComparedWhileParked = 0;

void Display_ResetFrames()
{
    ComparedWhileParked = 0;
    FrameCounter.store(0);
    PresentCount = 0;
    memset(PaletteSnapshot, 0, sizeof PaletteSnapshot);
    memset(TextPaletteSnapshot, 0, sizeof TextPaletteSnapshot);
    PreviousBlinkPhase = 0;
    PreviousCursorPhase = 0;
    PreviousCursorColumn = -1;
    PreviousCursorRow = -1;
}

// The text cells as read from the live page this frame, so that the cell
// loop never reads the page twice; replaced only when its size changes.
static ByteSnapshot CellsNow{nullptr, 0};

// Gives a byte store `size` bytes, keeping it when the size is the same.
// False (the store as it was) when the heap cannot supply it.
static bool ResizeStore(ByteSnapshot* store, size_t size, const uint8_t* neverFreed)
{
    if (store->size == size && store->bytes != nullptr)
        return true;
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size));
    if (bytes == nullptr)
        return false;
    if (store->bytes != neverFreed)
        free(store->bytes);
    store->bytes = bytes;
    store->size = size;
    return true;
}

// Grants a pending display-lock request and lets the requester run.
static void GrantDisplayLock()
{
    int32_t requested = 1;
    if (DisplayLock.compare_exchange_strong(requested, 2))
        Plat_Sleep(0);
}

// Whether a picture of width x height page pixels, repeated scaleX x scaleY
// times, fits the window at the content offset.
static bool PictureFits(int32_t width, int32_t height, int32_t scaleX, int32_t scaleY)
{
    return ContentOffsetX >= 0 && ContentOffsetY >= 0 &&
           ContentOffsetX + width * scaleX <= WindowWidth && ContentOffsetY + height * scaleY <= WindowHeight;
}

// ---- Paletted pages --------------------------------------------------------

// Returns whether the frame is to be presented.
static bool DrawPaletted(const ImagePage* page)
{
    // Mode 10's two-phase blinking palette would be refreshed here; this
    // system builds no mode 10 page.
    if (page->pixels == nullptr || page->palette == nullptr)
        return false;
    const size_t n = size_t{page->width} * page->height;
    const size_t entries = page->bitsPerPixel >= 8 ? 256 : size_t{1} << page->bitsPerPixel;

    // Read before the page: what the program thread wrote before it parked
    // is visible to the compare, and while it stays parked with the same
    // value no thread writes the page or its palette, so a compare already
    // made during this wait holds.
    const uint32_t parked = Host_ProgramParked.load(std::memory_order_acquire);
    bool changed;
    if (n != PageSnapshot.size) {
        if (!ResizeStore(&PageSnapshot, n, FirstPageSnapshot))
            return false;  // no store: this frame is skipped, the next retries
        changed = true;
    } else if (parked != 0 && parked == ComparedWhileParked) {
        changed = FrameValid.load() == 0;
    } else {
        // The first difference decides; the live page is read race-free.
        changed = !Page_PixelsEqual(page->pixels, PageSnapshot.bytes, n) ||
                  memcmp(page->palette, PaletteSnapshot, entries * sizeof(uint32_t)) != 0 ||
                  FrameValid.load() == 0;
    }
    ComparedWhileParked = parked;
    if (!changed)
        return ImeOverlayState.load() == 1;  // RenderTarget still holds the frame

    Page_ReadPixels(page->pixels, PageSnapshot.bytes, n);
    memcpy(PaletteSnapshot, page->palette, entries * sizeof(uint32_t));

    const int32_t width = page->width;
    const int32_t height = page->height;
    if (!PictureFits(width, height, ContentScaleX, ContentScaleY))
        return false;
    // Only the snapshots are read from here on: one palette, one read of
    // every pixel.
    uint32_t* dst = RenderTarget + size_t(ContentOffsetY) * WindowWidth + ContentOffsetX;
    const uint8_t* src = PageSnapshot.bytes;
    const size_t rowPixels = size_t(width) * ContentScaleX;
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* row = dst;
        if (ContentScaleX == 1) {
            for (int32_t x = 0; x < width; ++x)
                *dst++ = PaletteSnapshot[src[x]];
        } else {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t colour = PaletteSnapshot[src[x]];
                for (int32_t k = 0; k < ContentScaleX; ++k)
                    *dst++ = colour;
            }
        }
        src += width;
        dst += WindowWidth - rowPixels;
        if (ContentScaleY == 2) {
            memcpy(dst, row, rowPixels * sizeof(uint32_t));
            dst += WindowWidth;
        }
    }
    return true;
}

// ---- 32-bit pages ----------------------------------------------------------

// Rows copied as they are, with the same repetition; always presented. No
// page of this system has 32 bits a pixel.
static bool DrawTrueColour(const ImagePage* page)
{
    if (page->pixels == nullptr)
        return false;
    const int32_t width = page->width;
    const int32_t height = page->height;
    if (!PictureFits(width, height, ContentScaleX, ContentScaleY))
        return true;
    uint32_t* dst = RenderTarget + size_t(ContentOffsetY) * WindowWidth + ContentOffsetX;
    const size_t rowBytes = size_t(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = page->pixels + size_t(y) * rowBytes;
        if (ContentScaleX == 1) {
            Page_ReadPixels(src, reinterpret_cast<uint8_t*>(dst), rowBytes);
        } else {
            // Read into the right half of the row, then spread it from the
            // left: every pixel is written only after it has been read.
            Page_ReadPixels(src, reinterpret_cast<uint8_t*>(dst + width), rowBytes);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t colour = dst[width + x];
                dst[2 * x] = colour;
                dst[2 * x + 1] = colour;
            }
        }
        const size_t rowPixels = size_t(width) * ContentScaleX;
        if (ContentScaleY == 2)
            memcpy(dst + WindowWidth, dst, rowPixels * sizeof(uint32_t));
        dst += size_t(WindowWidth) * ContentScaleY;
    }
    return true;
}

// ---- Text pages ------------------------------------------------------------

struct GlyphSource {
    const uint8_t* table;  // null: no built-in glyphs for this font
    size_t glyphBytes;     // bytes from one glyph to the next
    size_t firstByte;      // where the used rows start
    bool doubleWidth;      // every glyph byte covers two window pixels
};

static GlyphSource GlyphsOfFont(int32_t font)
{
    switch (font) {
    case 8: return {GlyphTable8, 64, 0, false};
    case 9: return {GlyphTable8, 64, 0, true};
    case 14: return {GlyphTable16, 128, 8, false};
    case 15: return {GlyphTable16, 128, 8, true};
    case 16: return {GlyphTable16, 128, 0, false};
    case 17: return {GlyphTable16, 128, 0, true};
    default: return {nullptr, 0, 0, false};  // loaded fonts are not drawn here
    }
}

static void DrawCell(const ImagePage* page, const GlyphSource& glyphs, int32_t fw, int32_t fh, int32_t c,
                     int32_t r, uint8_t ch, uint8_t at, int32_t bp, bool cursorHere)
{
    uint32_t f = at & 15u;
    const uint32_t b = (at >> 4) & 7u;
    if ((at & 0x80) != 0 && bp == 1)
        f = b;  // blinking text is invisible in blink phase 1
    const uint32_t fore = page->palette[f];
    const uint32_t back = page->palette[b];
    uint32_t* cell = RenderTarget + size_t(ContentOffsetY + r * fh) * WindowWidth + ContentOffsetX + c * fw;
    const uint8_t* glyph = glyphs.table + size_t(ch) * glyphs.glyphBytes + glyphs.firstByte;
    for (int32_t y = 0; y < fh; ++y) {
        uint32_t* dst = cell + size_t(y) * WindowWidth;
        const uint8_t* row = glyph + size_t(y) * 8;
        for (int32_t x = 0; x < fw; ++x)
            dst[x] = row[glyphs.doubleWidth ? x / 2 : x] != 0 ? fore : back;
    }
    if (cursorHere) {
        // The cursor covers its lines of the cell, top line first.
        const int32_t first = page->cursorFirstLine;
        const int32_t last = page->cursorLastLine < fh ? page->cursorLastLine : fh - 1;
        const uint32_t colour = page->palette[at & 15u];
        for (int32_t y = first; y <= last; ++y)
            for (int32_t x = 0; x < fw; ++x)
                cell[size_t(y) * WindowWidth + x] = colour;
    }
}

static bool DrawText(const ImagePage* page)
{
    const int32_t font = page->fontNumber;
    const bool known = font >= 0 && font < FontTableSize;
    const int32_t fw = known ? FontCellWidth[font] : 0;
    const int32_t fh = known ? FontCellHeight[font] : 0;
    const int32_t width = page->width;
    const int32_t height = page->height;
    const size_t n = size_t(width) * height * 2;
    if (page->pixels == nullptr || page->palette == nullptr)
        return false;
    // A new snapshot store holds nothing presented: every cell is drawn.
    const bool freshSnapshot = CellSnapshot.size != n || CellSnapshot.bytes == nullptr;
    if (!ResizeStore(&CellSnapshot, n, nullptr) || !ResizeStore(&CellsNow, n, nullptr))
        return false;

    int32_t reuse = FrameValid.load() != 0 && !freshSnapshot ? 1 : 0;
    if (reuse == 0) {
        memcpy(TextPaletteSnapshot, page->palette, sizeof TextPaletteSnapshot);
    } else if (memcmp(TextPaletteSnapshot, page->palette, sizeof TextPaletteSnapshot) != 0) {
        memcpy(TextPaletteSnapshot, page->palette, sizeof TextPaletteSnapshot);
        reuse = 0;
    }

    const int32_t cx = page->cursorColumn - 1;
    const int32_t cy = page->cursorRow - 1;
    const uint32_t counter = FrameCounter.load();
    const int32_t cp = (counter >> 2) & 1;
    const int32_t bp = (counter >> 3) & 1;
    CellsRedrawn = false;

    const GlyphSource glyphs = GlyphsOfFont(font);
    const bool drawable = glyphs.table != nullptr && PictureFits(width * fw, height * fh, 1, 1);
    Page_ReadPixels(page->pixels, CellsNow.bytes, n);
    const bool cursorLeft = cx != PreviousCursorColumn || cy != PreviousCursorRow;
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const size_t i = (size_t(r) * width + c) * 2;
            const uint8_t ch = CellsNow.bytes[i];
            const uint8_t at = CellsNow.bytes[i + 1];
            const bool isCursor = c == cx && r == cy;
            const bool skip = reuse == 1 && ch == CellSnapshot.bytes[i] && at == CellSnapshot.bytes[i + 1] &&
                              ((at & 0x80) == 0 || bp == PreviousBlinkPhase) &&
                              !(isCursor && cp != PreviousCursorPhase) &&
                              !(c == PreviousCursorColumn && r == PreviousCursorRow && cursorLeft);
            if (skip)
                continue;
            CellsRedrawn = true;
            CellSnapshot.bytes[i] = ch;
            CellSnapshot.bytes[i + 1] = at;
            if (drawable)
                DrawCell(page, glyphs, fw, fh, c, r, ch, at, bp, page->cursorVisible != 0 && cp == 1 && isCursor);
        }
    }
    PreviousBlinkPhase = bp;
    PreviousCursorPhase = cp;
    PreviousCursorColumn = cx;
    PreviousCursorRow = cy;
    FrameValid.store(1);
    return CellsRedrawn;
}

// ---- Presenting ------------------------------------------------------------

// The bits each 8-bit level of a channel becomes under `mask`: the level
// scaled to the channel's width, rounded, and shifted into place. A deep
// channel (10 bits on a 30-bit screen) keeps the full range, so 0xFF stays
// the brightest level and not a quarter of it.
static void ChannelLevels(Uint32 mask, Uint32 levels[256])
{
    const int shift = mask == 0 ? 0 : std::countr_zero(mask);
    const uint64_t top = mask >> shift;  // (1 << width) - 1 for a mask of contiguous bits
    for (uint32_t level = 0; level < 256; ++level)
        levels[level] = static_cast<Uint32>(((level * top + 127) / 255) << shift) & mask;
}

// A surface pixel of 2, 3 or 4 bytes as the number its masks apply to: the
// machine's byte order for whole 16- and 32-bit words, the video layer's
// byte order for three bytes.
static Uint32 LoadPixel(const uint8_t* at, int bytes)
{
    if (bytes == 2) {
        Uint16 word;
        memcpy(&word, at, sizeof word);
        return word;
    }
    if (bytes == 3) {
        if (SDL_BYTEORDER == SDL_LIL_ENDIAN)
            return Uint32(at[0]) | Uint32(at[1]) << 8 | Uint32(at[2]) << 16;
        return Uint32(at[2]) | Uint32(at[1]) << 8 | Uint32(at[0]) << 16;
    }
    Uint32 word;
    memcpy(&word, at, sizeof word);
    return word;
}

static void StorePixel(uint8_t* at, int bytes, Uint32 pixel)
{
    if (bytes == 2) {
        const Uint16 word = static_cast<Uint16>(pixel);
        memcpy(at, &word, sizeof word);
    } else if (bytes == 3) {
        const int low = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0 : 2;
        at[low] = static_cast<uint8_t>(pixel);
        at[1] = static_cast<uint8_t>(pixel >> 8);
        at[2 - low] = static_cast<uint8_t>(pixel >> 16);
    } else {
        memcpy(at, &pixel, sizeof pixel);
    }
}

void Display_ReorderChannels(const uint32_t* frame, int32_t width, int32_t height, SDL_Surface* surface)
{
    const SDL_PixelFormat* format = surface->format;
    const int bytes = format->BytesPerPixel;
    if (bytes < 2 || bytes > 4)
        return;
    Uint32 red[256];
    Uint32 green[256];
    Uint32 blue[256];
    ChannelLevels(format->Rmask, red);
    ChannelLevels(format->Gmask, green);
    ChannelLevels(format->Bmask, blue);
    const Uint32 kept = ~(format->Rmask | format->Gmask | format->Bmask);
    const int32_t rows = height < surface->h ? height : surface->h;
    const int32_t columns = width < surface->w ? width : surface->w;
    for (int32_t y = 0; y < rows; ++y) {
        const uint32_t* src = frame + size_t(y) * width;
        uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch;
        for (int32_t x = 0; x < columns; ++x, dst += bytes) {
            const uint32_t colour = src[x];
            const Uint32 placed = red[(colour >> 16) & 0xFF] | green[(colour >> 8) & 0xFF] | blue[colour & 0xFF];
            // Bits outside the three masks keep what they held.
            StorePixel(dst, bytes, (LoadPixel(dst, bytes) & kept) | placed);
        }
    }
}

// Sets every pixel of the surface (and of the conversion buffer) to 0.
static void ClearWindow()
{
    const int32_t rows = WindowHeight < WindowSurface->h ? WindowHeight : WindowSurface->h;
    const int32_t columns = WindowWidth < WindowSurface->w ? WindowWidth : WindowSurface->w;
    for (int32_t y = 0; y < rows; ++y)
        memset(static_cast<uint8_t*>(WindowSurface->pixels) + size_t(y) * WindowSurface->pitch, 0,
               size_t(columns) * WindowSurface->format->BytesPerPixel);
    if (ConvertNeeded)
        memset(ConvertBuffer, 0, ConvertBufferPixels * sizeof(uint32_t));
}

// Copies the composition strip into the top right corner.
static void BlitImeStrip()
{
    if (ImeOverlay == nullptr)
        return;
    const int32_t stripWidth = ImeOverlayWidth.load();
    SDL_Rect source{0, 0, static_cast<Uint16>(stripWidth), 32};
    SDL_Rect target{static_cast<Sint16>(WindowSurface->w - stripWidth), 0, static_cast<Uint16>(stripWidth), 32};
    SDL_UpperBlit(ImeOverlay, &source, WindowSurface, &target);
}

static void DrawFrame()
{
    Video_SyncMode();
    if (WindowSurface == nullptr || RenderTarget == nullptr)
        return;  // no window to draw into (the video mode could not be opened)

    const bool mustLock = SDL_MUSTLOCK(WindowSurface);
    if (mustLock && SDL_LockSurface(WindowSurface) < 0)
        return;
    if (FrameValid.load() == 0)
        ClearWindow();
    const ImagePage* page = VisiblePage.page;
    bool present;
    if (page->modeNumber == 0)
        present = DrawText(page);
    else if (page->bitsPerPixel == 32)
        present = DrawTrueColour(page);
    else
        present = DrawPaletted(page);
    if (present && ConvertNeeded)
        Display_ReorderChannels(ConvertBuffer, WindowWidth, WindowHeight, WindowSurface);
    if (mustLock)
        SDL_UnlockSurface(WindowSurface);
    if (!present)
        return;

    const bool stripShown = ImeOverlayState.load() == 1;
    if (stripShown)
        BlitImeStrip();
    SDL_UpdateRect(WindowSurface, 0, 0, 0, 0);
    ++PresentCount;
    // While the strip is shown every frame draws everything again.
    FrameValid.store(stripShown ? 0 : 1);
}

void Display_Update()
{
    FrameCounter.fetch_add(1);
    GrantDisplayLock();
    // The lock word is read before the page: while it is not 0 the pages may
    // be being replaced.
    if (DisplayLock.load() == 0 && VisiblePage.number != 0 && VisiblePage.page != nullptr)
        DrawFrame();
    GrantDisplayLock();
    int32_t switching = -1;
    AutoDisplay.compare_exchange_strong(switching, 0);
}
