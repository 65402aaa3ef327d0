// The built-in character sets expanded to one byte a pixel for the text
// path of the frame presentation.
#include "display/display.h"
#include "font/font_cp437.h"

uint8_t GlyphTable8[256 * 64];
uint8_t GlyphTable16[256 * 128];

// Spreads packed rows (leftmost pixel in the top bit) to 8 bytes a row.
static void ExpandRows(const uint8_t* packed, int rows, uint8_t* table)
{
    for (int i = 0; i < rows; ++i)
        for (int bit = 0; bit < 8; ++bit)
            table[i * 8 + bit] = (packed[i] & (0x80u >> bit)) != 0 ? 255 : 0;
}

void Display_LoadGlyphs()
{
    ExpandRows(FontBits8x8, 256 * 8, GlyphTable8);
    ExpandRows(FontBits8x16, 256 * 16, GlyphTable16);
}
