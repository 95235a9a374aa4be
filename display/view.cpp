// The view transform, zooming, detail levels, rotation and GPS following.
#include "display/view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "core/settings.h"
#include "display/overlays.h"
#include "display/surface.h"

// Converts between map units and screen pixels and changes the centre, zoom, angle and detail of
// the view. The functions ending in In work on the ViewState they are given, and their short forms
// use the shared theView. SetViewGeometry has to run before the transforms, which depend on the
// screen centre and maxY it sets. Repaints are requested through viewHooks with a reason code. A
// zoom with pictures available shows a frame, renders the new view into the back picture and plays
// a timed transition between it and the saved picture.
ViewState theView;
// Each hook may be left null; the calls below test for that first.
ViewHooks viewHooks;

static uint32_t SteadyTicks()
{
    using namespace std::chrono;
    // Cut to 32 bits, the count wraps after about 49.7 days, so the animation loops stop when it
    // falls below their start.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

static void SteadySleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A replacement clock must advance between calls, or the loops in RunTransition and RotateToward
// never end.
uint32_t (*viewTicks)() = SteadyTicks;
void (*viewSleep)(uint32_t ms) = SteadySleep;

uint32_t ViewTicks()
{
    return viewTicks();
}

static void RequestRedraw(int reasons)
{
    if (viewHooks.redraw)
        viewHooks.redraw(reasons);
}

static void Beep()
{
    if (viewHooks.beep)
        viewHooks.beep();
}

// --- transform ----------------------------------------------------------

static bool Fits16(int64_t v)
{
    return v >= -32768 && v <= 32767;
}

// Limits a coordinate to plus or minus 2^30, so a far-off point stays far off instead of wrapping
// round into the picture.
static int32_t Clamp32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30));
}

// (value + 8192) >> s for a shift that the pre-shift may have made negative
// (points hundreds of millions of units away at the finest zooms).
static int64_t ShiftRound(int64_t value, int s)
{
    // 8192 is half of 2^14, so this rounds to the nearest pixel at s = 14, which is zoom 0 without
    // a pre-shift. The negative case multiplies because value may be negative.
    if (s >= 0)
        return (value + 8192) >> s;
    return (value + 8192) * (int64_t(1) << -s);
}

void MapToScreenIn(const ViewState& v, MapPoint& p)
{
    // Taken in 64 bits, since the difference of two 32-bit coordinates may not fit in 32.
    int64_t dx = int64_t(p.x) - v.centre.x;
    int64_t dy = int64_t(p.y) - v.centre.y;
    const int z = v.zoomShift;
    // Without rotation only the zoom shift is needed: at zoom 3, a dx of 80 lands 10 pixels right
    // of the centre. Map y grows upwards and screen y downwards, hence the subtraction from maxY.
    if (v.angle == 0) {
        p.x = Clamp32(v.centreX + (dx >> z));
        p.y = Clamp32(v.maxY - (dy >> z) - v.centreY);
        return;
    }
    // Removes the 14 fraction bits of the sine and cosine together with the zoom.
    int s = z + 14;
    // Both differences lose three bits and the final shift drops by three, so the scale is kept:
    // 100000 becomes 12500 with s lowered by 3. Shifting only one of them would bend the
    // direction.
    while (!Fits16(dx) || !Fits16(dy)) {
        dx >>= 3;
        dy >>= 3;
        s -= 3;
    }
    // Both products fit in 32 bits now: |cos|, |sin| <= 2^14, |d| < 2^15.
    const int32_t cx = static_cast<int32_t>(v.cosQ14 * int32_t(dx) - v.sinQ14 * int32_t(dy));
    const int32_t cy = static_cast<int32_t>(v.cosQ14 * int32_t(dy) + v.sinQ14 * int32_t(dx));
    p.x = Clamp32(v.centreX + ShiftRound(cx, s));
    p.y = Clamp32(v.maxY - ShiftRound(cy, s) - v.centreY);
}

