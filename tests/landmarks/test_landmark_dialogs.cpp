// The navigator's landmark and favorites commands, driven as a user drives
// them: a tap in "Add Location" mode and the location dialog, the map
// showing the icon, the pop-up's Edit, Move and Delete, the locations list,
// the favorites menu with Organize, a favorite whose map is gone, the Route to
// Favorite button and importing through the file dialog.
#include <cstring>
#include <functional>

#include "app/buttons.h"
#include "app/commands.h"
#include "app/finddialogs.h"
#include "app/landmarkdialogs.h"
#include "display/listview.h"
#include "display/surface.h"
#include "landmarks/exchange.h"
#include "landmarks/favorites.h"
#include "landmarks/pinset.h"
#include "mapdata/network.h"
#include "platform/ui/window_qt.h"

#include <QMenu>
#include <QToolButton>
#include "routing/route.h"
#include "search/search.h"
#include "tests/app/app_fixture.h"

namespace {

// Rises by one on each reading, so two readings are not equal even without a wait between them.
// Tap adds its pause to it directly. It is not reset between tests, so time runs on from one test
// to the next.
uint32_t fakeNow = 1000;
uint32_t FakeTicks() { return fakeNow++; }

// A static behind a function, so RunScript, a plain function with no captures, can reach a script
// that does capture the test's locals. An empty function means that no script is set.
std::function<void(Window*, int)>& DialogScript() {
  static std::function<void(Window*, int)> script;
  return script;
}
// Called for each dialog that comes up, nested ones included, so one script may be entered again
// while its first call is still running. It must then tell the dialogs apart by the resource. A
// script that closed its dialog with OK leaves OpenDialog() different from dialog, and the cancel
// below is skipped.
void RunScript(Window* dialog, int resource) {
  if (DialogScript()) DialogScript()(dialog, resource);
  // A script that stopped early (a failed assertion) must not leave the test
  // waiting in the dialog's loop.
  if (OpenDialog() == dialog) EndDialog(dialog, IDCANCEL);
}

// Command ids to answer the coming menus with, taken from the front, one for each menu shown.
std::vector<int>& MenuChoices() {
  static std::vector<int> choices;
  return choices;
}
std::vector<std::vector<std::string>>& MenusShown() {
  static std::vector<std::vector<std::string>> menus;
  return menus;
}
// Stands in for the user at a pop-up menu: it notes the texts shown, with a null text as "", then
// gives the next queued choice. With the queue empty it answers 0, so a menu the test did not
// expect cannot read past the queue.
int ChooseFromMenu(const MenuItem* items, int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; i++) texts.push_back(items[i].text ? items[i].text : "");
  MenusShown().push_back(texts);
  if (MenuChoices().empty()) return 0;
  const int c = MenuChoices().front();
  MenuChoices().erase(MenuChoices().begin());
  return c;
}

struct Landmark {
  std::string text;
  MapPoint at;
};
// Collects copies of the text and position, so the result stays valid after the records move or
// the maps close. The callback has no captures and gets the vector through the context pointer;
// returning true keeps the walk going.
std::vector<Landmark> AllLandmarks() {
  std::vector<Landmark> out;
  ForEachLandmark(
      [](MapFile*, const uint8_t* r, void* c) {
        static_cast<std::vector<Landmark>*>(c)->push_back(Landmark{RecordName(r), LandmarkPosition(r)});
        return true;
      },
      &out);
  return out;
}

// Gives the record itself, not a copy, or null when there is no landmark. An edit or a closed map
// can leave the pointer stale, so tests ask again after each change.
const uint8_t* FirstLandmark() {
  const uint8_t* found = nullptr;
  ForEachLandmark(
      [](MapFile*, const uint8_t* r, void* c) {
        *static_cast<const uint8_t**>(c) = r;
        // False ends the walk at the first record; going on would leave the last one in found.
        return false;
      },
      &found);
  return found;
}

