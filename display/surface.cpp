// The screen surface: pictures, palette, pixel values, showing, the copies of
// zoom transitions and dragging.
#include "display/surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/overlays.h"
#include "display/raster.h"
#include "display/view.h"
#include "platform/ui/textmask.h"

Surface surface;
SurfaceHooks surfaceHooks;

// The active palette as the colour table keeps it (blue, green, red).
static uint8_t activePalette[kColourCount * 3];
// While this is false, SetUpSurface falls back to a grey ramp.
static bool paletteGiven = false;
// A palette-based display's own palette.
static uint8_t devicePalette[256][4];
static int devicePaletteEntries = 0;

int32_t PictureStride(int32_t width)
{
    // Width 481 gives 484, while 480 stays as it is; an empty width gives 0.
    return width <= 0 ? 0 : (width + 3) & ~3;
}

void SetSurfacePalette(const uint8_t bgr[kColourCount * 3])
{
    std::memcpy(activePalette, bgr, sizeof activePalette);
    paletteGiven = true;
}

void SetDevicePalette(const uint8_t* bgr0, int entries)
{
    // The clamp keeps the copy inside the 256 entries of `devicePalette`.
    devicePaletteEntries = std::clamp(entries, 0, 256);
    if (bgr0 && devicePaletteEntries > 0)
        std::memcpy(devicePalette, bgr0, size_t(devicePaletteEntries) * 4);
    // A null or empty palette switches back to storing colour numbers. The values in
    // `pictureValue` change only when SetUpSurface runs again.
    surface.paletteDevice = bgr0 && devicePaletteEntries > 0;
}

