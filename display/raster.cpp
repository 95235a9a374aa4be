// The map's own integer rasteriser, brush stamps, convex and area fills.
#include "display/raster.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "core/fatal.h"

// Draws lines, brush marks, rectangles, arrows and filled areas into one shared byte-per-pixel
// picture. SetDrawTarget must come before drawing, and SetDrawColour leaves the pixel value that
// later stamps write. Polylines take two steps: RasterisePoints walks them into the shared
// pixelList, then StampPixelList or StampPixelRange puts the brush on the listed pixels; DrawLine
// uses the same walker but stamps as it goes. Areas go through BeginAreas, AddArea and EndAreas,
// which collect sorted edge crossings per row and fill between pairs.
DrawTarget drawTarget;
// RasterisePoints starts this list afresh, so a line must be stamped before the next one is
// rasterised.
PixelList pixelList;

static uint8_t DefaultColourValue(int32_t colour) {
  return (colour >= 0 && colour < 26) ? uint8_t(colour) : 0;
}
uint8_t (*colourValueHook)(int32_t colour) = DefaultColourValue;

void SetDrawTarget(uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                   int32_t mapHeight) {
  drawTarget.pixels = pixels;
  drawTarget.width = width;
  drawTarget.height = height;
  drawTarget.stride = stride;
  drawTarget.maxX = width - 1;
  // A mapHeight of 0 gives maxY = -1, an empty map area, while a negative one means the whole
  // picture. Line rasterising and area filling stop at maxY; Plot and Span clip at the full
  // height.
  drawTarget.maxY = (mapHeight >= 0 ? mapHeight : height) - 1;
}

// The mapped value is stored here once, so after a change of colourValueHook the colour must be
// set again to take effect.
void SetDrawColour(int32_t colour) {
  drawTarget.colour = colour;
  drawTarget.value = colourValueHook(colour);
}

void SetBrushWidth(int32_t width) { drawTarget.brushWidth = width; }

void SetPixelListCapacity(int32_t capacity) {
  if (capacity < 1) capacity = 1;
  ScreenPixel* grown = static_cast<ScreenPixel*>(
      Reallocate(pixelList.pixels, size_t(capacity) * sizeof(ScreenPixel)));
  pixelList.pixels = grown;
  pixelList.capacity = capacity;
  // Shrinking drops the tail of the current line, which keeps count within capacity.
  if (pixelList.count > capacity) pixelList.count = capacity;
}

// ---------------------------------------------------------------------------
// Rasterising.

static inline void Plot(int32_t x, int32_t y) {
  if (x >= 0 && y >= 0 && x < drawTarget.width && y < drawTarget.height)
    drawTarget.pixels[y * drawTarget.stride + x] = drawTarget.value;
}

void PutPixel(int32_t x, int32_t y) { Plot(x, y); }

uint8_t GetPixel(int32_t x, int32_t y) {
  if (x >= 0 && y >= 0 && x < drawTarget.width && y < drawTarget.height)
    return drawTarget.pixels[y * drawTarget.stride + x];
  return 0;
}

