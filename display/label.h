// Street and area names on the map: glyphs of the label fonts placed one by
// one along the current pixel list (display/raster.h), an occupancy bitmap
// (one bit per 2x2 pixel block) that keeps names off each other and off the
// icons, and the label store that the renderer draws at the end of a pass.
#pragma once

#include <cstdint>

// One placed glyph or box (16 bytes; also the unit of the label store).
struct LabelRecord {
  uint8_t kind;        // 1 glyph, 127 box
  uint8_t glyph;       // glyph index
  uint8_t glyphWidth;  // width from the font table
  int8_t orientation;  // 0 upright, 1 reading upwards, -1 reading downwards
  int16_t x, y;        // road pixel the glyph hangs from
  int16_t left, right, top, bottom;  // the cell on the screen, inclusive
};
static_assert(sizeof(LabelRecord) == 16, "label records are 16 bytes");

constexpr uint8_t kLabelGlyph = 1;
constexpr uint8_t kLabelBox = 127;
constexpr int32_t kLabelStoreSize = 600;

// The label store: placed records and the occupancy bitmap, sized from the
// map area when first used (and again when the map area changes size).
struct LabelStore {
  LabelRecord* records = nullptr;  // kLabelStoreSize entries
  int32_t count = 0;
  uint8_t* occupancy = nullptr;  // rows of `rowBytes` bytes, bit 7 of a byte the leftmost block
  int32_t rowBytes = 0;           // width / 16
  int32_t blockColumns = 0;       // width / 2
  int32_t blockRows = 0;          // mapHeight / 2
  int32_t width = 0, mapHeight = 0;
  int32_t lastCost = 0;  // cost of the layout chosen by the last PlaceName (1000: none)
};
extern LabelStore labelStore;

// Whether the "Bold Font" feature is on: installed by the renderer from the
// settings; the default is the normal font.
extern bool (*labelBoldSettingHook)();

// Clears the store and the occupancy for a new pass (allocating them for the
// drawing target's map area).
void ResetLabels();
// Marks left/2..right/2 by top/2..bottom/2 taken (icons, route flags).
void ReserveBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Whether the block at pixel (x, y) is taken.
bool LabelSpaceTaken(int32_t x, int32_t y);

// Places `name` (at most 64 characters, display-cased) along the current
// pixel list; roadWidth > 3 shifts the glyphs off the road's middle. With
// `withBox` a box record goes first. True when the name was placed.
bool PlaceName(const char* name, int32_t roadWidth, bool withBox);
// Places a boxed horizontal name inside an area whose screen box is given.
bool PlaceAreaName(const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Draws the store in order: boxes in colour 7 framed in colour 1, glyphs in
// colour 14.
void DrawLabels();
void DrawGlyph(const LabelRecord& record);

// Width of a text in the current label font: the sum of width + 1 (normal)
// or width + 2 (bold) over its characters; the second form stops after
// `count` characters or at the first "|".
int32_t TextWidth(const char* text);
int32_t TextWidthUpTo(const char* text, int32_t count);
int32_t LabelFontHeight();  // 7 or 11
bool LabelFontBold();
// 1 forces the normal font, 2 the bold one, 0 returns to the setting.
void SetLabelFontOverride(int32_t mode);

// Draws a text upright in the current colour with the label font, its first
// glyph's top-left at (x, y) ("MAX").
void DrawLabelString(const char* text, int32_t x, int32_t y);
