// Map interaction: dragging, taps, the pop-up box, tap modes, direction keys.
#include "display/interaction.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "display/overlays.h"
#include "display/raster.h"
#include "display/render.h"
#include "display/surface.h"
#include "display/text.h"
#include "display/view.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

// The code turns pen strokes into map actions: drags, measured lines, zoom boxes, picked positions
// and information boxes. PenDown, PenMove and PenUp share one state whose tap mode decides what a
// stroke means; mode 7 is a running drag, with the mode it interrupted kept aside. A plain tap
// goes to ShowInfoAt, where HitTest stores what was hit and the box text and context menu read it
// from there. Boxes and highlights are drawn on the front picture only, so copying the back
// picture over it wipes them. InstallInteraction has to run before the renderer and overlays can
// call back.
InteractionState interaction;
InteractionHooks interactionHooks;
Window* mapWindow = nullptr;

// Indexed by tap mode. Modes 0, 6 and 7 have no prompt.
static const char* const tapPrompts[11] = {
    nullptr,
    "Tap position of new location",
    "Tap new position for landmark",
    "Tap position of starting point",
    "Tap position of destination",
    "Tap New Top of Map",
    nullptr,
    nullptr,
    "Draw Line",
    "Draw Path",
    "Draw Zoom Box",
};

const char* TapModePrompt(int mode) { return mode >= 0 && mode <= 10 ? tapPrompts[mode] : nullptr; }

static void RequestRedraw(int reasons) {
  if (viewHooks.redraw)
    viewHooks.redraw(reasons);
}

static uint32_t TickNow() { return ViewTicks(); }

static void NoteInteraction() {
  // The clock is read once so that both times agree.
  interaction.lastInteraction = TickNow();
  theView.penDownTime = interaction.lastInteraction;
}

// ---------------------------------------------------------------------------
// Pop-up state.

void ClearPopupState() {
  // Level 0 means no box, 1 a box without a menu, 2 a box whose tap-and-hold opens the context
  // menu, 3 a notice box. Nothing is redrawn here; RemovePopup also asks for the redraw.
  interaction.popupLevel = 0;
  std::memset(interaction.popupRect, 0, sizeof interaction.popupRect);
}

bool PopupShown() { return interaction.popupLevel != 0; }

void RemovePopup(int reason) {
  ClearPopupState();
  RequestRedraw(reason);
}

// The edges count as inside, so a cleared rectangle still contains the point (0, 0). Callers
// therefore check the level as well.
static bool InsidePopup(int32_t x, int32_t y) {
  const int16_t* r = interaction.popupRect;
  return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
}

// ---------------------------------------------------------------------------
// Tap modes.

void EnterTapMode(int mode) {
  interaction.tapMode = mode;
  interaction.savedMode = 0;
  if (mode == kModeDrawLine || mode == kModeDrawPath)
    BeginMeasuring(mode);
  ClearPopupState();
  RequestRedraw(kRedrawZoomed);
}

static void FreeDragPicture() { FreeAndClear(interaction.dragPicture); }

void CancelTapMode(int command) {
  if (interaction.tapMode == 0 && interaction.savedMode == 0)
    return;
  const bool zoom = command == 40007 || command == 40008 || command == 40010;
  // A drag counts as the mode it interrupted. With mode 3 saved under a drag, a zoom command
  // leaves everything as it is, so a position can still be picked after zooming; other commands
  // cancel the mode.
  const int mode = interaction.tapMode == 7 ? interaction.savedMode : interaction.tapMode;
  if (zoom && mode >= 1 && mode <= 4)
    return;
  interaction.tapMode = 0;
  interaction.savedMode = 0;
  FreeDragPicture();
  if (measure.mode != 0)
    EndMeasuring();
  RequestRedraw(20);
}

// ---------------------------------------------------------------------------
// Dragging.

static void ShowDragShift(int32_t dx, int32_t dy) {
  if (!interaction.dragPicture || !surface.front)
    return;
  // The drawing routines write to the current target, so it is switched to the front picture for
  // this frame and put back before returning.
  uint8_t* target = surface.target;
  surface.target = surface.front;
  ShiftedCopy(interaction.dragPicture, dx, dy);
  // The scale bar is redrawn only for a drag that began in no tap mode.
  if (settings.scaleBar && interaction.savedMode == 0)
    DrawScaleBar();
  if (theView.angle != 0)
    DrawNorthArrow();
  surface.target = target;
  interaction.dragFrames++;
  Show();
}

// The renderer calls this every 16 streets while a drag runs.
static void PumpPenMoves() {
  if (!mapWindow || interaction.tapMode != 7)
    return;
  UiPoint newest;
  if (TakePenMoves(mapWindow, newest)) {
    // Only the last point is updated here. The shift is still measured from the down point,
    // because the drag picture was taken for that position; DragTo notices the changed last point
    // once its rendering returns.
    interaction.lastPoint = MapPoint{newest.x, newest.y};
    ShowDragShift(newest.x - interaction.downPoint.x, newest.y - interaction.downPoint.y);
  }
}

static bool Dragging() { return interaction.tapMode == 7; }

