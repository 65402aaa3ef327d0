// The display's own state with the video layer's types: what the window,
// the frame presentation and the event pump share among themselves, and
// what the display's tests look at. Only src/display and its tests include
// this header.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "display/display.h"

// ---- Window and video mode -------------------------------------------------

struct ScreenSize {
    uint16_t width;
    uint16_t height;
};

// Full-screen sizes the video layer listed at start-up, in its order.
constexpr int32_t FullScreenModeCapacity = 256;
struct FullScreenModeList {
    ScreenSize sizes[FullScreenModeCapacity];
    int32_t count;
};
extern FullScreenModeList FullScreenModes;

extern int32_t WindowWidth;   // size of the current video mode; 0 = none yet
extern int32_t WindowHeight;
extern int32_t ContentOffsetX;  // window pixel where the page picture starts
extern int32_t ContentOffsetY;
extern int32_t ContentScaleX;  // times each page pixel is repeated (1 or 2)
extern int32_t ContentScaleY;
extern SDL_Surface* WindowSurface;  // what SDL_SetVideoMode returned last
// Where frames are drawn: the surface's pixels, or ConvertBuffer. Null while
// there is no usable surface.
extern uint32_t* RenderTarget;
// Frames are drawn into ConvertBuffer and copied into the surface: its
// channel masks are not the standard ones, or its rows are not exactly
// WindowWidth pixels long.
extern bool ConvertNeeded;
extern uint32_t* ConvertBuffer;  // WindowWidth x WindowHeight, 0x00RRGGBB
extern size_t ConvertBufferPixels;
extern bool CursorOwned;
extern bool RelativeMouseGrab;
// The next this-many motion events carry no relative movement.
extern std::atomic<int32_t> MotionSuppress;
extern bool KeyRepeatOn;
extern SDL_Cursor* ArrowCursor;
extern SDL_PixelFormat PixelFormat32;
extern SDL_Surface* ImeOverlay;
// 0 no composition; 1 strip shown; 2 composition ended (3 and back to 0
// through the next key-down and key-up). Set by the input-method support.
extern std::atomic<int32_t> ImeOverlayState;
extern std::atomic<int32_t> ImeOverlayWidth;

// Number of video modes opened so far (SDL_SetVideoMode calls).
extern uint32_t VideoModesOpened;

// The built-in icon: a 32 by 32, 8-bit Windows bitmap file.
constexpr size_t IconBitmapSize = 2102;
extern const uint8_t IconBitmap[IconBitmapSize];

// The pointer picture in X pixmap form: header, 3 colour lines, 32 rows and
// the hot-spot line.
extern const char* const ArrowPicture[1 + 3 + 32 + 1];

// Turns an X pixmap of 32 by 32 pixels (header, 3 colour lines, 32 rows, hot
// spot "x,y") into the bit planes of a pointer: 4 bytes a row, leftmost
// pixel in the top bit; 'X' sets data and mask, '.' only mask. A missing hot
// spot gives 0,0. Pure.
void Video_PointerBits(const char* const* picture, uint8_t data[128], uint8_t mask[128], int* hotX,
                       int* hotY);

// The search of the closest full-screen entries for a page of W x H pixels
// (doubled when at most 512 x 384); -1 = no such entry.
struct ModeCandidates {
    int32_t closest;
    int32_t closest43;
};
ModeCandidates Video_FindCandidates(int32_t pageWidth, int32_t pageHeight);

// ---- Frame presentation ----------------------------------------------------

extern std::atomic<uint32_t> FrameCounter;
// SDL_UpdateRect calls made by Display_Update.
extern uint32_t PresentCount;

struct ByteSnapshot {
    uint8_t* bytes;
    size_t size;  // recorded size
};
extern ByteSnapshot PageSnapshot;
extern uint32_t PaletteSnapshot[256];
extern ByteSnapshot CellSnapshot;
extern uint32_t TextPaletteSnapshot[256];
extern bool CellsRedrawn;
extern int32_t PreviousBlinkPhase;
extern int32_t PreviousCursorPhase;
extern int32_t PreviousCursorColumn;
extern int32_t PreviousCursorRow;

// Copies a frame of width x height standard-order pixels into a 32-bit
// surface whose channel masks may be in any byte positions: blue, green and
// red go to the bytes the surface's masks name (0xFF byte 0, 0xFF00 byte 1,
// 0xFF0000 byte 2, any other mask byte 3); nothing else is written. Copies
// at most the surface's own size. Main thread.
void Display_ReorderChannels(const uint32_t* frame, int32_t width, int32_t height, SDL_Surface* surface);

