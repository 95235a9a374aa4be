// The map set: scanning the storage roots, opening and closing, groups,
// duplicates, address lookup, references and the choose-map flow.
#include <algorithm>

#include "core/files.h"
#include "tests/mapdata/mapdata_fixture.h"

namespace {

// A street map covering [x, x + w] x [y, y + h] with a few streets.
MapWriter AreaMap(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t kind = 64, uint16_t version = 96) {
  // Both streets lie at quarter points inside the stated bounds. With x = y = 1000000 and w = h =
  // 10000, FIRST ST runs from (1002500, 1005000) to (1005000, 1005000) and SECOND ST from
  // (1005000, 1002500) to (1005000, 1007500). Later tests rely on these points and on the order,
  // FIRST ST as record 0 and SECOND ST as record 1.
  MapWriter m;
  m.kind = kind;
  m.version = version;
  m.boundsGiven = true;
  m.minX = x;
  m.minY = y;
  m.maxX = x + w;
  m.maxY = y + h;
  m.title = "Area";
  AddStreet(m, "FIRST ST", 3, {{x + w / 4, y + h / 2}, {x + w / 2, y + h / 2}});
  AddStreet(m, "SECOND ST", 4, {{x + w / 2, y + h / 4}, {x + w / 2, y + 3 * h / 4}});
  return m;
}

// Takes a snapshot of the open list in list order. The pointers in it go stale once a map is
// closed, so call it again after a close.
std::vector<MapFile*> OpenList() {
  std::vector<MapFile*> v;
  for (MapFile* m = openMaps; m; m = m->next) v.push_back(m);
  return v;
}

// The close hook is a plain function without captures, so what it saw is left here. A test must
// reset closedByHook before the close it wants to observe.
MapFile* closedByHook = nullptr;
int closeCount = 0;
void NoteClose(MapFile* m) {
  closedByHook = m;
  closeCount++;
}

}  // namespace

TEST_F(MapSetTest, ScanFindsMapsOnTheCardsSortedAndSkipsTheVoiceFile) {
  // The subfolder checks that the scan goes down into folders and that its finds are merged into
  // one sorted list.
  std::filesystem::create_directories(card / "sub");
  Write(AreaMap(1000000, 1000000, 20000, 20000), "beta.mlp");
  Write(AreaMap(1010000, 1000000, 20000, 20000, 16), "Alpha.mlp");
  std::filesystem::path sub = card / "sub";
  Write(AreaMap(2000000, 2000000, 20000, 20000), "gamma.mlp", nullptr, &sub);
  // A well-formed map like the others, and still absent from the count of 3 below, so it is the
  // file name that keeps it out.
  Write(AreaMap(3000000, 3000000, 1000, 1000), "zEdaze.mlp", nullptr, &sub);
  WriteBytes((card / "notes.txt").string(), {1, 2, 3});

  ScanMapFiles();
  ASSERT_EQ(catalogue.count, 3);
  ASSERT_EQ(catalogue.paths.count, 3);
  EXPECT_EQ(FileNameOf(catalogue.paths[0]).text, std::string("Alpha.mlp"));
  EXPECT_EQ(FileNameOf(catalogue.paths[1]).text, std::string("beta.mlp"));
  EXPECT_EQ(FileNameOf(catalogue.paths[2]).text, std::string("gamma.mlp"));
  EXPECT_EQ(openMaps, nullptr) << "the scan closes what it opened";
  const CatalogueEntry& alpha = catalogue.entries[0];
  // The entry holds the bounds from the map itself: minX as given, maxY = 1000000 + 20000 =
  // 1020000.
  EXPECT_EQ(alpha.minX, 1010000);
  EXPECT_EQ(alpha.maxY, 1020000);
  // The flags start from the map kind. Kind 16 gains MapFlagNotRoutable, while kind 64 on the next
  // line stays bare.
  EXPECT_EQ(alpha.flags, 16 | MapFlagNotRoutable);
  EXPECT_EQ(catalogue.entries[1].flags, 64);
  // Sizes are rounded to the nearest kilobyte: 1535 bytes give 1, 1536 bytes give 2.
  EXPECT_EQ(alpha.sizeKB, (std::filesystem::file_size(card / "Alpha.mlp") + 512) / 1024);
  // A map id of 0 in an entry means that the map is not open.
  EXPECT_EQ(alpha.map, 0u);
  // Alpha and beta overlap; gamma lies apart.
  EXPECT_EQ(catalogue.entries[0].group, 1);
  // The group number is one plus the index of the group's first entry: Alpha at index 0 gives 1 to
  // both, and gamma, alone at index 2, gets 3.
  EXPECT_EQ(catalogue.entries[1].group, 1);
  EXPECT_EQ(catalogue.entries[2].group, 3);

  // A removed file leaves the catalogue at the next scan; a new one is added in order.
  std::filesystem::remove(card / "beta.mlp");
  // One file goes and one comes, so the count stays 3 and only the names show that the list was
  // really renewed.
  Write(AreaMap(4000000, 4000000, 1000, 1000), "Aardvark.mlp");
  ScanMapFiles();
  ASSERT_EQ(catalogue.count, 3);
  EXPECT_EQ(FileNameOf(catalogue.paths[0]).text, std::string("Aardvark.mlp"));
  EXPECT_EQ(FileNameOf(catalogue.paths[1]).text, std::string("Alpha.mlp"));
  EXPECT_TRUE(catalogue.scanned);
}

