// The screen surface: two 8-bit pictures of the client area (the back picture
// holding the last full map pass and the front picture that receives overlays
// and is shown), the 26-colour palette, the colour-number-to-pixel-value
// table, the scaled and shifted copies of zoom transitions and dragging, and
// the icon strip.
//
// Pictures are one byte per pixel, top-down, `stride` bytes per row. The
// stride is the width rounded up to a multiple of 4; the bytes past `width`
// in each row are padding and never shown.
#pragma once

#include <cstdint>

constexpr int kColourCount = 26;
constexpr int kMaxIcons = 32;

struct Surface {
    uint8_t* target = nullptr;     // picture drawn into: back during a map pass, else front
    int32_t originY = 0;           // client area top in screen coordinates
    int32_t width = 0, height = 0; // client area size
    int32_t pictureBytes = 0;      // stride * height
    int32_t usedBytes = 0;         // stride * mapHeight (what a pass copies)
    int32_t stride = 0;            // bytes per row: width rounded up to 4
    int32_t mapHeight = 0, centreX = 0, centreY = 0, maxX = -1, maxY = -1;

    uint8_t* front = nullptr;      // the picture on the screen
    uint8_t* back = nullptr;       // the last full map pass
    uint8_t* saved = nullptr;      // a spare picture: the old view of a zoom, the drag picture

    uint8_t windowBrushColour = 2; // "Gray Background"
    int16_t textLift = 0;          // half the system font's internal leading
    int16_t lineHeight = 13;       // system font height plus external leading
    int16_t averageCharWidth = 6;
    uint8_t penColour = 0;         // pixel value written by the drawing primitives
    uint8_t textColour = 1;        // colour number of system-font text
    bool paletteDevice = false;    // the display stores palette indices
    bool directOpen = false;       // no direct frame-buffer path here: always false
    bool directUsable = false;
    int32_t brushWidth = 1;

    uint8_t paletteRgb[kColourCount][4] = {};   // blue, green, red, 0
    uint8_t pictureValue[kColourCount] = {};    // pixel value of each colour number
};

extern Surface surface;

// Services of the window system, installed by the main window.
struct SurfaceHooks {
    // Show a rectangle of the front picture now (synchronous repaint).
    void (*showRect)(int32_t x, int32_t y, int32_t w, int32_t h) = nullptr;
};
extern SurfaceHooks surfaceHooks;

// Rows are padded to a multiple of 4 bytes.
int32_t PictureStride(int32_t width);

// The active palette (26 entries, blue, green, red as the colour table keeps
// them). Takes effect at the next SetUpSurface.
void SetSurfacePalette(const uint8_t bgr[kColourCount * 3]);
// On a palette display: the display's palette (blue, green, red, 0 each).
void SetDevicePalette(const uint8_t* bgr0, int entries);

// (Re)creates the pictures for a client area of width x height; `paneShown`
// and theView.paneHeight give the map height. Returns false for an empty area.
bool SetUpSurface(int32_t width, int32_t height);
void ReleaseSurface();
void SetMapHeight(bool paneShown);

uint8_t PixelValue(int colour);          // colours >= 26 give colour 0's value
uint8_t SetPenColour(int colour);
void SetTextColour(int colour);
// The palette entry shown for a stored pixel value (0x00RRGGBB).
uint32_t PixelRgb(uint8_t value);
// The 26-entry colour table as 0xFFRRGGBB, for the window system's indexed image.
void SurfaceColourTable(uint32_t table[kColourCount]);

void Show();
void ShowRect(int32_t x, int32_t y, int32_t w, int32_t h);
void OpenDirect();
void CloseDirect();

// Whole-picture operations.
void FillPicture(uint8_t* picture, int colour);
void CopyPicture(uint8_t* dst, const uint8_t* src);        // pictureBytes
void CopyBackToFront();                                     // usedBytes
// A two-pixel frame around (l, t)-(r, b) inclusive, clipped.
void DrawFrame(uint8_t* picture, int32_t l, int32_t t, int32_t r, int32_t b, int colour);

struct PictureBox { int32_t l, t, r, b; };
// One frame of a zoom transition at elapsed time e of total T.
void TransitionFrame(const uint8_t* oldPicture, const uint8_t* newPicture, PictureBox box, int32_t e, int32_t total);
// Nearest-neighbour copy with 16.16 steps, sampling from half a step in.
void ScaledCopy(const uint8_t* src, int32_t srcStride, int32_t srcW, int32_t srcH,
                uint8_t* dst, int32_t dstStride, int32_t dstW, int32_t dstH);
// The saved picture moved by (dx, dy) into the target; uncovered strips in colour 0.
void ShiftedCopy(const uint8_t* saved, int32_t dx, int32_t dy);

// --- icon strip -------------------------------------------------------------
// Icon numbers with a fixed role.
enum : int {
    kIconDot = 0, kIconFound = 2, kIconStreetDot = 9, kIconRouteStart = 12,
    kIconDestination = 13, kIconGps = 15, kIconNorth = 17, kIconVia = 18, kIconOwnMap = 20,
};
struct IconInfo {
    uint8_t colourA, colourB;          // first two distinct non-transparent pixel values
    int8_t minX, minY, maxX, maxY;     // box of non-transparent pixels (inclusive; empty: min > max)
};
struct IconStrip {
    int count = 0;                     // 0 until loaded
    uint8_t transparent = 0;           // the transparent pixel value
    uint8_t keyColour[16] = {};        // pixel value -> palette colour (0 when not in the key)
    uint8_t pixels[kMaxIcons][16][16] = {};  // [icon][row][column], 4-bit values
    IconInfo info[kMaxIcons] = {};
};
extern IconStrip iconStrip;
extern const uint8_t iconKey[15];      // palette colours of key columns 0..14

// Loads the icon strip "icons.bmp" from the read-only data folder, once (the
// surface set-up calls it); a missing or malformed strip is internal error 3060.
void LoadIcons();
// Loads a strip from a given file (again, even when one is loaded).
void LoadIconsFrom(const char* path);
// Decodes a 4-bit strip from a file image; false when it is not a valid strip.
bool DecodeIconStrip(const uint8_t* data, int32_t size, IconStrip& strip);
const uint8_t* IconRow(int icon, int row);   // 16 pixel values
