// The container, header, block table, record frames and typed blocks.
#include <cstring>

#include "tests/mapdata/mapdata_fixture.h"

namespace {

// Checks the map reader against files made by the writer, with WriterLayout telling where the
// writer put things. The TEST cases hand bytes in memory straight to ValidateMapFile, MapKindOf
// and ReadDirectory, and need no files. The OpenMapTest cases save a map in the card folder, open
// it through the map set, and then walk its blocks and records. SmallMap feeds most of both
// groups, so its coordinates and order of records are part of the expected results.
const int32_t X0 = 4000000, Y0 = 4400000;

// Tests pick records by the order of the calls here: 0 is MAIN ST, 1 ELM ST, 2 the restaurant, 3
// the park, 4 the railway and 5 the city. Inserting a record earlier shifts the indexes used in
// NamesOfRecords.
MapWriter SmallMap(uint16_t kind = 64) {
  MapWriter w;
  w.kind = kind;
  w.title = "Small Town";
  w.created = 1700000000;
  AddStreet(w, "MAIN ST", 3, {{X0, Y0}, {X0 + 600, Y0}, {X0 + 1200, Y0 + 40}});
  AddStreet(w, "ELM ST|STATE HWY 5", 4, {{X0 + 600, Y0 - 500}, {X0 + 600, Y0 + 500}});
  AddPoint(w, X0 + 300, Y0 + 100, "RESTAURANT", "JOE'S DINER", "12 MAIN ST", 2);
  AddArea(w, KindPark, "CITY PARK", 4, {{{X0, Y0 + 200}, {X0 + 400, Y0 + 200}, {X0 + 400, Y0 + 600}}});
  AddRailway(w, "", 5, {{X0, Y0 - 300}, {X0 + 1200, Y0 - 300}});
  AddCity(w, "SMALL TOWN", 6, {{{X0, Y0 - 500}, {X0 + 1200, Y0 - 500}, {X0 + 1200, Y0 + 600}, {X0, Y0 + 600}}});
  AddPlaceName(w, "SMALL TOWN");
  AddPlaceName(w, "#HIDDEN");
  AddPostalCode(w, 12345, X0, Y0, X0 + 1200, Y0 + 600);
  return w;
}

std::vector<uint8_t> Bytes(const MapWriter& w, WriterLayout* layout = nullptr) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(BuildMapFile(w, out, error, layout)) << error;
  return out;
}

MapFileFault Validate(const std::vector<uint8_t>& b, MapFileInfo* infoOut = nullptr) {
  MapFileInfo info;
  // The caller supplies the offset table, so it is sized from the record count at byte 76 plus two
  // spare slots: a claimed count of 60000 gives 60002. A file under 78 bytes has no complete count
  // to read and gets two.
  std::vector<uint32_t> offsets(b.size() >= 78 ? GetBE16(&b[76]) + 2 : 2);
  MapFileFault f = ValidateMapFile(b.data(), b.size(), info, offsets.data());
  if (infoOut) *infoOut = info;
  return f;
}

}  // namespace

TEST(MapContainer, ValidMapReportsHeaderFields) {
  MapWriter w = SmallMap(128);
  w.joinDeduplication = true;
  WriterLayout layout;
  std::vector<uint8_t> b = Bytes(w, &layout);
  MapFileInfo info;
  ASSERT_EQ(Validate(b, &info), MapFileValid);
  EXPECT_EQ(info.kind, 128);
  EXPECT_EQ(info.header.version, 96);
  EXPECT_EQ(info.header.minX, X0);
  EXPECT_EQ(info.header.minY, Y0 - 500);
  EXPECT_EQ(info.header.maxX, X0 + 1200);
  EXPECT_EQ(info.header.maxY, Y0 + 600);
  EXPECT_STREQ(info.header.title, "Small Town");
  EXPECT_EQ(info.header.joinDedup, 1);
  EXPECT_EQ(info.created, 1700000000u);
  EXPECT_EQ(info.recordCount, layout.recordCount);
  // One record is the header; the others are blocks, the directory among them as block 0.
  EXPECT_EQ(info.blockCount, layout.recordCount - 1);
  EXPECT_EQ(info.dataOffset, layout.dataStart);
  EXPECT_EQ(info.dataSize, b.size() - layout.dataStart);
}