struct LandmarkShell : ShellTest {
  uint32_t (*savedTicks)() = nullptr;
  void SetUp() override {
    ShellTest::SetUp();
    // The clock is a global function pointer, so the old one is kept here for TearDown to put
    // back.
    savedTicks = viewTicks;
    viewTicks = FakeTicks;
    // These globals outlive a test. A tap mode or last category left by an earlier test would
    // change how the next tap is taken or which category a dialog starts with.
    interaction = InteractionState{};
    lastLandmarkCategory.Clear();
    DialogScript() = nullptr;
    MenuChoices().clear();
    MenusShown().clear();
    dialogShownHook = RunScript;
    popupMenuHook = ChooseFromMenu;
    OpenMainWindow();
  }
  void TearDown() override {
    viewTicks = savedTicks;
    // Scripts capture locals of the test by reference, and those are gone by now, so no script may
    // be left to run.
    DialogScript() = nullptr;
    fileDialogTestHook = nullptr;
    ShellTest::TearDown();
  }
  // Holds the pen down for 30 ticks of the fake clock. The messages are pumped before returning,
  // so a dialog opened by the tap has already run its script when the caller goes on.
  void Tap(MapPoint at) {
    PenDown(at.x, at.y);
    fakeNow += 30;
    PenUp(at.x, at.y);
    PumpMessages();
  }
  // MapToScreen changes its argument in place; taking the point by value leaves the caller's map
  // position alone. The result holds for the current view only, so it has to be worked out again
  // after SetView.
  static MapPoint Screen(MapPoint p) {
    MapToScreen(p);
    return p;
  }
  // The pop-up as a tap on the landmark's icon leaves it.
  static void PointPopupAt(const uint8_t* landmark) {
    // Fills in the hit fields without a real tap, and the next contextCommand acts on them. The
    // map is found from the record's address, so the record must be a current one in an open map.
    interaction.hitKind = kHitIcon;
    interaction.hitObject = landmark;
    interaction.hitMap = MapOfAddress(landmark);
    interaction.hitPoint = LandmarkPosition(landmark);
  }
  // Adds a landmark through "Add Location", a tap and the dialog.
  void AddThroughDialog(MapPoint at, const char* category, const char* name, const char* info = "") {
    // Counts the dialogs, so that the check after the tap proves exactly one came up. A failed
    // ASSERT inside the script leaves only the script; RunScript then cancels the dialog.
    int shown = 0;
    DialogScript() = [&](Window* d, int resource) {
      ASSERT_EQ(resource, kDialogLocation);
      shown++;
      TypeText(d, IdcLocCategory, category);
      TypeText(d, IdcLocName, name);
      TypeText(d, IdcLocInfo1, info);
      ClickItem(d, IDOK);
    };
    ASSERT_TRUE(HandleCommand(CmdAddLocation));
    // The command only arms the mode, and no dialog has come yet. Mode 1 adds a landmark at the
    // next tap, while the Move command sets 2.
    EXPECT_EQ(interaction.tapMode, 1);
    Tap(Screen(at));
    EXPECT_EQ(shown, 1);
    // The script refers to locals of this method, so it must go before they do.
    DialogScript() = nullptr;
  }
  // Pixels of the back picture that differ between two redraws.
  static int32_t ChangedPixelsNear(const std::vector<uint8_t>& before, MapPoint screen, int32_t radius) {
    // Looks at a square of 2 * radius + 1 pixels a side: radius 10 gives 21 by 21, or 441 pixels.
    // The earlier picture must come from a surface of the same size and stride, since one index
    // serves both.
    int32_t n = 0;
    for (int32_t y = screen.y - radius; y <= screen.y + radius; y++)
      for (int32_t x = screen.x - radius; x <= screen.x + radius; x++) {
        // Leaves out the part of the square that lies outside the map area, which would otherwise
        // index beyond a row or the buffer.
        if (x < 0 || y < 0 || x >= surface.width || y >= surface.mapHeight) continue;
        // One byte a pixel, with rows stride bytes apart, which need not equal the width.
        const size_t at = size_t(y) * size_t(surface.stride) + size_t(x);
        n += before[at] != surface.back[at];
      }
    return n;
  }
  // Redraws before copying, so the copy shows the present state. Some tests call it for the redraw
  // alone and drop the copy.
  static std::vector<uint8_t> BackPicture() {
    Redraw(kRedrawFull);
    return std::vector<uint8_t>(surface.back, surface.back + surface.usedBytes);
  }
};

}  // namespace

TEST_F(LandmarkShell, AddLocationMakesALandmarkTheMapShowsAndTheReaderReads) {
  // With this left on, the dialog would also add a favorite, and the count of 0 checked further
  // down would fail.
  settings.autoAddFavorites = 0;
  const std::vector<uint8_t> before = BackPicture();
  const MapPoint at{1000420, 1000510};
  AddThroughDialog(at, "Food", "Joe's Diner", "Open late");
  ASSERT_TRUE(std::filesystem::exists(home / "Landmarks1.mlp"));
  std::vector<Landmark> got = AllLandmarks();
  ASSERT_EQ(got.size(), 1u);
  // The fields are parted by "|": category, name, then the info fields, of which the empty ones
  // keep their separators.
  EXPECT_EQ(got[0].text, "Food|Joe's Diner|Open late||");
  // The nearest street's address is stored after the text.
  EXPECT_STREQ(FieldsOfLandmark(FirstLandmark()).address.text, "COLUMN 2 AVE");
  // The tap's position, to the pixel (2^zoom map units).
  EXPECT_LE(std::abs(got[0].at.x - at.x), 2);
  EXPECT_LE(std::abs(got[0].at.y - at.y), 2);
  EXPECT_EQ(FavoriteCount(), 0);
  // The map now shows the icon at the landmark's place, and only there.
  BackPicture();
  // Uses the stored position, not the tapped one, because the two may differ by up to 2 units.
  const MapPoint screen = Screen(got[0].at);
  EXPECT_GT(ChangedPixelsNear(before, screen, 10), 20);
  // A control square away from the landmark: a change here would mean that the redraw itself
  // altered the picture, and the count above would prove nothing.
  EXPECT_EQ(ChangedPixelsNear(before, Screen(MapPoint{1000100, 1000100}), 10), 0);
  // The saved file read back through the map reader after a restart.
  SaveState();
  // The order matters: maps and settings are forgotten first, then the state is loaded, and only
  // then are the maps reopened from it.
  ResetMapSet();
  ResetStateToDefaults();
  ASSERT_TRUE(LoadState());
  ReopenMaps();
  got = AllLandmarks();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "Food|Joe's Diner|Open late||");
}

