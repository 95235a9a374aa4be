// The map renderer: gather, per-kind drawing, areas, icons, cities, markers.
#include "display/render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/settings.h"
#include "display/label.h"
#include "display/render_junction.h"
#include "display/surface.h"
#include "display/view.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"

// GatherAll resets the counts and refills the lists, while the grown area and city arrays are kept
// for the next gather. Entries hold plain record and map pointers and own neither.
DrawLists drawLists;
RenderHooks renderHooks;

// ---------------------------------------------------------------------------
// Decoding a record's points (bounds-checked against the record).

namespace {
// One shared buffer per point type, reused by each decode of that type, so two decoded records
// can't be held side by side.
ScreenPixel* screenPoints = nullptr;
int32_t screenCapacity = 0;
MapPoint* mapPoints = nullptr;
int32_t mapCapacity = 0;

// Grows a buffer to at least n elements, or to twice the old capacity plus 64 if that is more.
// Starting empty, a request for 10 gives room for 64, and a later request for 65 gives 192.
template <class T>
void Reserve(T*& buffer, int32_t& capacity, int32_t n) {
  if (n <= capacity) return;
  int32_t c = std::max(n, capacity * 2 + 64);
  buffer = static_cast<T*>(Reallocate(buffer, size_t(c) * sizeof(T)));
  capacity = c;
}

// Reads a big-endian number of w bytes whose lead byte is stored with 128 added. With w = 2 the
// bytes 127, 255 give -1 * 256 + 255 = -1, and 128, 0 give 0.
inline int32_t Delta(const uint8_t* p, int32_t w) {
  switch (w) {
    case 1: return int32_t(p[0]) - 128;
    case 2: return (int32_t(p[0]) - 128) * 256 + p[1];
    default: return (int32_t(p[0]) - 128) * 65536 + p[1] * 256 + p[2];
  }
}

// Calls visit(index, x, y, entry) for each point entry of the record, up to
// and including index `last` (all when last < 0).
template <class Visit>
int32_t WalkPoints(const uint8_t* r, const MapFile* map, int32_t last, Visit visit) {
  const uint8_t* end = r + RecordLength(r);
  const uint8_t* p = r + kRecordFrameSize;
  int32_t n = RecordPointCount(r);
  // An index past the end leaves n alone, so the whole record is walked; last = 0 walks one point.
  if (last >= 0 && last < n) n = last + 1;
  // Coordinates start at the map's minimum corner and each entry adds a delta. The sums are
  // unsigned because wrapping is defined there, while signed overflow is not.
  uint32_t x = uint32_t(map->minX), y = uint32_t(map->minY);
  int32_t i = 0;
  for (; i < n; ++i) {
    // Three bytes are the size of a short entry, and they also cover the flag and length bytes
    // that the long form reads before its own length check.
    if (p + 3 > end) Fatal(kFatalBadEntry);
    const uint8_t* next;
    bool lastEntry = false;
    // A clear top bit means the three-byte form: flags, then one byte each for the x and y delta,
    // both stored with 128 added.
    if (!(p[0] & 0x80)) {
      x += uint32_t(int32_t(p[1]) - 128);
      y += uint32_t(int32_t(p[2]) - 128);
      next = p + 3;
    } else {
      int32_t w = p[0] & 3, len = p[1];
      // The length must cover three head bytes plus two deltas of w bytes, so at least 5 for w = 1
      // and 9 for w = 3. That also keeps next moving forward.
      if (w == 0 || len < 3 + 2 * w || p + len > end) Fatal(kFatalBadEntry);
      x += uint32_t(Delta(p + 3, w));
      y += uint32_t(Delta(p + 3 + w, w));
      next = p + len;
      // Bit 0x20 ends the record early, so the count returned can be smaller than
      // RecordPointCount.
      lastEntry = (p[0] & 0x20) != 0;
    }
    // The visitor gets absolute positions. As each one is a running sum, points ahead of a wanted
    // range still have to be walked and are skipped by the visitor.
    visit(i, int32_t(x), int32_t(y), p);
    if (lastEntry) {
      ++i;
      break;
    }
    p = next;
  }
  return i;
}

// segmentFlags of the record's first entry when it is a node (0 otherwise).
uint8_t FirstSegmentFlags(const uint8_t* r) {
  // The flags byte follows the two deltas, at p[7] for w = 2. An entry too short to hold it yields
  // 0 instead of the Fatal call WalkPoints makes.
  const uint8_t* p = r + kRecordFrameSize;
  const uint8_t* end = r + RecordLength(r);
  if (p + 3 > end || (p[0] & 0x88) != 0x88) return 0;
  int32_t w = p[0] & 3;
  if (w == 0 || p + 3 + 2 * w + 1 > end || p[1] < 3 + 2 * w + 1) return 0;
  return p[3 + 2 * w];
}

// MapToScreen converts in place, so m holds screen coordinates after the call.
inline ScreenPixel ToScreen(int32_t x, int32_t y) {
  MapPoint m{x, y};
  MapToScreen(m);
  return ScreenPixel{m.x, m.y};
}

inline int32_t Zoom() { return theView.zoomShift; }
}  // namespace

// The returned count and positions do not line up with the record's point indices once pixels have
// merged or first is above 0. Code that needs a point by index uses PointOf or DecodeMapPoints.
int32_t DecodeScreenPoints(const uint8_t* record, const MapFile* map, int32_t first, int32_t last,
                           const ScreenPixel** points) {
  int32_t n = RecordPointCount(record);
  // The extra element keeps the request above zero for a record without points.
  Reserve(screenPoints, screenCapacity, n + 1);
  int32_t count = 0;
  if (first < 0) first = 0;
  WalkPoints(record, map, last, [&](int32_t i, int32_t x, int32_t y, const uint8_t*) {
    if (i < first) return;
    ScreenPixel s = ToScreen(x, y);
    // Compares with the last stored pixel alone, so a closed outline that returns to its first
    // pixel keeps that closing point.
    if (count > 0 && screenPoints[count - 1].x == s.x && screenPoints[count - 1].y == s.y) return;
    screenPoints[count++] = s;
  });
  *points = screenPoints;
  return count;
}

