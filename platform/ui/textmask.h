// System-font text for the program's 8-bit pictures: the platform renders a
// single-byte (Latin-1) text with a font into a grey mask, and every mask
// pixel of at least half coverage is written into the picture as one pixel
// value (the palette value of the text colour). No Qt in this header.
#pragma once

#include <cstdint>

struct TextMaskFont;  // a font of the window system

struct TextMaskMetrics {
  int32_t height;            // ascent + descent
  int32_t ascent;
  int32_t internalLeading;   // room for accents inside the height
  int32_t externalLeading;   // extra space between lines
  int32_t averageWidth;      // average character width
};

// The system font (the application's default font); never null while a
// window-system application exists, else null.
TextMaskFont* TextMaskSystemFont();
// A font derived from the system font: pixel height `size` when not 0; style
// bit 0 bold (weight 700), bit 1 italic, bit 2 underline. Null when it cannot
// be created. Deleted by TextMaskDeleteFont (never the system font).
TextMaskFont* TextMaskCreateFont(int32_t size, int32_t style);
void TextMaskDeleteFont(TextMaskFont* font);

bool TextMaskGetMetrics(const TextMaskFont* font, TextMaskMetrics* metrics);
// Width in pixels of `length` bytes of text (0 without a font).
int32_t TextMaskWidth(const TextMaskFont* font, const char* text, int32_t length);

struct TextMaskTarget {
  uint8_t* pixels;
  int32_t width, height, stride;
  // Clip rectangle, right and bottom exclusive (clamped to the picture).
  int32_t clipLeft, clipTop, clipRight, clipBottom;
};
// Draws `length` bytes of text with the top of its cell at (x, y), writing
// `value` into the picture's pixels the text covers.
void TextMaskDraw(const TextMaskFont* font, const char* text, int32_t length, const TextMaskTarget& target,
                  int32_t x, int32_t y, uint8_t value);