void ScreenToMapIn(const ViewState& v, MapPoint& p)
{
    int64_t u = int64_t(p.x) - v.centreX;
    int64_t w = int64_t(v.maxY) - v.centreY - p.y;
    if (v.angle != 0) {
        // The inverse rotation swaps the signs of the sine terms. It is rounded back to whole
        // pixels before the zoom is applied.
        const int64_t u2 = (v.sinQ14 * w + v.cosQ14 * u + 8192) >> 14;
        const int64_t w2 = (v.cosQ14 * w - v.sinQ14 * u + 8192) >> 14;
        u = u2;
        w = w2;
    }
    const int z = v.zoomShift;
    p.x = static_cast<int32_t>(std::clamp<int64_t>(v.centre.x + u * (int64_t(1) << z), INT32_MIN, INT32_MAX));
    p.y = static_cast<int32_t>(std::clamp<int64_t>(v.centre.y + w * (int64_t(1) << z), INT32_MIN, INT32_MAX));
}

void MapToScreen(MapPoint& p)
{
    MapToScreenIn(theView, p);
}

void ScreenToMap(MapPoint& p)
{
    ScreenToMapIn(theView, p);
}

int NormaliseAngle(int degrees)
{
    // The remainder keeps the sign of the input: -90 stays -90 and becomes 270.
    int a = degrees % 360;
    return a < 0 ? a + 360 : a;
}

int NormaliseAngle180(int degrees)
{
    int a = NormaliseAngle(degrees);
    // The result runs from -179 to 180: 270 becomes -90, while 180 stays.
    return a > 180 ? a - 360 : a;
}

// The angle and its sine and cosine must change together, because the transforms choose their path
// by the angle and then use the other two. At 90 degrees the cosine is 0 and the sine 16384, so a
// point with positive dx and no dy lands above the centre.
void SetAngleIn(ViewState& v, int degrees)
{
    v.angle = static_cast<int16_t>(NormaliseAngle(degrees));
    const double r = v.angle * 0.017453292;
    v.cosQ14 = static_cast<int32_t>(std::lround(std::cos(r) * 16384.0));
    v.sinQ14 = static_cast<int32_t>(std::lround(std::sin(r) * 16384.0));
}

void SetAngle(int degrees)
{
    SetAngleIn(theView, degrees);
}

MapRect VisibleBoxIn(const ViewState& v, int32_t margin)
{
    // Two bottom corners are enough, since the top ones lie opposite them through the centre. The
    // larger distance on each axis gives an upright box around the centre, which covers more than
    // the screen when the view is turned.
    MapPoint a{0, v.maxY};
    MapPoint b{v.width, v.maxY};
    ScreenToMapIn(v, a);
    ScreenToMapIn(v, b);
    const int64_t hx = std::max(std::llabs(int64_t(a.x) - v.centre.x), std::llabs(int64_t(b.x) - v.centre.x)) + margin;
    const int64_t hy = std::max(std::llabs(int64_t(a.y) - v.centre.y), std::llabs(int64_t(b.y) - v.centre.y)) + margin;
    auto c32 = [](int64_t x) { return static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); };
    return MapRect{c32(v.centre.x - hx), c32(v.centre.y - hy), c32(v.centre.x + hx), c32(v.centre.y + hy)};
}

MapRect VisibleBox(int32_t margin)
{
    return VisibleBoxIn(theView, margin);
}

void SetViewGeometry(ViewState& v, int32_t width, int32_t height)
{
    v.width = width;
    v.height = height;
    // The pane takes its height from the map area: 480 with a pane of 100 leaves 380, so centreY
    // is 190 and maxY 379. A pane taller than the window leaves 0.
    v.mapHeight = v.paneShown ? std::max(height - v.paneHeight, 0) : height;
    v.centreX = width / 2;
    v.centreY = v.mapHeight / 2;
    v.maxX = width - 1;
    v.maxY = v.mapHeight - 1;
}

void SetPaneShown(ViewState& v, bool shown, int32_t paneHeight)
{
    v.paneShown = shown;
    v.paneHeight = paneHeight;
    SetViewGeometry(v, v.width, v.height);
}

// --- ground distance ----------------------------------------------------

int32_t LatitudeFactor(int32_t y)
{
    // The angle grows with the distance from y = 0, where the factor is 1337, and reaches a
    // quarter turn at 10,000,000, where the factor is 0.
    const double a = std::fabs(double(y)) * 1.5708e-7;
    return static_cast<int32_t>(std::cos(a) * 1337.0);   // toward zero
}

