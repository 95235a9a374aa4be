// Showing and saving the program's 8-bit pictures: one byte per pixel, each
// byte an index into a small colour table (the map's 26 colours). The window
// system sees them as indexed images; every picture pixel becomes a
// scale x scale block on the screen (integer scaling for dense screens).
#pragma once

#include <cstdint>

class QPainter;

struct PictureData {
    const uint8_t* pixels = nullptr;  // top-down rows
    int32_t width = 0, height = 0;
    int32_t stride = 0;               // bytes per row (rows may be padded)
    const uint32_t* colours = nullptr; // 0xAARRGGBB per pixel value
    int32_t colourCount = 0;          // values at or beyond it show colour 0
};

// Draws the rectangle (x, y, w, h) of the picture, in picture pixels, at
// (x * scale, y * scale) of the painter, each pixel a scale x scale block.
void PaintPicture(QPainter& painter, const PictureData& picture, int scale,
                  int32_t x, int32_t y, int32_t w, int32_t h);
// The whole picture at the painter's origin.
void PaintPicture(QPainter& painter, const PictureData& picture, int scale);

// The integer scale for a screen's device pixel ratio (at least 1).
int PictureScaleFor(double devicePixelRatio);

// Writes the picture as an indexed PNG file (written beside and renamed over
// the old file). level is the zlib compression level, 0 (none, fastest) to 9
// (smallest); -1 is the library's default. False when it cannot be written.
bool SavePicturePng(const char* path, const PictureData& picture, int level = -1);
