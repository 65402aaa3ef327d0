// Graphics pages: image records and their table, the default palette and
// font cell sizes, the text memory, the screen modes that build the screen
// pages, and plotting a point.
//
// The tables and records belong to "the pages' thread": the main thread
// during start-up, before the worker threads exist, and the program thread
// once it runs. The display reads the visible page on the main thread; it is
// kept away by DisplayLock (host.h) whenever pages are replaced or the image
// table may move (Gfx_Screen, Page_Ensure).
//
// The pixel store of a page is written by the program thread (plotting) while
// the display reads it on the main thread; both sides go through atomic
// accesses (Gfx_PutPixel's stores, Page_ReadPixels' loads), so a frame sees
// every pixel either before or after its store and nothing ever waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/compiler.h"
#include "host/host.h"
#include "numeric/numeric.h"

// ---- Image records ---------------------------------------------------------

enum PageMapping : uint8_t { MapNone = 0, MapView = 1, MapWindow = 2 };

// Bits of ImagePage::flags.
constexpr uint32_t OwnsPalette = 1u << 0;
constexpr uint32_t ScreenPage = 1u << 1;
constexpr uint32_t OwnsPixels = 1u << 2;

// The graphics state of a page, copied whole to a new target page.
struct PageGraphicsState {
    int32_t viewLeft, viewTop, viewRight, viewBottom;
    int32_t viewOriginX, viewOriginY;
    float lastPointX, lastPointY;  // the graphics cursor
    uint8_t mapping;               // PageMapping
    float scaleX, scaleY;
    float offsetX, offsetY;
    float windowLeft, windowTop, windowRight, windowBottom;
    double drawAngle;
    double drawScale;
};

// One drawable image or screen page. A free record is all zeros.
struct ImagePage {
    uint8_t inUse;
    uint8_t isText;
    uint16_t width;   // pixels; columns on a text page
    uint16_t height;  // pixels; rows on a text page
    uint8_t bytesPerPixel;
    uint8_t bitsPerPixel;
    uint32_t colourMask;
    uint16_t modeNumber;  // 0 = text
    uint32_t foreColour;
    uint32_t backColour;
    uint32_t drawColour;
    int32_t fontNumber;
    int16_t textTopRow;
    int16_t textBottomRow;
    int16_t cursorColumn;
    int16_t cursorRow;
    uint8_t cursorVisible;
    uint8_t cursorFirstLine;
    uint8_t cursorLastLine;
    uint8_t* pixels;  // row-major; a text cell is (character, attribute)
    uint32_t flags;   // OwnsPalette | ScreenPage | OwnsPixels
    uint32_t* palette;  // 256 entries 0xAARRGGBB
    int32_t transparentColour;
    uint8_t blendDisabled;
    uint8_t wrapPending;
    uint8_t textDrawMode;
    PageGraphicsState graphics;
};

// The image table: records indexed by image number, growing by 4096 zeroed
// records (it may move when it grows). Storage is never freed. Numbers 0 and
// 1 are reserved. Pages' thread.
extern ImagePage* ImageTable;
extern uint32_t ImageCapacity;   // records in the table
extern uint32_t ImageHandedOut;  // numbers ever handed out

// The stack of released numbers; the last released is handed out first.
// Pages' thread.
extern uint32_t* ImageFreeList;
extern uint32_t ImageFreeCapacity;
extern uint32_t ImageFreeCount;

// The standard VGA default 256-colour palette, 0xFFRRGGBB. Built at
// start-up, read-only afterwards.
extern uint32_t DefaultPalette[256];

// Cell sizes of the built-in fonts by font number (8, 9, 14, 15, 16, 17);
// other entries 0. Filled by Gfx_InitTables, read-only afterwards.
constexpr int32_t FontTableSize = 32;
extern int32_t FontCellWidth[FontTableSize];
extern int32_t FontCellHeight[FontTableSize];