TEST_F(LandmarkShell, ThePlaceSearchFindsLandmarksAndTheirCategories) {
  AddThroughDialog(MapPoint{1000400, 1000400}, "Food", "Joe's Diner", "Open late");
  // Asking for the list before the second category exists matters for the last check of this test:
  // a list kept from this moment would not hold "Picnic Spots".
  const StringList& before = PlaceCategories();
  EXPECT_GE(before.Find("Food"), 0);
  EXPECT_LT(before.Find("Picnic Spots"), 0);
  AddThroughDialog(MapPoint{1000500, 1000500}, "Picnic Spots", "Lake Lawn");
  struct Case {
    const char* category;
    const char* pattern;
    // The names expected from the Pinsets. A null category searches all categories, and an empty
    // pattern takes every name in the category. "Food" with "lake" finds nothing, because Lake
    // Lawn is filed under another category.
    std::vector<std::string> names;
  } cases[] = {
      {"Food", "joe", {"Joe's Diner"}},
      {"Picnic Spots", "", {"Lake Lawn"}},
      {nullptr, "lake", {"Lake Lawn"}},
      {"Food", "lake", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.category ? c.category : "-") + "/" + c.pattern);
    ScanRequest q;
    // Equal bounds restrict the scan to a single kind of record.
    q.minKind = q.maxKind = 2;
    q.placeRule = true;
    q.category = c.category;
    q.pattern = c.pattern;
    MatchArray found;
    ASSERT_TRUE(ScanRecords(q, found));
    std::vector<std::string> names;
    // Matches in the street map are passed over, as only landmarks are being tested. Field 0 of a
    // landmark's text is the category and field 1 the name.
    for (int32_t i = 0; i < found.count; i++)
      if (IsPinset(found.items[i].map)) names.push_back(FieldOf(RecordName(found.items[i].record), 1).text);
    EXPECT_EQ(names, c.names);
    // Each case fills a new array, so its matches are released before the next one.
    found.Release();
  }
  // The category list knows the new category without reopening anything.
  EXPECT_GE(PlaceCategories().Find("Picnic Spots"), 0);
}

TEST_F(LandmarkShell, TheFindMenuEndsWithTheFavoritesAndToolsFavoritesFollowsThem) {
  // Reads the real Qt menu under the Find button, with separators written as "-". A missing button
  // or menu gives an empty list, so the comparison fails instead of the test crashing.
  auto findTexts = [] {
    std::vector<std::string> texts;
    auto it = mainWindow->barButtons.find(CmdFind);
    if (it == mainWindow->barButtons.end() || !it->second || !it->second->menu()) return texts;
    for (QAction* a : it->second->menu()->actions())
      texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return texts;
  };
  std::vector<std::string> fixed;
  // The fixed table has no count; an entry with a null text ends it.
  for (const MenuItem* m = findMenuFixed; m->text; ++m) fixed.push_back(m->text);
  RebuildFavoritesMenu();
  EXPECT_EQ(findTexts(), fixed);
  EXPECT_FALSE(MenuItemEnabled(mainWindow, CmdFavorites));
  AddThroughDialog(MapPoint{1000400, 1000400}, "Food", "Smith & Wesson");
  AddThroughDialog(MapPoint{1000500, 1000400}, "Food", "Second");
  std::vector<std::string> want = fixed;
  // The newest favorite comes first. The ampersand is doubled because Qt takes a single one in a
  // menu text as the mark of a shortcut letter.
  for (const char* t : {"-", "Second", "Smith && Wesson"}) want.push_back(t);
  EXPECT_EQ(findTexts(), want);
  EXPECT_TRUE(MenuItemEnabled(mainWindow, CmdFavorites));
  // Deleting the landmarks takes their favorites out of the menu.
  BoxAnswer() = true;
  // Asks for the first landmark anew each round, since a deletion may move the records that
  // remain. The loop ends when none is left and null comes back.
  while (const uint8_t* r = FirstLandmark()) {
    PointPopupAt(r);
    interactionHooks.contextCommand(CmdDelete);
  }
  // Equal to the fixed part alone, so the separator must have gone together with the last
  // favorite.
  EXPECT_EQ(findTexts(), fixed);
  EXPECT_FALSE(MenuItemEnabled(mainWindow, CmdFavorites));
}

