// Junction clean-up: road surface over the outlines where streets meet.
#include "display/render_junction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/fatal.h"
#include "display/raster.h"
#include "display/render.h"
#include "display/view.h"
#include "mapdata/mapfile.h"

namespace {

// One point entry of a record as the clean-up sees it.
struct EntryInfo {
  // The address doubles as the entry's identity: CleanJunctions finds a link's target by comparing
  // this pointer with the address that NodeLinks returns.
  const uint8_t* entry;
  MapPoint position;
  bool node;
};

constexpr int32_t kMaxEntries = 4096;
// Two shared buffers are needed because CleanJunctions still uses the street's own entries while
// it reads each linked record into the other one.
EntryInfo entries[kMaxEntries];
EntryInfo targetEntries[kMaxEntries];

// Big-endian value whose first byte is biased by 128, which makes the whole value signed. With w =
// 2, bytes 0x81 0x05 give 1 * 256 + 5 = 261, and 0x7F 0xFF give -256 + 255 = -1.
inline int32_t Delta(const uint8_t* p, int32_t w) {
  switch (w) {
    case 1: return int32_t(p[0]) - 128;
    case 2: return (int32_t(p[0]) - 128) * 256 + p[1];
    default: return (int32_t(p[0]) - 128) * 65536 + p[1] * 256 + p[2];
  }
}

// The entries of a record with their positions (at most kMaxEntries).
int32_t ReadEntries(const uint8_t* r, const MapFile* map, EntryInfo* out) {
  const uint8_t* end = r + RecordLength(r);
  const uint8_t* p = r + kRecordFrameSize;
  int32_t n = std::min<int32_t>(RecordPointCount(r), kMaxEntries);
  // Positions are running sums from the map's minimum corner, so no entry can be skipped without
  // shifting all later ones. The sums are unsigned because signed overflow would be undefined.
  uint32_t x = uint32_t(map->minX), y = uint32_t(map->minY);
  int32_t i = 0;
  for (; i < n; ++i) {
    if (p + 3 > end) Fatal(kFatalBadEntry);
    bool last = false;
    const uint8_t* next;
    bool node = false;
    // Short form: three bytes, each delta biased by 128, so a byte of 130 moves the point by +2.
    if (!(p[0] & 0x80)) {
      x += uint32_t(int32_t(p[1]) - 128);
      y += uint32_t(int32_t(p[2]) - 128);
      next = p + 3;
    } else {
      int32_t w = p[0] & 3, len = p[1];
      // The long form carries its own length, which must cover the three header bytes and both
      // deltas: at least 7 for w = 2.
      if (w == 0 || len < 3 + 2 * w || p + len > end) Fatal(kFatalBadEntry);
      x += uint32_t(Delta(p + 3, w));
      y += uint32_t(Delta(p + 3 + w, w));
      node = (p[0] & 0x08) != 0;
      last = (p[0] & 0x20) != 0;
      next = p + len;
    }
    out[i] = EntryInfo{p, MapPoint{int32_t(x), int32_t(y)}, node};
    // The end flag can stop the walk before the record's point count is reached, so callers must
    // use the returned count.
    if (last) return i + 1;
    p = next;
  }
  return i;
}

// The links of a node entry: target addresses (checked to lie in the map's data).
int32_t NodeLinks(const uint8_t* e, const MapFile* map, const uint8_t** targets) {
  int32_t w = e[0] & 3, len = e[1];
  // Walks the optional fields behind the deltas. For w = 2, `at` starts at 7, the link count is
  // the high half of byte 8, and the links begin at 11, or at 14 with an explicit node number.
  int32_t at = 3 + 2 * w;
  if (at + 2 > len) return 0;
  int32_t count = e[at + 1] >> 4;
  at += 2;
  if (e[0] & 0x04) at += 3;  // explicit node number
  at += 2;                   // stretch length
  // An entry too short for all its links yields none, not a partial list.
  if (at + 4 * count > len) return 0;
  int32_t n = 0;
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* l = e + at + 4 * k;
    // Twelve bits of block and sixteen of offset: bytes 0x12 0x34 give block 0x234 = 564. The
    // count has four bits, so at most 15 targets are written and the caller's array of 16
    // suffices.
    int32_t block = ((l[0] & 15) << 8) | l[1];
    int32_t offset = (l[2] << 8) | l[3];
    // The stored block number is one less than the index into `blocks`. Links outside the map are
    // dropped, so the result can be smaller than `count`.
    if (block + 1 >= map->blockCount) continue;
    const uint8_t* t = map->blocks[block + 1] + offset;
    if (t < map->blocks[block + 1] || t >= map->dataEnd) continue;
    targets[n++] = t;
  }
  return n;
}

int32_t AngleOf(MapPoint from, MapPoint to) {
  double a = std::atan2(double(to.y) - from.y, double(to.x) - from.x) * 57.29578;
  int32_t d = int32_t(std::lround(a));
  // Brings the rounded angle into 0 to 359: -90 becomes 270.
  return ((d % 360) + 360) % 360;
}

// Smallest angle between two directions, 0 to 180: for 350 and 10 the difference 340 folds to 20.
int32_t Fold(int32_t a, int32_t b) {
  int32_t d = std::abs(a - b) % 360;
  return d > 180 ? 360 - d : d;
}

