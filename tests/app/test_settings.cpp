// The settings pages: every page shows its bytes and stores what the user set.
#include <cstring>

#include "app/commands.h"
#include "app/settingspages.h"
#include "tests/app/app_fixture.h"

namespace {

// Ties a check box, by its control id, to the index that SettingByte takes for the byte behind it.
struct CheckByte {
  int control;
  int byte;
};

// command is what RunSettings is given; resource is the id the shown hook must then receive, which
// proves that the command opened the right page.
struct PageCase {
  int command;
  int resource;
  std::vector<CheckByte> checks;
};

// Control ids are unique only within a page: 1007 stands for byte 5 on page 113 but for byte 17 on
// page 139. The order of the rows matters too, since the test pattern alternates by row.
const PageCase pageCases[] = {
    {40035, 113, {{1007, 5}, {1012, 11}, {1013, 1}, {1008, 7}, {1017, 8}, {1009, 3}, {1151, 47}, {1015, 2}, {1122, 25}, {1167, 73}}},
    {40065, 139, {{1094, 18}, {1087, 15}, {1095, 16}, {1007, 17}, {1162, 52}, {1169, 75}, {1150, 45}}},
    {40108, 170, {{1168, 74}}},
    {40109, 148, {{1156, 55}, {1158, 51}, {1007, 44}, {1267, 24}, {1242, 90}, {1255, 91}, {1260, 92}, {1262, 93}, {1263, 94}, {1264, 95}, {1265, 96}}},
    {40070, 143, {{1011, 6}, {1181, 82}, {1014, 9}, {1007, 26}}},
};

struct SettingsTest : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    OpenMainWindow(false);
  }
};

// A pattern of the page's bytes, alternating by row and shifted by `phase`.
void SetPattern(const PageCase& c, int phase) {
  // With phase 0, row 0 gets 0, row 1 gets 1, row 2 gets 0. Neighbouring rows differ, so a page
  // that mixes up two adjacent boxes is caught.
  for (size_t i = 0; i < c.checks.size(); i++)
    SettingByte(c.checks[i].byte) = uint8_t((i + size_t(phase)) % 2);
}

// The hook captures nothing, so the case goes in and the verdict comes out through these two
// variables.
const PageCase* currentCase;
bool controlsMatched;

// Checks both directions in one showing: the boxes must first match the bytes, then every box is
// flipped and Done must write the opposite pattern. Row 1 starts as 1, shows checked, is clicked
// off and ends as 0.
TEST_F(SettingsTest, CheckBoxPagesShowTheirBytesAndStoreTheBoxes) {
  for (const PageCase& c : pageCases) {
    SetPattern(c, 0);
    currentCase = &c;
    controlsMatched = false;
    dialogShownHook = [](Window* dlg, int resource) {
      EXPECT_EQ(resource, currentCase->resource);
      bool all = true;
      for (size_t i = 0; i < currentCase->checks.size(); i++) {
        const CheckByte& cb = currentCase->checks[i];
        // Read before the click below, which changes the very state being compared.
        all = all && GetCheck(dlg, cb.control) == (i % 2 == 1);
        ClickItem(dlg, cb.control);  // the user flips every box
      }
      controlsMatched = all;
      ClickItem(dlg, IDOK);
    };
    RunSettings(c.command);
    EXPECT_TRUE(controlsMatched) << c.command;
    for (size_t i = 0; i < c.checks.size(); i++)
      EXPECT_EQ(SettingByte(c.checks[i].byte), (i + 1) % 2) << c.command << " byte " << c.checks[i].byte;
  }
}

// Page 113 is left by the jump and never gets its own Done, yet its change must be stored as well
// as that of the page jumped to.
TEST_F(SettingsTest, JumpKeepsTheFirstPageAndEndsWithOneDeferredSave) {
  settings.streetNames = 1;
  settings.autoScroll = 1;
  static std::vector<int> opened;
  opened.clear();
  dialogShownHook = [](Window* dlg, int resource) {
    opened.push_back(resource);
    if (resource == 113) {
      ClickItem(dlg, 1007);   // "Street Names" off
      ClickItem(dlg, 40065);  // "All Settings": GPS Options
    } else {
      ClickItem(dlg, 1087);   // "Auto-Scroll" off
      ClickItem(dlg, IDOK);
    }
  };
  // Cleared so that the value checked at the end can only come from this run.
  pendingSave = 0;
  RunSettings(40035);
  EXPECT_EQ(opened, (std::vector<int>{113, 139}));
  EXPECT_EQ(settings.streetNames, 0);
  EXPECT_EQ(settings.autoScroll, 0);
  EXPECT_EQ(pendingSave, kSaveState);
}