// Walks the DDA line a -> b (the major axis steps by one, the minor axis
// advances when the accumulated error reaches the major length) and calls
// visit(x, y) for every pixel inside [lo, hiX] x [lo, hiY]. The walk is
// clipped on the major axis, so lines reaching millions of pixels away cost
// only their visible part. visit returns false to stop the walk.
template <class Visit>
static bool WalkLine(ScreenPixel a, ScreenPixel b, int32_t lo, int32_t hiX, int32_t hiY,
                     Visit visit) {
  // With both ends beyond the same side no pixel can be visible. This counts as a completed walk,
  // so the caller goes on with its next segment.
  if ((a.x < lo && b.x < lo) || (a.x > hiX && b.x > hiX) || (a.y < lo && b.y < lo) ||
      (a.y > hiY && b.y > hiY))
    return true;
  // Differences are taken in 64 bits because two far-apart 32-bit coordinates can differ by more
  // than 32 bits hold.
  int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  bool xMajor = adx >= ady;
  int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  int64_t start = 0, end = major;
  {
    int64_t a0 = xMajor ? a.x : a.y;
    int32_t s = xMajor ? sx : sy;
    int64_t lo0 = lo, hi0 = xMajor ? hiX : hiY;
    if (s > 0) {
      // start and end count steps along the major axis from a, cut to the steps whose major
      // coordinate lies in range.
      start = std::max<int64_t>(0, lo0 - a0);
      end = std::min<int64_t>(major, hi0 - a0);
    } else {
      start = std::max<int64_t>(0, a0 - hi0);
      end = std::min<int64_t>(major, a0 - lo0);
    }
    if (start > end) return true;
  }
  int64_t err = 0, minorPos = 0;
  if (major > 0) {
    if (start < (int64_t(1) << 31) && minor < (int64_t(1) << 31)) {
      // The usual case: the product and the sum fit 64 bits.
      int64_t total = major / 2 + start * minor;
      // Jumps to the state the walk would have after `start` steps, so clipping never shifts the
      // line. With major 7, minor 3 and start 2 the total is 3 + 6 = 9, giving minorPos 1 and err
      // 2, just as two single steps from err 3 do.
      minorPos = total / major;
      err = total % major;
    } else {
      __int128 total = __int128(major / 2) + __int128(start) * minor;
      minorPos = int64_t(total / major);
      err = int64_t(total % major);
    }
  }
  int64_t mx = xMajor ? a.x + int64_t(sx) * start : a.x + int64_t(sx) * minorPos;
  int64_t my = xMajor ? a.y + int64_t(sy) * minorPos : a.y + int64_t(sy) * start;
  for (int64_t i = start; i <= end; ++i) {
    // The clip covered the major axis only, so the minor coordinate can still be outside and is
    // tested per pixel.
    if (mx >= lo && mx <= hiX && my >= lo && my <= hiY)
      if (!visit(int32_t(mx), int32_t(my))) return false;
    if (xMajor) mx += sx; else my += sy;
    err += minor;
    if (err >= major) {
      err -= major;
      if (xMajor) my += sy; else mx += sx;
    }
  }
  return true;
}

// Appends to pixelList without resetting it, which lets RasterisePoints join segments into one
// list.
bool RasteriseSegment(ScreenPixel a, ScreenPixel b, bool margin) {
  const int32_t lo = margin ? -12 : 0;
  const int32_t e = margin ? 12 : 0;
  PixelList& pl = pixelList;
  return WalkLine(a, b, lo, drawTarget.maxX + e, drawTarget.maxY + e, [&](int32_t x, int32_t y) {
    // Neighbouring segments share an end point; this keeps the joint from being listed twice.
    if (pl.count > 0 && pl.pixels[pl.count - 1].x == x && pl.pixels[pl.count - 1].y == y)
      return true;
    if (pl.count >= pl.capacity) {
      pl.overflowed = true;
      return false;
    }
    pl.pixels[pl.count++] = ScreenPixel{x, y};
    return true;
  });
}

// Builds the list in full, and if it overflows while the capacity is below 2500, enlarges it and
// starts again from the first point. From 1024 the capacity goes to 1536, 2048 and then 2560,
// where growing ends and a longer line stays cut off.
int32_t RasterisePoints(const ScreenPixel* points, int32_t n, bool margin) {
  if (!pixelList.pixels) SetPixelListCapacity(2500);
  for (;;) {
    pixelList.count = 0;
    pixelList.overflowed = false;
    pixelList.margin = margin;
    if (n == 1) {
      RasteriseSegment(points[0], points[0], margin);
    } else {
      for (int32_t i = 0; i + 1 < n; ++i)
        if (!RasteriseSegment(points[i], points[i + 1], margin)) break;
    }
    if (!pixelList.overflowed || pixelList.capacity >= 2500) break;
    SetPixelListCapacity(pixelList.capacity + 512);
  }
  return pixelList.count;
}