// The nearest entry of the display's palette (squared RGB distance, the
// lower index on a tie).
static uint8_t NearestDeviceEntry(const uint8_t* bgr0)
{
    int best = 0;
    // The largest possible distance is 3 * 255 * 255 = 195075, so the sum cannot overflow and the
    // first entry always replaces this start value.
    int32_t bestDistance = INT32_MAX;
    for (int i = 0; i < devicePaletteEntries; i++) {
        int32_t d = 0;
        for (int k = 0; k < 3; k++) {
            const int32_t e = int32_t(devicePalette[i][k]) - bgr0[k];
            d += e * e;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return static_cast<uint8_t>(best);
}

// Adapter installed as `colourValueHook`, through which other drawing code gets the pixel value of
// a colour number, for instance to compare it with a pixel read back.
static uint8_t SurfaceColourValue(int32_t colour)
{
    return PixelValue(colour);
}

static void FreePictures()
{
    delete[] surface.front;
    delete[] surface.back;
    delete[] surface.saved;
    surface.front = surface.back = surface.saved = nullptr;
    // `target` only points at one of the pictures, so it is cleared and not deleted. Clearing all
    // four pointers makes a repeated call harmless.
    surface.target = nullptr;
}

void ReleaseSurface()
{
    CloseDirect();
    FreePictures();
    // With the sizes at zero, ShowRect, FillPicture and the picture copies do nothing until the
    // next set-up.
    surface.width = surface.height = surface.stride = 0;
    surface.pictureBytes = surface.usedBytes = 0;
}

// The view computes the geometry and the surface keeps a copy of it, so the two must be updated
// together here. Width, height and stride have to be set beforehand, because the view and
// `usedBytes` are derived from them.
void SetMapHeight(bool paneShown)
{
    theView.paneShown = paneShown;
    SetViewGeometry(theView, surface.width, surface.height);
    surface.mapHeight = theView.mapHeight;
    surface.centreX = theView.centreX;
    surface.centreY = theView.centreY;
    surface.maxX = theView.maxX;
    surface.maxY = theView.maxY;
    surface.usedBytes = surface.stride * surface.mapHeight;
}

bool SetUpSurface(int32_t width, int32_t height)
{
    // The old pictures go first, so picture pointers held from before are invalid after this call
    // even when it returns false.
    ReleaseSurface();
    for (int c = 0; c < kColourCount; c++) {
        if (paletteGiven) {
            surface.paletteRgb[c][0] = activePalette[c * 3];
            surface.paletteRgb[c][1] = activePalette[c * 3 + 1];
            surface.paletteRgb[c][2] = activePalette[c * 3 + 2];
        } else {
            // Evenly spaced greys: colour 0 is 0, colour 1 is 10 and colour 25 is 255.
            const uint8_t grey = static_cast<uint8_t>(c * 255 / (kColourCount - 1));
            surface.paletteRgb[c][0] = surface.paletteRgb[c][1] = surface.paletteRgb[c][2] = grey;
        }
        surface.paletteRgb[c][3] = 0;
        // On a palette display a pixel holds the index of the nearest display entry; otherwise it
        // holds the colour number itself. Several colours can therefore share one pixel value on a
        // palette display.
        surface.pictureValue[c] = surface.paletteDevice ? NearestDeviceEntry(surface.paletteRgb[c])
                                                        : static_cast<uint8_t>(c);
    }
    // Tested only after the colour tables are filled, so PixelValue and PixelRgb reflect the new
    // palette even for an empty area.
    if (width <= 0 || height <= 0)
        return false;

    // Rows are padded to a multiple of 4 bytes, so any window width works.
    surface.width = width;
    surface.height = height;
    surface.stride = PictureStride(width);
    surface.pictureBytes = surface.stride * height;
    surface.originY = 0;
    surface.brushWidth = 1;
    // Needs the size and stride set above, and keeps the pane state already stored in the view.
    SetMapHeight(theView.paneShown);

    surface.front = new uint8_t[size_t(surface.pictureBytes)];
    surface.back = new uint8_t[size_t(surface.pictureBytes)];
    surface.saved = new uint8_t[size_t(surface.pictureBytes)];
    surface.target = surface.front;
    colourValueHook = SurfaceColourValue;

    // Metrics of the system font (none without a window system: the
    // defaults stay).
    TextMaskMetrics m{};
    if (TextMaskGetMetrics(TextMaskSystemFont(), &m) && m.height > 0) {
        surface.textLift = static_cast<int16_t>(m.internalLeading / 2);
        surface.lineHeight = static_cast<int16_t>(m.height + m.externalLeading);
        surface.averageCharWidth = static_cast<int16_t>(m.averageWidth);
    }
    surface.windowBrushColour = 2;
    LoadIcons();
    InstallViewHooks();
    InstallOverlays();
    ForgetScaleBar();

    // The new arrays are uninitialised, so all three are cleared to the background before anything
    // can show or copy them.
    FillPicture(surface.front, 0);
    FillPicture(surface.back, 0);
    FillPicture(surface.saved, 0);
    return true;
}

uint8_t PixelValue(int colour)
{
    if (colour < 0 || colour >= kColourCount)
        colour = 0;
    return surface.pictureValue[colour];
}

uint8_t SetPenColour(int colour)
{
    surface.penColour = PixelValue(colour);
    return surface.penColour;
}

void SetTextColour(int colour)
{
    // Keeps the colour number, unlike SetPenColour, which stores the translated pixel value.
    surface.textColour = static_cast<uint8_t>(colour < 0 || colour >= kColourCount ? 0 : colour);
}

uint32_t PixelRgb(uint8_t value)
{
    const uint8_t* e = nullptr;
    if (surface.paletteDevice) {
        // Values beyond the known entries show entry 0, so a stray pixel value cannot read past
        // the palette.
        e = value < devicePaletteEntries ? devicePalette[value] : devicePalette[0];
    } else {
        e = surface.paletteRgb[value < kColourCount ? value : 0];
    }
    return uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
}

void SurfaceColourTable(uint32_t table[kColourCount])
{
    for (int c = 0; c < kColourCount; c++)
        table[c] = 0xFF000000u | PixelRgb(static_cast<uint8_t>(c));
}

void ShowRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Cutting off the left or top part must shrink the size as well: x = -5 with w = 20 becomes x
    // = 0 with w = 15. A rectangle wholly outside ends with no size and is not shown.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min(w, surface.width - x);
    h = std::min(h, surface.height - y);
    if (w <= 0 || h <= 0)
        return;
    if (surfaceHooks.showRect)
        surfaceHooks.showRect(x, y, w, h);
}

void Show()
{
    ShowRect(0, 0, surface.width, surface.height);
}

// There is no direct frame-buffer path on this platform: every picture
// reaches the screen through the window system.
void OpenDirect()
{
}

void CloseDirect()
{
    surface.directOpen = false;
}

void FillPicture(uint8_t* picture, int colour)
{
    // Fills the row padding too, which lets the picture be set in one block.
    if (picture && surface.pictureBytes > 0)
        std::memset(picture, PixelValue(colour), size_t(surface.pictureBytes));
}

void CopyPicture(uint8_t* dst, const uint8_t* src)
{
    // Copying a picture onto itself is excluded because memcpy must not be given overlapping
    // memory.
    if (dst && src && dst != src && surface.pictureBytes > 0)
        std::memcpy(dst, src, size_t(surface.pictureBytes));
}

void CopyBackToFront()
{
    // Copies the map rows only; whatever the front picture holds below the map height stays.
    if (surface.front && surface.back && surface.usedBytes > 0)
        std::memcpy(surface.front, surface.back, size_t(surface.usedBytes));
}

// Takes a pixel value, not a colour number, and inclusive corners, which it clips to the picture.
// Callers must make sure the picture is not null.
static void FillBox(uint8_t* picture, int32_t l, int32_t t, int32_t r, int32_t b, uint8_t value)
{
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, surface.width - 1);
    b = std::min(b, surface.height - 1);
    for (int32_t y = t; y <= b; y++)
        if (l <= r)
            std::memset(picture + size_t(y) * surface.stride + l, value, size_t(r - l + 1));
}

