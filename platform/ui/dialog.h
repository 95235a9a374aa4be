// Dialogs from templates of our own, controls by identifier, menu bars and
// pop-up menus from tables, message boxes, the busy box and the file dialogs.
//
// A dialog template is a table of controls laid out top to bottom; a control
// marked kSameRow goes to the right of the one before it. The dialog procedure
// gets WM_INITDIALOG (lParam the caller's parameter), then WM_COMMAND with the
// control identifier in the low word and the notification in the high word,
// WM_HSCROLL for sliders (wParam the position, lParam the identifier) and
// WM_VSCROLL for spinners (wParam the position, lParam the identifier).
#pragma once

#include <cstdint>

#include "platform/ui/window.h"

enum ControlKind : uint8_t {
  CtlStatic,    // plain text
  CtlHeading,   // section heading: bold system font, green
  CtlCheck,     // check box
  CtlRadio,     // radio button; kGroup starts a new group
  CtlEdit,      // one-line text field
  CtlNumber,    // number field (digits only)
  CtlSpin,      // up-down spinner for the field before it
  CtlCombo,     // drop-down list
  CtlList,      // list box
  CtlSlider,    // horizontal slider
  CtlButton,    // push button
  CtlCustom,    // a custom control of a registered class (className)
  CtlStretch,   // empty space that takes what is left
  CtlProgress,  // progress bar (SetRange, SetPosition)
};

enum : uint32_t {
  kSameRow = 1,   // to the right of the previous control
  kGroup = 2,     // first radio button of a group
  kExpand = 4,    // grows vertically (lists, custom controls)
  kDefault = 8,   // default push button
  kEditable = 16, // a combo box that also takes typed text
};

struct DialogControl {
  ControlKind kind;
  int id;               // -1 for controls never addressed
  const char* text;     // label; for CtlCustom the class name
  uint32_t flags;
  int width;            // 0 natural; otherwise a minimum width in pixels
  int height;           // 0 natural
};

// Menu tables: a list ends with an item of id 0 and null text; separators have
// id 0 and text "-"; an item with `sub` opens a sub-menu.
enum : uint32_t { kMenuGrayed = 1, kMenuChecked = 8 };
struct MenuItem {
  int id;
  const char* text;
  uint32_t flags;
  const MenuItem* sub;
};

struct DialogTemplate {
  int resource;            // the dialog's resource number (tests see it)
  const char* title;
  const DialogControl* controls;
  int controlCount;
  bool fullScreen;         // covers the main window, with a Done button (IDOK) at the top
  const MenuItem* menuBar; // null for none; items send WM_COMMAND to the procedure
};

