// The platform's message queue, timers, pen peeking and dialogs driven
// without a person.
#include <algorithm>

#include "display/listview.h"
#include "platform/ui/window_qt.h"
#include "tests/app/app_fixture.h"

namespace {

struct Seen {
  std::vector<UiMessage> messages;
};
Seen seen;

intptr_t RecorderProc(Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (msg != WM_PAINT && msg != WM_ERASEBKGND && msg != WM_SIZE && msg != WM_SETFOCUS && msg != WM_KILLFOCUS &&
      msg != WM_ACTIVATE && msg != WM_NULL)
    seen.messages.push_back(UiMessage{w, msg, wp, lp});
  return msg == WM_USER + 7 ? 42 : 0;
}

struct PlatformTest : ShellTest {
  Window* window = nullptr;
  void SetUp() override {
    ShellTest::SetUp();
    RegisterWindowClass("RECQX", RecorderProc);
    window = CreateTopWindow("RECQX", "Recorder", 200, 200, 0);
    ASSERT_TRUE(window);
    PumpMessages();
    seen.messages.clear();
  }
  void TearDown() override {
    DestroyWindow(window);
    ShellTest::TearDown();
  }
};

TEST_F(PlatformTest, PostedMessagesArriveInOrderAndSentOnesAtOnce) {
  PostMessage(window, WM_USER + 1, 1, 10);
  PostMessage(window, WM_USER + 2, 2, 20);
  EXPECT_EQ(SendMessage(window, WM_USER + 7, 0, 0), 42);
  ASSERT_EQ(seen.messages.size(), 1u);  // the sent one only, so far
  EXPECT_TRUE(MessageWaiting());
  PumpMessages();
  ASSERT_EQ(seen.messages.size(), 3u);
  EXPECT_EQ(seen.messages[1].message, WM_USER + 1u);
  EXPECT_EQ(seen.messages[1].lParam, 10);
  EXPECT_EQ(seen.messages[2].message, WM_USER + 2u);
  EXPECT_FALSE(MessageWaiting());
}

TEST_F(PlatformTest, MessagesToADestroyedWindowAreDropped) {
  Window* other = CreateTopWindow("RECQX", "Other", 50, 50, 0);
  PostMessage(other, WM_USER + 3, 0, 0);
  DestroyWindow(other);
  seen.messages.clear();
  PumpMessages();
  for (const UiMessage& m : seen.messages)
    EXPECT_NE(m.message, WM_USER + 3u);
  EXPECT_FALSE(PostMessage(other, WM_USER + 3, 0, 0));
}

TEST_F(PlatformTest, TimerTicksAreNotQueuedTwice) {
  SetTimer(window, 9, 20);
  // Several periods pass while the window system's events are taken in but
  // nothing is delivered: one tick waits, not six.
  for (int i = 0; i < 6; i++) {
    usleep(25000);
    MessageWaiting();
  }
  PumpMessages();
  int ticks = 0;
  for (const UiMessage& m : seen.messages)
    ticks += m.message == WM_TIMER && m.wParam == 9;
  EXPECT_EQ(ticks, 1);
  KillTimer(window, 9);
  seen.messages.clear();
  usleep(60000);
  PumpMessages();
  EXPECT_TRUE(seen.messages.empty());
}

TEST_F(PlatformTest, PenMovesArePeekedAndTakenTogether) {
  PostMessage(window, WM_LBUTTONDOWN, 1, MakeLParam(5, 5));
  PostMessage(window, WM_MOUSEMOVE, 1, MakeLParam(6, 7));
  PostMessage(window, WM_MOUSEMOVE, 1, MakeLParam(9, 12));
  PostMessage(window, WM_LBUTTONUP, 0, MakeLParam(9, 12));
  PostMessage(window, WM_MOUSEMOVE, 1, MakeLParam(50, 50));
  UiMessage m{};
  ASSERT_TRUE(PeekPenMessage(window, m, true));
  EXPECT_EQ(m.message, WM_LBUTTONDOWN);
  UiPoint newest{0, 0};
  ASSERT_TRUE(TakePenMoves(window, newest));
  EXPECT_EQ(newest.x, 9);
  EXPECT_EQ(newest.y, 12);
  // The pen-up and the move of the next stroke stay queued.
  ASSERT_TRUE(PeekPenMessage(window, m, false));
  EXPECT_EQ(m.message, WM_LBUTTONUP);
  PumpMessages();
  ASSERT_EQ(seen.messages.size(), 2u);
  EXPECT_EQ(seen.messages[0].message, WM_LBUTTONUP);
  EXPECT_EQ(SignedLow(seen.messages[1].lParam), 50);
}

// A dialog of every control kind, driven from the shown hook.
const DialogControl testControls[] = {
    {CtlHeading, 1268, "Heading", 0, 0, 0},
    {CtlCheck, 1001, "Check", 0, 0, 0},
    {CtlRadio, 1002, "One", kGroup, 0, 0},
    {CtlRadio, 1003, "Two", kSameRow, 0, 0},
    {CtlEdit, 1004, "", 0, 0, 0},
    {CtlNumber, 1005, "", 0, 0, 0},
    {CtlSpin, 1006, nullptr, kSameRow, 0, 0},
    {CtlCombo, 1007, nullptr, 0, 0, 0},
    {CtlSlider, 1008, nullptr, 0, 0, 0},
    {CtlButton, 1009, "Press", 0, 0, 0},
};
const MenuItem testMenu[] = {{40022, "Help", 0, nullptr}, {0, nullptr, 0, nullptr}};
const DialogTemplate testDialog{999, "Test", testControls, int(sizeof testControls / sizeof testControls[0]), true, testMenu};

struct DialogRecord {
  std::vector<std::pair<int, int>> commands;  // id, notification
  std::vector<int> sliderMoves;
  std::vector<int> spinMoves;
  bool checkSeen = false;
  std::string edited;
  int comboChoice = -1;
};
DialogRecord record;

intptr_t TestDialogProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  switch (msg) {
    case WM_INITDIALOG:
      SetCheck(dlg, 1003, true);
      SetItemText(dlg, 1004, "start");
      ListAdd(dlg, 1007, "Alpha");
      ListAdd(dlg, 1007, "Beta");
      ListSelect(dlg, 1007, 0);
      SetRange(dlg, 1008, 0, 9);
      SetPosition(dlg, 1008, 4);
      SetRange(dlg, 1006, 15, 20);
      SetPosition(dlg, 1006, 19);
      return 1;
    case WM_HSCROLL:
      record.sliderMoves.push_back(int(wp));
      return 1;
    case WM_VSCROLL:
      record.spinMoves.push_back(int(wp));
      return 1;
    case WM_COMMAND:
      record.commands.push_back({LowWord(wp), HighWord(wp)});
      if (LowWord(wp) == 1009) {
        record.checkSeen = GetCheck(dlg, 1001);
        char text[64];
        GetItemText(dlg, 1004, text, sizeof text);
        record.edited = text;
        record.comboChoice = ListSelection(dlg, 1007);
        EndDialog(dlg, 77);
      }
      return 1;
    default:
      return 0;
  }
}

