// The find dialogs driven as a user drives them: typing while the list
// fills, choosing rows, the found markers, recent searches, intersections,
// places, contacts, coordinates and the command line's find request.
#include <cstdio>
#include <fstream>

#include "app/commands.h"
#include "app/finddialogs.h"
#include "app/quickfind.h"
#include "guidance/dirwindow.h"
#include "display/interaction.h"
#include "landmarks/favorites.h"
#include "routing/route.h"
#include "display/listview.h"
#include "tests/app/app_fixture.h"

namespace {

// A town of numbered streets: ROW i ST east-west, numbered 100..198 on the
// left (north) and 101..199 on the right; COLUMN i AVE north-south; places.
MapWriter NumberedTown() {
  MapWriter m = FixtureMap();
  for (WriterRecord& r : m.records) {
    if (r.kind != KindStreet || r.name.rfind("ROW", 0) != 0)
      continue;
    r.points.front().address = AddressOfRanges(100, 101, 0, 0);
    r.points.back().address = AddressOfRanges(0, 0, 198, 199);
  }
  // ROW 2 ST and COLUMN 2 AVE meet at a junction where they cross.
  int32_t row2 = -1, column2 = -1;
  for (size_t i = 0; i < m.records.size(); i++) {
    if (m.records[i].name == "ROW 2 ST")
      row2 = int32_t(i);
    if (m.records[i].name == "COLUMN 2 AVE")
      column2 = int32_t(i);
  }
  m.records[size_t(row2)].points.insert(m.records[size_t(row2)].points.begin() + 1, WriterEntry(1000400, 1000400));
  m.records[size_t(column2)].points.insert(m.records[size_t(column2)].points.begin() + 1,
                                            WriterEntry(1000400, 1000400));
  Junction(m, row2, 1, column2, 1);
  const int32_t town = AddPlaceName(m, "FIXTURE TOWN");
  for (WriterRecord& r : m.records)
    if (r.kind == KindStreet)
      r.points.front().places = {uint16_t(town)};
  AddPoint(m, 1000410, 1000420, "GAS STATION", "CORNER FUEL", "", 3);
  // Two streets of one name, apart.
  for (int32_t x : {1000000, 1002000}) {
    const int32_t e = AddStreet(m, "ELM ST", 4, {{x, 1001500}, {x + 1000, 1001500}});
    m.records[size_t(e)].points.front().address = AddressOfRanges(100, 101, 0, 0);
    m.records[size_t(e)].points.back().address = AddressOfRanges(0, 0, 198, 199);
  }
  return m;
}

struct FindDialogs : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    OpenMainWindow(false);
    std::filesystem::create_directories(home / "maps");
    mapPath = (home / "maps" / "numbered.mlp").string();
    std::string error;
    ASSERT_TRUE(WriteMapFile(NumberedTown(), mapPath, error)) << error;
    ASSERT_TRUE(OpenSelection(false, nullptr));
    ASSERT_TRUE(currentMap);
    SetView(MapPoint{1000500, 1000500}, 1);
    findResultsHook = nullptr;
    findOpenedHook = nullptr;
    state.recentAddresses.Empty();
  }
  void TearDown() override {
    findResultsHook = nullptr;
    findOpenedHook = nullptr;
    ClearFoundMarkers();
    ShellTest::TearDown();
  }
};

// What the result hooks see.
struct Seen {
  std::vector<std::vector<std::string>> rows;  // per finished scan
  int step = 0;
};
Seen seen;

std::vector<std::string> RowTexts(Window* dlg) {
  Window* list = GetDialogItem(dlg, 1039);
  std::vector<std::string> rows;
  const int32_t n = ListControlOf(list)->count;
  for (int32_t i = 0; i < n; i++) {
    const char* text = nullptr;
    SendMessage(dlg, LVN_GETTEXT, uintptr_t(i), intptr_t(&text));
    rows.push_back(text ? text : "");
  }
  return rows;
}

}  // namespace