// ---------------------------------------------------------------------------
// Brushes.

struct DiscSpan {
  int16_t start, length;
};
static DiscSpan discSpans[64];
static int32_t discWidth = 0;

// Fills discSpans with the start and length of each row of a disc w pixels wide, and keeps them
// until another width is asked for. Width 5 has r = 2 and the limit 6: row 0 gets m = 1, so start
// 1 and length 3, and the five rows measure 3, 5, 5, 5, 3. Width 4 gives 2, 4, 4, 2.
static void MakeDisc(int32_t w) {
  if (w == discWidth) return;
  int32_t r = w / 2;
  auto span = [&](int32_t k) {
    int32_t m = 0;
    while ((m + 1) * (m + 1) + (r - k) * (r - k) < (r + 1) * r) ++m;
    return DiscSpan{int16_t(r - m), int16_t(w - 2 * (r - m))};
  };
  for (int32_t k = 0; k <= r && k < w; ++k) discSpans[k] = span(k);
  for (int32_t k = 0; k <= r; ++k)
    if (w - 1 - k >= 0) discSpans[w - 1 - k] = span(k);  // lower rows written last
  discWidth = w;
}

// Writes the half-open run x0 to x0 + length - 1 in the current value, cut to the picture. A zero
// or negative length writes nothing.
static inline void Span(int32_t x0, int32_t y, int32_t length) {
  if (y < 0 || y >= drawTarget.height) return;
  int32_t x1 = x0 + length;
  if (x0 < 0) x0 = 0;
  if (x1 > drawTarget.width) x1 = drawTarget.width;
  if (x0 >= x1) return;
  uint8_t* row = drawTarget.pixels + y * drawTarget.stride;
  std::fill(row + x0, row + x1, drawTarget.value);
}

void StampBrush(int32_t x, int32_t y) {
  int32_t w = drawTarget.brushWidth;
  if (w <= 1) {
    Plot(x, y);
  } else if (w == 2) {
    Span(x - 1, y - 1, 2);
    Span(x - 1, y, 2);
  } else if (w == 3) {
    Span(x - 1, y - 1, 3);
    Span(x - 1, y, 3);
    Span(x - 1, y + 1, 3);
  } else {
    // discSpans has 64 entries, so wider brushes are drawn as 63.
    if (w > 63) w = 63;
    MakeDisc(w);
    int32_t r = w / 2;
    for (int32_t k = 0; k < w; ++k) Span(x - r + discSpans[k].start, y - r + k, discSpans[k].length);
  }
}

void StampPixelRange(int32_t first, int32_t last) {
  if (first < 0) first = 0;
  // Both ends are pulled into the list, so an empty list gives last = -1 and nothing is stamped.
  if (last >= pixelList.count) last = pixelList.count - 1;
  const ScreenPixel* p = pixelList.pixels;
  int32_t w = drawTarget.brushWidth;
  if (w <= 2 && !pixelList.margin) {
    // Pixels of a list made without margin lie inside the map area.
    const int32_t stride = drawTarget.stride;
    uint8_t* pix = drawTarget.pixels;
    uint8_t v = drawTarget.value;
    for (int32_t i = first; i <= last; ++i) {
      int32_t x = p[i].x, y = p[i].y;
      if (w <= 1) {
        Plot(x, y);
      } else if (x >= 1 && y >= 1 && x < drawTarget.width && y < drawTarget.height) {
        // The 2x2 square reaches one pixel up and left, which is why this direct write needs x and
        // y of at least 1. Pixels in row or column 0 go through the clipped StampBrush.
        uint8_t* q = pix + (y - 1) * stride + x - 1;
        q[0] = q[1] = v;
        q[stride] = q[stride + 1] = v;
      } else {
        StampBrush(x, y);
      }
    }
    return;
  }
  for (int32_t i = first; i <= last; ++i) StampBrush(p[i].x, p[i].y);
}

