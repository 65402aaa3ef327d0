// Screen modes and screen pages: building the pages of a mode, the current
// visible, target and source pages, and the display-lock handshake that
// keeps the display away while pages are replaced.
#include <cstdlib>
#include <cstring>

#include "graphics/graphics.h"
#include "host/host.h"
#include "platform/platform.h"

PageRef VisiblePage{0, nullptr};
PageRef TargetPage{0, nullptr};
PageRef SourcePage{0, nullptr};
ScreenPageList PageList{nullptr, 0, 0};
std::atomic<uint8_t> StartupPageUntouched{1};

// Page 0 is an image the program made, not one built for a mode.
static bool ScreenIsUserImage = false;
// The page number most recently made the target.
static int32_t lastTargetPageNumber = 0;
static PageRef RefTo(int32_t number)
{
    return number == 0 ? PageRef{0, nullptr} : PageRef{number, &ImageTable[number]};
}

static void SetCurrentPages(int32_t number)
{
    VisiblePage = TargetPage = SourcePage = RefTo(number);
}

void Page_DeriveRefs()
{
    VisiblePage = RefTo(VisiblePage.number);
    TargetPage = RefTo(TargetPage.number);
    SourcePage = RefTo(SourcePage.number);
}

void Gfx_ResetScreen()
{
    free(PageList.entries);
    PageList.entries = static_cast<int32_t*>(calloc(1, sizeof(int32_t)));
    if (PageList.entries == nullptr) {
        Host_RaiseError(502);
        return;
    }
    PageList.pageCount = 1;
    PageList.capacity = 1;
    SetCurrentPages(0);
    StartupPageUntouched.store(1);
    ScreenIsUserImage = false;
    lastTargetPageNumber = 0;
}

// ---- The display lock ------------------------------------------------------

// Whether the display runs on its own and so must be kept off the pages.
static bool DisplayRunsAlone()
{
    return AutoDisplay.load() != 0 && HostThreadsStarted.load() != 0;
}

// Takes the lock once per call of Gfx_Screen. The request is made only on a
// free word; then the display grants it at the start or end of its next
// frame, after its last read of the pages.
static void TakeDisplayLock(bool* held)
{
    if (*held || !DisplayRunsAlone())
        return;
    int32_t expected = 0;
    DisplayLock.compare_exchange_strong(expected, 1);
    while (DisplayLock.load() != 2)
        Plat_Sleep(0);
    *held = true;
}

static void ReleaseDisplayLock(bool held)
{
    if (held)
        DisplayLock.store(0);
}

// ---- Pages -----------------------------------------------------------------

// Makes PageList hold `count` pages; entries past the old count are 0 (the
// storage keeps stale numbers of earlier screens there). False when the
// storage cannot grow.
static bool SetPageCount(int32_t count)
{
    if (count > PageList.capacity) {
        // A fresh zeroed block, not realloc: the untouched tail of a large
        // list then costs no memory.
        int32_t* entries = static_cast<int32_t*>(calloc(static_cast<size_t>(count), sizeof(int32_t)));
        if (entries == nullptr)
            return false;
        memcpy(entries, PageList.entries, static_cast<size_t>(PageList.pageCount) * sizeof(int32_t));
        free(PageList.entries);
        PageList.entries = entries;
        PageList.capacity = count;
    } else if (count > PageList.pageCount) {
        memset(PageList.entries + PageList.pageCount, 0,
               static_cast<size_t>(count - PageList.pageCount) * sizeof(int32_t));
    }
    PageList.pageCount = count;
    return true;
}

// Whether p can name a page: not negative, and one below the largest
// count PageList can hold.
static bool PageNumberValid(int32_t p)
{
    return p >= 0 && p != INT32_MAX;
}

// Page_Ensure's work; false once it has raised an error.
static bool EnsurePage(int32_t p)
{
    if (!PageNumberValid(p)) {
        Host_RaiseError(5);
        return false;
    }
    if (p >= PageList.pageCount && !SetPageCount(p + 1)) {
        Host_RaiseError(7);
        return false;
    }
    if (PageList.entries[p] != 0)
        return true;
    const int32_t first = PageList.entries[0];
    if (first == 0) {
        Host_RaiseError(5);  // no screen to model the page on
        return false;
    }
    const ImagePage* model = &ImageTable[first];
    const uint32_t n = Image_CreateOwned(model->width, model->height, model->modeNumber);
    if (n == 0) {
        Host_RaiseError(7);
        return false;
    }
    model = &ImageTable[first];  // making n may have moved the table
    ImagePage* record = &ImageTable[n];
    if (record->bytesPerPixel != 4) {
        // All pages of a screen share page 0's palette.
        free(record->palette);
        record->flags &= ~OwnsPalette;
        record->palette = model->palette;
    }
    record->flags |= ScreenPage;
    Image_SetFont(model->fontNumber, record);
    PageList.entries[p] = static_cast<int32_t>(n);
    return true;
}

void Page_Ensure(int32_t p)
{
    EnsurePage(p);
}

