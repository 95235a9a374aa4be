// Pinsets: creating, finding, editing, saving and converting landmark files.
#include "landmarks/pinset.h"

#include <cstring>
#include <vector>

#include "core/fatal.h"
#include "core/files.h"
#include "landmarks/favorites.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "platform/base/clock.h"

// Keeps the user's landmarks as records packed into 1024-byte pages behind a block directory, and
// edits that data in memory. MakeLandmark builds a record relative to one map's corner, and
// AddLandmark copies it into a page of that map, growing the data by a page when none has room. An
// edit keeps the page's directory entry, the offsets of favorites and the cached page use in step,
// then marks the map modified. SavePinset turns the data in memory into a whole file; creating an
// empty Pinset and converting an old one use the same image builder.
const char textEnterLocationName[] = "Please enter a location name";
const char textFileExists[] = "The file: '%s' already exists.";
const char textUnableToConvert[] = "Unable to convert: %s";
const char textPinsetsFull[] =
    "No room for a new Pinset: Landmarks1.mlp to Landmarks9.mlp all exist. Move landmarks into them or delete one.";

PinsetHooks pinsetHooks;

namespace {

const char kPinsetPrefix[] = "Pinset-";

// The writable byte of the map's own copy at a data address.
uint8_t* Writable(MapFile* map, const uint8_t* address) {
  // The block table holds const addresses; edits go through the map's own copy at the same offset.
  // A map without a copy, or an address outside its data, ends here.
  if (!map->copy || address < map->dataStart || address > map->dataEnd) Fatal(kFatalPinsetLayout);
  return map->copy + (address - map->dataStart);
}

// Whether block k of the map is a page of exactly 1024 bytes.
bool IsPage(const MapFile* map, int32_t k) {
  return k >= 1 && k <= map->spatialCount && BlockEnd(map, k) - BlockStart(map, k) == kPinsetPageSize;
}

// The bytes the records of page k take (its BlockEntry count of records);
// internal error 3545 when they do not fit the page.
int32_t PageUsed(const MapFile* map, int32_t k) {
  const uint8_t* start = BlockStart(map, k);
  const int32_t size = int32_t(BlockEnd(map, k) - start);
  const int32_t count = BlockEntryOf(map, k).count;
  int32_t used = 0;
  for (int32_t i = 0; i < count; i++) {
    // The two length bytes must lie in the page before they are read. The minimum length keeps the
    // walk advancing, so callers may step by the stored lengths afterwards.
    if (used + 2 > size) Fatal(kFatalBadPinsetPage);
    const int32_t length = GetBE16(start + used);
    if (length < kRecordFrameSize || used + length > size) Fatal(kFatalBadPinsetPage);
    used += length;
  }
  return used;
}

// The bytes used of each page of the Pinset edited last, so that adding many
// landmarks does not walk every page's records each time. Known for one open
// map (by its handle and data address); -1 for a page not yet walked.
struct PageUse {
  uint32_t id = 0;
  const uint8_t* data = nullptr;
  std::vector<int32_t> used;
} pageUse;

// Gives the cached use of page k and walks the page only while the value is -1. Another map, a new
// data address or a changed page count drops the whole cache first. The result is a reference so
// that an editor can store the new figure through it.
int32_t& UseOf(const MapFile* map, int32_t k) {
  if (pageUse.id != map->id || pageUse.data != map->dataStart ||
      pageUse.used.size() != size_t(map->spatialCount)) {
    pageUse.id = map->id;
    pageUse.data = map->dataStart;
    pageUse.used.assign(size_t(map->spatialCount), -1);
  }
  int32_t& u = pageUse.used[size_t(k - 1)];
  if (u < 0) u = PageUsed(map, k);
  return u;
}

// Recomputes page k's BlockEntry from its records.
void RecomputeEntry(MapFile* map, int32_t k) {
  // The entry's count must already be the new one, since it decides how many records are walked.
  const uint8_t* start = BlockStart(map, k);
  const int32_t count = BlockEntryOf(map, k).count;
  // An empty page keeps level 3 and an all-zero box.
  int32_t level = 3;
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t at = 0;
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* r = start + at;
    const uint32_t rx0 = RecordBoxMinX(r), ry0 = RecordBoxMinY(r);
    // Record boxes name cells of 256 units; one is added so that the page's box covers the whole
    // last cell. A landmark 0x3FFFFF units from the corner lies in cell 16383, and its page's box
    // runs from 16383 to 16384.
    const uint32_t rx1 = uint32_t(RecordBoxMaxX(r)) + 1, ry1 = uint32_t(RecordBoxMaxY(r)) + 1;
    if (i == 0) {
      x0 = rx0; y0 = ry0; x1 = rx1; y1 = ry1;
    } else {
      if (rx0 < x0) x0 = rx0;
      if (ry0 < y0) y0 = ry0;
      if (rx1 > x1) x1 = rx1;
      if (ry1 > y1) y1 = ry1;
    }
    // The page takes the lowest class among its records: one of class 1 among several of class 3
    // makes it 1.
    if (RecordClass(r) < level) level = RecordClass(r);
    at += GetBE16(r);
  }
  uint8_t* e = Writable(map, map->directory + size_t(k - 1) * kBlockEntrySize);
  e[0] = uint8_t(level);
  e[1] = 0;
  PutBE16(e + 2, uint32_t(count));
  // The added one can pass 16 bits: cell 65535 gives 65536, which is stored as 0xFFFF.
  PutBE16(e + 4, x0 > 0xFFFF ? 0xFFFF : x0);
  PutBE16(e + 6, y0 > 0xFFFF ? 0xFFFF : y0);
  PutBE16(e + 8, x1 > 0xFFFF ? 0xFFFF : x1);
  PutBE16(e + 10, y1 > 0xFFFF ? 0xFFFF : y1);
}