void DrawFrame(uint8_t* picture, int32_t l, int32_t t, int32_t r, int32_t b, int colour)
{
    if (!picture || l > r || t > b)
        return;
    const uint8_t v = PixelValue(colour);
    // The inner edge of each band is limited to the box, so a box one pixel high or wide is not
    // drawn beyond its own edges.
    FillBox(picture, l, t, r, std::min(t + 1, b), v);
    FillBox(picture, l, std::max(b - 1, t), r, b, v);
    FillBox(picture, l, t, std::min(l + 1, r), b, v);
    FillBox(picture, std::max(r - 1, l), t, r, b, v);
}

void ScaledCopy(const uint8_t* src, int32_t srcStride, int32_t srcW, int32_t srcH,
                uint8_t* dst, int32_t dstStride, int32_t dstW, int32_t dstH)
{
    if (!src || !dst || srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0)
        return;
    // Enlarging 100 columns to 200 gives a step of 32768 and a start of 16384, so columns 0 and 1
    // both read source column 0 and column 2 reads column 1. The 64-bit type keeps the shift from
    // overflowing for large sizes.
    const int64_t stepX = (int64_t(srcW) << 16) / dstW;
    const int64_t stepY = (int64_t(srcH) << 16) / dstH;
    int64_t sy = stepY / 2;
    for (int32_t y = 0; y < dstH; y++, sy += stepY) {
        const int32_t row = std::min<int32_t>(int32_t(sy >> 16), srcH - 1);
        const uint8_t* s = src + size_t(row) * srcStride;
        uint8_t* d = dst + size_t(y) * dstStride;
        int64_t sx = stepX / 2;
        for (int32_t x = 0; x < dstW; x++, sx += stepX)
            d[x] = s[std::min<int32_t>(int32_t(sx >> 16), srcW - 1)];
    }
}

