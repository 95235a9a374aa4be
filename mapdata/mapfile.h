// The map file container, the map header, the block table and directory, the
// framing of map records in the spatial blocks, and the typed blocks.
//
// A map file is a record database: a 78-byte file header, a list of record
// offsets, record 0 (the 271-byte map header), record 1 (the block directory)
// and the blocks. Everything is big-endian. The data area (record 1 to the end
// of the file) is read in place; every read here is checked against the
// block or the data area it belongs to, and inconsistent data ends in Fatal
// with one of the codes below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mapstring.h"

// One open map (owned by the map set's open-map list, freed by CloseMap).
struct MapFile {
  MapFile* next;              // open-map list link
  uint16_t version;
  int32_t minX, minY, maxX, maxY;  // bounds; (minX, minY) is the origin of cells and deltas
  uint16_t flags;             // kind | 0x100 | 0x200 | 0x400
  bool modified;              // a Pinset changed since it was saved
  uint32_t routeStates;       // 2 x (H + 1)
  const uint8_t* directory;   // the first BlockEntry (block 0 + 2)
  uint16_t spatialCount;      // B
  uint16_t blockCount;        // data records: the table has blockCount + 1 entries
  const uint8_t** blocks;     // the block table (heap, owned)
  const uint8_t* dataStart;   // blocks[0]
  const uint8_t* dataEnd;     // blocks[blockCount]
  uint32_t headerOffset;      // file offset of record 0
  const uint8_t* view;        // start of the file mapping when read in place, else null
  size_t viewSize;            // size of that mapping
  uint8_t* copy;              // the owned copy of the data area when copied, else null
  uint32_t copySize;
  uint32_t id;                // the handle kept in the catalogue entry's `map` while open
};

enum : uint32_t { kMapMagic = 0x003CB9C4 };
enum { kFileHeaderSize = 78, kMapHeaderSize = 271, kBlockEntrySize = 12, kRecordFrameSize = 16 };

// Internal-error codes of inconsistent map data found while walking it.
enum {
  kFatalBadRecord = 8010,    // a record that does not fit its block, or a bad record length
  kFatalBadEntry = 8011,     // a point entry that does not fit the map data
  kFatalBadName = 8012,      // a record name without its end inside the record
  kFatalBadTyped = 8013,     // a typed block whose counts do not fit the block
  kFatalBadDirectory = 8014, // a block directory entry outside the directory
};

// Map kinds (one bit of the map flags).
enum : uint16_t {
  MapKindPinset = 4,
  MapKindOverview = 8,
  MapKindPlain16 = 16,
  MapKindPlain32 = 32,
  MapKindRoutable64 = 64,
  MapKindRoutable128 = 128,
  MapKindMask = 0xFC,
  MapFlagJoinDedup = 0x100,
  MapFlagNotRoutable = 0x200,
  MapFlagLoadInMemory = 0x400,
};

// The map header as read from record 0.
struct MapHeader {
  uint32_t magic;
  uint16_t version;
  int32_t minX, minY, maxX, maxY;
  char title[30];         // NUL-terminated (a title without NUL is cut to 29 characters)
  uint32_t coordinateStep;
  uint8_t pinsetMarker;   // byte 79
  uint16_t kind;          // decided from the markers
  uint8_t joinDedup;      // byte 106
  uint8_t deviceMarker;   // byte 116
  uint32_t highestNode;   // H (byte 120)
};

// Decodes a 271-byte header (the caller has checked that it fits).
void ReadMapHeader(const uint8_t* header, MapHeader& h);
// The map kind of a header: 4, 8, 128, 64, 32 or 16 by the first marker set.
uint16_t MapKindOf(const uint8_t* header);

// One entry of the block directory (stored as 12 bytes).
struct BlockEntry {
  uint8_t level;
  uint16_t count;
  uint16_t minX, minY, maxX, maxY;  // cells of 256 units from the map's minimum corner
};
BlockEntry ReadBlockEntry(const uint8_t* p);

// Outcome of validating a file.
enum MapFileFault {
  MapFileValid = 0,
  MapFileReadError = 1,   // "Unable to read file: %s": short file, bad data area, no data area
  MapFileNotMap = 2,      // "%s is not a Quillmere Map File": bad record list, header, magic
};

// What validation learns from a file.
struct MapFileInfo {
  MapHeader header;
  uint16_t kind;
  uint16_t recordCount;   // N as stored
  uint16_t blockCount;    // data records used: N - 1, fewer when a kind 8 list ends early
  uint32_t headerOffset;  // file offset of record 0
  uint32_t created;       // file header creation time
  uint32_t dataOffset;    // file offset of record 1
  uint32_t dataSize;      // to the end of the file
  uint16_t spatialCount;  // B from the directory (valid only when the directory check passed)
};