TEST_F(PlatformTest, ModalDialogIsDrivenControlByControl) {
  record = DialogRecord{};
  dialogShownHook = [](Window* dlg, int resource) {
    EXPECT_EQ(resource, 999);
    EXPECT_EQ(OpenDialog(), dlg);
    // What the procedure set up is what the controls show.
    EXPECT_TRUE(GetCheck(dlg, 1003));
    EXPECT_FALSE(GetCheck(dlg, 1002));
    EXPECT_EQ(GetPosition(dlg, 1008), 4);
    ClickItem(dlg, 1001);             // check box
    ClickItem(dlg, 1002);             // the other radio button of the group
    EXPECT_FALSE(GetCheck(dlg, 1003));
    TypeText(dlg, 1004, "typed");
    ChooseListItem(dlg, 1007, 1);
    MoveSlider(dlg, 1008, 7);
    StepSpinner(dlg, 1006, 1);
    StepSpinner(dlg, 1006, 1);        // stays at the top of its range
    char number[16];
    GetItemText(dlg, 1005, number, sizeof number);
    EXPECT_STREQ(number, "20");
    ClickItem(dlg, 40022);            // a menu item
    ClickItem(dlg, 1009);
  };
  const intptr_t result = DialogBox(nullptr, testDialog, TestDialogProc, 0);
  EXPECT_EQ(result, 77);
  EXPECT_EQ(OpenDialog(), nullptr);
  EXPECT_TRUE(record.checkSeen);
  EXPECT_EQ(record.edited, "typed");
  EXPECT_EQ(record.comboChoice, 1);
  EXPECT_EQ(record.sliderMoves, std::vector<int>{7});
  EXPECT_EQ(record.spinMoves, (std::vector<int>{20, 20}));
  auto has = [](int id, int code) {
    for (auto& c : record.commands)
      if (c.first == id && c.second == code)
        return true;
    return false;
  };
  EXPECT_TRUE(has(1001, BN_CLICKED));
  EXPECT_TRUE(has(1002, BN_CLICKED));
  EXPECT_TRUE(has(1004, EN_CHANGE));
  EXPECT_TRUE(has(1007, CBN_SELCHANGE));
  EXPECT_TRUE(has(40022, 0));
}