void StampPixelList() { StampPixelRange(0, pixelList.count - 1); }

void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The walk goes on past the picture's edge by more than half the brush, since a stamp centred
  // just outside still colours pixels inside.
  const int32_t pad = drawTarget.brushWidth + 1;
  WalkLine(ScreenPixel{x1, y1}, ScreenPixel{x2, y2}, -pad, drawTarget.width + pad,
           drawTarget.height + pad, [](int32_t x, int32_t y) {
             StampBrush(x, y);
             return true;
           });
}

// Changes the current colour and leaves it changed; later stamps use it until SetDrawColour is
// called again.
void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t colour) {
  SetDrawColour(colour);
  for (int32_t y = top; y <= bottom; ++y) Span(left, y, right - left + 1);
}

void FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t colour) {
  SetDrawColour(colour);
  Span(left, top, right - left + 1);
  Span(left, bottom, right - left + 1);
  // The corners belong to the two horizontal runs, so the sides cover just the rows between them.
  for (int32_t y = top + 1; y < bottom; ++y) {
    Plot(left, y);
    Plot(right, y);
  }
}

// ---------------------------------------------------------------------------
// Convex fill.

void FillConvex(const ScreenPixel* points, int32_t n, int32_t edgeColour, int32_t fillColour) {
  if (n < 2) return;
  // The row scan knows the outline by this value alone, so the picture must not already hold 254
  // inside the shape's box.
  const uint8_t marker = 254;
  int32_t savedBrush = drawTarget.brushWidth;
  uint8_t savedValue = drawTarget.value;
  int32_t savedColour = drawTarget.colour;
  // The value is set directly, bypassing colourValueHook, so that the marker is written as it is.
  // Brush, value and colour are put back at the end.
  drawTarget.brushWidth = 1;
  drawTarget.value = marker;
  int32_t minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (int32_t i = 0; i < n; ++i) {
    ScreenPixel a = points[i], b = points[(i + 1) % n];
    DrawLine(a.x, a.y, b.x, b.y);
    minX = std::min(minX, a.x);
    maxX = std::max(maxX, a.x);
    minY = std::min(minY, a.y);
    maxY = std::max(maxY, a.y);
  }
  uint8_t edge = colourValueHook(edgeColour), fill = colourValueHook(fillColour);
  int32_t x0 = std::max(minX, 0), x1 = std::min(maxX, drawTarget.width - 1);
  for (int32_t y = std::max(minY, 0); y <= std::min(maxY, drawTarget.height - 1); ++y) {
    uint8_t* row = drawTarget.pixels + y * drawTarget.stride;
    int32_t x = x0;
    while (x <= x1 && row[x] != marker) ++x;
    if (x > x1) continue;
    while (x <= x1 && row[x] == marker) row[x++] = edge;
    int32_t gap = x;
    while (x <= x1 && row[x] != marker) ++x;
    if (x <= x1) {
      // On the top and bottom rows two separate runs may just be two corner points, so the space
      // between them is not filled.
      if (y != minY && y != maxY)
        for (int32_t k = gap; k < x; ++k) row[k] = fill;
      while (x <= x1 && row[x] == marker) row[x++] = edge;
    }
    // Recolours further marker runs in the row, so that no marker value is left there.
    for (; x <= x1; ++x)
      if (row[x] == marker) row[x] = edge;
  }
  drawTarget.brushWidth = savedBrush;
  drawTarget.value = savedValue;
  drawTarget.colour = savedColour;
}

// ---------------------------------------------------------------------------
// Area filling: per-row crossing lists of two layers.