TEST_F(FindDialogs, TypingRefinesTheListAndOkShowsTheChosenHouse) {
  seen = Seen();
  findOpenedHook = [](Window* dlg, int resource) {
    EXPECT_EQ(resource, 123);
    TypeText(dlg, 1032, "row");
  };
  findResultsHook = [](Window* dlg, int) {
    seen.rows.push_back(RowTexts(dlg));
    switch (seen.step++) {
      case 0:
        TypeText(dlg, 1032, "row 2");
        break;
      case 1:
        TypeText(dlg, 1031, "150");
        break;
      case 2:
        ClickItem(dlg, IDOK);
        break;
      default:
        ClickItem(dlg, IDCANCEL);
    }
  };
  EXPECT_EQ(FindAddress(FindForMap, nullptr), 1);
  ASSERT_EQ(seen.rows.size(), 3u);
  EXPECT_EQ(seen.rows[0], (std::vector<std::string>{"Row 0 St", "Row 1 St", "Row 2 St", "Row 3 St", "Row 4 St",
                                                    "Row 5 St"}));
  EXPECT_EQ(seen.rows[1], (std::vector<std::string>{"Row 2 St"}));
  EXPECT_EQ(seen.rows[2], (std::vector<std::string>{"150 Row 2 St"}));
  ASSERT_EQ(findHitCount, 1);
  EXPECT_EQ(findHits[0].houseNumber, 150);
  EXPECT_EQ(findHits[0].family, 1);
  // 50 of 98 along the street (1000 * 50 / 98), 18 units north of it,
  // centred at zoom 3.
  EXPECT_EQ(findHits[0].position.x, 1000510);
  EXPECT_EQ(findHits[0].position.y, 1000400 + 18);
  EXPECT_EQ(theView.centre.x, 1000510);
  EXPECT_EQ(theView.zoomShift, 3);
  EXPECT_EQ(FoundMarkerCount(), 1);
  // The recent search: street, area and number.
  ASSERT_EQ(state.recentAddresses.count, 1);
  EXPECT_STREQ(state.recentAddresses[0], "row 2|Anywhere|150");
}

TEST_F(FindDialogs, NoMatchesRowAndCancel) {
  seen = Seen();
  findResultsHook = [](Window* dlg, int) {
    seen.rows.push_back(RowTexts(dlg));
    ClickItem(dlg, IDCANCEL);
  };
  // The preset text starts a scan at once: number 777 is on no street.
  EXPECT_EQ(FindAddress(FindForMap, "777 Row 1 St"), 0);
  ASSERT_EQ(seen.rows.size(), 1u);
  EXPECT_EQ(seen.rows[0], (std::vector<std::string>{"* No Matches Found *"}));
  EXPECT_EQ(findHitCount, 0);
  EXPECT_EQ(FoundMarkerCount(), 0);
}

TEST_F(FindDialogs, PickingForTheCallerInsistsOnOneAddress) {
  static Window* dialog;
  static int asked;
  dialog = nullptr;
  asked = 0;
  // All six streets, none chosen, no number: OK asks for an address; then
  // one row is chosen and OK takes it.
  findResultsHook = [](Window* dlg, int) {
    dialog = dlg;
    ClickItem(dlg, IDOK);
  };
  messageBoxTestHook = [](int kind, const char* caption, const char* text) {
    RecordBox(kind, caption, text);
    if (std::string(text) == "Please select an address." && asked++ == 0) {
      SendMessage(GetDialogItem(dialog, 1039), LV_SETSTATE, 4, 1);
      ClickItem(dialog, IDOK);
    }
    return false;
  };
  EXPECT_EQ(FindAddress(FindForCaller, "Row"), 1);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(findHitCount, 1);
  EXPECT_STREQ(PrimaryName(findHits[0].record).text, "ROW 4 ST");
  EXPECT_EQ(findHits[0].family, 2);  // the street's middle
  messageBoxTestHook = RecordBox;
}

