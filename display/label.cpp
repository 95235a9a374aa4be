// Street and area names: glyph placement along roads, occupancy, drawing.
#include "display/label.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/fatal.h"
#include "core/mapstring.h"
#include "display/font.h"
#include "display/raster.h"

// Fits names glyph by glyph along the traced pixels in the shared pixelList and keeps the accepted
// glyphs in labelStore until DrawLabels paints them. ResetLabels has to run first, with drawTarget
// already sized, because storing fails without its record buffer. PlaceName tries several start
// points, keeps the cheapest layout and marks its cells in the occupancy bitmap, so later names
// stay clear of earlier ones. PlaceAreaName reuses that path by feeding it horizontal pixel rows.
// Cells are computed for the font in force during placement, so the same font should still be
// selected when drawing.
LabelStore labelStore;

static bool DefaultBoldSetting() { return false; }
bool (*labelBoldSettingHook)() = DefaultBoldSetting;

// 1 forces the normal font and 2 the bold one; other values leave the choice to
// labelBoldSettingHook.
static int32_t fontOverride = 0;

bool LabelFontBold() {
  if (fontOverride == 1) return false;
  if (fontOverride == 2) return true;
  return labelBoldSettingHook();
}

void SetLabelFontOverride(int32_t mode) { fontOverride = mode; }

int32_t LabelFontHeight() { return LabelFontBold() ? kBoldFontHeight : kNormalFontHeight; }

static inline int32_t GlyphWidth(bool bold, int32_t glyph) {
  return bold ? kBoldFontWidth[glyph] : kNormalFontWidth[glyph];
}

// Measures at most count characters and stops at '|', the same end mark PlaceName uses. The gap
// after the last glyph is included.
int32_t TextWidthUpTo(const char* text, int32_t count) {
  bool bold = LabelFontBold();
  int32_t extra = bold ? 2 : 1, w = 0;
  for (int32_t i = 0; text[i] && text[i] != '|' && i < count; ++i)
    w += GlyphWidth(bold, GlyphIndex(uint8_t(text[i]))) + extra;
  return w;
}

// Unlike TextWidthUpTo this measures a '|' as a glyph, so callers cut the text first. The result
// includes the gap after the last glyph, 2 pixels in bold and 1 otherwise.
int32_t TextWidth(const char* text) {
  bool bold = LabelFontBold();
  int32_t extra = bold ? 2 : 1, w = 0;
  for (int32_t i = 0; text[i]; ++i) w += GlyphWidth(bold, GlyphIndex(uint8_t(text[i]))) + extra;
  return w;
}

// ---------------------------------------------------------------------------
// Store and occupancy.

void ResetLabels() {
  LabelStore& s = labelStore;
  int32_t width = drawTarget.maxX + 1, mapHeight = drawTarget.maxY + 1;
  if (width < 0) width = 0;
  if (mapHeight < 0) mapHeight = 0;
  if (!s.records) s.records = AllocateArray<LabelRecord>(kLabelStoreSize);
  if (!s.occupancy || s.width != width || s.mapHeight != mapHeight) {
    // The bitmap is rebuilt only when the picture size changes; otherwise clearing it is enough.
    // The record array is allocated once and reused.
    FreeAndClear(s.occupancy);
    s.width = width;
    s.mapHeight = mapHeight;
    s.blockColumns = width / 2;
    // One bit stands for a block of 2 by 2 pixels. A picture of 800 by 480 gives 400 columns in 50
    // bytes per row and 240 rows, 12000 bytes.
    s.rowBytes = (s.blockColumns + 7) / 8;
    s.blockRows = mapHeight / 2;
    // The extra byte keeps the request above zero when the picture has no blocks.
    s.occupancy = AllocateZeroedArray<uint8_t>(size_t(s.rowBytes) * s.blockRows + 1);
  } else {
    std::memset(s.occupancy, 0, size_t(s.rowBytes) * s.blockRows);
  }
  s.count = 0;
}