TEST(MapContainer, KindMarkersDecideTheKind) {
  for (uint16_t kind : {8, 16, 32, 64, 128}) {
    std::vector<uint8_t> b = Bytes(SmallMap(kind));
    MapFileInfo info;
    ASSERT_EQ(Validate(b, &info), MapFileValid) << kind;
    EXPECT_EQ(info.kind, kind);
  }
  // The first marker that applies wins: 79 (Pinset) over 98 over 99 over 95 over 80.
  uint8_t header[271] = {};
  // Markers are added without clearing the earlier ones, so each new result shows that the new
  // marker beats those already set.
  header[80] = header[95] = header[99] = 1;
  EXPECT_EQ(MapKindOf(header), 128);
  header[98] = 1;
  EXPECT_EQ(MapKindOf(header), 8);
  header[79] = 1;
  EXPECT_EQ(MapKindOf(header), 4);
}

TEST(MapContainer, DamagedFilesAreRejectedWithTheRightFault) {
  const std::vector<uint8_t> good = Bytes(SmallMap());
  const uint32_t headerAt = GetBE32(&good[78]);
  // The record list starts at 78 with 8 bytes per record: the header's offset is at 78, the
  // directory's at 86, and the next two blocks' at 94 and 102. A header placed at size - 270 is
  // one byte short of the 271 it needs. Faults in the list or header give MapFileNotMap, while a
  // file that is too short or has bad block offsets gives MapFileReadError.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    MapFileFault fault;
  } cases[] = {
      {"shorter than the file header", [](std::vector<uint8_t>& b) { b.resize(77); }, MapFileReadError},
      {"record count 0", [](std::vector<uint8_t>& b) { PutBE16(&b[76], 0); }, MapFileNotMap},
      {"record list past the end", [](std::vector<uint8_t>& b) { PutBE16(&b[76], 60000); }, MapFileNotMap},
      {"header does not fit", [&](std::vector<uint8_t>& b) { PutBE32(&b[78], uint32_t(b.size() - 270)); }, MapFileNotMap},
      {"wrong magic", [&](std::vector<uint8_t>& b) { b[headerAt + 3] ^= 1; }, MapFileNotMap},
      {"data area past the end", [](std::vector<uint8_t>& b) { PutBE32(&b[86], uint32_t(b.size())); }, MapFileReadError},
      {"block offset past the end", [](std::vector<uint8_t>& b) { PutBE32(&b[94], uint32_t(b.size() + 5)); }, MapFileReadError},
      {"block offset at the end (not kind 8)", [](std::vector<uint8_t>& b) { PutBE32(&b[102], uint32_t(b.size())); }, MapFileReadError},
      {"block before the directory", [](std::vector<uint8_t>& b) { PutBE32(&b[94], 10); }, MapFileReadError},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.damage(b);
    EXPECT_EQ(Validate(b), c.fault) << c.what;
  }
}

TEST(MapContainer, HeaderOnlyFileHasNoDataArea) {
  // Layout of the 359 bytes: 78 of file header, one list entry of 8, 2 more bytes, then the
  // 271-byte header at 88. Its magic is right, so the fault comes from the absent data area.
  std::vector<uint8_t> b(78 + 8 + 2 + 271, 0);
  PutBE16(&b[76], 1);
  PutBE32(&b[78], 88);
  PutBE32(&b[88], kMapMagic);
  PutBE16(&b[92], 96);
  EXPECT_EQ(Validate(b), MapFileReadError);
}

TEST(MapContainer, OverviewRecordListMayEndEarly) {
  MapWriter w = SmallMap(8);
  w.earlyEnd = 2;
  WriterLayout layout;
  std::vector<uint8_t> b = Bytes(w, &layout);
  MapFileInfo info;
  ASSERT_EQ(Validate(b, &info), MapFileValid);
  EXPECT_EQ(info.blockCount, layout.recordCount - 1 - 2);
  // The same list in a street map is a read error.
  uint32_t headerAt = GetBE32(&b[78]);
  // The marker at 98 has to be cleared as well, because it wins over the one at 95.
  b[headerAt + 98] = 0;
  b[headerAt + 95] = 1;
  EXPECT_EQ(Validate(b), MapFileReadError);
}