typedef intptr_t (*DialogProc)(Window* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Notifications.
enum : int {
  BN_CLICKED = 0,
  CBN_SELCHANGE = 1,   // also list boxes
  CBN_DROPDOWN = 7,
  CBN_CLOSEUP = 8,
  EN_CHANGE = 0x0300,
};

// Runs the dialog modally over `owner`; returns the value given to EndDialog.
// Closing the window or Escape sends WM_COMMAND IDCANCEL; the Done button IDOK.
// Return presses the default button, or sends IDOK when the dialog has none.
// A procedure that does not handle IDOK or IDCANCEL ends the dialog with it.
intptr_t DialogBox(Window* owner, const DialogTemplate& dialog, DialogProc proc, intptr_t param);
void EndDialog(Window* dialog, intptr_t result);
// A modeless dialog: built and shown at once (WM_INITDIALOG is sent before this
// returns); the caller's loop keeps it going, PumpMessages repaints it.
// DestroyModelessDialog sends WM_DESTROY and removes it.
Window* CreateModelessDialog(Window* owner, const DialogTemplate& dialog, DialogProc proc, intptr_t param);
void DestroyModelessDialog(Window* dialog);
int DialogResource(Window* dialog);
// The dialog that is open (the innermost), or null.
Window* OpenDialog();

// Called once a dialog has been initialised and is shown, from inside its modal
// loop; tests drive dialogs from it (null: nothing).
extern void (*dialogShownHook)(Window* dialog, int resource);

// Controls by identifier.
Window* GetDialogItem(Window* dialog, int id);
void SetItemText(Window* dialog, int id, const char* text);
// Copies at most size - 1 characters (single-byte text); returns the length.
int GetItemText(Window* dialog, int id, char* buffer, int size);
// The same for text in UTF-8 (file names as the desktop's file system has
// them), for programs that show and take such names.
void SetItemTextUtf8(Window* dialog, int id, const char* text);
int GetItemTextUtf8(Window* dialog, int id, char* buffer, int size);
void SetCheck(Window* dialog, int id, bool checked);
bool GetCheck(Window* dialog, int id);
// Text and background colours (0x00RRGGBB) of a control.
void SetItemColours(Window* dialog, int id, uint32_t text, uint32_t background);
void EnableItem(Window* dialog, int id, bool enabled);
void ShowItem(Window* dialog, int id, bool shown);
// Combo boxes and list boxes.
void ListClear(Window* dialog, int id);
int ListAdd(Window* dialog, int id, const char* text);  // index of the new entry
int ListCount(Window* dialog, int id);
void ListSelect(Window* dialog, int id, int index);      // -1 for none
int ListSelection(Window* dialog, int id);               // -1 for none
int ListItemText(Window* dialog, int id, int index, char* buffer, int size);
int ListFind(Window* dialog, int id, const char* text);  // exact, ignoring case; -1
// Sliders and spinners.
void SetRange(Window* dialog, int id, int min, int max);
void SetPosition(Window* dialog, int id, int pos);
int GetPosition(Window* dialog, int id);

// What a user does, for tests and for the program's own simulated input: each
// changes the control and sends the notification a user's action would.
void ClickItem(Window* dialog, int id);           // a button, check box, radio button or menu item
void ChooseListItem(Window* dialog, int id, int index);  // selection change (and close-up for combos)
void DropDownList(Window* dialog, int id);        // the drop-down notification
void MoveSlider(Window* dialog, int id, int pos);
void StepSpinner(Window* dialog, int id, int delta);
void TypeText(Window* dialog, int id, const char* text);

// Menu bars: checked and grayed states of a window's menu bar or command bar items.
void CheckMenuItem(Window* window, int id, bool checked);
void EnableMenuItem(Window* window, int id, bool enabled);
bool MenuItemChecked(Window* window, int id);
bool MenuItemEnabled(Window* window, int id);

// The main window's command bar along the bottom: a "Tools" button with the
// tools menu, picture buttons from an image strip (cell pixels square) and a
// drop-down button. Every choice posts WM_COMMAND(id) to the window.
struct CommandBarButton {
  int picture;           // index into the strip; -1 for a text button
  int id;
  const char* tip;
  const MenuItem* menu;  // a drop-down menu, else null
  bool hidden;
};
void CreateCommandBar(Window* window, const CommandBarButton* buttons, int count, const char* stripPath, int cell);
void SetCommandBarMenu(Window* window, int buttonId, const MenuItem* menu);
void ShowCommandBarButton(Window* window, int id, bool shown);
void SetCommandBarPressed(Window* window, int id, bool pressed);
bool CommandBarButtonShown(Window* window, int id);
int CommandBarHeight(Window* window);

// Pop-up menus. The choice is returned (0 for none); nothing is posted.
int TrackPopupMenu(Window* owner, const MenuItem* items, int x, int y);  // screen point
// Tests replace the choice (null: a real menu).
extern int (*popupMenuHook)(const MenuItem* items, int count);

// Message boxes captioned with `caption`. Kinds: 0 error, 1 warning, 2 info,
// 3 question (Yes/No). True for OK or Yes.
bool ShowMessageBox(Window* owner, int kind, const char* caption, const char* text);
// The same with caption and text in UTF-8 (the test hook sees them as given).
bool ShowMessageBoxUtf8(Window* owner, int kind, const char* caption, const char* text);
// Tests answer boxes (null: a real box). The hook sees every box.
extern bool (*messageBoxTestHook)(int kind, const char* caption, const char* text);
// Called once a real box is shown, from inside its modal loop (null: nothing).
extern void (*messageBoxShownHook)();

// The busy box: a small modeless window with a message, a status line and Cancel.
void OpenBusyWindow(Window* owner, const char* message, bool cancelButton);
bool UpdateBusyWindow(const char* status);  // true when cancelled
void CloseBusyWindow();

// File dialogs; false when cancelled. The chosen path is copied (size bytes).
bool SaveFileDialog(Window* owner, const char* title, const char* folder, const char* name,
                    const char* filter, char* path, int size);
bool OpenFileDialog(Window* owner, const char* title, const char* folder, const char* filter,
                    char* path, int size);
extern bool (*fileDialogTestHook)(bool save, char* path, int size);