static void DragTo(int32_t x, int32_t y) {
  if (interaction.tapMode != 7) {
    // The first move of a drag takes a copy of the finished picture. If there is none or memory
    // runs out, the drag still goes on, only without the shifted preview.
    if (surface.back && surface.pictureBytes > 0) {
      interaction.dragPicture = static_cast<uint8_t*>(heapAllocate(size_t(surface.pictureBytes)));
      if (interaction.dragPicture)
        CopyPicture(interaction.dragPicture, surface.back);
    }
    // The interrupted mode has to be saved before 7 overwrites it; EndDrag puts it back.
    interaction.savedMode = interaction.tapMode;
    interaction.tapMode = 7;
  }
  interaction.lastPoint = MapPoint{x, y};
  ShowDragShift(x - interaction.downPoint.x, y - interaction.downPoint.y);
  // The shifted copy is already on screen while the new picture is rendered into the back. With
  // the pen down at (100, 100), now at (110, 95) and the centre at (120, 120), the new centre is
  // the old screen point (110, 125).
  SetCentreFromScreen(interaction.downPoint.x - x + theView.centreX, interaction.downPoint.y - y + theView.centreY,
                      kRedrawBackOnly);
  // The picture and the down point have to change together, since later shifts are measured from
  // that point against this picture.
  if (interaction.dragPicture && surface.back)
    CopyPicture(interaction.dragPicture, surface.back);
  interaction.downPoint = MapPoint{x, y};
  if (!mapWindow)
    return;
  UiMessage next;
  if (PeekPenMessage(mapWindow, next, false))
    return;  // the queued pen messages come next
  // PumpPenMoves may have taken moves off the queue during the rendering. If the pen stayed put,
  // the new picture is shown unshifted; otherwise a move to the last point is posted, or that
  // movement would be lost.
  if (interaction.lastPoint.x == x && interaction.lastPoint.y == y)
    ShowDragShift(0, 0);
  else
    PostMessage(mapWindow, WM_MOUSEMOVE, 1, MakeLParam(interaction.lastPoint.x, interaction.lastPoint.y));
}

static void EndDrag(int32_t x, int32_t y) {
  FreeDragPicture();
  // The mode from before the drag returns, so dragging while a destination is being picked, for
  // instance, leaves the picking active.
  interaction.tapMode = interaction.savedMode;
  interaction.savedMode = 0;
  ClearPopupState();
  SetCentreFromScreen(interaction.downPoint.x - x + theView.centreX, interaction.downPoint.y - y + theView.centreY,
                      kRedrawFull);
}

// ---------------------------------------------------------------------------
// Pen input.

static void ContextMenu(int32_t x, int32_t y);

void PenDown(int32_t x, int32_t y) {
  OpenDirect();
  // A second pen-down during such a stroke counts as a move, which keeps the stroke's starting
  // point.
  if (interaction.penDown && interaction.tapMode >= 6) {
    PenMove(x, y);
    return;
  }
  // Holding the pen inside a level 2 box opens the menu. The stroke is not started in that case,
  // so the following pen-up is not taken for a tap.
  if (interaction.popupLevel == 2 && interaction.tapMode == 0 && InsidePopup(x, y) && mapWindow &&
      TapAndHold(mapWindow, x, y)) {
    ContextMenu(x, y);
    return;
  }
  // With the capture, moves and the release still arrive when the pen leaves the window. PenUp
  // releases it.
  if (mapWindow)
    SetCapture(mapWindow);
  interaction.penDown = true;
  interaction.downPoint = interaction.lastPoint = MapPoint{x, y};
  if (interaction.tapMode < 6)
    interaction.downTick = TickNow();
  if (interaction.tapMode == kModeDrawLine || interaction.tapMode == kModeDrawPath)
    MeasureDown(x, y);
}

static void DrawRubberBox(int32_t x, int32_t y) {
  if (!surface.front || !surface.back)
    return;
  // Restoring the whole picture first erases the frame of the previous move. The corners are
  // sorted so that the box can be drawn in any direction.
  CopyBackToFront();
  DrawFrame(surface.front, std::min(interaction.downPoint.x, x), std::min(interaction.downPoint.y, y),
            std::max(interaction.downPoint.x, x), std::max(interaction.downPoint.y, y), 8);
  Show();
}

void PenMove(int32_t x, int32_t y) {
  if (!interaction.penDown)
    return;
  const int mode = interaction.tapMode;
  if (mode == kModeDrawLine || mode == kModeDrawPath) {
    interaction.lastPoint = MapPoint{x, y};
    MeasureMove(x, y);
    return;
  }
  if (mode == 10) {
    interaction.lastPoint = MapPoint{x, y};
    DrawRubberBox(x, y);
    return;
  }
  if (mode != 7) {
    const int32_t dx = x - interaction.downPoint.x, dy = y - interaction.downPoint.y;
    // A stroke becomes a drag only after at least 101 ticks and a squared distance of at least 37.
    // Six pixels sideways (36) is still a tap; six sideways and one down (37) is a drag. The
    // unsigned difference stays right when the tick counter wraps.
    if (TickNow() - interaction.downTick < 101 || dx * dx + dy * dy < 37)
      return;
  }
  DragTo(x, y);
}

static MapPoint ScreenToMapPoint(int32_t x, int32_t y) {
  MapPoint p{x, y};
  ScreenToMap(p);
  return p;
}

