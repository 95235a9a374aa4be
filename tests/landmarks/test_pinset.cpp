// Pinset files: where new landmarks go, the file as written, pages filling
// and emptying, hostile pages, the tenth Pinset, saving through a crash, the
// older format and the category list.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "landmarks_fixture.h"

namespace {

// The position the tests start from; a new Pinset made for it has its box centred here.
const int32_t kX = 1000000, kY = 5000000;

// Stands in for the message box: keeps the text for the test to read and returns true only for a
// question, so other kinds of message are noted but not agreed to.
bool AnswerYes(MessageKind kind, const char*, const char* text) {
  ShownMessages().push_back(text);
  return kind == MessageQuestion;
}

// A landmark record of exactly `size` bytes (28 to 128): an empty text and an
// address text that makes up the rest.
const uint8_t* PutSized(MapFile* map, int32_t x, int32_t y, int32_t size) {
  // A record with both texts empty takes 28 bytes, so 125 asks for 97 letters. A size below 28
  // would wrap to a huge count in size_t.
  std::string address(size_t(size - 28), 'a');
  uint8_t* r = MakeLandmark(map, x, y, "", address.c_str(), 3, 0);
  EXPECT_EQ(RecordLength(r), size);
  const uint8_t* at = AddLandmark(map, r);
  // Callers go on using the returned address after this, so it has to lie in the map's own pages
  // and not in r.
  FreeBlock(r);
  return at;
}

}  // namespace

using PinsetTest = LandmarkTest;

TEST_F(PinsetTest, FirstLandmarkCreatesLandmarks1AndAFarOneLandmarks2) {
  ASSERT_TRUE(Put(kX, kY, "Food|Joe's Diner|Open late||"));
  ASSERT_TRUE(std::filesystem::exists(Home("Landmarks1.mlp")));
  MapFile* first = openMaps;
  ASSERT_TRUE(IsPinset(first));
  // The box reaches 0x3FFFFF = 4,194,303 units each way, here x from -3,194,303 to 5,194,303. The
  // landmark 5,000,000 units further east therefore misses it, while one 100 units away fits.
  EXPECT_EQ(first->minX, kX - 0x3FFFFF);
  EXPECT_EQ(first->maxX, kX + 0x3FFFFF);
  EXPECT_EQ(first->minY, kY - 0x3FFFFF);
  EXPECT_EQ(first->maxY, kY + 0x3FFFFF);
  EXPECT_EQ(EntryOf(first)->flags, 0x204);
  // 5,000 km east: outside the first Pinset.
  ASSERT_TRUE(Put(kX + 5000000, kY, "Food|Far Diner"));
  EXPECT_TRUE(std::filesystem::exists(Home("Landmarks2.mlp")));
  // Near the first again: no third file.
  ASSERT_TRUE(Put(kX + 100, kY - 100, "Food|Near Diner"));
  EXPECT_FALSE(std::filesystem::exists(Home("Landmarks3.mlp")));
  SaveModifiedPinsets();
  int32_t pinsets = 0;
  for (MapFile* m = openMaps; m; m = m->next) pinsets += IsPinset(m);
  EXPECT_EQ(pinsets, 2);
}

// Builds the same Pinset along two separate paths, by adding landmarks to an open map and by
// PinsetWriter, and compares the bytes. Both get the landmarks in the same order.
TEST_F(PinsetTest, SavedFileIsByteForByteTheWritersPinset) {
  struct L {
    int32_t x, y;
    const char* text;
    int cls, icon;
  } landmarks[] = {
      {kX, kY, "Food|Joe's Diner|Open late||", 3, 0},
      {kX + 777, kY - 1234, "Fuel|Corner Station|||", 1, 7},
      {kX - 300000, kY + 299999, "Home|My House", 3, 12},
  };
  for (const L& l : landmarks) ASSERT_TRUE(Put(l.x, l.y, l.text, l.cls, l.icon));
  MapFile* map = openMaps;
  ASSERT_TRUE(map->modified);
  ASSERT_TRUE(SavePinset(map));
  EXPECT_FALSE(map->modified);

  PinsetWriter w;
  w.baseName = "Landmarks1";
  // The creation date is part of the file, so the writer has to take over the one in the
  // catalogue.
  w.created = EntryOf(map)->date;
  for (const L& l : landmarks) {
    WriterLandmark wl;
    wl.x = l.x;
    wl.y = l.y;
    wl.text = l.text;
    wl.detailClass = uint8_t(l.cls);
    wl.icon = uint8_t(l.icon);
    w.landmarks.push_back(wl);
  }
  std::vector<uint8_t> expected;
  std::string error;
  ASSERT_TRUE(BuildPinset(w, expected, error)) << error;
  EXPECT_EQ(FileBytes(Home("Landmarks1.mlp")), expected);
}