TEST_F(LandmarkShell, IntersectionAndAddressFavoritesGoWhereSearchPutsThem) {
  const uint8_t* row2 = nullptr;
  const uint8_t* column2 = nullptr;
  MapWalk w;
  StartMapWalk(w, currentMap);
  // Favorites are made from records, so the two streets are looked up by name in the open map
  // first.
  while (const uint8_t* r = NextMapRecord(w)) {
    if (PrimaryName(r).Equals("ROW 2 ST")) row2 = r;
    if (PrimaryName(r).Equals("COLUMN 2 AVE")) column2 = r;
  }
  ASSERT_TRUE(row2 && column2);
  AddFavorite(kFavoriteIntersection, row2, 0, column2, nullptr);
  // Added last, so the address is favorite 0 and the intersection favorite 1.
  AddFavorite(kFavoriteAddress, row2, 0, nullptr, "ROW 2 ST");
  ASSERT_EQ(FavoriteCount(), 2);
  // No name was passed for the intersection, so it is put together from both streets, with the
  // "&&" a menu needs.
  EXPECT_STREQ(FavoriteName(1), "Row 2 St && Column 2 Ave");
  ASSERT_TRUE(HandleCommand(CmdFavorite0 + 1));
  EXPECT_LE(std::abs(theView.centre.x - 1000400), 2);
  EXPECT_LE(std::abs(theView.centre.y - 1000400), 2);
  EXPECT_EQ(FoundMarkerCount(), 0);
  // A whole street (no house number) goes to its middle, with the found
  // marker there.
  ASSERT_TRUE(HandleCommand(CmdFavorite0));
  // The street runs along y = 1000400, so y is exact, while x is only required to lie between the
  // ends of the town.
  EXPECT_EQ(theView.centre.y, 1000400);
  EXPECT_GT(theView.centre.x, 1000000);
  EXPECT_LT(theView.centre.x, 1001000);
  EXPECT_EQ(FoundMarkerCount(), 1);
  // Going to another favorite first empties the found markers.
  ASSERT_TRUE(HandleCommand(CmdFavorite0 + 1));
  EXPECT_EQ(FoundMarkerCount(), 0);
}

TEST_F(LandmarkShell, ShowIconAtAllZoomLevelsKeepsALandmarkOnAZoomedOutMap) {
  // Two landmarks 15 pixels either side of the town at zoom 9, one of them
  // shown at all zoom levels.
  const MapPoint centre{1000500, 1000500};
  // At zoom 9 a pixel covers 2^9 = 512 map units, so 15 pixels are 7680 units: x is 992820 for one
  // and 1008180 for the other. At zoom 8 a pixel is 256 units and they lie 30 pixels from the
  // centre.
  const MapPoint plain{centre.x - 15 * 512, centre.y}, always{centre.x + 15 * 512, centre.y};
  for (int i = 0; i < 2; i++) {
    // Captures i by value, so each script keeps the number of its own round: 0 makes Plain, 1
    // makes Always.
    DialogScript() = [i](Window* d, int) {
      TypeText(d, IdcLocCategory, "Food");
      TypeText(d, IdcLocName, i ? "Always" : "Plain");
      SetCheck(d, IdcLocAllZooms, i == 1);
      ClickItem(d, IDOK);
    };
    ASSERT_TRUE(RunLocationDialog(i ? always : plain, nullptr, nullptr));
  }
  DialogScript() = nullptr;
  struct Case {
    int32_t zoom;
    bool plainShown, alwaysShown;
  } cases[] = {{8, true, true}, {9, false, true}};  // detail levels 3 and 2
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    SetView(centre, c.zoom);
    // The picture to compare with is taken in the same view with landmarks hidden, so the icons
    // are the only difference between the two pictures.
    settings.showLandmarks = 0;
    const std::vector<uint8_t> without = BackPicture();
    settings.showLandmarks = 1;
    BackPicture();
    // Radius 6 gives squares of 13 by 13 pixels. The icons are 30 pixels apart at zoom 9, so
    // neither square reaches into the other.
    const int32_t plainPixels = ChangedPixelsNear(without, Screen(plain), 6);
    const int32_t alwaysPixels = ChangedPixelsNear(without, Screen(always), 6);
    // Compares two truth values, so a case fails both when an expected icon is missing and when an
    // unwanted one is drawn.
    EXPECT_EQ(plainPixels > 20, c.plainShown) << plainPixels;
    EXPECT_EQ(alwaysPixels > 20, c.alwaysShown) << alwaysPixels;
  }
}

