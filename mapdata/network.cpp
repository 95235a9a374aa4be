// Point entries, nodes, links, node numbers, the join index and cross-map joins.
#include "mapdata/network.h"

#include <cstring>

#include "core/fatal.h"
#include "mapdata/mapset.h"

// Walks the packed point entries of a map record and turns them into positions, nodes, road links,
// place numbers and address numbers. An EntryRef is a map plus a byte address, so walking forward
// adds entry lengths, walking back subtracts stored distances, and positions are sums of deltas
// from the map's minimum corner. DecodeLinks builds on this: it reads a node's own links, then
// uses the sorted join index of the other open maps to find nodes with the same key.
// DecodeRecordPoints decodes a whole record at once into the shared decodeBuffer, whose contents
// last until the next decode or free. Malformed data ends in Fatal, while NoEntry() marks ordinary
// ends such as a chain running out.
DecodeBuffer decodeBuffer = {nullptr, 0, nullptr, 0, false};

// Four bytes: permissions in the top nibble, a 12-bit block number, a 16-bit offset. Bytes A0 02
// 00 10 give permissions 0xA0, block 2, offset 16; the block number is stored less one, which
// NodeOfRef corrects.
NetworkLink ReadNetworkLink(const uint8_t* p) {
  NetworkLink l;
  l.permissions = p[0] & 0xF0;
  l.block = uint16_t(((p[0] & 0x0F) << 8) | p[1]);
  l.offset = GetBE16(p + 2);
  return l;
}

// Only the first byte carries the bias of 128; later bytes extend it downwards. With w = 2, 80 00
// is 0 and 7F FF is (127 - 128) * 256 + 255 = -1.
static int32_t Delta(const uint8_t* p, int w) {
  if (w == 1) return int32_t(p[0]) - 128;
  if (w == 2) return (int32_t(p[0]) - 128) * 256 + p[1];
  return (int32_t(p[0]) - 128) * 65536 + int32_t(p[1]) * 256 + p[2];
}

// Splits one entry without copying its variable parts: places, links and address in the result
// point into the map's data and die with it. A long entry is parsed from both ends, places from
// the tail and node data from the front, and the address is whatever lies between.
void DecodeEntry(const uint8_t* p, const uint8_t* end, EntryInfo& e) {
  memset(&e, 0, sizeof e);
  if (p >= end || end - p < 3) Fatal(kFatalBadEntry);
  // With the top bit clear, the first byte is itself the distance back, so a short entry can reach
  // back at most 127 bytes.
  if (!(p[0] & 0x80)) {
    e.length = 3;
    e.back = p[0];
    e.dx = int32_t(p[1]) - 128;
    e.dy = int32_t(p[2]) - 128;
    return;
  }
  e.isLong = true;
  e.flags = p[0];
  e.length = p[1];
  e.back = p[2];
  int w = p[0] & EntryWidthMask;
  // Checking the length against both the two deltas and the space left keeps q at or before tail,
  // which the later subtractions rely on.
  if (w == 0 || e.length < 3 + 2 * w || e.length > end - p) Fatal(kFatalBadEntry);
  e.dx = Delta(p + 3, w);
  e.dy = Delta(p + 3 + w, w);
  const uint8_t* q = p + 3 + 2 * w;
  const uint8_t* tail = p + e.length;
  if (e.flags & EntryHasPlaces) {
    if (tail - q < 2) Fatal(kFatalBadEntry);
    // The place count sits in the top three bits of the last pair, so it is read backwards from
    // the end: a last pair of 40 07 means two places, four bytes in all.
    int k = tail[-2] >> 5;
    if (k == 0 || tail - q < 2 * k) Fatal(kFatalBadEntry);
    e.placeCount = uint8_t(k);
    // Places come off before the node data is read, so that the checks below stop at them and not
    // at the end of the entry.
    tail -= 2 * k;
    e.places = tail;
  }
  if (e.flags & EntryNode) {
    e.isNode = true;
    if (tail - q < 2) Fatal(kFatalBadEntry);
    NetworkNode& n = e.node;
    n.segmentFlags = q[0];
    n.linkCount = q[1] >> 4;
    n.delay = (q[1] & 0x08) != 0;
    n.roadClass = q[1] & 7;
    q += 2;
    if (e.flags & EntryNumbered) {
      if (tail - q < 3) Fatal(kFatalBadEntry);
      n.hasNumber = true;
      n.nodeNumber = GetBE24(q);
      q += 3;
    }
    if (tail - q < 2) Fatal(kFatalBadEntry);
    n.storedLength = GetBE16(q);
    q += 2;
    // The links stay packed, four bytes each; DecodeLinks reads them one by one.
    if (tail - q < 4 * n.linkCount) Fatal(kFatalBadEntry);
    n.links = q;
    q += 4 * n.linkCount;
  }
  if (e.flags & EntryHasAddress) {
    if (q >= tail) Fatal(kFatalBadEntry);
    e.address = q;
    e.addressEnd = tail;
  }
}