TEST_F(FindDialogs, IntersectionOfTheChosenStreet) {
  findOpenedHook = [](Window* dlg, int resource) {
    EXPECT_EQ(resource, 130);
    TypeText(dlg, 1032, "row 3");
  };
  findResultsHook = [](Window* dlg, int) { ClickItem(dlg, IDOK); };
  dialogShownHook = [](Window* dlg, int resource) {
    ASSERT_EQ(resource, 132);
    // Six columns cross ROW 3 ST; the crossings spread east-west.
    EXPECT_EQ(ListCount(dlg, 1039), 6);
    char going[32];
    GetItemText(dlg, 1063, going, sizeof going);
    EXPECT_STREQ(going, "Going East");
    TypeText(dlg, 1032, "column 4");
    EXPECT_EQ(ListCount(dlg, 1039), 1);
    ClickItem(dlg, IDOK);
  };
  EXPECT_TRUE(FindIntersection(false));
  EXPECT_STREQ(PrimaryName(findCrossing.other).text, "COLUMN 4 AVE");
  EXPECT_EQ(findCrossing.at.x, 1000800);
  EXPECT_EQ(findCrossing.at.y, 1000600);
  EXPECT_EQ(theView.centre.x, 1000800);
  dialogShownHook = nullptr;
}

TEST_F(FindDialogs, PlaceByCategory) {
  seen = Seen();
  findOpenedHook = [](Window* dlg, int resource) {
    EXPECT_EQ(resource, 124);
    const int at = ListFind(dlg, 1030, "Gas Station");
    ASSERT_GT(at, 0);
    ChooseListItem(dlg, 1030, at);
  };
  static std::string addressLine, distanceLine;
  findResultsHook = [](Window* dlg, int) {
    seen.rows.push_back(RowTexts(dlg));
    if (seen.rows.back().size() == 1 && seen.rows.back()[0] == "Corner Fuel") {
      const char* text = nullptr;
      SendMessage(dlg, LVN_GETTEXT + 1, 0, intptr_t(&text));
      addressLine = text ? text : "";
      text = nullptr;
      SendMessage(dlg, LVN_GETTEXT + 2, 0, intptr_t(&text));
      distanceLine = text ? text : "";
      ClickItem(dlg, IDOK);
    }
  };
  settings.showAddresses = 1;
  settings.showDistances = 1;
  EXPECT_EQ(FindPlace(FindForMap, true), 1);
  // No address of its own: the nearest street's (10 units west; it has no
  // house numbers).
  EXPECT_EQ(addressLine, "On/Near Column 2 Ave");
  // The places of that street's point.
  EXPECT_NE(distanceLine.find(" in Fixture Town"), std::string::npos) << distanceLine;
  ASSERT_GE(seen.rows.size(), 1u);
  EXPECT_EQ(seen.rows.back(), (std::vector<std::string>{"Corner Fuel"}));
  EXPECT_EQ(theView.centre.x, 1000410);
  EXPECT_EQ(theView.centre.y, 1000420);
}

