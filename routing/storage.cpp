// Saved routes and their references into the maps.
#include "routing/storage.h"

#include <cstring>

#include "core/fatal.h"
#include "core/settings.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "routing/route.h"

// Turns the current route definition into a stored record and back, and keeps a file of such
// records. Saving runs from the global endpoints and via points through BuildSavedRoute, which
// computes the route if needed, to SaveRouteTo, which puts the record at the front of the file.
// Recalling goes the other way: RecallRoute checks the bytes, resolves the street references into
// the maps, and only then replaces the globals and computes. Pointers are not stored, so a recall
// depends on the references resolving again. The list functions work on what LoadSavedRoutes has
// read.
const char textSavedRouteUnreadable[] = "Saved Route Unreadable";
const char textUnableToLoadMaps[] = "Unable to load Original Maps";
const char textSavingRoute[] = "Saving Route";

// Index into the list. Saving a route or moving one to the top sets it to 0, recalling sets it to
// the recalled index, and deleting clamps it to the new count.
int32_t savedRouteSelection = 0;

MapString SavedRoutesPath() {
  MapString p = ProgramFolder();
  p += "maproute.bin";
  return p;
}

MapString SavedRouteTitle() {
  // The names are capitalised before the summary is added, so its units keep their case. FieldOf
  // later splits at the "|": field 0 is the start, 1 the destination and 2 the length and time,
  // which stays empty without a route.
  MapString t = routeStart.name;
  t += "|";
  t += routeDestination.name;
  t += "|";
  TitleCaseWords(t);
  if (RoutePresent()) {
    t += DirectionDistanceText(route.totalLength, settings.useMetric != 0);
    t += " / ";
    t += TimeText(route.totalTime);
  }
  return t;
}

// ---------------------------------------------------------------------------
// Encoding.

static void PutEndpoint(uint8_t* p, const RouteEndpoint& e) {
  // Bytes 0 to 7 stay zero. The record and map pointers hold only for this run, so they are left
  // out and found again through the references. GetEndpoint must use the same offsets.
  std::memset(p, 0, 32);
  PutLE32(p + 8, uint32_t(e.position.x));
  PutLE32(p + 12, uint32_t(e.position.y));
  PutLE32(p + 16, uint32_t(e.origin.x));
  PutLE32(p + 20, uint32_t(e.origin.y));
  PutLE16(p + 24, e.pointIndex);
  PutLE16(p + 26, e.pointIndex2);
  p[28] = e.side;
  p[29] = e.status;
  p[30] = e.directionPreference;
  p[31] = e.atNode;
}

static void GetEndpoint(const uint8_t* p, RouteEndpoint& e) {
  // RecallRoute fills in both pointers once the references are resolved, and takes the name from
  // the title, since the 32 bytes hold neither.
  e.record = nullptr;
  e.map = nullptr;
  e.position = MapPoint{int32_t(GetLE32(p + 8)), int32_t(GetLE32(p + 12))};
  e.origin = MapPoint{int32_t(GetLE32(p + 16)), int32_t(GetLE32(p + 20))};
  e.pointIndex = GetLE16(p + 24);
  e.pointIndex2 = GetLE16(p + 26);
  e.side = p[28];
  e.status = p[29];
  e.directionPreference = p[30];
  e.atNode = p[31];
}

static void PutRef(uint8_t* p, const RecordRef& r) {
  std::memset(p, 0, 32);
  // Coordinates pass through uint32_t and come back as int32_t in GetRef, so negative ones
  // survive: -5 is stored as 0xFFFFFFFB and read as -5.
  PutLE32(p + 4, uint32_t(r.minX));
  PutLE32(p + 8, uint32_t(r.minY));
  PutLE16(p + 12, r.flags);
  PutLE16(p + 14, r.pointCount);
  PutLE32(p + 16, uint32_t(r.first.x));
  PutLE32(p + 20, uint32_t(r.first.y));
  PutLE32(p + 24, uint32_t(r.last.x));
  PutLE32(p + 28, uint32_t(r.last.y));
}