TEST_F(LandmarkShell, AnEmptyNameKeepsTheDialogOpen) {
  int rounds = 0;
  DialogScript() = [&](Window* d, int) {
    // Spaces alone count as an empty name.
    TypeText(d, IdcLocName, "   ");
    ClickItem(d, IDOK);
    rounds++;
    ASSERT_EQ(OpenDialog(), d);  // still open after the message
    ASSERT_FALSE(ShownBoxes().empty());
    EXPECT_EQ(ShownBoxes().back().text, "Please enter a location name");
    // The spaces around both texts are there to be trimmed: the record must read "Parks|Lake
    // Walk".
    TypeText(d, IdcLocCategory, "  Parks ");
    TypeText(d, IdcLocName, " Lake Walk ");
    // From the remembered icon 4, two steps up and one down go 5, 6, 5, which is the icon expected
    // in the record.
    ClickItem(d, IdcLocIconUp);
    ClickItem(d, IdcLocIconUp);
    ClickItem(d, IdcLocIconDown);
    SetCheck(d, IdcLocAllZooms, true);
    ClickItem(d, IDOK);
  };
  settings.lastLandmarkIcon = 4;
  ASSERT_TRUE(RunLocationDialog(MapPoint{1000300, 1000300}, nullptr, "1 ROW 3 ST"));
  // The script ran once although OK was clicked twice: the refused OK kept the same dialog and did
  // not open a new one.
  EXPECT_EQ(rounds, 1);
  const uint8_t* r = FirstLandmark();
  ASSERT_TRUE(r);
  // The address passed to the dialog was left as it was and ends up in the first info field.
  EXPECT_STREQ(RecordName(r), "Parks|Lake Walk|1 ROW 3 ST||");
  EXPECT_EQ(LandmarkIcon(r), 5);
  EXPECT_EQ(RecordClass(r), 1);
  // The choices are also remembered in the settings and the last category, not just stored in the
  // landmark.
  EXPECT_EQ(settings.lastLandmarkIcon, 5);
  EXPECT_EQ(settings.landmarkAllZooms, 1);
  EXPECT_STREQ(lastLandmarkCategory.text, "Parks");
  // "Auto Add Locations to Favorites" is on by default.
  ASSERT_EQ(FavoriteCount(), 1);
  EXPECT_STREQ(FavoriteName(0), "Lake Walk");
}

TEST_F(LandmarkShell, EditMoveAndDeleteFromThePopupKeepTheFavoriteInStep) {
  AddThroughDialog(MapPoint{1000400, 1000400}, "Food", "Other Place");
  AddThroughDialog(MapPoint{1000600, 1000500}, "Food", "Joe's Diner");
  ASSERT_EQ(FavoriteCount(), 2);
  ASSERT_STREQ(FavoriteName(0), "Joe's Diner");
  // Organize so that Joe's is second: its place in the list must hold.
  MenuChoices() = {kCmdMoveDown, kCmdFavoriteDone};
  popupMenuHook = ChooseFromMenu;
  // Organize hands its menu over as parallel arrays. They are packed into MenuItem entries so that
  // ChooseFromMenu can answer from the same queue as for other menus.
  OrganizeFavorites([](const int* ids, const char* const* texts, const uint32_t* flags, int32_t n) {
    std::vector<MenuItem> items;
    for (int32_t i = 0; i < n; i++) items.push_back(MenuItem{ids[i], texts[i], flags[i], nullptr});
    return ChooseFromMenu(items.data(), n);
  });
  ASSERT_STREQ(FavoriteName(1), "Joe's Diner");

  const uint8_t* joe = nullptr;
  ForEachLandmark(
      [](MapFile*, const uint8_t* r, void* c) {
        if (FieldOf(RecordName(r), 1).Equals("Joe's Diner")) *static_cast<const uint8_t**>(c) = r;
        return true;
      },
      &joe);
  ASSERT_TRUE(joe);
  // Edit: a new name; still the second favorite, under the new name.
  PointPopupAt(joe);
  DialogScript() = [](Window* d, int) {
    char name[64];
    GetItemText(d, IdcLocName, name, sizeof name);
    EXPECT_STREQ(name, "Joe's Diner");
    TypeText(d, IdcLocName, "Joe's Grill");
    ClickItem(d, IDOK);
  };
  interactionHooks.contextCommand(CmdEdit);
  ASSERT_EQ(FavoriteCount(), 2);
  // The index is still 1. A favorite removed and added again would have come back at the top, as
  // 0.
  EXPECT_STREQ(FavoriteName(1), "Joe's Grill");
  FavoriteTarget t;
  // The edit may have put the record elsewhere, so joe is no longer used and the record is found
  // again through the favorite.
  ASSERT_TRUE(ResolveFavorite(1, true, &t));
  EXPECT_STREQ(RecordName(t.record), "Food|Joe's Grill|||");

  // Move: the next tap puts it there; the favorite follows.
  PointPopupAt(t.record);
  interactionHooks.contextCommand(CmdMove);
  // The command moves nothing yet; it only arms mode 2, and the next tap gives the new place.
  EXPECT_EQ(interaction.tapMode, 2);
  const MapPoint to{1000800, 1000200};
  Tap(Screen(to));
  MapPoint at{0, 0};
  ASSERT_TRUE(FavoritePosition(1, &at));
  EXPECT_LE(std::abs(at.x - to.x), 2);
  EXPECT_LE(std::abs(at.y - to.y), 2);
  // Still two landmarks, so the move did not leave a copy at the old place.
  EXPECT_EQ(AllLandmarks().size(), 2u);

  // Delete after the confirmation: the landmark and its favorite are gone.
  ASSERT_TRUE(ResolveFavorite(1, true, &t));
  // The record is resolved once more, because the move may have changed its address.
  PointPopupAt(t.record);
  BoxAnswer() = false;
  // The question is answered with No, so nothing may change. The same hit fields then serve for
  // the second command, which is confirmed.
  interactionHooks.contextCommand(CmdDelete);
  EXPECT_EQ(AllLandmarks().size(), 2u);
  BoxAnswer() = true;
  interactionHooks.contextCommand(CmdDelete);
  std::vector<Landmark> left = AllLandmarks();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].text, "Food|Other Place|||");
  ASSERT_EQ(FavoriteCount(), 1);
  EXPECT_STREQ(FavoriteName(0), "Other Place");
}