// Direction of the street at entry i: towards its next different point, or
// at its end from the previous one plus 180.
bool DirectionAt(const EntryInfo* list, int32_t n, int32_t i, int32_t* angle) {
  // Points at the same position are passed over because they give no direction; if the whole
  // record lies on one position the result is false.
  for (int32_t j = i + 1; j < n; ++j)
    if (list[j].position.x != list[i].position.x || list[j].position.y != list[i].position.y) {
      *angle = AngleOf(list[i].position, list[j].position);
      return true;
    }
  for (int32_t j = i - 1; j >= 0; --j)
    if (list[j].position.x != list[i].position.x || list[j].position.y != list[i].position.y) {
      *angle = (AngleOf(list[i].position, list[j].position) + 180) % 360;
      return true;
    }
  return false;
}

// `back` and `forward` count steps in the street's pixel list, before and after the node's own
// pixel.
struct KeptNode {
  MapPoint position;
  int32_t back, forward;
};

}  // namespace

// Each street is handled in two stages: first its visible nodes are collected with the reach each
// one needs, then the street is rasterised once and only the stretches around those nodes are
// stamped in the fill colour.
void CleanJunctions() {
  const int32_t z = theView.zoomShift;
  // Total width left to the outline, half on each side; the stamping brush is narrower than the
  // street by this amount. Streets no wider than this are skipped below, as no brush would remain.
  const int32_t k = z == 0 ? 4 : 2;
  const MapRect box = VisibleBox(12);
  for (int32_t li = 0; li < drawLists.mainCount; ++li) {
    if (drawLists.mainFlags[li] != 0) continue;
    const DrawEntry& e = drawLists.main[li];
    if (RecordKind(e.record) != 8) continue;
    const int32_t w = StreetWidth(e.record, e.map, z);
    if (w < 3 || w <= k) continue;
    const int32_t n = ReadEntries(e.record, e.map, entries);
    KeptNode kept[24];
    int32_t keptCount = 0, visited = 0;
    // The limit counts nodes inside the visible box, whether or not they are kept, so `kept`
    // cannot overflow.
    for (int32_t i = 0; i < n && visited < 24; ++i) {
      if (!entries[i].node) continue;
      const MapPoint p = entries[i].position;
      if (p.x < box.minX || p.x > box.maxX || p.y < box.minY || p.y > box.maxY) continue;
      ++visited;
      int32_t own;
      if (!DirectionAt(entries, n, i, &own)) continue;
      const uint8_t* targets[16];
      int32_t tn = NodeLinks(entries[i].entry, e.map, targets);
      int32_t back = -1, forward = -1;
      for (int32_t t = 0; t < tn; ++t) {
        // Links to lower addresses are skipped, so where two entries link to each other, only the
        // one at the lower address follows the link.
        if (targets[t] < entries[i].entry) continue;
        const uint8_t* rec = RecordAt(e.map, targets[t]);
        if (!rec || RecordKind(rec) != 8) continue;
        int32_t m = ReadEntries(rec, e.map, targetEntries);
        // The address must be the start of an entry in the linked record; one that matches no
        // entry is ignored.
        int32_t j = 0;
        while (j < m && targetEntries[j].entry != targets[t]) ++j;
        if (j == m) continue;
        // Turns one direction of the linked street into a reach along this one. Two streets
        // parting at d degrees are about w apart after w * 57 / d pixels, 57 being roughly the
        // degrees in a radian. With w = 6, d = 30 gives 11 forward, while d = 90 gives 3 both
        // ways. The floor of 5 degrees avoids division by zero and bounds the reach.
        auto ask = [&](int32_t dirAngle) {
          int32_t d = Fold(dirAngle, own);
          int32_t b = (w + 1) / 2, f = (w + 1) / 2;
          if (d < 45) {
            f = w * 57 / std::max(d, 5);
            b = k / 2;
          } else if (d > 135) {
            b = w * 57 / std::max(180 - d, 5);
            f = k / 2;
          }
          // The largest demand of all linked directions wins.
          back = std::max(back, b);
          forward = std::max(forward, f);
        };
        const MapPoint tp = targetEntries[j].position;
        // The linked street is followed both ways from the node, since it may pass through and not
        // just end there.
        for (int32_t q = j - 1; q >= 0; --q)
          if (targetEntries[q].position.x != tp.x || targetEntries[q].position.y != tp.y) {
            ask(AngleOf(tp, targetEntries[q].position));
            break;
          }
        for (int32_t q = j + 1; q < m; ++q)
          if (targetEntries[q].position.x != tp.x || targetEntries[q].position.y != tp.y) {
            ask(AngleOf(tp, targetEntries[q].position));
            break;
          }
      }
      // `back` is still -1 when no link supplied a direction, and such a node needs no painting.
      if (back >= 0 && keptCount < 24) kept[keptCount++] = KeptNode{p, back, forward};
    }
    if (keptCount == 0) continue;
    const int32_t count = RasteriseRecord(e.record, e.map, 0, -1, z < 2);
    if (count == 0) continue;
    const int32_t c = RecordClass(e.record);
    const int32_t fill = c < 3 ? 13 : 11;
    SetBrushWidth(w - k);
    // Kept nodes are in record order, so each search resumes at the last match. A street that
    // crosses its own path then finds the later pass for the later node.
    int32_t from = 0;
    for (int32_t i = 0; i < keptCount; ++i) {
      MapPoint s = kept[i].position;
      MapToScreen(s);
      int32_t best = -1;
      for (int32_t q = from; q < count; ++q)
        if (pixelList.pixels[q].x == s.x && pixelList.pixels[q].y == s.y) {
          best = q;
          break;
        }
      if (best < 0) continue;
      from = best;
      // If the node's pixel already shows colour 13, that colour is kept, so a street filled with
      // 11 does not cut through a major road's surface.
      SetDrawColour(GetPixel(s.x, s.y) == colourValueHook(13) ? 13 : fill);
      StampPixelRange(best - kept[i].back, best + kept[i].forward);
    }
  }
}