int32_t DecodeMapPoints(const uint8_t* record, const MapFile* map, const MapPoint** points) {
  int32_t n = RecordPointCount(record);
  Reserve(mapPoints, mapCapacity, n + 1);
  int32_t count = 0;
  WalkPoints(record, map, -1, [&](int32_t, int32_t x, int32_t y, const uint8_t*) {
    // Nothing is merged here, so element i is the record's point i.
    mapPoints[count++] = MapPoint{x, y};
  });
  *points = mapPoints;
  return count;
}

int32_t RasteriseRecord(const uint8_t* record, const MapFile* map, int32_t firstPoint,
                        int32_t lastPoint, bool margin) {
  const ScreenPixel* pts;
  int32_t n = DecodeScreenPoints(record, map, firstPoint, lastPoint, &pts);
  if (n == 0) {
    // RasterisePoints is skipped for an empty range, so the list is emptied by hand; otherwise the
    // caller would stamp the previous record's pixels again.
    pixelList.count = 0;
    return 0;
  }
  return RasterisePoints(pts, n, margin);
}

// First point of a record on the screen (icons).
static ScreenPixel FirstPointOnScreen(const uint8_t* record, const MapFile* map) {
  // Start value for a record that yields no point: far off the screen, yet with enough room that
  // adding or subtracting icon offsets can't overflow.
  ScreenPixel s{INT32_MIN / 2, INT32_MIN / 2};
  WalkPoints(record, map, 0, [&](int32_t, int32_t x, int32_t y, const uint8_t*) { s = ToScreen(x, y); });
  return s;
}

// ---------------------------------------------------------------------------
// Icons.

void DrawIcon(int32_t number, int32_t x, int32_t y, int32_t mode) {
  // Mode bits: 1 uses the shape of icon 0 in this icon's colours, 2 adds a frame, 4 turns colourB
  // into 7, 8 turns colourA into 8, and 16 turns colourA into 21. Numbers outside the strip draw
  // nothing.
  const IconStrip& s = iconStrip;
  if (number < 0 || number >= s.count) return;
  const int32_t shape = (mode & 1) ? 0 : number;
  const IconInfo& own = s.info[number];
  const IconInfo& form = s.info[shape];
  // The 15 by 15 cell is centred on (x, y), reaching 7 pixels to each side.
  const int32_t left = x - 7, top = y - 7;
  for (int32_t row = 0; row < 15; ++row) {
    int32_t py = top + row;
    if (py < 0 || py >= drawTarget.height) continue;
    for (int32_t col = 0; col < 15; ++col) {
      uint8_t v = s.pixels[shape][row][col];
      if (v == s.transparent) continue;
      // With the borrowed shape, its two key colours are swapped for this icon's own. The mode
      // tests below compare with own.colourA and own.colourB, so they must come after this step.
      if (shape != number) v = v == form.colourA ? own.colourA : (v == form.colourB ? own.colourB : v);
      int32_t colour = s.keyColour[v & 15];
      // Later tests win: with bits 8 and 16 both set, colourA ends up as 21.
      if ((mode & 4) && v == own.colourB) colour = 7;
      if ((mode & 8) && v == own.colourA) colour = 8;
      if ((mode & 16) && v == own.colourA) colour = 21;
      SetDrawColour(colour);
      PutPixel(left + col, py);
    }
  }
  // A minimum above the maximum marks a shape without a box, which gets no frame. The two frames
  // lie 2 and 3 pixels outside the box, leaving a one-pixel gap around the shape.
  if ((mode & 2) && form.minX <= form.maxX) {
    for (int32_t d = 2; d <= 3; ++d)
      FrameRect(left + form.minX - d, top + form.minY - d, left + form.maxX + d,
                top + form.maxY + d, 8);
  }
}

// Reserves the shape's own box instead of the full cell, with the same 7-pixel offset and shape
// choice as DrawIcon; the two must stay in step or names would avoid the wrong spot.
void ReserveIconSpace(int32_t number, int32_t x, int32_t y, int32_t mode) {
  const IconStrip& s = iconStrip;
  if (number < 0 || number >= s.count) return;
  const IconInfo& form = s.info[(mode & 1) ? 0 : number];
  if (form.minX > form.maxX) return;
  ReserveBox(x - 7 + form.minX, y - 7 + form.minY, x - 7 + form.maxX, y - 7 + form.maxY);
}

// ---------------------------------------------------------------------------
// Gather.

static void AppendMain(const uint8_t* record, const MapFile* map) {
  // Entries past the limit are dropped without notice to the caller; Redraw then writes "MAX" when
  // the count has reached the limit.
  if (drawLists.mainCount >= kMainListLimit) return;
  drawLists.main[drawLists.mainCount] = DrawEntry{record, map};
  // Zero stands for a line kind until DeclutterList gives icons their flags.
  drawLists.mainFlags[drawLists.mainCount] = 0;
  ++drawLists.mainCount;
}

static void AppendGrowing(DrawEntry*& list, int32_t& count, int32_t& capacity, int32_t step,
                          const uint8_t* record, const MapFile* map) {
  if (count >= capacity) {
    capacity += step;
    list = static_cast<DrawEntry*>(Reallocate(list, size_t(capacity) * sizeof(DrawEntry)));
  }
  list[count++] = DrawEntry{record, map};
}

// Both ranges include their ends, so 0..3 and 3..5 overlap.
static bool CellsOverlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return a0 <= b1 && b0 <= a1; }

