// Overlays over the map picture and the distance-measuring tools.
#include "display/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/settings.h"
#include "display/raster.h"
#include "display/render.h"
#include "display/surface.h"
#include "display/text.h"
#include "display/view.h"

// Draws the notice boxes, scale bar and compass rose over the finished map, and runs the two tools
// that measure distances by pen. InstallOverlays connects the drawing to the renderer's hooks. A
// measurement starts with BeginMeasuring, is fed by MeasureMove and ends with EndMeasuring; each
// move restores the picture from the back buffer, draws the line or path and shows its length. The
// path tool follows streets by means of a mask, a second picture in which the renderer paints
// streets in a single colour. Because the draw target is shared state, drawing code sets it again
// before use.
OverlayHooks overlayHooks;
// Null until the first pen move of the path tool allocates it, and freed by BeginMeasuring and
// EndMeasuring. PaintStreetMask does nothing while it is null.
uint8_t* streetMask = nullptr;
// The path arrays belong to this state; the first pathCount entries are valid screen pixels.
MeasureState measure;

// Pixel list sizes while measuring and otherwise.
static constexpr int32_t kMeasureListSize = 2500;
static constexpr int32_t kNormalListSize = 1024;

// Points drawing at the current picture, or at the front buffer when no target is set. Needed
// before drawing because PaintStreetMask leaves the draw target on the mask.
static void TargetSurface()
{
    SetDrawTarget(surface.target ? surface.target : surface.front, surface.width, surface.height, surface.stride,
                  surface.mapHeight);
}

// System-font text (bold: style 1), unless a test installs its own. Without
// a window system the text has no extent; the surface's metrics stand in.
static int32_t TextWidthOf(const char* text, bool bold)
{
    if (overlayHooks.textWidth)
        return overlayHooks.textWidth(text, bold);
    if (SystemLineHeight() <= 0)
        return static_cast<int32_t>(std::strlen(text)) * surface.averageCharWidth;
    SelectFont(0, bold ? 1 : 0);
    const int32_t w = TextExtent(text);
    // Goes back to the plain style so that bold does not carry over into later text.
    SelectFont(0, 0);
    return w;
}

static int32_t TextHeightOf(bool bold)
{
    if (overlayHooks.textHeight)
        return overlayHooks.textHeight(bold);
    const int32_t h = SystemLineHeight();
    return h > 0 ? h : surface.lineHeight;
}

static void DrawTextAt(const char* text, int32_t x, int32_t y, int colour, bool bold)
{
    if (overlayHooks.drawText) {
        overlayHooks.drawText(text, x, y, colour, bold);
        return;
    }
    SetTextColour(colour);
    SelectFont(0, bold ? 1 : 0);
    DrawText(text, x, y);
    SelectFont(0, 0);
}

// --- notice boxes ---------------------------------------------------------

NoticeBox ShowNoticeBox(const char* text, int position, bool remember)
{
    const int32_t w = TextWidthOf(text, true);
    const int32_t h = TextHeightOf(true);
    // The text position is worked out first and the box then grows around it by this margin.
    const int32_t margin = position == kNoticeBottomCentre ? 3 : 2;
    int32_t x = 4, y = 4;
    if (position == kNoticeBottomCentre) {
        x = (surface.width - w) / 2;
        y = surface.maxY - h - 4;
    } else if (position == kNoticeBottomLeft) {
        x = 2;
        y = surface.maxY - h - 4;
    }
    // Edges are inclusive, hence the -1. On a surface 240 wide with maxY 300, a text of 100 by 12
    // at the bottom centre starts at (70, 284), and its box runs from (67, 281) to (172, 298).
    const NoticeBox box{x - margin, y - margin, x + w + margin - 1, y + h + margin - 1};
    TargetSurface();
    FillRect(box.left, box.top, box.right, box.bottom, 7);
    FrameRect(box.left, box.top, box.right, box.bottom, 1);
    DrawTextAt(text, x, y, 1, true);
    if (remember && overlayHooks.rememberNotice)
        overlayHooks.rememberNotice(static_cast<int16_t>(box.left), static_cast<int16_t>(box.top),
                                    static_cast<int16_t>(box.right), static_cast<int16_t>(box.bottom));
    // ShowRect takes a width and height, so the inclusive edges need the +1.
    ShowRect(box.left, box.top, box.right - box.left + 1, box.bottom - box.top + 1);
    return box;
}

