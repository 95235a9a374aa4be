// The map file container, header, block table, record frames and typed blocks.
#include "mapdata/mapfile.h"

#include <cstring>

#include "core/fatal.h"

// Reads the map container: a header record, a list of record offsets and a data area cut into
// blocks. ValidateMapFile and ReadDirectory check the offsets and the directory, and the lookups
// and walks below rely on a block table in that form. Block 0 is the directory, blocks 1 to
// spatialCount hold counted records, and later blocks start with a code byte. Record walks go
// through NextRecord, which checks each length; broken records, names or typed blocks end in
// Fatal, while a bad file gives an error value.
void ReadMapHeader(const uint8_t* p, MapHeader& h) {
  h.magic = GetBE32(p);
  h.version = GetBE16(p + 4);
  h.minX = int32_t(GetBE32(p + 6));
  h.minY = int32_t(GetBE32(p + 10));
  h.maxX = int32_t(GetBE32(p + 14));
  h.maxY = int32_t(GetBE32(p + 18));
  memcpy(h.title, p + 30, 29);
  h.title[29] = 0;
  h.coordinateStep = GetBE32(p + 72);
  h.pinsetMarker = p[79];
  h.kind = MapKindOf(p);
  h.joinDedup = p[106];
  h.deviceMarker = p[116];
  h.highestNode = GetBE32(p + 120);
}

// The marker bytes are tested in a fixed order and the first one set wins; with none set the kind
// is MapKindPlain16.
uint16_t MapKindOf(const uint8_t* p) {
  if (p[79]) return MapKindPinset;
  if (p[98]) return MapKindOverview;
  if (p[99]) return MapKindRoutable128;
  if (p[95]) return MapKindRoutable64;
  if (p[80]) return MapKindPlain32;
  return MapKindPlain16;
}

// The box is in units of 256 from the map's corner. Byte 1 is not read.
BlockEntry ReadBlockEntry(const uint8_t* p) {
  BlockEntry b;
  b.level = p[0];
  b.count = GetBE16(p + 2);
  b.minX = GetBE16(p + 4);
  b.minY = GetBE16(p + 6);
  b.maxX = GetBE16(p + 8);
  b.maxY = GetBE16(p + 10);
  return b;
}

// When offsets is given it needs room for as many entries as the file has records. A file of 3
// records has blocks 0 and 1, and offsets becomes 0, the start of block 1 and the data size.
MapFileFault ValidateMapFile(const uint8_t* file, size_t size, MapFileInfo& info, uint32_t* offsets) {
  memset(&info, 0, sizeof info);
  if (size < kFileHeaderSize) return MapFileReadError;
  if (size > 0xFFFFFFFFu) return MapFileReadError;
  uint32_t n = GetBE16(file + 76);
  info.recordCount = uint16_t(n);
  info.created = GetBE32(file + 36);
  if (n < 1 || uint64_t(kFileHeaderSize) + 8ull * n + 2 > size) return MapFileNotMap;
  uint32_t headerAt = GetBE32(file + kFileHeaderSize);
  if (uint64_t(headerAt) + kMapHeaderSize > size) return MapFileNotMap;
  if (GetBE32(file + headerAt) != kMapMagic) return MapFileNotMap;
  info.headerOffset = headerAt;
  ReadMapHeader(file + headerAt, info.header);
  info.kind = info.header.kind;
  if (n < 2) return MapFileReadError;  // no data area
  uint32_t data = GetBE32(file + kFileHeaderSize + 8);
  if (data >= size) return MapFileReadError;
  info.dataOffset = data;
  info.dataSize = uint32_t(size - data);
  // Block table: record k + 1 starts block k; the end of the file closes it.
  uint16_t used = uint16_t(n - 1);
  uint32_t previous = 0;
  if (offsets) offsets[0] = 0;
  for (uint32_t i = 2; i < n; i++) {
    uint32_t at = GetBE32(file + kFileHeaderSize + 8 * i);
    uint32_t rel = at - data;
    // The subtraction above wraps when the offset lies before the data, so this test must come
    // before rel is used.
    if (at < data) return MapFileReadError;
    // In an overview map a record that starts at the end of the file closes the table early. If
    // record 4 does so, blocks 0 to 2 remain and offsets[3] is the data size.
    if (info.kind == MapKindOverview && i >= 3 && rel == info.dataSize) {
      used = uint16_t(i - 1);
      break;
    }
    // A block that ends before it starts would make the table unsearchable.
    if (rel >= info.dataSize || rel < previous) return MapFileReadError;
    // Equal offsets pass the test above and give an empty block.
    if (offsets) offsets[i - 1] = rel;
    previous = rel;
  }
  if (offsets) offsets[used] = info.dataSize;
  info.blockCount = used;
  return MapFileValid;
}