// Filters one map in two stages, first whole blocks and then single records, and sorts what
// remains into the three draw lists. Route links are merged into the main list on the way and skip
// the level, box and kind tests.
static void GatherMap(const MapFile* map, int32_t level, const MapRect& box, const RouteDraw* route) {
  // Block and record boxes count cells of 256 map units from the map's minimum corner. The low
  // edge rounds down and the high edge up: an offset of 300 gives cell 1 as minimum and cell 2 as
  // maximum. The 64-bit arithmetic keeps the differences from overflowing.
  const int64_t cx0 = (int64_t(box.minX) - map->minX) >> 8;
  const int64_t cy0 = (int64_t(box.minY) - map->minY) >> 8;
  const int64_t cx1 = (255 - int64_t(map->minX) + box.maxX) >> 8;
  const int64_t cy1 = (255 - int64_t(map->minY) + box.maxY) >> 8;
  const bool cityWanted = settings.cityNames || settings.cityBoundaries;
  const int32_t z = Zoom();
  const int32_t oneIcon = renderHooks.oneIconMode ? renderHooks.oneIconMode() : -1;
  const uint8_t* const* links = nullptr;
  int32_t linkCount = 0, nextLink = 0;
  if (route && route->linksOfMap) links = route->linksOfMap(map, &linkCount);
  const int32_t blocks = SpatialBlockCount(map);
  for (int32_t k = 1; k <= blocks; ++k) {
    BlockEntry b = BlockEntryOf(map, k);
    // Level 6 gets through at a lower detail level as well when city names or boundaries are
    // switched on; the record test below repeats this rule.
    if (b.level > level && !(b.level == 6 && cityWanted)) continue;
    // The clamp lets the 64-bit cell numbers be narrowed to 32 bits without wrapping when the view
    // lies far from this map.
    if (!CellsOverlap(b.minX, b.maxX, int32_t(std::clamp<int64_t>(cx0, -1, 70000)),
                      int32_t(std::clamp<int64_t>(cx1, -1, 70000))) ||
        !CellsOverlap(b.minY, b.maxY, int32_t(std::clamp<int64_t>(cy0, -1, 70000)),
                      int32_t(std::clamp<int64_t>(cy1, -1, 70000))))
      continue;
    RecordWalk w;
    StartRecords(w, map, k);
    while (const uint8_t* r = NextRecord(w)) {
      const int32_t cls = RecordClass(r);
      if (cls > level && !(cls == 6 && cityWanted)) continue;
      if (RecordBoxMaxX(r) < cx0 || RecordBoxMinX(r) > cx1 || RecordBoxMaxY(r) < cy0 ||
          RecordBoxMinY(r) > cy1)
        continue;
      const int32_t kind = RecordKind(r);
      if (kind == 6) {
        if (cityWanted)
          AppendGrowing(drawLists.cities, drawLists.cityCount, drawLists.cityCapacity, 40, r, map);
        continue;
      }
      if (kind >= 3 && kind <= 5) {
        // From zoom 7 on, areas that would come out tiny are left out: at zoom 7 a size of 800
        // gives 6 and is dropped, while 896 gives 7 and stays.
        if (z >= 7 && (RecordAreaSize(r) >> z) < 7) continue;
        AppendGrowing(drawLists.areas, drawLists.areaCount, drawLists.areaCapacity, 80, r, map);
        continue;
      }
      // While places are shown under one icon, the map's own places are left out, whatever the
      // landmark setting.
      if (kind == 2 && (!settings.showLandmarks || oneIcon >= 0)) continue;
      // Merges the sorted links with the walk, comparing record addresses. With links A and C and
      // gathered records B and C, the list becomes A, B, C: the link equal to r is passed over
      // because r itself is appended next. This relies on both sequences running in ascending
      // address order.
      while (nextLink < linkCount && links[nextLink] <= r) {
        if (links[nextLink] != r) AppendMain(links[nextLink], map);
        ++nextLink;
      }
      AppendMain(r, map);
    }
  }
  while (nextLink < linkCount) AppendMain(links[nextLink++], map);
}

// Can run several times within one pass, as FullPass retries with a higher level, so labels and
// counts are reset first.
void GatherAll(int32_t level) {
  const MapRect box = VisibleBox(0);
  ResetLabels();
  drawLists.mainCount = 0;
  drawLists.areaCount = 0;
  drawLists.cityCount = 0;
  drawLists.level = level;
  const RouteDraw* route = renderHooks.route ? renderHooks.route() : nullptr;
  // openMaps is the fallback for an unset hook; a hook that returns null means no maps at all.
  for (MapFile* m = renderHooks.firstMap ? renderHooks.firstMap() : openMaps; m; m = m->next) {
    if (renderHooks.mapHidden && renderHooks.mapHidden(m)) continue;
    // The comparisons are strict, so a map that merely touches the edge of the visible box is
    // skipped.
    if (!(m->minX < box.maxX && m->maxX > box.minX && m->minY < box.maxY && m->maxY > box.minY))
      continue;
    GatherMap(m, level, box, route);
  }
}

// ---------------------------------------------------------------------------
// Per-kind drawing.

static const uint8_t kLowZoomWidths[3][8] = {
    {13, 13, 11, 9, 9, 9, 7, 7},
    {9, 9, 7, 5, 5, 5, 5, 5},
    {5, 5, 4, 3, 3, 3, 2, 2},
};

// Up to zoom 2 the width comes from the table: the row is the zoom, the column the class less 2,
// plus 4 unless both 0x30 bits are set. Class 4 at zoom 0 gives column 2 and width 11, or column 6
// and width 7.
int32_t StreetWidth(const uint8_t* record, const MapFile*, int32_t z) {
  const int32_t c = RecordClass(record);
  if (z <= 2) {
    int32_t column = std::max(c - 2, 0);
    uint8_t flags = FirstSegmentFlags(record);
    if ((flags & 0x30) != 0x30) column += 4;  // one-way: the narrower right half
    // Class 6 and up in the narrower half would reach column 8 or more, hence the cap at 7.
    return kLowZoomWidths[z][std::min(column, 7)];
  }
  if (z == 3) return c <= 2 ? 3 : (c > 4 ? 1 : 2);
  // The most important classes (0 and 1) keep two pixels at every zoom.
  if (c <= 1) return 2;
  // Class 2 keeps two pixels up to zoom 8 and falls to one from zoom 9.
  if (c == 2 && z < 9) return 2;
  return 1;
}

