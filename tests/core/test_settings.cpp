// The settings block, the state file and its validation, first-run defaults.
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/settings.h"
#include "core_test_util.h"

namespace {

// Builds state images item by item, as a writer of another build would.
struct Image {
  std::vector<uint8_t> bytes;
  // An item starts with four bytes: its length in bytes without the header, then its number of
  // elements, both 16 bits with the low byte first. Two catalogue entries give length 96 and count
  // 2. Nothing in the header names the kind of item; that follows from its position in the image.
  void Header(uint32_t length, uint32_t count) {
    uint8_t h[4];
    PutLE16(h, length);
    PutLE16(h + 2, count);
    bytes.insert(bytes.end(), h, h + 4);
  }
  // A single structure is an item with a count of 1. The caller's object must be at least n bytes
  // long, since that many are copied.
  void Block(const void* p, uint32_t n) {
    Header(n, 1);
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void Array(const void* p, uint32_t count, uint32_t size) {
    Header(count * size, count);
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + count * size);
  }
  // The length counts the NUL of each string, so {"Home", "Work"} gives length 10 and count 2, and
  // the strings follow one another with no other separator.
  void List(std::vector<std::string> items) {
    uint32_t length = 0;
    for (auto& s : items) length += uint32_t(s.size()) + 1;
    Header(length, uint32_t(items.size()));
    for (auto& s : items) bytes.insert(bytes.end(), s.c_str(), s.c_str() + s.size() + 1);
  }
};

// The pieces that tests vary. Left alone they make a valid image, so a test changes just the piece
// it is about.
struct Parts {
  uint32_t settingsSize = 100;
  // Eight records of 24 bytes.
  uint32_t favoritesSize = 192;
  // The order is fixed: place category, map folder, search origin name, GPS port, speech folder.
  std::vector<std::string> singles = {"Restaurant", "/maps/", "Home", "/dev/ttyUSB0", "/voice/"};
  // Must equal the number of paths, or the image is refused as a whole.
  uint32_t entries = 2;
  std::vector<std::string> paths = {"/maps/a.mlp", "/maps/b.mlp"};
};

// A complete image: two catalogue entries, changed settings and lists.
Image MakeImage(const Parts& parts = Parts()) {
  // The calls below must keep the order of the file format, because the loader knows an item by
  // its place alone.
  Image im;
  std::vector<uint8_t> entries(parts.entries * 48);
  // The value of a byte is its own index, so a shifted or shortened copy can be seen from a single
  // byte, such as byte 95 of two entries.
  for (size_t i = 0; i < entries.size(); i++) entries[i] = uint8_t(i);
  im.Array(entries.data(), parts.entries, 48);
  im.List(parts.paths);
  Settings s = defaultSettings;
  s.useMetric = 1;
  s.speedAlertLimit = 88;
  s.lastGpsX = -123456;
  s.currentIndex = 1;
  // With a smaller settingsSize this writes just the beginning of the structure, as a shorter
  // block would have it.
  im.Block(&s, parts.settingsSize);
  uint8_t colours[156];
  for (int i = 0; i < 156; i++) colours[i] = uint8_t(255 - i);
  im.Block(colours, 156);
  im.List({"1 Main St", "Oak Ave"});
  im.List({"Museum"});
  im.List({"Home", "Work"});
  uint8_t fav[192];
  // Starts at 1 and ends at 192, so no byte is 0 and loaded bytes can be told from cleared ones.
  for (int i = 0; i < 192; i++) fav[i] = uint8_t(i + 1);
  im.Block(fav, parts.favoritesSize);
  // The empty second string is a real element of the list and has to survive a round trip.
  im.List({"beep.wav", ""});
  im.List({"Bank", "Park"});
  im.List(parts.singles);
  return im;
}

// The settings and the state are globals shared by the whole test program, so they are reset
// before and after each test and the order of the tests does not matter.
class StateFile : public ::testing::Test {
 protected:
  FatalTrap trap;
  void SetUp() override { ResetStateToDefaults(); }
  void TearDown() override { ResetStateToDefaults(); }
};

// Copies the list into a vector, so that a failed comparison prints the strings.
std::vector<std::string> Items(const StringList& l) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < l.count; i++) v.push_back(l.items[i]);
  return v;
}

}  // namespace

