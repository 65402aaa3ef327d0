// Display and input: the window and its video mode, turning the visible page
// into window pixels, and the main thread's event pump with its built-in
// keys. The video layer's types stay inside src/display; this header is what
// the other subsystems may touch.
#pragma once

#include <atomic>
#include <cstdint>

// ---- Window and video mode -------------------------------------------------

// 0 windowed; 1 full screen at the closest listed size; 2 full screen at
// the closest listed 4:3 size. Written by the main thread.
extern std::atomic<int32_t> FullScreenMode;
// -1 no request; 0, 1 or 2: the FullScreenMode another facility asks for.
extern std::atomic<int32_t> FullScreenRequest;
// Full-screen toggle key presses not yet acted on. Main thread.
extern std::atomic<int32_t> FullScreenToggles;

// Prepares what the window will use: full-screen size list, key repeat,
// unicode, icon, caption, mouse record 0 and the arrow pointer. Main thread,
// once at start-up, after the video layer is up.
void Video_Setup();

// Creates the input-method strip surface. Returns false when it cannot be
// made (start-up then exits with status 601). Main thread, at start-up.
bool Video_CreateImeOverlay();

// Takes the 32-bit pixel-format description for image loading. Main thread.
void Video_TakePixelFormat();

// Hides the mouse pointer and frees the arrow pointer made by Video_Setup.
// Main thread, at shutdown.
void Video_ReleaseCursor();

// Fits the window to the visible page: size, full-screen cycle, placement;
// opens a new video mode when size or state changed. Main thread, from
// Display_Update.
void Video_SyncMode();

// ---- Frame presentation ----------------------------------------------------

// 0 = the window does not hold a valid previous frame: the next frame clears
// the surface and draws everything. Cleared by Gfx_Screen under DisplayLock
// and by full-screen changes; set by every presented frame.
extern std::atomic<int32_t> FrameValid;
// 1: the event loop presents frames; 0: only on the program's request; -1:
// switching to 0 at the end of the next frame. Stays 1 in this system.
extern std::atomic<int32_t> AutoDisplay;

// The built-in character sets expanded to one byte a pixel (0 background,
// 255 foreground), 8 bytes a row: 64 bytes a glyph in GlyphTable8, 128 in
// GlyphTable16.
extern uint8_t GlyphTable8[256 * 64];
extern uint8_t GlyphTable16[256 * 128];

// Fills GlyphTable8 and GlyphTable16 from the packed code page 437 fonts.
// Main thread, at start-up.
void Display_LoadGlyphs();

// Draws one frame of the visible page into the window when it changed, and
// grants a pending display-lock request at its start and end. Main thread.
void Display_Update();

// ---- Event pump ------------------------------------------------------------

// The main thread's loop: sleeps 15 + 1 ms a pass, presents a frame every
// second pass and handles events on the others. Leaves only through
// Host_Shutdown. Main thread.
[[noreturn]] void Host_EventLoop();

// Records a key press by host key code and applies the built-in keys
// (break, pause, Alt+Enter). Main thread.
void Key_Press(int32_t code);
// Records a key release by host key code. Main thread.
void Key_Release(int32_t code);
// The video-layer key symbol recorded with the next entry of KeysDown.
// Main thread.
void Key_SetNextSymbol(int32_t symbol);
// Adds a marker code (such as 200011, Scroll Lock on) to KeysDown without a
// key press. Main thread.
void Key_AddMarker(int32_t code);
// True when `code` is in KeysDown. Main thread.
bool Key_IsDown(int32_t code);
// Seeds KeysDown with the lock and modifier keys that are down or on at
// launch (Plat_KeyState). Main thread, at start-up.
void Key_SeedState();