// ---- Event pump ------------------------------------------------------------

extern int32_t EventPassToggle;
extern std::atomic<int32_t> ShellPause;
extern std::atomic<int32_t> ControllerHold;
extern std::atomic<int32_t> RetraceLatch;
extern std::atomic<int32_t> RetraceActive;
extern bool ExitIntercept;
extern uint32_t ExitEvents;  // bit 0 window close, bit 1 break key

struct MouseRecord {
    int16_t x;
    int16_t y;
    uint32_t buttons;  // bit n while button n + 1 is held
    int16_t relativeX;
    int16_t relativeY;
};
constexpr uint32_t MouseQueueSize = 65536;
struct MouseRing {
    MouseRecord records[MouseQueueSize];
    uint32_t head;  // newest record
    uint32_t tail;  // oldest unread record
};
extern MouseRing MouseQueue;

// Appends a record; a full ring loses its oldest record. Main thread.
void Mouse_Append(const MouseRecord& record);

// One pass of the event loop. Returns false when the loop must enter
// Host_Shutdown (close request, window closed). Main thread.
bool EventLoop_Pass();
// Handles one event by its type. Returns false when the window was closed
// and close requests are not intercepted. Main thread.
bool EventLoop_Handle(const SDL_Event& event);
// Compares the three lock toggles of the platform with KeysDown and brings
// KeysDown in step. Main thread.
void EventLoop_SyncLocks();

// ---- Keys ------------------------------------------------------------------

struct KeyDownEntry {
    int32_t code;    // host key code
    int32_t symbol;  // the video layer's key symbol that made it; 0 = none
};
constexpr int32_t KeysDownCapacity = 256;
struct KeysDownList {
    KeyDownEntry entries[KeysDownCapacity];
    int32_t count;
};
extern KeysDownList KeysDown;

constexpr uint32_t KeyHistorySize = 8192;
struct KeyHistoryRing {
    int32_t events[KeyHistorySize];  // +code press, -code release
    uint32_t head;                   // next slot to write
    uint32_t tail;                   // oldest unread event
};
extern KeyHistoryRing KeyHistory;

struct ScanCodeRingState {
    uint8_t codes[256];  // make code on a press, make code + 128 on a release
    uint8_t head;        // next slot to write
    uint8_t tail;        // oldest unread code
};
extern ScanCodeRingState ScanCodeRing;

extern int32_t AltCodeState;  // 0 off, 1 Alt held, 2 digits typed
extern uint64_t AltCodeValue;

// The PC keyboard buffer in the conventional-memory image: head and tail
// bytes (offsets from 0x400) and 16 two-byte entries (character, scan code).
constexpr uint32_t KeyBufferHeadOffset = 0x41A;
constexpr uint32_t KeyBufferTailOffset = 0x41C;
constexpr uint8_t KeyBufferStart = 0x1E;  // first entry, as offset from 0x400
constexpr uint8_t KeyBufferEnd = 0x3E;    // one past the last entry

// Translates a key event into one host key code: `symbol` is the video
// layer's key symbol, `unicode` the character typed (0 = none) and
// `modifiers` the SDLMod state of the event. Pure.
int32_t Key_Translate(int32_t symbol, uint32_t unicode, uint32_t modifiers);
// The code page 437 character for a Unicode character; 0 when it has none.
uint8_t Key_UnicodeToCp437(uint32_t unicode);
// The PC keyboard scan code (make code) of a host key code; 0 = none. Pure.
uint8_t Key_ScanCode(int32_t code);

// Key-down and key-up handling of one keyboard event. Main thread.
void Key_HandleDown(const SDL_keysym& key);
void Key_HandleUp(const SDL_keysym& key);

// Puts the per-run state of the window, the frames, the event pump and the
// mouse ring back to its start values and writes the PC keyboard buffer's
// head and tail (both at its first entry) into the conventional-memory
// image, which start-up clears before. The key state is left alone:
// start-up seeds it before the window set-up. Main thread.
void Display_InitState();
// Adds a marker code to KeysDown when it is missing, else removes it; no
// key press or release is recorded. Main thread.
void Key_FlipMarker(int32_t marker);
// Empties KeysDown and forgets the remembered key symbol. Main thread.
void Key_ClearDown();
// Key_ClearDown, and empties the key history and the scan-code ring, forgets the
// remembered key symbol and ends an Alt-code entry. Main thread.
void Key_ResetState();