TEST_F(StateFile, DefaultsOfTheSettingsBlock) {
  // Checked by byte offset rather than by field name, because the block is stored as raw bytes and
  // the position of a field is part of the file format.
  struct Case {
    int offset;
    uint8_t value;
  } bytes[] = {{0, 4}, {3, 1}, {6, 0}, {9, 1}, {11, 1}, {13, 1}, {18, 1}, {27, 0}, {40, 5},
               {41, 1}, {43, 70}, {48, 1}, {51, 1}, {53, 60}, {54, 20}, {55, 1}, {75, 1},
               {76, 20}, {77, 0}, {78, 1}, {79, 1}, {80, 2}, {87, 1}, {93, 1}, {96, 1}, {97, 0}};
  for (const Case& c : bytes) EXPECT_EQ(SettingByte(c.offset), c.value) << "offset " << c.offset;
  EXPECT_EQ(GetLE16(SettingsBytes() + 84), 20);  // log file size in K
  EXPECT_EQ(GetLE16(SettingsBytes() + 88), 0);   // version: first run pending
  EXPECT_EQ(GetLE32(SettingsBytes() + 28), 0u);  // baud rate: auto-detect
  EXPECT_EQ(Items(state.quickFindCategories),
            (std::vector<std::string>{"Bank", "Bus Station", "Hospital", "Hotel", "Museum", "Park",
                                      "Police Station", "Restaurant", "School", "Service Station",
                                      "Sports", "Tourist Attraction"}));
}

TEST_F(StateFile, SavedImageLoadsBackEverything) {
  Image im = MakeImage();
  ASSERT_TRUE(LoadStateImage(im.bytes.data(), im.bytes.size()));
  EXPECT_EQ(settings.useMetric, 1);
  EXPECT_EQ(settings.speedAlertLimit, 88);
  EXPECT_EQ(settings.lastGpsX, -123456);
  EXPECT_EQ(state.catalogueCount, 2);
  // The last byte of the second entry: 2 x 48 - 1 = 95.
  EXPECT_EQ(static_cast<uint8_t*>(state.catalogueEntries)[95], 95);
  EXPECT_EQ(Items(state.cataloguePaths), (std::vector<std::string>{"/maps/a.mlp", "/maps/b.mlp"}));
  EXPECT_EQ(state.colours[0], 255);
  EXPECT_EQ(Items(state.recentAddresses), (std::vector<std::string>{"1 Main St", "Oak Ave"}));
  EXPECT_EQ(Items(state.favoriteNames), (std::vector<std::string>{"Home", "Work"}));
  EXPECT_EQ(state.favoriteRecords[191], 192);
  EXPECT_EQ(Items(state.soundChoices), (std::vector<std::string>{"beep.wav", ""}));
  EXPECT_EQ(Items(state.quickFindCategories), (std::vector<std::string>{"Bank", "Park"}));
  EXPECT_STREQ(state.gpsPortName.text, "/dev/ttyUSB0");
  EXPECT_STREQ(state.speechFolder.text, "/voice/");

  // What we save is byte for byte what we loaded.
  uint32_t size = 0;
  uint8_t* saved = BuildStateImage(&size);
  // Stops the test on a difference in size, so the comparison below does not read past the shorter
  // buffer.
  ASSERT_EQ(size, im.bytes.size());
  EXPECT_EQ(std::memcmp(saved, im.bytes.data(), size), 0);
  FreeBlock(saved);
}

