// Favorites: placing and naming, following Pinset edits, surviving a restart
// and a closed map, a deleted map, street favorites and the Organize loop.
#include "landmarks_fixture.h"

namespace {

const int32_t kX = 1000000, kY = 5000000;

std::vector<std::string> Names() {
  std::vector<std::string> n;
  for (int32_t i = 0; i < FavoriteCount(); i++) n.push_back(FavoriteName(i));
  return n;
}

// The text of the record a favorite resolves to ("" when it does not).
std::string ResolvedText(int32_t i) {
  FavoriteTarget t;
  if (!ResolveFavorite(i, true, &t)) return "";
  return RecordName(t.record);
}

}  // namespace

using FavoritesTest = LandmarkTest;

TEST_F(FavoritesTest, NewestFirstEightAtMostAndAnEqualNameReplaced) {
  struct Step {
    const char* name;
    std::vector<std::string> after;
  } steps[] = {
      {"A|One", {"One"}},
      {"A|Two", {"Two", "One"}},
      {"A|ONE", {"One", "Two"}},  // equal ignoring case: replaced, to the top
      {"A|Thr\xE9" "e", {"Thr\xE9" "e", "One", "Two"}},
      {"A|THREE", {"Three", "One", "Two"}},  // equal ignoring accents
      {"A|4", {"4", "Three", "One", "Two"}},
      {"A|5", {"5", "4", "Three", "One", "Two"}},
      {"A|6", {"6", "5", "4", "Three", "One", "Two"}},
      {"A|7", {"7", "6", "5", "4", "Three", "One", "Two"}},
      {"A|8", {"8", "7", "6", "5", "4", "Three", "One", "Two"}},
      {"A|9", {"9", "8", "7", "6", "5", "4", "Three", "One"}},  // the oldest dropped
  };
  int32_t i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const uint8_t* r = Put(kX + 300 * i++, kY, s.name);
    ASSERT_TRUE(r);
    AddFavorite(kFavoriteLandmark, r, 0, nullptr, nullptr);
    EXPECT_EQ(Names(), s.after);
  }
  // Each record still names its own landmark.
  EXPECT_EQ(ResolvedText(0), "A|9");
  EXPECT_EQ(ResolvedText(6), "A|THREE");
  EXPECT_EQ(ResolvedText(7), "A|ONE");
}

TEST_F(FavoritesTest, MenuNamesDoubleALoneAmpersand) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"SMITH & WESSON RD", "Smith && Wesson Rd"},
      {"Smith && Wesson Rd", "Smith && Wesson Rd"},
      {"A&B", "A&&B"},
      {"NO AMPERSAND", "No Ampersand"},
  };
  for (const Case& c : cases) EXPECT_STREQ(FavoriteMenuName(c.in).text, c.out) << c.in;
}

TEST_F(FavoritesTest, ALandmarkFavoriteSurvivesARestartAndAClosedMap) {
  ASSERT_TRUE(Put(kX + 50, kY + 60, "Food|Other Diner"));
  const uint8_t* r = Put(kX, kY, "Food|Joe's Diner|Open late||");
  AddFavorite(kFavoriteLandmark, r, 0, nullptr, nullptr);
  SaveModifiedPinsets();
  const std::string statePath = Home("state.bin");
  ASSERT_TRUE(SaveStateTo(statePath.c_str()));

  // A restart: everything forgotten, the state read again, the maps reopened.
  ResetMapSet();
  ResetStateToDefaults();
  EXPECT_EQ(FavoriteCount(), 0);
  ASSERT_TRUE(LoadStateFrom(statePath.c_str()));
  ReopenMaps();
  ASSERT_EQ(Names(), std::vector<std::string>{"Joe's Diner"});
  EXPECT_EQ(ResolvedText(0), "Food|Joe's Diner|Open late||");

  // The map closed: going to the favorite opens it again.
  CloseAllMaps();
  MapPoint at{0, 0};
  MapPoint centred{0, 0};
  static MapPoint* centre = &centred;
  favoriteHooks.centreAt = [](MapPoint p) { *centre = p; };
  ASSERT_TRUE(FavoritePosition(0, &at));
  EXPECT_EQ(at.x, kX);
  EXPECT_EQ(at.y, kY);
  ASSERT_TRUE(GoToFavorite(0));
  EXPECT_EQ(centred.x, kX);
  EXPECT_EQ(centred.y, kY);
  EXPECT_TRUE(openMaps && IsPinset(openMaps));
}