static void TapOnMap(int32_t x, int32_t y) {
  // Taps below the map belong to the navigation pane. The GPS follower is asked first, and the
  // pop-up is removed here only when it did not act; the pane gets its tap either way.
  if (y > theView.mapHeight) {
    const bool followed = interactionHooks.followGpsOnce && interactionHooks.followGpsOnce();
    if (!followed && interaction.popupLevel != 0)
      RemovePopup(kRedrawZoomed);
    if (interactionHooks.navPaneTap)
      interactionHooks.navPaneTap(x, y);
    return;
  }
  // A tap outside the box looks up the new place, and a tap inside it closes the box. Only the
  // first counts as an interaction for the idle time.
  if (interaction.popupLevel == 0 || !InsidePopup(x, y)) {
    ShowInfoAt(x, y);
    NoteInteraction();
  } else {
    RemovePopup(kRedrawZoomed);
  }
}

void PenUp(int32_t x, int32_t y) {
  // A release without a started stroke is ignored, as after the context menu.
  if (!interaction.penDown)
    return;
  interaction.penDown = false;
  ReleaseCapture();
  const int mode = interaction.tapMode;
  switch (mode) {
    case 7:
      EndDrag(x, y);
      return;
    case kModeDrawLine:
    case kModeDrawPath:
      // The measured distance stays shown in its notice box.
      MeasureMove(x, y);
      EndMeasuring();
      interaction.tapMode = 0;
      return;
    case 10:
      interaction.tapMode = 0;
      ZoomBox(interaction.downPoint.x, interaction.downPoint.y, x, y);
      return;
    case 5:
      interaction.tapMode = 0;
      RotateToward(x, y);
      RequestRedraw(kRedrawFull);
      return;
    case 1:
    case 2:
    case 3:
    case 4: {
      // The mode ends before the hook runs, so a hook that enters another tap mode does not have
      // it wiped afterwards.
      interaction.tapMode = 0;
      const MapPoint at = ScreenToMapPoint(x, y);
      void (*hook)(MapPoint) = mode == 1   ? interactionHooks.newLocation
                               : mode == 2 ? interactionHooks.moveLandmark
                               : mode == 3 ? interactionHooks.routeStart
                                           : interactionHooks.routeDestination;
      if (hook)
        hook(at);
      RequestRedraw(mode <= 2 ? kRedrawFull : kRedrawZoomed);
      return;
    }
    default:
      TapOnMap(x, y);
      return;
  }
}

void PanStep(int dx, int dy) {
  OpenDirect();
  ClearPopupState();
  // A dx of 1 makes the point 32 pixels to the left of the centre the new centre, so the map
  // content moves right.
  SetCentreFromScreen(theView.centreX - 32 * dx, theView.centreY - 32 * dy, kRedrawFull);
}

// ---------------------------------------------------------------------------
// The hit test.

struct Candidate {
  int kind;
  const uint8_t* record;
  const MapFile* map;
  // In screen pixels: the nearest pixel of a line, the position of an icon or marker, or the tap
  // itself for an area.
  MapPoint point;
  // The lowest score wins. It is a pixel distance adjusted by kind and may be negative: a tap
  // exactly on an icon scores -7 or less.
  int32_t score;
};

static void Offer(Candidate& best, const Candidate& c) {
  // Ties go to the later candidate.
  if (c.score <= best.score)
    best = c;
}

// The record's bounding box in screen pixels, widened to cover any rotation.
static bool NearBox(const uint8_t* r, const MapFile* map, int32_t x, int32_t y, int32_t slack) {
  const MapPoint tap = ScreenToMapPoint(x, y);
  const int32_t z = theView.zoomShift;
  // Box values count in steps of 256 map units from the map's corner, and the added 255 takes in
  // the whole last step: an upper value of 2 reaches offset 767. The sums are 64-bit so that they
  // cannot overflow near the edge of the range.
  const int64_t minX = int64_t(map->minX) + int64_t(RecordBoxMinX(r)) * 256;
  const int64_t minY = int64_t(map->minY) + int64_t(RecordBoxMinY(r)) * 256;
  const int64_t maxX = int64_t(map->minX) + int64_t(RecordBoxMaxX(r)) * 256 + 255;
  const int64_t maxY = int64_t(map->minY) + int64_t(RecordBoxMaxY(r)) * 256 + 255;
  // The slack is given in pixels and scaled to map units: 10 pixels at zoom shift 3 are 80 units.
  const int64_t m = int64_t(slack) << z;
  return tap.x >= minX - m && tap.x <= maxX + m && tap.y >= minY - m && tap.y <= maxY + m;
}

static int32_t LineScore(const uint8_t* r, const MapFile* map, int32_t x, int32_t y, MapPoint& at) {
  // The line is rasterised and the tap compared with every resulting pixel, adding the horizontal
  // and vertical distances. A tap at (50, 40) with the nearest pixel at (53, 42) scores 5. A
  // record that yields no pixels keeps the huge start value, which Offer turns down.
  const int32_t n = RasteriseRecord(r, map, 0, -1, false);
  int32_t best = 1 << 30;
  for (int32_t i = 0; i < n; i++) {
    const ScreenPixel p = pixelList.pixels[i];
    const int32_t d = std::abs(p.x - x) + std::abs(p.y - y);
    if (d < best) {
      best = d;
      at = MapPoint{p.x, p.y};
    }
  }
  if (best == (1 << 30))
    return best;
  // Lines of maps with this flag carry a handicap of 4, so a line from another map wins even when
  // it is a little farther away.
  if (map->flags & MapFlagJoinDedup)
    best += 4;
  return best;
}