TEST_F(StateFile, EveryTruncationIsIgnoredAsAWhole) {
  Image im = MakeImage();
  settings.speedAlertLimit = 33;  // a marker that a partial load would overwrite
  state.recentPlaces.Add("kept");
  // Runs through the lengths from 0 up to one byte short of the image. A cut inside the last item
  // must also leave the earlier, complete items unloaded.
  for (size_t n = 0; n < im.bytes.size(); n++) {
    ASSERT_FALSE(LoadStateImage(im.bytes.data(), n)) << "length " << n;
  }
  EXPECT_EQ(settings.speedAlertLimit, 33);
  EXPECT_EQ(state.catalogueCount, 0);  // the catalogue starts empty
  EXPECT_EQ(Items(state.recentPlaces), (std::vector<std::string>{"kept"}));
  // Bytes after the last item do not matter.
  im.bytes.push_back(0xee);
  EXPECT_TRUE(LoadStateImage(im.bytes.data(), im.bytes.size()));
}

TEST_F(StateFile, AShorterSettingsBlockKeepsTheDefaultSettingsOnly) {
  Parts p;
  // Four bytes short of the full 100. Such a block is still valid, but none of it is taken over,
  // not even the fields that lie within the 96 bytes; the items after it load as usual.
  p.settingsSize = 96;
  Image im = MakeImage(p);
  ASSERT_TRUE(LoadStateImage(im.bytes.data(), im.bytes.size()));
  EXPECT_EQ(settings.useMetric, defaultSettings.useMetric);
  // The default, not the 88 that the image carries.
  EXPECT_EQ(settings.speedAlertLimit, 70);
  EXPECT_EQ(state.catalogueCount, 2);
  EXPECT_EQ(Items(state.favoriteNames), (std::vector<std::string>{"Home", "Work"}));
  EXPECT_EQ(state.favoriteRecords[0], 1);
}

TEST_F(StateFile, AShortFavoritesBlockLoadsItsFirstRecords) {
  Parts p;
  // Five whole records of 24 bytes. Unlike the settings block, a shorter favourites block is used
  // as far as it goes.
  p.favoritesSize = 120;
  Image im = MakeImage(p);
  ASSERT_TRUE(LoadStateImage(im.bytes.data(), im.bytes.size()));
  for (int i = 0; i < 120; i++) ASSERT_EQ(state.favoriteRecords[i], uint8_t(i + 1));
  for (int i = 120; i < 192; i++) ASSERT_EQ(state.favoriteRecords[i], 0);  // records 6 to 8 untouched
  EXPECT_EQ(settings.useMetric, 1);
}

TEST_F(StateFile, LargerBlocksOrBadHeadersInvalidateTheFile) {
  struct Mutation {
    const char* what;
    size_t offset;  // into the image
    // Overwrites one 16-bit header field, either a length or, two bytes further on, a count.
    uint16_t value;
  };
  Image im = MakeImage();
  // Offsets of the item headers in the image built above.
  size_t catalogue = 0;
  // Behind the catalogue item: 4 bytes of header and 2 x 48 bytes of entries.
  size_t paths = 4 + 96;
  // Behind the paths item: 4 bytes of header and two strings of 11 characters with a NUL each, 24
  // bytes together. Changing the default paths in Parts moves this offset.
  size_t block = paths + 4 + 24;
  Mutation cases[] = {
      {"array length not count x 48", catalogue, 95},
      {"array count not matching", catalogue + 2, 3},
      {"settings block larger than 100", block, 101},
      {"settings block empty", block, 0},
      {"settings block count 2", block + 2, 2},
      {"more paths than strings", paths + 2, 60},
  };
  for (const Mutation& m : cases) {
    std::vector<uint8_t> bad = im.bytes;
    PutLE16(bad.data() + m.offset, m.value);
    EXPECT_FALSE(ValidateStateImage(bad.data(), bad.size())) << m.what;
    EXPECT_FALSE(LoadStateImage(bad.data(), bad.size())) << m.what;
  }
  // A list's length field is not compared with its strings.
  std::vector<uint8_t> odd = im.bytes;
  // Writes 3 where 24 is stored. The count decides how many strings are read, and the next item
  // begins after the last NUL, so the image remains valid.
  PutLE16(odd.data() + paths, 3);
  EXPECT_TRUE(ValidateStateImage(odd.data(), odd.size()));
  // A string without its NUL at the very end.
  std::vector<uint8_t> open = im.bytes;
  // The last byte is the NUL that closes "/voice/". Without it the string would run past the end
  // of the image.
  open.back() = 'x';
  EXPECT_FALSE(ValidateStateImage(open.data(), open.size()));
}