namespace {
struct Layer {
  std::vector<std::vector<int32_t>> rows;
  int32_t firstRow = 0, lastRow = -1;  // rows touched since the last fill
};
Layer waterLayer, landLayer;
std::vector<ScreenPixel> areaPoints;
int32_t areaRows = 0;

// Adds a crossing, or removes it if the same x is already there, keeping each row sorted and free
// of duplicates. Crossings left of the picture count at column 0, because they still decide
// whether the row starts inside; those at or beyond the right edge affect no visible pixel and are
// dropped.
void Toggle(Layer& layer, int32_t row, int32_t x) {
  if (x < 0) x = 0;
  if (x >= drawTarget.width) return;
  std::vector<int32_t>& list = layer.rows[row];
  auto it = std::lower_bound(list.begin(), list.end(), x);
  if (it != list.end() && *it == x)
    list.erase(it);
  else
    list.insert(it, x);
  if (layer.lastRow < layer.firstRow) {
    layer.firstRow = layer.lastRow = row;
  } else {
    layer.firstRow = std::min(layer.firstRow, row);
    layer.lastRow = std::max(layer.lastRow, row);
  }
}

void FillLayer(Layer& layer, int32_t colour) {
  if (layer.lastRow < layer.firstRow) return;
  SetDrawColour(colour);
  for (int32_t y = layer.firstRow; y <= layer.lastRow; ++y) {
    std::vector<int32_t>& list = layer.rows[y];
    size_t n = list.size();
    for (size_t i = 0; i < n; i += 2) {
      int32_t from = list[i];
      // An odd count means the closing crossing lay beyond the right edge and was dropped, so the
      // run goes on to the picture's edge.
      int32_t to = i + 1 < n ? list[i + 1] : drawTarget.width;
      Span(from, y, to - from);
    }
    // Emptying the rows and the row range makes the layer ready for the next area.
    list.clear();
  }
  layer.firstRow = 0;
  layer.lastRow = -1;
}

// 1 when the edge goes down the picture, -1 when it goes up, 0 when it is horizontal.
inline int32_t Direction(ScreenPixel p, ScreenPixel q) { return q.y > p.y ? 1 : (q.y < p.y ? -1 : 0); }

// Toggles the crossings of the edge p -> q, its end row left out when asked.
void EdgeCrossings(Layer& layer, ScreenPixel p, ScreenPixel q, bool withEndRow) {
  const int32_t maxY = drawTarget.maxY;
  if ((p.y < 0 && q.y < 0) || (p.y > maxY && q.y > maxY)) return;
  if (p.x >= drawTarget.width && q.x >= drawTarget.width) return;
  ScreenPixel up = p.y < q.y ? p : q, down = p.y < q.y ? q : p;
  // Rows start at 0 or later, so INT32_MIN matches none of them and the end row is kept.
  int32_t skipRow = withEndRow ? INT32_MIN : q.y;
  int64_t dy = int64_t(down.y) - up.y, dx = int64_t(down.x) - up.x;
  int32_t y0 = std::max(up.y, 0), y1 = std::min(down.y, maxY);
  // x = up.x + dx * (y - up.y) / dy, walked with whole steps and a remainder.
  int64_t step = dx / dy, rem = dx % dy;
  const int64_t t = int64_t(y0) - up.y;
  int64_t x, acc;
  if (dx > -(int64_t(1) << 31) && dx < (int64_t(1) << 31) && t < (int64_t(1) << 31)) {
    const int64_t travel = dx * t;  // fits 64 bits
    x = up.x + travel / dy;
    acc = travel % dy;
  } else {
    const __int128 travel = __int128(dx) * t;  // edges may reach far outside the picture
    x = up.x + int64_t(travel / dy);
    acc = int64_t(travel % dy);
  }
  // Each row adds the whole step and carries the remainder. From (10,0) to (13,2) step is 1 and
  // rem 1, giving x = 10, 11, 13. Leftward edges carry the other way, so x always rounds towards
  // the upper end point.
  for (int32_t y = y0; y <= y1; ++y) {
    if (y != skipRow) Toggle(layer, y, x < INT32_MIN ? INT32_MIN : (x > INT32_MAX ? INT32_MAX : int32_t(x)));
    x += step;
    acc += rem;
    if (rem > 0 && acc >= dy) {
      acc -= dy;
      ++x;
    } else if (rem < 0 && acc <= -dy) {
      acc += dy;
      --x;
    }
  }
}
}  // namespace

