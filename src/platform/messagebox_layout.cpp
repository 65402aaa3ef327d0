// The message box's layout and its drawing into a canvas of colour indices
// (messagebox_layout.h); nothing here speaks to a window system.
#include "platform/messagebox_layout.h"

#include <algorithm>
#include <cstring>

#include "font/font_cp437.h"

// ---- Layout -----------------------------------------------------------------

static constexpr int32_t BoxMinWidth = 240;
// Counted from the box's top edge, so it includes the frame's pixel row: the bar itself fills rows
// 1 to 21.
static constexpr int32_t TitleHeight = 22;
static constexpr int32_t CaptionInset = 6;
static constexpr int32_t SideMargin = 16;
static constexpr int32_t TextTopGap = 16;
static constexpr int32_t ButtonWidth = 80;
static constexpr int32_t ButtonHeight = 26;
static constexpr int32_t ButtonGap = 12;
static constexpr int32_t ButtonTopGap = 18;
// The fixed heights add up to 22 + 16 + 18 + 26 + 14 = 96, so an uncut box is 96 pixels plus its
// text lines high.
static constexpr int32_t BottomMargin = 14;
// Larger than any screen the box is centred on, small enough to keep the
// drawing buffers modest; a text too large for it is cut off.
static constexpr int32_t MaxBoxSide = 4096;

size_t Box_CaptionLength(const char* caption)
{
    // The title bar holds one line.
    return strcspn(caption, "\n");
}

// Sizes the box around its contents first, cuts it to MaxBoxSide, then places everything from the
// cut size. The null replacements below are local: Box_Draw has to be given real strings.
void Box_Layout(const char* text, const char* caption, PlatBoxButtons buttons, BoxLayout* layout)
{
    if (text == nullptr)
        text = "";
    if (caption == nullptr)
        caption = "";
    // Starts at 1, so empty text still takes a line, and a final '\n' adds an empty one. "ab\ncde"
    // gives 2 lines and a longest of 3.
    int64_t lines = 1;
    int64_t longest = 0;
    int64_t current = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            ++lines;
            current = 0;
        } else {
            longest = std::max(longest, ++current);
        }
    }
    int32_t count = buttons == PlatBox_YesNo ? 2 : 1;
    int64_t buttonsWidth = count * ButtonWidth + (count - 1) * ButtonGap;
    // The widest need wins. Two buttons take 2 * 80 + 12 = 172, with margins 204, so the minimum
    // of 240 already holds them; only long text or a long caption widens the box.
    int64_t width = std::max<int64_t>({BoxMinWidth, 2 * SideMargin + longest * BoxGlyphWidth,
                                       2 * SideMargin + buttonsWidth,
                                       2 * CaptionInset + static_cast<int64_t>(Box_CaptionLength(caption)) * BoxGlyphWidth});
    int64_t textHeight = lines * BoxGlyphHeight;
    int64_t height = TitleHeight + TextTopGap + textHeight + ButtonTopGap + ButtonHeight + BottomMargin;

    // Cut while still 64 bits wide, so that the narrowing cast cannot change the value.
    layout->width = static_cast<int32_t>(std::min<int64_t>(width, MaxBoxSide));
    layout->height = static_cast<int32_t>(std::min<int64_t>(height, MaxBoxSide));
    layout->titleBar = BoxRect{1, 1, layout->width - 2, TitleHeight - 1};
    layout->captionX = CaptionInset;
    layout->captionY = 1 + (TitleHeight - 1 - BoxGlyphHeight) / 2;
    layout->textX = SideMargin;
    layout->textY = TitleHeight + TextTopGap;
    layout->lineCount = static_cast<int32_t>(std::min<int64_t>(lines, MaxBoxSide));
    layout->buttonCount = count;
    // Buttons sit below the text, or at the bottom of a box cut to size.
    int32_t buttonY = static_cast<int32_t>(
        std::min<int64_t>(layout->textY + textHeight + ButtonTopGap, layout->height - BottomMargin - ButtonHeight));
    // Centres the row of buttons: in a 240-wide box two start at (240 - 172) / 2 = 34 and at 34 +
    // 92 = 126, leaving 34 on the right.
    int32_t buttonX = (layout->width - static_cast<int32_t>(buttonsWidth)) / 2;
    // Both entries are written whatever the count, so a single-button layout leaves no stale
    // second rectangle.
    for (int32_t i = 0; i < 2; ++i) {
        layout->buttons[i] = BoxRect{buttonX + i * (ButtonWidth + ButtonGap), buttonY, ButtonWidth, ButtonHeight};
        if (i >= count)
            layout->buttons[i] = BoxRect{0, 0, 0, 0};
    }
}

const char* Box_ButtonLabel(PlatBoxButtons buttons, int32_t index)
{
    if (buttons != PlatBox_YesNo)
        return "OK";
    return index == 0 ? "Yes" : "No";
}

// Index 0 is Yes here, in Box_ButtonLabel and in the left-to-right layout; the three must agree.
// The index is not checked: the -1 of Box_ButtonAt would come out as No, so test for it first.
PlatBoxAnswer Box_ButtonAnswer(PlatBoxButtons buttons, int32_t index)
{
    if (buttons != PlatBox_YesNo)
        return PlatBox_Ok;
    return index == 0 ? PlatBox_Yes : PlatBox_No;
}

// Closing a yes/no box without choosing counts as No.
PlatBoxAnswer Box_CloseAnswer(PlatBoxButtons buttons)
{
    return buttons == PlatBox_YesNo ? PlatBox_No : PlatBox_Ok;
}

int32_t Box_ButtonAt(const BoxLayout& layout, int32_t x, int32_t y)
{
    // Right and bottom edges are exclusive: a button at x = 34 takes 34 to 113, and a click in the
    // gap after it hits nothing.
    for (int32_t i = 0; i < layout.buttonCount; ++i) {
        const BoxRect& r = layout.buttons[i];
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            return i;
    }
    return -1;
}