void SetLatitudeFactor(int32_t y)
{
    // The factor is computed again only when y enters another band of 65536 units.
    const int32_t key = y >> 16;
    if (key == theView.xScaleKey)
        return;
    theView.xScaleKey = key;
    theView.xScale1024 = LatitudeFactor(y);
}

int32_t GroundLength(int32_t dx, int32_t dy)
{
    // The factor is in 1/1024 units and 512 rounds it: at 1337, a dx of 1024 becomes 1337. It
    // belongs to the y last handed to SetLatitudeFactor, so that call must come before measuring.
    const int64_t sx = (int64_t(dx) * theView.xScale1024 + 512) >> 10;
    return IntHypot(static_cast<int32_t>(std::clamp<int64_t>(sx, INT32_MIN / 2, INT32_MAX / 2)), dy);
}

int32_t GroundDistance(MapPoint a, MapPoint b)
{
    return GroundLength(b.x - a.x, b.y - a.y);
}

// --- detail -------------------------------------------------------------

const int8_t detailBase[16] = {5, 5, 5, 5, 4, 4, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1};

int DetailLevelFor(int32_t zoomShift, int32_t offset)
{
    const int z = std::clamp(zoomShift, 0, kMaxZoomShift);
    const int64_t level = int64_t(detailBase[z]) + offset;
    return static_cast<int>(std::clamp<int64_t>(level, 1, 5));
}

int EffectiveDetail()
{
    return DetailLevelFor(theView.zoomShift, theView.detailOffset);
}

bool MoreDetailPossible()
{
    // Looks three steps ahead because the offset may lie outside the range that matters at this
    // zoom. With base 1 and offset -2 the level is held at 1, one step changes nothing, and three
    // steps give 2.
    return DetailLevelFor(theView.zoomShift, theView.detailOffset + 3) > EffectiveDetail();
}

bool LessDetailPossible()
{
    return DetailLevelFor(theView.zoomShift, theView.detailOffset - 3) < EffectiveDetail();
}

void MoreDetail()
{
    if (!MoreDetailPossible())
        return;
    const int before = EffectiveDetail();
    // Steps until the level really changes; the check above guarantees that it will, so the loop
    // ends.
    while (EffectiveDetail() == before)
        theView.detailOffset++;
    RequestRedraw(kRedrawFull);
    UpdateDetailMenu();
}

void LessDetail()
{
    if (!LessDetailPossible())
        return;
    const int before = EffectiveDetail();
    while (EffectiveDetail() == before)
        theView.detailOffset--;
    RequestRedraw(kRedrawFull);
    UpdateDetailMenu();
}

void UpdateDetailMenu()
{
    // The start value -1 matches neither state, so the first call always goes through to the hook.
    static int shownMore = -1, shownLess = -1;
    const int more = MoreDetailPossible() ? 1 : 0;
    const int less = LessDetailPossible() ? 1 : 0;
    if (more == shownMore && less == shownLess)
        return;
    shownMore = more;
    shownLess = less;
    // The command bar repaints its buttons itself: give the display back first.
    CloseDirect();
    if (viewHooks.detailButtons)
        viewHooks.detailButtons(more != 0, less != 0);
}

// --- centre and zoom ----------------------------------------------------

void SetCentre(MapPoint centre, int redrawReason)
{
    theView.centre = centre;
    RequestRedraw(redrawReason);
}

void SetCentreFromScreen(int32_t sx, int32_t sy, int redrawReason)
{
    MapPoint p{sx, sy};
    ScreenToMap(p);
    SetCentre(p, redrawReason);
}

void SetView(MapPoint centre, int32_t zoomShift)
{
    const int32_t z = std::clamp(zoomShift, 0, kMaxZoomShift);
    // Compared before the new value is stored. The base detail depends on the zoom, so the buttons
    // may need a change.
    const bool zoomChanged = z != theView.zoomShift;
    theView.centre = centre;
    theView.zoomShift = z;
    RequestRedraw(kRedrawFull);
    if (zoomChanged)
        UpdateDetailMenu();
}

static bool Contains(const MapRect& r, MapPoint p)
{
    return p.x >= r.minX && p.x <= r.maxX && p.y >= r.minY && p.y <= r.maxY;
}