TEST_F(StateFile, ItemsThatDisagreeInvalidateTheFile) {
  // Each item passes its own check; the catalogue's entries and paths differ
  // in number, which no save writes and the map set cannot work with.
  struct Case {
    uint32_t entries;
    std::vector<std::string> paths;
    bool valid;
  };
  // Both directions of a mismatch are refused, and so are entries without a single path. An empty
  // catalogue is valid as long as both numbers are 0.
  const Case cases[] = {
      {0, {"/maps/a.mlp", "/maps/b.mlp", "/maps/c.mlp"}, false},
      {2, {"/maps/a.mlp"}, false},
      {1, {}, false},
      {0, {}, true},
      {3, {"/maps/a.mlp", "/maps/b.mlp", "/maps/c.mlp"}, true},
  };
  for (const Case& c : cases) {
    Parts parts;
    parts.entries = c.entries;
    parts.paths = c.paths;
    Image im = MakeImage(parts);
    // Clears what an accepted case may have loaded, so the checks for a refused one really see the
    // defaults.
    ResetStateToDefaults();
    EXPECT_EQ(ValidateStateImage(im.bytes.data(), im.bytes.size()), c.valid) << c.entries;
    EXPECT_EQ(LoadStateImage(im.bytes.data(), im.bytes.size()), c.valid) << c.entries;
    EXPECT_EQ(state.catalogueCount, c.valid ? int32_t(c.entries) : 0) << c.entries;
    EXPECT_EQ(state.cataloguePaths.count, c.valid ? int32_t(c.paths.size()) : 0) << c.entries;
    EXPECT_EQ(settings.useMetric, c.valid ? 1 : defaultSettings.useMetric) << c.entries;  // defaults stay
  }
}

TEST_F(StateFile, EmptyStoredTextsKeepTheCurrentValues) {
  // Values that differ from those in the image, so it shows whether a stored empty text has
  // replaced them.
  state.mapFolder = "/current/maps/";
  state.gpsPortName = "gpsd";
  Parts p;
  // The second, fourth and fifth texts are empty: map folder, GPS port and speech folder.
  p.singles = {"Bank", "", "Office", "", ""};
  Image im = MakeImage(p);
  ASSERT_TRUE(LoadStateImage(im.bytes.data(), im.bytes.size()));
  EXPECT_STREQ(state.placeCategory.text, "Bank");
  EXPECT_STREQ(state.mapFolder.text, "/current/maps/");
  EXPECT_STREQ(state.searchOriginName.text, "Office");
  EXPECT_STREQ(state.gpsPortName.text, "gpsd");
  // Fewer than five texts: the missing ones also stay.
  p.singles = {"Hotel"};
  Image shorter = MakeImage(p);
  ASSERT_TRUE(LoadStateImage(shorter.bytes.data(), shorter.bytes.size()));
  EXPECT_STREQ(state.placeCategory.text, "Hotel");
  // Still the value from the first image, since the second one stops after its first text.
  EXPECT_STREQ(state.searchOriginName.text, "Office");
}