// --- scale bar ------------------------------------------------------------

ScaleBarChoice ScaleBarFor(int32_t zoomShift, bool metric)
{
    // Shifting a 32-bit value by 32 or more is undefined, so the zoom is limited first.
    const int z = std::clamp(zoomShift, 0, 31);
    if (metric) {
        // At shift 0 one pixel stands for one metre. Each branch picks a unit that keeps the bar
        // short yet readable: shift 10 gives 976 pixels per 1000 km, so the result is 97 pixels
        // labelled 100 km.
        const int32_t d = 1000000 >> z;   // pixels per 1000 km
        if (d >= 1000000) return {d / 100000, "10 m"};
        if (d >= 100000) return {d / 10000, "100 m"};
        if (d >= 10000) return {d / 1000, "1 km"};
        if (d >= 1000) return {d / 100, "10 km"};
        if (d >= 100) return {d / 10, "100 km"};
        return {d, "1000 km"};
    }
    const int32_t d = 1609350 >> z;       // pixels per 1000 miles
    // 1000 miles are 5,280,000 feet, so 100 feet are 1/52800 of d: at shift 0, 1609350 / 52800
    // gives 30 pixels.
    if (d > 1000000) return {d / 52800, "100 ft"};
    if (d > 100000) return {d / 10000, "10th mi"};
    if (d > 10000) return {d / 1000, "1 mi"};
    if (d > 1000) return {d / 100, "10 mi"};
    if (d > 100) return {d / 10, "100 mi"};
    return {d, "1000 mi"};
}

// The pixels of the last drawn bar and what they were drawn for. Besides the
// units and the zoom, the bar's place depends on the window size and the font,
// so those are part of the key too.
struct ScaleBarCache {
    bool valid = false;
    bool metric = false;
    int32_t zoomShift = -1;
    int32_t width = 0, mapHeight = 0, lineHeight = 0;
    // Inclusive corners of the saved rectangle. Its pixels are packed without padding, each row
    // right - left + 1 bytes long, unlike the surface with its stride.
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    uint8_t* pixels = nullptr;
};
static ScaleBarCache scaleCache;

// Forces the next call to draw the bar afresh, for changes that the key does not record. The
// buffer stays allocated until the next save replaces it.
void ForgetScaleBar()
{
    scaleCache.valid = false;
}

void DrawScaleBar()
{
    if (settings.scaleBar)
        DrawScaleBarAlways();
}