TEST_F(MapSetTest, MapFolderSettingLimitsTheScanAndIsClearedWhenEmpty) {
  std::filesystem::path maps = card / "maps";
  std::filesystem::create_directories(maps);
  Write(AreaMap(1000000, 1000000, 1000, 1000), "inside.mlp", nullptr, &maps);
  Write(AreaMap(2000000, 1000000, 1000, 1000), "outside.mlp");
  // The program's own Pinsets come along even from outside the map folder.
  PinsetWriter p;
  p.baseName = "Landmarks2";
  // The landmark lies within the area of inside.mlp, so a street map in its place would share that
  // map's group. The group check below depends on this overlap.
  p.landmarks.push_back({1000500, 1000500, "Home|Home|||", "", 3, 0});
  std::vector<uint8_t> pin;
  std::string error;
  ASSERT_TRUE(BuildPinset(p, pin, error)) << error;
  // Both files hold the same bytes in the same folder, yet only Landmarks2 is expected in the
  // limited scan. The file name decides which Pinsets come along.
  WriteBytes((home / "Landmarks2.mlp").string(), pin);
  WriteBytes((home / "Other.mlp").string(), pin);
  std::string folder = maps.string() + "/";
  state.mapFolder = folder.c_str();
  ScanMapFiles();
  ASSERT_EQ(catalogue.count, 2);
  // Plain byte order of the names would put the capital L before the small i, so this order also
  // shows that case does not decide the sorting.
  EXPECT_EQ(FileNameOf(catalogue.paths[0]).text, std::string("inside.mlp"));
  EXPECT_EQ(FileNameOf(catalogue.paths[1]).text, std::string("Landmarks2.mlp"));
  EXPECT_EQ(catalogue.entries[1].flags, MapKindPinset | MapFlagNotRoutable);
  EXPECT_NE(catalogue.entries[1].group, catalogue.entries[0].group) << "Pinsets join no group";
  EXPECT_STREQ(state.mapFolder.text, folder.c_str());

  std::filesystem::path empty = card / "empty";
  std::filesystem::create_directories(empty);
  state.mapFolder = (empty.string() + "/").c_str();
  ScanMapFiles();
  // The four are inside, outside, Landmarks2 and Other. The Pinset that comes along from the home
  // folder does not stop the fallback to a full search, and the setting is emptied with it.
  EXPECT_EQ(catalogue.count, 4) << "the whole file system was searched";
  EXPECT_TRUE(state.mapFolder.IsEmpty());
}

TEST_F(MapSetTest, GroupsFollowChainsOfOverlappingMaps) {
  // Map a ends at x = 1010000, exactly where b begins, and a shared edge is enough to join them.
  // Map c begins at 1019000, inside b, and enters group 1 only by way of b.
  Write(AreaMap(1000000, 1000000, 10000, 10000), "a.mlp");
  Write(AreaMap(1010000, 1000000, 10000, 10000), "b.mlp");  // touches a at an edge
  Write(AreaMap(1019000, 1005000, 10000, 10000), "c.mlp");  // overlaps b, not a
  Write(AreaMap(5000000, 5000000, 10000, 10000), "d.mlp");
  ScanMapFiles();
  ASSERT_EQ(catalogue.count, 4);
  EXPECT_EQ(catalogue.entries[0].group, 1);
  EXPECT_EQ(catalogue.entries[1].group, 1);
  EXPECT_EQ(catalogue.entries[2].group, 1);
  // Map d stands alone at index 3, hence group 4.
  EXPECT_EQ(catalogue.entries[3].group, 4);
}

