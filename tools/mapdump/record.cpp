// mapdump record: one record's points, nodes, links, address data and names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "tools/mapdump/mapdump.h"

namespace {

// Shared between RunRecord and PrintRecord, because DumpGuard hands its callback a single untyped
// pointer. RunRecord fills in the map, the block (counted from 1) and the index (counted from 0);
// PrintRecord sets found once the record is reached, which lets RunRecord tell a wrong number from
// a finished dump.
struct RecordQuery {
  MapFile* map;
  long block, index;
  bool found;
};

// Puts a space before each word so the result can follow the hex value directly. The word "closed"
// appears when none of the tested bits is set, so a value with just the toll bit gives " toll" and
// not " closed".
std::string StretchFlags(uint8_t f) {
  std::string s;
  if (f & StretchCrossMap) s += " crossMap";
  if (f & StretchRoundabout) s += " roundabout";
  if (f & StretchForwardOpen) s += " forward";
  if (f & StretchBackwardOpen) s += " backward";
  if (f & StretchPenalised) s += " penalised";
  if (f & StretchToll) s += " toll";
  return s.empty() ? " closed" : s;
}

// Names the map when the link leads into another file than own, since block and offset mean
// nothing without it.
void PrintTarget(EntryRef t, uint8_t permissions, const MapFile* own) {
  MapPoint p = Position(t);
  int32_t k = BlockOf(t.map, t.at);
  std::string where = t.map == own ? "" : std::string("map ") + TitleOf(t.map).text + ", ";
  std::printf("      -> %sblock %d offset %ld, node %d at %d %d, permissions 0x%02X", where.c_str(), k,
              long(t.at - BlockStart(t.map, k)), NodeNumber(t), p.x, p.y, permissions);
  // The words follow the permission bits from 0x80 down to 0x10: 0xA0 is bits 0x80 and 0x20 and
  // prints " fwd>fwd back>fwd". The low four bits get no word and show just in the hex value.
  const char* words[] = {" fwd>fwd", " fwd>back", " back>fwd", " back>back"};
  for (int b = 0; b < 4; b++)
    if (permissions & (0x80 >> b)) std::printf("%s", words[b]);
  std::printf("\n");
}

// Asks for numbers by role, family and position, family 1 before family 0. A negative answer ends
// that role and family, and the next pair starts again at position 0. A start number 101 of family
// 1 prints as " start 1:101".
void PrintAddress(EntryRef e) {
  static const char* const roles[] = {"start", "end"};
  std::printf("    address:");
  bool any = false;
  for (int32_t role = 0; role < 2; role++)
    for (int32_t family = 1; family >= 0; family--)
      for (int32_t k = 0; k < 15; k++) {
        int32_t n = AddressNumber(e, role, family, k);
        if (n < 0) break;
        std::printf(" %s %d:%d", roles[role], family, n);
        any = true;
      }
  if (!any) std::printf(" no number");
  std::printf("\n");
}

// Runs under DumpGuard. Returning before found is set makes RunRecord report that there is no such
// record.
void PrintRecord(void* context) {
  RecordQuery* q = static_cast<RecordQuery*>(context);
  MapFile* m = q->map;
  // Must come before the narrowing to int32_t below and before StartRecords, which gets the block
  // number as it is.
  if (q->block < 1 || q->block > m->spatialCount) return;
  RecordWalk w;
  StartRecords(w, m, int32_t(q->block));
  const uint8_t* r = nullptr;
  // Records are reached by walking the block from its start, so index 2 takes three NextRecord
  // calls. A null result means the block holds fewer records.
  for (long i = 0; i <= q->index; i++)
    if (!(r = NextRecord(w))) return;
  q->found = true;
  std::printf("record %ld of block %ld: data offset %ld, %u bytes\n", q->index, q->block, long(r - m->dataStart),
              RecordLength(r));
  std::printf("kind: %u (%s), class %u, byte 10 0x%02X\n", RecordKind(r), RecordKindName(RecordKind(r)),
              RecordClass(r), r[10]);
  std::printf("cells: %u %u %u %u\n", RecordBoxMinX(r), RecordBoxMinY(r), RecordBoxMaxX(r), RecordBoxMaxY(r));
  const char* name = RecordName(r);
  std::printf("name: %s\n", name);
  std::printf("primary name: %s\n", PrimaryName(r).text);
  // A second text (a Pinset landmark's address) follows the name inside the record.
  const char* after = name + std::strlen(name) + 1;
  const char* recordEnd = reinterpret_cast<const char*>(r) + RecordLength(r);
  // The bound is tested before the byte is read, because the name may be the last thing in the
  // record.
  if (after < recordEnd && *after) {
    // A second text without a terminator is cut at the end of the record, and the precision in the
    // format keeps printf from reading past that.
    const void* nul = std::memchr(after, 0, size_t(recordEnd - after));
    int length = int((nul ? static_cast<const char*>(nul) : recordEnd) - after);
    std::printf("second text: %.*s\n", length, after);
  }
  // A Pinset landmark's own icon (the byte before its text; 0 takes the category's).
  if ((m->flags & MapKindPinset) && RecordKind(r) == 2 && GetBE16(r + 14) == 12)
    std::printf("icon: %u%s\n", r[25], r[25] ? "" : " (from the category)");
  int32_t n = RecordPointCount(r);
  std::printf("points: %d\n", n);
  // The record counts as found even without points, so RunRecord still returns 0.
  if (n == 0) return;
  int32_t i = 0;
  for (EntryRef e = FirstEntry(m, r); e; e = NextEntry(e), i++) {
    EntryInfo info = EntryInfoOf(e);
    MapPoint p = Position(e);
    std::printf("  %d: %d %d (%s", i, p.x, p.y, info.isLong ? "long" : "short");
    if (info.isLong) std::printf(", width %d, %u bytes", info.flags & EntryWidthMask, info.length);
    std::printf(")\n");
    if (info.isNode) {
      const NetworkNode& nd = info.node;
      std::printf("    node %d%s: flags 0x%02X%s, class %u%s, length %d, %u links\n", NodeNumber(e),
                  nd.hasNumber ? " (stated)" : "", nd.segmentFlags, StretchFlags(nd.segmentFlags).c_str(),
                  nd.roadClass, nd.delay ? ", delay" : "", DecodeSegmentLength(nd.storedLength), nd.linkCount);
      // Both arrays are filled in step: permissions[t] belongs to targets[t]. The number of links
      // printed above comes from the node itself, while the loop runs over the count DecodeLinks
      // returns.
      EntryRef targets[kMaxLinks];
      uint8_t permissions[kMaxLinks];
      int32_t count = DecodeLinks(e, targets, permissions);
      for (int32_t t = 0; t < count; t++) PrintTarget(targets[t], permissions[t], m);
      if (nd.segmentFlags & StretchCrossMap)
        std::printf("    join key %llu\n", static_cast<unsigned long long>(JoinKeyOf(e)));
    }
    if (info.address) PrintAddress(e);
    if (info.placeCount) {
      uint16_t places[8];
      int32_t k = EntryPlaces(e, places, 8);
      std::printf("    places:");
      for (int32_t j = 0; j < k; j++) {
        const char* pn = PlaceCategoryName(m, places[j]);
        std::printf(" %u (%s)", places[j], pn ? pn : "Unknown");
      }
      std::printf("\n");
    }
    // Ends the walk at the stated point count even if NextEntry would still give an entry.
    if (i + 1 >= n) break;
  }
}

}  // namespace

