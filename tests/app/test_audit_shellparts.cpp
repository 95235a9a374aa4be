// Commands, settings pages, the choose-map dialog and the list control: cases
// found wanting in review.
#include <cstring>

#include "app/commands.h"
#include "app/settingspages.h"
#include "display/listview.h"
#include "tests/app/app_fixture.h"

namespace {

struct ChooseMapDialog : ShellTest {};

// "Load in Memory" closes the open map and "Delete Map" removes the current
// one; a Cancel afterwards still leaves the program with a current map, the
// toggled map open again in its new mode.
TEST_F(ChooseMapDialog, MapsClosedInTheDialogAreReopenedAfterCancel) {
  struct Case {
    int command;      // chosen from the row's context menu
    bool stillThere;  // the file survives
  };
  for (Case c : {Case{CmdLoadInMemory, true}, Case{CmdDeleteMap, false}}) {
    OpenMainWindow(false);
    std::filesystem::create_directories(home / "maps");
    const std::string first = (home / "maps" / "atown.mlp").string();
    const std::string second = (home / "maps" / "btown.mlp").string();
    std::string error;
    ASSERT_TRUE(WriteMapFile(FixtureMap(), first, error)) << error;
    MapWriter other = FixtureMap(1200);
    other.title = "Other Town";
    ASSERT_TRUE(WriteMapFile(other, second, error)) << error;
    ASSERT_TRUE(OpenSelection(false, first.c_str()));
    ASSERT_TRUE(currentMap);
    ASSERT_EQ(std::string(catalogue.paths[IndexOfMap(currentMap)]), first);

    static int chosen;
    chosen = c.command;
    BoxAnswer() = true;  // "Are you sure you want to delete ..." Yes
    dialogShownHook = [](Window* dlg, int) {
      Window* list = GetDialogItem(dlg, 1006);
      tapAndHoldHook = [](Window*, int, int) { return true; };
      popupMenuHook = [](const MenuItem*, int) { return chosen; };
      SendMessage(list, WM_LBUTTONDOWN, 1, MakeLParam(20, 5));  // row 0: the current map
      tapAndHoldHook = nullptr;
      popupMenuHook = nullptr;
      ClickItem(dlg, IDCANCEL);
    };
    SendMessage(mainWindow, WM_COMMAND, CmdChooseMap, 0);
    PumpMessages();
    dialogShownHook = nullptr;
    EXPECT_TRUE(IsWindowAlive(mainWindow)) << c.command;
    ASSERT_TRUE(currentMap) << c.command;
    EXPECT_EQ(std::filesystem::exists(first), c.stillThere) << c.command;
    if (c.stillThere) {
      EXPECT_EQ(std::string(catalogue.paths[IndexOfMap(currentMap)]), first);
      EXPECT_TRUE(EntryOf(currentMap)->flags & MapFlagLoadInMemory);
    } else {
      EXPECT_EQ(std::string(catalogue.paths[IndexOfMap(currentMap)]), second);
    }
    DestroyWindow(mainWindow);
    PumpMessages();
    ResetMapSet();
    std::filesystem::remove_all(home / "maps");
  }
}

// In the "Folders" view a folder too wide for three quarters of the screen is
// shortened with "..." at its end.
TEST_F(ChooseMapDialog, FoldersViewShortensALongFolderWithAnEllipsis) {
  OpenMainWindow(false);
  const std::filesystem::path deep = home / "a-rather-long-folder-name-for-maps" / "and-one-more-level";
  std::filesystem::create_directories(deep);
  std::string error;
  ASSERT_TRUE(WriteMapFile(FixtureMap(), (deep / "town.mlp").string(), error)) << error;
  settings.mapListView = 3;
  static std::string shown, folder;
  static int32_t limit;
  folder = deep.string() + "/";
  dialogShownHook = [](Window* dlg, int) {
    int32_t w = 0, h = 0;
    GetClientSize(dlg, w, h);
    limit = w * 3 / 4;
    const char* text = nullptr;
    SendMessage(dlg, LVN_GETTEXT + 1, 0, intptr_t(&text));
    shown = text ? text : "";
    ClickItem(dlg, IDCANCEL);
  };
  OpenSelection(true, nullptr);
  dialogShownHook = nullptr;
  ASSERT_GT(TextWidth(folder.c_str(), false), limit);  // the case needs a folder too wide
  ASSERT_GT(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  EXPECT_LE(TextWidth(shown.c_str(), false), limit);
  EXPECT_EQ(folder.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0) << shown;
}

}  // namespace