TEST_F(MapSetTest, OpenMapInPlaceOrCopiedAndTheLookupCache) {
  std::string path = Write(AreaMap(1000000, 1000000, 10000, 10000), "town.mlp");
  MapFile* m = Open(path);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->view) << "read in place";
  EXPECT_FALSE(m->copy);
  EXPECT_EQ(OpenMap(path.c_str()), m) << "an open map is returned again";
  EXPECT_EQ(OpenList().size(), 1u);
  const CatalogueEntry* e = EntryOf(m);
  // The catalogue entry and the open map are tied by id: the entry holds the map's id while it is
  // open and 0 after the close.
  EXPECT_EQ(e->map, m->id);
  EXPECT_EQ(e->selected, 1);
  EXPECT_STREQ(PathOf(m), path.c_str());

  // The cache answers addresses inside the cached map.
  const uint8_t* inside = m->dataStart + 20;
  EXPECT_EQ(MapOfAddress(inside), m);
  EXPECT_EQ(cacheMap, m);
  // dataEnd is one past the last byte, so the data range is half open and this address belongs to
  // no map.
  EXPECT_EQ(MapOfAddress(m->dataEnd), nullptr);
  EXPECT_EQ(cacheMap, m) << "a miss leaves the cache as it was";

  AddMapCloseHook(NoteClose);
  closedByHook = nullptr;
  // After this call m is only compared as a pointer value and must not be read through.
  CloseMap(m);
  RemoveMapCloseHook(NoteClose);
  EXPECT_EQ(closedByHook, m);
  // A cache still pointing at the closed map would answer later lookups with a dead pointer.
  EXPECT_EQ(cacheMap, nullptr);
  EXPECT_EQ(catalogue.entries[0].map, 0u);
  EXPECT_EQ(openMaps, nullptr);

  // "Load in Memory" copies the data area; the header still comes from the file.
  catalogue.entries[0].flags |= MapFlagLoadInMemory;
  // The entry outlives the close, so a flag set on it takes effect at the next open and is carried
  // over into the flags of the map.
  m = OpenMap(path.c_str());
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->view);
  EXPECT_TRUE(m->copy);
  EXPECT_EQ(m->flags & MapFlagLoadInMemory, MapFlagLoadInMemory);
  EXPECT_STREQ(TitleOf(m).text, "Area");
  int32_t records = 0;
  MapWalk walk;
  StartMapWalk(walk, m);
  while (NextMapRecord(walk)) records++;
  // AreaMap writes two streets, so a full walk over the copied data must yield two records.
  EXPECT_EQ(records, 2);
}

TEST_F(MapSetTest, PinsetsAreCopiedAndOpenedWithTheStreetMapsTheyOverlap) {
  std::string town = Write(AreaMap(1000000, 1000000, 10000, 10000), "town.mlp");
  PinsetWriter p;
  p.baseName = "Landmarks1";
  p.created = 1234;
  p.landmarks.push_back({1005000, 1005000, "Food|Joe's Diner|Open late||", "12 MAIN ST", 3, 7});
  p.landmarks.push_back({1006000, 1005500, "Fuel|Corner Gas|||", "", 1, 0});
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildPinset(p, bytes, error)) << error;
  WriteBytes((card / "Landmarks1.mlp").string(), bytes);

  // The Pinset was written to the card without being opened or scanned by this test; choosing the
  // town is enough to bring it in. The town stays the current map.
  ASSERT_TRUE(OpenSelection(false, town.c_str()));
  ASSERT_TRUE(currentMap);
  EXPECT_STREQ(PathOf(currentMap), town.c_str());
  std::vector<MapFile*> open = OpenList();
  ASSERT_EQ(open.size(), 2u);
  // The position of the two maps in the open list is left open here, so the Pinset is found as the
  // one that is not current.
  MapFile* pin = open[0] == currentMap ? open[1] : open[0];
  EXPECT_EQ(pin->flags & MapKindPinset, MapKindPinset);
  EXPECT_TRUE(pin->copy);
  EXPECT_FALSE(pin->view);
  ASSERT_EQ(pin->spatialCount, 1);
  // Block numbers start at 1: with a spatialCount of 1, block 1 is the single one, and the two
  // landmarks fit in its 1024 bytes.
  EXPECT_EQ(BlockEnd(pin, 1) - BlockStart(pin, 1), 1024);
  EXPECT_EQ(BlockEntryOf(pin, 1).level, 1);
  RecordWalk w;
  StartRecords(w, pin, 1);
  const uint8_t* r = NextRecord(w);
  ASSERT_TRUE(r);
  EXPECT_EQ(RecordKind(r), 2);
  // Byte 25 of the record returns the last value given for the landmark, 7.
  EXPECT_EQ(r[25], 7);
  EXPECT_STREQ(RecordName(r), "Food|Joe's Diner|Open late||");
  // The address text follows directly after the terminating zero of the name, so it is reached by
  // stepping over the name and one byte more.
  EXPECT_STREQ(RecordName(r) + strlen(RecordName(r)) + 1, "12 MAIN ST");
  MapPoint at = Position(EntryAt(pin, r, 0));
  EXPECT_EQ(at.x, 1005000);
  EXPECT_EQ(at.y, 1005000);
}

