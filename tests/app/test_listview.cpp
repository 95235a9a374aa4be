// The list control "LVQX": its messages and its notifications to the parent.
#include "display/listview.h"
#include "tests/app/app_fixture.h"

namespace {

struct ParentLog {
  std::vector<std::pair<uint32_t, uintptr_t>> notes;  // message, wParam
  std::vector<std::string> texts;
};
ParentLog parentLog;

intptr_t ParentProc(Window*, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg >= LVN_GETTEXT && msg <= LVN_DRAWICON) {
    parentLog.notes.push_back({msg, wp});
    if (msg == LVN_GETTEXT) {
      static char text[32];
      std::snprintf(text, sizeof text, "Item %d", int(wp));
      *reinterpret_cast<const char**>(lp) = text;
    }
  }
  return 0;
}

struct ListTest : ShellTest {
  Window* parent = nullptr;
  Window* list = nullptr;
  ListControl* lc = nullptr;

  void SetUp() override {
    ShellTest::SetUp();
    RegisterListControl();
    RegisterWindowClass("PARENTQX", ParentProc);
    parent = CreateTopWindow("PARENTQX", "Parent", 200, 400, 0);
    ASSERT_TRUE(parent);
    PumpMessages();
    parentLog = ParentLog{};
    // Taps here are a pen-down alone: they end as taps, not as tap and hold.
    tapAndHoldHook = [](Window*, int, int) { return false; };
  }
  void TearDown() override {
    if (list)
      DestroyWindow(list);
    DestroyWindow(parent);
    ShellTest::TearDown();
  }
  // A list whose client area holds exactly `rows` rows of one line.
  void MakeList(int rows) {
    const int lineHeight = SystemFontHeight() + 1;
    list = CreateChildWindow("LVQX", parent, 1006, 0, 0, 150, rows * lineHeight);
    ASSERT_TRUE(list);
    lc = ListControlOf(list);
    ASSERT_TRUE(lc);
    PumpMessages();
  }
  int32_t Selected() {
    int32_t first = -2;
    SendMessage(list, LV_GETSELECTED, 0, intptr_t(&first));
    return first;
  }
  int32_t State(int index) {
    int32_t s = -1;
    SendMessage(list, LV_GETSTATE, uintptr_t(index), intptr_t(&s));
    return s;
  }
  void Tap(int row) {
    SendMessage(list, WM_LBUTTONDOWN, 1, MakeLParam(20, row * lc->rowHeight + lc->rowHeight / 2));
  }
  int Count(uint32_t msg) {
    int n = 0;
    for (auto& [m, w] : parentLog.notes)
      n += m == msg;
    return n;
  }
};