// Without a contacts folder the user may name an address book; it is kept
// and read again the next time.
TEST_F(FindDialogs, AContactsFileChosenByTheUserIsKept) {
  std::filesystem::remove_all(home / "contacts");
  static std::string book;
  book = (home / "elsewhere" / "people.vcf").string();
  std::filesystem::create_directories(home / "elsewhere");
  std::ofstream(book) << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Muster;Erika\r\nFN:Erika Muster\r\n"
                         "ADR;HOME:;;Row 3 St 160;Fixture Town;;;\r\nEND:VCARD\r\n";
  static int asked = 0, listed = -1;
  asked = 0;
  listed = -1;
  fileDialogTestHook = [](bool save, char* path, int size) {
    EXPECT_FALSE(save);
    asked++;
    std::snprintf(path, size_t(size), "%s", book.c_str());
    return true;
  };
  dialogShownHook = [](Window* dlg, int resource) {
    ASSERT_EQ(resource, 141);
    listed = ListCount(dlg, 1039);
    ClickItem(dlg, IDCANCEL);
  };
  ShownBoxes().clear();
  BoxAnswer() = true;  // "Choose a contacts file (vCard)?"
  EXPECT_EQ(FindContact(FindForMap), 0);
  BoxAnswer() = false;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(listed, 1);
  ASSERT_GE(ShownBoxes().size(), 2u);
  EXPECT_EQ(ShownBoxes()[0].text, "Unable to open Contacts Database");
  // The next time the file is read without asking.
  listed = -1;
  ShownBoxes().clear();
  EXPECT_EQ(FindContact(FindForMap), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(listed, 1);
  EXPECT_TRUE(ShownBoxes().empty());
  fileDialogTestHook = nullptr;
  dialogShownHook = nullptr;
}

TEST_F(FindDialogs, ContactsFromVCardFiles) {
  std::filesystem::create_directories(home / "contacts");
  std::ofstream(home / "contacts" / "book.vcf")
      << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Erika Muster\r\n"
         "ADR;TYPE=work:;;Row 3 St 160;Fixture Town;;\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Max Beispiel\r\nEND:VCARD\r\n";
  dialogShownHook = [](Window* dlg, int resource) {
    ASSERT_EQ(resource, 141);
    ASSERT_EQ(ListCount(dlg, 1039), 2);
    TypeText(dlg, 1050, "max");
    ASSERT_EQ(ListCount(dlg, 1039), 1);
    char label[64];
    GetItemText(dlg, 1101, label, sizeof label);
    EXPECT_STREQ(label, "No Addresses for ");
    TypeText(dlg, 1050, "");
    ChooseListItem(dlg, 1039, 0);  // Erika Muster
    GetItemText(dlg, 1101, label, sizeof label);
    EXPECT_STREQ(label, "Row 3 St 160");
    ClickItem(dlg, IDOK);
  };
  EXPECT_EQ(FindContact(FindForMap), 1);
  ASSERT_EQ(findHitCount, 1);
  EXPECT_EQ(findHits[0].houseNumber, 160);
  EXPECT_STREQ(PrimaryName(findHits[0].record).text, "ROW 3 ST");
  EXPECT_EQ(FoundMarkerCount(), 1);
  dialogShownHook = nullptr;

  // No address book at all.
  std::filesystem::remove_all(home / "contacts");
  ShownBoxes().clear();
  EXPECT_EQ(FindContact(FindForMap), 0);
  // The warning, then the offer to name a file (answered No).
  ASSERT_EQ(ShownBoxes().size(), 2u);
  EXPECT_EQ(ShownBoxes()[0].text, "Unable to open Contacts Database");
  EXPECT_EQ(ShownBoxes()[1].text, "Choose a contacts file (vCard)?");
}

TEST_F(FindDialogs, LatitudeLongitudeDialogCentresTheMap) {
  dialogShownHook = [](Window* dlg, int resource) {
    ASSERT_EQ(resource, 165);
    SetItemText(dlg, 1191, "9");
    SetItemText(dlg, 1193, "0");
    SetItemText(dlg, 1195, "30");
    SetItemText(dlg, 1197, "11");
    SetItemText(dlg, 1199, "45");
    SetItemText(dlg, 1201, "0");
    ChooseListItem(dlg, 1018, 1);  // W
    ClickItem(dlg, IDOK);
  };
  EXPECT_TRUE(FindLatLon());
  EXPECT_EQ(theView.centre.y, LatitudeToY(DegreesMinutes(9, 0, 30)));
  EXPECT_EQ(theView.centre.x, LongitudeToX(-DegreesMinutes(11, 45, 0)));
  dialogShownHook = nullptr;
}

TEST_F(FindDialogs, CommandLineFindRequest) {
  // An address: centred at the zoom step and marked.
  EXPECT_TRUE(RunFindRequestValues("150 Row 2 St", "", "", "", "", 5));
  EXPECT_EQ(theView.zoomShift, 5);
  EXPECT_EQ(theView.centre.x, 1000510);
  EXPECT_EQ(FoundMarkerCount(), 1);
  // No match: the program's message with street, town and postal code.
  ShownBoxes().clear();
  EXPECT_FALSE(RunFindRequestValues("9 Nowhere Rd", "Springfield", "12345", "", "", 3));
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "There are no matches for 9 Nowhere Rd Springfield,12345 in maps available on device.");
  // A position: latitude and longitude texts; a bad one names the field.
  const std::string lat = "9.0005", lon = "11.75";
  ShownBoxes().clear();
  EXPECT_FALSE(RunFindRequestValues("", "", "", "9", lon.c_str(), 3));
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "Check LAT format");
  ShownBoxes().clear();
  EXPECT_FALSE(RunFindRequestValues("", "", "", lat.c_str(), "x", 3));
  EXPECT_EQ(ShownBoxes()[0].text, "Check LON format");
  // A position outside every map opens nothing.
  EXPECT_FALSE(RunFindRequestValues("", "", "", "89.0", "179.0", 3));
  // Absurd values are refused, never wrapped.
  EXPECT_FALSE(RunFindRequestValues("", "", "", "99999999999999999.5", "1.0", 3));
}

