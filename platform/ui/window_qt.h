// Inside the platform's window code: the Qt side of a Window. Only files of
// platform/ui include this.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

class QAction;
class QScrollBar;
class QToolButton;
class QHBoxLayout;
class QLabel;

enum WindowKind { KindTop, KindCustom, KindDialog, KindControl };

struct Window {
  WindowKind kind = KindCustom;
  QPointer<QWidget> widget;   // the client widget (canvas) or the control or the dialog
  QPointer<QWidget> frame;    // top-level frame (top windows) or the dialog
  WindowProc proc = nullptr;
  DialogProc dialogProc = nullptr;
  void* data = nullptr;
  Window* parent = nullptr;
  int id = 0;
  bool alive = true;
  bool invalid = false;
  bool created = false;
  std::string className;
  // Dialogs.
  bool dialogDone = false;
  intptr_t dialogResult = 0;
  int resource = 0;
  std::map<int, Window*> items;
  std::vector<Window*> controls;  // every control made for the dialog, also those without an identifier
  ControlKind controlKind = CtlStatic;
  Window* buddy = nullptr;   // spinner: its field
  int rangeMin = 0, rangeMax = 100, position = 0;
  // Custom windows: the scroll bar.
  QScrollBar* scrollBar = nullptr;
  int scrollMin = 0, scrollMax = 0, scrollPage = 0, scrollPos = 0;
  // Menu items and command bar buttons by command.
  std::multimap<int, QPointer<QAction>> actions;
  std::map<int, QPointer<QToolButton>> barButtons;
  QWidget* commandBar = nullptr;
  std::string stripPath;
  int stripCell = 16;
};

// Builds the window record for a widget that the dialog code created.
Window* NewWindowRecord(WindowKind kind);
// Ends the record: it is no longer alive, and it is freed a while later, once
// its widgets are gone and many other records have ended after it (a stale
// pointer to it meanwhile stays harmless). A second call changes nothing.
void ForgetWindowRecord(Window* w);
// The Qt widget that owns new dialogs and boxes for a window.
QWidget* OwnerWidget(Window* owner);
// Blocks dispatching of the program queue while the window system's events are
// taken in (peeking, tap and hold, busy box).
struct DispatchBlock {
  DispatchBlock();
  ~DispatchBlock();
};
void TakeInWindowEvents();
// Marks the extent of a modal loop; the last one to end delivers a pending
// end request (RequestEnd).
struct ModalScope {
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};
QMenu* BuildQtMenu(Window* owner, const MenuItem* items, QWidget* parent, bool postCommands);
int ScaleOf();
// A custom control inside a widget of a dialog; WM_CREATE is sent before it returns.
Window* CreateCustomControl(const char* className, Window* parentWindow, QWidget* parentWidget, int id, int width,
                            int height);
