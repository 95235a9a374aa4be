// The command-line language and the command line run against the main window.
#include "app/buttons.h"
#include "app/commands.h"
#include "tests/app/app_fixture.h"

namespace {

// One command line and what parsing it must give. Keywords not listed in values are expected to be
// empty.
struct ParseCase {
  const char* text;
  ParseResult result;
  const char* keyword;                  // for an unknown keyword
  std::vector<std::pair<CommandKeyword, const char*>> values;
};

// A value runs on over spaces until the next word with an equals sign, so "A=100 Main St Z=12345"
// gives "100 Main St" and "12345" in either order. Blanks around the equals sign and a comma
// before the next keyword are dropped, while the comma inside "RT,GPS" stays. Keywords may be in
// small letters. S, V and E are accepted but fill no value.
const ParseCase parseCases[] = {
    {"A=100 Main St Z=12345 OPT=RT,GPS", ParseOk, "", {{KwA, "100 Main St"}, {KwZ, "12345"}, {KwOPT, "RT,GPS"}}},
    {"Z=12345 A=1 Main St", ParseOk, "", {{KwZ, "12345"}, {KwA, "1 Main St"}}},
    {"A=1 Main St Z=12345", ParseOk, "", {{KwZ, "12345"}, {KwA, "1 Main St"}}},
    {"A = 1 Main St ,Z=1", ParseOk, "", {{KwA, "1 Main St"}, {KwZ, "1"}}},
    {"   btn=zoom in", ParseOk, "", {{KwBTN, "zoom in"}}},
    {"LAT=53.55 LON=13.26 ZL=4", ParseOk, "", {{KwLAT, "53.55"}, {KwLON, "13.26"}, {KwZL, "4"}}},
    {"SA=5 High St SC=Springfield SZ=99999", ParseOk, "", {{KwSA, "5 High St"}, {KwSC, "Springfield"}, {KwSZ, "99999"}}},
    {"F=town.mlp S=1 V=2 E=3", ParseOk, "", {{KwF, "town.mlp"}}},
    {"", ParseOk, "", {}},
    {"X=1", ParseUnknownKeyword, "X", {}},
    {"A=1 FOO=2", ParseUnknownKeyword, "FOO", {}},
    {"1=2", ParseUnknownKeyword, "", {}},
    {"A 1", ParseNoEquals, "", {}},
};

TEST(CommandLineParse, TableOfCases) {
  for (const ParseCase& c : parseCases) {
    CommandLineValues v;
    MapString keyword;
    EXPECT_EQ(ParseCommandLineText(c.text, v, keyword), c.result) << c.text;
    EXPECT_STREQ(keyword.text, c.keyword) << c.text;
    // Every slot is compared, not just the listed ones, so a value stored under the wrong keyword
    // fails too.
    for (int k = 0; k < KwCount; k++) {
      const char* expected = "";
      for (const auto& [kw, text] : c.values)
        if (kw == k)
          expected = text;
      // After an error the values are left unchecked: "A=1 FOO=2" fails only at its second
      // keyword.
      if (c.result == ParseOk) {
        EXPECT_STREQ(v.value[k].text, expected) << c.text << " keyword " << commandKeywords[k];
      }
    }
  }
}

// The same values object is used twice. A and C from the first line must be gone after the second,
// which names only Z.
TEST(CommandLineParse, EveryParseStartsFromEmptyValues) {
  CommandLineValues v;
  MapString keyword;
  ASSERT_EQ(ParseCommandLineText("A=1 Main St C=Town", v, keyword), ParseOk);
  ASSERT_EQ(ParseCommandLineText("Z=5", v, keyword), ParseOk);
  EXPECT_STREQ(v.value[KwA].text, "");
  EXPECT_STREQ(v.value[KwC].text, "");
  EXPECT_STREQ(v.value[KwZ].text, "5");
}

TEST(CommandLineParse, ErrorsShowOneWarningWithTheLine) {
  InitUserInterface();
  ShownBoxes().clear();
  // This test has no ShellTest fixture, so it connects the boxes itself: the parser's warning goes
  // through messageBoxHook to ShowMessageBox, and from there to RecordBox instead of the screen.
  messageBoxTestHook = RecordBox;
  messageBoxHook = [](MessageKind kind, const char* caption, const char* text) {
    return ShowMessageBox(nullptr, int(kind), caption, text);
  };
  EXPECT_FALSE(ParseCommandLine("X=1"));
  EXPECT_FALSE(ParseCommandLine("A 1"));
  EXPECT_TRUE(ParseCommandLine("A=1"));
  ASSERT_EQ(ShownBoxes().size(), 2u);
  EXPECT_EQ(ShownBoxes()[0].kind, MessageWarning);
  EXPECT_EQ(ShownBoxes()[0].text, "Invalid Command Line: 'X=1' Unknown Keyword: 'X'");
  // With no equals sign there is no keyword to name, so the text stops after the quoted line and a
  // blank.
  EXPECT_EQ(ShownBoxes()[1].text, "Invalid Command Line: 'A 1' ");
  messageBoxTestHook = nullptr;
}

TEST(PopupMenus, BuiltFromWordsWithFlagsAndLabels) {
  // The low 16 bits of a word are the command and the high ones its flags: 8 ticks the item, 1
  // grays it.
  const uint32_t words[] = {40040, 40041u | (8u << 16), 40037u | (1u << 16), 12345};
  std::vector<MenuItem> menu = BuildPopupMenu(words, 4);
  // Four items and an end mark. The end mark has a null text, while the unknown command 12345 has
  // an empty one, so it does not cut the menu short.
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_STREQ(menu[0].text, "Delete Map");
  EXPECT_EQ(menu[1].flags, uint32_t(kMenuChecked));
  EXPECT_STREQ(menu[1].text, "Load in Memory");
  EXPECT_EQ(menu[2].flags, uint32_t(kMenuGrayed));
  EXPECT_STREQ(menu[2].text, "Open Map");
  EXPECT_EQ(menu[3].id, 12345);
  EXPECT_STREQ(menu[3].text, "");
  EXPECT_EQ(menu[4].text, nullptr);
}

// The command line against a running main window with a map.
struct CommandLineRun : ShellTest {};

TEST_F(CommandLineRun, ButtonFunctionsByNumberAndName) {
  OpenMainWindow();
  struct Case {
    const char* line;
    // Zooming in lowers zoomShift, so "BTN=1" takes it from 3 to 2.
    int zoomChange;
    const char* warning;  // nullptr: no box
  };
  const Case cases[] = {
      {"BTN=1", -1, nullptr},
      {"BTN=zoom in", -1, nullptr},
      {"BTN=Zoom Out", +1, nullptr},
      {"BTN=0", 0, nullptr},
      {"BTN=19", 0, "19"},
      {"BTN=Warp Drive", 0, "Warp Drive"},
  };
  for (const Case& c : cases) {
    // Set again for each case, so the steps do not add up and there is room both ways.
    SetView(MapPoint{1000300, 1000300}, 3);
    ShownBoxes().clear();
    commandLine = c.line;
    RunCommandLine();
    PumpMessages();
    EXPECT_EQ(theView.zoomShift, 3 + c.zoomChange) << c.line;
    // The line is used up even when its button is refused, so it cannot run a second time.
    EXPECT_TRUE(commandLine.IsEmpty()) << c.line;
    if (c.warning) {
      ASSERT_EQ(ShownBoxes().size(), 1u) << c.line;
      EXPECT_EQ(ShownBoxes()[0].text, c.warning);
      EXPECT_EQ(ShownBoxes()[0].kind, MessageWarning);
    } else {
      EXPECT_TRUE(ShownBoxes().empty()) << c.line;
    }
  }
}

TEST_F(CommandLineRun, EmptyLineChangesNothingAndZoomInAtStepZeroOnlyBeeps) {
  OpenMainWindow();
  // Step 0 is the closest zoom, so zooming in has nowhere to go and must not raise a warning box
  // either.
  SetView(MapPoint{1000300, 1000300}, 0);
  commandLine.Clear();
  EXPECT_FALSE(RunCommandLine());
  commandLine = "BTN=1";
  RunCommandLine();
  EXPECT_EQ(theView.zoomShift, 0);
  EXPECT_TRUE(ShownBoxes().empty());
}

TEST_F(CommandLineRun, ArrivingWhileADialogIsOpenClosesItThenRuns) {
  OpenMainWindow();
  SetView(MapPoint{1000300, 1000300}, 3);
  // Static because the hook's lambda captures nothing, and therefore set to zero by hand.
  static int dialogsSeen;
  dialogsSeen = 0;
  // While the Map Features page is open, a command line arrives (as from a
  // second start); the page is cancelled and the command runs after it.
  dialogShownHook = [](Window*, int resource) {
    // The count goes up only for resource 113, and only its first showing sends the command.
    // Nothing here clicks the page away: RunCommandLine has to close it, or the SendMessage below
    // would not return.
    if (resource == 113 && dialogsSeen++ == 0) {
      commandLine = "BTN=2";
      RunCommandLine();
    }
  };
  SendMessage(mainWindow, WM_COMMAND, CmdMapFeatures, 0);
  EXPECT_EQ(dialogsSeen, 1);
  // The command runs from the message loop after the page is gone, so the step from 3 to 4 is
  // waited for.
  ASSERT_TRUE(PumpUntil([] { return theView.zoomShift == 4; }, 2000));
  EXPECT_TRUE(commandLine.IsEmpty());
}

}  // namespace