// A dialog opened from another one belongs to it on the screen, so that the
// window manager puts it in front of that dialog and not behind it.
TEST_F(PlatformTest, ADialogOpenedFromADialogComesUpOverIt) {
  static QWidget* outerWidget = nullptr;
  static QWidget* innerParent = nullptr;
  outerWidget = innerParent = nullptr;
  auto plain = [](Window*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
  dialogShownHook = [](Window* dlg, int) {
    if (!outerWidget) {
      outerWidget = dlg->widget.data();
      // Owned by nobody in particular, as the program's dialogs are owned by
      // the main window, while the outer one is open.
      DialogBox(nullptr, testDialog, [](Window*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }, 0);
    } else {
      innerParent = dlg->widget->parentWidget();
    }
    ClickItem(dlg, IDOK);
  };
  EXPECT_EQ(DialogBox(nullptr, testDialog, plain, 0), IDOK);
  dialogShownHook = nullptr;
  ASSERT_TRUE(outerWidget);
  EXPECT_EQ(innerParent, outerWidget);
}

// Typing goes to the first field of a dialog whose procedure chose no
// control, and to the chosen one otherwise.
TEST_F(PlatformTest, TheFirstFieldHasTheFocusUnlessTheProcedureChoseOne) {
  static QWidget* focused = nullptr;
  static QWidget* field = nullptr;
  static QWidget* number = nullptr;
  dialogShownHook = [](Window* dlg, int) {
    focused = dlg->widget->focusWidget();
    field = GetDialogItem(dlg, 1004)->widget;
    number = GetDialogItem(dlg, 1005)->widget;
    ClickItem(dlg, IDOK);
  };
  auto plain = [](Window*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
  EXPECT_EQ(DialogBox(nullptr, testDialog, plain, 0), IDOK);
  EXPECT_EQ(focused, field);
  auto choosing = [](Window* dlg, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == WM_INITDIALOG)
      GetDialogItem(dlg, 1005)->widget->setFocus();
    return 0;
  };
  EXPECT_EQ(DialogBox(nullptr, testDialog, choosing, 0), IDOK);
  dialogShownHook = nullptr;
  EXPECT_EQ(focused, number);
  // The search dialogs run without a modal loop of their own: the same.
  Window* modeless = CreateModelessDialog(nullptr, testDialog, plain, 0);
  ASSERT_TRUE(modeless);
  EXPECT_EQ(modeless->widget->focusWidget(), GetDialogItem(modeless, 1004)->widget);
  DestroyModelessDialog(modeless);
}

TEST_F(PlatformTest, DoneAndCancelEndADialogThatDoesNotHandleThem) {
  dialogShownHook = [](Window* dlg, int) { ClickItem(dlg, IDOK); };
  EXPECT_EQ(DialogBox(nullptr, testDialog, [](Window*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }, 0),
            IDOK);
  dialogShownHook = [](Window* dlg, int) { PostMessage(dlg, WM_COMMAND, IDCANCEL, 0); };
  EXPECT_EQ(DialogBox(nullptr, testDialog, [](Window*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }, 0),
            IDCANCEL);
}

TEST_F(PlatformTest, HotKeysBelongToOneWindowAtATime) {
  Window* other = CreateTopWindow("RECQX", "Other", 50, 50, 0);
  EXPECT_TRUE(RegisterHotKey(window, 2));
  EXPECT_FALSE(RegisterHotKey(other, 2));
  EXPECT_TRUE(HotKeyTaken(2));
  UnregisterHotKey(other, 2);  // not its key: nothing changes
  EXPECT_TRUE(HotKeyTaken(2));
  UnregisterHotKey(window, 2);
  EXPECT_FALSE(HotKeyTaken(2));
  EXPECT_FALSE(RegisterHotKey(window, 6));
  DestroyWindow(other);
}

// Keys in a dialog whose focus is on a custom control: the dialog asks the
// control which keys it wants; Escape, Return and Tab are the dialog's unless
// the control asks for them, arrow keys the control's when it asks for them.
struct KeyCase {
  const char* what;
  intptr_t dialogCode;  // the control's answer to the dialog-code question
  int key;
  bool shift;
  intptr_t result;      // what the dialog ends with (55: still open, ended by the test)
  bool controlGetsKey;  // the control's procedure saw the key
  bool focusStays;      // the control still has the focus afterwards
};
const KeyCase keyCases[] = {
    {"escape cancels", DLGC_WANTARROWS, VK_ESCAPE, false, IDCANCEL, false, true},
    {"return presses the default button", DLGC_WANTARROWS, VK_RETURN, false, 1011, false, true},
    {"tab moves the focus on", DLGC_WANTARROWS, VK_TAB, false, 55, false, false},
    {"shift tab moves the focus back", DLGC_WANTARROWS, VK_TAB, true, 55, false, false},
    {"arrows reach a control that wants them", DLGC_WANTARROWS, VK_DOWN, false, 55, true, true},
    {"other keys reach the control", DLGC_WANTARROWS, VK_HOME, false, 55, true, true},
    {"letters reach the control", DLGC_WANTARROWS, 'K', false, 55, true, true},
    {"arrows stay with the dialog otherwise", 0, VK_DOWN, false, 55, false, true},
    {"a control that wants every key keeps escape", DLGC_WANTALLKEYS, VK_ESCAPE, false, 55, true, true},
    {"a control that wants every key keeps return", DLGC_WANTALLKEYS, VK_RETURN, false, 55, true, true},
    {"a control that wants tab keeps it", DLGC_WANTTAB, VK_TAB, false, 55, true, true},
};

struct KeyRecord {
  intptr_t dialogCode = 0;
  std::vector<int> keys;         // WM_KEYDOWN seen by the control
  std::vector<int> codeQueries;  // keys the dialog-code question was asked about
  const KeyCase* current = nullptr;
  bool focusBefore = false, focusAfter = false, pressed = false;
};
KeyRecord keyRecord;

intptr_t KeyControlProc(Window*, uint32_t msg, uintptr_t wp, intptr_t) {
  if (msg == WM_GETDLGCODE) {
    keyRecord.codeQueries.push_back(int(wp));
    return keyRecord.dialogCode;
  }
  if (msg == WM_KEYDOWN)
    keyRecord.keys.push_back(int(wp));
  return 0;
}

// Gives the control the keyboard focus once the window system has made the
// dialog the active window.
bool FocusOn(Window* control) {
  for (int i = 0; i < 100 && !HasFocus(control); i++) {
    SetFocusTo(control);
    PumpMessages();
    if (!HasFocus(control))
      usleep(2000);
  }
  return HasFocus(control);
}

const DialogControl keyControls[] = {
    {CtlCheck, 1012, "Before", 0, 0, 0},
    {CtlCustom, 1010, "KEYQX", kExpand, 0, 60},
    {CtlCheck, 1013, "After", 0, 0, 0},
    {CtlButton, 1011, "Go", kDefault, 0, 0},
};
const DialogTemplate keyDialog{998, "Keys", keyControls, int(sizeof keyControls / sizeof keyControls[0]), false,
                               nullptr};

intptr_t KeyDialogProc(Window* dlg, uint32_t msg, uintptr_t wp, intptr_t) {
  if (msg == WM_COMMAND && LowWord(wp) == 1011 && HighWord(wp) == BN_CLICKED) {
    EndDialog(dlg, 1011);
    return 1;
  }
  return 0;
}

TEST_F(PlatformTest, KeysOnACustomControlGoToTheDialogUnlessTheControlWantsThem) {
  RegisterWindowClass("KEYQX", KeyControlProc);
  for (const KeyCase& c : keyCases) {
    SCOPED_TRACE(c.what);
    keyRecord = KeyRecord{};
    keyRecord.dialogCode = c.dialogCode;
    keyRecord.current = &c;
    dialogShownHook = [](Window* dlg, int) {
      Window* control = GetDialogItem(dlg, 1010);
      keyRecord.focusBefore = FocusOn(control);
      keyRecord.pressed = PressKey(keyRecord.current->key, keyRecord.current->shift);
      PumpMessages();
      if (!IsWindowAlive(control))
        return;
      keyRecord.focusAfter = HasFocus(control);
      EndDialog(dlg, 55);
    };
    const intptr_t result = DialogBox(nullptr, keyDialog, KeyDialogProc, 0);
    dialogShownHook = nullptr;
    ASSERT_TRUE(keyRecord.focusBefore);
    ASSERT_TRUE(keyRecord.pressed);
    EXPECT_EQ(result, c.result);
    const bool got = std::count(keyRecord.keys.begin(), keyRecord.keys.end(), c.key) > 0;
    EXPECT_EQ(got, c.controlGetsKey);
    EXPECT_FALSE(keyRecord.codeQueries.empty());  // the control was asked
    if (c.result == 55) {
      EXPECT_EQ(keyRecord.focusAfter, c.focusStays);
    }
  }
}

// The list of the map chooser and the colour page: arrows move its selection,
// Escape still closes the dialog.
TEST_F(PlatformTest, AListInADialogTakesArrowsAndLeavesEscapeToTheDialog) {
  RegisterListControl();
  static const DialogControl listControls[] = {
      {CtlCustom, 1006, "LVQX", kExpand, 0, 120},
      {CtlButton, 1011, "Go", kDefault, 0, 0},
  };
  static const DialogTemplate listDialog{997, "List", listControls, 2, false, nullptr};
  static int currentAfterDown;
  currentAfterDown = -1;
  dialogShownHook = [](Window* dlg, int) {
    Window* list = GetDialogItem(dlg, 1006);
    SendMessage(list, LV_SETCOUNT, 5, 0);
    if (!FocusOn(list)) {
      EndDialog(dlg, 0);
      return;
    }
    PressKey(VK_DOWN);
    PumpMessages();
    int32_t first = 99;
    SendMessage(list, LV_GETSELECTED, 0, intptr_t(&first));
    currentAfterDown = first;
    PressKey(VK_ESCAPE);
    PumpMessages();
    if (IsWindowAlive(dlg))
      EndDialog(dlg, 55);  // Escape did not reach the dialog
  };
  // The dialog procedure leaves the rows without texts.
  const intptr_t result =
      DialogBox(nullptr, listDialog, [](Window*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }, 0);
  dialogShownHook = nullptr;
  EXPECT_EQ(currentAfterDown, 1);  // Down selected the second item
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(PlatformTest, ReturnOnACustomControlIsDoneWhenTheDialogHasNoDefaultButton) {
  RegisterWindowClass("KEYQX", KeyControlProc);
  keyRecord = KeyRecord{};
  keyRecord.dialogCode = DLGC_WANTARROWS;
  static const DialogControl onlyControl[] = {{CtlCustom, 1010, "KEYQX", kExpand, 0, 60},
                                              {CtlButton, 1011, "Go", 0, 0, 0}};
  static const DialogTemplate plainDialog{996, "Plain", onlyControl, 2, false, nullptr};
  dialogShownHook = [](Window* dlg, int) {
    keyRecord.focusBefore = FocusOn(GetDialogItem(dlg, 1010));
    PressKey(VK_RETURN);
    PumpMessages();
    if (IsWindowAlive(dlg))
      EndDialog(dlg, 55);
  };
  const intptr_t result = DialogBox(nullptr, plainDialog, KeyDialogProc, 0);
  dialogShownHook = nullptr;
  ASSERT_TRUE(keyRecord.focusBefore);
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(keyRecord.keys.empty());
}

}  // namespace