TEST_F(PinsetTest, LandmarksReadBackThroughTheMapReaderAfterARestart) {
  ASSERT_TRUE(Put(kX, kY, "Food|Joe's Diner|Open late|Cash only|"));
  // An offset of 4,000,000 is still under the half width of 4,194,303, so this landmark shares the
  // first one's file and tests positions near the edge of the box.
  ASSERT_TRUE(Put(kX + 4000000, kY - 4000000, "Park|Edge Park", 1, 5));
  SaveModifiedPinsets();
  const std::string path = Home("Landmarks1.mlp");
  // Dropping the map set and scanning again makes the landmarks come from the disk and not from
  // the map still in memory.
  ResetMapSet();
  ScanMapFiles();
  MapFile* map = OpenMap(path.c_str());
  ASSERT_TRUE(map);
  ASSERT_TRUE(IsPinset(map));
  std::vector<ReadLandmark> got = LandmarksOf(map);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "Food|Joe's Diner|Open late|Cash only|");
  EXPECT_EQ(got[0].at.x, kX);
  EXPECT_EQ(got[0].at.y, kY);
  EXPECT_EQ(got[0].detailClass, 3);
  EXPECT_EQ(got[1].text, "Park|Edge Park");
  EXPECT_EQ(got[1].at.x, kX + 4000000);
  EXPECT_EQ(got[1].at.y, kY - 4000000);
  EXPECT_EQ(got[1].detailClass, 1);
  EXPECT_EQ(got[1].icon, 5);
}

TEST_F(PinsetTest, FieldsAreCutToTheirLengths) {
  ASSERT_TRUE(Put(kX, kY, "A category longer than twenty-five|A name that is much longer than forty characters in all|x|y|z|extra"));
  std::vector<ReadLandmark> got = LandmarksOf(openMaps);
  ASSERT_EQ(got.size(), 1u);
  // The category is cut to 25 characters and the name to 40. Five fields are kept, so the sixth,
  // "extra", is dropped.
  EXPECT_EQ(got[0].text, "A category longer than tw|A name that is much longer than forty ch|x|y|z");
}