// Both corners are inclusive block numbers, and parts outside the picture are cut off, so callers
// may pass negative or oversized boxes.
static void MarkBlocks(int32_t bx0, int32_t by0, int32_t bx1, int32_t by1) {
  LabelStore& s = labelStore;
  if (!s.occupancy) return;
  bx0 = std::max(bx0, 0);
  by0 = std::max(by0, 0);
  bx1 = std::min(bx1, s.blockColumns - 1);
  by1 = std::min(by1, s.blockRows - 1);
  for (int32_t by = by0; by <= by1; ++by) {
    uint8_t* row = s.occupancy + size_t(by) * s.rowBytes;
    // The leftmost block is the top bit: column 10 is byte 1, mask 0x80 >> 2 = 0x20.
    for (int32_t bx = bx0; bx <= bx1; ++bx) row[bx >> 3] |= uint8_t(0x80 >> (bx & 7));
  }
}

static bool BlockTaken(int32_t bx, int32_t by) {
  const LabelStore& s = labelStore;
  // Blocks outside the bitmap count as free; keeping glyphs inside the picture is the task of
  // MayStand.
  if (!s.occupancy || bx < 0 || by < 0 || bx >= s.blockColumns || by >= s.blockRows) return false;
  return (s.occupancy[size_t(by) * s.rowBytes + (bx >> 3)] & (0x80 >> (bx & 7))) != 0;
}

bool LabelSpaceTaken(int32_t x, int32_t y) { return BlockTaken(x >> 1, y >> 1); }

void ReserveBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  MarkBlocks(left >> 1, top >> 1, right >> 1, bottom >> 1);
}

// A glyph or box takes its cell widened by 4 pixels on every side.
static void MarkCell(const LabelRecord& r) {
  MarkBlocks((r.left - 4) >> 1, (r.top - 4) >> 1, (r.right + 4) >> 1, (r.bottom + 4) >> 1);
}

// Storing and marking go together: when the store is full or not yet allocated, nothing is marked
// and the result is false.
static bool StoreRecord(const LabelRecord& r) {
  LabelStore& s = labelStore;
  if (!s.records || s.count >= kLabelStoreSize) return false;
  s.records[s.count++] = r;
  MarkCell(r);
  return true;
}

// ---------------------------------------------------------------------------
// Glyph cells and where a glyph may stand.