TEST_F(MapSetTest, OpeningFailuresShowTheirMessages) {
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(BuildMapFile(AreaMap(1000000, 1000000, 1000, 1000), good, error));
  // Offset of the map header in the file, read from the big-endian word at byte 78. The directory
  // case finds its own target in the same way through the word at byte 86.
  const uint32_t h = GetBE32(&good[78]);
  // The version sits at h + 4. The writer's 96 opens; 94 is refused as too old, 97 and 98 as too
  // new, and 99 fails without a message. The messages name the file without its extension.
  struct Case {
    const char* file;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;  // null: silent
  } cases[] = {
      {"short.mlp", [](std::vector<uint8_t>& b) { b.resize(40); }, "Unable to read file: short"},
      {"magic.mlp", [&](std::vector<uint8_t>& b) { b[h] = 9; }, "magic is not a Quillmere Map File"},
      {"device.mlp", [&](std::vector<uint8_t>& b) { b[h + 116] = 1; }, "Map device not designed for this device"},
      {"newer.mlp", [&](std::vector<uint8_t>& b) { PutBE16(&b[h + 4], 97); }, "Map newer needs a newer version of Quillmere"},
      {"newer2.mlp", [&](std::vector<uint8_t>& b) { PutBE16(&b[h + 4], 99); }, nullptr},
      {"older.mlp", [&](std::vector<uint8_t>& b) { PutBE16(&b[h + 4], 94); }, "Format of older not supported after Version 3.27"},
      {"newer3.mlp", [&](std::vector<uint8_t>& b) { PutBE16(&b[h + 4], 98); }, "Map newer3 needs a newer version of Quillmere"},
      {"directory.mlp", [&](std::vector<uint8_t>& b) { PutBE16(&b[GetBE32(&b[86])], 200); }, "Unable to read file: directory"},
      {"empty.mlp", [](std::vector<uint8_t>& b) { b.clear(); }, "Unable to read file: empty"},
  };
  for (const Case& c : cases) {
    // Damage is done to a fresh copy, so the cases do not add up.
    std::vector<uint8_t> b = good;
    c.damage(b);
    std::string path = (card / c.file).string();
    WriteBytes(path, b);
    // Clearing first makes the size check count the messages of this case alone.
    ShownMessages().clear();
    EXPECT_EQ(Open(path), nullptr) << c.file;
    if (c.message) {
      ASSERT_EQ(ShownMessages().size(), 1u) << c.file;
      EXPECT_EQ(ShownMessages()[0], c.message);
    } else {
      EXPECT_TRUE(ShownMessages().empty()) << c.file;
    }
    EXPECT_GE(FindEntry(path.c_str(), false), 0) << "a failed open keeps the entry";
  }
  EXPECT_EQ(openMaps, nullptr);
  ShownMessages().clear();
  EXPECT_EQ(Open((card / "missing.mlp").string()), nullptr);
  EXPECT_TRUE(ShownMessages().empty()) << "a missing file fails silently";
}