// Whether Page_Ensure(p) would make an image (and so could move the table).
static bool PageMissing(int32_t p)
{
    return p >= PageList.pageCount || PageList.entries[p] == 0;
}

void Page_ResetColours(ImagePage* record)
{
    record->foreColour = record->modeNumber == 0 ? 7 : 15;
    record->backColour = 0;
    record->drawColour = record->foreColour;
    record->textTopRow = 1;
    record->textBottomRow = Image_TextBottomRow(record);
    record->cursorRow = 1;
}

// Frees every page of the current screen, pages 1, 2, ... first and page 0
// last: the free list hands out page 0's number first, then the last extra
// page's. A program image used as page 0 stays the program's.
static void ReleaseScreenPages()
{
    for (int32_t p = 1; p < PageList.pageCount; ++p) {
        const int32_t n = PageList.entries[p];
        if (n != 0) {
            Image_FreeStores(&ImageTable[n]);
            Image_Release(static_cast<uint32_t>(n));
        }
        PageList.entries[p] = 0;
    }
    const int32_t first = PageList.entries[0];
    if (first != 0) {
        if (ScreenIsUserImage) {
            ImageTable[first].flags &= ~ScreenPage;
        } else {
            Image_FreeStores(&ImageTable[first]);
            Image_Release(static_cast<uint32_t>(first));
        }
    }
    PageList.entries[0] = 0;
    PageList.pageCount = 1;
    ScreenIsUserImage = false;
    // Nothing may name a released record, not even for a moment.
    SetCurrentPages(0);
}

// ---- Building the modes ----------------------------------------------------

struct TextSize {
    int32_t columns;
    int32_t rows;
};

// The text size of the screen whose page 0 is image n (0 by 0 for none).
static TextSize ScreenTextSize(int32_t n)
{
    if (n == 0)
        return {0, 0};
    const ImagePage& page = ImageTable[n];
    if (page.isText)
        return {page.width, page.height};
    const int32_t font = page.fontNumber;
    const bool known = font >= 0 && font < FontTableSize;
    int32_t cellWidth = known ? FontCellWidth[font] : 0;
    int32_t cellHeight = known ? FontCellHeight[font] : 0;
    if (cellWidth == 0)
        cellWidth = 1;
    if (cellHeight == 0)
        cellHeight = 1;
    return {page.width / cellWidth, page.height / cellHeight};
}

static bool BuildTextMode(TextSize previous)
{
    static const struct { int32_t columns, rows, font; } kept[] = {
        {80, 50, 8}, {40, 50, 9}, {80, 43, 8}, {40, 43, 9}, {40, 25, 17},
    };
    TextSize size{80, 25};
    int32_t font = 16;
    for (const auto& k : kept) {
        if (previous.columns == k.columns && previous.rows == k.rows) {
            size = {k.columns, k.rows};
            font = k.font;
        }
    }
    int32_t pageBytes = size.columns * size.rows * 2;
    if (size.columns == 40 && size.rows == 25)
        pageBytes = 2048;
    else if (size.columns == 80 && size.rows == 25)
        pageBytes = 4096;
    int32_t inTextMemory = static_cast<int32_t>(TextMemorySize) / pageBytes;
    if (inTextMemory > 8)
        inTextMemory = 8;

    if (PageList.pageCount <= 7 && !SetPageCount(8))
        return false;
    for (int32_t p = 0; p < 8; ++p) {
        const uint32_t n = p < inTextMemory
                               ? Image_Create(TextMemory + p * pageBytes, size.columns, size.rows, 0)
                               : Image_CreateOwned(size.columns, size.rows, 0);
        if (n == 0) {
            ReleaseScreenPages();
            return false;
        }
        ImagePage* record = &ImageTable[n];
        Image_SetFont(font, record);
        record->flags |= ScreenPage;
        PageList.entries[p] = static_cast<int32_t>(n);
    }
    for (uint32_t i = 0; i < TextMemorySize; i += 2) {
        TextMemory[i] = 32;
        TextMemory[i + 1] = 7;
    }
    SetCurrentPages(PageList.entries[0]);
    return true;
}

static bool BuildMode12(TextSize previous)
{
    const uint32_t n = Image_CreateOwned(640, 480, 12);
    if (n == 0)
        return false;
    ImagePage* record = &ImageTable[n];
    if (previous.columns == 80 && previous.rows == 60)
        Image_SetFont(8, record);
    PageList.entries[0] = static_cast<int32_t>(n);
    record->flags |= ScreenPage;
    SetCurrentPages(static_cast<int32_t>(n));
    return true;
}

static void BuildUserScreen(int32_t n)
{
    PageList.entries[0] = n;
    ImageTable[n].flags |= ScreenPage;
    SetCurrentPages(n);
    ScreenIsUserImage = true;
}

// ---- Page switches ---------------------------------------------------------