// Ends each edit. The modified mark is what SaveModifiedPinsets looks for; this function itself
// writes no file.
void Changed(MapFile* map) {
  map->modified = true;
  TellMapHolders(map);
  if (placeCategoriesResetHook) placeCategoriesResetHook();
  if (pinsetHooks.changed) pinsetHooks.changed(map);
}

// Grows the Pinset by one empty page at its end.
void GrowPinset(MapFile* map) {
  // Only the exact layout may grow: the directory and B pages, all in the map's own copy. B must
  // stay below 0xFFFE because the new blockCount, B + 2, is kept in 16 bits.
  const int32_t B = map->spatialCount;
  const uint32_t size = uint32_t(map->dataEnd - map->dataStart);
  if (!map->copy || map->copySize != size || size != 2 + 1036u * uint32_t(B) || map->blockCount != B + 1 ||
      B >= 0xFFFE)
    Fatal(kFatalPinsetLayout);
  for (int32_t k = 1; k <= B; k++)
    if (!IsPage(map, k)) Fatal(kFatalPinsetLayout);
  const uint32_t newSize = size + 1036;
  // Zeroed memory makes the new page and its directory entry empty, with no records counted.
  uint8_t* data = static_cast<uint8_t*>(AllocateZeroed(newSize));
  PutBE16(data, uint32_t(B + 1));
  memcpy(data + 2, map->copy + 2, size_t(B) * kBlockEntrySize);
  // One more 12-byte entry pushes the pages 12 bytes further from the data start. With B = 1 the
  // size goes from 1038 to 2074, page 1 moves from offset 14 to 26 and the new page starts at
  // 1050.
  const uint32_t pagesAt = 2 + uint32_t(B + 1) * kBlockEntrySize;
  memcpy(data + pagesAt, map->copy + 2 + size_t(B) * kBlockEntrySize, size_t(B) * kPinsetPageSize);
  // B + 3 entries: the directory, B + 1 pages and the address that closes the last page.
  const uint8_t** blocks = static_cast<const uint8_t**>(Allocate(size_t(B + 3) * sizeof(uint8_t*)));
  blocks[0] = data;
  for (int32_t k = 1; k <= B + 1; k++) blocks[k] = data + pagesAt + size_t(k - 1) * kPinsetPageSize;
  blocks[B + 2] = data + newSize;
  // Addresses into the old data end here, so block starts must be looked up again after growing.
  FreeBlock(map->copy);
  FreeBlock(const_cast<uint8_t**>(map->blocks));
  map->copy = data;
  map->copySize = newSize;
  map->blocks = blocks;
  map->blockCount = uint16_t(B + 2);
  map->spatialCount = uint16_t(B + 1);
  map->dataStart = data;
  map->dataEnd = data + newSize;
  map->directory = data + 2;
  // The records did not change, so their known use carries over to the new address; otherwise
  // UseOf would drop it and walk the pages again.
  if (pageUse.id == map->id && pageUse.used.size() == size_t(B)) {
    pageUse.data = data;
    pageUse.used.push_back(0);
  }
  TellMapHolders(map);
  // Favorites are kept as offsets from the data start, so those of this map move by the same 12
  // bytes as the pages.
  AdjustFavorites(map, nullptr, kBlockEntrySize);
}