// ---------------------------------------------------------------------------
// Quick find.

namespace {

struct QuickSeen {
  std::vector<std::vector<int32_t>> counts;  // per showing of the screen
  int step = 0;
};
QuickSeen quick;

void Tap(Window* screen, int button) {
  Window* area = GetDialogItem(screen, 1270);
  int32_t w = 0, h = 0;
  GetClientSize(area, w, h);
  const int bw = w / 3, bh = (h - 10) / 4;
  SendMessage(area, WM_LBUTTONDOWN, 1, MakeLParam((button % 3) * bw + bw / 2, (button / 3) * bh + bh / 2));
}

}  // namespace

TEST_F(FindDialogs, QuickFindCountsTapsAndRadius) {
  state.quickFindCategories.Empty();
  for (const char* c : {"Gas", "Bank", "Hotel"})
    state.quickFindCategories.Add(c);
  settings.useMetric = 1;
  settings.quickFindRadius = 0;  // 500 units
  SetView(MapPoint{1000000, 1000000}, 1);  // the gas station is 585 units away
  quick = QuickSeen();
  tapAndHoldHook = [](Window*, int, int) { return false; };
  quickFindShownHook = [](Window* screen) {
    quick.counts.push_back(std::vector<int32_t>(quickFindResult.counts, quickFindResult.counts + 3));
    switch (quick.step++) {
      case 0:
        Tap(screen, 0);  // nothing within 0.5 km: a beep, the screen stays
        EXPECT_TRUE(IsWindowAlive(screen));
        ClickItem(screen, 41301);  // Within 1.0 KM
        break;
      default:
        Tap(screen, 0);
    }
  };
  EXPECT_EQ(QuickFind(), 4);
  ASSERT_EQ(quick.counts.size(), 2u);
  EXPECT_EQ(quick.counts[0], (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(quick.counts[1], (std::vector<int32_t>{1, 0, 0}));
  EXPECT_EQ(settings.quickFindRadius, 1);
  // The nearest place and the origin are shown.
  ASSERT_EQ(quickFindResult.nearestCount, 1);
  EXPECT_EQ(theView.centre.x, (1000000 + 1000410) / 2);
  quickFindShownHook = nullptr;
  tapAndHoldHook = nullptr;
}

TEST_F(FindDialogs, QuickFindChangeCategoryRefusesOneUsedTwice) {
  state.quickFindCategories.Empty();
  for (const char* c : {"Bank", "Hotel"})
    state.quickFindCategories.Add(c);
  quick = QuickSeen();
  tapAndHoldHook = [](Window*, int, int) { return true; };
  popupMenuHook = [](const MenuItem* items, int) {
    EXPECT_STREQ(items[1].text, "Route to Nearest");
    EXPECT_TRUE(items[1].flags & kMenuGrayed);  // nothing near, no start
    return items[0].id;                         // Change Category
  };
  quickFindShownHook = [](Window* screen) {
    if (quick.step++ == 0)
      Tap(screen, 1);
    else
      ClickItem(screen, IDCANCEL);
  };
  dialogShownHook = [](Window* dlg, int resource) {
    if (resource != 189)
      return;
    // The place categories of the map; Gas Station is free, so it is taken.
    const int at = ListFind(dlg, 1039, "Gas Station");
    ASSERT_GE(at, 0);
    ListSelect(dlg, 1039, at);
    ClickItem(dlg, IDOK);
  };
  EXPECT_EQ(QuickFind(), 5);
  EXPECT_STREQ(state.quickFindCategories[1], "Gas Station");
  // Now Gas Station is used by button 1: button 0 may not take it too.
  quick = QuickSeen();
  ShownBoxes().clear();
  quickFindShownHook = [](Window* screen) {
    if (quick.step++ == 0)
      Tap(screen, 0);
    else
      ClickItem(screen, IDCANCEL);
  };
  dialogShownHook = [](Window* dlg, int resource) {
    if (resource != 189)
      return;
    ListSelect(dlg, 1039, ListFind(dlg, 1039, "Gas Station"));
    ClickItem(dlg, IDOK);
    ClickItem(dlg, IDCANCEL);
  };
  EXPECT_EQ(QuickFind(), 5);
  EXPECT_STREQ(state.quickFindCategories[0], "Bank");
  ASSERT_FALSE(ShownBoxes().empty());
  EXPECT_EQ(ShownBoxes()[0].text, "'Gas Station' already used");
  quickFindShownHook = nullptr;
  dialogShownHook = nullptr;
  popupMenuHook = nullptr;
  tapAndHoldHook = nullptr;
}

TEST_F(FindDialogs, CommandLineRouteRequest) {
  FindRequest r;
  r.address = "150 Row 1 St";
  r.startAddress = "120 Row 1 St";
  r.options = "RT";
  // Without the GPS the request ends in the directions window: close it.
  dialogShownHook = [](Window* window, int resource) {
    if (resource == kDirectionsMenuResource) SendMessage(window, WM_COMMAND, IDOK, 0);
  };
  ASSERT_TRUE(RunFindRequest(r));
  dialogShownHook = nullptr;
  EXPECT_EQ(routeDestination.status, EndpointSet);
  EXPECT_EQ(routeStart.status, EndpointSet);
  EXPECT_TRUE(RoutePresent());
  // A start that is found nowhere ends the request with the message.
  ShownBoxes().clear();
  r.startAddress = "5 Nowhere Rd";
  EXPECT_FALSE(RunFindRequest(r));
  ASSERT_FALSE(ShownBoxes().empty());
  EXPECT_EQ(ShownBoxes().back().text, "There are no matches for 5 Nowhere Rd  in maps available on device.");
}

TEST_F(FindDialogs, CommandLineAddressWithSeveralHitsAsksWhichOne) {
  // Both ELM ST have number 150: two hits of equal score.
  static std::vector<std::string> rows;
  rows.clear();
  dialogShownHook = [](Window* dlg, int resource) {
    ASSERT_EQ(resource, 129);
    for (int i = 0; i < ListCount(dlg, 1060); i++) {
      char text[80];
      ListItemText(dlg, 1060, i, text, sizeof text);
      rows.push_back(text);
    }
    ListSelect(dlg, 1060, 1);
    ClickItem(dlg, IDOK);
  };
  EXPECT_TRUE(RunFindRequestValues("150 Elm St", "", "", "", "", 3));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "150 Elm St");
  ASSERT_EQ(findHitCount, 1);
  EXPECT_EQ(findHits[0].position.x, 1002510);
  // Cancel ends the request without a result.
  dialogShownHook = [](Window* dlg, int) { ClickItem(dlg, IDCANCEL); };
  EXPECT_FALSE(RunFindRequestValues("150 Elm St", "", "", "", "", 3));
  dialogShownHook = nullptr;
}

TEST_F(FindDialogs, TappingAStreetTellsTheHouseNumberThere) {
  SetView(MapPoint{1000500, 1000400}, 1);
  Redraw(kRedrawFull);
  // Just north of ROW 2 ST, half way along: the left side, 100 to 198.
  MapPoint p{1000500, 1000404};
  MapToScreen(p);
  ASSERT_TRUE(ShowInfoAt(p.x, p.y));
  ASSERT_EQ(interaction.hitKind, kHitAddress);
  EXPECT_EQ(interaction.hitHouse, 148);
  RemovePopup(kRedrawFull);
}

TEST_F(FindDialogs, AutoAddedFavoriteLeadsBackToTheHouse) {
  settings.autoAddFavorites = 1;
  const int32_t before = FavoriteCount();
  findResultsHook = [](Window* dlg, int) { ClickItem(dlg, IDOK); };
  ASSERT_EQ(FindAddress(FindForMap, "150 Row 2 St"), 1);
  ASSERT_EQ(FavoriteCount(), before + 1);
  EXPECT_STREQ(FavoriteName(0), "150 Row 2 St");
  const MapPoint found = findHits[0].position;
  ClearFoundMarkers();
  MapPoint at{0, 0};
  ASSERT_TRUE(FavoritePosition(0, &at));
  // The house again, from its number.
  EXPECT_EQ(at.x, found.x);
  EXPECT_EQ(at.y, found.y);
  settings.autoAddFavorites = 0;
}

TEST_F(FindDialogs, OriginFromTheFavorites) {
  // A favorite at 150 Row 2 St.
  settings.autoAddFavorites = 1;
  findResultsHook = [](Window* dlg, int) { ClickItem(dlg, IDOK); };
  ASSERT_EQ(FindAddress(FindForMap, "150 Row 2 St"), 1);
  settings.autoAddFavorites = 0;
  const MapPoint house = findHits[0].position;
  state.searchOriginName.Clear();
  static MapPoint originSeen;
  static bool viewChecked, favoriteChecked;
  findResultsHook = nullptr;
  findOpenedHook = [](Window* dlg, int) {
    viewChecked = MenuItemChecked(dlg, 41204);
    ClickItem(dlg, 41230);  // the first favorite
    favoriteChecked = MenuItemChecked(dlg, 41230) && !MenuItemChecked(dlg, 41204);
    originSeen = searchOrigin.at;
    ClickItem(dlg, IDCANCEL);
  };
  FindAddress(FindForMap, nullptr);
  EXPECT_TRUE(viewChecked);
  EXPECT_TRUE(favoriteChecked);
  EXPECT_STREQ(state.searchOriginName.text, "150 Row 2 St");
  EXPECT_EQ(originSeen.x, house.x);
  EXPECT_EQ(originSeen.y, house.y);
  // The next dialog starts from it again.
  findOpenedHook = [](Window* dlg, int) {
    favoriteChecked = MenuItemChecked(dlg, 41230);
    originSeen = searchOrigin.at;
    ClickItem(dlg, IDCANCEL);
  };
  SetView(MapPoint{1000000, 1000000}, 1);
  FindAddress(FindForMap, nullptr);
  EXPECT_TRUE(favoriteChecked);
  EXPECT_EQ(originSeen.x, house.x);
}

TEST_F(FindDialogs, PlaceSelectAllShowsEveryPlace) {
  findResultsHook = [](Window* dlg, int) {
    ClickItem(dlg, 41209);  // Select All
    ClickItem(dlg, IDOK);
  };
  EXPECT_EQ(FindPlace(FindForMap, false), 2);
  ASSERT_EQ(findStreetCount, 2);
  // In mode 2 two places are refused: "Please select one item".
  static int asked;
  static Window* dialog;
  asked = 0;
  findResultsHook = [](Window* dlg, int) {
    dialog = dlg;
    ClickItem(dlg, 41209);
    ClickItem(dlg, IDOK);
  };
  messageBoxTestHook = [](int kind, const char* caption, const char* text) {
    RecordBox(kind, caption, text);
    if (std::string(text) == "Please select one item" && asked++ == 0)
      ClickItem(dialog, IDCANCEL);
    return false;
  };
  EXPECT_EQ(FindPlace(FindForCaller, false), 0);
  EXPECT_EQ(asked, 1);
  messageBoxTestHook = RecordBox;
}

TEST_F(FindDialogs, OkWhileScanningAsksAndNoKeepsTheScanGoing) {
  // A map of many blocks, so that the scan yields to the messages.
  MapWriter many;
  many.title = "Many";
  many.blockBytes = 256;
  for (int i = 0; i < 120; i++)
    AddStreet(many, "LONG ST " + std::to_string(i), 4, {{1000000 + i * 300, 1003000}, {1000200 + i * 300, 1003000}});
  const std::string path = (home / "maps" / "many.mlp").string();
  std::string error;
  ASSERT_TRUE(WriteMapFile(many, path, error)) << error;
  FindEntry(path.c_str(), true);
  ASSERT_TRUE(OpenMap(path.c_str()));
  static int questions, scans;
  static int32_t rows;
  questions = scans = 0;
  rows = 0;
  findOpenedHook = [](Window* dlg, int) {
    TypeText(dlg, 1032, "long");
    PostMessage(dlg, WM_COMMAND, IDOK, 0);  // arrives while the scan runs
  };
  findResultsHook = [](Window* dlg, int) {
    scans++;
    rows = int32_t(RowTexts(dlg).size());
    ClickItem(dlg, IDCANCEL);
  };
  messageBoxTestHook = [](int kind, const char* caption, const char* text) {
    RecordBox(kind, caption, text);
    if (std::string(text).rfind("Search in progress", 0) == 0)
      questions++;
    return false;  // No: go on searching
  };
  FindAddress(FindForMap, nullptr);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(scans, 1);   // the scan finished
  EXPECT_EQ(rows, 120);  // and filled the list
  // Yes: the scan is abandoned and the dialog ends with nothing chosen.
  questions = scans = 0;
  messageBoxTestHook = [](int kind, const char* caption, const char* text) {
    RecordBox(kind, caption, text);
    questions++;
    return true;
  };
  EXPECT_EQ(FindAddress(FindForMap, nullptr), 0);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(scans, 0);
  messageBoxTestHook = RecordBox;
}

TEST_F(FindDialogs, QuickFindRouteToNearest) {
  state.quickFindCategories.Empty();
  state.quickFindCategories.Add("Gas");
  settings.useMetric = 1;
  settings.quickFindRadius = 2;  // 2 km
  // A start on ROW 1 ST.
  AddressHit start;
  ASSERT_EQ(FindAddressHits("120 Row 2 St", "", "", &start), 1);
  RouteHit hit{};
  hit.record = start.record;
  hit.map = start.map;
  hit.pointIndex = start.segmentStart;
  hit.end0 = start.end0;
  hit.end1 = start.end1;
  hit.thousandths = start.fraction;
  hit.resulting = start.position;
  hit.side = SideLeft;
  ASSERT_TRUE(SetEndpointFromHit(true, hit));
  static bool offered;
  offered = false;
  tapAndHoldHook = [](Window*, int, int) { return true; };
  popupMenuHook = [](const MenuItem* items, int) {
    offered = !(items[1].flags & kMenuGrayed);
    return items[1].id;  // Route to Nearest
  };
  quickFindShownHook = [](Window* screen) { Tap(screen, 0); };
  EXPECT_EQ(QuickFind(), 3);
  EXPECT_TRUE(offered);
  EXPECT_EQ(routeDestination.status, EndpointSet);
  EXPECT_TRUE(RoutePresent());
  quickFindShownHook = nullptr;
  popupMenuHook = nullptr;
  tapAndHoldHook = nullptr;
}

TEST_F(FindDialogs, RecentSearchFillsStreetAndNumber) {
  state.recentAddresses.Empty();
  state.recentAddresses.Add("row 3|Anywhere|160");
  state.recentAddresses.Add("column|Anywhere");
  seen = Seen();
  findOpenedHook = [](Window* dlg, int) {
    // The drop-down shows the streets only.
    char text[64];
    ListItemText(dlg, 1034, 0, text, sizeof text);
    EXPECT_STREQ(text, "row 3");
    ChooseListItem(dlg, 1034, 0);
  };
  findResultsHook = [](Window* dlg, int) {
    seen.rows.push_back(RowTexts(dlg));
    char number[16];
    GetItemText(dlg, 1031, number, sizeof number);
    EXPECT_STREQ(number, "160");
    ClickItem(dlg, IDOK);
  };
  EXPECT_EQ(FindAddress(FindForMap, nullptr), 1);
  ASSERT_EQ(seen.rows.size(), 1u);
  EXPECT_EQ(seen.rows[0], (std::vector<std::string>{"160 Row 3 St"}));
  // Chosen again, it moves to the top; the list keeps at most 7.
  ASSERT_GE(state.recentAddresses.count, 2);
  EXPECT_STREQ(state.recentAddresses[0], "row 3|Anywhere|160");
  EXPECT_STREQ(state.recentAddresses[1], "column|Anywhere");
  for (int i = 0; i < 10; i++) {
    findOpenedHook = nullptr;
    findResultsHook = [](Window* dlg, int) { ClickItem(dlg, IDOK); };
    const std::string preset = std::to_string(110 + 2 * i) + " Row 1 St";
    FindAddress(FindForMap, preset.c_str());
  }
  EXPECT_EQ(state.recentAddresses.count, 7);
}