namespace {
struct FontGeometry {
  bool bold;
  // a is how far the cell starts before its road pixel, b the distance from that pixel to the
  // cell's far edge in upright text, h the glyph height. b - 2 equals h, which leaves upright
  // cells exactly h rows ending 3 pixels above the road.
  int32_t a, b, h;
};

FontGeometry Geometry() {
  bool bold = LabelFontBold();
  return bold ? FontGeometry{true, 5, 13, 11} : FontGeometry{false, 2, 9, 7};
}

// Orientation 0 is upright above the road pixel, 1 reads upwards to its left, -1 reads downwards
// to its right. In the normal font a glyph 5 wide at (100, 50) gets the cell 98, 41 to 103, 47.
// Must be called again whenever glyphWidth changes.
void SetCell(LabelRecord& r, const FontGeometry& f) {
  int32_t x = r.x, y = r.y, g = r.glyphWidth;
  switch (r.orientation) {
    case 0:
      r.left = int16_t(x - f.a);
      r.top = int16_t(y - f.b);
      r.right = int16_t(x - f.a + g);
      r.bottom = int16_t(y - 3);
      break;
    case 1:
      r.left = int16_t(x - f.b);
      r.top = int16_t(y - f.a - 1);
      r.right = int16_t(r.left + f.h - 1);
      r.bottom = int16_t(r.top + g);
      break;
    default:
      r.left = int16_t(x + 2);
      r.top = int16_t(y - f.a);
      r.right = int16_t(x + 2 + f.h - 1);
      r.bottom = int16_t(r.top + g);
      break;
  }
}

// The lower limits keep left and top of the cell from going negative, which DrawGlyph treats as
// fatal. The right and bottom may still overhang, since GlyphPixel clips there.
bool MayStand(int32_t x, int32_t y, int32_t orientation, const FontGeometry& f) {
  const int32_t maxX = drawTarget.maxX, maxY = drawTarget.maxY;
  switch (orientation) {
    case 0:
      return f.a < x && x < maxX - f.a && f.b < y && y <= maxY;
    case 1:
      return f.b < x && x <= maxX && f.a < y && y < maxY - f.a;
    default:
      return 1 <= x && x < maxX - f.b && f.a < y && y < maxY - f.a;
  }
}

LabelRecord MakeGlyph(const char* name, int32_t pos, int32_t x, int32_t y, int32_t orientation,
                      const FontGeometry& f) {
  LabelRecord r{};
  r.kind = kLabelGlyph;
  r.glyph = uint8_t(GlyphIndex(uint8_t(name[pos])));
  r.glyphWidth = uint8_t(GlyphWidth(f.bold, r.glyph));
  r.orientation = int8_t(orientation);
  r.x = int16_t(x);
  r.y = int16_t(y);
  SetCell(r, f);
  return r;
}

// Tests just the block under the cell's centre; the 4-pixel margin marked around stored cells
// supplies the spacing. Dividing by 4 averages the edges and converts to blocks: 10 and 18 give
// block 7.
bool CentreTaken(const LabelRecord& r) {
  return BlockTaken((r.left + r.right) / 4, (r.top + r.bottom) / 4);
}

// Names can have up to 64 characters, so LayOut must check this bound and cuts a longer name
// short.
constexpr int32_t kLayoutRecords = 50;

struct Layout {
  LabelRecord records[kLayoutRecords];
  int32_t count = 0;
  // Sum of 15 per change of orientation plus a penalty for a shortened name; lower is better.
  int32_t cost = 0;
};

struct Window {
  // An orientation for the next glyph and the inclusive pixel rectangle its road pixel must fall
  // in.
  int32_t orientation, x0, x1, y0, y1;
};

// Lays the name out from pixel index `start`; the cost is 1000 when no
// start is found.
void LayOut(const char* name, int32_t length, int32_t start, int32_t limit, const FontGeometry& f,
            Layout& out) {
  const ScreenPixel* px = pixelList.pixels;
  const int32_t n = pixelList.count;
  out.count = 0;
  out.cost = 0;
  // 2 is not a valid orientation and marks that no start was found yet.
  int32_t i = start, orientation = 2;
  while (i + 12 < n) {
    int32_t dx = px[i + 12].x - px[i].x, dy = px[i + 12].y - px[i].y;
    // A mainly leftward stretch would put upright text on its head, so the search for a start ends
    // here and the layout fails with cost 1000.
    if (std::abs(dy) <= std::abs(dx) && dx < 0) break;
    // Screen y grows downwards, so a steep stretch with dy <= 0 climbs and takes orientation 1.
    // For example dx = 3, dy = -10 gives 1, and dx = 10, dy = -3 gives 0.
    int32_t o = std::abs(dy) <= std::abs(dx) ? 0 : (dy <= 0 ? 1 : -1);
    if (MayStand(px[i].x, px[i].y, o, f)) {
      LabelRecord first = MakeGlyph(name, 0, px[i].x, px[i].y, o, f);
      if (!CentreTaken(first)) {
        orientation = o;
        out.records[out.count++] = first;
        break;
      }
    }
    ++i;
  }
  if (orientation == 2) {
    out.cost = 1000;
    return;
  }
  int32_t index = i;  // pixel index of the previous glyph
  int32_t p = 1;      // glyphs placed
  bool stopped = false;
  const bool b = f.bold;
  // Leaving through the cost limit adds no ellipsis; the result is incomplete, and PlaceName's
  // limit of 100 lies well above the cost it accepts.
  while (p < length && out.cost < limit) {
    const LabelRecord& prev = out.records[out.count - 1];
    int32_t x = prev.x, y = prev.y, v = prev.glyphWidth + 1;
    Window windows[3];
    int32_t nw = 0;
    if (prev.orientation == 0) {
      // Windows are searched in order, so going straight on wins over a turn. In the normal font,
      // after a glyph 5 wide at (100, 50), the next pixel must lie in x 106 to 108 and y 44 to 58.
      windows[nw++] = {0, x + v, x + v + (b ? 5 : 2), y - (b ? 10 : 6), y + (b ? 12 : 8)};
      windows[nw++] = {-1, x - (b ? 6 : 3), x + (b ? 6 : 3), y + (b ? 6 : 3), y + (b ? 12 : 6)};
      windows[nw++] = {1, x, x + (b ? 16 : 10), y - (b ? 28 : 15), y - (b ? 23 : 13)};
    } else if (prev.orientation == 1) {
      // A vertical run can only continue or return to upright; no window leads directly from
      // reading upwards to reading downwards.
      windows[nw++] = {1, x - (b ? 10 : 6), x + (b ? 12 : 8), y - (b ? 5 : 2) - v, y - v};
      windows[nw++] = {0, x + (b ? 6 : 3), x + (b ? 12 : 6), y - (b ? 6 : 3), y + (b ? 6 : 3)};
    } else {
      windows[nw++] = {-1, x - (b ? 10 : 6), x + (b ? 12 : 8), y + v, y + (b ? 5 : 2) + v};
      windows[nw++] = {0, x + (b ? 23 : 13), x + (b ? 28 : 15), y, y + (b ? 16 : 10)};
    }
    int32_t from = index + 3, to = std::min(n, index + 15);
    int32_t found = -1, foundOrientation = 0;
    // Up to 12 pixels ahead are examined, and fewer than 5 left count as the end of the road. With
    // n = 100, index 92 still leaves 5 candidates while index 93 stops the name.
    if (to - from >= 5) {
      for (int32_t w = 0; w < nw && found < 0; ++w) {
        const Window& win = windows[w];
        for (int32_t c = from; c < to; ++c) {
          int32_t cx = px[c].x, cy = px[c].y;
          if (cx >= win.x0 && cx <= win.x1 && cy >= win.y0 && cy <= win.y1 &&
              MayStand(cx, cy, win.orientation, f)) {
            found = c;
            foundOrientation = win.orientation;
            break;
          }
        }
      }
    }
    if (found < 0) {
      stopped = true;
      break;
    }
    LabelRecord r = MakeGlyph(name, p, px[found].x, px[found].y, foundOrientation, f);
    // Glyphs of this same attempt are not marked yet, so a name never blocks itself.
    if (CentreTaken(r) || out.count >= kLayoutRecords) {
      stopped = true;
      break;
    }
    if (r.orientation != prev.orientation) out.cost += 15;
    out.records[out.count++] = r;
    index = found;
    ++p;
  }
  if (!stopped) return;
  // Penalty for a name cut short at character position p.
  int32_t penalty;
  // p is both the number of glyphs placed and the index of the first one left out. A penalty of 50
  // alone makes PlaceName refuse the layout, while a cut at a word break costs just 10.
  if (p < 5) penalty = 50;
  else if (name[p] == ' ' || name[p - 1] == ' ') penalty = 10;
  else if (length < 5) penalty = 50;
  else if (length <= 12) penalty = p < 8 ? 35 : 20;
  else if (p > 10) penalty = 15;
  else if (p >= 8) penalty = 20;
  else if (p >= 6) penalty = 25;
  else penalty = 30;
  out.cost += penalty;
  if (out.count > 0) {
    // The ellipsis replaces the last glyph. If a space stands before that glyph, the glyph is
    // dropped and the ellipsis takes the space's place: "Main Street" cut after "Main S" becomes
    // "Main" plus ellipsis.
    if (p >= 2 && name[p - 2] == ' ' && out.count > 1) --out.count;
    LabelRecord& last = out.records[out.count - 1];
    last.glyph = kEllipsisGlyph;
    last.glyphWidth = uint8_t(GlyphWidth(f.bold, kEllipsisGlyph));
    SetCell(last, f);
  }
}

// Takes the current pixel list as it is and moves it sideways by d pixels
// towards the side the label reads on (a rightward road: upwards).
void ShiftPixelList(int32_t d) {
  ScreenPixel* px = pixelList.pixels;
  const int32_t n = pixelList.count;
  if (n < 2) return;
  auto turned = [&](int32_t from, int32_t to) {
    int32_t dx = px[to].x - px[from].x, dy = px[to].y - px[from].y;
    // The road direction turned by 90 degrees and scaled to length d: direction (11, 0) with d = 3
    // gives (0, -3), which is up on the screen.
    int32_t vx = dy, vy = -dx;
    int32_t len = IntHypot(vx, vy);
    if (len == 0) return ScreenPixel{0, 0};
    return ScreenPixel{vx * d / len, vy * d / len};
  };
  // The vectors are taken from the unshifted list: compute all first.
  int32_t runs = (n + 7) / 8;
  ScreenPixel previous = turned(0, std::min(4, n - 1));
  ScreenPixel vectors[64];
  // Batches of 64 bound the local array. A run reads no pixel before its own start, so the shifts
  // of earlier batches cannot disturb its vector.
  for (int32_t r = 0; r < runs; r += 64) {
    int32_t m = std::min<int32_t>(64, runs - r);
    for (int32_t k = 0; k < m; ++k) {
      int32_t i = (r + k) * 8;
      int32_t from = i + 4 < n ? i + 4 : i;
      vectors[k] = turned(from, std::min(i + 11, n - 1));
    }
    for (int32_t k = 0; k < m; ++k) {
      int32_t i = (r + k) * 8;
      ScreenPixel cur = vectors[k];
      for (int32_t j = 0; j < 8 && i + j < n; ++j) {
        // The offset slides from the previous run's vector to this one over 8 pixels, reaching it
        // at j = 7, so the shifted line has no jump between runs.
        px[i + j].x += previous.x + (cur.x - previous.x) * (j + 1) / 8;
        px[i + j].y += previous.y + (cur.y - previous.y) * (j + 1) / 8;
      }
      previous = cur;
    }
  }
}
}  // namespace