// Text cut to at most max characters.
void AppendCut(MapString& out, const char* text, int32_t length, int32_t max) {
  if (length > max) length = max;
  MapString part;
  part.Assign(text, length);
  out += part;
}

// The file header and header record of a Pinset around a data area.
void PutHeaders(uint8_t* out, const char* baseName, uint32_t created, const MapFile* map, int32_t N) {
  const uint32_t headerAt = kFileHeaderSize + 8u * uint32_t(N) + 2;
  MapString title(kPinsetPrefix);
  title += baseName;
  // The image is zeroed, so stopping at 31 characters leaves an ending NUL. The prefix takes 7,
  // which leaves 24 for the base name here and 22 in the header title below.
  strncpy(reinterpret_cast<char*>(out), title.text, 31);
  PutBE32(out + 36, created);
  PutBE32(out + 40, created);
  memcpy(out + 62, "PPC", 4);
  PutBE16(out + 76, uint32_t(N));
  uint8_t* h = out + headerAt;
  PutBE32(h, kMapMagic);
  PutBE16(h + 4, kPinsetVersion);
  PutBE32(h + 6, uint32_t(map->minX));
  PutBE32(h + 10, uint32_t(map->minY));
  PutBE32(h + 14, uint32_t(map->maxX));
  PutBE32(h + 18, uint32_t(map->maxY));
  strncpy(reinterpret_cast<char*>(h + 30), title.text, 29);
  PutBE32(h + 72, 1);
  h[77] = 1;
  // This byte makes MapKindOf report a Pinset, whatever the other marker bytes say.
  h[79] = 1;
  strncpy(reinterpret_cast<char*>(h + 100), baseName, 9);
  memcpy(h + 246, "PPC", 4);
}

}  // namespace

bool IsPinset(const MapFile* map) { return map && (map->flags & MapKindPinset) != 0; }

void InstallPinsets() { convertOldPinsetHook = ConvertOldPinset; }

// ---------------------------------------------------------------------------
// The file.

uint8_t* BuildPinsetImage(const MapFile* map, const char* path, uint32_t created, uint32_t* size) {
  // Record 0 is the header and record k + 1 is block k, so an empty Pinset, which has only its
  // directory, has two records.
  const int32_t N = map->blockCount + 1;
  const uint32_t headerAt = kFileHeaderSize + 8u * uint32_t(N) + 2;
  const uint32_t dataAt = headerAt + kMapHeaderSize;
  const uint32_t dataSize = uint32_t(map->dataEnd - map->dataStart);
  const uint32_t total = dataAt + dataSize;
  uint8_t* out = static_cast<uint8_t*>(AllocateZeroed(total));
  MapString base = BaseNameOf(path);
  PutHeaders(out, base.text, created, map, N);
  PutBE32(out + kFileHeaderSize, headerAt);
  // The closing entry of the block table is not written, as ValidateMapFile takes the end of the
  // file for it.
  for (int32_t k = 0; k < map->blockCount; k++)
    PutBE32(out + kFileHeaderSize + 8 * size_t(k + 1), dataAt + uint32_t(map->blocks[k] - map->dataStart));
  if (dataSize) memcpy(out + dataAt, map->dataStart, dataSize);
  *size = total;
  return out;
}