// Stamps the same pixel list twice, first at full width in the outline colour and then narrower in
// the fill colour, so the first stamp shows as an edge on both sides.
static void DrawStreet(const DrawEntry& e, bool labels, bool highlighted) {
  const int32_t z = Zoom();
  const int32_t c = RecordClass(e.record);
  int32_t w = StreetWidth(e.record, e.map, z);
  int32_t outline = z >= 3 ? (c < 3 ? 12 : 10) : 1;
  int32_t fill = c < 3 ? 13 : 11;
  if (highlighted) {
    // A narrow highlighted street becomes solid colour 8, as equal colours skip the second stamp.
    // A wider one keeps its normal outline around a core of colour 8.
    if (w < 5) outline = 8;
    fill = 8;
    w = std::max(w, 3);
  }
  RasteriseRecord(e.record, e.map, 0, -1, z < 2);
  if (pixelList.count == 0) return;
  SetDrawColour(outline);
  SetBrushWidth(w);
  StampPixelList();
  // At zoom 0 a width of 13 is filled with 9, leaving a two-pixel edge on each side; at other
  // zooms the edge is one pixel. Streets no wider than k stay in the outline colour.
  const int32_t k = z == 0 ? 4 : 2;
  if (fill != outline && w > k) {
    SetDrawColour(fill);
    SetBrushWidth(w - k);
    StampPixelList();
  }
  if (labels && settings.streetNames) {
    PlaceName(RecordName(e.record), w, false);
  }
  // Far out, a highlighted street also gets a dot at the middle of its pixel run, so that it can
  // still be found.
  if (highlighted && z > 5 && pixelList.count > 0) {
    const ScreenPixel& mid = pixelList.pixels[pixelList.count / 2];
    DrawIcon(kIconStreetDot, mid.x, mid.y, 1);
  }
}

// Draws the track line, then a short tie across it every 8 pixels. Line and ties share the brush
// and colour set at the start.
static void DrawRailroad(const DrawEntry& e, bool highlighted) {
  const int32_t z = Zoom();
  SetBrushWidth(highlighted ? 2 : (z < 2 ? 2 : 1));
  SetDrawColour(highlighted ? 8 : 1);
  int32_t n = RasteriseRecord(e.record, e.map, 0, -1, false);
  if (n == 0) return;
  StampPixelList();
  const ScreenPixel* p = pixelList.pixels;
  // Twelfths used as the slope limit when choosing a tie's direction; it shifts with the previous
  // choice so that ties don't flip back and forth on a nearly even slope.
  int32_t t = 5;
  const int32_t far = z < 3 ? 2 : 0;
  // The direction is measured from 4 pixels before to 4 pixels after, so the bounds keep both
  // indices inside the list. Runs of 8 pixels or fewer get no ties.
  for (int32_t i = 4; i < n - 4; i += 8) {
    const int32_t x = p[i].x, y = p[i].y;
    const int32_t dx = p[i + 4].x - p[i - 4].x, dy = p[i + 4].y - p[i - 4].y;
    const int32_t a = std::abs(dx), b = std::abs(dy);
    // Steep track gets a horizontal tie. With dx 3 and dy 7, the starting limit 5 fails (36
    // against 35) and gives a diagonal tie, but after a straight tie the limit 6 passes (36
    // against 42).
    if (12 * a < t * b) {
      StampBrush(x + 1, y);
      StampBrush(x - 1, y);
      if (far) {
        StampBrush(x + far, y);
        StampBrush(x - far, y);
      }
      t = 6;
    } else if (12 * b < t * a) {
      StampBrush(x, y + 1);
      StampBrush(x, y - 1);
      if (far) {
        StampBrush(x, y + far);
        StampBrush(x, y - far);
      }
      t = 6;
    } else {
      // Picks the diagonal across the track: with dx 8 and dy -8, s is 1 and the tie runs from
      // upper left to lower right.
      const int32_t s = (int64_t(dx) * dy < 1) ? 1 : -1;
      StampBrush(x + s, y + 1);
      StampBrush(x - s, y - 1);
      if (far) {
        StampBrush(x + 2 * s, y + 2);
        StampBrush(x - 2 * s, y - 2);
      }
      t = 4;
    }
  }
}

void DrawRecord(const DrawEntry& e, bool labels, bool highlighted) {
  switch (RecordKind(e.record)) {
    case 8:
      DrawStreet(e, labels, highlighted);
      break;
    case 1:
      DrawRailroad(e, highlighted);
      break;
    case 2:
      break;  // icons are drawn in their own step
    default:
      // Other kinds show up here as a highlighted outline and nothing else; normally areas are
      // drawn by DrawAreas and cities by DrawCities.
      if (highlighted) {
        SetDrawColour(8);
        SetBrushWidth(3);
        if (RasteriseRecord(e.record, e.map, 0, -1, false) > 0) StampPixelList();
      }
      break;
  }
}

void DrawStreetHighlighted(const DrawEntry& entry) { DrawRecord(entry, true, true); }

// ---------------------------------------------------------------------------
// Areas.

static void DrawAreas() {
  // BeginAreas is given the largest point count up front. The raw counts serve as an upper bound,
  // since merging pixels can only shorten a list.
  int32_t largest = 0;
  for (int32_t i = 0; i < drawLists.areaCount; ++i)
    largest = std::max<int32_t>(largest, RecordPointCount(drawLists.areas[i].record));
  BeginAreas(largest);
  for (int32_t i = 0; i < drawLists.areaCount; ++i) {
    const DrawEntry& e = drawLists.areas[i];
    const ScreenPixel* pts;
    int32_t n = DecodeScreenPoints(e.record, e.map, 0, -1, &pts);
    AddArea(pts, n, RecordKind(e.record));
  }
  EndAreas();
}

// ---------------------------------------------------------------------------
// Icon declutter.