static RecordRef GetRef(const uint8_t* p) {
  RecordRef r{};
  r.record = nullptr;
  r.minX = int32_t(GetLE32(p + 4));
  r.minY = int32_t(GetLE32(p + 8));
  r.flags = GetLE16(p + 12);
  r.pointCount = GetLE16(p + 14);
  r.first = MapPoint{int32_t(GetLE32(p + 16)), int32_t(GetLE32(p + 20))};
  r.last = MapPoint{int32_t(GetLE32(p + 24)), int32_t(GetLE32(p + 28))};
  return r;
}

// Runs fn under the route failure path; the code, 0 when it finished.
template <class F>
static int32_t Guarded(F fn) {
  // The previous mode is put back rather than false, so a call made while the mode is already on
  // leaves it on.
  const bool saved = routeFailureMode;
  routeFailureMode = true;
  int32_t code = 0;
  try {
    fn();
  } catch (const RouteFailure& f) {
    code = f.code;
  }
  routeFailureMode = saved;
  return code;
}

bool BuildSavedRoute(RecordStream& saved) {
  saved.Clear();
  if (routeStart.status == EndpointNotSet || routeDestination.status == EndpointNotSet) {
    ShowInfo(textSetBothEndpoints);
    return false;
  }
  // A route from the current position to a set destination is saved without computing it. Any
  // other definition needs a current route, and a failed computation ends the save with the stream
  // still empty.
  const bool fromHere = routeStart.status == EndpointCurrentPosition && routeDestination.status == EndpointSet;
  if (!fromHere && !route.current && !ComputeRoute()) return false;

  // Taken after the computation above, so that the length and time in the title belong to this
  // route.
  const MapString title = SavedRouteTitle();
  uint8_t block[kSavedBlockSize];
  // The block is 72 bytes: three options, one zero byte, the endpoints at 4 to 35 and 36 to 67,
  // and four zero bytes at the end.
  std::memset(block, 0, sizeof block);
  block[0] = settings.avoidTolls ? 1 : 0;
  block[1] = settings.routeEffort;
  block[2] = settings.freeways;
  PutEndpoint(block + 4, routeStart);
  PutEndpoint(block + 36, routeDestination);

  // References: the endpoints' and via points' streets, then one street of
  // every other map the route passes through.
  const int32_t most = 2 + viaCount + (RoutePresent() ? route.stepCount : 0);
  RecordRef* refs = AllocateArray<RecordRef>(size_t(most));
  int32_t n = 0;
  const int32_t code = Guarded([&] {
    // The order is a contract with RecallRoute, which hands out the resolved records by position:
    // start (only when set), destination, via points, then the extra maps.
    if (routeStart.status == EndpointSet) refs[n++] = CaptureRef(routeStart.record);
    if (routeDestination.status == EndpointSet) refs[n++] = CaptureRef(routeDestination.record);
    for (int32_t i = 0; i < viaCount; i++) refs[n++] = CaptureRef(viaPoints[i].record);
    for (int32_t i = 1; RoutePresent() && i < route.stepCount; i++) {
      const RouteStep& s = route.steps[i];
      // Only a change of map can need a new reference, and a map already covered adds none. With
      // both endpoints in map A and steps in A, A, B, B, A, the third step adds B and the fifth
      // finds A covered, so n ends at 3.
      if (!s.record || s.map == route.steps[i - 1].map) continue;
      bool covered = false;
      for (int32_t k = 0; k < n && !covered; k++) covered = MapOfAddress(refs[k].record) == s.map;
      if (!covered) refs[n++] = CaptureRef(s.record);
    }
  });
  // refs is freed before the call and used again further down, so this relies on Fatal not
  // returning.
  if (code != 0 || n == 0) {
    FreeBlock(refs);
    Fatal(code != 0 ? code : kFatalNoRouteReference);
  }
  // RecallRoute reads the parts in exactly this order: title, block, via count, vias, reference
  // count, references. A change here must be made there too.
  saved.InsertText(title.text);
  saved.Insert(block, sizeof block);
  saved.InsertU16(uint16_t(viaCount));
  if (viaCount > 0) {
    // Zeroed because only bytes 8 to 19 of the 24 are written for each via point.
    uint8_t* vias = AllocateZeroedArray<uint8_t>(size_t(viaCount) * kSavedViaSize);
    for (int32_t i = 0; i < viaCount; i++) {
      uint8_t* p = vias + i * kSavedViaSize;
      PutLE32(p + 8, uint32_t(viaPoints[i].position.x));
      PutLE32(p + 12, uint32_t(viaPoints[i].position.y));
      PutLE16(p + 16, uint16_t(viaPoints[i].firstIndex));
      PutLE16(p + 18, uint16_t(viaPoints[i].secondIndex));
    }
    saved.Insert(vias, uint32_t(viaCount) * kSavedViaSize);
    FreeBlock(vias);
  }
  saved.InsertU16(uint16_t(n));
  uint8_t* bytes = AllocateArray<uint8_t>(size_t(n) * kSavedRefSize);
  for (int32_t i = 0; i < n; i++) PutRef(bytes + i * kSavedRefSize, refs[i]);
  saved.Insert(bytes, uint32_t(n) * kSavedRefSize);
  FreeBlock(bytes);
  FreeBlock(refs);
  return true;
}