TEST_F(LandmarkShell, TheLocationsListFiltersByCategoryAndGoesTo) {
  AddThroughDialog(MapPoint{1000400, 1000400}, "Food", "Zed's");
  AddThroughDialog(MapPoint{1000500, 1000400}, "Parks", "Lake Walk");
  // Spelled in capitals on purpose: "FOOD" and "Food" must count as one category, and "alma's"
  // must sort before "Zed's" whatever the case.
  AddThroughDialog(MapPoint{1000700, 1000900}, "FOOD", "alma's");
  std::vector<int32_t> counts;
  DialogScript() = [&](Window* d, int resource) {
    ASSERT_EQ(resource, kDialogLocations);
    Window* list = GetDialogItem(d, IdcLocsList);
    ASSERT_TRUE(list);
    counts.push_back(ListControlOf(list)->count);  // the last category used: Food
    // The list opens on the category of the landmark added last, entry 1, where Any Category is
    // entry 0.
    EXPECT_EQ(ListSelection(d, IdcLocsCategory), 1);
    ASSERT_EQ(ListCount(d, IdcLocsCategory), 3);  // Any Category, Food, Parks
    ChooseListItem(d, IdcLocsCategory, 0);
    counts.push_back(ListControlOf(list)->count);  // Any Category
    ChooseListItem(d, IdcLocsCategory, 1);
    counts.push_back(ListControlOf(list)->count);  // Food: both spellings
    const char* first = nullptr;
    // The dialog itself supplies the texts of the rows, so the question goes to d and not to the
    // list.
    SendMessage(d, LVN_GETTEXT, 0, intptr_t(&first));
    ASSERT_TRUE(first);
    EXPECT_STREQ(first, "alma's");  // sorted ignoring case
    ChooseListItem(d, IdcLocsCategory, 2);
    counts.push_back(ListControlOf(list)->count);  // Parks
    // Parks holds one row, Lake Walk, so row 0 is the place the view must be centred on
    // afterwards.
    SendMessage(list, LV_SETCURRENT, 0, 0);
    ClickItem(d, IdcLocsGoTo);
  };
  ASSERT_TRUE(HandleCommand(CmdShowLocations));
  // In order: Food at the start 2, Any Category 3, Food again 2, Parks 1.
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 3, 2, 1}));
  EXPECT_LE(std::abs(theView.centre.x - 1000500), 2);
  EXPECT_LE(std::abs(theView.centre.y - 1000400), 2);
}

TEST_F(LandmarkShell, TheFavoritesMenuGoesOrganizesAndReportsAMissingMap) {
  ShownBoxes().clear();
  ASSERT_TRUE(HandleCommand(CmdFavorites));
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "Favorites List Empty");
  AddThroughDialog(MapPoint{1000400, 1000400}, "Food", "Smith & Wesson");
  AddThroughDialog(MapPoint{1000800, 1000800}, "Food", "Second");
  // The menu: the favorites, a separator and Organize; the first chosen.
  MenusShown().clear();
  // Second was added last and is favorite 0, so + 1 picks Smith & Wesson.
  MenuChoices() = {kCmdFavoriteFirst + 1};
  // Moves the view away and to another zoom first. Otherwise the checks after the command could
  // pass with the view simply left where it was.
  SetView(MapPoint{1000000, 1000000}, 1);
  ASSERT_TRUE(HandleCommand(CmdFavorites));
  ASSERT_EQ(MenusShown().size(), 1u);
  EXPECT_EQ(MenusShown()[0], (std::vector<std::string>{"Second", "Smith && Wesson", "-", "Organize"}));
  EXPECT_LE(std::abs(theView.centre.x - 1000400), 2);
  EXPECT_EQ(theView.zoomShift, 3);
  // Favorite commands of the Find drop-down go the same way.
  ASSERT_TRUE(HandleCommand(CmdFavorite0));
  EXPECT_LE(std::abs(theView.centre.x - 1000800), 2);
  // Organize: Move Down on the first, then Done.
  MenuChoices() = {kCmdOrganize, kCmdMoveDown, kCmdFavoriteDone};
  ASSERT_TRUE(HandleCommand(CmdFavorites));
  // Second, then at the top, moved down one place, which brought Smith & Wesson to the front.
  EXPECT_STREQ(FavoriteName(0), "Smith && Wesson");
  // The Pinset file gone: choosing the favorite says so and goes nowhere.
  CloseAllMaps();
  std::filesystem::remove(home / "Landmarks1.mlp");
  ShownBoxes().clear();
  // A copy, to compare with after the command: a favorite that cannot be reached must leave the
  // view in place.
  const MapPoint centre = theView.centre;
  ASSERT_TRUE(HandleCommand(CmdFavorite0));
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "Unable to access original map for 'Smith && Wesson'");
  EXPECT_EQ(theView.centre.x, centre.x);
  EXPECT_EQ(theView.centre.y, centre.y);
}