namespace {
// A full icon met earlier in the pass. The flag pointer leads into the main or selection flags, so
// a later icon can shrink or hide an earlier one even across the two lists.
struct SeenIcon {
  int32_t x, y;
  int32_t icon;
  uint8_t* flag;
};
}  // namespace

// Decides for each icon whether it is drawn full, small or not at all. The seen list, its count
// and onlyImportant carry over from the main list to the selection.
static void DeclutterList(const DrawEntry* list, uint8_t* flags, int32_t count, int32_t oneIcon,
                          SeenIcon* seen, int32_t& seenCount, bool& onlyImportant) {
  const int32_t z = Zoom();
  for (int32_t i = 0; i < count; ++i) {
    const DrawEntry& e = list[i];
    if (RecordKind(e.record) != 2) {
      flags[i] = 0;
      continue;
    }
    int32_t icon = oneIcon >= 0 ? oneIcon
                   : renderHooks.placeIcon ? renderHooks.placeIcon(e.record, e.map)
                                           : 9;
    // Six bits for the number leave 64 and 128 free for the full and drawn flags.
    icon &= 63;
    const int32_t cls = RecordClass(e.record);
    uint8_t flag = uint8_t(128 | icon);
    bool full = z < 3 || oneIcon >= 0 || cls <= 1;
    // Once 300 full icons were seen, only the most important places stay
    // full, also while search shows its places under one icon.
    if (onlyImportant && cls > 1) full = false;
    flags[i] = flag;
    // Small icons take no part in the distance checks and shrink nobody.
    if (!full) continue;
    flags[i] |= 64;
    ScreenPixel s = FirstPointOnScreen(e.record, e.map);
    bool replaced = false;
    for (int32_t k = 0; k < seenCount; ++k) {
      SeenIcon& m = seen[k];
      const int64_t dx = int64_t(s.x) - m.x, dy = int64_t(s.y) - m.y;
      // On the same pixel the later icon takes over the earlier one's slot, and the earlier is not
      // drawn at all. Its flag of 0 sends it to DrawRecord, which does nothing for kind 2.
      if (dx == 0 && dy == 0) {
        *m.flag = 0;
        m.flag = &flags[i];
        m.icon = icon;
        replaced = true;
        break;
      }
      // Icons closer than 10 pixels both become small: an offset of (6, 7) gives 85 and shrinks
      // them, (7, 8) gives 113 and does not. Testing each axis first keeps the squares small.
      if (std::llabs(dx) < 10 && std::llabs(dy) < 10 && dx * dx + dy * dy < 100) {
        *m.flag &= uint8_t(~64);
        flags[i] &= uint8_t(~64);
      }
    }
    // An icon that has just shrunk is not remembered, but an earlier one that shrank stays in the
    // list and goes on shrinking its neighbours.
    if (replaced || !(flags[i] & 64)) continue;
    seen[seenCount++] = SeenIcon{s.x, s.y, icon, &flags[i]};
    // At 300, the size of the array, the remembered icons other than number 6 become small and the
    // list starts afresh.
    if (seenCount == 300) {
      for (int32_t k = 0; k < seenCount; ++k)
        if (seen[k].icon != 6) *seen[k].flag &= uint8_t(~64);
      seenCount = 0;
      onlyImportant = true;
    }
  }
}

static void ReserveFullIcons(const DrawEntry* list, const uint8_t* flags, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Both bits must be set, drawn and full; small icons reserve nothing, so names may run across
    // them.
    if ((flags[i] & 0xC0) != 0xC0) continue;
    ScreenPixel s = FirstPointOnScreen(list[i].record, list[i].map);
    ReserveIconSpace(flags[i] & 63, s.x, s.y, 0);
  }
}

// Must finish before streets are drawn, because street names are placed along with them and have
// to find the icon space already reserved.
static void DeclutterIcons(const DrawEntry* selection, int32_t selectionCount) {
  if (const RouteDraw* route = renderHooks.route ? renderHooks.route() : nullptr) {
    MapPoint a = route->start.origin, b = route->destination.origin;
    MapToScreen(a);
    MapToScreen(b);
    ReserveIconSpace(kIconRouteStart, a.x, a.y, 0);
    ReserveIconSpace(kIconDestination, b.x, b.y, 0);
  }
  const int32_t oneIcon = renderHooks.oneIconMode ? renderHooks.oneIconMode() : -1;
  static SeenIcon seen[300];
  int32_t seenCount = 0;
  bool onlyImportant = false;
  DeclutterList(drawLists.main, drawLists.mainFlags, drawLists.mainCount, oneIcon, seen, seenCount,
                onlyImportant);
  // Coming second, a selected place replaces a map icon on the same pixel.
  DeclutterList(selection, drawLists.selectionFlags, selectionCount, oneIcon, seen, seenCount,
                onlyImportant);
  // Space is reserved after both lists are settled, since an icon in the second can still shrink
  // one in the first.
  ReserveFullIcons(drawLists.main, drawLists.mainFlags, drawLists.mainCount);
  ReserveFullIcons(selection, drawLists.selectionFlags, selectionCount);
}

static void DrawIconList(const DrawEntry* list, const uint8_t* flags, int32_t count, int32_t extra) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t f = flags[i];
    if (!(f & 128)) continue;
    int32_t icon = f & 63;
    // Small icons use mode 1, the shape of icon 0 in their own colours; extra adds the frame for
    // the selection.
    int32_t mode = ((f & 64) ? 0 : 1) | extra;
    if (icon == kIconOwnMap && renderHooks.placeOwnMap) {
      int32_t status = renderHooks.placeOwnMap(list[i].record, list[i].map);
      if (status == 2 || status == 3) mode |= 4;
    }
    ScreenPixel s = FirstPointOnScreen(list[i].record, list[i].map);
    DrawIcon(icon, s.x, s.y, mode);
  }
}

// ---------------------------------------------------------------------------
// Cities.