// Draws the bar whatever the setting says. If units, zoom, size and font height match the last
// drawing, the saved pixels are copied back row by row; otherwise the bar is drawn and then saved.
void DrawScaleBarAlways()
{
    uint8_t* target = surface.target ? surface.target : surface.front;
    if (!target || surface.width <= 0 || surface.mapHeight <= 0)
        return;
    const bool metric = settings.useMetric != 0;
    const int32_t z = theView.zoomShift;
    const int32_t lineHeight = TextHeightOf(false);
    ScaleBarCache& c = scaleCache;
    const bool same = c.valid && c.metric == metric && c.zoomShift == z && c.width == surface.width &&
                      c.mapHeight == surface.mapHeight && c.lineHeight == lineHeight;
    if (same) {
        const int32_t w = c.right - c.left + 1;
        for (int32_t y = c.top; y <= c.bottom; y++)
            std::memcpy(target + size_t(y) * surface.stride + c.left, c.pixels + size_t(y - c.top) * w, size_t(w));
        return;
    }

    const ScaleBarChoice bar = ScaleBarFor(z, metric);
    const int32_t labelWidth = TextWidthOf(bar.label, false);
    const int32_t top = surface.mapHeight - lineHeight - 5;
    const int32_t h = lineHeight + 2;
    const int32_t reach = std::min(surface.width - 32, bar.length);
    // Both limits keep the bar clear of the right edge in a narrow window. At width 240 with a 97
    // pixel bar and a 40 pixel label, reach is 97 and right is 145; the line runs from 6 to 101
    // and the label starts at 104.
    const int32_t right = std::min(bar.length + labelWidth + 6, surface.width - 32) + 2;
    TargetSurface();
    FillRect(2, top, right, top + h, 7);
    FrameRect(2, top, right, top + h, 1);
    SetDrawColour(1);
    SetBrushWidth(3);
    DrawLine(6, top + h / 2, reach + 4, top + h / 2);
    // The brush width is shared drawing state, so it goes back to 1 for whoever draws next.
    SetBrushWidth(1);
    DrawTextAt(bar.label, reach + 7, top + 2, 1, false);

    // Save what was drawn (clipped to the picture) for the next pass.
    c.valid = false;
    c.left = std::max(2, 0);
    c.top = std::max(top, 0);
    c.right = std::min(right, surface.width - 1);
    c.bottom = std::min(top + h, surface.mapHeight - 1);
    // Nothing of the bar lies within the picture, so there is nothing to save and the cache stays
    // invalid.
    if (c.left > c.right || c.top > c.bottom)
        return;
    const int32_t w = c.right - c.left + 1;
    // The rectangle may have another size than the last one, so the buffer is replaced instead of
    // reused.
    FreeAndClear(c.pixels);
    c.pixels = AllocateArray<uint8_t>(size_t(w) * size_t(c.bottom - c.top + 1));
    for (int32_t y = c.top; y <= c.bottom; y++)
        std::memcpy(c.pixels + size_t(y - c.top) * w, target + size_t(y) * surface.stride + c.left, size_t(w));
    // Set once the pixels are in place; the key fields below must be stored with it, or the next
    // pass would compare against old values.
    c.valid = true;
    c.metric = metric;
    c.zoomShift = z;
    c.width = surface.width;
    c.mapHeight = surface.mapHeight;
    c.lineHeight = lineHeight;
}

// --- compass rose ---------------------------------------------------------

void DrawCompassRose()
{
    // The rose reaches 48 pixels from the centre, so it is left out when there is too little room
    // above.
    if (surface.centreY < 80 || !(surface.target || surface.front))
        return;
    TargetSurface();
    // The multiple of 45 nearest to the map angle, which is the direction closest to screen up:
    // 100 gives 122 / 45 = 2 and so 90, while 350 gives 360, which is normalised to 0.
    const int top = NormaliseAngle(((theView.angle + 22) / 45) * 45);
    static const char* const letters[4] = {"N", "E", "S", "W"};
    for (int k = 0; k < 8; k++) {
        const int bearing = NormaliseAngle(top + k * 45);
        // Screen direction of that bearing: clockwise from up, turned with the map.
        const double a = (bearing - theView.angle) * 0.017453292;
        // Screen y grows downwards, hence the minus: a bearing equal to the map angle gives (0,
        // -1), straight up.
        const double ux = std::sin(a), uy = -std::cos(a);
        const double px = -uy, py = ux;   // perpendicular
        // Turns a distance along the bearing and an offset across it into a screen pixel, so every
        // kite below has the same shape in its own direction.
        auto at = [&](double r, double side) {
            return ScreenPixel{static_cast<int32_t>(std::lround(surface.centreX + ux * r + px * side)),
                               static_cast<int32_t>(std::lround(surface.centreY + uy * r + py * side))};
        };
        const bool main = bearing % 90 == 0;
        const double half = main ? 10.0 : 6.0;
        // Tips at 24 and 48 pixels from the centre, widest at 34, with the four main directions
        // broader than those between.
        const ScreenPixel kite[4] = {at(24, 0), at(34, half), at(48, 0), at(34, -half)};
        // The first kite, the one nearest to screen up, gets a colour of its own.
        const int fill = k == 0 ? 18 : (main ? 7 : 2);
        FillConvex(kite, 4, 1, fill);
        if (main) {
            const char* letter = letters[bearing / 90];
            const ScreenPixel c = at(35, 0);
            DrawTextAt(letter, c.x - TextWidthOf(letter, true) / 2, c.y - TextHeightOf(true) / 2, 1, true);
        }
    }
}

// --- overlays -------------------------------------------------------------

