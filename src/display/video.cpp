// The window and its video mode: the start-up set-up (full-screen sizes,
// keyboard settings, icon, caption, pointer), the input-method strip, the
// 32-bit pixel format, and fitting the video mode to the visible page.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "display/display_internal.h"
#include "graphics/graphics.h"
#include "host/host.h"
#include "platform/platform.h"

std::atomic<int32_t> FullScreenRequest{-1};
std::atomic<int32_t> FullScreenToggles{0};

FullScreenModeList FullScreenModes;
int32_t WindowWidth = 0;
int32_t WindowHeight = 0;
int32_t ContentOffsetX = 0;
int32_t ContentOffsetY = 0;
int32_t ContentScaleX = 1;
int32_t ContentScaleY = 1;
SDL_Surface* WindowSurface = nullptr;
uint32_t* RenderTarget = nullptr;
bool ConvertNeeded = false;
uint32_t* ConvertBuffer = nullptr;
size_t ConvertBufferPixels = 0;
bool CursorOwned = false;
bool RelativeMouseGrab = false;
std::atomic<int32_t> MotionSuppress{1};
bool KeyRepeatOn = false;
SDL_Cursor* ArrowCursor = nullptr;
SDL_PixelFormat PixelFormat32;
SDL_Surface* ImeOverlay = nullptr;
std::atomic<int32_t> ImeOverlayState{0};
std::atomic<int32_t> ImeOverlayWidth{0};
uint32_t VideoModesOpened = 0;

// The window's icon, loaded once from the built-in bitmap.
static SDL_Surface* WindowIcon = nullptr;

// The arrow pointer: a black outline, white inside, tip at the top left.
const char* const ArrowPicture[1 + 3 + 32 + 1] = {
    "    32    32        3            1",
    "X c #000000",
    ". c #ffffff",
    "  c None",
    "X                               ",
    "XX                              ",
    "X.X                             ",
    "X..X                            ",
    "X...X                           ",
    "X....X                          ",
    "X.....X                         ",
    "X......X                        ",
    "X.......X                       ",
    "X........X                      ",
    "X.........X                     ",
    "X......XXXXX                    ",
    "X...X..X                        ",
    "X..XX..X                        ",
    "X.X  X..X                       ",
    "XX   X..X                       ",
    "X     X..X                      ",
    "      X..X                      ",
    "       X..X                     ",
    "       X..X                     ",
    "        XX                      ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "0,0",
};

void Video_PointerBits(const char* const* picture, uint8_t data[128], uint8_t mask[128], int* hotX,
                       int* hotY)
{
    memset(data, 0, 128);
    memset(mask, 0, 128);
    // The header and the three colour lines come first; their meaning is
    // fixed ('X' black, '.' white, blank transparent).
    for (int row = 0; row < 32; ++row) {
        const char* line = picture[4 + row];
        for (int col = 0; col < 32 && line[col] != '\0'; ++col) {
            const int byte = row * 4 + col / 8;
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (col % 8));
            if (line[col] == 'X') {
                data[byte] |= bit;
                mask[byte] |= bit;
            } else if (line[col] == '.') {
                mask[byte] |= bit;
            }
        }
    }
    *hotX = 0;
    *hotY = 0;
    if (sscanf(picture[4 + 32], "%d,%d", hotX, hotY) != 2) {
        *hotX = 0;
        *hotY = 0;
    }
}

void Video_ResetState()
{
    FullScreenMode.store(0);
    FullScreenRequest.store(-1);
    FullScreenToggles.store(0);
    FullScreenModes.count = 0;
    WindowWidth = 0;
    WindowHeight = 0;
    ContentOffsetX = ContentOffsetY = 0;
    ContentScaleX = ContentScaleY = 1;
    WindowSurface = nullptr;
    RenderTarget = nullptr;
    ConvertNeeded = false;
    MotionSuppress.store(1);
    VideoModesOpened = 0;
    ImeOverlayState.store(0);
    ImeOverlayWidth.store(0);
}