static void DrawCities() {
  const int32_t z = Zoom();
  if (settings.cityBoundaries && z < 13) {
    SetDrawColour(9);
    SetBrushWidth(3);
    for (int32_t i = 0; i < drawLists.cityCount; ++i) {
      const DrawEntry& e = drawLists.cities[i];
      int32_t n = RasteriseRecord(e.record, e.map, 0, -1, false);
      const ScreenPixel* p = pixelList.pixels;
      for (int32_t k = 0; k < n; ++k) {
        int32_t j = std::min(k + 2, n - 1);
        // The direction is judged from two pixels further on, to smooth out single steps of the
        // line.
        bool vertical = std::abs(p[j].y - p[k].y) > std::abs(p[j].x - p[k].x);
        // Dashes follow the screen coordinate instead of the position in the list: 0 to 3 blank, 4
        // to 7 stamped, and so on. Outlines of two cities running along the same pixels in the
        // same direction therefore dash alike.
        if (((vertical ? p[k].y : p[k].x) & 4) != 0) StampBrush(p[k].x, p[k].y);
      }
    }
  }
  if (!settings.cityNames) return;
  MapString placed[20];
  int32_t placedCount = 0;
  // At most 20 names are placed. One is remembered only after it found room, so another record
  // with the same name can still try.
  for (int32_t i = 0; i < drawLists.cityCount && placedCount < 20; ++i) {
    const DrawEntry& e = drawLists.cities[i];
    MapString name = PrimaryName(e.record);
    if (name.IsEmpty()) continue;
    bool seen = false;
    for (int32_t k = 0; k < placedCount && !seen; ++k) seen = placed[k].Equals(name.c_str());
    if (seen) continue;
    // The record's box is in cells of 256 map units; the product is taken in 64 bits and then
    // moved to the map's corner.
    MapPoint a{int32_t(e.map->minX + int64_t(RecordBoxMinX(e.record)) * 256),
               int32_t(e.map->minY + int64_t(RecordBoxMinY(e.record)) * 256)};
    MapPoint b{int32_t(e.map->minX + int64_t(RecordBoxMaxX(e.record)) * 256),
               int32_t(e.map->minY + int64_t(RecordBoxMaxY(e.record)) * 256)};
    MapToScreen(a);
    MapToScreen(b);
    // Far corners are brought near the screen: the placement clamps to it anyway.
    auto near = [](int32_t v) { return std::clamp(v, -(1 << 20), 1 << 20); };
    // In a turned view either corner can end up on the left or on top, hence the minimum and
    // maximum.
    if (PlaceAreaName(name.c_str(), near(std::min(a.x, b.x)), near(std::min(a.y, b.y)),
                      near(std::max(a.x, b.x)), near(std::max(a.y, b.y))))
      placed[placedCount++] = name;
  }
}

// ---------------------------------------------------------------------------
// Route, found markers, GPS marker, north arrow.

static bool OnScreen(MapPoint p) {
  return p.x >= 0 && p.y >= 0 && p.x <= drawTarget.maxX && p.y <= drawTarget.maxY;
}

// Takes map positions and uses the current colour and brush. The line is drawn when at least one
// end is on the screen.
static void JoinLine(MapPoint a, MapPoint b) {
  MapToScreen(a);
  MapToScreen(b);
  if (OnScreen(a) || OnScreen(b)) DrawLine(a.x, a.y, b.x, b.y);
}

// Map position of point `index` of a record.
static MapPoint PointOf(const uint8_t* record, const MapFile* map, int32_t index) {
  // The map's minimum corner is the result if the record ends before the index.
  MapPoint p{map->minX, map->minY};
  WalkPoints(record, map, index, [&](int32_t i, int32_t x, int32_t y, const uint8_t*) {
    if (i == index) p = MapPoint{x, y};
  });
  return p;
}

void DrawRoute(const RouteDraw& route) {
  const int32_t z = Zoom();
  const int32_t brush = z < 3 ? 5 : 3;
  for (int32_t i = 1; i < route.legCount; ++i) {
    const RouteLegDraw& leg = route.legs[i];
    int32_t from = leg.fromIndex, to = leg.toIndex;
    // An end that is not at a node lies by two point indices; the one nearer the leg's other end
    // is taken, so the line doesn't run past the end point. With indices 4 and 5 and a leg to 9, 5
    // is chosen; a tie takes pointIndex.
    auto nearer = [](const RouteEndDraw& end, int32_t other) {
      return std::abs(end.pointIndex - other) <= std::abs(end.pointIndex2 - other) ? end.pointIndex
                                                                                : end.pointIndex2;
    };
    bool joinStart = i == 1 && !route.start.atNode;
    bool joinDest = i == route.legCount - 1 && !route.destination.atNode;
    if (joinStart) from = nearer(route.start, to);
    // On a route with a single leg both ends are adjusted, and this one measures against the start
    // index chosen just above.
    if (joinDest) to = nearer(route.destination, from);
    SetDrawColour(8);
    SetBrushWidth(brush);
    // A leg may run against the record's point order, while the decoder expects an ascending
    // range.
    if (RasteriseRecord(leg.record, leg.map, std::min(from, to), std::max(from, to), false) > 0)
      StampPixelList();
    if (joinStart) JoinLine(PointOf(leg.record, leg.map, from), route.start.position);
    if (joinDest) JoinLine(PointOf(leg.record, leg.map, to), route.destination.position);
  }
  // Set again because the loop body does not run when legCount is 1 or less.
  SetDrawColour(8);
  SetBrushWidth(brush);
  JoinLine(route.start.position, route.start.origin);
  JoinLine(route.destination.position, route.destination.origin);
  for (int32_t i = 0; i < route.viaCount; ++i) {
    MapPoint v = route.vias[i];
    MapToScreen(v);
    DrawIcon(kIconVia, v.x, v.y, 8);
  }
  MapPoint a = route.start.origin, b = route.destination.origin;
  MapToScreen(a);
  MapToScreen(b);
  // The two ends come last, so they cover a via icon at the same place.
  DrawIcon(kIconRouteStart, a.x, a.y, 8);
  DrawIcon(kIconDestination, b.x, b.y, 8);
}