void DrawOverlays()
{
    // Without the hook no tool is active. An active mode shows its prompt in place of the scale
    // bar.
    const int mode = overlayHooks.tapMode ? overlayHooks.tapMode() : 0;
    if (mode != 0) {
        const char* prompt = overlayHooks.tapPrompt ? overlayHooks.tapPrompt(mode) : nullptr;
        if (prompt && *prompt)
            ShowNoticeBox(prompt, kNoticeBottomCentre, false);
        if (mode == 5)
            DrawCompassRose();
    } else {
        DrawScaleBar();
    }
}

// Every drawn line of the pass (streets and railroads of the main list, the
// selection set's lines, the streets of the found markers), one pixel wide.
void PaintStreetMask()
{
    if (!streetMask)
        return;
    // The mask has the picture's size and stride, so a screen position addresses the same pixel in
    // both.
    SetDrawTarget(streetMask, surface.width, surface.height, surface.stride, surface.mapHeight);
    // MaskAt looks for exactly this colour; the two must change together.
    SetDrawColour(10);
    SetBrushWidth(1);
    auto paint = [](const uint8_t* record, const MapFile* map) {
        if (!record || !map)
            return;
        // RasteriseRecord fills the pixel list, and a result of 0 means there is nothing to stamp.
        if (RasteriseRecord(record, map, 0, -1, false) > 0)
            StampPixelList();
    };
    // The drawn streets only: a railway beside a street would carry the
    // measure off the street onto the tracks.
    for (int32_t i = 0; i < drawLists.mainCount; i++) {
        // An entry without a record gets kind 0 and so fails the test for 8 below.
        const uint8_t kind = drawLists.main[i].record ? drawLists.main[i].record[11] : 0;
        if (drawLists.mainFlags[i] == 0 && kind == 8)
            paint(drawLists.main[i].record, drawLists.main[i].map);
    }
    int32_t count = 0;
    if (const DrawEntry* selection = renderHooks.selection ? renderHooks.selection(&count) : nullptr)
        for (int32_t i = 0; i < count; i++)
            if (selection[i].record && selection[i].record[11] != 2)
                paint(selection[i].record, selection[i].map);
    // Cleared again so that a hook that sets no count cannot inherit the selection's.
    count = 0;
    if (const FoundMarker* found = renderHooks.foundMarkers ? renderHooks.foundMarkers(&count) : nullptr)
        for (int32_t i = 0; i < count; i++)
            paint(found[i].record, found[i].map);
}

void InstallOverlays()
{
    renderHooks.overlays = DrawOverlays;
    renderHooks.streetMask = PaintStreetMask;
}

// --- distance measuring -----------------------------------------------------

static void RequestRedraw(int reasons)
{
    if (viewHooks.redraw)
        viewHooks.redraw(reasons);
}

// The counts go to zero together with the arrays, so loops over the path stay valid after the
// pointers are cleared.
static void FreePath()
{
    FreeAndClear(measure.pathX);
    FreeAndClear(measure.pathY);
    measure.pathCount = 0;
    measure.pathCapacity = 0;
}

void BeginMeasuring(int mode)
{
    FreeAndClear(streetMask);
    // Has to come before the state is reset, which would overwrite the pointers and lose the
    // arrays.
    FreePath();
    measure = MeasureState{};
    measure.mode = mode;
    // Distances are corrected for the latitude of the view's centre; RunLength depends on this
    // factor through GroundLength.
    SetLatitudeFactor(theView.centre.y);
    RequestRedraw(kRedrawZoomed);
    SetPixelListCapacity(kMeasureListSize);
    measure.pathCapacity = kMeasureListSize;
    measure.pathX = AllocateArray<int32_t>(size_t(kMeasureListSize));
    measure.pathY = AllocateArray<int32_t>(size_t(kMeasureListSize));
    measure.pathCount = 0;
}

// Just notes where the stroke begins. Drawing starts with the first move, which uses this point as
// the start of the line or as the place to look for a street.
void MeasureDown(int32_t x, int32_t y)
{
    measure.penDown = true;
    measure.downX = x;
    measure.downY = y;
}

