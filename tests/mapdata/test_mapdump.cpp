// mapdump check, info and record on written maps.
#include <cstdio>
#include <sys/wait.h>

#include "tests/mapdata/mapdata_fixture.h"

namespace {

// Runs the built mapdump tool as a child process on maps made with the writer, and judges it by
// exit status and printed text, both collected by RunDump. DumpMap is the common input, so its
// coordinates, names and classes reappear as literals in the expected output. Damaged maps are
// built in memory, patched at positions taken from WriterLayout and saved in the card folder.
struct DumpResult {
  int status;
  std::string output;
};

// Standard error is merged into the output, so error messages can be matched like normal text. A
// status of -1 means that the tool could not be started or was ended by a signal, which keeps a
// crash apart from the tool's own 1 and 2.
DumpResult RunDump(const std::string& args) {
  std::string command = std::string(QM_BINARY_DIR) + "/tools/mapdump/mapdump " + args + " 2>&1";
  DumpResult r{-1, ""};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const int32_t X0 = 2000000, Y0 = 3000000;

// The extents fix the bounds that the info test expects: the lowest y, 2999600, is the start of
// TOLL RD at Y0 - 400, and the highest, 3000100, is the hotel at Y0 + 100. Two streets and one
// point give its 3 records.
MapWriter DumpMap() {
  MapWriter w;
  w.kind = 64;
  w.title = "Dump Town";
  std::vector<WriterEntry> main = {{X0, Y0}, {X0 + 40, Y0 + 5}, {X0 + 500, Y0}, {X0 + 1000, Y0}};
  main[0].address = AddressOfRanges(1, 2, 0, 0);
  main[2].address = AddressOfRanges(0, 0, 99, 98);
  main[2].node = true;
  main[2].places = {0};
  int32_t a = AddStreet(w, "MAIN ST|US HWY 1", 3, main);
  std::vector<WriterEntry> side = {{X0 + 500, Y0 - 400}, {X0 + 500, Y0}};
  for (WriterEntry& e : side) e.segmentFlags = SegmentForwardOpen | SegmentToll;
  int32_t b = AddStreet(w, "TOLL RD", 1, side);
  Junction(w, a, 2, b, 1);
  AddPoint(w, X0 + 100, Y0 + 100, "HOTEL", "GRAND", "", 2);
  AddPlaceName(w, "DUMP TOWN");
  return w;
}

struct MapDumpTest : MapSetTest {};

}  // namespace

TEST_F(MapDumpTest, CheckTellsValidFromDamagedMaps) {
  std::string good = Write(DumpMap(), "good.mlp");
  DumpResult r = RunDump("check " + good);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, "valid")) << r.output;

  std::vector<uint8_t> bytes;
  std::string error;
  WriterLayout layout;
  ASSERT_TRUE(BuildMapFile(DumpMap(), bytes, error, &layout));
  // Damage is done to a copy of the good bytes. The 32-bit value at 78 is the header's file
  // offset, from which the magic and highest-node cases start. Cutting at the last block's offset
  // leaves that block without bytes. The record count of block 1 sits 2 bytes into its directory
  // entry, after the directory's own 2-byte count.
  struct Case {
    const char* file;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  } cases[] = {
      {"magic.mlp", [](std::vector<uint8_t>& b) { b[GetBE32(&b[78])] ^= 0x40; }, "is not a Quillmere Map File"},
      {"cut.mlp", [&](std::vector<uint8_t>& b) { b.resize(layout.blockOffsets.back()); }, "Unable to read file: cut"},
      {"entry.mlp",
       [&](std::vector<uint8_t>& b) {
         const WrittenRecord& r = layout.records[0];
         b[r.fileOffset + r.entryOffsets[3] + 1] = 0xFE;  // last entry's length past the record
       },
       "inconsistent map data (code 8011)"},
      {"count.mlp",
       [&](std::vector<uint8_t>& b) { PutBE16(&b[layout.blockOffsets[0] + 2 + 2], 60); },  // block 1 claims 60 records
       "inconsistent map data (code 8010)"},
      {"highest.mlp", [](std::vector<uint8_t>& b) { PutBE32(&b[GetBE32(&b[78]) + 120], 0); }, "above the highest node"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bytes;
    c.damage(b);
    std::string path = (card / c.file).string();
    WriteBytes(path, b);
    DumpResult d = RunDump("check " + good + " " + path);
    EXPECT_EQ(d.status, 1) << c.file << "\n" << d.output;
    EXPECT_TRUE(Contains(d.output, c.reason)) << c.file << "\n" << d.output;
    EXPECT_TRUE(Contains(d.output, good + ": valid")) << d.output;
  }
  EXPECT_EQ(RunDump("check " + (card / "absent.mlp").string()).status, 1);
}