TEST_F(StateFile, GarbageNeverCrashesAndNeverLoadsHalf) {
  std::mt19937 rng(1234);
  Image im = MakeImage();
  int accepted = 0;
  for (int round = 0; round < 3000; round++) {
    std::vector<uint8_t> bytes;
    // Odd rounds use pure noise of up to 599 bytes. Even rounds change up to three bytes of a
    // valid image, which gets much further into the checks than noise does.
    if (round % 2) {
      bytes.resize(rng() % 600);
      for (auto& b : bytes) b = uint8_t(rng());
    } else {
      bytes = im.bytes;  // a valid image with a few bytes changed
      for (int k = 0; k < 3; k++) bytes[rng() % bytes.size()] = uint8_t(rng());
    }
    // A marker inside the settings block, set afresh in each round. If a refused image had been
    // copied even in part up to the settings, the marker would be likely to change.
    settings.reserved97 = 0x5a;
    if (LoadStateImage(bytes.data(), bytes.size())) {
      accepted++;
    } else {
      ASSERT_EQ(settings.reserved97, 0x5a);  // nothing loaded
    }
  }
  // Makes sure the loop has exercised both outcomes. A change that hits plain data, such as a
  // colour byte, leaves the image valid.
  EXPECT_GT(accepted, 0);
}

TEST_F(StateFile, SaveAndLoadThroughTheFile) {
  ScratchFolder dir;
  ScopedEnv home("QUILLMERE_HOME", dir.str().c_str());
  EXPECT_EQ(std::string(StateFilePath().text), dir.str() + "quilmst.bin");
  EXPECT_FALSE(LoadState());  // first start: no file, no message
  EXPECT_TRUE(FatalTrap::Messages().empty());
  settings.voiceVolume = 2;
  AddToHistory(state.recentAddresses, "12 Elm St", 10);
  // Room for one 48-byte entry. The state takes the block over, so the test does not free it.
  void* entries = Allocate(48);
  std::memset(entries, 0xab, 48);
  state.catalogueEntries = entries;
  state.catalogueCount = 1;
  // One path for one entry; with unequal numbers the saved file would be refused on loading.
  state.cataloguePaths.Add("/card/x.mlp");
  ASSERT_TRUE(SaveState());
  ResetStateToDefaults();
  // Shows that the reset really brought the default back, so the 2 found after loading can have
  // come from the file alone.
  EXPECT_EQ(settings.voiceVolume, 5);
  ASSERT_TRUE(LoadState());
  EXPECT_EQ(settings.voiceVolume, 2);
  EXPECT_EQ(state.catalogueCount, 1);
  EXPECT_EQ(static_cast<uint8_t*>(state.catalogueEntries)[47], 0xab);
  EXPECT_EQ(Items(state.recentAddresses), (std::vector<std::string>{"12 Elm St"}));
  // A garbage file is ignored silently.
  std::ofstream(dir / "quilmst.bin") << "not a state file at all";
  // Differs from both the default 5 and the saved 2, so a failed load that reset or reloaded
  // anything would be noticed.
  settings.voiceVolume = 4;
  EXPECT_FALSE(LoadState());
  EXPECT_EQ(settings.voiceVolume, 4);
  EXPECT_TRUE(FatalTrap::Messages().empty());
}

TEST_F(StateFile, WriteFailureIsReported) {
  ScratchFolder dir;
  // The parent folder does not exist, so the file cannot be created whatever rights the user has.
  std::string path = dir / "missing-folder/quilmst.bin";
  EXPECT_FALSE(SaveStateTo(path.c_str()));
  // Stops the test if there is no message, because the lines below read element 0.
  ASSERT_EQ(FatalTrap::Messages().size(), 1u);
  EXPECT_EQ(FatalTrap::Messages()[0].text, "Unable to write file: " + path);
  EXPECT_EQ(FatalTrap::Messages()[0].kind, MessageWarning);
}

TEST_F(StateFile, CatalogueBoundToTheMapSet) {
  void* entries = nullptr;
  int32_t count = 0;
  StringList paths;
  // From here on loading and saving use these three variables in place of the catalogue fields in
  // the state, which is why state.catalogueCount stays 0 after the load.
  BindStateCatalogue(&entries, &count, &paths);
  Image im = MakeImage();
  ASSERT_TRUE(LoadStateImage(im.bytes.data(), im.bytes.size()));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(paths.count, 2);
  EXPECT_EQ(state.catalogueCount, 0);
  uint32_t size = 0;
  uint8_t* saved = BuildStateImage(&size);
  // The size matches just when the bound entries and paths are written out; an empty catalogue
  // would be 96 + 24 bytes shorter.
  EXPECT_EQ(size, im.bytes.size());
  FreeBlock(saved);
  // The binding holds pointers to local variables, so it must be undone before they go out of
  // scope.
  BindStateCatalogue(nullptr, nullptr, nullptr);
  // The loaded entries belong to whoever bound the catalogue, so they are freed here.
  FreeAndClear(entries);
}

