// mapdump info: the header, the blocks and the record counts of one map.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "tools/mapdump/mapdump.h"

namespace {

// Prints the header of one map, then a line for each block after block 0, then the totals by
// record kind. RunInfo opens the map and runs PrintInfo under DumpGuard, so inconsistent data ends
// in a reason and status 1 after whatever was already printed. The block number tells the two
// sorts apart: 1 to spatialCount hold records and are walked, and those after them are typed
// blocks, told apart by their first byte.
void PrintInfo(void* context) {
  MapFile* m = static_cast<MapFile*>(context);
  uint8_t buffer[kMapHeaderSize];
  MapHeader h;
  ReadMapHeader(HeaderOf(m, buffer), h);
  uint16_t kind = m->flags & MapKindMask;
  const CatalogueEntry* e = EntryOf(m);
  std::printf("kind: %u (%s)%s\n", kind, KindName(kind), (m->flags & MapFlagJoinDedup) ? ", join de-duplication" : "");
  std::printf("version: %u\n", m->version);
  std::printf("bounds: %d %d %d %d (%d x %d map units)\n", m->minX, m->minY, m->maxX, m->maxY,
              m->maxX - m->minX, m->maxY - m->minY);
  {
    // The first view of the map, in degrees as map units count them.
    const MapViewChoice v = DefaultViewCentre(m);
    // The centre is in map units and is divided by the units in a degree: y = 5000000 prints as
    // 45.00000.
    std::printf("centre: %.5f, %.5f\n", v.y / 111111.11, v.x / 85116.05);
  }
  std::printf("title: %s\n", TitleOf(m).text);
  std::time_t created = std::time_t(e->date);
  char when[64] = "";
  std::tm tm;
  // The buffer starts empty, so a date that gmtime_r cannot convert prints as "()".
  if (gmtime_r(&created, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  std::printf("created: %u (%s)\n", e->date, when);
  std::printf("H: %u (route states %u)\n", h.highestNode, m->routeStates);
  std::printf("size: %u KB\n", e->sizeKB);
  // Block 0 is neither spatial nor typed, hence the 1 taken off: 10 blocks with 6 spatial ones
  // leave 3 typed.
  std::printf("records: %u data records, %u spatial blocks, %u typed blocks\n", m->blockCount,
              m->spatialCount, m->blockCount - 1 - m->spatialCount);

  // The map is ordered by its key, so the totals come out by rising kind code.
  std::map<uint8_t, int64_t> byKind;
  int64_t total = 0;
  for (int32_t k = 1; k <= m->spatialCount; k++) {
    BlockEntry b = BlockEntryOf(m, k);
    std::map<uint8_t, int32_t> here;
    RecordWalk w;
    StartRecords(w, m, k);
    while (const uint8_t* r = NextRecord(w)) {
      here[RecordKind(r)]++;
      byKind[RecordKind(r)]++;
      total++;
    }
    std::printf("block %d: level %u, %u records, cells %u %u %u %u, %ld bytes:", k, b.level, b.count, b.minX,
                b.minY, b.maxX, b.maxY, long(BlockEnd(m, k) - BlockStart(m, k)));
    for (auto& [kindCode, count] : here) std::printf(" %s %d", RecordKindName(kindCode), count);
    std::printf("\n");
  }
  for (int32_t k = m->spatialCount + 1; k < m->blockCount; k++) {
    const uint8_t* s = BlockStart(m, k);
    long size = long(BlockEnd(m, k) - s);
    // An empty block has no code byte, so this test must come before s[0] is read.
    if (size < 1) {
      std::printf("block %d: empty\n", k);
      continue;
    }
    uint8_t code = s[0];
    // The smallest size is the code byte plus its count: 1 + 2 bytes here and for 'u', 1 + 4 for
    // 'p'. A shorter block falls through to the last branch, which prints the code without reading
    // a count.
    if (code == 't' && size >= 3)
      std::printf("block %d: typed 't', %u place names, %ld bytes\n", k, GetBE16(s + 1), size);
    else if (code == 'p' && size >= 5)
      std::printf("block %d: typed 'p', %u postal codes, %ld bytes\n", k, GetBE32(s + 1), size);
    else if (code == 'u' && size >= 3)
      std::printf("block %d: typed 'u', %u join entries, %ld bytes\n", k, GetBE16(s + 1), size);
    else
      std::printf("block %d: typed %u, %ld bytes\n", k, code, size);
  }
  std::printf("records by kind: %lld in all", static_cast<long long>(total));
  for (auto& [kindCode, count] : byKind)
    std::printf(", %s (%u) %lld", RecordKindName(kindCode), kindCode, static_cast<long long>(count));
  std::printf("\n");
}

}  // namespace

int RunInfo(int argc, char** argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: mapdump info FILE\n");
    return 2;
  }
  std::string reason;
  MapFile* m = DumpOpen(argv[0], reason);
  if (!m) {
    std::fprintf(stderr, "%s: %s\n", argv[0], reason.c_str());
    return 1;
  }
  std::printf("file: %s\n", argv[0]);
  if (!DumpGuard(PrintInfo, m, reason)) {
    // Flushed first so that the partial report comes before the reason when both streams go to the
    // same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", argv[0], reason.c_str());
    return 1;
  }
  return 0;
}