TEST_F(MapDumpTest, InfoListsHeaderBlocksAndKinds) {
  std::string path = Write(DumpMap(), "info.mlp");
  DumpResult r = RunDump("info " + path);
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* part : {"kind: 64 (routable street map)", "version: 96", "title: Dump Town",
                           "bounds: 2000000 2999600 2001000 3000100", "H: 4 (route states 10)",
                           "typed 't', 1 place names", "street (8) 2", "point (2) 1", "level 1, 1 records", "records by kind: 3 in all"})
    EXPECT_TRUE(Contains(r.output, part)) << part << "\n" << r.output;
}

TEST_F(MapDumpTest, RecordShowsPointsNodesLinksAddressesAndNames) {
  WriterLayout layout;
  MapWriter w = DumpMap();
  std::string path = Write(w, "record.mlp", &layout);
  // Find MAIN ST's place in its block.
  const WrittenRecord& main = layout.records[0];
  // The tool wants a position within the block, while the layout lists records in the order they
  // were added. Counting the records of the same block at smaller file offsets gives it: with one
  // such record the index is 1.
  int index = 0;
  for (size_t i = 0; i < layout.records.size(); i++)
    if (layout.records[i].block == main.block && layout.records[i].fileOffset < main.fileOffset) index++;
  DumpResult r = RunDump("record " + path + " " + std::to_string(main.block) + " " + std::to_string(index));
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* part : {"kind: 8 (street), class 3", "name: MAIN ST|US HWY 1", "primary name: MAIN ST",
                           "points: 4", "0: 2000000 3000000 (long", "1: 2000040 3000005 (short)",
                           "node 0 (stated): flags 0x30 forward backward, class 3", "node 1: flags 0x30",
                           "permissions 0xA0 fwd>fwd back>fwd", "address: start 1:1 start 0:2",
                           "address: end 1:99 end 0:98", "places: 0 (DUMP TOWN)"})
    EXPECT_TRUE(Contains(r.output, part)) << part << "\n" << r.output;
  EXPECT_EQ(RunDump("record " + path + " 1 999").status, 1);
  EXPECT_EQ(RunDump("record " + path + " x 0").status, 2);
}

TEST_F(MapDumpTest, InternalErrorsOutsideTheWalkAreReported) {
  if (!Contains(RunDump("").output, "mapdump render")) GTEST_SKIP() << "mapdump is built without the renderer";
  // The test's share folder is empty: the place icons cannot be loaded.
  std::string path = Write(DumpMap(), "render.mlp");
  std::string out = (card / "render.png").string();
  DumpResult r = RunDump("render --map " + path + " --centre 27,18 --zoom 3 --size 64x64 --out " + out);
  // Status 1 with the code in the text shows that the error was caught and reported; a signal
  // would give -1.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(Contains(r.output, "Should not occur error. Code = 3060")) << r.output;
}

TEST_F(MapDumpTest, RecordTextsStopAtTheRecordsEnd) {
  // One point record, the last of its block, with a "t" block right after it.
  MapWriter w;
  w.kind = 16;
  AddPoint(w, X0, Y0, "CAT", "NAME", "", 2);
  AddPlaceName(w, "TOWN");
  std::vector<uint8_t> b;
  std::string error;
  WriterLayout layout;
  ASSERT_TRUE(BuildMapFile(w, b, error, &layout)) << error;
  const uint32_t at = layout.records[0].fileOffset;
  const uint32_t end = at + GetBE16(&b[at]);
  // Block 0 is the directory and block 1 holds the point, so block 2 is the typed one. Its 't' is
  // not a zero, so a reader running past the record would add it to the text.
  ASSERT_EQ(end, layout.blockOffsets[2]) << "the record ends where the typed block starts";
  ASSERT_EQ(b[end], 't');
  // "CAT|NAME\0" becomes "CAT\0NAMEX": a second text without its end inside the record.
  ASSERT_EQ(b[end - 1], 0);
  ASSERT_EQ(b[end - 6], '|');
  // Counted back from the end: the final zero is at end - 1, NAME fills end - 5 to end - 2, and
  // the bar is at end - 6.
  b[end - 6] = 0;
  b[end - 1] = 'X';
  std::string path = (card / "text.mlp").string();
  WriteBytes(path, b);
  DumpResult r = RunDump("record " + path + " 1 0");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, "name: CAT\n")) << r.output;
  EXPECT_TRUE(Contains(r.output, "second text: NAMEX\n")) << r.output;
}