// Rotation of a screen vector by `degrees` clockwise (screen y down).
static ScreenPixel Turn(int32_t x, int32_t y, int32_t degrees) {
  // Works in fixed point with 14 fraction bits; adding 8192 before the shift rounds to nearest.
  // Turn(0, -10, 90) gives (10, 0), so up becomes right.
  const double r = degrees * 0.017453292;
  const int32_t c = int32_t(std::lround(std::cos(r) * 16384)), s = int32_t(std::lround(std::sin(r) * 16384));
  return ScreenPixel{int32_t((int64_t(x) * c - int64_t(y) * s + 8192) >> 14),
                     int32_t((int64_t(x) * s + int64_t(y) * c + 8192) >> 14)};
}

ScreenPixel FoundMarkerPosition(const FoundMarker& m) {
  MapPoint a = m.end0, b = m.end1;
  MapToScreen(a);
  MapToScreen(b);
  const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  // A fraction of 250 lies a quarter of the way from end0.
  int64_t px = a.x + dx * m.fraction / 1000, py = a.y + dy * m.fraction / 1000;
  const int32_t len = IntHypot(int32_t(std::clamp<int64_t>(dx, -1 << 30, 1 << 30)),
                               int32_t(std::clamp<int64_t>(dy, -1 << 30, 1 << 30)));
  // On stretches longer than 10 pixels the marker is kept 5 pixels away from the ends. On a
  // 100-pixel stretch a fraction of 20 lands at pixel 2 and is moved to 5.
  if (len > 10) {
    auto near = [&](int64_t ex, int64_t ey) {
      return IntHypot(int32_t(std::clamp<int64_t>(px - ex, -1 << 30, 1 << 30)),
                      int32_t(std::clamp<int64_t>(py - ey, -1 << 30, 1 << 30))) < 5;
    };
    if (near(a.x, a.y)) {
      px = a.x + dx * 5 / len;
      py = a.y + dy * 5 / len;
    } else if (near(b.x, b.y)) {
      px = b.x - dx * 5 / len;
      py = b.y - dy * 5 / len;
    }
  }
  const int32_t z = Zoom();
  const int32_t w = m.record ? StreetWidth(m.record, m.map, z) : 1;
  // Half the road plus 5 pixels, plus 1, moves the symbol beside the road: a width of 13 gives 12,
  // and zoom 0 makes it 14. Without a record the width counts as 1.
  int32_t offset = (w + 10) / 2 + 1;
  if (z < 3) offset += 2 - z;
  // The view angle + 90 degrees (side not 0) or + 270 degrees: on the screen
  // a quarter turn right or left of the map's top.
  ScreenPixel v = Turn(0, -offset, m.side != 0 ? 90 : 270);
  return ScreenPixel{int32_t(px) + v.x, int32_t(py) + v.y};
}

static void DrawGpsMarker() {
  GpsMarkerDraw g{};
  if (!renderHooks.gpsMarker || !renderHooks.gpsMarker(&g)) return;
  MapPoint p = g.position;
  MapToScreen(p);
  if (!OnScreen(p)) return;
  if (g.speedKmh > 1) {
    // Taking off the view's angle turns a compass course into a screen direction: course 90 in a
    // view turned by 90 points straight up.
    const int32_t turn = g.course - theView.angle;
    const ScreenPixel corners[3] = {Turn(-5, -3, turn), Turn(0, -18, turn), Turn(5, -3, turn)};
    ScreenPixel tri[3];
    for (int32_t i = 0; i < 3; ++i) tri[i] = ScreenPixel{p.x + corners[i].x, p.y + corners[i].y};
    // An invalid position uses colour 21 here, matching mode 16 of the icon below.
    int32_t colour = g.valid ? 15 : 21;
    FillConvex(tri, 3, colour, colour);
  }
  DrawIcon(kIconGps, p.x, p.y, g.valid ? 0 : 16);
}

void DrawNorthArrow() {
  if (theView.angle == 0) return;
  // An overlay: drawn on the current surface (the front picture, also for a
  // drag frame shown while a pass runs), leaving the pass's target alone.
  const DrawTarget kept = drawTarget;
  if (surface.target)
    SetDrawTarget(surface.target, surface.width, surface.height, surface.stride, surface.mapHeight);
  // North on the screen is the map's top turned counter-clockwise by angle.
  const int32_t a = -theView.angle;
  // The arrow's tip is the origin of the turn; the other two points are its base corners.
  const ScreenPixel c0 = Turn(0, 0, a), c1 = Turn(-11, 9, a), c2 = Turn(11, 9, a);
  const int32_t width = drawTarget.maxX + 1, mapHeight = drawTarget.maxY + 1;
  // Normally the tip sits 16 pixels from the right edge. If the turned corner reaches further than
  // 13, the tip moves left: at angle 45 c2.x is 14, so the tip goes to width - 17 and the corner
  // to width - 3.
  const int32_t ax = c2.x > 13 ? width - 3 - c2.x : width - 16;
  const int32_t ay = c2.y > 13 ? mapHeight - 5 - c2.y : mapHeight - 18;
  const ScreenPixel arrow[3] = {{ax + c0.x, ay + c0.y}, {ax + c1.x, ay + c1.y}, {ax + c2.x, ay + c2.y}};
  FillConvex(arrow, 3, 1, 18);
  DrawIcon(kIconNorth, ax, ay - 25, 0);
  drawTarget = kept;
}

// A three-pixel cross in colour 1 lies under a thinner, shorter one in colour 7, which gives it a
// rim.
static void DrawCrossHair() {
  const int32_t cx = theView.centreX, cy = theView.centreY;
  SetDrawColour(1);
  SetBrushWidth(3);
  DrawLine(cx - 5, cy, cx + 5, cy);
  DrawLine(cx, cy - 5, cx, cy + 5);
  SetDrawColour(7);
  SetBrushWidth(1);
  DrawLine(cx - 4, cy, cx + 4, cy);
  DrawLine(cx, cy - 4, cx, cy + 4);
}