static void CheckRef(EntryRef e) {
  if (!e.map) Fatal(kFatalLinksInNoMap);
  if (e.at < e.map->dataStart || e.at >= e.map->dataEnd) Fatal(kFatalBadEntry);
}

EntryInfo EntryInfoOf(EntryRef e) {
  CheckRef(e);
  EntryInfo info;
  DecodeEntry(e.at, e.map->dataEnd, info);
  return info;
}

// Only a long entry can end the chain, since a short one has no flag byte. A chain that reaches
// the end of the map's data without the last flag is fatal.
EntryRef NextEntry(EntryRef e) {
  EntryInfo i = EntryInfoOf(e);
  if (i.isLong && (i.flags & EntryLast)) return NoEntry();
  const uint8_t* n = e.at + i.length;
  if (n >= e.map->dataEnd) Fatal(kFatalBadEntry);
  return EntryRef{e.map, n};
}

// The distance back is in byte 2 of a long entry and byte 0 of a short one; 0 marks the first
// entry of the record. It reads just these bytes, without decoding the entry.
EntryRef PrevEntry(EntryRef e) {
  CheckRef(e);
  if (e.map->dataEnd - e.at < 3) Fatal(kFatalBadEntry);
  uint8_t back = (e.at[0] & 0x80) ? e.at[2] : e.at[0];
  if (back == 0) return NoEntry();
  if (e.at - e.map->dataStart < back) Fatal(kFatalBadEntry);
  return EntryRef{e.map, e.at - back};
}

bool IsNode(EntryRef e) {
  CheckRef(e);
  // Both bits must be tested: in a short entry the low bits of byte 0 belong to the distance back
  // and could look like the node flag.
  return (e.at[0] & (EntryLong | EntryNode)) == (EntryLong | EntryNode);
}

EntryRef NextNode(EntryRef e) {
  for (EntryRef n = NextEntry(e); n; n = NextEntry(n))
    if (IsNode(n)) return n;
  return NoEntry();
}

EntryRef PrevNode(EntryRef e) {
  for (EntryRef p = PrevEntry(e); p; p = PrevEntry(p))
    if (IsNode(p)) return p;
  return NoEntry();
}

static void CheckRecord(MapFile* map, const uint8_t* record) {
  if (!map) Fatal(kFatalLinksInNoMap);
  // The order matters: the frame must fit before RecordLength may read it, and the length is then
  // checked against the data left.
  if (record < map->dataStart || map->dataEnd - record < kRecordFrameSize ||
      RecordLength(record) > map->dataEnd - record || RecordLength(record) < kRecordFrameSize)
    Fatal(kFatalBadRecord);
}

