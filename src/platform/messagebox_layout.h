// The message box's layout and drawing, apart from any window: where each
// part goes, shared by the X11 body and the tests that click its buttons,
// and the box drawn into a canvas of colour indices that the body puts on
// the screen. Internal to the platform; every operation is pure or writes
// only the canvas it is given, and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

struct BoxRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Where everything of one box goes, in pixels from the box's top left corner.
// Text is drawn in 8 by 16 glyphs, one line per '\n'-separated part.
struct BoxLayout {
    int32_t width;
    int32_t height;
    BoxRect titleBar;     // the caption's bar along the top
    int32_t captionX;     // top left of the caption's first glyph
    int32_t captionY;
    int32_t textX;        // top left of the text's first glyph
    int32_t textY;
    int32_t lineCount;    // lines of the text (at least 1)
    int32_t buttonCount;  // 1 (OK) or 2 (Yes, No)
    BoxRect buttons[2];   // left to right
};

constexpr int32_t BoxGlyphWidth = 8;
constexpr int32_t BoxGlyphHeight = 16;

// Lays out a box for `text` under `caption` (both may be null: empty).
// Any thread; cannot fail.
void Box_Layout(const char* text, const char* caption, PlatBoxButtons buttons, BoxLayout* layout);

// The label of button `index` of a box with `buttons` ("OK", or "Yes" then
// "No"); never null. Pure; any thread.
const char* Box_ButtonLabel(PlatBoxButtons buttons, int32_t index);
// The caption's length up to its first '\n' (the title bar holds one line).
size_t Box_CaptionLength(const char* caption);
// The answer button `index` gives; OK for any button of an OK box.
PlatBoxAnswer Box_ButtonAnswer(PlatBoxButtons buttons, int32_t index);
// The answer of a box closed without a button (the window manager's close,
// Escape, its window destroyed or its connection killed by another client,
// the process ending): No, or OK in an OK box.
PlatBoxAnswer Box_CloseAnswer(PlatBoxButtons buttons);
// The button under (x, y) in box pixels, or -1 for none.
int32_t Box_ButtonAt(const BoxLayout& layout, int32_t x, int32_t y);

// The box's colours, as indices into a canvas.
enum BoxColour : uint8_t {
    Colour_Face,
    Colour_Text,
    Colour_Light,
    Colour_Shadow,
    Colour_Title,
    Colour_Count,
};
// 0xRRGGBB of each colour.
constexpr uint32_t BoxColourRgb[Colour_Count] = {0xC0C0C0, 0x000000, 0xFFFFFF, 0x808080, 0x000080};

// One colour index a pixel, row by row; `pixels` holds width x height.
struct BoxCanvas {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;
};
// Draws the whole box for `layout` into `canvas` (of the layout's size):
// frame, title bar and caption, text, and the buttons, with button `focus`
// (-1: none) as the one Enter answers. `text` and `caption` are not null.
// Cannot fail.
void Box_Draw(BoxCanvas& canvas, const BoxLayout& layout, const char* text, const char* caption,
              PlatBoxButtons buttons, int32_t focus);