// ---------------------------------------------------------------------------
// The redraw entry point.

static void TargetPicture(uint8_t* picture) {
  // The surface's target and the rasteriser's target are changed together, so both name the same
  // picture.
  surface.target = picture;
  SetDrawTarget(picture, surface.width, surface.height, surface.stride, surface.mapHeight);
}

static uint8_t SurfaceValue(int32_t colour) { return PixelValue(colour); }

// Gathers and paints the map into the back picture, from areas at the bottom to markers on top.
// The front picture gets it later, when Redraw copies.
static void FullPass(int reasons) {
  if (renderHooks.clearPopup) renderHooks.clearPopup();
  SetMapHeight(theView.paneShown);
  TargetPicture(surface.back);
  colourValueHook = SurfaceValue;
  int32_t level = DetailLevelFor(theView.zoomShift, theView.detailOffset);
  int32_t selectionCount = 0, foundCount = 0;
  const DrawEntry* selection = renderHooks.selection ? renderHooks.selection(&selectionCount) : nullptr;
  const FoundMarker* found = renderHooks.foundMarkers ? renderHooks.foundMarkers(&foundCount) : nullptr;
  // selectionFlags has room for exactly kMainListLimit entries.
  if (selectionCount > kMainListLimit) selectionCount = kMainListLimit;
  for (;;) {
    GatherAll(level);
    // An empty view is tried again with more detail, up to level 5. Areas and cities alone do not
    // count as content here.
    if (drawLists.mainCount > 0 || selectionCount > 0 || foundCount > 0 || level >= 5) break;
    ++level;
  }
  // The street mask needs the gathered lists but none of the painting that follows.
  if (reasons & kRedrawStreetMask) {
    if (renderHooks.streetMask) renderHooks.streetMask();
    surface.target = surface.front;
    return;
  }
  FillPicture(surface.back, 0);
  if (drawLists.areaCount > 0) DrawAreas();
  // Sets mainFlags, which the loop below tests, so it has to run first.
  DeclutterIcons(selection, selectionCount);
  const bool dragging = renderHooks.dragging && renderHooks.dragging();
  for (int32_t i = 0; i < drawLists.mainCount; ++i) {
    if (drawLists.mainFlags[i] == 0) DrawRecord(drawLists.main[i], true, false);
    // During a drag, pending pen moves are handled after every 16 entries.
    if (dragging && (i & 15) == 15 && renderHooks.pumpPenMoves) {
      // A drag frame shown meanwhile may draw on the front picture: the pass
      // goes on in the back picture.
      renderHooks.pumpPenMoves();
      TargetPicture(surface.back);
    }
  }
  if (theView.zoomShift < 3) CleanJunctions();
  if (drawLists.cityCount > 0) DrawCities();
  for (int32_t i = 0; i < selectionCount; ++i)
    if (RecordKind(selection[i].record) != 2) DrawRecord(selection[i], true, true);
  for (int32_t i = 0; i < foundCount; ++i)
    if (found[i].record) DrawRecord(DrawEntry{found[i].record, found[i].map}, true, true);
  DrawIconList(drawLists.main, drawLists.mainFlags, drawLists.mainCount, 0);
  DrawIconList(selection, drawLists.selectionFlags, selectionCount, 2);
  if (const RouteDraw* route = renderHooks.route ? renderHooks.route() : nullptr) DrawRoute(*route);
  if (settings.gpsTrail && renderHooks.gpsTrail) renderHooks.gpsTrail();
  // Runs after lines, icons, route and trail so that the labels cover them; found and GPS markers
  // still go on top.
  DrawLabels();
  for (int32_t i = 0; i < foundCount; ++i) {
    ScreenPixel s = FoundMarkerPosition(found[i]);
    DrawIcon(kIconFound, s.x, s.y, 8);
  }
  DrawGpsMarker();
  surface.target = surface.front;
}

void Redraw(int reasons) {
  if (!surface.front || !surface.back) return;
  if (reasons & (kRedrawGather | kRedrawStreetMask)) {
    CloseDamagedMaps();  // a file cut while open is not drawn again
    try {
      FullPass(reasons);
    } catch (const DamagedFileRead&) {
      CloseDamagedMaps();  // cut during this pass
    }
    if (reasons & kRedrawStreetMask) return;
  }
  colourValueHook = SurfaceValue;
  // Overlays are painted onto the front picture, so it is refreshed first; otherwise they would
  // pile up on those of the last redraw.
  if (reasons & (kRedrawShow | kRedrawCopy | kRedrawOverlays)) CopyBackToFront();
  TargetPicture(surface.front);
  if (reasons & kRedrawOverlays) {
    if (renderHooks.overlays) renderHooks.overlays();
    DrawNorthArrow();
    if (drawLists.mainCount >= kMainListLimit) {
      SetLabelFontOverride(2);
      SetDrawColour(8);
      DrawLabelString("MAX", drawTarget.maxX - 33, drawTarget.maxY - LabelFontHeight() - 1);
      SetLabelFontOverride(0);
    }
  }
  // The cross-hair appears while the centre still equals previousCentre. A mismatch overwrites the
  // stored x with -1, so the old centre no longer counts as a match.
  if (theView.centre.x == theView.previousCentre.x && theView.centre.y == theView.previousCentre.y)
    DrawCrossHair();
  else
    theView.previousCentre.x = -1;
  if (theView.paneShown && renderHooks.navPane) renderHooks.navPane();
  // Comes last, so that overlays, cross-hair and navigation pane are already in the picture shown.
  if (reasons & kRedrawShow) Show();
}

static bool BoldFontSetting() { return settings.boldFont != 0; }

// Only assigns hooks and draws nothing. Those in renderHooks are left to other parts and may stay
// unset, as each is tested before it is called.
void InstallRenderer() {
  viewHooks.redraw = Redraw;
  resetColoursHook = ResetColours;
  labelBoldSettingHook = BoldFontSetting;
  colourValueHook = SurfaceValue;
}