// The creation time written comes from the catalogue entry, so a save does not give the file a new
// one.
bool SavePinset(MapFile* map) {
  const int32_t index = IndexOfMap(map);
  if (index < 0) Fatal(kFatalPinsetNoEntry);
  const char* path = catalogue.paths[index];
  uint32_t size = 0;
  uint8_t* image = BuildPinsetImage(map, path, catalogue.entries[index].date, &size);
  const bool ok = WriteWholeFile(path, image, size);
  FreeBlock(image);
  // A Pinset that could not be written stays modified, so that the next
  // save (the next edit, or the end of the program) tries again.
  map->modified = !ok;
  // Rounded to the nearest KB: 1535 bytes count as 1, 1536 as 2.
  if (ok) catalogue.entries[index].sizeKB = uint16_t((size + 512) / 1024);
  return ok;
}

// A failed write does not stop the loop; that map stays modified and the others still get their
// turn.
void SaveModifiedPinsets() {
  for (MapFile* m = openMaps; m; m = m->next)
    if (IsPinset(m) && m->modified) SavePinset(m);
}

// Writes an empty file first, then catalogues it and opens it from disk like an existing map.
MapFile* CreatePinset(const char* path, int32_t x, int32_t y) {
  if (FileExists(path)) {
    ShowInfoWith(textFileExists, path);
    return nullptr;
  }
  // The new Pinset's image: no pages, the directory holds only B = 0.
  uint8_t directory[2] = {0, 0};
  const uint8_t* blocks[2] = {directory, directory + 2};
  // Holds just the fields BuildPinsetImage reads. It points to arrays on the stack, so it must not
  // outlive this call.
  MapFile shape;
  memset(&shape, 0, sizeof shape);
  shape.minX = int32_t(int64_t(x) - kPinsetHalfSpan);
  shape.minY = int32_t(int64_t(y) - kPinsetHalfSpan);
  shape.maxX = int32_t(int64_t(x) + kPinsetHalfSpan);
  shape.maxY = int32_t(int64_t(y) + kPinsetHalfSpan);
  shape.blockCount = 1;
  shape.blocks = blocks;
  shape.dataStart = directory;
  shape.dataEnd = directory + 2;
  const uint32_t now = uint32_t(platform::LocalSeconds());
  uint32_t size = 0;
  uint8_t* image = BuildPinsetImage(&shape, path, now, &size);
  const bool written = WriteWholeFile(path, image, size);
  FreeBlock(image);
  if (!written) return nullptr;
  int32_t index = FindEntry(path, true);
  if (index < 0) return nullptr;
  CatalogueEntry& e = catalogue.entries[index];
  e.flags = kPinsetFlags;
  // The same time as in the file's header, so that the entry and the file agree.
  e.date = now;
  e.minX = shape.minX;
  e.minY = shape.minY;
  e.maxX = shape.maxX;
  e.maxY = shape.maxY;
  e.present = 1;
  MapFile* map = OpenMap(catalogue.paths[index]);
  AssignGroups();
  return map;
}