TEST_F(PinsetTest, RecordsGoToTheFirstPageWithRoomOrANewPage) {
  // Each size is added in turn and must land on the page at the same index. A page holds 1024
  // bytes: 8 x 125 = 1000 leaves 24, too few for 28, while 7 x 125 + 121 = 996 leaves exactly 28.
  // In the last case page 2 takes 7 x 125 + 30 + 119 = 1024, so the two records of 28 go to page
  // 3.
  struct Case {
    const char* what;
    std::vector<int32_t> sizes;
    std::vector<int32_t> pages;
  } cases[] = {
      {"a page holding 1000 bytes takes no record of 25 or more",
       {125, 125, 125, 125, 125, 125, 125, 125, 28}, {1, 1, 1, 1, 1, 1, 1, 1, 2}},
      {"a record that fills the page exactly", {125, 125, 125, 125, 125, 125, 125, 121, 28},
       {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"the first page with room wins",
       {125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 30, 119, 28, 24 + 4},
       {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3}},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetMapSet();
    // The previous case's file has to go, so that this case gets a new Landmarks1.mlp; its size is
    // read under that name below.
    std::filesystem::remove(Home("Landmarks1.mlp"));
    const int32_t x = kX + n++ * 10;
    MapFile* map = FindPinsetFor(x, kY);
    ASSERT_TRUE(map);
    std::vector<const uint8_t*> at;
    for (size_t i = 0; i < c.sizes.size(); i++) {
      // Earlier addresses move when the Pinset grows: keep the blocks.
      const uint8_t* a = PutSized(map, x + int32_t(i) * 256, kY, c.sizes[i]);
      EXPECT_EQ(BlockOf(map, a), c.pages[i]) << "record " << i;
    }
    // Pages are added at the end, so the last record's page number is also the page count.
    const int32_t B = c.pages.back();
    EXPECT_EQ(SpatialBlockCount(map), B);
    // The data is a 2-byte count, then for each page a 12-byte directory entry and 1024 bytes of
    // records: 1038 bytes for one page, 2074 for two.
    EXPECT_EQ(map->dataEnd - map->dataStart, 2 + 1036 * B);
    ASSERT_TRUE(SavePinset(map));
    // A page adds 8 + 12 + 1024 = 1044 bytes to the file, as it also has an 8-byte entry in the
    // file's own table: 1413 bytes with one page, 2457 with two. The other two table entries are
    // the header and the directory.
    EXPECT_EQ(FileBytes(Home("Landmarks1.mlp")).size(), size_t(78 + 8 * (B + 2) + 2 + 271 + 2 + 1036 * B));
  }
}

TEST_F(PinsetTest, RoomMadeByARemovalIsUsedAgain) {
  MapFile* map = FindPinsetFor(kX, kY);
  ASSERT_TRUE(map);
  // Eight records of 125 bytes take 1000 of the 1024, so the ninth has to open page 2.
  for (int32_t i = 0; i < 8; i++) PutSized(map, kX + i, kY, 125);
  EXPECT_EQ(BlockOf(map, PutSized(map, kX + 9, kY, 125)), 2);
  RemoveLandmark(BlockStart(map, 1) + 125);  // the second record of page 1
  // The removal left 875 bytes on page 1, so 125 fit again. That brings it back to 1000, and the
  // next record goes to page 2.
  EXPECT_EQ(BlockOf(map, PutSized(map, kX + 10, kY, 125)), 1);
  EXPECT_EQ(BlockOf(map, PutSized(map, kX + 11, kY, 125)), 2);
  // The same after the map was closed and opened again (its pages read anew).
  SaveModifiedPinsets();
  // The path is copied first because map must not be used once all maps are closed.
  const std::string path = PathOf(map);
  CloseAllMaps();
  map = OpenMap(path.c_str());
  ASSERT_TRUE(map);
  RemoveLandmark(BlockStart(map, 2));
  // Page 1 is still at 1000 bytes, so the room on page 2 is the first that is found. Page 2 held
  // two records, lost one and gets one back.
  EXPECT_EQ(BlockOf(map, PutSized(map, kX + 12, kY, 125)), 2);
  EXPECT_EQ(BlockEntryOf(map, 1).count, 8);
  EXPECT_EQ(BlockEntryOf(map, 2).count, 2);
}

TEST_F(PinsetTest, PageEntryCountsTheRecordsAndBoxesThem) {
  MapFile* map = FindPinsetFor(kX, kY);
  ASSERT_TRUE(map);
  PutSized(map, kX + 1000, kY + 5000, 40);
  PutSized(map, kX - 3000, kY - 700, 40);
  uint8_t* r = MakeLandmark(map, kX + 20000, kY, "C|All zooms", "", 1, 0);
  AddLandmark(map, r);
  FreeBlock(r);
  const BlockEntry e = BlockEntryOf(map, 1);
  EXPECT_EQ(e.count, 3);
  // The page takes the lowest detail class among its records: PutSized gives 3, the third record
  // 1.
  EXPECT_EQ(e.level, 1);
  // The box is kept in steps of 256 units from the map's corner. The low side rounds down,
  // (4,194,303 - 3000) >> 8 = 16372, and the high side rounds down and adds one, 16462 + 1 =
  // 16463, so that the box reaches past the outermost landmark.
  EXPECT_EQ(e.minX, (kX - 3000 - map->minX) >> 8);
  EXPECT_EQ(e.minY, (kY - 700 - map->minY) >> 8);
  EXPECT_EQ(e.maxX, ((kX + 20000 - map->minX) >> 8) + 1);
  EXPECT_EQ(e.maxY, ((kY + 5000 - map->minY) >> 8) + 1);
  // Every landmark is inside its page's box by the map's own test.
  for (const ReadLandmark& l : LandmarksOf(map)) EXPECT_TRUE(BlockContains(map, e, l.at.x, l.at.y, 0));
}

TEST_F(PinsetTest, RemovingMovesLaterRecordsDownAndKeepsTheFileSize) {
  MapFile* map = FindPinsetFor(kX, kY);
  ASSERT_TRUE(map);
  ASSERT_TRUE(Put(kX, kY, "A|First"));
  // This address is used after another Put. It holds because the third record fits on the same
  // page and the Pinset does not grow.
  const uint8_t* second = Put(kX + 5000, kY, "B|Second");
  ASSERT_TRUE(Put(kX + 9000, kY + 9000, "C|Third"));
  SaveModifiedPinsets();
  const size_t size = FileBytes(Home("Landmarks1.mlp")).size();
  RemoveLandmark(second);
  std::vector<ReadLandmark> got = LandmarksOf(map);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "A|First");
  EXPECT_EQ(got[1].text, "C|Third");
  EXPECT_EQ(got[1].at.x, kX + 9000);
  EXPECT_EQ(BlockEntryOf(map, 1).count, 2);
  EXPECT_TRUE(map->modified);
  // The removed record's bytes are cleared at the page end.
  const uint8_t* page = BlockStart(map, 1);
  // A record starts with its length, so the first length is also where the second record begins.
  // Two records are left, and their lengths add up to the bytes in use.
  int32_t used = GetBE16(page) + GetBE16(page + GetBE16(page));
  for (int32_t i = used; i < 1024; i++) ASSERT_EQ(page[i], 0) << i;
  // The only landmarks of the page gone: an empty page, the same file size.
  RemoveLandmark(BlockStart(map, 1));
  // The same address serves twice, because the first removal moved the remaining record down to
  // the page start.
  RemoveLandmark(BlockStart(map, 1));
  EXPECT_EQ(BlockEntryOf(map, 1).count, 0);
  EXPECT_EQ(SpatialBlockCount(map), 1);
  SaveModifiedPinsets();
  EXPECT_EQ(FileBytes(Home("Landmarks1.mlp")).size(), size);
  EXPECT_TRUE(LandmarksOf(map).empty());
}

