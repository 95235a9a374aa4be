// House numbers on streets: from a number to its position on the street
// (Geocode) and from a position to the number there (AddressAtPoint).
#include <cstdlib>

#include "core/fatal.h"
#include "mapdata/network.h"
#include "search/search.h"

namespace {

// Converts between house numbers and positions along a record of kind 8, using the entries that
// carry addresses. Two neighbouring address points bound a stretch: start numbers come from the
// first, end numbers from the second. Geocode looks for a stretch whose range holds the number and
// walks its points by length, while AddressAtPoint finds the nearest segment and interpolates a
// number in its stretch. StreetMiddle needs no addresses and returns a midpoint.
enum { kMaxAddressPoints = 300, kRoleStart = 0, kRoleEnd = 1 };

struct AddressPoint {
  int32_t index;  // entry index in the record
  EntryRef entry;
};

// The record's address points in entry order (at most 300).
int32_t ListAddressPoints(MapFile* map, const uint8_t* record, AddressPoint* out) {
  // i counts every entry, with or without an address, because callers use it as an index into the
  // decoded points; n counts only the stored ones.
  int32_t n = 0, i = 0;
  for (EntryRef e = FirstEntry(map, record); e && n < kMaxAddressPoints; e = NextEntry(e), i++) {
    const EntryInfo info = EntryInfoOf(e);
    if (info.isLong && (info.flags & EntryHasAddress))
      out[n++] = AddressPoint{i, e};
  }
  return n;
}

int32_t SegmentLen(const MapPoint* pts, int32_t i) {
  return IntHypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y);
}

// Moves p 18 units to the left of the segment direction (family 1) or to
// its right (family 0).
void MoveSideways(MapPoint& p, MapPoint a, MapPoint b, int32_t family, int32_t length) {
  // A segment without length has no direction, so p stays put and the divisions below are not
  // reached.
  if (length <= 0)
    return;
  const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  // Turning (dx, dy) by 90 degrees gives (-dy, dx). For a segment from (0, 0) to (100, 0) and
  // family 1 that is (0, 100), so p.y grows by (1800 + 50) / 100 = 18.
  int64_t nx = -dy, ny = dx;
  if (family == 0) {
    nx = -nx;
    ny = -ny;
  }
  p.x += int32_t((nx * 18 + length / 2) / length);
  p.y += int32_t((ny * 18 + length / 2) / length);
}

}  // namespace

bool Geocode(const uint8_t* record, MapFile* map, int32_t number, AddressHit* hit) {
  if (number <= 0 || RecordKind(record) != 8)
    return false;
  AddressPoint points[kMaxAddressPoints];
  const int32_t n = ListAddressPoints(map, record, points);
  for (int32_t j = 0; j + 1 < n; j++) {
    int32_t family = -1, offset = 0, span = 0;
    for (int32_t k = 0; k < 10 && family < 0; k++) {
      const int32_t sA = AddressNumber(points[j].entry, kRoleStart, 1, k);
      const int32_t eA = AddressNumber(points[j + 1].entry, kRoleEnd, 1, k);
      const int32_t sB = AddressNumber(points[j].entry, kRoleStart, 0, k);
      const int32_t eB = AddressNumber(points[j + 1].entry, kRoleEnd, 0, k);
      // Four negative answers end the search of this stretch; a slot with only some numbers
      // missing does not.
      if (sA < 0 && eA < 0 && sB < 0 && eB < 0)
        break;
      // The parity of the start number must fit too: with 1 to 9 on family 1 and 2 to 10 on family
      // 0, number 6 takes family 0 with offset 4 and span 8.
      if (sA > 0 && eA > 0 && (number & 1) == (sA & 1) && Within(sA, number, eA)) {
        family = 1;
        offset = std::abs(number - sA);
        span = std::abs(eA - sA);
      } else if (sB > 0 && eB > 0 && (number & 1) == (sB & 1) && Within(sB, number, eB)) {
        family = 0;
        offset = std::abs(number - sB);
        span = std::abs(eB - sB);
      }
    }
    if (family < 0)
      continue;
    const int32_t from = points[j].index, to = points[j + 1].index;
    int32_t count = 0;
    const MapPoint* pts = DecodeRecordPoints(map, record, &count);
    // The entry indices serve as point indices from here on, so they must ascend and stay below
    // count, or pts would be read out of range.
    if (to <= from || to >= count)
      Fatal(kFatalBadAddress);
    int64_t total = 0;
    for (int32_t i = from; i < to; i++)
      total += SegmentLen(pts, i);
    // Equal start and end numbers give no ratio, so the house goes to the middle. Otherwise offset
    // 4 of span 8 on 1000 units gives d = 500.
    int64_t d = span > 0 ? total * offset / span : total / 2;
    int32_t i = from;
    int32_t len = SegmentLen(pts, i);
    // With segments of 300, 400 and 300 units, d = 500 leaves 200 on the second one, a fraction of
    // 500 thousandths.
    while (d > len && i + 1 < to) {
      d -= len;
      i++;
      len = SegmentLen(pts, i);
    }
    int32_t fraction = len > 0 ? int32_t(d * 1000 / len) : 0;
    if (fraction > 1000)
      fraction = 1000;
    AddressHit h;
    h.record = record;
    h.map = map;
    h.houseNumber = number;
    h.family = family;
    h.segmentStart = i;
    h.end0 = pts[i];
    h.end1 = pts[i + 1];
    h.fraction = fraction;
    const int64_t vx = int64_t(pts[i + 1].x) - pts[i].x, vy = int64_t(pts[i + 1].y) - pts[i].y;
    h.position = MapPoint{pts[i].x + int32_t((vx * fraction + 500) / 1000),
                          pts[i].y + int32_t((vy * fraction + 500) / 1000)};
    MoveSideways(h.position, pts[i], pts[i + 1], family, len);
    if (hit) {
      // The caller's namePart and score survive; the other results are replaced.
      const int32_t part = hit->namePart, score = hit->score;
      *hit = h;
      hit->namePart = part;
      hit->score = score;
    }
    return true;
  }
  return false;
}