// Tries the open Pinsets, then the catalogue, then a new file. The test is strict, so a point
// exactly on an edge is not inside.
MapFile* FindPinsetFor(int32_t x, int32_t y) {
  auto inside = [x, y](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return x0 < x && x < x1 && y0 < y && y < y1;
  };
  for (MapFile* m = openMaps; m; m = m->next)
    if (IsPinset(m) && inside(m->minX, m->minY, m->maxX, m->maxY)) return m;
  EnsureScanned();
  for (int32_t i = 0; i < catalogue.count; i++) {
    const CatalogueEntry& e = catalogue.entries[i];
    if (!(e.flags & MapKindPinset) || MapOfEntry(e) || !inside(e.minX, e.minY, e.maxX, e.maxY)) continue;
    MapString path(catalogue.paths[i]);
    if (MapFile* m = OpenMap(path.text)) {
      // The entry's flags are checked against the opened map; one of another kind is closed again
      // and the search goes on.
      if (IsPinset(m)) return m;
      CloseMap(m);
    }
  }
  MapString folder = ProgramFolder();
  for (int32_t n = 1; n <= 9; n++) {
    MapString path = folder + "Landmarks";
    path.AppendNumber(n);
    path += ".mlp";
    // A name in use is passed over even when that file is a Pinset for another place. The first
    // free number settles the result: if creating it fails, the next is not tried.
    if (FileExists(path.text)) continue;
    return CreatePinset(path.text, x, y);
  }
  ShowInfo(textPinsetsFull);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Landmark records.

uint8_t* MakeLandmark(const MapFile* map, int32_t x, int32_t y, const char* text, const char* address,
                      int32_t detailClass, int32_t icon) {
  // The text's fields cut to their lengths, at most five, "|" between them.
  MapString t;
  // Null text becomes one empty category. Missing fields are not padded, and text after the fifth
  // field is dropped.
  const char* p = text ? text : "";
  for (int32_t field = 0; field < 5; field++) {
    const char* bar = strchr(p, '|');
    const int32_t length = bar ? int32_t(bar - p) : int32_t(strlen(p));
    if (field) t.AppendBar();
    AppendCut(t, p, length, field == 0 ? kLandmarkCategoryMax : kLandmarkFieldMax);
    if (!bar) break;
    p = bar + 1;
  }
  MapString a;
  if (address) AppendCut(a, address, int32_t(strlen(address)), kLandmarkAddressMax);
  const int32_t n = t.Length(), m = a.Length();
  // The 28 bytes include both NULs. At full length the texts take 25 + 4 x 40 + 4 bars = 189 and
  // 100, so a record has at most 317 bytes and fits an empty page.
  const int32_t length = kLandmarkFrame + n + m;
  uint8_t* r = static_cast<uint8_t*>(AllocateZeroed(size_t(length)));
  const int64_t dx = int64_t(x) - map->minX, dy = int64_t(y) - map->minY;
  // The box counts cells of 256 units from the map's corner, with both its corners equal for a
  // point: dx 1000 gives cell 3. A negative offset is put in cell 0.
  const uint32_t cx = uint32_t(dx < 0 ? 0 : dx >> 8), cy = uint32_t(dy < 0 ? 0 : dy >> 8);
  PutBE16(r, uint32_t(length));
  PutBE16(r + 2, cx);
  PutBE16(r + 4, cy);
  PutBE16(r + 6, cx);
  PutBE16(r + 8, cy);
  // The low three bits hold the detail class: class 3 gives 0x2B, class 1 gives 0x29.
  r[10] = uint8_t((detailClass & 7) | 0x28);
  r[11] = 2;
  PutBE16(r + 12, 1);
  // RecordName adds this to 14 to find the text: 14 + 12 = 26.
  PutBE16(r + 14, 12);
  r[16] = 0xA3;
  r[17] = 9;
  r[18] = 0;
  // 0x800000 is added so that a negative offset still fits an unsigned 24-bit field. Inside a new
  // Pinset's bounds dx reaches at most 0x7FFFFE, stored as 0xFFFFFE.
  PutBE24(r + 19, uint32_t(dx + 0x800000));
  PutBE24(r + 22, uint32_t(dy + 0x800000));
  r[25] = uint8_t(icon);
  memcpy(r + 26, t.text, size_t(n) + 1);
  memcpy(r + 27 + n, a.text, size_t(m) + 1);
  return r;
}

// Searches from the first page, so room left by RemoveLandmark is used before the data grows. The
// record must not lie in this map's own data, because growing frees that memory before the copy.
// The returned address holds until the map grows or an earlier record of the page is removed.
const uint8_t* AddLandmark(MapFile* map, const uint8_t* record) {
  const int32_t L = RecordLength(record);
  if (!IsPinset(map) || L < kRecordFrameSize || L > kPinsetPageSize) Fatal(kFatalPinsetLayout);
  int32_t page = 0, used = 0;
  for (int32_t k = 1; k <= map->spatialCount && !page; k++) {
    if (!IsPage(map, k)) Fatal(kFatalPinsetLayout);
    const int32_t u = UseOf(map, k);
    // A page with 900 bytes used takes a record of 124 but not one of 125.
    if (u + L <= kPinsetPageSize) {
      page = k;
      used = u;
    }
  }
  if (!page) {
    GrowPinset(map);
    page = map->spatialCount;
    used = 0;
  }
  uint8_t* at = Writable(map, BlockStart(map, page) + used);
  memcpy(at, record, size_t(L));
  uint8_t* e = Writable(map, map->directory + size_t(page - 1) * kBlockEntrySize);
  // Record and count must both be in place before RecomputeEntry walks the page.
  PutBE16(e + 2, uint32_t(GetBE16(e + 2) + 1));
  RecomputeEntry(map, page);
  UseOf(map, page) = used + L;
  Changed(map);
  return at;
}

// Moves the later records of the page down by the record's length L and clears the last L bytes in
// use. The page stays even when empty, so the other pages keep their addresses.
void RemoveLandmark(const uint8_t* address) {
  MapFile* map = MapOfAddress(address);
  const int32_t k = map ? BlockOf(map, address) : -1;
  if (!map || !IsPinset(map) || k < 1 || k > map->spatialCount || !map->copy) Fatal(kFatalNotInPinset);
  const uint8_t* start = BlockStart(map, k);
  const int32_t size = int32_t(BlockEnd(map, k) - start);
  // Checks the length of each counted record, so the walks below can step by them without further
  // tests.
  const int32_t used = PageUsed(map, k);
  if (size > kPinsetPageSize || used > kPinsetPageSize) Fatal(kFatalBadPinsetPage);
  const int32_t offset = int32_t(address - start);
  // The record must start at the address.
  int32_t at = 0, count = BlockEntryOf(map, k).count;
  while (at < used && at < offset) at += GetBE16(start + at);
  // A walk that passed the address means it points into the middle of a record.
  if (at != offset || at >= used) Fatal(kFatalNotInPinset);
  const int32_t L = GetBE16(address);
  // Favorites are matched by address, so they are settled before the bytes move.
  AdjustFavorites(map, address, 0);
  // Ascending order matters. With 100-byte records at 0, 100 and 200 and the first removed, 100
  // goes to 0, then 200 to 100. The other way round, a favorite moved from 200 to 100 would match
  // again and end at 0.
  for (int32_t next = offset + L; next < used; next += GetBE16(start + next))
    AdjustFavorites(map, start + next, -L);
  uint8_t* page = Writable(map, start);
  memmove(page + offset, page + offset + L, size_t(used - offset - L));
  memset(page + used - L, 0, size_t(L));
  uint8_t* e = Writable(map, map->directory + size_t(k - 1) * kBlockEntrySize);
  PutBE16(e + 2, uint32_t(count > 0 ? count - 1 : 0));
  RecomputeEntry(map, k);
  // Makes the next UseOf walk the page again.
  UseOf(map, k) = -1;
  Changed(map);
}

// ---------------------------------------------------------------------------
// Reading landmarks.

LandmarkFields FieldsOfLandmark(const uint8_t* record) {
  LandmarkFields f;
  const char* text = RecordName(record);
  f.category = FieldOf(text, 0);
  f.name = FieldOf(text, 1);
  for (int32_t i = 0; i < 3; i++) f.info[i] = FieldOf(text, 2 + i);
  // The address text follows the name's NUL inside the record.
  const uint8_t* end = record + RecordLength(record);
  // The second text is looked for only inside the record; the address stays empty when there is no
  // NUL to end it.
  const uint8_t* after = reinterpret_cast<const uint8_t*>(text) + strlen(text) + 1;
  if (after < end) {
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(after, 0, size_t(end - after)));
    if (nul) f.address.Assign(reinterpret_cast<const char*>(after), int32_t(nul - after));
  }
  return f;
}