// Works on pixelList in place, possibly reversing and shifting it, so the caller must trace the
// road again before relying on the list. Nothing is stored when the result is false.
bool PlaceName(const char* name, int32_t roadWidth, bool withBox) {
  char text[65];
  int32_t length = 0;
  while (name[length] && name[length] != '|' && length < 64) {
    text[length] = name[length];
    ++length;
  }
  text[length] = 0;
  if (length == 0) return false;
  if (length == 1 && (text[0] == 'Z' || text[0] == 'R')) return false;
  // Must come before measuring, because widths are looked up per character.
  TitleCaseWords(text);
  const int32_t n = pixelList.count;
  ScreenPixel* px = pixelList.pixels;
  if (n < 1) return false;
  const FontGeometry f = Geometry();
  const int32_t L = TextWidth(text);
  // Makes the road run left to right so the name reads forwards. It has to precede the shift,
  // whose side depends on the direction.
  if (px[n - 1].x < px[0].x) std::reverse(px, px + n);
  // Moves the text line from the road's centre to its edge, rounding up: a width of 7 shifts by 4.
  if (roadWidth > 3) ShiftPixelList((roadWidth + 1) / 2);
  // A name under 14 characters needs at least half its width in road pixels; longer ones go on and
  // may be shortened.
  if (length < 14 && L > 2 * n) return false;
  // Number of start points to try; roads under 20 pixels get no name.
  int32_t t = n < 20 ? 0 : n <= 30 ? 3 : n <= 50 ? 5 : 9;
  if (t == 0) return false;
  int32_t s = (n - L / 4) / t;
  // Shared by all calls, so the function is not reentrant; best means nothing until haveBest is
  // set.
  static Layout attempt, best;
  bool haveBest = false;
  for (int32_t k = 0; k < t; ++k) {
    // Tries begin a third of the way through the sequence and wrap round. With t = 9 and s = 9 the
    // starts are 27, 36, up to 72, then 1, 9 and 18. A negative s, from a name much longer than
    // the road, is caught by the clamp to 1.
    int32_t start = ((t / 3 + k) % t) * s;
    if (start < 1) start = 1;
    if (start >= n) continue;
    LayOut(text, length, start, 100, f, attempt);
    if (attempt.cost >= 1000) continue;
    if (!haveBest || attempt.cost < best.cost) {
      best = attempt;
      haveBest = true;
    }
    // Turns cost 15 and cuts at least 10, so this means a complete name without a turn, which
    // cannot be beaten.
    if (attempt.cost < 10) break;
  }
  labelStore.lastCost = haveBest ? best.cost : 1000;
  // Three turns (45) still pass, four (60) do not.
  if (!haveBest || best.cost >= 50 || best.count == 0) return false;
  if (withBox && labelStore.count < kLabelStoreSize) {
    const LabelRecord& first = best.records[0];
    const LabelRecord& last = best.records[best.count - 1];
    int32_t m = f.bold ? 3 : 2;
    LabelRecord box{};
    box.kind = kLabelBox;
    box.left = int16_t(first.left - m);
    box.top = int16_t(first.top - m);
    box.right = int16_t(last.right + 2);
    box.bottom = int16_t(last.bottom + 2);
    // Stored before the glyphs because DrawLabels paints in store order and the filled box would
    // otherwise cover them.
    StoreRecord(box);
  }
  for (int32_t i = 0; i < best.count; ++i)
    if (!StoreRecord(best.records[i])) break;
  return true;
}