TEST(MapContainer, DirectoryMustCountFewerBlocksThanRecords) {
  uint8_t dir[2 + 12 * 3] = {};
  uint16_t b = 0;
  PutBE16(dir, 3);
  // The record count includes the header, so 3 blocks need at least 4 records.
  EXPECT_FALSE(ReadDirectory(dir, sizeof dir, 3, &b));  // B = N - 1
  EXPECT_TRUE(ReadDirectory(dir, sizeof dir, 4, &b));
  EXPECT_EQ(b, 3);
  EXPECT_FALSE(ReadDirectory(dir, 2 + 12 * 2, 4, &b));  // entries outside the directory
}

// ---------------------------------------------------------------------------

struct OpenMapTest : MapSetTest {};

TEST_F(OpenMapTest, BlocksRecordsAndTypedBlocksReadBack) {
  MapWriter w = SmallMap();
  w.blockBytes = 64;  // one record per block
  WriterLayout layout;
  MapFile* m = Open(Write(w, "small.mlp", &layout));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->spatialCount, layout.spatialBlocks);
  EXPECT_EQ(m->blockCount, layout.recordCount - 1);

  // Every record is found once, in its block, with its kind, class and name.
  std::vector<int> seen(w.records.size(), 0);
  MapWalk walk;
  StartMapWalk(walk, m);
  while (const uint8_t* r = NextMapRecord(walk)) {
    // The layout's dataOffset counts from the start of the data area, not of the file, so the
    // pointer is made relative to dataStart before comparing.
    uint32_t offset = uint32_t(r - m->dataStart);
    for (size_t i = 0; i < w.records.size(); i++)
      if (layout.records[i].dataOffset == offset) {
        seen[i]++;
        EXPECT_EQ(RecordKind(r), w.records[i].kind);
        EXPECT_EQ(RecordClass(r), w.records[i].detailClass);
        EXPECT_EQ(RecordPointCount(r), w.records[i].points.size());
        EXPECT_EQ(BlockOf(m, r), layout.records[i].block);
        EXPECT_EQ(RecordAt(m, r + RecordLength(r) - 1), r);
      }
  }
  for (int s : seen) EXPECT_EQ(s, 1);

  // Block levels are the lowest class of their records.
  for (int32_t k = 1; k <= m->spatialCount; k++) {
    RecordWalk rw;
    StartRecords(rw, m, k);
    // Starts above the classes in SmallMap, which run from 3 to 6, so the first record of a block
    // replaces it.
    int lowest = 7;
    while (const uint8_t* r = NextRecord(rw)) lowest = std::min<int>(lowest, RecordClass(r));
    EXPECT_EQ(BlockEntryOf(m, k).level, lowest);
  }

  EXPECT_EQ(PlaceCategoryCount(m), 2);
  EXPECT_STREQ(PlaceCategoryName(m, 0), "SMALL TOWN");
  EXPECT_STREQ(PlaceCategoryName(m, 1), "#HIDDEN");
  EXPECT_EQ(PlaceCategoryName(m, 2), nullptr);
  uint32_t codes = 0;
  const uint8_t* postal = PostalTable(m, &codes);
  ASSERT_EQ(codes, 1u);
  EXPECT_EQ(GetBE32(postal), 12345u);
  // A postal entry holds the code and then the box as 32-bit values, which puts the largest x at
  // byte 12.
  EXPECT_EQ(int32_t(GetBE32(postal + 12)), X0 + 1200);

  EXPECT_EQ(BlockOf(m, m->dataStart), -1);  // the directory is not a block of records
  EXPECT_EQ(BlockOf(m, m->dataEnd), -1);
  EXPECT_EQ(BlockOf(m, m->dataEnd - 1), m->blockCount - 1);
  EXPECT_EQ(RecordAt(m, m->dataEnd - 1), nullptr);  // inside a typed block
  EXPECT_STREQ(TitleOf(m).text, "Small Town");
}