// Checks the container and header. MapFileValid also needs N >= 2 and a sound
// data area. `offsets`, when given, receives blockCount + 1 block offsets
// relative to the data start (entry 0 = 0, the last = dataSize); it must have
// room for recordCount entries.
MapFileFault ValidateMapFile(const uint8_t* file, size_t size, MapFileInfo& info, uint32_t* offsets);
// Reads B from the directory: false when B >= blockCount or the directory
// cannot hold B entries.
bool ReadDirectory(const uint8_t* directory, uint32_t directorySize, uint16_t blockCount, uint16_t* spatialCount);

// ---------------------------------------------------------------------------
// Blocks of an open map (block numbers index the map's block table).

// The block k with blocks[k] <= address < blocks[k + 1], by bisection; -1 when
// the address lies before block 1 or at or past the end of the data.
int32_t BlockOf(const MapFile* map, const uint8_t* address);
// The start of the record of a spatial block that holds the address; null when
// the address lies in no spatial block's record.
const uint8_t* RecordAt(const MapFile* map, const uint8_t* address);

inline int32_t SpatialBlockCount(const MapFile* map) { return map->spatialCount; }
BlockEntry BlockEntryOf(const MapFile* map, int32_t block);  // block 1..B
const uint8_t* BlockStart(const MapFile* map, int32_t block);
const uint8_t* BlockEnd(const MapFile* map, int32_t block);

// The block test: the cell box widened by margin m contains (x, y), edges included.
bool BlockContains(const MapFile* map, const BlockEntry& b, int32_t x, int32_t y, int32_t margin);
// The record test: the same with strict comparisons at both ends.
bool RecordContains(const MapFile* map, const uint8_t* record, int32_t x, int32_t y, int32_t margin);

// Walking the records of one spatial block:
//   RecordWalk w; StartRecords(w, map, k);
//   while (const uint8_t* r = NextRecord(w)) ...
// Fatal(kFatalBadRecord) when a record does not fit the block.
struct RecordWalk {
  const MapFile* map;
  const uint8_t* at;
  const uint8_t* end;
  int32_t left;
};
void StartRecords(RecordWalk& w, const MapFile* map, int32_t block);
const uint8_t* NextRecord(RecordWalk& w);

// Walking every record of a map in block order.
struct MapWalk {
  const MapFile* map;
  int32_t block;  // current spatial block
  RecordWalk records;
};
void StartMapWalk(MapWalk& w, const MapFile* map);
const uint8_t* NextMapRecord(MapWalk& w);

// Typed blocks: each block after the spatial ones whose first byte equals the
// code, as a pointer to the byte after the code. `block` starts at 0.
//   int32_t k = 0; while (const uint8_t* body = NextTypedBlock(map, 't', k, &end)) ...
const uint8_t* NextTypedBlock(const MapFile* map, uint8_t code, int32_t& block, const uint8_t** end);

// ---------------------------------------------------------------------------
// Record frame fields.
inline uint16_t RecordLength(const uint8_t* r) { return GetBE16(r); }
inline uint8_t RecordClass(const uint8_t* r) { return r[10] & 7; }
inline uint8_t RecordKind(const uint8_t* r) { return r[11]; }
inline uint16_t RecordPointCount(const uint8_t* r) { return GetBE16(r + 12); }
inline uint16_t RecordBoxMinX(const uint8_t* r) { return GetBE16(r + 2); }
inline uint16_t RecordBoxMinY(const uint8_t* r) { return GetBE16(r + 4); }
inline uint16_t RecordBoxMaxX(const uint8_t* r) { return GetBE16(r + 6); }
inline uint16_t RecordBoxMaxY(const uint8_t* r) { return GetBE16(r + 8); }
// The record's size as an area: the larger side of its cell box, times 256.
int32_t RecordAreaSize(const uint8_t* r);
// The name text of a record (checked: it ends inside the record, else
// Fatal(kFatalBadName)). Parts are separated by "|".
const char* RecordName(const uint8_t* r);
// The primary name (to the first "|") and the other names (after it).
MapString PrimaryName(const uint8_t* r);
MapString OtherNames(const uint8_t* r);

// Place categories: the names of all "t" blocks in block order, from index 0.
// Null when the index is past the last name.
const char* PlaceCategoryName(const MapFile* map, int32_t index);
int32_t PlaceCategoryCount(const MapFile* map);

// The first "p" block's entries: count and the 20-byte entries (null when the
// map has none).
const uint8_t* PostalTable(const MapFile* map, uint32_t* count);