TEST_F(FavoritesTest, AFavoriteWhoseMapWasDeletedSaysSo) {
  const uint8_t* r = Put(kX, kY, "Food|Joe's Diner");
  AddFavorite(kFavoriteLandmark, r, 0, nullptr, nullptr);
  SaveModifiedPinsets();
  CloseAllMaps();
  std::filesystem::remove(Home("Landmarks1.mlp"));
  struct Case {
    const char* what;
    bool rescan;
  } cases[] = {{"the file gone, still catalogued", false}, {"gone from the catalogue too", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rescan) ScanMapFiles();
    ShownMessages().clear();
    MapPoint at{0, 0};
    EXPECT_FALSE(FavoritePosition(0, &at));
    ASSERT_EQ(ShownMessages().size(), 1u);
    EXPECT_EQ(ShownMessages()[0], "Unable to access original map for 'Joe's Diner'");
    EXPECT_EQ(openMaps, nullptr);
  }
  // Without the report flag nothing is said.
  ShownMessages().clear();
  EXPECT_FALSE(ResolveFavorite(0, false, nullptr));
  EXPECT_TRUE(ShownMessages().empty());
}

TEST_F(FavoritesTest, FavoritesFollowLandmarksThatMoveAndGoWithDeletedOnes) {
  MapFile* map = FindPinsetFor(kX, kY);
  ASSERT_TRUE(map);
  const uint8_t* a = Put(kX, kY, "A|First");
  const uint8_t* b = Put(kX + 10, kY, "A|Second");
  const uint8_t* c = Put(kX + 20, kY, "A|Third");
  AddFavorite(kFavoriteLandmark, c, 0, nullptr, nullptr);
  AddFavorite(kFavoriteLandmark, b, 0, nullptr, nullptr);
  AddFavorite(kFavoriteLandmark, a, 0, nullptr, nullptr);
  ASSERT_EQ(Names(), (std::vector<std::string>{"First", "Second", "Third"}));
  // The second deleted: its favorite goes, the third's follows its record down.
  EXPECT_TRUE(IsFavoriteRecord(b));
  RemoveLandmark(b);
  EXPECT_EQ(Names(), (std::vector<std::string>{"First", "Third"}));
  EXPECT_EQ(ResolvedText(0), "A|First");
  EXPECT_EQ(ResolvedText(1), "A|Third");
  // The Pinset grows by a page (the pages move by 12 bytes): still the same.
  std::string longName(40, 'x');
  for (int32_t i = 0; i < 40; i++) Put(kX + 100 + i, kY, ("B|" + longName).c_str());
  ASSERT_GT(SpatialBlockCount(FindPinsetFor(kX, kY)), 1);
  EXPECT_EQ(ResolvedText(0), "A|First");
  EXPECT_EQ(ResolvedText(1), "A|Third");
  // After a restart of the map too.
  SaveModifiedPinsets();
  CloseAllMaps();
  EXPECT_EQ(ResolvedText(1), "A|Third");
}