static MapString TitleOfSaved(RecordStream& file, int32_t i) {
  MapString title;
  // Every saved route is a stream inside the file's stream, so it is unpacked before its title can
  // be read. An unreadable one gives an empty title.
  file.Seek(uint32_t(i));
  RecordStream inner;
  if (file.ReadStream(inner) > 0) inner.ReadText(title);
  return title;
}

bool SaveRoute(void (*status)(const char* text)) { return SaveRouteTo(SavedRoutesPath().text, status); }

bool SaveRouteTo(const char* path, void (*status)(const char* text)) {
  if (routeStart.status == EndpointNotSet || routeDestination.status == EndpointNotSet) {
    ShowInfo(textSetBothEndpoints);
    return false;
  }
  if (status) status(textSavingRoute);
  RecordStream saved;
  if (!BuildSavedRoute(saved)) return false;
  MapString title;
  saved.Seek(0);
  saved.ReadText(title);
  RecordStream file;
  file.LoadFrom(path);
  // Going from the last record down keeps the indexes still to be visited valid after a deletion.
  // The whole title is compared, length and time included, so the same endpoints with another
  // length count as a different route.
  for (int32_t i = int32_t(file.recordCount) - 1; i >= 0; i--)
    if (std::strcmp(TitleOfSaved(file, i).text, title.text) == 0) file.Delete(uint32_t(i));
  file.Seek(0);
  file.InsertStream(saved);
  savedRouteSelection = 0;
  return file.SaveTo(path);
}

// ---------------------------------------------------------------------------
// Recall.

// Whether a restored endpoint's indexes fit its record.
static bool EndpointFits(const RouteEndpoint& e) {
  // An endpoint at the current position has no record to check against.
  if (e.status != EndpointSet) return true;
  const uint16_t count = RecordPointCount(e.record);
  if (e.atNode) return e.pointIndex < count && e.pointIndex2 < count;
  // Away from a node, the point after pointIndex must exist as well. With 5 points, pointIndex may
  // be at most 3 here, but 4 at a node.
  return e.pointIndex + 1 < count && e.pointIndex2 < count;
}