// Must follow SetDrawTarget, since the number of rows comes from maxY. The map height must then
// stay the same until EndAreas, because AddArea checks rows against the current maxY.
void BeginAreas(int32_t largestPoints) {
  int32_t rows = drawTarget.maxY + 1;
  if (rows < 0) rows = 0;
  if (rows != areaRows) {
    waterLayer.rows.assign(rows, {});
    landLayer.rows.assign(rows, {});
    areaRows = rows;
  }
  for (Layer* l : {&waterLayer, &landLayer}) {
    for (auto& r : l->rows) r.clear();
    l->firstRow = 0;
    l->lastRow = -1;
  }
  areaPoints.reserve(size_t(largestPoints) + 64);
}

// Toggles one closed outline into a layer so that each row gets paired crossings. The square
// (2,1), (6,1), (6,4), (2,4) ends with the crossings 2 and 6 in rows 1 to 4, which fills columns 2
// to 5. Water outlines stay in one layer until EndAreas, so where two overlap their crossings
// cancel and the shared part stays unfilled.
void AddArea(const ScreenPixel* points, int32_t n, int32_t kind) {
  if (areaRows <= 0) return;
  std::vector<ScreenPixel>& pts = areaPoints;
  pts.clear();
  for (int32_t i = 0; i < n; ++i)
    if (pts.empty() || pts.back().x != points[i].x || pts.back().y != points[i].y)
      pts.push_back(points[i]);
  // The outline is closed here by a copy of its first point, so a closing point already given
  // would add an edge without length.
  if (pts.size() > 1 && pts.back().x == pts.front().x && pts.back().y == pts.front().y)
    pts.pop_back();
  if (pts.size() < 3) return;
  // Start on a non-horizontal edge.
  size_t m = pts.size(), start = 0;
  while (start < m && pts[start].y == pts[(start + 1) % m].y) ++start;
  if (start == m) return;  // a flat outline encloses nothing
  // With edge 0 not horizontal, no flat run wraps past the end of the list, and each run has an
  // edge before it.
  std::rotate(pts.begin(), pts.begin() + start, pts.end());
  pts.push_back(pts[0]);
  Layer& layer = kind == 3 ? waterLayer : landLayer;
  // Edge j runs from pts[j] to pts[j + 1], j = 0..m-1; edge 0 is not horizontal.
  auto dir = [&](size_t j) { return Direction(pts[j % m], pts[j % m + 1]); };
  for (size_t j = 0; j < m;) {
    int32_t d = dir(j);
    if (d != 0) {
      int32_t next = dir(j + 1);
      // If the outline goes on in the same direction, the shared row is left to the next edge and
      // is crossed once. At a tip both edges toggle the same x in that row, which cancels out.
      bool withEnd = !(next == 0 || next == d);
      EdgeCrossings(layer, pts[j], pts[j + 1], withEnd);
      ++j;
      continue;
    }
    // A run of horizontal edges j..k-1.
    size_t k = j;
    while (k < m && dir(k) == 0) ++k;
    int32_t before = dir(j - 1), after = dir(k);  // j >= 1 here: edge 0 is not horizontal
    int32_t y = pts[j].y;
    // The edge before the run left out this row, and the edge after it toggles the run's far end.
    // When the outline turns back, the near end is needed as the partner; when it goes on in the
    // same direction, one crossing is enough.
    if (before != after && y >= 0 && y <= drawTarget.maxY) Toggle(layer, y, pts[j].x);
    j = k;
  }
  // Land is painted at once, so later land areas cover earlier ones instead of cancelling them.
  if (kind == 4 || kind == 5) FillLayer(landLayer, kind == 5 ? 5 : 4);
}

// Water is painted after the land areas and therefore covers them where they overlap.
void EndAreas() { FillLayer(waterLayer, 6); }