// Even-odd test of the area's outline at the tap; the extent is the width of
// the inside run on the tap's row.
static bool AreaAt(const uint8_t* r, const MapFile* map, int32_t x, int32_t y, int32_t& extent) {
  const ScreenPixel* pts = nullptr;
  const int32_t n = DecodeScreenPoints(r, map, 0, -1, &pts);
  if (n < 3 || !pts)
    return false;
  // The test row runs through the middle of the pixel. Points have whole coordinates, so no corner
  // lies exactly on the row and none is counted twice.
  const double py = y + 0.5;
  int32_t crossings[256];
  int32_t count = 0;
  for (int32_t i = 0; i < n; i++) {
    const ScreenPixel a = pts[i], b = pts[(i + 1) % n];
    // Edges wholly on one side are skipped. That includes horizontal ones, so the division below
    // cannot be by zero.
    if ((a.y <= py) == (b.y <= py))
      continue;
    // For an edge from (10, 0) to (20, 10) and a tap on row 4, the row is 4.5, t is 0.45 and the
    // crossing is 14.
    const double t = (py - a.y) / double(b.y - a.y);
    const int32_t cx = int32_t(a.x + t * (b.x - a.x));
    if (count < 256)
      crossings[count++] = cx;
  }
  std::sort(crossings, crossings + count);
  // Sorted crossings pair up into inside runs. With 5, 12, 30 and 41, x = 35 is inside with an
  // extent of 11, while x = 20 is outside.
  for (int32_t i = 0; i + 1 < count; i += 2) {
    if (x >= crossings[i] && x < crossings[i + 1]) {
      extent = crossings[i + 1] - crossings[i];
      return true;
    }
  }
  return false;
}

static int32_t IconOf(const uint8_t* r, const MapFile* map) {
  return renderHooks.placeIcon ? renderHooks.placeIcon(r, map) : kIconStreetDot;
}

static void TestEntry(Candidate& best, const DrawEntry& e, int32_t x, int32_t y, bool mainList) {
  const uint8_t* r = e.record;
  // Records farther off than the best score plus 8 pixels are dropped before any decoding, so the
  // search gets cheaper as better hits turn up.
  if (!r || !e.map || !NearBox(r, e.map, x, y, best.score + 8))
    return;
  const int kind = RecordKind(r);
  if (kind == 2) {
    const ScreenPixel* pts = nullptr;
    if (DecodeScreenPoints(r, e.map, 0, 0, &pts) < 1 || !pts)
      return;
    // The 7 subtracted lets icons beat lines under the same tap: five pixels beside an icon scores
    // -2, while a line hit exactly scores 0. Own-map icons in the main list gain 2 more.
    int32_t score = std::abs(pts[0].x - x) + std::abs(pts[0].y - y) - 7;
    if (mainList && IconOf(r, e.map) == kIconOwnMap)
      score -= 2;
    Offer(best, Candidate{kHitIcon, r, e.map, MapPoint{pts[0].x, pts[0].y}, score});
    return;
  }
  if (kind >= 3 && kind <= 5) {
    int32_t extent = 0;
    if (!AreaAt(r, e.map, x, y, extent))
      return;
    int32_t score = 0;
    // Wide areas score worse, so lines and icons near the tap are preferred inside them. Water
    // with a run of 40 pixels scores 8, one of 20 scores 5, one of 12 scores 2, and anything under
    // 8 pixels scores 0.
    if (extent >= 8) {
      score = kind == 3 ? 8 : 9;
      if (extent < 30)
        score -= 3;
      if (extent < 18)
        score -= 3;
    }
    Offer(best, Candidate{kind == 3 ? kHitWater : kHitArea, r, e.map, MapPoint{x, y}, score});
    return;
  }
  // Records of kind 6 cannot be tapped. Whatever kinds remain are treated as lines.
  if (kind == 6)
    return;
  MapPoint at{x, y};
  const int32_t score = LineScore(r, e.map, x, y, at);
  Offer(best, Candidate{kHitLine, r, e.map, at, score});
}