EntryRef FirstEntry(MapFile* map, const uint8_t* record) {
  CheckRecord(map, record);
  if (RecordLength(record) < kRecordFrameSize + 3) Fatal(kFatalBadEntry);
  return EntryRef{map, record + kRecordFrameSize};
}

EntryRef EntryAt(MapFile* map, const uint8_t* record, int32_t i) {
  CheckRecord(map, record);
  if (i < 0 || i >= RecordPointCount(record)) return NoEntry();
  // Entries vary in length, so reaching index i takes i steps from the start. Callers that need
  // many points do better with DecodeRecordPoints.
  EntryRef e = FirstEntry(map, record);
  while (i-- > 0 && e) e = NextEntry(e);
  return e;
}

EntryRef NodeAtOrBefore(MapFile* map, const uint8_t* record, int32_t i) {
  EntryRef e = EntryAt(map, record, i);
  if (!e) Fatal(kFatalNoNodeBefore);
  if (IsNode(e)) return e;
  EntryRef n = PrevNode(e);
  if (!n) Fatal(kFatalNoNodeBefore);
  return n;
}

EntryRef EntryAt(const uint8_t* record, int32_t i) { return EntryAt(MapOfAddress(record), record, i); }
EntryRef NodeAtOrBefore(const uint8_t* record, int32_t i) { return NodeAtOrBefore(MapOfAddress(record), record, i); }

int32_t EntryIndex(EntryRef e) {
  int32_t i = 0;
  for (EntryRef p = PrevEntry(e); p; p = PrevEntry(p)) i++;
  return i;
}

// Takes any entry of a record back to its first one; the record's frame lies directly before that.
const uint8_t* RecordOf(EntryRef e) {
  EntryRef first = e;
  for (EntryRef p = PrevEntry(e); p; p = PrevEntry(p)) first = p;
  if (first.at - first.map->dataStart < kRecordFrameSize) Fatal(kFatalBadEntry);
  return first.at - kRecordFrameSize;
}

int32_t NodeCount(MapFile* map, const uint8_t* record) {
  CheckRecord(map, record);
  int32_t n = 0, left = RecordPointCount(record);
  for (EntryRef e = left > 0 ? FirstEntry(map, record) : NoEntry(); e && left > 0; left--) {
    if (IsNode(e)) n++;
    // No step is taken after the last counted entry, so the count alone bounds the walk and
    // nothing beyond the record's points is touched.
    if (left > 1) e = NextEntry(e);
  }
  return n;
}

// Each delta is relative to the entry before it, and the first to the map's minimum corner, so the
// whole chain up to e must be summed, e's own delta included. With minX 1000 and dx values 5, -2
// and 4, the third point is at x = 1007.
MapPoint Position(EntryRef e) {
  EntryRef first = e;
  for (EntryRef p = PrevEntry(e); p; p = PrevEntry(p)) first = p;
  int64_t x = e.map->minX, y = e.map->minY;
  for (EntryRef c = first;;) {
    EntryInfo i = EntryInfoOf(c);
    x += i.dx;
    y += i.dy;
    if (c == e) break;
    c = NextEntry(c);
    if (!c || c.at > e.at) Fatal(kFatalBadEntry);
  }
  return MapPoint{int32_t(x), int32_t(y)};
}

// Gives b minus a by summing the deltas after a up to and including b. Both must lie in the same
// record: otherwise the walk meets the end of a's chain and is fatal.
MapPoint Offset(EntryRef a, EntryRef b) {
  if (a.map != b.map) Fatal(kFatalBadEntry);
  if (b.at < a.at) {
    MapPoint o = Offset(b, a);
    return MapPoint{-o.x, -o.y};
  }
  int64_t x = 0, y = 0;
  for (EntryRef c = a; c != b;) {
    c = NextEntry(c);
    if (!c || c.at > b.at) Fatal(kFatalBadEntry);
    EntryInfo i = EntryInfoOf(c);
    x += i.dx;
    y += i.dy;
  }
  return MapPoint{int32_t(x), int32_t(y)};
}