bool PlaceAreaName(const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  left += (right - left) / 3;
  // Works on the span already reduced by the line before: 0 to 300 becomes 100 to 234.
  right -= (right - left) / 3;
  top += (bottom - top) / 3;
  bottom -= (bottom - top) / 3;
  // The inner max keeps the upper bound from falling below 0, as std::clamp requires ordered
  // bounds. An area wholly off the picture collapses onto an edge and is refused below.
  left = std::clamp(left, 0, std::max(drawTarget.maxX, 0));
  right = std::clamp(right, 0, std::max(drawTarget.maxX, 0));
  top = std::clamp(top, 0, std::max(drawTarget.maxY, 0));
  bottom = std::clamp(bottom, 0, std::max(drawTarget.maxY, 0));
  if (right <= left || bottom <= top) return false;
  int32_t cx = (left + right) / 2, cy = (top + bottom) / 2;
  int32_t sx = (right - left) / 3, sy = (bottom - top) / 3;
  ScreenPixel tries[13];
  int32_t nt = 0;
  // The centre comes first, so the other positions matter only when it is refused.
  tries[nt++] = {cx, cy};
  for (int32_t i = -1; i <= 1; ++i) {
    tries[nt++] = {cx + i * sx, cy - sy};
    tries[nt++] = {cx + i * sx, cy + sy};
  }
  for (int32_t i = -1; i <= 1; ++i) {
    tries[nt++] = {cx - sx, cy + i * sy};
    tries[nt++] = {cx + sx, cy + i * sy};
  }
  if (!pixelList.pixels) SetPixelListCapacity(2500);
  const int32_t screenWidth = drawTarget.maxX + 1;
  for (int32_t k = 0; k < nt; ++k) {
    ScreenPixel p = tries[k];
    if (p.x < left || p.x > right || p.y < top || p.y > bottom) continue;
    int32_t x0, x1;
    if (right - left >= 80) {
      x0 = left;
      x1 = right;
    } else {
      // A narrow area lends its name a row of two fifths of the screen width, so the text may
      // extend past the area. At 800 pixels and centre 400 the row is 240 to 560.
      x0 = cx - screenWidth / 5;
      x1 = cx + screenWidth / 5;
    }
    x0 = std::max(x0, 0);
    x1 = std::min(x1, drawTarget.maxX);
    // Overwrites whatever road was traced in pixelList with a straight row, which PlaceName then
    // treats as a road of width 0 and so does not shift.
    pixelList.count = 0;
    pixelList.margin = false;
    for (int32_t x = x0; x <= x1 && pixelList.count < pixelList.capacity; ++x)
      pixelList.pixels[pixelList.count++] = ScreenPixel{x, p.y};
    if (PlaceName(name, 0, true)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Drawing.

static inline void GlyphPixel(int32_t x, int32_t y) {
  // Glyphs are clipped at the picture's right edge and bottom.
  if (x < drawTarget.width && y < drawTarget.height && x >= 0 && y >= 0)
    drawTarget.pixels[y * drawTarget.stride + x] = drawTarget.value;
}

static void DrawRows(int32_t left, int32_t top, int32_t rows, int32_t columns, bool bold,
                     const uint8_t* rows8, const uint16_t* rows16) {
  for (int32_t r = 0; r < rows; ++r) {
    // Normal rows are moved to the high byte so one mask serves both fonts: 0x90 becomes 0x9000
    // and sets columns 0 and 3.
    uint32_t bits = bold ? rows16[r] : uint32_t(rows8[r]) << 8;
    if (!bits) continue;
    for (int32_t c = 0; c < columns; ++c)
      if (bits & (0x8000u >> c)) GlyphPixel(left + c, top + r);
  }
}

void DrawGlyph(const LabelRecord& r) {
  if (r.orientation < -1 || r.orientation > 1) Fatal(902);
  if (r.left < 0) Fatal(903);
  if (r.top < 0) Fatal(904);
  bool bold = LabelFontBold();
  int32_t h = bold ? kBoldFontHeight : kNormalFontHeight;
  int32_t g = std::min<int32_t>(r.glyphWidth, GlyphWidth(bold, r.glyph));
  int32_t glyph = r.glyph < kLabelGlyphs ? r.glyph : 0;
  if (r.orientation == 0) {
    DrawRows(r.left, r.top, h, g, bold, kNormalFontUpright[glyph], kBoldFontUpright[glyph]);
  } else if (r.orientation == 1) {
    // In turned glyphs the text height runs across the columns. Anticlockwise ones draw a fixed
    // number of rows, clockwise ones as many as the glyph is wide.
    DrawRows(r.left, r.top, bold ? 11 : 5, h, bold, kNormalFontAnticlockwise[glyph],
             kBoldFontAnticlockwise[glyph]);
  } else {
    DrawRows(r.left, r.top, g, h, bold, kNormalFontClockwise[glyph], kBoldFontClockwise[glyph]);
  }
}

void DrawLabels() {
  const LabelStore& s = labelStore;
  for (int32_t i = 0; i < s.count; ++i) {
    const LabelRecord& r = s.records[i];
    if (r.kind == kLabelBox) {
      FillRect(r.left, r.top, r.right, r.bottom, 7);
      FrameRect(r.left, r.top, r.right, r.bottom, 1);
    } else {
      SetDrawColour(14);
      DrawGlyph(r);
    }
  }
}

// Draws at once with (x, y) as the top left corner, in the colour currently set, without
// consulting or marking the occupancy. The advance matches TextWidth, so that can be used to align
// the text.
void DrawLabelString(const char* text, int32_t x, int32_t y) {
  bool bold = LabelFontBold();
  int32_t h = bold ? kBoldFontHeight : kNormalFontHeight, extra = bold ? 2 : 1;
  for (int32_t i = 0; text[i]; ++i) {
    int32_t glyph = GlyphIndex(uint8_t(text[i]));
    int32_t g = GlyphWidth(bold, glyph);
    DrawRows(x, y, h, g, bold, kNormalFontUpright[glyph], kBoldFontUpright[glyph]);
    x += g + extra;
  }
}