TEST_F(ListTest, TwentyThreeItemsOnEightRowsScrollToFifteenAndNoFurther) {
  MakeList(8);
  SendMessage(list, LV_SETCOUNT, 23, 0);
  EXPECT_EQ(lc->pageRows, 8);
  EXPECT_EQ(lc->maxFirst, 15);
  SendMessage(list, WM_VSCROLL, MakeWParam(SB_BOTTOM, 0), 0);
  EXPECT_EQ(lc->first, 15);
  SendMessage(list, WM_VSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
  EXPECT_EQ(lc->first, 15);
  SendMessage(list, WM_VSCROLL, MakeWParam(SB_PAGEUP, 0), 0);
  EXPECT_EQ(lc->first, 8);  // a page is pageRows - 1
  SendMessage(list, WM_VSCROLL, MakeWParam(SB_THUMBTRACK, 100), 0);
  EXPECT_EQ(lc->first, 15);
  EXPECT_GE(Count(LVN_TAPPED), 4);
  // Bringing an item into view.
  SendMessage(list, LV_SETCURRENT, 2, 0);
  EXPECT_EQ(lc->first, 2);
  SendMessage(list, LV_SETCURRENT, 12, 0);
  EXPECT_EQ(lc->first, 5);
  EXPECT_EQ(lc->current, 12);
  SendMessage(list, LV_SETCURRENT, 40, 0);  // beyond the count: only brought into view
  EXPECT_EQ(lc->current, 12);
}

TEST_F(ListTest, SingleSelectionByTapAndKeys) {
  MakeList(8);
  SendMessage(list, LV_SETCOUNT, 5, 0);
  SendMessage(list, LV_SETMODE, 1, 0);
  Tap(1);
  Tap(3);
  EXPECT_EQ(Selected(), 3);
  EXPECT_EQ(State(1), 0);
  EXPECT_EQ(lc->current, 3);
  parentLog.notes.clear();
  SendMessage(list, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(lc->current, 4);
  EXPECT_EQ(Selected(), 4);
  SendMessage(list, WM_KEYDOWN, VK_DOWN, 0);  // at the end: nothing happens
  SendMessage(list, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(Selected(), 0);
  ASSERT_EQ(Count(LVN_CURRENT), 2);
  EXPECT_EQ(parentLog.notes.back(), (std::pair<uint32_t, uintptr_t>{LVN_CURRENT, 0}));
}

TEST_F(ListTest, MultipleSelectionTapTogglesAndTapAndHoldLeavesTheStateButAsksForAMenu) {
  MakeList(8);
  SendMessage(list, LV_SETCOUNT, 6, 0);
  SendMessage(list, LV_SETMODE, 2, 0);
  Tap(1);
  Tap(2);
  EXPECT_EQ(State(1), 1);
  EXPECT_EQ(State(2), 1);
  Tap(1);
  EXPECT_EQ(State(1), 0);
  // A completed tap and hold on row 2.
  tapAndHoldHook = [](Window*, int, int) { return true; };
  parentLog.notes.clear();
  Tap(2);
  EXPECT_EQ(State(2), 1);
  ASSERT_EQ(Count(LVN_HOLD), 1);
  for (auto& [m, w] : parentLog.notes) {
    if (m == LVN_HOLD) {
      EXPECT_EQ(w, 2u);
    }
  }
}

TEST_F(ListTest, EmptyListIgnoresTapsAndRemovingTheLastItemKeepsThePageFull) {
  MakeList(8);
  SendMessage(list, LV_SETCOUNT, 0, 0);
  Tap(0);
  EXPECT_EQ(Count(LVN_CURRENT), 0);
  EXPECT_EQ(Count(LVN_TAPPED), 1);
  EXPECT_EQ(Selected(), -1);

  SendMessage(list, LV_SETCOUNT, 10, 0);
  SendMessage(list, LV_SETSTATE, 9, 1);
  SendMessage(list, LV_SETSTATE, 5, 1);
  SendMessage(list, LV_SETSTATE, 42, 1);  // ignored
  SendMessage(list, WM_VSCROLL, MakeWParam(SB_BOTTOM, 0), 0);
  EXPECT_EQ(lc->first, 2);
  SendMessage(list, LV_REMOVE, 4, 0);  // later flags move down
  EXPECT_EQ(lc->count, 9);
  EXPECT_EQ(State(4), 1);
  EXPECT_EQ(State(8), 1);
  EXPECT_EQ(lc->first, 1);  // pulled back so that the page stays full
  SendMessage(list, LV_REMOVE, 9, 0);  // beyond the count: ignored
  EXPECT_EQ(lc->count, 9);
}

TEST_F(ListTest, PaintingAsksEveryLineOfTheVisibleRowsAndStripesAlternateByGroup) {
  MakeList(6);
  SendMessage(list, LV_SETCOUNT, 20, 0);
  SendMessage(list, LV_SETLINES, 2, 1);  // two lines per row, stripes every row
  EXPECT_EQ(lc->pageRows, 3);
  parentLog.notes.clear();
  RepaintNow(list, nullptr);
  int line0 = 0, line1 = 0;
  for (auto& [m, w] : parentLog.notes) {
    EXPECT_LT(w, 4u);  // rows below the client area are not asked
    line0 += m == LVN_GETTEXT;
    line1 += m == LVN_GETTEXT + 1;
  }
  EXPECT_GE(line0, 3);
  EXPECT_EQ(line0, line1);

  // The stripes: row bands alternate in the two background colours.
  const int32_t w = 150, h = lc->clientHeight;
  std::vector<uint32_t> pixels(size_t(w * h));
  ASSERT_TRUE(GrabWindow(list, pixels.data(), w, h));
  const uint32_t blue = Rgb(216, 216, 255), yellow = Rgb(255, 255, 200);
  const int x = 100;  // right of the texts, left of the scroll bar
  EXPECT_EQ(pixels[size_t(2 * w + x)], blue);
  EXPECT_EQ(pixels[size_t((lc->rowHeight + 2) * w + x)], yellow);
  EXPECT_EQ(pixels[size_t((2 * lc->rowHeight + 2) * w + x)], blue);

  SendMessage(list, LV_SETLINES, 1, 3);  // a group of three rows
  RepaintNow(list, nullptr);
  ASSERT_TRUE(GrabWindow(list, pixels.data(), w, h));
  EXPECT_EQ(pixels[size_t((2 * lc->rowHeight + 2) * w + x)], blue);
  EXPECT_EQ(pixels[size_t((3 * lc->rowHeight + 2) * w + x)], yellow);
}

}  // namespace