TEST_F(MapSetTest, DuplicatesKeepTheRoutableOrNewerMap) {
  // The rows are tried in order of rank. In the second, kind 128 with version 95 beats kind 32
  // with version 96, so being routable outweighs the version. Version decides only between maps
  // equal in that respect, and list position only after that.
  struct Case {
    const char* what;
    uint16_t kindA, versionA, kindB, versionB;
    bool firstSurvives;
  } cases[] = {
      {"routable wins", 64, 96, 16, 96, true},
      {"routable wins when second", 32, 96, 128, 95, false},
      {"higher version wins", 32, 95, 32, 96, false},
      {"full tie closes the first in the list", 16, 96, 16, 96, false},
  };
  for (const Case& c : cases) {
    // Maps left open by the previous case would otherwise take part in the comparison, and the
    // same two file names are written again.
    ResetMapSet();
    std::string a = Write(AreaMap(1000000, 1000000, 1000, 1000, c.kindA, c.versionA), "first.mlp");
    std::string b = Write(AreaMap(1000000, 1000000, 2000, 2000, c.kindB, c.versionB), "second.mlp");
    // The two differ in their upper bounds and share title and lower corner; they still count as
    // duplicates.
    MapFile* mb = Open(b);
    MapFile* ma = Open(a);  // opened last: stands first in the list
    ASSERT_TRUE(ma && mb) << c.what;
    ASSERT_EQ(openMaps, ma);
    // Closing the current map is the harder case, since RemoveDuplicates must then hand the
    // current role to the survivor.
    SetCurrentMap(c.firstSurvives ? mb : ma);  // the loser is current
    RemoveDuplicates();
    std::vector<MapFile*> open = OpenList();
    ASSERT_EQ(open.size(), 1u) << c.what;
    EXPECT_EQ(open[0], c.firstSurvives ? ma : mb) << c.what;
    EXPECT_EQ(currentMap, open[0]) << "the survivor becomes current";
  }
}

TEST_F(MapSetTest, RecordReferencesSurviveClosingTheMap) {
  MapWriter w = AreaMap(1000000, 1000000, 10000, 10000);
  WriterLayout layout;
  std::string path = Write(w, "town.mlp", &layout);
  MapFile* m = Open(path);
  ASSERT_TRUE(m);
  // Record 1 is SECOND ST, whose two points give the expected values below.
  const uint8_t* second = m->dataStart + layout.records[1].dataOffset;
  RecordRef ref = CaptureRef(second);
  EXPECT_EQ(ref.pointCount, 2);
  EXPECT_EQ(ref.first.x, 1005000);
  EXPECT_EQ(ref.first.y, 1002500);
  EXPECT_EQ(ref.last.y, 1007500);
  // From here on the pointer second is dead; only the copied values in ref may be used.
  CloseMap(m);

  // ResolveRef opens the map again to search it. On success it leaves the map open, because the
  // returned pointer lies in that map's data, and the caller has to close it.
  const uint8_t* found = ResolveRef(ref);
  ASSERT_TRUE(found);
  MapFile* again = MapOfAddress(found);
  ASSERT_TRUE(again) << "the map stays open";
  // The reopened data may stand at another address, so offsets from dataStart are compared.
  EXPECT_EQ(found - again->dataStart, layout.records[1].dataOffset);
  EXPECT_STREQ(RecordName(found), "SECOND ST");
  CloseMap(again);

  RecordRef missing = ref;
  // One unit of difference in the last point is enough to make the reference match nothing.
  missing.last.y += 1;
  EXPECT_EQ(ResolveRef(missing), nullptr);
  EXPECT_EQ(openMaps, nullptr) << "a map opened only for the search is closed again";
}

