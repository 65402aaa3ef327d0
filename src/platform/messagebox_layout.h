// The message box's geometry, shared by the X11 body that draws it and the
// tests that click its buttons. Internal to the platform.
#pragma once

#include <cstdint>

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