TEST_F(LandmarkShell, TheRouteToFavoriteButtonRoutesToTheChosenFavorite) {
  AddThroughDialog(MapPoint{1000610, 1000800}, "Food", "Diner");
  // Any route or endpoint already set would count as a start, and the first half of the test needs
  // none.
  ClearRoute();
  ClearEndpoint(routeStart);
  ClearEndpoint(routeDestination);
  // Without a start (and no GPS) the favorite only becomes the destination.
  MenusShown().clear();
  MenuChoices() = {kCmdFavoriteFirst};
  RunButtonFunction(7);
  ASSERT_EQ(MenusShown().size(), 1u);
  EXPECT_EQ(MenusShown()[0], std::vector<std::string>{"Diner"});  // no Organize
  EXPECT_EQ(routeDestination.status, EndpointSet);
  EXPECT_LE(std::abs(routeDestination.origin.x - 1000610), 2);
  EXPECT_FALSE(RoutePresent());
  // With a start the route is computed and ends at the favorite's street
  // (the fixture's streets do not join: the start is on the same street).
  ASSERT_TRUE(SetEndpointFromPoint(true, MapPoint{1000100, 1000790}, "Start"));
  static int shownPanes = 0;
  // The window has its own hook here. It is kept, replaced by a counter for one routing and put
  // back. The counter is static because the lambda used as a plain function pointer cannot
  // capture.
  void (*fit)() = routeComputedHook;
  ASSERT_TRUE(fit);
  routeComputedHook = [] { shownPanes++; };
  MenuChoices() = {kCmdFavoriteFirst};
  RunButtonFunction(7);
  routeComputedHook = fit;
  EXPECT_TRUE(RoutePresent());
  // Exactly one: a route computed twice for a single choice would show here.
  EXPECT_EQ(shownPanes, 1);
  EXPECT_LE(std::abs(routeDestination.position.x - 1000610), 2);
  EXPECT_LE(std::abs(routeDestination.position.y - 1000800), 2);
  ClearRoute();
}

TEST_F(LandmarkShell, ImportLandmarksReportsWhatWasTaken) {
  const std::string path = (home / "in.csv").string();
  {
    // The inner block closes the stream, so the whole text is in the file before the import reads
    // it.
    std::ofstream f(path);
    // The fixture town lies near latitude 9.0000 and longitude 11.748.
    f << "name,lat,lon\nCorner,9.0002,11.7488\nFar,50,11.75\n";
  }
  static std::string chosen;
  // Assigned apart from the declaration, because a static is initialised only once, even if the
  // test is repeated. It is static so that the hook can read it without a capture.
  chosen = path;
  fileDialogTestHook = [](bool save, char* out, int size) {
    EXPECT_FALSE(save);
    snprintf(out, size_t(size), "%s", chosen.c_str());
    return true;
  };
  ShownBoxes().clear();
  ASSERT_TRUE(HandleCommand(CmdImportLandmarks));
  ASSERT_FALSE(ShownBoxes().empty());
  EXPECT_EQ(ShownBoxes().back().text, "Imported 1 landmark\n1 skipped: outside every map");
  std::vector<Landmark> got = AllLandmarks();
  ASSERT_EQ(got.size(), 1u);
  // The file has no category column, and such a point is filed under "Waypoint". Far, at latitude
  // 50, is the one skipped.
  EXPECT_EQ(got[0].text, "Waypoint|Corner|||");
}