// Gives up the mask and the path and returns the pixel list to its normal size. A late MeasureMove
// then returns early because pathX is null.
void EndMeasuring()
{
    FreeAndClear(streetMask);
    FreePath();
    SetPixelListCapacity(kNormalListSize);
    measure.mode = 0;
    measure.penDown = false;
    measure.maskPainted = false;
}

// Direction number 0..7 of a step (0 east, counting counter-clockwise on the
// screen), by the nearest of the eight directions.
static int StepDirection(int64_t dx, int64_t dy)
{
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    int sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    int sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    // A step more than twice as long on one axis counts as running along it: (5, 2) is direction
    // 0, while (5, 3) stays diagonal and gives 7.
    if (ax > 2 * ay)
        sy = 0;
    else if (ay > 2 * ax)
        sx = 0;
    static const int table[3][3] = {
        // sy = -1 (up), 0, +1 (down); columns sx = -1, 0, +1
        {3, 2, 1},
        {4, -1, 0},
        {5, 6, 7},
    };
    return table[sy + 1][sx + 1];
}

// The numbers go round in a circle, so 7 and 0 are neighbours with a difference of 7.
static bool Neighbouring(int a, int b)
{
    const int d = std::abs(a - b);
    return d == 1 || d == 7;
}

// Ground length of one run in tenths of pixels: the pixel vector times 10,
// turned back by the map angle, x corrected by the latitude factor.
static int64_t RunLength(int64_t sx, int64_t sy)
{
    const int64_t u = sx * 10;
    // Screen y grows downwards and map y upwards.
    const int64_t v = -sy * 10;
    int64_t mx = u, my = v;
    if (theView.angle != 0) {
        // Rotation with sine and cosine scaled by 16384; adding 8192 rounds before the shift. At
        // angle 90, a vector of 10 pixels to the right (u = 100) becomes (0, -100), which is
        // south.
        mx = (theView.sinQ14 * v + theView.cosQ14 * u + 8192) >> 14;
        my = (theView.cosQ14 * v - theView.sinQ14 * u + 8192) >> 14;
    }
    // Keeps the values within 32 bits for the casts below.
    const int64_t limit = int64_t(1) << 29;
    return GroundLength(static_cast<int32_t>(std::clamp(mx, -limit, limit)),
                        static_cast<int32_t>(std::clamp(my, -limit, limit)));
}

// Adding up single pixel steps would overstate a slanted line, so steps are gathered into runs and
// each run is measured as one straight vector. A run may hold two neighbouring directions, as a
// digitised straight line does: (0,0), (1,0), (2,1), (3,1) has directions 0, 7, 0 and counts as
// the vector (3, 1), about 3.2 pixels before the latitude correction, instead of 3.4. Fewer than
// two points give 0.
int64_t PathLengthTenths(const int32_t* xs, const int32_t* ys, int32_t count)
{
    int64_t sum = 0;
    int64_t runX = 0, runY = 0;
    int dirA = -1, dirB = -1;
    for (int32_t i = 1; i < count; i++) {
        const int64_t dx = int64_t(xs[i]) - xs[i - 1], dy = int64_t(ys[i]) - ys[i - 1];
        const int d = StepDirection(dx, dy);
        // A repeated point has no direction and adds no length.
        if (d < 0)
            continue;
        const bool fits = dirA < 0 || d == dirA || d == dirB || (dirB < 0 && Neighbouring(d, dirA));
        if (!fits) {
            sum += RunLength(runX, runY);
            runX = runY = 0;
            // The step that did not fit has not been added yet; it opens the next run below.
            dirA = dirB = -1;
        }
        if (dirA < 0)
            dirA = d;
        else if (d != dirA && dirB < 0)
            dirB = d;
        runX += dx;
        runY += dy;
    }
    // The last run is still open when the loop ends.
    if (dirA >= 0)
        sum += RunLength(runX, runY);
    return sum;
}

static MapString NumberWithDecimals(int64_t n, int decimals)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(std::max<int64_t>(n, 0)));
    MapString s(digits);
    if (decimals > 0)
        InsertDecimalPoint(s, decimals);
    // A number below one would begin with the point, so .77 becomes 0.77.
    if (decimals > 0 && s.c_str()[0] == '.')
        s = MapString("0") + s;
    return s;
}