int ClampCentreAmong(MapPoint& centre, const ViewMap* maps, int count, int current, bool force)
{
    if (current < 0 || current >= count)
        return current;
    const MapRect& own = maps[current].bounds;
    // Without force, a centre outside its own map may belong to another selectable one. The first
    // match is returned with the centre untouched; otherwise the centre is pulled to the edge of
    // the current map.
    if (!force && !Contains(own, centre)) {
        for (int i = 0; i < count; i++) {
            if (i != current && maps[i].selectable && Contains(maps[i].bounds, centre))
                return i;
        }
    }
    // std::clamp needs its limits in order, so a box with maxX below minX is treated as ending at
    // minX.
    centre.x = std::clamp(centre.x, own.minX, std::max(own.minX, own.maxX));
    centre.y = std::clamp(centre.y, own.minY, std::max(own.minY, own.maxY));
    return current;
}

// Length of a zoom animation and the least time its first frame stays up.
static constexpr uint32_t kTransitionMs = 230;
static constexpr uint32_t kFrameHoldMs = 130;

static void PadToHold(uint32_t since)
{
    // Unsigned subtraction gives the right time even when the counter wraps between the two
    // readings.
    const uint32_t spent = ViewTicks() - since;
    if (spent < kFrameHoldMs)
        viewSleep(kFrameHoldMs - spent);
}

// Renders the new view into the back picture, unshown, with the scale bar.
static void RenderUnshown()
{
    RequestRedraw(kRedrawBackOnly);
    if (surface.back) {
        // The target is switched just for the scale bar and put back, so later drawing goes where
        // it did before.
        uint8_t* keep = surface.target;
        surface.target = surface.back;
        DrawScaleBar();
        surface.target = keep;
    }
    // Set seven seconds ahead; FollowGps clears it again after a zoom it plays itself.
    theView.autoZoomHold = ViewTicks() + 7000;
}

static void RunTransition(PictureBox box, bool reverse)
{
    const uint32_t start = ViewTicks();
    for (;;) {
        const uint32_t now = ViewTicks();
        if (now < start)
            break;   // the tick counter wrapped
        // Progress comes from the clock, not from a frame count, so slow drawing gives fewer
        // frames and not a longer animation.
        const uint32_t e = now - start;
        if (e >= kTransitionMs)
            break;
        // Zooming out plays the same effect backwards with the pictures exchanged: after 100 ms
        // the step is 130 of 230 instead of 100.
        if (reverse)
            TransitionFrame(surface.back, surface.saved, box, int32_t(kTransitionMs - e), int32_t(kTransitionMs));
        else
            TransitionFrame(surface.saved, surface.back, box, int32_t(e), int32_t(kTransitionMs));
    }
}

static bool HavePictures()
{
    return surface.front && surface.back && surface.saved && surface.width > 0 && surface.mapHeight > 0;
}

void ZoomIn(int levels, int32_t atX, int32_t atY, int32_t boxW, int32_t boxH)
{
    OpenDirect();
    const PictureBox box{atX - (boxW + 1) / 2, atY - (boxH + 1) / 2, atX + (boxW + 1) / 2, atY + (boxH + 1) / 2};
    const bool pictures = HavePictures();
    if (pictures) {
        // The copy must be taken before the frame is drawn, so that the transition starts from a
        // picture without it.
        CopyPicture(surface.saved, surface.front);
        DrawFrame(surface.front, box.l, box.t, box.r, box.b, 8);
        Show();
    }
    const uint32_t framed = ViewTicks();
    // A zoom about the screen centre skips the conversion, which would move the view: with a map
    // height of 380 the centre row 190 gives 379 - 190 - 190 = -1 pixel. Any other point is
    // converted before the zoom changes, because ScreenToMap uses the current zoom.
    if (atX != theView.centreX || atY != theView.centreY) {
        MapPoint p{atX, atY};
        ScreenToMap(p);
        theView.centre = p;
    }
    ClampCentre(false);
    const int n = theView.zoomShift > 0 ? levels : 0;
    theView.zoomShift = std::max(theView.zoomShift - n, 0);
    if (n >= 1 && pictures) {
        RenderUnshown();
        // The time spent rendering counts towards the hold, so only the remainder is slept.
        PadToHold(framed);
        RunTransition(box, false);
    }
    RequestRedraw(n >= 1 ? kRedrawZoomed : kRedrawFull);
    UpdateDetailMenu();
}