NetworkNode NodeOf(EntryRef node) {
  EntryInfo i = EntryInfoOf(node);
  if (!i.isNode) Fatal(kFatalBadEntry);
  return i.node;
}

int32_t SegmentLength(EntryRef node) { return DecodeSegmentLength(NodeOf(node).storedLength); }
uint8_t SegmentFlags(EntryRef node) { return NodeOf(node).segmentFlags; }
uint8_t RoadClass(EntryRef node) { return NodeOf(node).roadClass; }
bool HasDelay(EntryRef node) { return NodeOf(node).delay; }
bool ForwardOpen(EntryRef node) { return (SegmentFlags(node) & StretchForwardOpen) != 0; }
bool BackwardOpenInto(EntryRef node) { return (SegmentFlags(node) & StretchBackwardOpen) != 0; }

// A node's segment flags describe the stretch from it to the next node, so the stretch arriving
// here is described by the previous node. The first node of a record has none and gives false.
bool ForwardOpenInto(EntryRef node) {
  EntryRef p = PrevNode(node);
  return p && ForwardOpen(p);
}

bool BackwardOpenFrom(EntryRef node) {
  EntryRef p = PrevNode(node);
  return p && BackwardOpenInto(p);
}

// Only some nodes store a number; the others count up from the nearest numbered node before them.
// Two plain nodes after number 500 the result is 502. A point that is not a node gets the number
// of the last node before it.
int32_t NodeNumber(EntryRef e) {
  int32_t count = 0;
  for (EntryRef c = e;;) {
    EntryInfo i = EntryInfoOf(c);
    if ((i.flags & 0x8C) == 0x8C) return int32_t(i.node.nodeNumber) + count;
    if (i.isNode) count++;
    c = PrevEntry(c);
    if (!c) Fatal(kFatalNoNumberedNode);
  }
}

int32_t EntryPlaces(EntryRef e, uint16_t* places, int32_t max) {
  EntryInfo i = EntryInfoOf(e);
  int32_t n = 0;
  for (int32_t k = 0; k < i.placeCount && n < max; k++)
    places[n++] = uint16_t((i.places[2 * k] & 31) * 256 + i.places[2 * k + 1]);
  return n;
}

// Forces a number to the parity of its family: from 100, family 1 gets 101 and family 0 gets 100,
// and swap exchanges the two. The even result is at least 2, so 1 does not become 0.
static int32_t ParityAdjusted(uint32_t n, int32_t family, bool swap) {
  int32_t oddFamily = swap ? 0 : 1;
  if (family == oddFamily) return int32_t(n | 1);
  uint32_t even = n & ~1u;
  return int32_t(even < 2 ? 2 : even);
}