// Formats t, in tenths of a metre, with s, the ground width of the screen in metres, choosing unit
// and precision so that the text does not change form while the pen moves. For t = 12345 and s =
// 2000 two decimals apply: t becomes 1234500, and in miles (1234500 + 8046) / 16093 gives 77,
// shown as 0.77 mi.
MapString DistanceText(int64_t t, int64_t s, bool metric)
{
    if (s >= 500) {
        const int k = s < 16094 ? 2 : (s < 160931 ? 1 : 0);
        for (int i = 0; i < k; i++)
            t *= 10;
        const int64_t n = metric ? (t + 1000) / 10000 : (t + 8046) / 16093;
        MapString text = NumberWithDecimals(n, k);
        text.Append(metric ? " km" : " mi");
        return text;
    }
    // Close up, whole units are enough and fractions are dropped: t = 305 gives 30 meters or
    // 305000 / 3048 = 100 ft.
    MapString text = NumberWithDecimals(metric ? t / 10 : (t * 1000) / 3048, 0);
    text.Append(metric ? " meters" : " ft");
    return text;
}

static void ShowDistance()
{
    const int z = std::clamp(theView.zoomShift, 0, kMaxZoomShift);
    // One pixel covers 2^z metres, so shifting tenths of pixels gives tenths of metres.
    const int64_t t = PathLengthTenths(measure.pathX, measure.pathY, measure.pathCount) << z;
    const int64_t s = int64_t(surface.width) << z;
    const MapString text = DistanceText(t, s, settings.useMetric != 0);
    ShowNoticeBox(text.c_str(), kNoticeBottomLeft, true);
}

// The bounds are tested first, so callers may probe positions beyond the picture's edges.
static bool MaskAt(const uint8_t* mask, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < surface.width && y < surface.mapHeight &&
           mask[size_t(y) * surface.stride + x] == PixelValue(10);
}

bool NearestMaskPixel(const uint8_t* mask, int32_t x, int32_t y, int32_t& foundX, int32_t& foundY)
{
    if (!mask)
        return false;
    int32_t best = INT32_MAX;
    // Searches a square of 15 by 15 pixels around the point. On equal distance the first hit
    // stays, the leftmost column first and then the topmost. Without a hit foundX and foundY are
    // left unchanged.
    for (int32_t ox = -7; ox <= 7; ox++) {
        for (int32_t oy = -7; oy <= 7; oy++) {
            const int32_t d = ox * ox + oy * oy;
            if (d < best && MaskAt(mask, x + ox, y + oy)) {
                best = d;
                foundX = x + ox;
                foundY = y + oy;
            }
        }
    }
    return best != INT32_MAX;
}