TEST_F(LandmarkShell, ExportLandmarksWritesThePinsetOfTheView) {
  ShownBoxes().clear();
  ASSERT_TRUE(HandleCommand(CmdExportLandmarks));
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "No Pinset is open");
  // The name holds a one-byte e acute and an ampersand. In the GPX file the first must become the
  // two UTF-8 bytes C3 A9 and the second "&amp;".
  AddThroughDialog(MapPoint{1000400, 1000400}, "Food", "Caf\xE9 & Bar", "Open late");
  static std::string chosen;
  chosen = (home / "out.gpx").string();
  fileDialogTestHook = [](bool save, char* out, int size) {
    EXPECT_TRUE(save);
    snprintf(out, size_t(size), "%s", chosen.c_str());
    return true;
  };
  ASSERT_TRUE(HandleCommand(CmdExportLandmarks));
  std::ifstream f(chosen);
  // The parentheses around the first iterator keep the line from being read as the declaration of
  // a function.
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<name>Caf\xC3\xA9 &amp; Bar</name>"), std::string::npos) << text;
  // The first info field is written as the description and the category as the symbol.
  EXPECT_NE(text.find("<desc>Open late</desc>"), std::string::npos) << text;
  EXPECT_NE(text.find("<sym>Food</sym>"), std::string::npos) << text;
}

TEST_F(LandmarkShell, GoingToAFavoriteFarAwayOpensTheStreetMapThatHoldsIt) {
  // A second town 300 km east, catalogued but closed.
  const std::string far = (home / "maps" / "far.mlp").string();
  std::string error;
  ASSERT_TRUE(WriteMapFile(FixtureMap(300000), far, error)) << error;
  FindEntry(far.c_str(), true);
  MapFile* opened = OpenMap(far.c_str());
  ASSERT_TRUE(opened);
  // The far town is the fixture shifted by 300000, so this is the point 1000500, 1000500 of the
  // first town, moved east.
  const MapPoint at{1300500, 1000500};
  CloseMap(opened);
  // The landmark goes in through the dialog while the far town is closed.
  DialogScript() = [](Window* d, int) {
    TypeText(d, IdcLocName, "Far Diner");
    ClickItem(d, IDOK);
  };
  ASSERT_TRUE(RunLocationDialog(at, nullptr, nullptr));
  DialogScript() = nullptr;
  ASSERT_EQ(FavoriteCount(), 1);
  // Pinsets are left out, because the one holding the new landmark may reach as far east. The
  // limit of 1200000 lies between the two towns, so only the far street map passes.
  auto farOpen = [&] {
    for (MapFile* m = openMaps; m; m = m->next)
      if (!IsPinset(m) && m->minX > 1200000) return true;
    return false;
  };
  // Without this check, a map already opened by the dialog would make the test pass without the
  // command doing anything.
  ASSERT_FALSE(farOpen());
  ASSERT_TRUE(HandleCommand(CmdFavorite0));
  EXPECT_TRUE(farOpen());
  EXPECT_LE(std::abs(theView.centre.x - at.x), 2);
  EXPECT_LE(std::abs(theView.centre.y - at.y), 2);
  ASSERT_TRUE(currentMap);
  EXPECT_GT(currentMap->minX, 1200000);
}

TEST_F(LandmarkShell, TheLocationsListEditsAndDeletes) {
  AddThroughDialog(MapPoint{1000400, 1000400}, "Food", "Zed's");
  AddThroughDialog(MapPoint{1000500, 1000400}, "Food", "Alma's");
  int nested = 0;
  std::vector<int32_t> counts;
  // This script is entered a second time while it is still running: its click on Edit opens the
  // location dialog. The resource number tells the two calls apart.
  DialogScript() = [&](Window* d, int resource) {
    if (resource == kDialogLocation) {
      // The edit dialog opened from the list, for the row with the cursor.
      nested++;
      char name[64];
      GetItemText(d, IdcLocName, name, sizeof name);
      EXPECT_STREQ(name, "Alma's");
      TypeText(d, IdcLocName, "Alma's Place");
      ClickItem(d, IDOK);
      return;
    }
    Window* list = GetDialogItem(d, IdcLocsList);
    ChooseListItem(d, IdcLocsCategory, 0);
    // Rows are sorted by name, so row 0 is Alma's and row 1 Zed's, although Zed's was added first.
    SendMessage(list, LV_SETCURRENT, 0, 0);
    // The nested dialog runs to its end inside this click, so the text read next is already the
    // new one.
    ClickItem(d, IdcLocsEdit);
    const char* first = nullptr;
    SendMessage(d, LVN_GETTEXT, 0, intptr_t(&first));
    EXPECT_STREQ(first ? first : "", "Alma's Place");
    BoxAnswer() = true;
    SendMessage(list, LV_SETCURRENT, 1, 0);
    ClickItem(d, IdcLocsDelete);  // Zed's
    counts.push_back(ListControlOf(list)->count);
    ClickItem(d, IDOK);
  };
  ASSERT_TRUE(HandleCommand(CmdShowLocations));
  EXPECT_EQ(nested, 1);
  // One row is left in the open list, so it was refreshed at once by the deletion.
  EXPECT_EQ(counts, std::vector<int32_t>{1});
  std::vector<Landmark> left = AllLandmarks();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].text, "Food|Alma's Place|||");
  // Zed's favorite went with its landmark, and the one that stays took the new name.
  ASSERT_EQ(FavoriteCount(), 1);
  EXPECT_STREQ(FavoriteName(0), "Alma's Place");
}
