// System-font text on the program's pictures and the styled, word-wrapping
// text writer of the navigation pane and the directions window.
//
// Text goes through a text device: the screen surface's current picture
// (the default) or any other drawing surface that can measure and draw a
// piece of single-byte text with the current font and colour.
#pragma once

#include <cstdint>

#include "core/mapstring.h"

struct TextClip {
  int32_t left, top, right, bottom;  // right and bottom exclusive
};

// A drawing surface for text. `measure` gives the width of `length` bytes in
// the current font; `draw` draws them with the top of the line at (x, y),
// clipped; `selectFont` and `setColour` change the current font (size 0 and
// style 0: the system font) and the colour number.
struct TextDevice {
  void* context;
  int32_t (*measure)(void* context, const char* text, int32_t length);
  void (*draw)(void* context, const char* text, int32_t length, int32_t x, int32_t y, const TextClip& clip);
  void (*selectFont)(void* context, int32_t size, int32_t style);
  void (*setColour)(void* context, int32_t colour);
};

// The screen surface's current picture, with the system font and its cache
// of derived fonts.
extern TextDevice pictureText;

// On the surface's current picture, in its text colour (SetTextColour):
// DrawText draws at (x, y - internalLeading / 2).
void DrawText(const char* text, int32_t x, int32_t y);
int32_t TextExtent(const char* text);
int32_t TextExtent(const char* text, int32_t length);
// Draws at x1 + (x2 - width - x1) / 2.
void DrawTextCentred(const char* text, int32_t x1, int32_t y, int32_t x2);
// Shortens a text of 1 to 249 characters that is wider than maxWidth: drops
// characters from its end (at least one stays) until it fits in maxWidth
// minus the width of "...", then appends "...".
void FitText(MapString& text, int32_t maxWidth);

// Selects a derived font of the system font (pixel height `size`, 0 for the
// system size; style bit 0 bold, 1 italic, 2 underline), cached by (size,
// style); a font that cannot be created falls back to the system font.
void SelectFont(int32_t size, int32_t style);
// Deletes the cached fonts and selects the system font again.
void ReleaseFonts();
// Line height (height + external leading) and internal leading of the
// system font (0 without a window system).
int32_t SystemLineHeight();
int32_t SystemInternalLeading();

// Word wrapping from (x, y) inside rect: breaks after a space, a hyphen or a
// slash (a run of them stays with the word before); returns with x and y
// after the text. Nothing is drawn when `draw` is false.
void WrapText(const TextDevice& dc, const char* text, int32_t& x, int32_t& y, int32_t lineHeight,
              const TextClip& rect, bool draw);
// Writes text with the style codes 1 to 5 (colour and font switches) through
// WrapText. Mode 0 draws, 3 only measures, 2 centres vertically, 1 centres a
// single line horizontally. Returns the y below the text.
int32_t DrawStyledText(const TextDevice& dc, const char* text, int32_t lineHeight, const TextClip& rect,
                       int32_t mode);