// A walk along the street mask from path pixel `from` to the target; its
// pixels (without the start) go to walkX/walkY. False when it fails.
static bool WalkToward(int32_t from, int32_t targetX, int32_t targetY, int32_t* walkX, int32_t* walkY, int32_t& steps)
{
    // Numbered like StepDirection: 0 is east, continuing counter-clockwise.
    static const int8_t dirs[8][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    int32_t x = measure.pathX[from], y = measure.pathY[from];
    steps = 0;
    while (x != targetX || y != targetY) {
        // The caller's walkX and walkY hold 30 entries, so this limit also protects them.
        if (steps >= 30)
            return false;
        // Starting from 0 admits just those steps that lead towards the target; when none does,
        // the walk fails instead of wandering.
        int64_t bestScore = 0;
        int best = -1;
        for (int k = 0; k < 8; k++) {
            const int32_t nx = x + dirs[k][0], ny = y + dirs[k][1];
            if (!MaskAt(streetMask, nx, ny))
                continue;
            const bool straight = dirs[k][0] == 0 || dirs[k][1] == 0;
            // The dot product of step and remaining way, doubled for straight steps to balance the
            // longer diagonals. With the target 5 right and 1 down, east scores 10 and south-east
            // 6, so east wins. On a tie the lower direction number stays.
            const int64_t score = (int64_t(dirs[k][0]) * (targetX - x) + int64_t(dirs[k][1]) * (targetY - y)) *
                                  (straight ? 2 : 1);
            if (score > bestScore) {
                bestScore = score;
                best = k;
            }
        }
        if (best < 0)
            return false;
        x += dirs[best][0];
        y += dirs[best][1];
        // Stepping back onto the path just behind the start is a turn back.
        for (int32_t j = std::max(from - 5, 0); j < from; j++)
            if (measure.pathX[j] == x && measure.pathY[j] == y)
                return false;
        walkX[steps] = x;
        walkY[steps] = y;
        steps++;
    }
    return true;
}

// Copies the clean picture back first, which removes the previous path and distance box, then
// stamps the whole path anew.
static void StampPath()
{
    CopyBackToFront();
    TargetSurface();
    SetDrawColour(8);
    SetBrushWidth(3);
    for (int32_t i = 0; i < measure.pathCount; i++)
        StampBrush(measure.pathX[i], measure.pathY[i]);
    SetBrushWidth(1);
}

static void MoveDrawLine(int32_t x, int32_t y)
{
    CopyBackToFront();
    TargetSurface();
    SetDrawColour(8);
    SetBrushWidth(3);
    DrawLine(measure.downX, measure.downY, x, y);
    SetBrushWidth(1);
    // The line is stored as a path of two points, so ShowDistance serves both tools.
    measure.pathX[0] = measure.downX;
    measure.pathY[0] = measure.downY;
    measure.pathX[1] = x;
    measure.pathY[1] = y;
    measure.pathCount = 2;
    ShowDistance();
    Show();
}

// Extends the path along the streets to the mask pixel nearest the pen. The first move paints the
// mask and snaps the start to a street; later moves append to the path or shorten it.
static void MoveDrawPath(int32_t x, int32_t y)
{
    if (!measure.maskPainted) {
        measure.maskPainted = true;
        streetMask = AllocateZeroedArray<uint8_t>(size_t(surface.pictureBytes));
        // The renderer paints the drawn streets into the target with reason 8.
        uint8_t* keep = surface.target;
        surface.target = streetMask;
        RequestRedraw(8);
        // Must happen before StampPath, or the path would be drawn into the mask.
        surface.target = keep;
        int32_t sx = 0, sy = 0;
        if (NearestMaskPixel(streetMask, measure.downX, measure.downY, sx, sy)) {
            measure.pathX[0] = sx;
            measure.pathY[0] = sy;
            measure.pathCount = 1;
        }
    }
    if (measure.pathCount == 0)
        return;   // started away from every street: nothing is measured
    int32_t tx = 0, ty = 0;
    // With no street within reach of the pen the path is kept as it is and drawn again.
    if (NearestMaskPixel(streetMask, x, y, tx, ty)) {
        int32_t walkX[30], walkY[30];
        const int32_t last = measure.pathCount - 1;
        // Tries the path's end first, then up to 20 pixels before it, so moving the pen back trims
        // the path. If the end is 50 and the walk succeeds from 45 in 3 steps, pixels 46 to 48 are
        // rewritten and the count becomes 49. A target that is itself a path pixel takes 0 steps
        // from there.
        for (int32_t from = last; from >= 0 && from >= last - 20; from--) {
            int32_t steps = 0;
            if (!WalkToward(from, tx, ty, walkX, walkY, steps))
                continue;
            if (from + 1 + steps > measure.pathCapacity)
                break;   // the path is not extended beyond the list
            for (int32_t i = 0; i < steps; i++) {
                measure.pathX[from + 1 + i] = walkX[i];
                measure.pathY[from + 1 + i] = walkY[i];
            }
            measure.pathCount = from + 1 + steps;
            break;
        }
    }
    StampPath();
    ShowDistance();
    Show();
}

void MeasureMove(int32_t x, int32_t y)
{
    if (measure.mode != kModeDrawLine && measure.mode != kModeDrawPath)
        return;
    // Both tools restore the front buffer from the back one and write to the path arrays, so all
    // of these must exist.
    if (!surface.front || !surface.back || !measure.pathX)
        return;
    // A move without an earlier pen-down starts the measurement at this point.
    if (!measure.penDown)
        MeasureDown(x, y);
    if (measure.mode == kModeDrawLine)
        MoveDrawLine(x, y);
    else
        MoveDrawPath(x, y);
}