TEST_F(MapSetTest, OpenSelectionTakesTheLargestRoutableMapAndItsGroup) {
  Write(AreaMap(1000000, 1000000, 10000, 10000, 16), "plain.mlp");
  MapWriter big = AreaMap(1010000, 1000000, 10000, 10000);
  // The 200 extra streets make this the largest file. They lie between x = 1011000 and 1012990,
  // within the stated bounds, so the map's neighbours do not change.
  for (int i = 0; i < 200; i++) AddStreet(big, "ROW " + std::to_string(i), 5, {{1011000 + i * 10, 1001000}, {1011000 + i * 10, 1002000}});
  std::string bigPath = Write(big, "routable.mlp");
  Write(AreaMap(1020000, 1000000, 10000, 10000), "small.mlp");
  Write(AreaMap(9000000, 9000000, 10000, 10000), "far.mlp");

  settings.openContiguous = 0;
  ASSERT_TRUE(OpenSelection(false, nullptr));
  ASSERT_TRUE(currentMap);
  EXPECT_STREQ(PathOf(currentMap), bigPath.c_str());
  EXPECT_EQ(OpenList().size(), 1u);

  // plain touches the big map at x = 1010000 and small at x = 1020000. plain is opened too,
  // although it is not routable: only the current map has to be.
  settings.openContiguous = 1;
  ASSERT_TRUE(OpenSelection(false, nullptr));
  EXPECT_STREQ(PathOf(currentMap), bigPath.c_str());
  EXPECT_EQ(OpenList().size(), 3u) << "the contiguous maps, not the far one";

  // At the next start the same maps come back, the current one current again.
  CatalogueEntry saved[8];
  int32_t n = catalogue.count;
  std::copy(catalogue.entries, catalogue.entries + n, saved);
  uint16_t index = settings.currentIndex;
  ResetMapSet();
  ScanMapFiles();
  ASSERT_EQ(catalogue.count, n);
  // Ids of an earlier run mean nothing now. ReopenMaps takes a non-zero value merely as the mark
  // that the map was open, so 77 serves as well as the old id.
  for (int32_t i = 0; i < n; i++) catalogue.entries[i].map = saved[i].map ? 77 : 0;
  // The index fits again because the same files were scanned into the same sorted order.
  settings.currentIndex = index;
  ReopenMaps();
  EXPECT_EQ(OpenList().size(), 3u);
  ASSERT_TRUE(currentMap);
  EXPECT_STREQ(PathOf(currentMap), bigPath.c_str());
  // Calling it a second time, with maps already open, is an internal error.
  EXPECT_EQ(FatalCode([] { ReopenMaps(); }), 3717);
}

TEST_F(MapSetTest, DefaultViewCentreFollowsTheRecords) {
  MapWriter w;
  w.boundsGiven = true;
  w.minX = 1000000;
  w.minY = 1000000;
  w.maxX = 1040000;
  w.maxY = 1040000;
  // A small block size splits the 40 records into several blocks instead of one.
  w.blockBytes = 256;
  // Everything lies in the eastern quarter.
  for (int i = 0; i < 40; i++) AddPoint(w, 1029000 + i * 50, 1019000 + i * 50, "SHOP", "S" + std::to_string(i), "", 3);
  MapFile* m = Open(Write(w, "east.mlp"));
  ASSERT_TRUE(m);
  MapViewChoice v = DefaultViewCentre(m);
  // The middle of the bounds would be x = 1020000. The points run from 1029000 to 1030950 and pull
  // the centre to three quarters of the width; in y they lie around the middle, which stays.
  EXPECT_EQ(v.x, 1030000);
  EXPECT_EQ(v.y, 1020000);
  EXPECT_EQ(v.zoom, 3);
  EXPECT_EQ(v.detail, 0);
  CatalogueEntry* e = EntryOf(m);
  // A saved view takes precedence and is returned as stored, even though (5, 6) lies far outside
  // the map.
  e->viewSaved = 1;
  e->viewX = 5;
  e->viewY = 6;
  e->viewZoom = 9;
  EXPECT_EQ(DefaultViewCentre(m).x, 5);
  EXPECT_EQ(DefaultViewCentre(m).zoom, 9);
}

TEST_F(MapSetTest, CatalogueTravelsWithTheStateFile) {
  Write(AreaMap(1000000, 1000000, 1000, 1000), "one.mlp");
  ScanMapFiles();
  ASSERT_EQ(catalogue.count, 1);
  catalogue.entries[0].viewX = 4242;
  std::string statePath = (home / "state.bin").string();
  ASSERT_TRUE(SaveStateTo(statePath.c_str()));
  // Emptying the set first means that the entry below can only come from the state file, as no
  // scan follows.
  ResetMapSet();
  ASSERT_TRUE(LoadStateFrom(statePath.c_str()));
  ASSERT_EQ(catalogue.count, 1);
  EXPECT_EQ(catalogue.entries[0].viewX, 4242);
  EXPECT_EQ(FileNameOf(catalogue.paths[0]).text, std::string("one.mlp"));
}