bool RecallRoute(RecordStream& saved) {
  saved.Seek(0);
  MapString title;
  uint8_t block[kSavedBlockSize];
  uint8_t two[2];
  if (!saved.ReadText(title) || !saved.ReadExact(block, sizeof block) || !saved.ReadExact(two, 2)) {
    ShowInfo(textSavedRouteUnreadable);
    return false;
  }
  const uint16_t v = GetLE16(two);
  RouteEndpoint start{}, destination{};
  GetEndpoint(block + 4, start);
  GetEndpoint(block + 36, destination);
  // Nothing global has changed up to here, so a refusal leaves the present route alone. The limit
  // on v also bounds the allocation and the later writes into viaPoints.
  if (v > kMaxViaPoints || start.status > EndpointSet || destination.status > EndpointSet ||
      start.status == EndpointNotSet || destination.status != EndpointSet) {
    ShowInfo(textSavedRouteUnreadable);
    return false;
  }
  uint8_t* vias = nullptr;
  if (v > 0) {
    vias = AllocateArray<uint8_t>(size_t(v) * kSavedViaSize);
    if (!saved.ReadExact(vias, uint32_t(v) * kSavedViaSize)) {
      FreeBlock(vias);
      ShowInfo(textSavedRouteUnreadable);
      return false;
    }
  }
  // The least number of references: two via points and a set start need 2 + 1 + 1 = 4. More are
  // allowed, since a route through other maps adds one for each.
  const int32_t needed = v + (start.status == EndpointSet ? 1 : 0) + 1;
  uint16_t n = 0;
  uint8_t* refBytes = nullptr;
  bool ok = saved.ReadExact(two, 2);
  if (ok) {
    n = GetLE16(two);
    ok = n >= needed;
  }
  if (ok) {
    refBytes = AllocateArray<uint8_t>(size_t(n) * kSavedRefSize);
    ok = saved.ReadExact(refBytes, uint32_t(n) * kSavedRefSize);
  }
  if (!ok) {
    FreeBlock(vias);
    FreeBlock(refBytes);
    ShowInfo(textSavedRouteUnreadable);
    return false;
  }
  // Resolve every reference, opening the maps they need.
  const uint8_t** records = AllocateArray<const uint8_t*>(n);
  bool resolved = true;
  for (int32_t i = 0; i < n && resolved; i++) {
    RecordRef ref = GetRef(refBytes + i * kSavedRefSize);
    const uint8_t* r = nullptr;
    const int32_t code = Guarded([&] { r = ResolveRef(ref); });
    // A failure code and a null result count the same, and the first one ends the loop. Later
    // entries of records are then unset, but the function returns without reading them.
    records[i] = code == 0 ? r : nullptr;
    resolved = records[i] != nullptr;
  }
  FreeBlock(refBytes);
  if (!resolved) {
    FreeBlock(records);
    FreeBlock(vias);
    ShowInfo(textUnableToLoadMaps);
    return false;
  }
  // From here on the old route is gone. If the checks below fail, both endpoints stay cleared and
  // viaCount stays 0.
  ClearRoute();
  ClearEndpoint(routeStart);
  ClearEndpoint(routeDestination);
  viaCount = 0;
  int32_t k = 0;
  start.name = FieldOf(title.text, 0);
  destination.name = FieldOf(title.text, 1);
  if (start.status == EndpointSet) {
    // k walks the records in the order BuildSavedRoute wrote them, skipping the start when it is
    // the current position.
    start.record = records[k++];
    start.map = MapOfAddress(start.record);
  }
  destination.record = records[k++];
  destination.map = MapOfAddress(destination.record);
  bool fits = EndpointFits(start) && EndpointFits(destination) && (start.status != EndpointSet || start.map) &&
              destination.map;
  for (int32_t i = 0; i < v; i++) {
    const uint8_t* p = vias + i * kSavedViaSize;
    ViaPoint& via = viaPoints[i];
    via.record = records[k++];
    via.map = MapOfAddress(via.record);
    via.position = MapPoint{int32_t(GetLE32(p + 8)), int32_t(GetLE32(p + 12))};
    via.firstIndex = int16_t(GetLE16(p + 16));
    via.secondIndex = int16_t(GetLE16(p + 18));
    // Needs 0 <= firstIndex < secondIndex < point count. A stored 0xFFFF becomes -1 through
    // int16_t and is refused.
    if (!via.map || via.firstIndex < 0 || via.secondIndex <= via.firstIndex ||
        via.secondIndex >= RecordPointCount(via.record))
      fits = false;
  }
  FreeBlock(records);
  FreeBlock(vias);
  if (!fits) {
    viaCount = 0;
    ShowInfo(textSavedRouteUnreadable);
    return false;
  }
  // The count is set only now, so entries of viaPoints that failed a check are never counted as
  // via points.
  viaCount = v;
  routeStart = start;
  routeDestination = destination;
  if (start.status == EndpointCurrentPosition) routeStart.name = textCurrentPosition;

  // The saved options for this computation only.
  const uint8_t tolls = settings.avoidTolls, effort = settings.routeEffort, freeways = settings.freeways;
  // Stored options out of range fall back to a fixed value, effort to 2 and freeways to 0. The
  // user's own settings return after ComputeRoute, whether it succeeds or not.
  settings.avoidTolls = block[0] ? 1 : 0;
  settings.routeEffort = block[1] <= 4 ? block[1] : 2;
  settings.freeways = block[2] <= 2 ? block[2] : 0;
  const bool computed = ComputeRoute();
  settings.avoidTolls = tolls;
  settings.routeEffort = effort;
  settings.freeways = freeways;
  return computed;
}