void ZoomOut(int levels)
{
    OpenDirect();
    theView.zoomShift = std::min(theView.zoomShift + levels, kMaxZoomShift);
    // The box is the part of the new view that the old picture will fill. One level at a width of
    // 800 gives s = 2 and hw = 200, so a box 400 wide. The limit of 30 keeps the shift valid for
    // 32-bit values.
    const int s = std::clamp(levels + 1, 1, 30);
    const int32_t hw = theView.width >> s, hh = theView.mapHeight >> s;
    const PictureBox box{theView.centreX - hw, theView.centreY - hh, theView.centreX + hw, theView.centreY + hh};
    if (HavePictures()) {
        CopyPicture(surface.saved, surface.front);
        DrawFrame(surface.front, box.l, box.t, box.r, box.b, 8);
        Show();
        const uint32_t framed = ViewTicks();
        RenderUnshown();
        PadToHold(framed);
        RunTransition(box, true);
    }
    RequestRedraw(kRedrawZoomed);
    UpdateDetailMenu();
}

void CommandZoomIn()
{
    if (theView.zoomShift < 1) {
        Beep();
        return;
    }
    // centreX by centreY is half the map area each way, the part that fills the screen after one
    // level.
    ZoomIn(1, theView.centreX, theView.centreY, theView.centreX, theView.centreY);
}

void CommandZoomOut(int levels)
{
    if (theView.zoomShift >= kMaxZoomShift) {
        Beep();
        return;
    }
    ZoomOut(levels);
}

int ZoomBoxLevels(int32_t width, int32_t mapHeight, int32_t dx, int32_t dy)
{
    const int64_t ax = std::llabs(int64_t(dx)), ay = std::llabs(int64_t(dy));
    if (ax <= 3 || ay <= 3)
        return -1;
    // Twice the ratio of screen to box, rounded; the smaller one is used so that the whole box
    // tends to stay in view.
    const int64_t rx = (2 * int64_t(width) + ax / 2) / ax;
    const int64_t ry = (2 * int64_t(mapHeight) + ay / 2) / ay;
    const int64_t r = std::min(rx, ry);
    int bits = 0;
    while (bits < 63 && (r >> bits) != 0)
        bits++;
    // The bit below the highest one rounds the level, so a ratio of 1.5 times a power of two goes
    // up. A box 200 wide on 600 gives r = 6 and n = 1, and as 6 >> 1 is odd the result is 2.
    int n = std::max(bits - 2, 0);
    if ((r >> n) & 1)
        n++;
    return n;
}

void ZoomBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int n = ZoomBoxLevels(theView.width, theView.mapHeight, x2 - x1, y2 - y1);
    if (n < 0) {
        RequestRedraw(kRedrawZoomed);
        return;
    }
    // The corners may come in any order, so the sizes are made positive.
    ZoomIn(n, (x1 + x2) / 2, (y1 + y2) / 2, std::abs(x2 - x1), std::abs(y2 - y1));
}

int32_t FitZoomLevel(const MapRect& box, int32_t width, int32_t mapHeight)
{
    // Adds 20 map units of room in total. With a width of 800, a box 10000 wide needs level 4,
    // since 10020 is below 12800 but not below 6400; the height may ask for more.
    const int64_t w = int64_t(box.maxX) - box.minX + 20;
    const int64_t h = int64_t(box.maxY) - box.minY + 20;
    for (int z = 2; z <= 14; z++) {
        const int64_t f = int64_t(1) << z;
        if (w < width * f && h < mapHeight * f)
            return z;
    }
    return kMaxZoomShift;
}

void ZoomToFit(const MapRect& box)
{
    if (box.minX > box.maxX || box.minY > box.maxY)
        return;   // nothing to fit
    const int32_t z = FitZoomLevel(box, theView.width, theView.mapHeight);
    const MapPoint c{static_cast<int32_t>((int64_t(box.minX) + box.maxX) / 2),
                     static_cast<int32_t>((int64_t(box.minY) + box.maxY) / 2)};
    SetView(c, z);
}

// --- rotation -----------------------------------------------------------

void RotateNext90()
{
    // Goes on to the next multiple of 90: from 45 to 90, from 90 to 180. SetAngle turns 360 into
    // 0.
    SetAngle(((theView.angle + 90) / 90) * 90);
    RequestRedraw(kRedrawFull);
}