bool AddressAtPoint(const uint8_t* record, MapFile* map, MapPoint p, AddressHit* hit) {
  if (RecordKind(record) != 8)
    return false;
  AddressHit h;
  h.record = record;
  h.map = map;
  h.houseNumber = 0;
  int32_t count = 0;
  const MapPoint* pts = DecodeRecordPoints(map, record, &count);
  // Only segments nearer than 5000 count, and on a tie the earlier one stays.
  int32_t best = -1, bestDistance = 5000;
  MapPoint q{0, 0};
  for (int32_t i = 0; i + 1 < count; i++) {
    MapPoint on;
    const int32_t d = NearestOnSegment(pts[i], pts[i + 1], p, &on);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      q = on;
    }
  }
  if (best < 0)
    return false;
  const MapPoint a = pts[best], b = pts[best + 1];
  h.segmentStart = best;
  h.end0 = a;
  h.end1 = b;
  h.family = LeftOrOn(a, b, p) ? 1 : 0;

  AddressPoint points[kMaxAddressPoints];
  const int32_t n = ListAddressPoints(map, record, points);
  // The decode buffer may have been reused by the entry walk: decode again.
  pts = DecodeRecordPoints(map, record, &count);
  int32_t stretch = -1;
  for (int32_t j = 0; j + 1 < n; j++)
    if (points[j + 1].index > best) {
      stretch = j;
      break;
    }
  if (stretch >= 0) {
    int32_t s = 0, e = 0, bestDiff = -1;
    for (int32_t k = 0; k < 10; k++) {
      int32_t sk = AddressNumber(points[stretch].entry, kRoleStart, h.family, k);
      int32_t ek = AddressNumber(points[stretch + 1].entry, kRoleEnd, h.family, k);
      if (sk < 0)
        sk = 0;
      if (ek < 0)
        ek = 0;
      if (sk == 0 && ek == 0)
        break;
      // Of several ranges on this side the one with the widest span wins; starting at -1 lets a
      // range with equal ends be taken too.
      if (std::abs(sk - ek) > bestDiff) {
        bestDiff = std::abs(sk - ek);
        s = sk;
        e = ek;
      }
    }
    const int32_t from = points[stretch].index, to = points[stretch + 1].index;
    if (s != 0 && e != 0 && from < to && to < count) {
      // These are straight-line distances from q to both ends of the stretch, not lengths along
      // its points. Halving both together keeps their ratio roughly the same.
      int32_t d1 = IntHypot(q.x - pts[from].x, q.y - pts[from].y);
      int32_t d2 = d1 + IntHypot(pts[to].x - q.x, pts[to].y - q.y);
      while (d2 > 2048) {
        d1 >>= 1;
        d2 >>= 1;
      }
      if (d2 == 0) {
        h.houseNumber = s;
      } else {
        // Clearing the lowest bit keeps the parity of s: from 1 to 9 with d1 = 700 and d2 = 1000,
        // 8 * 700 / 1000 = 5 becomes 4, giving house number 5.
        const int32_t step = int32_t(int64_t(e - s) * d1 / d2);
        h.houseNumber = s + (step & ~1);
      }
    }
  }
  const int32_t len = IntHypot(b.x - a.x, b.y - a.y);
  if (len > 0)
    h.fraction = int32_t(int64_t(IntHypot(q.x - a.x, q.y - a.y)) * 1000 / len);
  h.position = q;
  if (len > 0)
    AddScaled(h.position, MapPoint{-(b.y - a.y), b.x - a.x}, h.family == 1 ? 18 : -18, len);
  if (hit)
    *hit = h;
  return true;
}

AddressHit StreetMiddle(const uint8_t* record, MapFile* map) {
  AddressHit h;
  h.record = record;
  h.map = map;
  // No house is meant here: -1 stands in for the number, and family 2 is neither of the two sides.
  h.houseNumber = -1;
  h.family = 2;
  int32_t count = 0;
  const MapPoint* pts = DecodeRecordPoints(map, record, &count);
  if (count == 0)
    return h;
  // Five points give the segment from point 1 to point 2. A single point gives i = 0 and j = 0, so
  // both ends coincide.
  int32_t i = count / 2 - 1;
  if (i < 0)
    i = 0;
  const int32_t j = i + 1 < count ? i + 1 : i;
  h.segmentStart = i;
  h.end0 = pts[i];
  h.end1 = pts[j];
  h.fraction = 500;
  h.position = MapPoint{int32_t((int64_t(pts[i].x) + pts[j].x) / 2), int32_t((int64_t(pts[i].y) + pts[j].y) / 2)};
  return h;
}