// 65,536 bytes at offset 0xB8000 of the PC memory image, holding the first
// text pages. Written by the pages' thread.
constexpr uint32_t TextMemoryOffset = 0xB8000;
constexpr uint32_t TextMemorySize = 65536;
extern uint8_t* const TextMemory;

// Prepares the tables at start-up: fills the font cell sizes, clears the
// image table (4096 records) and free list, resets the screen state
// (Gfx_ResetScreen), takes numbers 0 and 1 and marks both not in use. Main
// thread, before any other call of this header. A later call starts over:
// it frees the stores of every live image and the old tables first, so it
// may only run while no other thread reads pages (tests). Raises critical
// error 502 (503) when the table (free list) cannot be had.
void Gfx_InitTables();

// Builds DefaultPalette (each 6-bit component c becomes round(c * 255 / 63)).
// Main thread, at start-up. Cannot fail.
void Gfx_BuildDefaultPalette();

// The Image_* operations are internal constructors: they report failure by
// returning 0 and raise no run-time error of their own; only a table that
// cannot grow is a critical error (box, then exit status 102). All of them run on the
// pages' thread; one that may grow ImageTable (Image_Allocate, Image_Create,
// Image_CreateOwned) is called with DisplayLock held while the display runs.

// Hands out an image number with a zeroed record marked inUse; the table
// may move (the current pages' references are derived again). Raises
// critical error 502 when the table cannot grow.
uint32_t Image_Allocate();
// Frees number n (clears its record; frees no store). Returns 1 when n named
// a live image, 0 otherwise. Raises critical error 503 when the free list
// cannot grow.
int32_t Image_Release(uint32_t n);
// Makes an image over `memory` (may be null). Returns its number, or 0 for a
// width or height below 1 or above 65,535, for a mode other than 0 (text) and
// 12 (the only kinds of page this system builds), or when no palette store
// can be had (nothing is left allocated then).
uint32_t Image_Create(uint8_t* memory, int32_t width, int32_t height, int32_t mode);
// Makes an image with a pixel store of its own (zeros; 0x0720 cells on a text
// page), with at least one spare byte past the pixels (no pixel: the
// pattern's whole passes store the points off the page there), rounded up
// to whole 8-byte words for the display's word reads.
// Returns its number, or 0 as Image_Create does or when the store cannot be
// had (nothing is left allocated then).
uint32_t Image_CreateOwned(int32_t width, int32_t height, int32_t mode);
// Copies DefaultPalette entries 0-15 into the record's palette (modes 0, 12);
// nothing for a page without a palette or of four bytes a pixel.
void Image_InstallPalette(ImagePage* record);
// Sets the font and resets the text cursor and text area. Any number is
// taken (an unknown font has no cell size). Returns 1.
int32_t Image_SetFont(int32_t font, ImagePage* record);
// The last row of the record's scrolling text area: rows - 1 (at least 1),
// rows being the height on a text page and height / cell height of the font
// on a graphics page (a font without a known cell height counts as 1 pixel).
// Pure; any thread that may read the record.
int16_t Image_TextBottomRow(const ImagePage* record);
// Frees the pixel store and the palette where the record owns them, clears
// OwnsPixels and OwnsPalette and both references. The record stays in use.
// Cannot fail.
void Image_FreeStores(ImagePage* record);

// ---- Screen pages ----------------------------------------------------------

// A current page: an image number with a direct reference to its record,
// derived again whenever ImageTable moves. Written by the pages' thread
// (under DisplayLock while the display runs); the display reads VisiblePage
// on the main thread while the lock is free.
struct PageRef {
    int32_t number;
    ImagePage* page;
};

extern PageRef VisiblePage;  // what the display shows
extern PageRef TargetPage;   // what drawing writes to
extern PageRef SourcePage;   // what pixel reads come from

// Image numbers by screen page number; 0 = no page yet. Pages' thread.
struct ScreenPageList {
    int32_t* entries;
    int32_t pageCount;
    int32_t capacity;
};
extern ScreenPageList PageList;

// The start-up text screen has not been replaced. Set by start-up (and
// Gfx_ResetScreen), cleared by Gfx_Screen; pages' thread.
extern std::atomic<uint8_t> StartupPageUntouched;

