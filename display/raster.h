// The map's own integer rasteriser: lines into a pixel list, the pixel list
// stamped with a brush, single brush stamps, the convex fill of arrows and the
// scan-line area filler with its "water" and "land" layers. Everything draws
// into the current drawing target, one byte per pixel, clipped to it.
#pragma once

#include <cstdint>

// The picture drawn into and the current pen: the pixel value written (the
// surface's value of the current colour) and the brush width in pixels.
struct DrawTarget {
  uint8_t* pixels = nullptr;
  int32_t width = 0;   // picture width (clip)
  int32_t height = 0;  // picture rows (clip)
  int32_t stride = 0;  // bytes per row
  int32_t maxX = -1;   // map area: width - 1
  int32_t maxY = -1;   // map area: mapHeight - 1
  int32_t colour = 0;  // colour number 0..25
  uint8_t value = 0;   // pixel value written for `colour`
  int32_t brushWidth = 1;
};
extern DrawTarget drawTarget;

// Points the target at a picture (map area = the whole picture unless
// mapHeight is given).
void SetDrawTarget(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                   int32_t mapHeight = -1);
// Colour number to pixel value: the surface installs its own mapping; the
// default is the colour number itself (colour 0 for 26 and above).
extern uint8_t (*colourValueHook)(int32_t colour);
void SetDrawColour(int32_t colour);
void SetBrushWidth(int32_t width);

// One screen pixel of a rasterised line.
struct ScreenPixel {
  int32_t x, y;
};

// The pixel list of the current line. Its capacity starts at 2500 entries
// and grows by 512 when a line overflows it while below 2500; a line longer
// than the list is kept truncated.
struct PixelList {
  ScreenPixel* pixels = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  bool margin = false;  // made with the 12-pixel margin
  bool overflowed = false;
};
extern PixelList pixelList;

void SetPixelListCapacity(int32_t capacity);  // 2500 normally, 1024 after measuring

// Rasterises a polyline of screen points (consecutive equal points already
// merged by the caller or not) into the pixel list with the integer DDA. A
// pixel is kept when it lies inside [lo, maxX + e] x [lo, maxY + e] (lo = -12,
// e = 12 with the margin; 0, 0 without) and differs from the last kept one.
// One point gives a zero-length segment. Returns the pixel count.
int32_t RasterisePoints(const ScreenPixel* points, int32_t n, bool margin);

// Appends one segment to the pixel list (no reset), same rules; false when
// the list is full.
bool RasteriseSegment(ScreenPixel a, ScreenPixel b, bool margin);

// Stamps the brush of the current width and colour at every pixel of the
// list (widths 1 and 2 without margin write the pixels directly).
void StampPixelList();
// Stamps pixels [first, last] of the list only (junction clean-up).
void StampPixelRange(int32_t first, int32_t last);
// One brush stamp at (x, y): 1 a pixel, 2 the 2x2 square to its upper left,
// 3 the centred 3x3 square, 4 and more a disc of `width` rows and columns.
void StampBrush(int32_t x, int32_t y);

// A clipped line in the current colour and brush.
void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Filled rectangle and one-pixel frame (inclusive corners), clipped.
void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t colour);
void FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t colour);
void PutPixel(int32_t x, int32_t y);  // current value, clipped
uint8_t GetPixel(int32_t x, int32_t y);  // 0 outside the picture

// Convex fill of small arrows: the closed outline is drawn with brush 1 in the
// marker value 254; each row of its box then has its first marker run turned
// into the edge colour, the pixels up to the next run filled with the fill
// colour (not on the first and last rows) and that run recoloured too.
void FillConvex(const ScreenPixel* points, int32_t n, int32_t edgeColour, int32_t fillColour);

// Area filling, one pass for all areas of the view. Kinds: 3 water, 4
// facility/campus, 5 park. BeginAreas allocates the two layers for the
// picture's map area and storage for `largestPoints` points; AddArea toggles
// the area's crossings into its layer (and fills and empties the land layer
// at once for kinds 4 and 5); EndAreas fills the water layer in colour 6.
void BeginAreas(int32_t largestPoints);
void AddArea(const ScreenPixel* points, int32_t n, int32_t kind);
void EndAreas();