TEST_F(OpenMapTest, NamesOfRecords) {
  MapWriter w = SmallMap();
  WriterLayout layout;
  MapFile* m = Open(Write(w, "names.mlp", &layout));
  ASSERT_TRUE(m);
  const uint8_t* elm = m->dataStart + layout.records[1].dataOffset;
  EXPECT_STREQ(RecordName(elm), "ELM ST|STATE HWY 5");
  EXPECT_STREQ(PrimaryName(elm).text, "ELM ST");
  EXPECT_STREQ(OtherNames(elm).text, "STATE HWY 5");
  const uint8_t* rail = m->dataStart + layout.records[4].dataOffset;
  EXPECT_STREQ(RecordName(rail), "Z");  // unnamed
  EXPECT_STREQ(OtherNames(rail).text, "");
  const uint8_t* place = m->dataStart + layout.records[2].dataOffset;
  EXPECT_STREQ(RecordName(place), "RESTAURANT|JOE'S DINER|12 MAIN ST");
}

TEST_F(OpenMapTest, BoxEdgesAreInsideBlocksAndOutsideRecords) {
  MapWriter w;
  // Fixed bounds put the origin at X0, Y0, from which the boxes are counted in steps of 256, so
  // the edge can be computed below.
  w.boundsGiven = true;
  w.minX = X0;
  w.minY = Y0;
  w.maxX = X0 + 5000;
  w.maxY = Y0 + 5000;
  AddStreet(w, "EDGE RD", 3, {{X0 + 256, Y0 + 256}, {X0 + 700, Y0 + 300}});
  WriterLayout layout;
  MapFile* m = Open(Write(w, "edge.mlp", &layout));
  ASSERT_TRUE(m);
  const uint8_t* r = m->dataStart + layout.records[0].dataOffset;
  BlockEntry b = BlockEntryOf(m, 1);
  // The same edge is used to test both block and record, so their boxes must end at the same x.
  // The y of Y0 + 280 lies between the street's ends, leaving x to decide the results.
  ASSERT_EQ(b.maxX, RecordBoxMaxX(r));
  int32_t edgeX = X0 + b.maxX * 256, y = Y0 + 280;
  EXPECT_TRUE(BlockContains(m, b, edgeX, y, 0));
  EXPECT_FALSE(RecordContains(m, r, edgeX, y, 0));
  EXPECT_TRUE(RecordContains(m, r, edgeX - 1, y, 0));
  EXPECT_FALSE(BlockContains(m, b, edgeX + 1, y, 0));
  // The last argument widens the box: a point one unit outside is accepted with a margin of 1.
  EXPECT_TRUE(BlockContains(m, b, edgeX + 1, y, 1));
  EXPECT_EQ(RecordAreaSize(r), std::max(RecordBoxMaxX(r) - RecordBoxMinX(r), RecordBoxMaxY(r) - RecordBoxMinY(r)) * 256);
}

TEST_F(OpenMapTest, RecordThatOverrunsItsBlockIsAnInternalError) {
  MapWriter w = SmallMap();
  WriterLayout layout;
  std::vector<uint8_t> b = Bytes(w, &layout);
  // The first record of block 1 claims more bytes than its block has.
  uint32_t at = layout.blockOffsets[1];
  // A block begins directly with its first record, whose first two bytes are its length.
  PutBE16(&b[at], 0xFFF0);
  std::string path = (card / "overrun.mlp").string();
  WriteBytes(path, b);
  MapFile* m = Open(path);
  ASSERT_TRUE(m);
  // Opening succeeds because the record frames are checked during the walk. FatalCode makes the
  // internal error arrive as an exception and returns its code.
  EXPECT_EQ(FatalCode([&] {
              MapWalk walk;
              StartMapWalk(walk, m);
              while (NextMapRecord(walk)) {
              }
            }),
            kFatalBadRecord);
  // A record length below the frame is one too (it would never advance).
  PutBE16(&b[at], 0);
  // Closed before the file is rewritten, so that the second opening works on the new bytes. The
  // path is already in the catalogue, hence OpenMap without FindEntry.
  CloseMap(m);
  WriteBytes(path, b);
  m = OpenMap(path.c_str());
  ASSERT_TRUE(m);
  EXPECT_EQ(FatalCode([&] {
              RecordWalk rw;
              StartRecords(rw, m, 1);
              while (NextRecord(rw)) {
              }
            }),
            kFatalBadRecord);
}