// The map is found from the record's address, so a block from MakeLandmark must be added to a
// Pinset first.
MapPoint LandmarkPosition(const uint8_t* record) {
  MapFile* map = MapOfAddress(record);
  if (!map) Fatal(kFatalNotInPinset);
  return Position(FirstEntry(map, record));
}

uint8_t LandmarkIcon(const uint8_t* record) {
  return RecordLength(record) > 26 ? record[25] : 0;
}

// Settles the data size before reading directory entries, and a record's length before searching
// its text, so that a bad layout is reported and not read past its end. The reason may be null.
bool CheckPinsetLayout(const MapFile* map, MapString* reason) {
  auto fault = [reason](const char* what, int32_t page) {
    if (reason) {
      *reason = what;
      if (page > 0) {
        *reason += " (page ";
        reason->AppendNumber(page);
        *reason += ")";
      }
    }
    return false;
  };
  const int32_t B = map->spatialCount;
  const uint32_t size = uint32_t(map->dataEnd - map->dataStart);
  if (!IsPinset(map)) return fault("not a Pinset", 0);
  if (map->blockCount != B + 1) return fault("blocks besides the pages", 0);
  if (size != 2 + 1036u * uint32_t(B)) return fault("data is not the directory and 1024-byte pages", 0);
  for (int32_t k = 1; k <= B; k++) {
    if (!IsPage(map, k)) return fault("a page that is not 1024 bytes", k);
    const uint8_t* start = BlockStart(map, k);
    const int32_t count = BlockEntryOf(map, k).count;
    int32_t used = 0;
    for (int32_t i = 0; i < count; i++) {
      // A whole frame must fit before the record is read. With the shortest records, of 28 bytes,
      // 36 take 1008, so the 37th fails here.
      if (used + kLandmarkFrame > kPinsetPageSize) return fault("records counted past the page end", k);
      const uint8_t* r = start + used;
      const int32_t length = GetBE16(r);
      if (length < kLandmarkFrame) return fault("a record shorter than its frame", k);
      if (used + length > kPinsetPageSize) return fault("a record crossing the page end", k);
      if (RecordKind(r) != 2) return fault("a record that is not a landmark", k);
      if (!memchr(r + 26, 0, size_t(length - 26))) return fault("a landmark text without its end", k);
      used += length;
    }
  }
  return true;
}

