// The standard PC VGA character set (code page 437) as packed bitmaps: one
// byte a row, the leftmost pixel in the most significant bit, rows top first.
// Generated from Debian's console fonts by tools/make_font.py; plain constant
// data that any thread may read, shared by the display's glyph tables and
// the platform's message box.
#pragma once

#include <cstdint>

// 256 glyphs of 8 rows (8 by 8 cells).
extern const uint8_t FontBits8x8[256 * 8];
// 256 glyphs of 16 rows (8 by 16 cells).
extern const uint8_t FontBits8x16[256 * 16];