int HitTest(int32_t x, int32_t y) {
  // The order of the lists matters because equal scores go to the later one: main list, selection,
  // areas, found markers, then city boundaries. The score of 999 stands for no hit.
  Candidate best{kHitNone, nullptr, nullptr, MapPoint{x, y}, 999};
  for (int32_t i = 0; i < drawLists.mainCount && i < kMainListLimit; i++)
    TestEntry(best, drawLists.main[i], x, y, true);
  int32_t selectionCount = 0;
  const DrawEntry* selection = renderHooks.selection ? renderHooks.selection(&selectionCount) : nullptr;
  for (int32_t i = 0; selection && i < selectionCount; i++)
    TestEntry(best, selection[i], x, y, false);
  for (int32_t i = 0; i < drawLists.areaCount; i++)
    TestEntry(best, drawLists.areas[i], x, y, false);
  // Address markers that search placed: the marker symbol.
  int32_t foundCount = 0;
  const FoundMarker* found = renderHooks.foundMarkers ? renderHooks.foundMarkers(&foundCount) : nullptr;
  int32_t foundHit = -1;
  for (int32_t i = 0; found && i < foundCount; i++) {
    if (!found[i].record)
      continue;
    const ScreenPixel p = FoundMarkerPosition(found[i]);
    const int32_t score = std::abs(p.x - x) + std::abs(p.y - y) - 7;
    // Same rule for ties as in Offer, written out because the marker's index has to be remembered
    // along with the candidate.
    if (score <= best.score) {
      best = Candidate{kHitAddress, found[i].record, found[i].map, MapPoint{p.x, p.y}, score};
      foundHit = i;
    }
  }
  if (settings.cityBoundaries) {
    // Shifts the balance between an already found line and the city boundaries tested next. A line
    // scoring 5 counts as 3 below zoom shift 3, so a boundary must come closer to win; from shift
    // 3 on it counts as 7 and the boundary wins more easily.
    if (best.kind == kHitLine)
      best.score += theView.zoomShift < 3 ? -2 : 2;
    for (int32_t i = 0; i < drawLists.cityCount; i++) {
      const DrawEntry& e = drawLists.cities[i];
      if (!e.record || !e.map || !NearBox(e.record, e.map, x, y, best.score + 8))
        continue;
      MapPoint at{x, y};
      const int32_t score = LineScore(e.record, e.map, x, y, at);
      Offer(best, Candidate{kHitLine, e.record, e.map, at, score});
    }
  }
  // The old hit is cleared first, so a miss leaves no pointer to an earlier record.
  interaction.hitKind = kHitNone;
  interaction.hitObject = nullptr;
  interaction.hitMap = nullptr;
  interaction.hitDistance = 999;
  if (best.kind == kHitNone || best.score >= 999)
    return kHitNone;
  interaction.hitKind = best.kind;
  interaction.hitObject = best.record;
  interaction.hitMap = best.map;
  interaction.hitPoint = best.point;
  interaction.hitDistance = std::max(best.score, 0);
  // Stays -1 for everything but markers placed by search; ShowInfoAt chooses the marker's drawing
  // by it.
  interaction.hitIndex = best.kind == kHitAddress ? foundHit : -1;
  if (best.kind == kHitAddress && found)
    interaction.hitHouse = found[foundHit].houseNumber;
  return best.kind;
}

// ---------------------------------------------------------------------------
// The pop-up box.

static MapString Field(const char* name, int n) { return FieldOf(name, n); }

// Whether a street's first node marks its stretch as part of a roundabout
// (false when the first entry is not a well-formed node).
static bool StartsInRoundabout(const uint8_t* r) {
  const uint8_t* p = r + kRecordFrameSize;
  const uint8_t* end = r + RecordLength(r);
  // Each length is checked before the bytes it covers are read. The low two bits of the first byte
  // give a width w, and the tested flag byte follows 3 + 2w bytes: for w = 2 the entry needs at
  // least 8 bytes and the flag is in the byte at offset 7.
  if (p + 3 > end || (p[0] & 0x88) != 0x88)
    return false;
  const int32_t w = p[0] & 3;
  if (w == 0 || p + 3 + 2 * w + 1 > end || p[1] < 3 + 2 * w + 1)
    return false;
  return (p[3 + 2 * w] & 0x40) != 0;
}

// The cross-hair at a point: a 3-pixel-wide plus of arm 5 in colour 1 and
// over it a 1-pixel plus of arm 4 in colour 7.
static void DrawCrossHairAt(int32_t x, int32_t y) {
  SetDrawColour(1);
  SetBrushWidth(3);
  DrawLine(x - 5, y, x + 5, y);
  DrawLine(x, y - 5, x, y + 5);
  SetDrawColour(7);
  SetBrushWidth(1);
  DrawLine(x - 4, y, x + 4, y);
  DrawLine(x, y - 4, x, y + 4);
}