// Three showings in two runs: the first sets everything and is stored; the second asks for the
// defaults; the third is the same page reopened with them.
TEST_F(SettingsTest, RoutingPageStoresSliderAndRadiosAndItsDefaultsReopenThePage) {
  settings.routeEffort = 0;
  settings.routeShortest = 0;
  settings.freeways = 0;
  static int round;
  round = 0;
  BoxAnswer() = true;  // "Restore Defaults?" Yes
  dialogShownHook = [](Window* dlg, int) {
    // The increment happens before the later branches are tested: the second showing sees round ==
    // 2, and the third, with round at 3, falls through to the else.
    if (round++ == 0) {
      MoveSlider(dlg, 1177, 4);
      ClickItem(dlg, 1149);  // Shortest
      ClickItem(dlg, 1180);  // Avoid
      ClickItem(dlg, 1168);  // Avoid Toll Roads
      ClickItem(dlg, IDOK);
    } else if (round == 2) {
      ClickItem(dlg, 40158);  // Defaults
    } else {
      EXPECT_TRUE(GetCheck(dlg, 1148));
      EXPECT_TRUE(GetCheck(dlg, 1178));
      EXPECT_FALSE(GetCheck(dlg, 1168));
      EXPECT_EQ(GetPosition(dlg, 1177), 2);
      // The defaults are expected in the settings after this Cancel, so leaving the reopened page
      // must not bring the old values back.
      ClickItem(dlg, IDCANCEL);
    }
  };
  RunSettings(40108);
  EXPECT_EQ(settings.routeEffort, 4);
  EXPECT_EQ(settings.routeShortest, 1);
  EXPECT_EQ(settings.freeways, 2);
  EXPECT_EQ(settings.avoidTolls, 1);
  RunSettings(40108);
  EXPECT_EQ(round, 3);
  EXPECT_EQ(settings.routeShortest, 0);
  EXPECT_EQ(settings.freeways, 0);
  EXPECT_EQ(settings.avoidTolls, 0);
  EXPECT_EQ(settings.routeEffort, 2);
}

// The top of each range is displayed as a word but stored as a number: one step takes 239 to 240
// and 119 to 120, and both fields then read NONE.
TEST_F(SettingsTest, NavigationFieldsAtTheirTopShowNoneAndStoreTheTop) {
  settings.promptStartSeconds = 239;
  settings.promptAtSeconds = 119;
  dialogShownHook = [](Window* dlg, int) {
    char text[16];
    GetItemText(dlg, 1134, text, sizeof text);
    EXPECT_STREQ(text, "239");
    StepSpinner(dlg, 1141, 1);
    StepSpinner(dlg, 1142, 1);
    GetItemText(dlg, 1134, text, sizeof text);
    EXPECT_STREQ(text, "NONE");
    GetItemText(dlg, 1137, text, sizeof text);
    EXPECT_STREQ(text, "NONE");
    ClickItem(dlg, IDOK);
  };
  RunSettings(40109);
  EXPECT_EQ(settings.promptStartSeconds, 240);
  EXPECT_EQ(settings.promptAtSeconds, 120);
  // A typed number is read back as it stands.
  dialogShownHook = [](Window* dlg, int) {
    TypeText(dlg, 1134, "45");
    ClickItem(dlg, IDOK);
  };
  RunSettings(40109);
  EXPECT_EQ(settings.promptStartSeconds, 45);
}