void Video_Setup()
{
    // "Any size" (-1) gives no list either: full screen then stays off.
    SDL_Rect** modes = SDL_ListModes(nullptr, SDL_FULLSCREEN | SDL_HWSURFACE);
    FullScreenModes.count = 0;
    if (modes != nullptr && modes != reinterpret_cast<SDL_Rect**>(-1)) {
        for (int i = 0; modes[i] != nullptr && FullScreenModes.count < FullScreenModeCapacity; ++i)
            FullScreenModes.sizes[FullScreenModes.count++] = {static_cast<uint16_t>(modes[i]->w), static_cast<uint16_t>(modes[i]->h)};
    }

    SDL_EnableKeyRepeat(500, 30);
    KeyRepeatOn = true;
    SDL_EnableUNICODE(1);

    // The icon must be set before the first video mode is opened. The
    // surface is kept for the whole run; the memory reader is not needed
    // once the bitmap is loaded. A reader is closed, never only freed:
    // under the compatibility library over SDL2, SDL_FreeRW frees the 1.2
    // wrapper and leaves SDL2's own reader behind, which SDL_RWclose
    // frees with it (the classic library's close frees the one object).
    SDL_RWops* reader = SDL_RWFromConstMem(IconBitmap, IconBitmapSize);
    if (WindowIcon == nullptr && reader != nullptr)
        WindowIcon = SDL_LoadBMP_RW(reader, 0);
    if (reader != nullptr)
        SDL_RWclose(reader);
    if (WindowIcon != nullptr)
        SDL_WM_SetIcon(WindowIcon, nullptr);
    SDL_WM_SetCaption("Untitled", nullptr);

    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    MouseQueue.records[0] = {static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 0, 0};
    MouseQueue.head = 0;
    MouseQueue.tail = 0;

    uint8_t data[128];
    uint8_t mask[128];
    int hotX = 0;
    int hotY = 0;
    Video_PointerBits(ArrowPicture, data, mask, &hotX, &hotY);
    ArrowCursor = SDL_CreateCursor(data, mask, 32, 32, hotX, hotY);
    if (ArrowCursor != nullptr)
        SDL_SetCursor(ArrowCursor);
}

bool Video_CreateImeOverlay()
{
    ImeOverlay = SDL_CreateRGBSurface(0, 2048, 32, 32, 0, 0, 0, 0);
    return ImeOverlay != nullptr;
}

bool Video_StartInputMethod()
{
    return true;
}