void PopupLines(StringList& lines, int* emphasis) {
  // The text comes from the stored hit, so HitTest or ShowPlacePopup has to have set it; without a
  // record or map the list stays empty.
  lines.Empty();
  const uint8_t* r = interaction.hitObject;
  const MapFile* map = interaction.hitMap;
  if (!r || !map)
    return;
  const int kind = interaction.hitKind;
  const int recordKind = RecordKind(r);
  const char* name = RecordName(r);
  StringList main;
  if (kind == kHitIcon) {
    for (int f = 1; f <= 4; f++) {
      MapString s = Field(name, f);
      // A fourth field starting with at least nine digits is split for reading: "5551234567"
      // becomes "555-123-4567". The second position already counts the first dash. A field
      // punctuated earlier does not start with nine digits and stays as it is.
      if (f == 4 && CountDigits(s.text) >= 9) {
        int32_t digits = 0;
        for (const char* p = s.text; *p >= '0' && *p <= '9'; p++)
          digits++;
        if (digits >= 9) {
          s.InsertChar(3, '-');
          s.InsertChar(7, '-');
        }
      }
      if (!s.IsEmpty())
        main.Add(s.text);
    }
    // The name's whole field 0 serves only when fields 1 to 4 are all empty, so the box has at
    // least one line.
    if (main.count == 0)
      main.Add(Field(name, 0).text);
  } else if (kind == kHitAddress) {
    MapString address(interaction.hitHouse);
    address += " ";
    address += Field(name, 0);
    main.Add(address.text);
    MapString range = Field(name, 1);
    if (!range.IsEmpty())
      main.Add(range.text);
  } else if (kind == kHitLine) {
    main.Add(Field(name, 0).text);
    MapString range = Field(name, 1);
    if (!range.IsEmpty())
      main.Add(range.text);
  } else {
    main.Add(Field(name, 0).text);
  }
  // The feature type completes the first line.
  if (main.count > 0) {
    MapString first = main[0];
    // "# 12345" becomes "Postal Code 12345". The text is built in a second string because it
    // copies from the first.
    if (first.text[0] == '#' && first.text[1] == ' ') {
      MapString rest("Postal Code ");
      rest += first.text + 2;
      first = rest;
    } else if (first.IsEmpty() || first.Equals("Z")) {
      // An empty name or a lone "Z" counts as unnamed, and the record's kind completes the
      // wording. For streets the whole text is replaced, since a roundabout gets a name of its
      // own.
      first = "Unnamed";
      if (recordKind == 1)
        first += " Railroad";
      else if (kind == kHitWater)
        first += " body of water";
      else if (kind == kHitArea && recordKind == 5)
        first += " Park";  // the kind of an unnamed area, as for water
      else if (kind == kHitArea && recordKind == 4)
        first += " Campus";
      else if (recordKind == 8)
        first = StartsInRoundabout(r) ? "Roundabout" : "Unnamed Street";
    }
    main.Replace(0, first.text);
  }
  StringList extras;
  if (settings.showCoordinates) {
    const MapPoint at = ScreenToMapPoint(interaction.hitPoint.x, interaction.hitPoint.y);
    extras.Add(LatLonText(at.x, at.y, false).text);
  }
  if (settings.showSpeedData && recordKind == 8 && (kind == kHitLine || kind == kHitAddress) &&
      interactionHooks.speedData) {
    const MapPoint at = ScreenToMapPoint(interaction.hitPoint.x, interaction.hitPoint.y);
    const MapString line = interactionHooks.speedData(r, map, at);
    if (!line.IsEmpty())
      extras.Add(line.text);
  }
  // Coordinates and speed data keep their place among the five lines: with both shown, three main
  // lines remain, and with neither all five.
  const int32_t room = std::max<int32_t>(5 - extras.count, 1);
  for (int32_t i = 0; i < main.count && i < room; i++)
    lines.Add(main[i]);
  // The number of main lines; DrawPopupBox gives the lines from this index on another colour.
  if (emphasis)
    *emphasis = lines.count;
  for (int32_t i = 0; i < extras.count && lines.count < 5; i++)
    lines.Add(extras[i]);
}

static int32_t TextW(const char* t, bool bold) {
  return overlayHooks.textWidth ? overlayHooks.textWidth(t, bold) : int32_t(std::strlen(t)) * surface.averageCharWidth;
}

void DrawPopupBox(const StringList& lines, int32_t x, int32_t y, int emphasis) {
  if (!surface.front || lines.count == 0)
    return;
  const bool bold = settings.boldFont != 0;
  const int32_t lineHeight = surface.lineHeight;
  StringList shown;
  int32_t widest = 0;
  for (int32_t i = 0; i < lines.count; i++) {
    MapString s = lines[i];
    // Changing the case can change the width, so it comes before measuring and shortening.
    TitleCaseWords(s);
    while (s.Length() > 0 && TextW(s.text, bold) >= surface.width - 10)
      DropLastChar(s);
    widest = std::max(widest, TextW(s.text, bold));
    shown.Add(s.text);
  }
  const int32_t width = widest + 4;
  const int32_t height = shown.count * lineHeight + 2;
  // The box starts 10 pixels left of the tap, but not left of 3, and the right-hand limit has the
  // last word. With maxX 239 and a widest line of 100, a tap at x = 200 gives 129 instead of 190.
  const int32_t left = std::min(std::max(x - 10, int32_t(3)), surface.maxX - widest - 10);
  // The box goes above the tap when there is room. With a height of 50, a tap at y = 100 puts it
  // at 30 to 80, 20 pixels clear of the pen; a tap at y = 60 puts its top at 70.
  const int32_t top = y < height + 20 ? y + 10 : y - height - 20;
  uint8_t* savedTarget = surface.target;
  surface.target = surface.front;
  SetDrawTarget(surface.front, surface.width, surface.height, surface.stride, surface.mapHeight);
  FillRect(left, top, left + width + 2, top + height, 7);
  FrameRect(left, top, left + width + 2, top + height, 1);
  for (int32_t i = 0; i < shown.count; i++) {
    const int32_t ty = top + 2 + i * lineHeight;
    // Lines that would run past the bottom of the map are left out.
    if (ty + lineHeight > surface.mapHeight)
      break;
    if (overlayHooks.drawText)
      overlayHooks.drawText(shown[i], left + 3, ty, i >= emphasis ? 3 : 1, bold);
  }
  surface.target = savedTarget;
  // InsidePopup tests taps against this rectangle, so it has to match the frame drawn above. The
  // callers set the level.
  interaction.popupRect[0] = int16_t(left);
  interaction.popupRect[1] = int16_t(top);
  interaction.popupRect[2] = int16_t(left + width + 2);
  interaction.popupRect[3] = int16_t(top + height);
  ShowRect(std::max(left, int32_t(0)), std::max(top, int32_t(0)), width + 3, height + 1);
}

