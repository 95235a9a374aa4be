// Crossings of a street with the other streets of its map.
#include <cmath>
#include <cstring>

#include "core/fatal.h"
#include "mapdata/network.h"
#include "search/search.h"

// Finds where one street's polyline meets the other streets of the same map and appends one hit
// per street met to the caller's CrossingList. FindCrossings cuts the line into chunks, drops
// blocks and records whose boxes miss a chunk, and gives the remaining segment pairs to
// SegmentsCross. Listed reads the same list that AddCrossing grows, so hits from earlier chunks,
// or from earlier calls with that list, keep a street from being added again. Release zeroes count
// and capacity together because AddCrossing compares them to decide when to grow.
void CrossingList::Release() {
  FreeAndClear(items);
  count = capacity = 0;
}

namespace {

enum { kChunkArea = 1000000, kTolerance = 2 };

struct Box {
  int64_t minX, minY, maxX, maxY;
};

// Edges count as inside, so boxes that merely touch overlap.
bool Overlap(const Box& a, const Box& b) {
  return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// Works in 64 bits so that widening a box at the edge of the 32-bit range can't overflow.
Box SegmentBox(MapPoint a, MapPoint b, int32_t widen) {
  return Box{int64_t(std::min(a.x, b.x)) - widen, int64_t(std::min(a.y, b.y)) - widen,
             int64_t(std::max(a.x, b.x)) + widen, int64_t(std::max(a.y, b.y)) + widen};
}

// Where segments a-b and c-d cross (within 2 units of both), if they do.
bool SegmentsCross(MapPoint a, MapPoint b, MapPoint c, MapPoint d, MapPoint* at) {
  const Box s = SegmentBox(a, b, kTolerance), t = SegmentBox(c, d, kTolerance);
  if (!Overlap(s, t))
    return false;
  double px, py;
  const double rx = double(b.x) - a.x, ry = double(b.y) - a.y;
  const double sx = double(d.x) - c.x, sy = double(d.y) - c.y;
  const bool firstPoint = rx == 0 && ry == 0, secondPoint = sx == 0 && sy == 0;
  if (firstPoint && secondPoint) {
    px = a.x;
    py = a.y;
  } else if (firstPoint || secondPoint) {
    // A zero-length segment stands for its point: it crosses when it lies
    // on the other line.
    const MapPoint p = firstPoint ? a : c;
    const MapPoint o = firstPoint ? c : a;
    const double vx = firstPoint ? sx : rx, vy = firstPoint ? sy : ry;
    const double len = std::sqrt(vx * vx + vy * vy);
    // Distance from the point to the line, as cross product over length. The length isn't zero
    // here, since only one segment is a point; whether the point lies between the ends is left to
    // the box test below.
    const double off = ((double(p.x) - o.x) * vy - (double(p.y) - o.y) * vx) / len;
    if (std::fabs(off) > double(kTolerance))
      return false;
    px = p.x;
    py = p.y;
  } else {
    const double den = rx * sy - ry * sx;
    // Parallel segments give no crossing, even when they lie on each other.
    if (den == 0)
      return false;
    // Fraction of the way from a to b, not limited to 0..1. For (0,0)-(10,0) and (4,-5)-(4,5), den
    // is 100 and u is 0.4, giving (4,0).
    const double u = ((double(c.x) - a.x) * sy - (double(c.y) - a.y) * sx) / den;
    px = a.x + u * rx;
    py = a.y + u * ry;
  }
  const int64_t x = int64_t(px), y = int64_t(py);  // truncated toward zero
  // Rejects points beyond either segment's ends. It also tightens the case of two points: at x 0
  // and 3 their widened boxes overlap, but 0 lies outside 1..5.
  if (x < s.minX || x > s.maxX || y < s.minY || y > s.maxY || x < t.minX || x > t.maxX || y < t.minY ||
      y > t.maxY)
    return false;
  *at = MapPoint{int32_t(x), int32_t(y)};
  return true;
}

bool Listed(const CrossingList& list, const uint8_t* record) {
  for (int32_t i = 0; i < list.count; i++)
    if (list.items[i].other == record)
      return true;
  return false;
}

// The list changes only after the reallocation succeeds, so on false its earlier hits stay.
bool AddCrossing(CrossingList& list, const CrossingHit& hit) {
  if (list.count == list.capacity) {
    void* p = heapReallocate(list.items, size_t(list.capacity + 64) * sizeof(CrossingHit));
    if (!p)
      return false;
    list.items = static_cast<CrossingHit*>(p);
    list.capacity += 64;
  }
  list.items[list.count++] = hit;
  return true;
}

}  // namespace

void FindCrossings(const uint8_t* record, MapFile* map, const uint8_t* const* chosen, int32_t chosenCount,
                   CrossingList& list) {
  int32_t count = 0;
  const MapPoint* decoded = DecodeRecordPoints(map, record, &count);
  if (count < 2)
    return;
  // The first street's points, kept: candidates are decoded in the same buffer.
  MapPoint* pts = AllocateArray<MapPoint>(size_t(count));
  std::memcpy(pts, decoded, size_t(count) * sizeof(MapPoint));
  int32_t start = 0;
  while (start < count - 1) {
    // A chunk: at least two segments (unless the line ends), area at most 10^6.
    Box box{pts[start].x, pts[start].y, pts[start].x, pts[start].y};
    int32_t end = start;
    while (end + 1 < count) {
      Box grown = box;
      const MapPoint p = pts[end + 1];
      grown.minX = std::min<int64_t>(grown.minX, p.x);
      grown.minY = std::min<int64_t>(grown.minY, p.y);
      grown.maxX = std::max<int64_t>(grown.maxX, p.x);
      grown.maxY = std::max<int64_t>(grown.maxY, p.y);
      // The first two segments are taken whatever their area, so each chunk moves forward. A
      // straight horizontal or vertical run has area 0 and is never split.
      if (end - start >= 2 && (grown.maxX - grown.minX) * (grown.maxY - grown.minY) > kChunkArea)
        break;
      box = grown;
      end++;
    }
    box.minX -= kTolerance;
    box.minY -= kTolerance;
    box.maxX += kTolerance;
    box.maxY += kTolerance;
    const int32_t blocks = SpatialBlockCount(map);
    bool full = false;
    for (int32_t b = 1; b <= blocks && !full; b++) {
      const BlockEntry e = BlockEntryOf(map, b);
      // Block and record boxes count in steps of 256 units from the map's minimum corner.
      const Box cell{map->minX + int64_t(e.minX) * 256, map->minY + int64_t(e.minY) * 256,
                     map->minX + int64_t(e.maxX) * 256, map->minY + int64_t(e.maxY) * 256};
      if (!Overlap(cell, box))
        continue;
      RecordWalk w;
      StartRecords(w, map, b);
      while (const uint8_t* r = NextRecord(w)) {
        if (RecordKind(r) != 8 || r == record)
          continue;
        const Box rbox{map->minX + int64_t(RecordBoxMinX(r)) * 256, map->minY + int64_t(RecordBoxMinY(r)) * 256,
                       map->minX + int64_t(RecordBoxMaxX(r)) * 256,
                       map->minY + int64_t(RecordBoxMaxY(r)) * 256};
        if (!Overlap(rbox, box) || IsUnnamed(r))
          continue;
        bool isChosen = false;
        for (int32_t i = 0; i < chosenCount && !isChosen; i++)
          isChosen = chosen[i] == r;
        if (isChosen || Listed(list, r))
          continue;
        int32_t n = 0;
        // Overwrites the decode buffer, which is why the loops read the first street from pts.
        const MapPoint* other = DecodeRecordPoints(map, r, &n);
        bool found = false;
        MapPoint at{0, 0};
        for (int32_t i = start; i < end && !found; i++)
          for (int32_t j = 0; j + 1 < n && !found; j++)
            found = SegmentsCross(pts[i], pts[i + 1], other[j], other[j + 1], &at);
        // A failed append ends the search through full, keeping the hits so far and still reaching
        // the release of pts.
        if (found && !AddCrossing(list, CrossingHit{record, map, r, map, at})) {
          full = true;
          break;
        }
      }
    }
    if (full)
      break;
    // The next chunk starts at this one's last point, so no segment between chunks is lost.
    start = end;
  }
  FreeBlock(pts);
}