// The hooks take plain functions without arguments, so the counters have to live outside the test.
static int coloursReset, soundsReset;
static void CountColours() { coloursReset++; }
static void CountSounds() { soundsReset++; }

TEST_F(StateFile, FirstRunDefaultsFollowTheLocale) {
  resetColoursHook = CountColours;
  resetSoundEventsHook = CountSounds;
  // The metric flag is the reverse of the US system found from the locale. In the third case
  // LC_ALL is "C" and hides the en_US in LANG, which gives metric; with no variable set the result
  // is metric too.
  struct Case {
    const char* lcAll;
    const char* lang;
    uint8_t metric;
  } cases[] = {{"en_US.UTF-8", nullptr, 0}, {nullptr, "de_DE.UTF-8", 1}, {"C", "en_US", 1},
               {nullptr, "en_GB.UTF-8", 1}, {nullptr, nullptr, 1}};
  for (const Case& c : cases) {
    ScopedEnv all("LC_ALL", c.lcAll);
    ScopedEnv measurement("LC_MEASUREMENT", nullptr);
    ScopedEnv lang("LANG", c.lang);
    // Sets the settings version back to 0, which marks the first run as pending again for this
    // case.
    ResetStateToDefaults();
    coloursReset = soundsReset = 0;
    // This value and the next differ from the 1 and 4 that a first run sets, so the checks below
    // cannot pass by chance.
    settings.boldFont = 0;
    settings.speechSpeed = 1;
    ApplyFirstRunDefaults();
    EXPECT_EQ(settings.useMetric, c.metric) << (c.lcAll ? c.lcAll : "") << (c.lang ? c.lang : "");
    EXPECT_EQ(settings.settingsVersion, 2);
    EXPECT_EQ(settings.boldFont, 1);
    EXPECT_EQ(settings.speechSpeed, 4);
    EXPECT_EQ(coloursReset, 1);
    EXPECT_EQ(soundsReset, 1);
    // A later change by the user stays.
    settings.useMetric = 1 - c.metric;
    // The version is now 2, so the second call changes nothing: the flipped unit stays and the
    // counter remains at 1.
    ApplyFirstRunDefaults();
    EXPECT_EQ(settings.useMetric, 1 - c.metric);
    EXPECT_EQ(soundsReset, 1);
  }
  // The hooks are globals and are not part of the state reset, so they are cleared here to keep
  // later tests from calling the counters.
  resetColoursHook = nullptr;
  resetSoundEventsHook = nullptr;
}

TEST_F(StateFile, DistanceTextFollowsTheMetricSetting) {
  settings.useMetric = 1;
  // The distance is in metres: 1234 / 1000 is 1.234 and shows as 1.23. In miles it is 1234 /
  // 1609.344, about 0.767, which shows as 0.77.
  EXPECT_STREQ(DistanceText(1234, 0).text, "1.23 km");
  settings.useMetric = 0;
  EXPECT_STREQ(DistanceText(1234, 0).text, "0.77 mi");
}

TEST(History, MostRecentFirstWithoutDuplicates) {
  StringList h;
  AddToHistory(h, "a", 3);
  AddToHistory(h, "b", 3);
  AddToHistory(h, "c", 3);
  // Matches "a" without regard to case, so the old entry goes and the new spelling comes first: A,
  // c, b. Adding "d" then exceeds the limit of 3 and pushes out the oldest, "b".
  AddToHistory(h, "A", 3);
  AddToHistory(h, "d", 3);
  EXPECT_EQ(Items(h), (std::vector<std::string>{"d", "A", "c"}));
}