bool ShowInfoAt(int32_t x, int32_t y) {
  // Kept so that OnGpsUpdate can repeat the lookup at the same place on the screen.
  interaction.tapPoint = MapPoint{x, y};
  const int kind = HitTest(x, y);
  if (kind == kHitNone)
    return false;
  if (surface.front && surface.back) {
    // Wipes the box and highlight of an earlier tap before new ones are drawn.
    CopyBackToFront();
  }
  const uint8_t* r = interaction.hitObject;
  // A street tapped where search can tell a house number becomes an address.
  if (kind == kHitLine && r && RecordKind(r) == 8 && interactionHooks.houseNumberAt) {
    const int32_t house = interactionHooks.houseNumberAt(r, interaction.hitMap, ScreenToMapPoint(x, y));
    if (house > 0) {
      // Only the stored kind changes; the local one still says line. The marker index also stays
      // at -1 from HitTest, which is how the drawing below tells a tapped street from a marker
      // placed by search.
      interaction.hitKind = kHitAddress;
      interaction.hitHouse = house;
    }
  }
  if (interaction.hitKind == kHitAddress) {
    uint8_t* target = surface.target;
    surface.target = surface.front;
    SetDrawTarget(surface.front, surface.width, surface.height, surface.stride, surface.mapHeight);
    // A marker that search placed is framed; the temporary one of a tapped
    // street is not.
    DrawIcon(kIconFound, interaction.hitPoint.x, interaction.hitPoint.y, interaction.hitIndex >= 0 ? 10 : 4);
    surface.target = target;
  } else if (kind != kHitIcon && kind != kHitWater && r && interaction.hitMap) {
    uint8_t* target = surface.target;
    surface.target = surface.front;
    SetDrawTarget(surface.front, surface.width, surface.height, surface.stride, surface.mapHeight);
    DrawRecord(DrawEntry{r, interaction.hitMap}, false, true);
    surface.target = target;
  }
  if (settings.showCoordinates && kind != kHitIcon && kind != kHitTrail && surface.front) {
    uint8_t* target = surface.target;
    surface.target = surface.front;
    SetDrawTarget(surface.front, surface.width, surface.height, surface.stride, surface.mapHeight);
    DrawCrossHairAt(interaction.hitPoint.x, interaction.hitPoint.y);
    surface.target = target;
  }
  // The box of an icon hangs on the icon, other boxes on the tap.
  const MapPoint ref = kind == kHitIcon ? interaction.hitPoint : MapPoint{x, y};
  StringList lines;
  int emphasis = 5;
  PopupLines(lines, &emphasis);
  DrawPopupBox(lines, ref.x, ref.y, emphasis);
  Show();
  const bool street = r && RecordKind(r) == 8;
  // Level 2 is what lets PenDown open the context menu, so areas, water and lines that are not
  // streets get a box without one.
  interaction.popupLevel = (kind == kHitIcon || kind == kHitAddress || kind == kHitVia || street) ? 2 : 1;
  return true;
}

void ShowPlacePopup(const uint8_t* record, const MapFile* map, int32_t x, int32_t y, int emphasisLine) {
  if (!record || !map)
    return;
  // The hit is filled in as if the place had been tapped, because PopupLines and the context menu
  // read it from there.
  interaction.hitKind = RecordKind(record) == 2 ? kHitIcon : kHitLine;
  interaction.hitObject = record;
  interaction.hitMap = map;
  interaction.hitPoint = MapPoint{x, y};
  StringList lines;
  int emphasis = 5;
  PopupLines(lines, &emphasis);
  // A negative emphasis line means that the split found by PopupLines is used.
  DrawPopupBox(lines, x, y, emphasisLine >= 0 ? emphasisLine : emphasis);
  interaction.popupLevel = 2;
}

void ShowLocationPopup(const StringList& lines, int32_t x, int32_t y) {
  DrawPopupBox(lines, x, y, 5);
  // No hit is stored for these lines, so the level is the one without a context menu.
  interaction.popupLevel = 1;
}

// ---------------------------------------------------------------------------
// The context menu of the pop-up.

static void ContextMenu(int32_t, int32_t) {
  if (interaction.popupLevel == 1) {
    RemovePopup(kRedrawZoomed);
    return;
  }
  const uint8_t* r = interaction.hitObject;
  // Routing through a place and adding a landmark are offered only for streets and addresses.
  const bool streetLike = interaction.hitKind == kHitAddress || (r && RecordKind(r) == 8);
  std::vector<MenuItem> items;
  auto add = [&](int id, const char* text, bool enabled) {
    items.push_back(MenuItem{id, text, enabled ? 0u : uint32_t(kMenuGrayed), nullptr});
  };
  if (interaction.hitKind == kHitVia) {
    add(40055, "Remove Route Point", true);
  } else if (interaction.hitKind == kHitIcon && r && interaction.hitMap &&
             IconOf(r, interaction.hitMap) == kIconOwnMap) {
    // Status 2 enables opening and status 3 neither entry; other values enable closing. Without
    // the hook 3 is assumed, so both are grayed.
    const int32_t status = renderHooks.placeOwnMap ? renderHooks.placeOwnMap(r, interaction.hitMap) : 3;
    add(40149, "Set Search Origin", true);
    add(40135, "Add to Favorites", true);
    items.push_back(MenuItem{0, "-", 0, nullptr});
    add(40037, "Open Map", status == 2);
    add(40038, "Close Map", status != 2 && status != 3);
  } else if (interaction.hitKind == kHitIcon && r && interaction.hitMap &&
             (interaction.hitMap->flags & MapKindPinset)) {
    // A user landmark.
    add(40132, "Set Start", true);
    add(40153, "Route To", true);
    add(40149, "Set Search Origin", true);
    add(40135, "Add to Favorites", true);
    items.push_back(MenuItem{0, "-", 0, nullptr});
    add(1035, "Edit", true);
    add(1037, "Move", true);
    add(1036, "Delete", true);
  } else {
    add(40132, "Set Start", true);
    add(40153, "Route To", true);
    add(40054, "Route Through", streetLike);
    add(40149, "Set Search Origin", true);
    add(40134, "Add Landmark", streetLike);
    add(40135, "Add to Favorites", interaction.hitKind != kHitLine);
  }
  // The entry without text ends the list; separators carry "-" instead.
  items.push_back(MenuItem{0, nullptr, 0, nullptr});
  const int16_t* box = interaction.popupRect;
  // For a box in the upper half of the view the menu starts at its lower edge, otherwise at its
  // upper edge.
  const bool above = (box[1] + box[3]) / 2 < theView.centreY;
  UiPoint p = ClientToScreen(mapWindow, UiPoint{box[0], above ? box[3] : box[1]});
  const int chosen = TrackPopupMenu(mapWindow, items.data(), p.x, p.y);
  if (chosen != 0 && interactionHooks.contextCommand)
    interactionHooks.contextCommand(chosen);
  ClearPopupState();
  RequestRedraw(kRedrawFull);
}