bool ReadDirectory(const uint8_t* directory, uint32_t directorySize, uint16_t blockCount, uint16_t* spatialCount) {
  if (directorySize < 2) return false;
  uint16_t b = GetBE16(directory);
  // Block 0 is the directory itself, so at most blockCount - 1 blocks can have entries. An empty
  // Pinset has b = 0 and blockCount 1.
  if (b >= blockCount) return false;
  if (2u + uint32_t(kBlockEntrySize) * b > directorySize) return false;
  *spatialCount = b;
  return true;
}

// ---------------------------------------------------------------------------

int32_t BlockOf(const MapFile* map, const uint8_t* address) {
  if (!map->blocks || map->blockCount < 2) return -1;
  if (address < map->blocks[1] || address >= map->dataEnd) return -1;
  // Binary search over ascending starts. Where empty blocks share a start, the last one wins,
  // which is the block that holds the bytes: with starts 100 and 100 and the end at 300, address
  // 150 gives block 2.
  int32_t lo = 1, hi = map->blockCount;  // blocks[lo] <= address < blocks[hi]
  while (hi - lo > 1) {
    int32_t mid = (lo + hi) / 2;
    if (map->blocks[mid] <= address)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// Accepts an address anywhere inside a record. Records lie end to end, so the first one ending
// past the address holds it: with lengths 40 and 60, offset 45 gives the second. Unused space
// after the last record gives null.
const uint8_t* RecordAt(const MapFile* map, const uint8_t* address) {
  int32_t k = BlockOf(map, address);
  if (k < 1 || k > map->spatialCount) return nullptr;
  RecordWalk w;
  StartRecords(w, map, k);
  while (const uint8_t* r = NextRecord(w))
    if (r + RecordLength(r) > address) return r;
  return nullptr;
}

// Entries start with block 1; block 0 has none.
BlockEntry BlockEntryOf(const MapFile* map, int32_t block) {
  return ReadBlockEntry(map->directory + kBlockEntrySize * (block - 1));
}

const uint8_t* BlockStart(const MapFile* map, int32_t block) { return map->blocks[block]; }
// Works for the last block too, because the table has a closing entry.
const uint8_t* BlockEnd(const MapFile* map, int32_t block) { return map->blocks[block + 1]; }

// Edges count as inside. With minX 2, maxX 4 and margin 10, dx may run from 502 to 1034.
bool BlockContains(const MapFile* map, const BlockEntry& b, int32_t x, int32_t y, int32_t margin) {
  int64_t dx = int64_t(x) - map->minX, dy = int64_t(y) - map->minY;
  return dx + margin >= int64_t(b.minX) * 256 && dx <= margin + int64_t(b.maxX) * 256 &&
         dy + margin >= int64_t(b.minY) * 256 && dy <= margin + int64_t(b.maxY) * 256;
}

// Edges are outside here, unlike in BlockContains. A landmark's box has equal corners, so it is
// hit only with a margin: at cell 3 and margin 10, dx must lie from 759 to 777.
bool RecordContains(const MapFile* map, const uint8_t* r, int32_t x, int32_t y, int32_t margin) {
  int64_t dx = int64_t(x) - map->minX, dy = int64_t(y) - map->minY;
  return dx + margin > int64_t(RecordBoxMinX(r)) * 256 && dx < margin + int64_t(RecordBoxMaxX(r)) * 256 &&
         dy + margin > int64_t(RecordBoxMinY(r)) * 256 && dy < margin + int64_t(RecordBoxMaxY(r)) * 256;
}

void StartRecords(RecordWalk& w, const MapFile* map, int32_t block) {
  w.map = map;
  w.at = map->blocks[block];
  w.end = map->blocks[block + 1];
  w.left = BlockEntryOf(map, block).count;
}

// Stops after the counted records even when bytes remain in the block. The frame must fit before
// the length is read, and the length must fit before the walk moves on.
const uint8_t* NextRecord(RecordWalk& w) {
  if (w.left <= 0) return nullptr;
  const uint8_t* r = w.at;
  if (w.end - r < kRecordFrameSize) Fatal(kFatalBadRecord);
  uint16_t len = RecordLength(r);
  if (len < kRecordFrameSize || len > w.end - r) Fatal(kFatalBadRecord);
  w.at = r + len;
  w.left--;
  return r;
}

// With left at 0 the first NextRecord returns null before it looks at the unset addresses, and the
// walk then enters block 1.
void StartMapWalk(MapWalk& w, const MapFile* map) {
  w.map = map;
  w.block = 0;
  w.records.left = 0;
}

const uint8_t* NextMapRecord(MapWalk& w) {
  for (;;) {
    if (const uint8_t* r = NextRecord(w.records)) return r;
    if (w.block >= w.map->spatialCount) return nullptr;
    w.block++;
    StartRecords(w.records, w.map, w.block);
  }
}

// block is the caller's cursor: start it at 0 and pass it back unchanged for the next match. With
// spatialCount 3 and blockCount 6, blocks 4 and 5 are looked at. The result points behind the code
// byte.
const uint8_t* NextTypedBlock(const MapFile* map, uint8_t code, int32_t& block, const uint8_t** end) {
  if (block <= map->spatialCount) block = map->spatialCount + 1;
  for (; block < map->blockCount; block++) {
    const uint8_t* s = map->blocks[block];
    const uint8_t* e = map->blocks[block + 1];
    if (e > s && s[0] == code) {
      block++;
      if (end) *end = e;
      return s + 1;
    }
  }
  return nullptr;
}

// The longer side in map units: a box 4 cells wide and 2 high gives 1024, a point 0.
int32_t RecordAreaSize(const uint8_t* r) {
  int32_t w = int32_t(RecordBoxMaxX(r)) - RecordBoxMinX(r);
  int32_t h = int32_t(RecordBoxMaxY(r)) - RecordBoxMinY(r);
  return (w > h ? w : h) * 256;
}

const char* RecordName(const uint8_t* r) {
  uint32_t len = RecordLength(r);
  uint32_t at = 14u + GetBE16(r + 14);
  // The start is tested first, since len - at is unsigned and would wrap.
  if (at >= len || !memchr(r + at, 0, len - at)) Fatal(kFatalBadName);
  return reinterpret_cast<const char*>(r + at);
}

MapString PrimaryName(const uint8_t* r) {
  const char* name = RecordName(r);
  const char* bar = strchr(name, '|');
  MapString s;
  if (bar)
    s.Assign(name, int32_t(bar - name));
  else
    s.Assign(name);
  return s;
}

MapString OtherNames(const uint8_t* r) {
  const char* name = RecordName(r);
  const char* bar = strchr(name, '|');
  return MapString(bar ? bar + 1 : "");
}

// Steps over `count` NUL-terminated names in [p, end); null when they do not fit.
static const uint8_t* SkipNames(const uint8_t* p, const uint8_t* end, uint32_t count) {
  while (count--) {
    const void* z = memchr(p, 0, size_t(end - p));
    if (!z) return nullptr;
    p = static_cast<const uint8_t*>(z) + 1;
  }
  return p;
}

const char* PlaceCategoryName(const MapFile* map, int32_t index) {
  if (index < 0) return nullptr;
  int32_t k = 0;
  const uint8_t* end;
  while (const uint8_t* body = NextTypedBlock(map, 't', k, &end)) {
    if (end - body < 2) Fatal(kFatalBadTyped);
    int32_t count = GetBE16(body);
    // The index runs on through the blocks: with 5 names in the first and 3 in the second, index 6
    // is name 1 of the second.
    if (index >= count) {
      index -= count;
      continue;
    }
    const uint8_t* p = SkipNames(body + 2, end, uint32_t(index));
    // Skipping may end exactly at the block's end, so the name itself still needs its NUL.
    if (!p || !memchr(p, 0, size_t(end - p))) Fatal(kFatalBadTyped);
    return reinterpret_cast<const char*>(p);
  }
  return nullptr;
}

int32_t PlaceCategoryCount(const MapFile* map) {
  int32_t k = 0, total = 0;
  const uint8_t* end;
  while (const uint8_t* body = NextTypedBlock(map, 't', k, &end)) {
    if (end - body < 2) Fatal(kFatalBadTyped);
    total += GetBE16(body);
  }
  return total;
}

// Uses only the first such block: a 4-byte count, then entries of 20 bytes. Three entries need 64
// bytes after the code byte; the product is 64-bit so that a huge count cannot wrap.
const uint8_t* PostalTable(const MapFile* map, uint32_t* count) {
  int32_t k = 0;
  const uint8_t* end;
  const uint8_t* body = NextTypedBlock(map, 'p', k, &end);
  if (!body) {
    *count = 0;
    return nullptr;
  }
  if (end - body < 4) Fatal(kFatalBadTyped);
  uint32_t n = GetBE32(body);
  if (uint64_t(n) * 20 > uint64_t(end - body - 4)) Fatal(kFatalBadTyped);
  *count = n;
  return body + 4;
}
