// Display and input: the window and its video mode, turning the visible page
// into window pixels, and the event pump with its built-in keys. Everything
// here runs on the main thread. The video layer's types stay inside
// src/display; this header is what start-up may touch.
#pragma once

#include <atomic>
#include <cstdint>

// ---- Window and video mode -------------------------------------------------

// FullScreenMode, which the error report reads as well, is a host word
// (host/host.h).
// -1 no request; 0, 1 or 2: the FullScreenMode another facility asks for.
// Acted on by the next frame, which sets it back to -1 once the new mode is
// open.
extern std::atomic<int32_t> FullScreenRequest;
// Full-screen toggle key presses not yet acted on. Main thread.
extern std::atomic<int32_t> FullScreenToggles;

// Prepares what the window will use: full-screen size list, key repeat,
// unicode, icon, caption, mouse record 0 and the arrow pointer. An icon the
// video layer cannot load is left out (the window gets the layer's own), and
// a pointer it cannot make leaves the layer's default pointer: neither is an
// error. Main thread, once at start-up, after the video layer is up.
void Video_Setup();

// Creates the input-method strip surface. Returns false when it cannot be
// made (start-up then exits with status 601). Main thread, at start-up.
bool Video_CreateImeOverlay();

// Starts the input-method support, which draws its composition strip into
// the surface above. This system composes no text, so there is nothing to
// start and it succeeds. Returns false when the support did not start
// (start-up then exits with status 602). Main thread, at start-up, after
// Video_CreateImeOverlay.
bool Video_StartInputMethod();

// Takes the 32-bit pixel-format description for image loading; when the
// video layer cannot make its sample surface the description stays as it
// was (all zeros at start-up). Main thread, at start-up.
void Video_TakePixelFormat();

// Hides the mouse pointer and frees the arrow pointer made by Video_Setup.
// Main thread, at shutdown. Cannot fail.
void Video_ReleaseCursor();

// Fits the window to the visible page: size, full-screen cycle, placement;
// opens a new video mode when size or state changed, and answers a
// full-screen request (-1) once that is done. A full-screen mode the video
// layer will not open goes back to the window of the page's size. When it
// will not open the window either, no window surface is left (WindowSurface
// null, WindowWidth 0) and nothing is drawn; the next call tries again. A
// page too large for every listed full-screen size leaves full screen. Main
// thread, from Display_Update.
void Video_SyncMode();

// ---- Frame presentation ----------------------------------------------------

// The built-in character sets expanded to one byte a pixel (0 background,
// 255 foreground), 8 bytes a row: 64 bytes a glyph in GlyphTable8, 128 in
// GlyphTable16. Written at start-up, read by the text frames.
extern uint8_t GlyphTable8[256 * 64];
extern uint8_t GlyphTable16[256 * 128];

// Fills GlyphTable8 and GlyphTable16 from the packed code page 437 fonts.
// Main thread, at start-up. Cannot fail.
void Display_LoadGlyphs();

// Draws one frame of the visible page into the window when it changed, and
// grants a pending display-lock request at its start and end. Draws nothing
// while the lock is held, while there is no visible page, or when the video
// mode will not open (Video_SyncMode); a snapshot store the heap cannot
// supply skips the frame, and the next one tries again. Never raises an
// error. Main thread.
void Display_Update();

// Puts the per-run state of the window, the frames, the event pump and the
// mouse ring back to its start values. The key state is Key_ResetState's.
// Main thread, at start-up (Host_PrepareTables) and between tests. Cannot
// fail.
void Display_InitState();

// ---- Event pump ------------------------------------------------------------

// One pass of the event loop: sleeps 15 + 1 ms, presents a frame on every
// second pass and handles the window's events on the others. Returns false
// when the loop must enter Host_Shutdown (close request, window closed).
// Main thread.
bool EventLoop_Pass();

// ---- Keys ------------------------------------------------------------------

// Records a key press by host key code (display/key_codes.h) and applies the
// built-in keys (break, pause, Alt+Enter). Main thread.
void Key_Press(int32_t code);
// Records a key release by host key code. Main thread.
void Key_Release(int32_t code);
// The video-layer key symbol recorded with the next entry of KeysDown.
// Main thread.
void Key_SetNextSymbol(int32_t symbol);
// Adds a marker code (such as KeyCodeScrollMarker) to KeysDown without a key
// press; nothing when it is there already. Main thread.
void Key_AddMarker(int32_t code);
// True when `code` is in KeysDown. Main thread.
bool Key_IsDown(int32_t code);
// Seeds KeysDown, the keyboard flags and the lock toggles with the lock and
// modifier keys that are down or on at launch (one Plat_ReadKeyStates; a
// key the platform cannot tell counts as up). A seeded key is recorded as
// pressed but has no built-in effect: Ctrl with Num Lock on does not pause,
// Ctrl with Scroll Lock down does not end the program. Main thread, at
// start-up.
void Key_SeedState();
// Empties KeysDown, the key history and the scan-code ring, forgets the
// remembered key symbol, ends an Alt-code entry and empties the PC keyboard
// buffer (head and tail at its first entry, in the PC memory image). Main
// thread, at start-up (Host_PrepareTables, after the image is cleared) and
// between tests. Cannot fail.
void Key_ResetState();