// ---------------------------------------------------------------------------
// GPS updates.

void OnGpsUpdate(bool resetIdle, bool fixValid, int course, int speedKmh) {
  // A centre other than the one last seen means that the map was moved in between, which restarts
  // the idle time.
  if (interaction.lastGpsCentre.x != theView.centre.x || interaction.lastGpsCentre.y != theView.centre.y) {
    NoteInteraction();
    interaction.lastGpsCentre = theView.centre;
  }
  // After the check above, so that the idle rules apply to this update and
  // to the next ones (the clock may still be young: the time is set back by
  // the idle span rather than to zero).
  if (resetIdle)
    interaction.lastInteraction = TickNow() - 10000;
  // Automatic turning and scrolling wait while the pen is down or a tap mode is active, so they do
  // not disturb a stroke or a pending choice.
  if (!interaction.penDown && interaction.tapMode == 0) {
    CloseDirect();
    // Unsigned arithmetic keeps this right on a young clock: at tick 4000 a reset stores 4000 -
    // 10000, which wraps, and the difference is again 10000.
    const uint32_t idle = TickNow() - interaction.lastInteraction;
    if (fixValid && (resetIdle || idle >= 10000)) {
      if (settings.autoRotate)
        AutoRotate(fixValid, course, speedKmh, idle);
      if (settings.autoScroll) {
        if (interactionHooks.followGpsOnce)
          interactionHooks.followGpsOnce();
        // The follower's move is not the user's: the next update compares
        // against the centre it left.
        interaction.lastGpsCentre = theView.centre;
        return;
      }
    }
  }
  if (interaction.popupLevel != 0) {
    RequestRedraw(kRedrawGps);
    // The map may have moved under the box, so the same screen point is looked up afresh and may
    // now show another object.
    ShowInfoAt(interaction.tapPoint.x, interaction.tapPoint.y);
  } else {
    RequestRedraw(kRedrawFull);
  }
}

// ---------------------------------------------------------------------------

static int CurrentTapMode() { return interaction.tapMode == 7 ? interaction.savedMode : interaction.tapMode; }

static void RememberNotice(int16_t l, int16_t t, int16_t r, int16_t b) {
  // Level 3 lets a tap inside the notice close it like any box, but opens no context menu.
  interaction.popupLevel = 3;
  interaction.popupRect[0] = l;
  interaction.popupRect[1] = t;
  interaction.popupRect[2] = r;
  interaction.popupRect[3] = b;
}

static int32_t PictureTextWidth(const char* text, bool bold) {
  // Measured with the same font that PictureDrawText uses, or boxes would not fit their text. The
  // plain font is selected again afterwards so that later text does not turn bold.
  SelectFont(0, bold ? 1 : 0);
  const int32_t w = TextExtent(text);
  SelectFont(0, 0);
  return w;
}

static int32_t PictureTextHeight(bool) { return surface.lineHeight; }

static void PictureDrawText(const char* text, int32_t x, int32_t y, int colour, bool bold) {
  SelectFont(0, bold ? 1 : 0);
  SetTextColour(colour);
  DrawText(text, x, y);
  SelectFont(0, 0);
}

// A map that closes takes the pop-up's object with it.
static void DropMapReferences(MapFile* map) {
  // The record lies in the closing map's data, so keeping the pointer would leave the menu and the
  // box text reading freed memory. Hits in other maps are kept.
  if (interaction.hitMap == map) {
    interaction.hitObject = nullptr;
    interaction.hitMap = nullptr;
    interaction.hitKind = kHitNone;
    ClearPopupState();
  }
}

void InstallInteraction() {
  AddMapCloseHook(DropMapReferences);
  overlayHooks.textWidth = PictureTextWidth;
  overlayHooks.textHeight = PictureTextHeight;
  overlayHooks.drawText = PictureDrawText;
  renderHooks.clearPopup = ClearPopupState;
  renderHooks.dragging = Dragging;
  renderHooks.pumpPenMoves = PumpPenMoves;
  renderHooks.overlays = DrawOverlays;
  // During a drag the overlays are told the interrupted mode instead of 7, so its prompt can stay
  // on the screen.
  overlayHooks.tapMode = CurrentTapMode;
  overlayHooks.tapPrompt = TapModePrompt;
  overlayHooks.rememberNotice = RememberNotice;
}