TEST_F(SettingsTest, GpsPageShowsTheBaudRateAndStoresPortRateAndLogSize) {
  struct Case {
    uint32_t baud;
    const char* shown;
  };
  // A rate that is in the list is shown as itself; 1234 and 0 both fall back to the automatic
  // entry.
  for (Case c : {Case{4800, "4800"}, Case{1234, "Auto-Detect"}, Case{0, "Auto-Detect"}}) {
    settings.gpsBaudRate = c.baud;
    // Assigned apart from its declaration because a static's initialiser runs only once, while the
    // expected text changes with each case.
    static const char* expected;
    expected = c.shown;
    dialogShownHook = [](Window* dlg, int) {
      char text[32];
      ListItemText(dlg, 1018, ListSelection(dlg, 1018), text, sizeof text);
      EXPECT_STREQ(text, expected);
      ClickItem(dlg, IDCANCEL);
    };
    RunSettings(40065);
  }
  settings.logFileSizeK = 20;
  dialogShownHook = [](Window* dlg, int) {
    // Looked up by its text, so the test does not depend on where the rate stands in the list.
    ChooseListItem(dlg, 1018, ListFind(dlg, 1018, "115200"));
    ChooseListItem(dlg, 1017, 0);
    TypeText(dlg, 1183, "64");
    ClickItem(dlg, IDOK);
  };
  RunSettings(40065);
  EXPECT_EQ(settings.gpsBaudRate, 115200u);
  EXPECT_EQ(settings.logFileSizeK, 64);
  EXPECT_STREQ(state.gpsPortName.text, "");
}

TEST_F(SettingsTest, ColoursChangeInPlaceWithoutADeferredSave) {
  settings.nightColours = 0;
  // Three bytes per colour with red at offset 2, so colour 0 has its red at index 2. The old value
  // is kept to show below that 17 really was a change.
  const uint8_t before = state.colours[0 * 3 + 2];
  dialogShownHook = [](Window* dlg, int) {
    MoveSlider(dlg, 1043, 17);  // RED of colour 0
    ClickItem(dlg, IDCANCEL);   // cancel keeps the colours
  };
  pendingSave = 0;
  RunSettings(40036);
  EXPECT_EQ(state.colours[2], 17);
  EXPECT_NE(before, 17);
  EXPECT_EQ(pendingSave, 0);
}

// The list applies to the button picked before it, so the order of the clicks matters. Button 3 is
// stored at index 2, and the cleared entry 0 shows that another button was left alone.
TEST_F(SettingsTest, HardwareButtonsPageStoresFunctionsAndGlobalHotKeys) {
  std::memset(settings.buttonFunction, 0, sizeof settings.buttonFunction);
  settings.globalHotKeys = 0;
  dialogShownHook = [](Window* dlg, int) {
    ClickItem(dlg, 1146);  // button 3
    ChooseListItem(dlg, 1030, 11);  // "Day/Night Colors"
    ClickItem(dlg, 1007);
    ClickItem(dlg, IDOK);
  };
  RunSettings(40112);
  EXPECT_EQ(settings.buttonFunction[2], 11);
  EXPECT_EQ(settings.buttonFunction[0], 0);
  EXPECT_EQ(settings.globalHotKeys, 1);
}

// The page mixes two kinds of control: the volume slider takes effect as it moves and survives
// Cancel, while the alert box and its limit wait for Done. The second run repeats the same input
// to show that only the closing button made the difference.
TEST_F(SettingsTest, SoundsPageStoresAlertOnDoneButNotOnCancel) {
  settings.speedAlert = 0;
  settings.speedAlertLimit = 70;
  dialogShownHook = [](Window* dlg, int) {
    ClickItem(dlg, 1007);
    TypeText(dlg, 1031, "90");
    MoveSlider(dlg, 1163, 8);  // stored at once
    ClickItem(dlg, IDCANCEL);
  };
  RunSettings(40161);
  EXPECT_EQ(settings.speedAlert, 0);
  EXPECT_EQ(settings.speedAlertLimit, 70);
  EXPECT_EQ(settings.voiceVolume, 8);
  dialogShownHook = [](Window* dlg, int) {
    ClickItem(dlg, 1007);
    TypeText(dlg, 1031, "90");
    ClickItem(dlg, IDOK);
  };
  RunSettings(40161);
  EXPECT_EQ(settings.speedAlert, 1);
  EXPECT_EQ(settings.speedAlertLimit, 90);
}

TEST_F(SettingsTest, PagesWithoutDefaultsSaySo) {
  dialogShownHook = [](Window* dlg, int) {
    ClickItem(dlg, 40158);
    // The message leaves the page open, so it still has to be closed here for RunSettings to
    // return.
    ClickItem(dlg, IDOK);
  };
  RunSettings(40035);
  // Must be an assertion: the next line reads the first entry, which would not exist if no box had
  // been shown.
  ASSERT_EQ(ShownBoxes().size(), 1u);
  EXPECT_EQ(ShownBoxes()[0].text, "There are no defaults for these options");
}

}  // namespace