TEST_F(FavoritesTest, StreetAndAddressFavorites) {
  WriteStreetMap(kX, kY);
  MapFile* streets = OpenMap(streetMap.c_str());
  ASSERT_TRUE(streets);
  const uint8_t* main = nullptr;
  const uint8_t* elm = nullptr;
  MapWalk w;
  StartMapWalk(w, streets);
  while (const uint8_t* r = NextMapRecord(w)) {
    if (PrimaryName(r).Equals("MAIN ST")) main = r;
    if (PrimaryName(r).Equals("ELM ST")) elm = r;
  }
  ASSERT_TRUE(main && elm);
  AddFavorite(kFavoriteIntersection, main, 0, elm, nullptr);
  AddFavorite(kFavoriteAddress, elm, 1234, nullptr, "12 ELM ST");
  ASSERT_EQ(Names(), (std::vector<std::string>{"12 Elm St", "Main St && Elm St"}));
  static const uint8_t* crossed[2];
  favoriteHooks.crossing = [](const uint8_t* a, const uint8_t* b, MapPoint* at) {
    crossed[0] = a;
    crossed[1] = b;
    *at = MapPoint{kX, kY};
    return true;
  };
  static uint32_t found = 0;
  favoriteHooks.showFoundAddress = [](const uint8_t*, uint32_t extra, MapPoint* at) {
    found = extra;
    *at = MapPoint{kX, kY + 1};
    return true;
  };
  CloseAllMaps();
  MapPoint at{0, 0};
  ASSERT_TRUE(FavoritePosition(1, &at));
  EXPECT_STREQ(PrimaryName(crossed[0]).text, "MAIN ST");
  EXPECT_STREQ(PrimaryName(crossed[1]).text, "ELM ST");
  ASSERT_TRUE(FavoritePosition(0, &at));
  EXPECT_EQ(found, 1234u);
  EXPECT_EQ(at.y, kY + 1);
  // A record of the wrong kind at the stored offset resolves to nothing.
  FavoriteRecord r = FavoriteAt(0);
  r.kind = kFavoriteLandmark;
  StoreFavorite(0, r);
  EXPECT_FALSE(ResolveFavorite(0, true, nullptr));
  r.kind = kFavoriteAddress;
  r.offset += 1;
  StoreFavorite(0, r);
  EXPECT_FALSE(ResolveFavorite(0, true, nullptr));
  r.offset = 0xFFFFFFF0u;
  StoreFavorite(0, r);
  EXPECT_FALSE(ResolveFavorite(0, true, nullptr));
}

TEST_F(FavoritesTest, OrganizeMovesDeletesAndEnds) {
  for (const char* n : {"A|Four", "A|Three", "A|Two", "A|One"})
    AddFavorite(kFavoriteLandmark, Put(kX + int32_t(strlen(n)) * 100 + n[2], kY, n), 0, nullptr, nullptr);
  ASSERT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
  static std::vector<int> script;
  static std::vector<std::string> marked;
  static int menus = 0;
  auto popup = [](const int* ids, const char* const* texts, const uint32_t* flags, int32_t n) {
    menus++;
    for (int32_t i = 0; i < n; i++)
      if (flags[i] & 8) marked.push_back(texts[i]);
    EXPECT_EQ(ids[n - 2], kCmdFavoriteDone);
    EXPECT_EQ(ids[n - 1], kCmdFavoriteHelp);
    if (script.empty()) return 0;
    const int c = script.front();
    script.erase(script.begin());
    return c;
  };
  static int menuChanges = 0;
  favoriteHooks.menuChanged = [] { menuChanges++; };
  script = {kCmdMoveUp, kCmdFavoriteFirst + 2, kCmdMoveDown, kCmdMoveDown, kCmdFavoriteFirst + 0, kCmdMoveDown,
            kCmdFavoriteDelete, kCmdFavoriteDone};
  EXPECT_EQ(OrganizeFavorites(popup), kCmdFavoriteDone);
  // Move Up on the first did nothing; Three went down to the end (once: the
  // second time it was last); One went down past Two, then was deleted and
  // the mark stayed in its place (Four).
  EXPECT_EQ(Names(), (std::vector<std::string>{"Two", "Four", "Three"}));
  EXPECT_EQ(marked, (std::vector<std::string>{"One", "One", "Three", "Three", "Three", "One", "One", "Four"}));
  EXPECT_EQ(menuChanges, 1);
  EXPECT_EQ(ResolvedText(1), "A|Four");
  // Deleting every favorite ends the loop by itself.
  script = {kCmdFavoriteDelete, kCmdFavoriteDelete, kCmdFavoriteDelete, kCmdFavoriteDone};
  menus = 0;
  EXPECT_EQ(OrganizeFavorites(popup), 0);
  EXPECT_EQ(menus, 3);
  EXPECT_EQ(FavoriteCount(), 0);
}