void Video_TakePixelFormat()
{
    SDL_Surface* surface = SDL_CreateRGBSurface(0, 8, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    if (surface == nullptr)
        return;
    // The palette pointer of a 32-bit format is null, so the copy owns
    // nothing of the surface.
    PixelFormat32 = *surface->format;
    PixelFormat32.palette = nullptr;
    SDL_FreeSurface(surface);
}

void Video_ReleaseCursor()
{
    SDL_ShowCursor(SDL_DISABLE);
    if (ArrowCursor != nullptr)
        SDL_FreeCursor(ArrowCursor);
    ArrowCursor = nullptr;
}

// The page's size in pixels: text pages count cells of their font.
static void PagePixelSize(const ImagePage* page, int32_t* width, int32_t* height)
{
    *width = page->width;
    *height = page->height;
    if (page->modeNumber == 0) {
        const int32_t font = page->fontNumber;
        const bool known = font >= 0 && font < FontTableSize;
        *width *= known ? FontCellWidth[font] : 0;
        *height *= known ? FontCellHeight[font] : 0;
    }
}

static bool SmallPage(int32_t width, int32_t height)
{
    return width <= 512 && height <= 384;
}

ModeCandidates Video_FindCandidates(int32_t pageWidth, int32_t pageHeight)
{
    int32_t searchWidth = pageWidth;
    int32_t searchHeight = pageHeight;
    if (SmallPage(pageWidth, pageHeight)) {
        searchWidth *= 2;
        searchHeight *= 2;
    }
    ModeCandidates found{-1, -1};
    int32_t bestExcess = INT32_MAX;
    int32_t best43Excess = INT32_MAX;
    for (int32_t i = 0; i < FullScreenModes.count; ++i) {
        const int32_t w = FullScreenModes.sizes[i].width;
        const int32_t h = FullScreenModes.sizes[i].height;
        if (w < 640 || w < searchWidth || h < searchHeight)
            continue;
        const int32_t excess = (w - searchWidth) + (h - searchHeight);
        // "<=": among entries of equal excess the later one wins.
        if (excess <= bestExcess) {
            bestExcess = excess;
            found.closest = i;
        }
        if (w / 4 == h / 3 && excess <= best43Excess) {
            best43Excess = excess;
            found.closest43 = i;
        }
    }
    return found;
}

static void ShowPointer(int toggle)
{
    if (!CursorOwned)
        SDL_ShowCursor(toggle);
}

static void LeaveFullScreen(bool* force)
{
    FullScreenMode.store(0);
    *force = true;
    FrameValid.store(0);
    ShowPointer(SDL_ENABLE);
}

static void FinishEntering(int32_t mode, bool* force)
{
    // Where the window stood, for its return (Plat_RestoreWindowPlace).
    if (FullScreenMode.load() == 0)
        Plat_NoteWindowPlace();
    FullScreenMode.store(mode);
    if (RelativeMouseGrab) {
        RelativeMouseGrab = false;
        if (SDL_WM_GrabInput(SDL_GRAB_QUERY) == SDL_GRAB_ON)
            SDL_WM_GrabInput(SDL_GRAB_OFF);
    }
    *force = true;
    FrameValid.store(0);
    ShowPointer(SDL_DISABLE);
}

static void EnterClosest(const ModeCandidates& found, bool* force)
{
    if (found.closest < 0)
        return;
    FinishEntering(1, force);
}

static void EnterClosest43(const ModeCandidates& found, bool* force)
{
    if (found.closest43 < 0 || found.closest43 == found.closest) {
        LeaveFullScreen(force);
        return;
    }
    FinishEntering(2, force);
}

// Acts on a full-screen request or one pending toggle press. Returns the
// request acted on (-1 for none), which the caller answers once the new
// mode is open.
static int32_t DecideFullScreen(const ModeCandidates& found, bool* force)
{
    const int32_t request = FullScreenRequest.load();
    if (request == 0) {
        LeaveFullScreen(force);
    } else if (request == 1) {
        EnterClosest(found, force);
    } else if (request == 2) {
        EnterClosest43(found, force);
    } else if (FullScreenToggles.load() != 0) {
        FullScreenToggles.fetch_sub(1);
        const int32_t mode = FullScreenMode.load();
        if (mode == 0)
            EnterClosest(found, force);
        else if (mode == 1)
            EnterClosest43(found, force);
        else
            LeaveFullScreen(force);
    }
    return request == 0 || request == 1 || request == 2 ? request : -1;
}

// Answers a request once it has been acted on: its requester waits for -1
// and then finds the mode it asked for open. A different request written
// meanwhile stays for the next frame.
static void AnswerRequest(int32_t request)
{
    if (request != -1)
        FullScreenRequest.compare_exchange_strong(request, -1);
}

// Points the mouse ring at the pointer's position after a new video mode:
// older unread records are dropped.
static void ResetMouseQueue()
{
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    const uint32_t buttons = MouseQueue.records[MouseQueue.head].buttons;
    const uint32_t index = (MouseQueue.head + 1) % MouseQueueSize;
    MouseQueue.records[index] = {static_cast<int16_t>(x), static_cast<int16_t>(y), buttons, 0, 0};
    MouseQueue.head = index;
    MouseQueue.tail = index;
}

static bool StandardMasks(const SDL_PixelFormat* format)
{
    return format->Bmask == 0xFF && format->Gmask == 0xFF00 && format->Rmask == 0xFF0000;
}

// Makes ConvertBuffer hold `pixels` zeroed pixels; the store is replaced
// only when its size changes. False when no store can be had.
static bool PrepareConvertBuffer(size_t pixels)
{
    if (pixels != ConvertBufferPixels || ConvertBuffer == nullptr) {
        uint32_t* store = static_cast<uint32_t*>(calloc(pixels, sizeof(uint32_t)));
        if (store == nullptr)
            return false;
        free(ConvertBuffer);
        ConvertBuffer = store;
        ConvertBufferPixels = pixels;
    } else {
        memset(ConvertBuffer, 0, pixels * sizeof(uint32_t));
    }
    return true;
}

static void OpenVideoMode(int32_t width, int32_t height)
{
    WindowWidth = width;
    WindowHeight = height;
    MotionSuppress.store(65536);
    const Uint32 flags = FullScreenMode.load() != 0 ? SDL_FULLSCREEN : 0;
    // What the user sent so far goes into the video layer's queue before
    // the switch throws away the events on its connection.
    Plat_DeliverWindowInput(PlatPump_Now);
    WindowSurface = SDL_SetVideoMode(width, height, 32, flags);
    ++VideoModesOpened;
    ResetMouseQueue();
    MotionSuppress.store(4);
    RenderTarget = nullptr;
    ConvertNeeded = false;
    if (WindowSurface == nullptr) {
        // No window: the next frame tries again, and nothing is drawn
        // meanwhile.
        WindowWidth = 0;
        WindowHeight = 0;
        return;
    }
    // Frames are written as whole rows of WindowWidth pixels; a surface with
    // other masks, or of another size or row length than asked for, gets
    // its frames through the conversion buffer.
    const bool surfaceMatchesPage = StandardMasks(WindowSurface->format) && WindowSurface->w == width &&
                                    WindowSurface->h == height && WindowSurface->pitch == width * 4 &&
                                    WindowSurface->format->BytesPerPixel == 4;
    if (surfaceMatchesPage) {
        RenderTarget = static_cast<uint32_t*>(WindowSurface->pixels);
        return;
    }
    ConvertNeeded = true;
    if (PrepareConvertBuffer(static_cast<size_t>(width) * static_cast<size_t>(height)))
        RenderTarget = ConvertBuffer;
}

// The window size for a page of width x height pixels in the current
// full-screen state, with the placement of the picture in it. `entry` is the
// list entry of that state (unused in a window).
static void PlaceContent(int32_t entry, int32_t* width, int32_t* height)
{
    ContentOffsetX = 0;
    ContentOffsetY = 0;
    ContentScaleX = 1;
    ContentScaleY = 1;
    if (FullScreenMode.load() == 0)
        return;  // a window is never scaled: it has exactly the page's size
    if (SmallPage(*width, *height)) {
        *width *= 2;
        *height *= 2;
        ContentScaleX = 2;
        ContentScaleY = 2;
    }
    const int32_t contentWidth = *width;
    const int32_t contentHeight = *height;
    *width = FullScreenModes.sizes[entry].width;
    *height = FullScreenModes.sizes[entry].height;
    ContentOffsetX = (*width - contentWidth) / 2;
    ContentOffsetY = (*height - contentHeight) / 2;
}

void Video_SyncMode()
{
    const ImagePage* page = VisiblePage.page;
    int32_t pageWidth = 0;
    int32_t pageHeight = 0;
    PagePixelSize(page, &pageWidth, &pageHeight);
    const ModeCandidates found = Video_FindCandidates(pageWidth, pageHeight);

    // Something other than the program ended full screen (a browser's
    // Escape): the window follows, as if asked for.
    if (Plat_TakeScreenLeft() && FullScreenMode.load() != 0) {
        int32_t none = -1;
        FullScreenRequest.compare_exchange_strong(none, 0);
    }

    bool force = false;
    const int32_t request = DecideFullScreen(found, &force);

    // A page that has outgrown every listed size cannot stay in full screen:
    // it goes back to a window of its own size.
    const int32_t mode = FullScreenMode.load();
    const int32_t entry = mode == 1 ? found.closest : found.closest43;
    if (mode != 0 && entry < 0)
        LeaveFullScreen(&force);

    int32_t width = pageWidth;
    int32_t height = pageHeight;
    PlaceContent(entry, &width, &height);

    // A page without pixels (a font of unknown size) opens nothing.
    if (width >= 1 && height >= 1 && (width != WindowWidth || height != WindowHeight || force)) {
        OpenVideoMode(width, height);
        if (WindowSurface == nullptr && FullScreenMode.load() != 0) {
            // The video layer listed a size it will not open: back to a
            // window of the page's size, where the drawing goes on.
            FullScreenMode.store(0);
            width = pageWidth;
            height = pageHeight;
            PlaceContent(entry, &width, &height);
            OpenVideoMode(width, height);
            // Only now: the layer draws its own pointer into the surface of
            // the mode it failed to replace, whose pixels it has freed.
            ShowPointer(SDL_ENABLE);
        }
        // Back in a window: at the place it had before full screen.
        if (FullScreenMode.load() == 0 && WindowSurface != nullptr)
            Plat_RestoreWindowPlace();
    }
    AnswerRequest(request);
}