// The box grows linearly from its starting place to the whole map area as `e` runs from 0 to
// `total`. Each call composes a complete frame in the front picture and shows it, so frames do not
// depend on one another when the old picture is a separate one.
void TransitionFrame(const uint8_t* oldPicture, const uint8_t* newPicture, PictureBox box, int32_t e, int32_t total)
{
    if (!oldPicture || !newPicture || !surface.front || total <= 0)
        return;
    const int32_t maxX = surface.maxX, maxY = surface.maxY;
    e = std::clamp(e, 0, total);
    const int64_t E = e, T = total;
    // A quarter of the way through, a left edge of 100 moves to 75, and a right edge of 200 with
    // maxX = 400 moves to 250.
    PictureBox g{static_cast<int32_t>(box.l - box.l * E / T), static_cast<int32_t>(box.t - box.t * E / T),
                 static_cast<int32_t>(box.r + (maxX - box.r) * E / T),
                 static_cast<int32_t>(box.b + (maxY - box.b) * E / T)};
    auto clampBox = [&](PictureBox& k) {
        k.l = std::max(k.l, 0);
        k.t = std::max(k.t, 0);
        k.r = std::min(k.r, maxX);
        k.b = std::min(k.b, maxY);
        return k.l <= k.r && k.t <= k.b;
    };
    // The source box is clipped separately, since it is read from the old picture while `g` is
    // written to the front one.
    PictureBox b0 = box;
    if (!clampBox(b0) || !clampBox(g))
        return;
    const int32_t stride = surface.stride;
    // Restores the old view first, which wipes the frame drawn by the previous step.
    if (oldPicture != surface.front)
        std::memcpy(surface.front, oldPicture, size_t(surface.usedBytes));
    uint8_t* dst = surface.front + size_t(g.t) * stride + g.l;
    // In the first half the old picture's box is enlarged, but only while it is under three times
    // its source width. After that the new map picture is shrunk into the box, filling the whole
    // area at the end.
    if (2 * E < T && (g.r - g.l) < 3 * (b0.r - b0.l)) {
        ScaledCopy(oldPicture + size_t(b0.t) * stride + b0.l, stride, b0.r - b0.l + 1, b0.b - b0.t + 1,
                   dst, stride, g.r - g.l + 1, g.b - g.t + 1);
    } else {
        ScaledCopy(newPicture, stride, surface.width, surface.mapHeight, dst, stride, g.r - g.l + 1, g.b - g.t + 1);
    }
    DrawFrame(surface.front, g.l, g.t, g.r, g.b, 8);
    Show();
}

void ShiftedCopy(const uint8_t* saved, int32_t dx, int32_t dy)
{
    uint8_t* target = surface.target;
    // Source and target must differ, because rows already written would otherwise be read again as
    // source for later rows.
    if (!saved || !target || saved == target || surface.width <= 0)
        return;
    const int32_t w = surface.width, h = surface.height, stride = surface.stride;
    // A shift of a full width or height already uncovers everything, so larger ones are cut to
    // that; this also keeps the sums below within range.
    dx = std::clamp(dx, -w, w);
    dy = std::clamp(dy, -h, h);
    const uint8_t background = PixelValue(0);
    for (int32_t y = 0; y < h; y++) {
        uint8_t* d = target + size_t(y) * stride;
        // Row y comes from row y - dy: with dy = 10, rows 0 to 9 have no source and get the
        // background.
        const int32_t sy = y - dy;
        if (sy < 0 || sy >= h) {
            std::memset(d, background, size_t(w));
            continue;
        }
        const uint8_t* s = saved + size_t(sy) * stride;
        // Destination columns [x0, x1) come from source columns [x0 - dx, x1 - dx).
        const int32_t x0 = std::max(dx, 0), x1 = std::min(w + dx, w);
        // With w = 480 and dx = 30, the first 30 columns are background and 450 are copied from
        // source column 0. With dx = -30, 450 are copied from source column 30 and the last 30 are
        // background.
        if (x0 > 0)
            std::memset(d, background, size_t(x0));
        if (x1 > x0)
            std::memmove(d + x0, s + (x0 - dx), size_t(x1 - x0));
        if (x1 < w)
            std::memset(d + std::max(x1, 0), background, size_t(w - std::max(x1, 0)));
    }
}