// ---- Drawing into a colour-index canvas ---------------------------------------

static void FillRect(BoxCanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t height, BoxColour colour)
{
    // Clipping here lets the other drawing functions pass rectangles that lie partly or wholly
    // outside the canvas; one wholly outside leaves an empty loop.
    int32_t left = std::max(x, 0);
    int32_t top = std::max(y, 0);
    int32_t right = std::min(x + width, canvas.width);
    int32_t bottom = std::min(y + height, canvas.height);
    for (int32_t row = top; row < bottom; ++row) {
        for (int32_t column = left; column < right; ++column)
            canvas.pixels[static_cast<size_t>(row) * canvas.width + column] = colour;
    }
}

static void FrameRect(BoxCanvas& canvas, const BoxRect& r, BoxColour topLeft, BoxColour bottomRight)
{
    FillRect(canvas, r.x, r.y, r.width, 1, topLeft);
    FillRect(canvas, r.x, r.y, 1, r.height, topLeft);
    // Drawn after the top and left edges, so the top-right and bottom-left corners take the
    // bottomRight colour.
    FillRect(canvas, r.x, r.y + r.height - 1, r.width, 1, bottomRight);
    FillRect(canvas, r.x + r.width - 1, r.y, 1, r.height, bottomRight);
}

// Draws `length` bytes of `text` from (x, y) on, one glyph each, starting a
// new line at every '\n'.
static void DrawText(BoxCanvas& canvas, int32_t x, int32_t y, const char* text, size_t length, BoxColour colour)
{
    int32_t column = x;
    for (size_t i = 0; i < length; ++i) {
        // Plain char may be signed; without the cast, codes from 128 up could index before the
        // font table.
        unsigned char code = static_cast<unsigned char>(text[i]);
        if (code == '\n') {
            column = x;
            y += BoxGlyphHeight;
            // Later lines lie lower still, so nothing more can show.
            if (y >= canvas.height)
                return;
            continue;
        }
        // Skips instead of returning, because a later '\n' brings the column back into view.
        if (column >= canvas.width)
            continue;
        // Each glyph row is one byte, its highest bit the leftmost pixel.
        const uint8_t* glyph = &FontBits8x16[code * BoxGlyphHeight];
        for (int32_t row = 0; row < BoxGlyphHeight; ++row) {
            for (int32_t bit = 0; bit < BoxGlyphWidth; ++bit) {
                if ((glyph[row] & (0x80 >> bit)) != 0)
                    FillRect(canvas, column + bit, y + row, 1, 1, colour);
            }
        }
        column += BoxGlyphWidth;
    }
}

static void DrawButton(BoxCanvas& canvas, const BoxRect& r, const char* label, bool focused)
{
    FillRect(canvas, r.x, r.y, r.width, r.height, Colour_Face);
    BoxRect bevel = r;
    if (focused) {
        // The button Enter answers: a black rim, and a dotted ring round its
        // label.
        FrameRect(canvas, r, Colour_Text, Colour_Text);
        // Shrunk by a pixel on each side so that the bevel does not paint over the rim.
        bevel = BoxRect{r.x + 1, r.y + 1, r.width - 2, r.height - 2};
    }
    FrameRect(canvas, bevel, Colour_Light, Colour_Text);
    FrameRect(canvas, BoxRect{bevel.x + 1, bevel.y + 1, bevel.width - 2, bevel.height - 2}, Colour_Face, Colour_Shadow);
    size_t length = strlen(label);
    // Centred in the full rectangle, not the bevel, so the label stays put when the focus changes.
    int32_t labelX = r.x + (r.width - static_cast<int32_t>(length) * BoxGlyphWidth) / 2;
    int32_t labelY = r.y + (r.height - BoxGlyphHeight) / 2;
    DrawText(canvas, labelX, labelY, label, length, Colour_Text);
    if (focused) {
        // Every second pixel, 4 in from each edge.
        for (int32_t x = r.x + 4; x < r.x + r.width - 4; x += 2) {
            FillRect(canvas, x, r.y + 4, 1, 1, Colour_Text);
            FillRect(canvas, x, r.y + r.height - 5, 1, 1, Colour_Text);
        }
        for (int32_t y = r.y + 4; y < r.y + r.height - 4; y += 2) {
            FillRect(canvas, r.x + 4, y, 1, 1, Colour_Text);
            FillRect(canvas, r.x + r.width - 5, y, 1, 1, Colour_Text);
        }
    }
}

void Box_Draw(BoxCanvas& canvas, const BoxLayout& layout, const char* text, const char* caption,
              PlatBoxButtons buttons, int32_t focus)
{
    // Repaints the whole canvas, so nothing of an earlier drawing remains when the focus moves.
    FillRect(canvas, 0, 0, canvas.width, canvas.height, Colour_Face);
    FrameRect(canvas, BoxRect{0, 0, canvas.width, canvas.height}, Colour_Text, Colour_Text);
    const BoxRect& bar = layout.titleBar;
    FillRect(canvas, bar.x, bar.y, bar.width, bar.height, Colour_Title);
    DrawText(canvas, layout.captionX, layout.captionY, caption, Box_CaptionLength(caption), Colour_Light);
    DrawText(canvas, layout.textX, layout.textY, text, strlen(text), Colour_Text);
    // Buttons come last: in a box cut to size they cover the text that runs beneath them. A focus
    // matching no index draws them all unfocused.
    for (int32_t i = 0; i < layout.buttonCount; ++i)
        DrawButton(canvas, layout.buttons[i], Box_ButtonLabel(buttons, i), i == focus);
}