// A visitor that returns false ends the walk over all maps. It must not add or remove landmarks,
// since the walk keeps addresses into the page data.
void ForEachLandmark(LandmarkVisitor visit, void* context) {
  for (MapFile* m = openMaps; m; m = m->next) {
    if (!IsPinset(m)) continue;
    MapWalk w;
    StartMapWalk(w, m);
    while (const uint8_t* r = NextMapRecord(w))
      if (RecordKind(r) == 2 && !visit(m, r, context)) return;
  }
}

void CategoryList(StringList& list, bool forSearch) {
  list.Empty();
  if (forSearch) OpenBusyBox(nullptr, "...Making Category List  Please Wait", 0);
  for (MapFile* m = openMaps; m; m = m->next) {
    if (!forSearch && !IsPinset(m)) continue;
    MapWalk w;
    StartMapWalk(w, m);
    while (const uint8_t* r = NextMapRecord(w)) {
      if (RecordKind(r) != 2) continue;
      // Trimming and capitalising come before the insert, so that uniqueness is judged on the
      // final spelling.
      MapString category = PrimaryName(r);
      TrimSpaces(category);
      if (category.IsEmpty()) continue;
      TitleCaseWords(category);
      list.InsertSortedUnique(category.text);
    }
  }
  if (forSearch) CloseBusyBox();
}

// ---------------------------------------------------------------------------
// Older Pinsets.