// Makes page p (already ensured) the target and source page.
static void SwitchTarget(int32_t p)
{
    const int32_t n = PageList.entries[p];
    if (n == TargetPage.number && n == SourcePage.number)
        return;
    const ImagePage* before = TargetPage.page;
    ImagePage* record = &ImageTable[n];
    TargetPage = SourcePage = RefTo(n);
    Page_ResetColours(record);
    if (p != lastTargetPageNumber) {
        if (!record->isText && before != nullptr && before != record)
            record->graphics = before->graphics;
        lastTargetPageNumber = p;
    }
}

// Makes page p (already ensured) the visible page.
static void SwitchVisible(int32_t p)
{
    const int32_t n = PageList.entries[p];
    if (n == VisiblePage.number)
        return;
    VisiblePage = RefTo(n);
    if (TargetPage.page != nullptr)
        Page_ResetColours(TargetPage.page);
}

// ---- Gfx_Screen ------------------------------------------------------------

// The body of Gfx_Screen; *held says whether it took DisplayLock, which the
// caller releases on every way out.
static void SelectScreen(int32_t mode, int32_t targetPage, int32_t visiblePage, int32_t presentMask,
                         bool* held)
{
    const bool modeGiven = (presentMask & 1) != 0;
    const bool targetGiven = (presentMask & 4) != 0;
    bool visibleGiven = (presentMask & 8) != 0;
    if (StartupPageUntouched.load() != 0 && !(presentMask == 1 && mode == 0))
        StartupPageUntouched.store(0);

    bool modeChange = false;
    bool pageChange = false;
    const int32_t current = PageList.entries[0];
    int32_t userImage = 0;

    if (modeGiven) {
        if (mode < 0) {
            const uint32_t n = 0u - static_cast<uint32_t>(mode);
            if (n >= ImageHandedOut || !ImageTable[n].inUse) {
                Host_RaiseError(258);
                return;
            }
            if (static_cast<int32_t>(n) != current) {
                // Another page of the current screen: releasing the old
                // screen would free the very image to be shown.
                if (ImageTable[n].flags & ScreenPage) {
                    Host_RaiseError(5);
                    return;
                }
                userImage = static_cast<int32_t>(n);
                modeChange = true;
            }
        } else {
            if ((mode >= 3 && mode <= 6) || mode > 13) {
                Host_RaiseError(5);
                return;
            }
            if (mode != 0 && mode != 12) {
                Host_RaiseError(73);  // accepted, but its pages are not built here
                return;
            }
            if (current == 0 || ImageTable[current].modeNumber != mode)
                modeChange = true;
        }
    }

    // Making a page can move ImageTable under the display: lock first.
    const auto ensure = [held](int32_t p) {
        if (p >= 0 && PageMissing(p))
            TakeDisplayLock(held);
        return EnsurePage(p);
    };
    // Both page numbers are checked before anything changes: a bad visible
    // page must not leave behind a target page already made.
    if ((targetGiven && !PageNumberValid(targetPage)) || (visibleGiven && !PageNumberValid(visiblePage))) {
        Host_RaiseError(5);
        return;
    }
    if (targetGiven) {
        if (!visibleGiven) {
            visibleGiven = true;
            visiblePage = targetPage;
        }
        if (!modeChange) {
            if (!ensure(targetPage))
                return;
            const int32_t n = PageList.entries[targetPage];
            if (n != SourcePage.number || n != TargetPage.number)
                pageChange = true;
        }
    }
    if (visibleGiven) {
        if (!modeChange) {
            if (!ensure(visiblePage))
                return;
            if (PageList.entries[visiblePage] != VisiblePage.number)
                pageChange = true;
        }
    }
    if (!modeChange && !pageChange)
        return;  // the current mode and pages again: nothing at all

    TakeDisplayLock(held);
    FrameValid.store(0);

    if (modeGiven && modeChange) {
        const TextSize previous = ScreenTextSize(current);
        if (current != 0)
            ReleaseScreenPages();
        ScreenIsUserImage = false;
        PageList.pageCount = 1;
        PageList.entries[0] = 0;
        bool built = true;
        if (userImage != 0)
            BuildUserScreen(userImage);
        else if (mode == 0)
            built = BuildTextMode(previous);
        else
            built = BuildMode12(previous);
        if (!built) {
            // No screen now, but nothing names a freed record.
            Host_RaiseError(7);
            return;
        }
        TargetPage.page->graphics.drawAngle = 0.0;
        TargetPage.page->graphics.drawScale = 1.0;
        lastTargetPageNumber = 0;
        // The soft-key label line would be redrawn here; it is always off.
    }

    if (targetGiven) {
        if (!ensure(targetPage))
            return;
        SwitchTarget(targetPage);
    }
    if (visibleGiven) {
        if (!ensure(visiblePage))
            return;
        SwitchVisible(visiblePage);
    }
}

void Gfx_Screen(int32_t mode, int32_t ignored1, int32_t targetPage, int32_t visiblePage,
                int32_t ignored2, int32_t presentMask)
{
    (void)ignored1;
    (void)ignored2;
    if (Host_PendingError.load() != 0)
        return;
    bool held = false;
    SelectScreen(mode, targetPage, visiblePage, presentMask, &held);
    ReleaseDisplayLock(held);
}