// The top two bits of the first byte choose the form. Returns -1 when there is no k-th number for
// this role and family; k counts from 0.
int32_t AddressNumberIn(const uint8_t* b, const uint8_t* end, int32_t role, int32_t family, int32_t k) {
  for (;;) {
    if (b >= end) Fatal(kFatalBadAddress);
    switch (b[0] >> 6) {
      case 3:
        // A prefix byte: bit 0x20 says that an address form follows it, otherwise there are no
        // numbers.
        if (!(b[0] & 0x20)) return -1;
        b++;
        continue;
      case 0: {
        // This form and the next hold a single number per family, whatever the role, so only k = 0
        // exists.
        if (k != 0) return -1;
        if (end - b < 3) Fatal(kFatalBadAddress);
        uint32_t n = GetBE16(b + 1);
        if (n == 0) Fatal(kFatalBadAddress);
        return ParityAdjusted(n, family, (b[0] & 0x20) != 0);
      }
      case 1: {
        if (k != 0) return -1;
        if (end - b < 5) Fatal(kFatalBadAddress);
        // Two numbers are stored side by side: the one for family 1 first, the other family's
        // after it.
        uint32_t n = GetBE16(b + (family == 1 ? 1 : 3));
        if (n == 0) Fatal(kFatalBadAddress);
        return ParityAdjusted(n, family, (b[0] & 0x20) != 0);
      }
      default: {
        if (end - b < 2) Fatal(kFatalBadAddress);
        // Two lists of three-byte numbers follow, role 0 first. A count byte of 0x21 means two for
        // role 0 at b + 2 and one for the other role at b + 8, so 11 bytes are needed.
        int32_t h = b[1] >> 4, l = b[1] & 15;
        if (end - b < 2 + 3 * (h + l)) Fatal(kFatalBadAddress);
        const uint8_t* p = b + 2 + (role == 0 ? 0 : 3 * h);
        int32_t n = role == 0 ? h : l;
        for (int32_t i = 0; i < n; i++, p += 3) {
          uint32_t v = GetBE24(p);
          if ((v & 0x7FFFFF) == 0) Fatal(kFatalBadAddress);
          // Bit 23 names the family and the low 23 bits are the number. Entries of the other
          // family are passed over without using up k.
          if (int32_t((v >> 23) & 1) != (family == 1 ? 1 : 0)) continue;
          if (k-- == 0) return int32_t(v & 0x7FFFFF);
        }
        return -1;
      }
    }
  }
}

int32_t AddressNumber(EntryRef point, int32_t role, int32_t family, int32_t k) {
  EntryInfo i = EntryInfoOf(point);
  if (!i.address) return -1;
  return AddressNumberIn(i.address, i.addressEnd, role, family, k);
}

// ---------------------------------------------------------------------------
// The join index.

uint64_t JoinSearchKey(int32_t x) {
  // Gives a starting point for the search, not a node's exact key: x = 1 and x = -1 both give
  // 10748665600. It must not exceed the stored key, or JoinKeyOf would start past the entry it
  // wants.
  if (x == 0) return 0;
  uint64_t ax = x < 0 ? uint64_t(-int64_t(x)) : uint64_t(x);
  return ax * 11748665600ull - 1000000000ull;
}

