// The choose-map dialog and the quick menu.
#include <algorithm>
#include "app/buttons.h"
#include "app/commands.h"
#include "app/settingspages.h"
#include "display/listview.h"
#include "tests/app/app_fixture.h"

namespace {

struct ChooseMap : ShellTest {
  std::string northPath, southPath;
  void SetUp() override {
    ShellTest::SetUp();
    OpenMainWindow(false);
    // Two maps in two folders of the program folder.
    std::filesystem::create_directories(home / "north");
    std::filesystem::create_directories(home / "south");
    MapWriter north = FixtureMap();
    MapWriter south = FixtureMap(1200);  // beside the first, not a duplicate
    south.title = "South Town";
    northPath = (home / "north" / "northtown.mlp").string();
    southPath = (home / "south" / "southtown.mlp").string();
    std::string error;
    ASSERT_TRUE(WriteMapFile(north, northPath, error)) << error;
    ASSERT_TRUE(WriteMapFile(south, southPath, error)) << error;
    tapAndHoldHook = [](Window*, int, int) { return false; };
  }
  static int32_t Rows(Window* dlg) { return ListControlOf(GetDialogItem(dlg, 1006))->count; }
};

std::vector<int32_t> rowsSeen;
std::vector<std::string> foldersOffered;

TEST_F(ChooseMap, ChoosingAFolderRescansOnlyThatFolderAndShowsTheDialogAgain) {
  rowsSeen.clear();
  foldersOffered.clear();
  dialogShownHook = [](Window* dlg, int resource) {
    ASSERT_EQ(resource, 137);
    rowsSeen.push_back(Rows(dlg));
    if (rowsSeen.size() == 1) {
      DropDownList(dlg, 1017);
      char text[512];
      for (int i = 0; i < ListCount(dlg, 1017); i++) {
        ListItemText(dlg, 1017, i, text, sizeof text);
        foldersOffered.push_back(text);
      }
      for (int i = 0; i < ListCount(dlg, 1017); i++) {
        ListItemText(dlg, 1017, i, text, sizeof text);
        if (std::string(text).find("/south") != std::string::npos) {
          ChooseListItem(dlg, 1017, i);
          return;
        }
      }
      ADD_FAILURE() << "no south folder offered";
      ClickItem(dlg, IDCANCEL);
    } else {
      // Tick the one map of the folder and close with Done.
      SendMessage(GetDialogItem(dlg, 1006), WM_LBUTTONDOWN, 1, MakeLParam(20, 5));
      ClickItem(dlg, IDOK);
    }
  };
  ASSERT_TRUE(OpenSelection(true, nullptr));
  ASSERT_EQ(rowsSeen.size(), 2u);
  EXPECT_EQ(rowsSeen[0], 2);
  EXPECT_EQ(rowsSeen[1], 1);
  ASSERT_GE(foldersOffered.size(), 3u);
  EXPECT_EQ(foldersOffered[0], "ALL FOLDERS");
  ASSERT_TRUE(currentMap);
  EXPECT_EQ(std::string(catalogue.paths[IndexOfMap(currentMap)]), southPath);
  EXPECT_NE(std::string(state.mapFolder.text).find("/south/"), std::string::npos);
}

TEST_F(ChooseMap, RowMenuOffersDeleteAndLoadInMemoryGrayedOffTheCards) {
  static std::vector<MenuItem> offered;
  offered.clear();
  BoxAnswer() = true;  // "Are you sure you want to delete ..." Yes
  dialogShownHook = [](Window* dlg, int) {
    Window* list = GetDialogItem(dlg, 1006);
    ASSERT_EQ(ListControlOf(list)->count, 2);
    tapAndHoldHook = [](Window*, int, int) { return true; };
    popupMenuHook = [](const MenuItem* items, int count) {
      offered.assign(items, items + count);
      return int(CmdDeleteMap);
    };
    SendMessage(list, WM_LBUTTONDOWN, 1, MakeLParam(20, 5));
    EXPECT_EQ(ListControlOf(list)->count, 1);
    ClickItem(dlg, IDCANCEL);
  };
  OpenSelection(true, nullptr);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_STREQ(offered[0].text, "Delete Map");
  EXPECT_STREQ(offered[1].text, "Load in Memory");
  EXPECT_EQ(offered[1].flags & kMenuGrayed, uint32_t(kMenuGrayed));  // not on a storage card
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_NE(ShownBoxes()[0].text.find("northtown.mlp"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(northPath));
  EXPECT_TRUE(std::filesystem::exists(southPath));
}

TEST_F(ChooseMap, ViewAndSelectionModeAreStoredAndShownAtOnce) {
  settings.mapListView = 0;
  settings.multiSelectMaps = 0;
  dialogShownHook = [](Window* dlg, int) {
    Window* list = GetDialogItem(dlg, 1006);
    EXPECT_EQ(ListControlOf(list)->linesPerRow, 1);
    ClickItem(dlg, 40061);  // "Types/Sizes"
    EXPECT_EQ(ListControlOf(list)->linesPerRow, 2);
    EXPECT_TRUE(MenuItemChecked(dlg, 40061));
    EXPECT_FALSE(MenuItemChecked(dlg, 40062));
    ClickItem(dlg, 40082);  // "Multiple Select"
    EXPECT_EQ(ListControlOf(list)->selectionMode, 2);
    SendMessage(list, WM_LBUTTONDOWN, 1, MakeLParam(20, 5));
    SendMessage(list, WM_LBUTTONDOWN, 1, MakeLParam(20, ListControlOf(list)->rowHeight + 5));
    ClickItem(dlg, IDOK);
  };
  OpenSelection(true, nullptr);
  EXPECT_EQ(settings.mapListView, 2);
  EXPECT_EQ(settings.multiSelectMaps, 1);
  int open = 0;
  for (MapFile* m = openMaps; m; m = m->next)
    open++;
  EXPECT_EQ(open, 2);
}

// The quick menu, tapped from a timer of a helper window.
std::vector<UiPoint> quickTaps;
intptr_t TapperProc(Window* w, uint32_t msg, uintptr_t, intptr_t) {
  if (msg == WM_TIMER && foregroundWindow && foregroundWindow != mainWindow && !quickTaps.empty()) {
    const UiPoint p = quickTaps.front();
    quickTaps.erase(quickTaps.begin());
    PostMessage(foregroundWindow, WM_LBUTTONDOWN, 1, MakeLParam(p.x, p.y));
    if (quickTaps.empty())
      KillTimer(w, 1);
  }
  return 0;
}

TEST_F(ChooseMap, QuickMenuRowsAndTheirCommands) {
  struct Case {
    int x, y, command;
  };
  for (Case c : {Case{100, 60, 40051}, Case{63, 150, 0}, Case{100, 150, 40018}, Case{239, 300, 40021},
                 Case{100, 56, 0}, Case{100, 320, 0}})
    EXPECT_EQ(QuickMenuCommandAt(c.x, c.y), c.command) << c.x << "," << c.y;

  RegisterWindowClass("TAPQX", TapperProc);
  Window* tapper = CreateTopWindow("TAPQX", "Tapper", 20, 20, 0);
  // A tap left of the rows does nothing; the next one chooses "find an address".
  quickTaps = {UiPoint{30, 120}, UiPoint{150, 120}};
  SetTimer(tapper, 1, 50);
  EXPECT_EQ(RunQuickMenu(), 40024);
  EXPECT_EQ(foregroundWindow, mainWindow);
  DestroyWindow(tapper);
}


// On a window twice the handheld's screen the quick menu fills the main
// window's inside and shows its picture enlarged twice, centred: taps are
// read in picture pixels.
int32_t quickWidth = 0, quickHeight = 0;
std::vector<UiPoint> pictureTaps;
intptr_t ScaledTapperProc(Window* w, uint32_t msg, uintptr_t, intptr_t) {
  if (msg == WM_TIMER && foregroundWindow && foregroundWindow != mainWindow && !pictureTaps.empty()) {
    GetClientSize(foregroundWindow, quickWidth, quickHeight);
    const int k = std::max(1, std::min(quickWidth / 240, quickHeight / 320));
    const int left = (quickWidth - 240 * k) / 2, top = (quickHeight - 320 * k) / 2;
    const UiPoint p = pictureTaps.front();
    pictureTaps.erase(pictureTaps.begin());
    PostMessage(foregroundWindow, WM_LBUTTONDOWN, 1, MakeLParam(left + p.x * k, top + p.y * k));
    if (pictureTaps.empty())
      KillTimer(w, 1);
  }
  return 0;
}

TEST_F(ChooseMap, QuickMenuFillsALargerWindowWithItsPictureEnlarged) {
  ResizeWindow(mainWindow, 480, 640);
  PumpMessages();
  int32_t fw = 0, fh = 0;
  UiPoint at{0, 0};
  GetFrameInside(mainWindow, fw, fh, at);
  ASSERT_GE(fw, 480);
  ASSERT_GE(fh, 640);
  RegisterWindowClass("TAPQX2", ScaledTapperProc);
  Window* tapper = CreateTopWindow("TAPQX2", "Tapper", 20, 20, 0);
  // Picture pixel (63, 150) is left of the rows; (100, 150) shows the map,
  // (150, 300) is "exit": the second tap is the choice.
  pictureTaps = {UiPoint{63, 150}, UiPoint{100, 150}, UiPoint{150, 300}};
  SetTimer(tapper, 1, 50);
  EXPECT_EQ(RunQuickMenu(), 40018);
  EXPECT_EQ(quickWidth, fw);
  EXPECT_EQ(quickHeight, fh);
  EXPECT_EQ(std::min(quickWidth / 240, quickHeight / 320), 2);
  // Only the first choice counts, so the exit tap never reached the loop.
  pictureTaps.clear();
  DestroyWindow(tapper);
}

}  // namespace

namespace {

// The read-only data folder reached by a path with "..", and a storage card
// that is the same folder by another path: its map is listed once and the
// folders are shown without "..".
TEST_F(ChooseMap, AFolderReachedByTwoPathsListsItsMapOnceUnderItsOwnName) {
  std::filesystem::create_directories(share / "maps");
  MapWriter shared = FixtureMap(-1200);
  shared.title = "West Town";
  std::string error;
  ASSERT_TRUE(WriteMapFile(shared, (share / "maps" / "westtown.mlp").string(), error)) << error;
  setenv("QUILLMERE_SHARE", (root / "home" / ".." / "share").c_str(), 1);
  setenv("QUILLMERE_CARDS", (root / "run" / ".." / "share" / "maps").c_str(), 1);
  rowsSeen.clear();
  foldersOffered.clear();
  dialogShownHook = [](Window* dlg, int) {
    rowsSeen.push_back(Rows(dlg));
    DropDownList(dlg, 1017);
    char text[512];
    for (int i = 0; i < ListCount(dlg, 1017); i++) {
      ListItemText(dlg, 1017, i, text, sizeof text);
      foldersOffered.push_back(text);
    }
    ClickItem(dlg, IDCANCEL);
  };
  OpenSelection(true, nullptr);
  ASSERT_EQ(rowsSeen.size(), 1u);
  EXPECT_EQ(rowsSeen[0], 3);  // north, south and west, each once
  int westFolders = 0;
  for (const std::string& f : foldersOffered) {
    EXPECT_EQ(f.find("/.."), std::string::npos) << f;
    westFolders += f.find("share/maps") != std::string::npos;
  }
  EXPECT_EQ(westFolders, 1);
  int westRows = 0;
  for (int32_t i = 0; i < catalogue.count; i++)
    westRows += std::string(catalogue.paths[i]).find("westtown.mlp") != std::string::npos;
  EXPECT_EQ(westRows, 1);
}

}  // namespace

namespace {

// Done with no map ticked says so and leaves the dialog up; the maps and the
// view stay as they were.
TEST_F(ChooseMap, DoneWithNothingTickedSaysSoAndKeepsTheMaps) {
  ASSERT_TRUE(OpenSelection(false, nullptr));
  ASSERT_TRUE(currentMap);
  MapFile* before = currentMap;
  SetView(MapPoint{1000300, 1000400}, 2);
  static int shownWhileUp;
  shownWhileUp = -1;
  ShownBoxes().clear();
  dialogShownHook = [](Window* dlg, int) {
    ClickItem(dlg, 40146);  // clear every tick
    ClickItem(dlg, IDOK);
    shownWhileUp = OpenDialog() == dlg ? int(ShownBoxes().size()) : -1;
    ClickItem(dlg, IDCANCEL);
  };
  OpenSelection(true, nullptr);
  EXPECT_EQ(shownWhileUp, 1);
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "No street maps selected");
  EXPECT_EQ(currentMap, before);
  EXPECT_EQ(theView.centre.x, 1000300);
  EXPECT_EQ(theView.centre.y, 1000400);
  EXPECT_EQ(theView.zoomShift, 2);
}

// "Load in Memory" on a card's map says what it did, both ways.
TEST_F(ChooseMap, LoadInMemorySaysWhatItDid) {
  const std::filesystem::path card = root / "card";
  std::filesystem::create_directories(card);
  std::string error;
  ASSERT_TRUE(WriteMapFile(FixtureMap(5000), (card / "cardtown.mlp").string(), error)) << error;
  std::filesystem::remove(northPath);
  std::filesystem::remove(southPath);
  setenv("QUILLMERE_CARDS", card.c_str(), 1);
  ShownBoxes().clear();
  dialogShownHook = [](Window* dlg, int) {
    Window* list = GetDialogItem(dlg, 1006);
    ASSERT_EQ(ListControlOf(list)->count, 1);
    tapAndHoldHook = [](Window*, int, int) { return true; };
    popupMenuHook = [](const MenuItem*, int) { return 40041; };
    SendMessage(list, WM_LBUTTONDOWN, 1, MakeLParam(20, 5));
    SendMessage(list, WM_LBUTTONDOWN, 1, MakeLParam(20, 5));
    ClickItem(dlg, IDCANCEL);
  };
  OpenSelection(true, nullptr);
  ASSERT_EQ(ShownBoxes().size(), 2u);
  EXPECT_EQ(ShownBoxes()[0].text, "cardtown.mlp is read into memory when it opens.");
  EXPECT_EQ(ShownBoxes()[1].text, "cardtown.mlp is read from the card when it opens.");
}

}  // namespace