// Returns 2 for a wrong command line, 1 when the file or record can't be read, and 0 after a full
// dump.
int RunRecord(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mapdump record FILE BLOCK INDEX\n");
    return 2;
  }
  char* end1 = nullptr;
  char* end2 = nullptr;
  RecordQuery q{nullptr, std::strtol(argv[1], &end1, 10), std::strtol(argv[2], &end2, 10), false};
  // Trailing characters, as in "12x", are refused here. The upper limit of BLOCK is left to
  // PrintRecord, as the block count is known only once the map is open.
  if (*end1 || *end2 || q.index < 0) {
    std::fprintf(stderr, "BLOCK and INDEX are numbers\n");
    return 2;
  }
  std::string reason;
  q.map = DumpOpen(argv[0], reason);
  if (!q.map) {
    std::fprintf(stderr, "%s: %s\n", argv[0], reason.c_str());
    return 1;
  }
  if (!DumpGuard(PrintRecord, &q, reason)) {
    // Pushes out the part of the record already printed, so that it comes ahead of the error
    // message.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", argv[0], reason.c_str());
    return 1;
  }
  if (!q.found) {
    std::fprintf(stderr, "%s: no record %ld in block %ld (%u spatial blocks)\n", argv[0], q.index, q.block,
                 q.map->spatialCount);
    return 1;
  }
  return 0;
}