namespace {

struct JoinBlock {
  const uint8_t* entries;
  int32_t count;
};

enum { kMaxJoinBlocks = 4096 };

// The "u" blocks of a map, checked; returns how many (at most max).
int32_t JoinBlocks(MapFile* map, JoinBlock* out, int32_t max) {
  int32_t k = 0, n = 0;
  const uint8_t* end;
  while (const uint8_t* body = NextTypedBlock(map, 'u', k, &end)) {
    if (end - body < 2) Fatal(kFatalBadTyped);
    int32_t count = GetBE16(body);
    if (int64_t(count) * 12 > end - body - 2) Fatal(kFatalBadTyped);
    // Empty blocks must stay out of the list, because FirstAtOrAbove reads the last entry of each
    // block.
    if (count == 0) continue;
    if (n < max) out[n++] = JoinBlock{body + 2, count};
  }
  return n;
}

inline uint64_t KeyAt(const uint8_t* entry) {
  return (uint64_t(GetBE32(entry + 4)) << 32) | GetBE32(entry + 8);
}

// The node a join-index or link reference names.
EntryRef NodeOfRef(MapFile* map, uint32_t ref) {
  // Bits 16 to 27 hold the block number less one and the low 16 bits the offset; the top four bits
  // are ignored. 0x00020010 names the byte 16 into block 3.
  uint32_t block = ((ref >> 16) & 0x0FFF) + 1;
  uint32_t offset = ref & 0xFFFF;
  if (block >= map->blockCount) Fatal(kFatalBadEntry);
  const uint8_t* at = map->blocks[block] + offset;
  if (at >= map->blocks[block + 1]) Fatal(kFatalBadEntry);
  EntryRef t{map, at};
  if (!IsNode(t)) Fatal(kFatalBadEntry);
  return t;
}

// Position (block, entry) of the first entry with key >= K; block == n when none.
void FirstAtOrAbove(const JoinBlock* blocks, int32_t n, uint64_t key, int32_t* block, int32_t* entry) {
  // Relies on keys rising within each block and from block to block. Blocks whose last key is too
  // small are passed over, then the first that can hold the key is halved.
  int32_t b = 0;
  while (b < n && KeyAt(blocks[b].entries + 12 * (blocks[b].count - 1)) < key) b++;
  *block = b;
  *entry = 0;
  if (b == n) return;
  int32_t lo = 0, hi = blocks[b].count - 1;  // the last entry is >= key
  // The answer stays within lo..hi. With keys 10, 20, 20, 30 and a search for 20, mid goes 1, then
  // 0, and lo ends at 1, the first of the equal keys.
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (KeyAt(blocks[b].entries + 12 * mid) < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  *entry = lo;
}

// Separate from the list in WalkJoinIndex, so a visitor may call JoinKeyOf during a walk.
JoinBlock joinScratch[kMaxJoinBlocks];

}  // namespace

int32_t WalkJoinIndex(MapFile* map, JoinVisitor visit, void* context) {
  // Static, and so shared by nested calls: a visitor must not start another walk, which would
  // refill the list under this one.
  static JoinBlock list[kMaxJoinBlocks];
  int32_t n = JoinBlocks(map, list, kMaxJoinBlocks);
  int32_t total = 0;
  for (int32_t b = 0; b < n; b++)
    for (int32_t i = 0; i < list[b].count; i++) {
      const uint8_t* e = list[b].entries + 12 * i;
      total++;
      // The entry at which the visitor stops is included in the total. Without a visitor the
      // entries are just counted and their references are not resolved.
      if (visit && !visit(KeyAt(e), NodeOfRef(map, GetBE32(e)), context)) return total;
    }
  return total;
}

uint64_t JoinKeyOf(EntryRef node) {
  MapPoint p = Position(node);
  // Builds the reference the index would hold for this node, the reverse of NodeOfRef: 16 bytes
  // into block 3 gives 0x00020010.
  int32_t k = BlockOf(node.map, node.at);
  if (k < 1 || k > node.map->spatialCount) Fatal(kFatalJoinMissing);
  uint32_t offset = uint32_t(node.at - node.map->blocks[k]);
  if (offset > 0xFFFF || k - 1 > 0x0FFF) Fatal(kFatalJoinMissing);
  uint32_t ref = (uint32_t(k - 1) << 16) | offset;
  int32_t n = JoinBlocks(node.map, joinScratch, kMaxJoinBlocks);
  int32_t b, i;
  FirstAtOrAbove(joinScratch, n, JoinSearchKey(p.x), &b, &i);
  // The scan matches by reference, not by key, since the starting key is approximate. Only the
  // first block starts at i; later ones start at 0.
  for (; b < n; b++, i = 0)
    for (; i < joinScratch[b].count; i++) {
      const uint8_t* e = joinScratch[b].entries + 12 * i;
      if ((GetBE32(e) & 0x0FFFFFFF) == ref) return KeyAt(e);
    }
  Fatal(kFatalJoinMissing);
}

// Every node of `map` whose join key equals `key`; returns the count (at most max).
static int32_t NodesWithKey(MapFile* map, uint64_t key, EntryRef* out, int32_t max, bool* overflow) {
  static JoinBlock list[kMaxJoinBlocks];
  int32_t n = JoinBlocks(map, list, kMaxJoinBlocks);
  int32_t b, i, found = 0;
  FirstAtOrAbove(list, n, key, &b, &i);
  for (; b < n; b++, i = 0)
    for (; i < list[b].count; i++) {
      const uint8_t* e = list[b].entries + 12 * i;
      // Equal keys are adjacent in the sorted index, so the first different key ends the search.
      if (KeyAt(e) != key) return found;
      if (found == max) {
        *overflow = true;
        return found;
      }
      out[found++] = NodeOfRef(map, GetBE32(e));
    }
  return found;
}

// Gives a joined node the same kind of permission bits a stored link has: 0xA0 when the stretch
// after it is open forward, 0x50 when the one before it is open backward, 0xF0 for both.
static uint8_t JoinPermissions(EntryRef t) {
  uint8_t p = ForwardOpen(t) ? 0xA0 : 0;
  EntryRef prev = PrevNode(t);
  if (prev && BackwardOpenInto(prev)) p |= 0x50;
  return p;
}

static bool SameOffset(MapPoint a, MapPoint b) { return a.x == b.x && a.y == b.y; }

// Fills targets and permissions, each of which needs room for kMaxLinks, and returns the count.
// The node's own links come first, then joins from other open routable maps, and last the nodes
// held back from maps with MapFlagJoinDedup.
int32_t DecodeLinks(EntryRef node, EntryRef* targets, uint8_t* permissions) {
  if (!node.map) Fatal(kFatalLinksInNoMap);
  EntryInfo info = EntryInfoOf(node);
  if (!info.isNode) Fatal(kFatalBadEntry);
  MapFile* map = node.map;
  int32_t count = info.node.linkCount;
  if (count > kMaxLinks) Fatal(kFatalTooManyLinks);
  for (int32_t i = 0; i < count; i++) {
    NetworkLink l = ReadNetworkLink(info.node.links + 4 * i);
    targets[i] = NodeOfRef(map, (uint32_t(l.block) << 16) | l.offset);
    permissions[i] = l.permissions;
  }
  if (!(info.node.segmentFlags & StretchCrossMap)) return count;

  MapPoint p = Position(node);
  uint64_t key = JoinKeyOf(node);
  EntryRef held[kMaxLinks];
  uint8_t heldPermissions[kMaxLinks];
  int32_t heldCount = 0;
  const int32_t own = count;
  for (MapFile* m = openMaps; m; m = m->next) {
    if (m == map) continue;
    if (!(m->flags & (MapKindRoutable64 | MapKindRoutable128))) continue;
    // Skips maps that cannot contain the point, with a margin of 10 units; 64-bit sums avoid
    // overflow near the coordinate limits. With maxX 1000, x = 1009 still passes and 1010 does
    // not.
    if (!(int64_t(m->minX) <= int64_t(p.x) + 10 && int64_t(m->minY) <= int64_t(p.y) + 10 &&
          int64_t(p.x) - 10 < m->maxX && int64_t(p.y) - 10 < m->maxY))
      continue;
    EntryRef found[kMaxLinks + 1];
    bool overflow = false;
    int32_t n = NodesWithKey(m, key, found, kMaxLinks + 1, &overflow);
    if (overflow) Fatal(kFatalTooManyJoins);
    for (int32_t j = 0; j < n; j++) {
      uint8_t perm = JoinPermissions(found[j]);
      // These nodes wait until every open map has been searched, so the result of the comparison
      // does not depend on the order of the list.
      if (m->flags & MapFlagJoinDedup) {
        if (heldCount == kMaxLinks) Fatal(kFatalTooManyJoins);
        held[heldCount] = found[j];
        heldPermissions[heldCount++] = perm;
      } else {
        if (count == kMaxLinks) Fatal(kFatalTooManyJoins);
        targets[count] = found[j];
        permissions[count++] = perm;
      }
    }
  }
  // Fixed before held nodes are added, so they are compared with joins from the other maps and not
  // with one another.
  const int32_t appended = count - own;
  for (int32_t h = 0; h < heldCount; h++) {
    EntryRef t = held[h];
    if (appended > 0) {
      EntryRef tPrev = PrevNode(t), tNext = NextNode(t);
      bool side1 = false, side2 = false;
      MapPoint o1 = tPrev ? Offset(t, tPrev) : MapPoint{0, 0};
      MapPoint o2 = tNext ? Offset(t, tNext) : MapPoint{0, 0};
      // A side counts as matched when a candidate has a neighbouring node at the same offset,
      // before or after it, so a road stored in the opposite direction matches too. A missing
      // neighbour of t counts as matched, and the two sides may be matched by different
      // candidates.
      auto compare = [&](EntryRef c) {
        EntryRef cPrev = PrevNode(c), cNext = NextNode(c);
        MapPoint c1 = cPrev ? Offset(c, cPrev) : MapPoint{0, 0};
        MapPoint c2 = cNext ? Offset(c, cNext) : MapPoint{0, 0};
        if (!tPrev || (cPrev && SameOffset(o1, c1)) || (cNext && SameOffset(o1, c2))) side1 = true;
        if (!tNext || (cPrev && SameOffset(o2, c1)) || (cNext && SameOffset(o2, c2))) side2 = true;
      };
      if (!(map->flags & MapFlagJoinDedup)) compare(node);
      for (int32_t j = own; j < own + appended; j++) compare(targets[j]);
      if (side1 && side2) continue;  // the same road is already present
    }
    if (count == kMaxLinks) Fatal(kFatalTooManyLinks);
    targets[count] = t;
    permissions[count++] = heldPermissions[h];
  }
  return count;
}

// ---------------------------------------------------------------------------
// The decode buffer.

void GrowDecodeBuffer(int32_t n) {
  // Never shrinks. Growing may move the array, so pointers returned by earlier decodes must not be
  // kept across this call.
  if (n <= decodeBuffer.capacity) return;
  decodeBuffer.points = static_cast<MapPoint*>(Reallocate(decodeBuffer.points, size_t(n) * sizeof(MapPoint)));
  decodeBuffer.capacity = n;
}

void FreeDecodeBuffer() {
  FreeAndClear(decodeBuffer.points);
  decodeBuffer.capacity = 0;
  decodeBuffer.record = nullptr;
  decodeBuffer.count = 0;
  decodeBuffer.mapPositions = false;
}

const MapPoint* DecodeRecordPoints(MapFile* map, const uint8_t* record, int32_t* count) {
  // The match is by record address alone, so code that changes a record in place must clear the
  // buffer's record before decoding again.
  if (decodeBuffer.record == record && decodeBuffer.mapPositions && decodeBuffer.points) {
    *count = decodeBuffer.count;
    return decodeBuffer.points;
  }
  CheckRecord(map, record);
  int32_t n = RecordPointCount(record);
  // At least one slot is allocated, so an empty record also gives a non-null pointer, with count
  // 0.
  GrowDecodeBuffer(n > 0 ? n : 1);
  // Cleared while the array is overwritten and set again only after the last point, so a partly
  // filled buffer cannot pass for a finished one.
  decodeBuffer.record = nullptr;
  const uint8_t* end = record + RecordLength(record);
  const uint8_t* at = record + kRecordFrameSize;
  int64_t x = map->minX, y = map->minY;
  for (int32_t i = 0; i < n; i++) {
    EntryInfo e;
    DecodeEntry(at, end, e);
    x += e.dx;
    y += e.dy;
    decodeBuffer.points[i] = MapPoint{int32_t(x), int32_t(y)};
    bool last = e.isLong && (e.flags & EntryLast);
    // The last flag must fall exactly on the final counted point. With a count of 5, a flag on the
    // fourth entry or none on the fifth is fatal.
    if (last != (i == n - 1)) Fatal(kFatalBadEntry);
    at += e.length;
  }
  decodeBuffer.record = record;
  decodeBuffer.count = n;
  decodeBuffer.mapPositions = true;
  *count = n;
  return decodeBuffer.points;
}

const MapPoint* DecodeRecordPoints(const uint8_t* record, int32_t* count) {
  return DecodeRecordPoints(MapOfAddress(record), record, count);
}