// ---------------------------------------------------------------------------
// The list.

void LoadSavedRoutes(SavedRouteList& list) {
  const MapString path = SavedRoutesPath();
  list.file.LoadFrom(path.text);
  list.count = list.file.recordCount;
}

bool SavedRouteLines(SavedRouteList& list, int32_t i, MapString lines[3]) {
  if (i < 0 || i >= list.count) return false;
  const MapString title = TitleOfSaved(list.file, i);
  lines[0] = FieldOf(title.text, 0);
  lines[1] = "To: ";
  lines[1] += FieldOf(title.text, 1);
  lines[2] = FieldOf(title.text, 2);
  return true;
}

bool RecallSavedRoute(SavedRouteList& list, int32_t i) {
  if (i < 0 || i >= list.count) return false;
  list.file.Seek(uint32_t(i));
  RecordStream inner;
  if (list.file.ReadStream(inner) == 0) {
    ShowInfo(textSavedRouteUnreadable);
    return false;
  }
  // Remembered before the recall, so the selection stays on this route even if recalling it fails.
  savedRouteSelection = i;
  return RecallRoute(inner);
}

void DeleteSavedRoute(SavedRouteList& list, int32_t i) {
  if (i < 0 || i >= list.count) return;
  list.file.Delete(uint32_t(i));
  list.count = list.file.recordCount;
  list.file.SaveTo(SavedRoutesPath().text);
  // Deleting one of five routes with index 4 selected leaves a count of 4, so the selection drops
  // to 3. An empty list gives 0.
  if (savedRouteSelection >= list.count) savedRouteSelection = list.count > 0 ? list.count - 1 : 0;
}

void MoveSavedRouteToTop(SavedRouteList& list, int32_t i) {
  if (i <= 0 || i >= list.count) return;
  list.file.Seek(uint32_t(i));
  RecordStream inner;
  // The route must be copied out before Delete removes it from the file; inserting at 0 then makes
  // it the first record.
  list.file.ReadStream(inner);
  list.file.Delete(uint32_t(i));
  list.file.Seek(0);
  list.file.InsertStream(inner);
  list.count = list.file.recordCount;
  savedRouteSelection = 0;
  list.file.SaveTo(SavedRoutesPath().text);
}

int32_t InitialSavedRouteSelection(SavedRouteList& list) {
  RouteFix fix{};
  if (routeHooks.currentFix && routeHooks.currentFix(&fix) && fix.valid) {
    for (int32_t i = 0; i < list.count; i++) {
      list.file.Seek(uint32_t(i));
      RecordStream inner;
      if (list.file.ReadStream(inner) == 0) continue;
      MapString title;
      uint8_t block[kSavedBlockSize];
      if (!inner.ReadText(title) || !inner.ReadExact(block, sizeof block)) continue;
      // Reads origin straight from the stored start endpoint, at bytes 20 and 24 of the block, so
      // no map has to be opened. Records that cannot be read are passed over.
      const MapPoint origin{int32_t(GetLE32(block + 4 + 16)), int32_t(GetLE32(block + 4 + 20))};
      if (IntHypot(origin.x - fix.x, origin.y - fix.y) <= 200) return i;
    }
  }
  if (savedRouteSelection >= 0 && savedRouteSelection < list.count) return savedRouteSelection;
  return 0;
}