// Selects a screen mode and/or the target and visible pages. The mask says
// which arguments are given: bit 0 mode, bit 2 target page, bit 3 visible
// page. Raises 5 for a bad mode or page number, and for a mode -n naming a
// page of the current screen other than page 0; 258 for a mode -n naming no
// live image; 73 for an accepted mode this system does not build (1, 2,
// 7-11, 13), leaving the screen as it was: the mode and both page numbers
// are checked before anything changes. Returns at once, changing
// nothing, while an error is pending.
// When the pages of a new mode cannot be had (out of memory) it raises 7 and
// leaves no screen: PageList[0] is 0 and VisiblePage, TargetPage and
// SourcePage are empty (number 0, no record); the display shows nothing
// then, plotting raises 5, and a later mode selection builds afresh. A page
// that Page_Ensure cannot make raises 7 too and leaves the current pages.
// Takes DisplayLock around every change the display could see once the
// threads run (AutoDisplay not 0 and HostThreadsStarted set): mode changes,
// page switches and pages made for them; releases it on every return after
// taking it. Main thread at start-up, program thread afterwards.
void Gfx_Screen(int32_t mode, int32_t ignored1, int32_t targetPage, int32_t visiblePage,
                int32_t ignored2, int32_t presentMask);

// Makes sure screen page p (not negative) has an image: a new page is made
// like page 0's image and shares its palette. Raises 5 for a negative p, for
// p = 2^31 - 1 or when there is no screen to model the page on, and 7 when
// the page cannot be made. The caller holds DisplayLock while the display
// runs (a new image may move ImageTable). Program thread (main thread at
// start-up).
void Page_Ensure(int32_t p);

// Resets a page's colours to the defaults of its mode (foreColour,
// backColour and drawColour as Image_Create gives them), its text area and
// its text cursor row. Pages' thread; cannot fail.
void Page_ResetColours(ImagePage* record);

// Derives the references of VisiblePage, TargetPage and SourcePage from
// their numbers again; called whenever ImageTable moves. Pages' thread;
// cannot fail.
void Page_DeriveRefs();

// Back to no screen: PageList with one entry 0, the three current pages
// empty, StartupPageUntouched set, no program image as the screen, page 0
// the last target. Frees nothing but the old PageList storage. Raises
// critical error 502 when the new list cannot be had. Called by
// Gfx_InitTables; main thread.
void Gfx_ResetScreen();

// ---- Plotting --------------------------------------------------------------

// Bits of Gfx_PlotPoint's flags.
constexpr uint32_t PlotRelative = 1u << 0;   // x, y are offsets from the cursor
constexpr uint32_t PlotColourGiven = 1u << 1;

// Sets one pixel of TargetPage: records the graphics cursor, maps it to a
// pixel, drops it off the page and stores the colour masked to the page's
// bits. Raises 5 on a text page or when there is no target page; does
// nothing while an error is pending. Program thread; no allocation, no lock.
// Always inline, since the pattern plots eight points a pass and its fast
// build must round with its own instructions: the unmapped path is all
// here, the view and window mappings are out of line.
SCATTER_ALWAYS_INLINE void Gfx_PlotPoint(float x, float y, uint32_t colour, uint32_t flags);

// The rest of Gfx_PlotPoint on a page with a view or window mapping, once
// the cursor and drawColour are set. Program thread.
void Gfx_PlotMapped(ImagePage* page, uint32_t colour);

// Gfx_PlotPoint with the background colour as the default colour; raises 5
// when there is no target page. Program thread.
void Gfx_PlotPointBackground(float x, float y, uint32_t colour, uint32_t flags);

// Stores a colour at a pixel of TargetPage that lies on the page. Tests
// nothing. One byte a pixel: colour AND colourMask, with a relaxed atomic
// byte store. Four bytes a pixel with blendDisabled: the colour as it is;
// the blending store of other four-byte pages is not built (no such page can
// be made here) and stores nothing. Program thread.
void Gfx_PutPixel(int32_t column, int32_t row, uint32_t colour);