MapFile* ConvertOldPinset(const char* path) {
  auto fail = [path]() -> MapFile* {
    ShowInfoWith(textUnableToConvert, path);
    return nullptr;
  };
  uint32_t size = 0;
  uint8_t* file = ReadWholeFile(path, &size);
  if (!file) return fail();
  // Frees the file's bytes on every return below.
  struct Freer {
    uint8_t* p;
    ~Freer() { FreeBlock(p); }
  } freer{file};
  // 1. Kept under the extension "bak"; the old file goes.
  MapString extension = ExtensionOf(path);
  // The backup name is made by cutting exactly three characters: Old.mlp becomes Old.bak.
  if (extension.Length() != 3) return fail();
  MapString backup;
  backup.Assign(path, int32_t(strlen(path)) - 3);
  backup += "bak";
  if (!WriteWholeFile(backup.text, file, size)) return fail();
  // CreatePinset refuses a name in use, so the old file has to go before step 3. From here the old
  // landmarks are in memory and in the backup.
  DeleteFileAt(path);
  // 2. The old layout: N, the header, N - 1 pages ending the file.
  if (size < kFileHeaderSize) return fail();
  const uint32_t N = GetBE16(file + 76);
  if (N < 2 || uint64_t(kFileHeaderSize) + 8ull * N + 2 > size) return fail();
  const uint32_t headerAt = GetBE32(file + kFileHeaderSize);
  const uint32_t pagesAt = GetBE32(file + kFileHeaderSize + 8);
  if (uint64_t(headerAt) + kMapHeaderSize > size) return fail();
  // N = 3 means two pages, which must be exactly the last 2048 bytes of the file. The sum is
  // 64-bit so that a large offset cannot wrap.
  if (uint64_t(pagesAt) + uint64_t(N - 1) * kPinsetPageSize != size) return fail();
  const int32_t originX = int32_t(GetBE32(file + headerAt + 6));
  const int32_t originY = int32_t(GetBE32(file + headerAt + 10));
  const int64_t step = GetBE32(file + headerAt + 72);
  // 3. The new Pinset under the old name.
  MapFile* map = CreatePinset(path, originX, originY);
  if (!map) return fail();
  // 4. The landmarks of each page.
  for (uint32_t p = 0; p + 1 < N; p++) {
    const uint8_t* page = file + pagesAt + size_t(p) * kPinsetPageSize;
    if (page[0] >= 100) continue;
    // Entries start at byte 10 of the page. An entry that cannot be read ends its page, not the
    // conversion.
    int32_t at = 10;
    while (at + 13 < kPinsetPageSize) {
      const uint8_t* e = page + at;
      const int32_t next = GetBE16(e);
      if (e[12] != 'L' && e[12] != 'B') break;
      const char* text = reinterpret_cast<const char*>(e + 13);
      const int32_t room = kPinsetPageSize - (at + 13);
      const char* nul = static_cast<const char*>(memchr(text, 0, size_t(room)));
      if (!nul) break;
      const int32_t textEnd = int32_t(reinterpret_cast<const uint8_t*>(nul) - page);
      if (textEnd + 5 > kPinsetPageSize) break;
      // Behind the text's NUL come two 16-bit offsets counted in steps, two bytes that are passed
      // over, then the note.
      const int64_t dx = GetBE16(page + textEnd + 1), dy = GetBE16(page + textEnd + 3);
      MapString note;
      if (textEnd + 7 < kPinsetPageSize) {
        const char* n = reinterpret_cast<const char*>(page + textEnd + 7);
        const char* nend = static_cast<const char*>(memchr(n, 0, size_t(kPinsetPageSize - (textEnd + 7))));
        note.Assign(n, int32_t(nend ? nend - n : kPinsetPageSize - (textEnd + 7)));
      }
      MapString whole;
      whole.Assign(text, int32_t(nul - text));
      MapString t = FieldOf(whole.text, 0);
      t.AppendBar();
      t += FieldOf(whole.text, 1);
      // The note becomes the third field, the first information line.
      if (!note.IsEmpty()) {
        t.AppendBar();
        t += note;
      }
      const int64_t x = dx * step + originX, y = dy * step + originY;
      // A landmark the new bounds cannot hold goes to the Pinset for its place.
      MapFile* into = map;
      if (x <= map->minX || x >= map->maxX || y <= map->minY || y >= map->maxY) {
        into = (x > INT32_MIN && x < INT32_MAX && y > INT32_MIN && y < INT32_MAX)
                   ? FindPinsetFor(int32_t(x), int32_t(y)) : nullptr;
      }
      if (into) {
        uint8_t* r = MakeLandmark(into, int32_t(x), int32_t(y), t.text, nullptr, kLandmarkClassNormal, 0);
        AddLandmark(into, r);
        FreeBlock(r);
      }
      // A distance of 0 ends the page; following it would repeat the same entry forever.
      if (next <= 0) break;
      at += next;
    }
  }
  // 5. Written whole.
  SaveModifiedPinsets();
  return map;
}