int RotateTarget(int32_t sx, int32_t sy)
{
    const double dx = double(sx) - theView.centreX;
    const double dy = double(theView.centreY) - sy;
    // The bearing of the point on the screen, clockwise from the top: a point straight right of
    // the centre gives 360 + 90, so 90.
    const int b = NormaliseAngle(static_cast<int>(std::lround(360.0 - std::atan2(-dx, dy) * 57.29577951)));
    // Adding the view angle makes it a map direction, and adding 22 rounds to the nearest 45: 67
    // gives 45 and 68 gives 90.
    return NormaliseAngle(((NormaliseAngle(b + theView.angle) + 22) / 45) * 45);
}

void RotateToward(int32_t sx, int32_t sy)
{
    const int target = RotateTarget(sx, sy);
    // Picks the shorter way round: from 350 to 45 is a turn of +55, not -305.
    const int d = NormaliseAngle180(target - theView.angle);
    const int start = theView.angle;
    const int sign = d < 0 ? -1 : 1;
    const int total = std::abs(d);
    if (total > 0) {
        OpenDirect();
        const uint8_t names = settings.streetNames;
        // Street names are off during the turn, so every way out of the loop must reach the line
        // that restores them.
        settings.streetNames = 0;
        const uint32_t begun = ViewTicks();
        for (;;) {
            const uint32_t now = ViewTicks();
            if (now < begun)
                break;
            // One degree per 4 ms, so 90 degrees take 360 ms however many frames are drawn.
            const int covered = static_cast<int>(std::min<uint32_t>((now - begun) / 4, 360));
            if (covered >= total)
                break;
            SetAngle(start + sign * covered);
            RequestRedraw(kRedrawTurn);
            DrawCompassRose();
            Show();
        }
        settings.streetNames = names;
    }
    // The loop ends before drawing the last degree, so the exact target is set here.
    SetAngle(target);
}

bool AutoRotate(bool fixValid, int course, int speedKmh, uint32_t idleMs)
{
    if (!fixValid || idleMs < 10000)
        return false;
    // The difference is taken the short way round, so 359 and 1 are 2 degrees apart and cause no
    // turn.
    if (std::abs(NormaliseAngle180(course - theView.angle)) < 4 || speedKmh < 3)
        return false;
    SetAngle(course);
    return true;
}

// --- following the GPS position -----------------------------------------

bool FollowGps(const FollowRequest& request)
{
    if (!request.fixValid) {
        if (request.gpsRunning)
            Beep();
        return false;
    }
    theView.centre = request.position;
    const int32_t oldZoom = theView.zoomShift;
    // A negative request keeps the current zoom.
    const int32_t newZoom = request.newZoom >= 0 ? std::min(request.newZoom, kMaxZoomShift) : oldZoom;
    if (request.autoRotate && request.centreForward) {
        // Place the vehicle about five sixths of the way down the map area,
        // at the zoom the view is going to have.
        ViewState ahead = theView;
        ahead.zoomShift = newZoom;
        // With a map height of 600 this is row 99, which lies 599 - 300 - 99 = 200 pixels above
        // the centre. Once it is the centre, the vehicle appears 200 pixels below it, at row 500.
        MapPoint p{theView.centreX, theView.mapHeight / 6 - 1};
        ScreenToMapIn(ahead, p);
        theView.centre = p;
    }
    ClampCentre(false);
    if (newZoom != oldZoom) {
        // The animation is played only in the foreground; otherwise the zoom is stored directly
        // and one redraw is requested.
        if (viewHooks.foreground && viewHooks.foreground()) {
            if (newZoom < oldZoom)
                ZoomIn(oldZoom - newZoom, theView.centreX, theView.centreY, theView.centreX, theView.centreY);
            else
                ZoomOut(newZoom - oldZoom);
            theView.autoZoomHold = 0;
        } else {
            theView.zoomShift = newZoom;
            RequestRedraw(kRedrawGps);
            UpdateDetailMenu();
        }
    } else {
        RequestRedraw(kRedrawFull);
    }
    // Stored last, so it holds the centre after shifting and clamping.
    theView.lastAutoScrollCentre = theView.centre;
    return true;
}