// The store of a pixel of a page of one byte a pixel, at the index column +
// row * width that the caller has found to lie on the page; the byte is
// the colour already masked to the page's bits. A relaxed atomic store, like
// every store the display may be reading. Program thread.
SCATTER_ALWAYS_INLINE void Page_StoreByte(uint8_t* pixels, uint32_t index, uint8_t value)
{
    __atomic_store_n(pixels + index, value, __ATOMIC_RELAXED);
}

// Gfx_PutPixel on a given page. Program thread.
SCATTER_ALWAYS_INLINE void Page_StorePixel(ImagePage* page, int32_t column, int32_t row, uint32_t colour)
{
    // Below 2^32: both factors lie on the page.
    const uint32_t index = static_cast<uint32_t>(column) + static_cast<uint32_t>(row) * page->width;
    if (SCATTER_LIKELY(page->bytesPerPixel == 1)) {
        Page_StoreByte(page->pixels, index, static_cast<uint8_t>(colour & page->colourMask));
    } else if (page->bytesPerPixel == 4 && page->blendDisabled) {
        typedef uint32_t SCATTER_MAY_ALIAS AliasElement;
        __atomic_store_n(reinterpret_cast<AliasElement*>(page->pixels + static_cast<size_t>(index) * 4), colour, __ATOMIC_RELAXED);
    }
}

SCATTER_ALWAYS_INLINE void Gfx_PlotPoint(float x, float y, uint32_t colour, uint32_t flags)
{
    if (Host_PendingError.load(std::memory_order_relaxed) != 0)
        return;
    ImagePage* page = TargetPage.page;
    if (page == nullptr || page->modeNumber == 0) {
        Host_RaiseError(5);
        return;
    }
    PageGraphicsState& g = page->graphics;
    if (flags & PlotRelative) {
        g.lastPointX = g.lastPointX + x;
        g.lastPointY = g.lastPointY + y;
    } else {
        g.lastPointX = x;
        g.lastPointY = y;
    }
    if (!(flags & PlotColourGiven))
        colour = page->foreColour;
    page->drawColour = colour;
    if (g.mapping == MapView || g.mapping == MapWindow) {
        Gfx_PlotMapped(page, colour);
        return;
    }
    // The column is tested before the row is rounded. The whole rounded
    // value is compared, seen unsigned: a negative value lies above any
    // width or height (both below 2^16), and so does one beyond the 32-bit
    // range (NaN and the infinities round to INT64_MIN), whose low 32 bits
    // alone could name a pixel of the page. One comparison tests both ends.
    const uint64_t column = static_cast<uint64_t>(Num_RoundSingleToInt(g.lastPointX));
    if (column >= static_cast<uint64_t>(page->width))
        return;
    const uint64_t row = static_cast<uint64_t>(Num_RoundSingleToInt(g.lastPointY));
    if (row >= static_cast<uint64_t>(page->height))
        return;
    Page_StorePixel(page, static_cast<int32_t>(column), static_cast<int32_t>(row), colour);
}

// ---- Reading a live page from another thread -------------------------------

// Reads `count` bytes of a page's pixel store while the program thread may be
// plotting into it, and returns whether they equal `snapshot`. Loads whole
// aligned 8-byte words with relaxed atomics (single bytes at unaligned
// edges), never touching a byte outside the range. Any thread.
bool Page_PixelsEqual(const uint8_t* pixels, const uint8_t* snapshot, size_t count);

// Page_PixelsEqual in the form for `level`, which the processor must have
// (from x86-64-v3 on, 32-byte loads); Page_PixelsEqual takes the one for
// Compiler_CpuLevel(). Any thread.
bool Page_PixelsEqualFor(CompilerCpuLevel level, const uint8_t* pixels, const uint8_t* snapshot, size_t count);

// Copies `count` bytes of a live pixel store into `snapshot`. Any thread.
void Page_ReadPixels(const uint8_t* pixels, uint8_t* snapshot, size_t count);