TEST_F(PinsetTest, HostilePagesEndInTheirInternalErrors) {
  // A written Pinset with two landmarks, then spoiled.
  auto pinset = [&](const std::function<void(std::vector<uint8_t>&, uint32_t dataAt)>& spoil) {
    ResetMapSet();
    PinsetWriter w;
    w.baseName = "Landmarks1";
    w.landmarks.push_back(WriterLandmark{kX, kY, "A|One", "", 3, 0});
    w.landmarks.push_back(WriterLandmark{kX + 10, kY, "B|Two", "", 3, 0});
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(BuildPinset(w, bytes, error)) << error;
    // The second entry of the file's table, 8 bytes after the first at 78, gives the offset of the
    // directory.
    const uint32_t dataAt = GetBE32(&bytes[78 + 8]);
    // A null argument arrives as an empty function, which must not be called; the file is then
    // written as it was built.
    if (!spoil) {
      WriteBytes(Home("Landmarks1.mlp"), bytes);
      return OpenPinset(Home("Landmarks1.mlp"));
    }
    spoil(bytes, dataAt);
    const std::string path = Home("Landmarks1.mlp");
    WriteBytes(path, bytes);
    return OpenPinset(path);
  };
  struct Case {
    const char* what;
    // Offsets count from the directory: with one page, d + 2 + 2 is the record count in its entry
    // and d + 2 + 12 the length field of the first record. A count of 60 runs past the two real
    // records into zero bytes, read as a length of 0. A length of 1020 puts the second record 4
    // bytes before the page end.
    std::function<void(std::vector<uint8_t>&, uint32_t)> spoil;
    bool remove;  // RemoveLandmark at the first record, else AddLandmark
    int32_t code;
    const char* layout;  // what the layout check says
  } cases[] = {
      {"more records counted than the page holds",
       [](std::vector<uint8_t>& b, uint32_t d) { PutBE16(&b[d + 2 + 2], 60); }, false, 3545,
       "a record shorter than its frame (page 1)"},
      {"a record crossing the page end",
       [](std::vector<uint8_t>& b, uint32_t d) { PutBE16(&b[d + 2 + 12], 1020); }, false, 3545,
       "records counted past the page end (page 1)"},
      {"a record length below the frame",
       [](std::vector<uint8_t>& b, uint32_t d) { PutBE16(&b[d + 2 + 12], 3); }, true, 3545,
       "a record shorter than its frame (page 1)"},
      {"a page shorter than 1024 bytes", [](std::vector<uint8_t>& b, uint32_t) { b.resize(b.size() - 24); },
       false, 3718, "data is not the directory and 1024-byte pages"},
  };
  MapFile* sound = pinset(nullptr);
  ASSERT_TRUE(sound);
  // The unspoiled file must pass first, so that the failures below come from the spoiling alone.
  EXPECT_TRUE(CheckPinsetLayout(sound, nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapFile* map = pinset(c.spoil);
    // Opening accepts the spoiled files; the fault shows up in the layout check and in the first
    // add or remove.
    ASSERT_TRUE(map);
    MapString why;
    EXPECT_FALSE(CheckPinsetLayout(map, &why));
    EXPECT_STREQ(why.text, c.layout);
    uint8_t* r = MakeLandmark(map, kX + 5, kY + 5, "C|New", "", 3, 0);
    const uint8_t* first = BlockStart(map, 1);
    EXPECT_EQ(FatalCode([&] {
                if (c.remove) RemoveLandmark(first);
                else AddLandmark(map, r);
              }),
              c.code);
    FreeBlock(r);
  }
}

TEST_F(PinsetTest, RemovingWhatIsNoLandmarkRecordIsInternalError3540) {
  const uint8_t* a = Put(kX, kY, "A|One");
  ASSERT_TRUE(a);
  WriteStreetMap(kX, kY);
  MapFile* streets = OpenMap(streetMap.c_str());
  ASSERT_TRUE(streets);
  // The address must be the exact start of a record on a Pinset page. This one lies inside a
  // record, the next on a street map's page and the last in no map at all.
  EXPECT_EQ(FatalCode([&] { RemoveLandmark(a + 3); }), 3540);
  EXPECT_EQ(FatalCode([&] { RemoveLandmark(BlockStart(streets, 1)); }), 3540);
  static const uint8_t elsewhere[32] = {};
  EXPECT_EQ(FatalCode([&] { RemoveLandmark(elsewhere); }), 3540);
}

TEST_F(PinsetTest, NineFullPinsetsRefuseTheTenthWithAMessage) {
  // A Pinset spans 8,388,606 units, so steps of 9,000,000 keep the landmarks apart and each one
  // needs a file of its own.
  for (int32_t i = 0; i < 9; i++) ASSERT_TRUE(Put(kX + i * 9000000, kY, "A|Far")) << i;
  ShownMessages().clear();
  int32_t code = FatalCode([&] { EXPECT_EQ(Put(kX + 9 * 9000000, kY, "A|Tenth"), nullptr); });
  // FatalCode gives 0 when no internal error was raised: running out of Pinsets is an ordinary
  // refusal, a message and a null result.
  EXPECT_EQ(code, 0);
  ASSERT_EQ(ShownMessages().size(), 1u);
  EXPECT_EQ(ShownMessages()[0], textPinsetsFull);
  EXPECT_FALSE(std::filesystem::exists(Home("Landmarks10.mlp")));
  // A landmark inside one of them still goes in.
  EXPECT_TRUE(Put(kX + 4 * 9000000 + 50, kY, "A|Still fits"));
}

TEST_F(PinsetTest, ACatalogedPinsetThatIsNotOpenIsOpenedForItsArea) {
  ASSERT_TRUE(Put(kX, kY, "A|One"));
  SaveModifiedPinsets();
  CloseAllMaps();
  // Closing the maps leaves the catalogue in place, so the file is found by its area there and no
  // second Pinset is made.
  MapFile* map = FindPinsetFor(kX + 100, kY + 100);
  ASSERT_TRUE(map);
  EXPECT_STREQ(PathOf(map), Home("Landmarks1.mlp").c_str());
  EXPECT_EQ(LandmarksOf(map).size(), 1u);
}

TEST_F(PinsetTest, AFailedSaveSaysSoAndTriesAgainLater) {
  ASSERT_TRUE(Put(kX, kY, "A|One"));
  MapFile* map = openMaps;
  ASSERT_TRUE(SavePinset(map));
  const std::string path = Home("Landmarks1.mlp");
  const std::vector<uint8_t> saved = FileBytes(path);
  // The file's place taken by a folder: the write cannot replace it.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  ASSERT_TRUE(Put(kX + 1, kY, "A|Two"));
  ShownMessages().clear();
  EXPECT_FALSE(SavePinset(map));
  ASSERT_EQ(ShownMessages().size(), 1u);
  EXPECT_EQ(ShownMessages()[0], "Unable to write file: " + path);
  // The flag has to survive a failed save, since it is what makes SaveModifiedPinsets try this map
  // again.
  EXPECT_TRUE(map->modified);
  // Once the folder is gone, the next save writes both landmarks.
  std::filesystem::remove(path);
  SaveModifiedPinsets();
  EXPECT_FALSE(map->modified);
  EXPECT_GT(FileBytes(path).size(), 0u);
  EXPECT_NE(FileBytes(path), saved);
  ResetMapSet();
  MapFile* again = OpenPinset(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(LandmarksOf(again).size(), 2u);
  // A Pinset without its catalogue entry is an internal error.
  const int32_t index = IndexOfMap(again);
  // Breaks the link from the catalogue entry to the open map. It is put back afterwards because
  // the map is still open when the test ends.
  catalogue.entries[index].map = 0;
  EXPECT_EQ(FatalCode([&] { SavePinset(again); }), 3719);
  catalogue.entries[index].map = again->id;
}

TEST_F(PinsetTest, CreatingOverAnExistingFileIsRefused) {
  const std::string path = Home("Mine.mlp");
  // Three bytes that are no Pinset: the refusal must come from the file being there, whatever it
  // holds, and must leave it untouched.
  WriteBytes(path, {1, 2, 3});
  EXPECT_EQ(CreatePinset(path.c_str(), kX, kY), nullptr);
  ASSERT_EQ(ShownMessages().size(), 1u);
  EXPECT_EQ(ShownMessages()[0], "The file: '" + path + "' already exists.");
  EXPECT_EQ(FileBytes(path), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(PinsetTest, AKilledSaveLeavesTheOldPinsetWhole) {
  MapFile* map = FindPinsetFor(kX, kY);
  ASSERT_TRUE(map);
  // Ten records of 100 bytes fit on a page, so this makes 300 pages and a file of over 300 KB,
  // large enough for the kill to land in the middle of a write.
  for (int32_t i = 0; i < 3000; i++) PutSized(map, kX + i, kY, 100);
  ASSERT_TRUE(SavePinset(map));
  const std::vector<uint8_t> before = FileBytes(Home("Landmarks1.mlp"));
  PutSized(map, kX - 1, kY, 50);
  uint32_t size = 0;
  // The image is what the child will write, built from the same path and date. It belongs to the
  // caller, who frees it.
  uint8_t* image = BuildPinsetImage(map, PathOf(map), EntryOf(map)->date, &size);
  const std::vector<uint8_t> now(image, image + size);
  FreeBlock(image);
  // If the two images were equal, the comparison at the end could not tell an old file from a new
  // one.
  ASSERT_NE(now, before);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Save over and over until killed.
    close(ready[0]);
    bool told = false;
    for (;;) {
      // A successful save clears the flag, so it is set again before every round.
      map->modified = true;
      SavePinset(map);
      if (!told) {
        // The byte goes out after the first SavePinset has returned, so the parent's kill falls
        // into a later round.
        told = write(ready[1], "x", 1) == 1;
      }
    }
  }
  // With the parent's copy of the write end closed, the read below returns 0 instead of waiting
  // forever should the child die early.
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  // Waiting for the child makes sure that nothing writes to the file any more when it is read.
  waitpid(child, &status, 0);
  close(ready[0]);
  // The file is the old or the new Pinset, whole either way.
  const std::vector<uint8_t> after = FileBytes(Home("Landmarks1.mlp"));
  EXPECT_TRUE(after == before || after == now) << "a Pinset of " << after.size() << " bytes";
}

TEST_F(PinsetTest, OlderPinsetsAreConvertedOnFirstOpen) {
  // The old layout: header, then pages; entries at byte 10 of a page.
  auto oldFile = [](bool wholePages) {
    const uint32_t N = 3;
    // With three table entries the header starts at 78 + 24 + 2 = 104 and the pages at 104 + 271 =
    // 375, so the whole file has 2423 bytes.
    const uint32_t headerAt = 78 + 8 * N + 2;
    const uint32_t pagesAt = headerAt + 271;
    std::vector<uint8_t> b(pagesAt + 2 * 1024, 0);
    PutBE16(&b[76], N);
    PutBE32(&b[78], headerAt);
    PutBE32(&b[86], pagesAt);
    PutBE32(&b[94], pagesAt + 1024);
    PutBE32(&b[headerAt], 0x003CB9C4);
    PutBE16(&b[headerAt + 4], 90);
    PutBE32(&b[headerAt + 6], uint32_t(kX));
    PutBE32(&b[headerAt + 10], uint32_t(kY));
    PutBE32(&b[headerAt + 72], 4);
    b[headerAt + 79] = 1;
    // Writes one old entry and returns where the next one starts. The text begins at byte 13, the
    // offsets follow its closing zero and the note comes 7 bytes after that zero. For the first
    // entry the length is 13 + 18 + 7 + 9 + 1 = 48, so the second starts at 58. The last entry has
    // 0 in place of its length, which ends the page's list.
    auto entry = [&](uint32_t page, uint32_t at, const char* text, uint16_t dx, uint16_t dy, const char* note,
                     bool last) {
      uint8_t* e = &b[pagesAt + page * 1024 + at];
      e[12] = 'L';
      const size_t n = strlen(text);
      memcpy(e + 13, text, n + 1);
      uint8_t* nul = e + 13 + n;
      PutBE16(nul + 1, dx);
      PutBE16(nul + 3, dy);
      memcpy(nul + 7, note, strlen(note) + 1);
      const uint32_t length = uint32_t(13 + n + 7 + strlen(note) + 1);
      PutBE16(e, last ? 0 : length);
      return at + length;
    };
    uint32_t at = entry(0, 10, "Food|Joe's|ignored", 100, 200, "Open late", false);
    entry(0, at, "Home|Our House", 3, 4, "", true);
    b[pagesAt + 1024] = 200;  // a page that is not a landmark page
    entry(1, 10, "Skip|Me", 1, 1, "", true);
    // Taking off 10 bytes leaves the second page with 1014.
    if (!wholePages) b.resize(b.size() - 10);
    return b;
  };
  // A question asked while the file is opened gets a yes, so the conversion goes ahead.
  messageBoxHook = AnswerYes;
  const std::string path = Home("Old.mlp");
  const std::vector<uint8_t> old = oldFile(true);
  WriteBytes(path, old);
  MapFile* map = OpenPinset(path);
  ASSERT_TRUE(map);
  EXPECT_EQ(FileBytes(Home("Old.bak")), old);
  EXPECT_EQ(map->version, 96);
  std::vector<ReadLandmark> got = LandmarksOf(map);
  ASSERT_EQ(got.size(), 2u);
  // The old text's third field is dropped and the note takes its place.
  EXPECT_EQ(got[0].text, "Food|Joe's|Open late");
  // Old offsets count in steps of 4 units from the position in the header: 100 becomes 400 and 200
  // becomes 800.
  EXPECT_EQ(got[0].at.x, kX + 400);
  EXPECT_EQ(got[0].at.y, kY + 800);
  EXPECT_EQ(got[1].text, "Home|Our House");
  EXPECT_EQ(got[1].at.x, kX + 12);
  EXPECT_EQ(got[1].at.y, kY + 16);
  // The new file opens as a Pinset of the current format.
  ResetMapSet();
  MapFile* again = OpenPinset(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(LandmarksOf(again).size(), 2u);

  // Not a whole number of pages: kept as ".bak", reported, no map.
  ResetMapSet();
  ShownMessages().clear();
  const std::string broken = Home("Broken.mlp");
  const std::vector<uint8_t> cut = oldFile(false);
  WriteBytes(broken, cut);
  EXPECT_EQ(OpenPinset(broken), nullptr);
  // The copy is there although the conversion failed, so the user's original bytes are kept in
  // either case.
  EXPECT_EQ(FileBytes(Home("Broken.bak")), cut);
  ASSERT_FALSE(ShownMessages().empty());
  EXPECT_EQ(ShownMessages().back(), "Unable to convert: " + broken);
}

TEST_F(PinsetTest, TheCategoryListIsCapitalisedSortedAndUnique) {
  ASSERT_TRUE(Put(kX, kY, "FOOD|A"));
  ASSERT_TRUE(Put(kX + 1, kY, "food|B"));
  ASSERT_TRUE(Put(kX + 2, kY, "GAS STATIONS|C"));
  ASSERT_TRUE(Put(kX + 3, kY, "Atm|D"));
  StringList list;
  CategoryList(list, false);
  // FOOD and food fall together once capitalised, which leaves three of the four. Atm was added
  // last but sorts first.
  ASSERT_EQ(list.count, 3);
  EXPECT_STREQ(list[0], "Atm");
  EXPECT_STREQ(list[1], "Food");
  EXPECT_STREQ(list[2], "Gas Stations");
}
