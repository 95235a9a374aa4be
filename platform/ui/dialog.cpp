// Dialogs built from our templates, controls by identifier, menus, the command
// bar, message boxes, the busy box and the file dialogs.
#include "platform/ui/dialog.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ui/window_qt.h"

// Seams that let a driver follow or replace the interface. The two "shown" hooks run from a zero
// timer once the dialog's or box's event loop is turning. The other three answer in place of the
// real menu, box or file dialog, so no window opens when they are set.
void (*dialogShownHook)(Window* dialog, int resource) = nullptr;
int (*popupMenuHook)(const MenuItem* items, int count) = nullptr;
bool (*messageBoxTestHook)(int kind, const char* caption, const char* text) = nullptr;
void (*messageBoxShownHook)() = nullptr;
bool (*fileDialogTestHook)(bool save, char* path, int size) = nullptr;

namespace {

// Open modal dialogs, innermost last. DialogBox adds an entry before WM_INITDIALOG and takes it
// off before the teardown; modeless dialogs are not entered, so ModalParent and OpenDialog don't
// see them.
std::vector<Window*> dialogStack;

QString Latin(const char* s) { return QString::fromLatin1(s ? s : ""); }

// Returns the length without the terminator and cuts what doesn't fit: "Hello" into a buffer of 4
// stores "Hel" and returns 3. A null or empty buffer is left alone and gives 0.
int CopyOut(const QString& s, char* buffer, int size) {
  if (!buffer || size <= 0)
    return 0;
  QByteArray b = s.toLatin1();
  int n = std::min<int>(int(b.size()), size - 1);
  std::memcpy(buffer, b.constData(), size_t(n));
  buffer[n] = 0;
  return n;
}

// Delivers a control's event at once, inside the Qt signal that raised it: the identifier goes in
// the low word, the notification code in the high word. The check covers signals that arrive after
// the dialog's record has ended.
void Notify(Window* dialog, int id, int code) {
  if (IsWindowAlive(dialog))
    SendMessage(dialog, WM_COMMAND, MakeWParam(id, code), 0);
}

// The dialog's own window procedure: the dialog procedure first, then the
// defaults for the standard buttons.
intptr_t DialogWindowProc(Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  // A nonzero answer from the dialog procedure means the message is handled and keeps the defaults
  // below from running.
  intptr_t r = w->dialogProc ? w->dialogProc(w, msg, wp, lp) : 0;
  if (r)
    return r;
  // A nonzero high word is a control's notification, such as an edit change, and must not close
  // the dialog. If the procedure has already called EndDialog with its own result and then
  // returned 0, this second EndDialog is ignored and the first result stands.
  if (msg == WM_COMMAND && (LowWord(wp) == IDOK || LowWord(wp) == IDCANCEL) && HighWord(wp) == 0)
    EndDialog(w, LowWord(wp));
  if (msg == WM_CLOSE)
    EndDialog(w, IDCANCEL);
  return 0;
}

// Turns Qt's ways of closing a dialog into IDOK or IDCANCEL commands. The overrides leave out the
// base class versions, so the widget stays up until the dialog procedure or its defaults call
// EndDialog and the teardown hides it.
class DialogWidget : public QDialog {
 public:
  Window* window;
  DialogWidget(Window* w, QWidget* parent) : QDialog(parent), window(w) {}
  // Only visible buttons count, so a default button hidden with ShowItem leaves Return to act as
  // IDOK.
  bool HasDefaultButton() const {
    for (QPushButton* b : findChildren<QPushButton*>())
      if (b->isDefault() && b->isVisible())
        return true;
    return false;
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Ignoring the event keeps the window open: the procedure may refuse the IDCANCEL that
    // follows, for example to ask about unsaved input.
    e->ignore();
    if (IsWindowAlive(window) && !window->dialogDone)
      Notify(window, IDCANCEL, 0);
  }
  // QDialog comes here on Escape. Once dialogDone is set nothing more is sent, so a late key
  // cannot reach a procedure that has already finished.
  void reject() override {
    if (IsWindowAlive(window) && !window->dialogDone)
      Notify(window, IDCANCEL, 0);
  }
  void accept() override {
    if (IsWindowAlive(window) && !window->dialogDone)
      Notify(window, IDOK, 0);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_F1) {
      SendMessage(window, WM_HELP, 0, 0);
      return;
    }
    // Return with no default button is Done (IDOK).
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !HasDefaultButton()) {
      if (IsWindowAlive(window) && !window->dialogDone)
        Notify(window, IDOK, 0);
      return;
    }
    // With a default button present, Return is left to QDialog, which clicks that button; Escape
    // goes on to reject().
    QDialog::keyPressEvent(e);
  }
};

// Reports the opening and closing of the list. CBN_DROPDOWN is sent before the popup is shown, so
// the procedure can still fill or change the entries at that point; CBN_CLOSEUP follows once the
// popup is hidden.
class ComboWidget : public QComboBox {
 public:
  Window* dialog = nullptr;
  int id = 0;
  using QComboBox::QComboBox;
  void showPopup() override {
    Notify(dialog, id, CBN_DROPDOWN);
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    Notify(dialog, id, CBN_CLOSEUP);
  }
};

// Looks a control up by identifier. A dialog that is gone and an unknown identifier both give
// null, which the item functions below treat as nothing to do.
Window* Item(Window* dialog, int id) {
  if (!IsWindowAlive(dialog))
    return nullptr;
  auto it = dialog->items.find(id);
  return it == dialog->items.end() ? nullptr : it->second;
}

// Also null when the control exists but its widget is of another class. The list functions rely on
// this: they try QComboBox first and QListWidget next under the same identifier.
template <class T>
T* ItemAs(Window* dialog, int id) {
  Window* w = Item(dialog, id);
  return w && w->widget ? qobject_cast<T*>(w->widget.data()) : nullptr;
}

// The entry holds a QPointer because menus can be replaced while the window lives. It turns null
// when the action is deleted, and the entry itself stays, so readers have to test it.
void AddAction(Window* owner, int id, QAction* a) { owner->actions.emplace(id, QPointer<QAction>(a)); }

// The array ends at the first entry with neither identifier nor text; an entry with identifier 0
// but some text is still shown. A text of "-" makes a separator, and an entry with sub recurses,
// its own identifier unused.
void FillMenu(Window* owner, QMenu* menu, const MenuItem* items, bool post) {
  for (const MenuItem* it = items; it && (it->id != 0 || it->text); ++it) {
    if (it->text && std::strcmp(it->text, "-") == 0) {
      menu->addSeparator();
      continue;
    }
    if (it->sub) {
      QMenu* sub = menu->addMenu(Latin(it->text));
      FillMenu(owner, sub, it->sub, post);
      continue;
    }
    QAction* a = menu->addAction(Latin(it->text));
    a->setData(it->id);
    // Checkable comes first, because a check mark shows only on a checkable action.
    a->setCheckable((it->flags & kMenuChecked) != 0);
    a->setChecked(it->flags & kMenuChecked);
    a->setEnabled(!(it->flags & kMenuGrayed));
    // Without an owner the actions are neither recorded nor connected. TrackPopupMenu uses this
    // and reads the chosen identifier from the action's data instead.
    if (owner) {
      AddAction(owner, it->id, a);
      const int id = it->id;
      QObject::connect(a, &QAction::triggered, a, [owner, id, post]() {
        // Posting lets Qt finish with the menu before the owner handles the command; sending runs
        // the handler inside the signal.
        if (post)
          PostMessage(owner, WM_COMMAND, uintptr_t(id), 0);
        else
          SendMessage(owner, WM_COMMAND, uintptr_t(id), 0);
      });
    }
  }
}

// Counts the top level only: one command, a separator and a submenu of five entries make 3. The
// terminator is not counted.
int CountItems(const MenuItem* items) {
  int n = 0;
  for (const MenuItem* it = items; it && (it->id != 0 || it->text); ++it)
    n++;
  return n;
}

}  // namespace

QMenu* BuildQtMenu(Window* owner, const MenuItem* items, QWidget* parent, bool post) {
  auto* menu = new QMenu(parent);
  FillMenu(owner, menu, items, post);
  return menu;
}

// ---------------------------------------------------------------------------
// Dialogs.

static Window* AddControl(Window* dlg, const DialogControl& c, QWidget* parent, Window*& lastField,
                          QButtonGroup*& group) {
  // lastField and group carry state from one template entry to the next: a spinner attaches itself
  // to the field before it, and a radio button joins the group in progress.
  Window* w = nullptr;
  QWidget* q = nullptr;
  const int id = c.id;
  switch (c.kind) {
    case CtlStatic:
    case CtlHeading: {
      auto* l = new QLabel(Latin(c.text), parent);
      if (c.kind == CtlHeading) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setStyleSheet("color: rgb(0, 160, 0); background: transparent;");
      }
      // A fixed width asks for a single line; only plain text without one is wrapped.
      l->setWordWrap(c.width == 0 && c.kind == CtlStatic);
      q = l;
      break;
    }
    case CtlCheck: {
      auto* b = new QCheckBox(Latin(c.text), parent);
      // The clicked signal comes from the user or from click(), not from setChecked, so a check
      // set by the program is not reported back to it.
      QObject::connect(b, &QAbstractButton::clicked, b, [dlg, id]() { Notify(dlg, id, BN_CLICKED); });
      q = b;
      break;
    }
    case CtlRadio: {
      auto* b = new QRadioButton(Latin(c.text), parent);
      // All radio buttons share one parent widget, so the groups have to be made explicitly. With
      // the flag on the first and third of four buttons in a row, the first two form one exclusive
      // group and the last two another.
      if ((c.flags & kGroup) || !group) {
        group = new QButtonGroup(parent);
        group->setExclusive(true);
      }
      group->addButton(b);
      QObject::connect(b, &QAbstractButton::clicked, b, [dlg, id]() { Notify(dlg, id, BN_CLICKED); });
      q = b;
      break;
    }
    case CtlEdit:
    case CtlNumber: {
      auto* e = new QLineEdit(parent);
      e->setText(Latin(c.text));
      // textEdited fires for typing but not for setText, so a procedure that rewrites the field
      // from its EN_CHANGE handler does not call itself again.
      QObject::connect(e, &QLineEdit::textEdited, e, [dlg, id]() { Notify(dlg, id, EN_CHANGE); });
      q = e;
      break;
    }
    case CtlSpin: {
      auto* box = new QWidget(parent);
      auto* l = new QVBoxLayout(box);
      l->setContentsMargins(0, 0, 0, 0);
      l->setSpacing(0);
      auto* up = new QToolButton(box);
      auto* down = new QToolButton(box);
      up->setArrowType(Qt::UpArrow);
      down->setArrowType(Qt::DownArrow);
      up->setFixedSize(18, 12);
      down->setFixedSize(18, 12);
      // With auto-repeat a held arrow emits clicked again and again, and each one steps the value
      // through StepSpinner.
      up->setAutoRepeat(true);
      down->setAutoRepeat(true);
      l->addWidget(up);
      l->addWidget(down);
      QObject::connect(up, &QToolButton::clicked, up, [dlg, id]() { StepSpinner(dlg, id, 1); });
      QObject::connect(down, &QToolButton::clicked, down, [dlg, id]() { StepSpinner(dlg, id, -1); });
      q = box;
      break;
    }
    case CtlCombo: {
      auto* cb = new ComboWidget(parent);
      cb->dialog = dlg;
      cb->id = id;
      if (c.flags & kEditable) {
        // A typed entry stays typed text: it is read back with GetItemText.
        cb->setEditable(true);
        cb->setInsertPolicy(QComboBox::NoInsert);
      }
      // activated is emitted for a choice by the user, even of the entry already current, and not
      // for setCurrentIndex.
      QObject::connect(cb, qOverload<int>(&QComboBox::activated), cb,
                       [dlg, id](int) { Notify(dlg, id, CBN_SELCHANGE); });
      q = cb;
      break;
    }
    case CtlList: {
      auto* lw = new QListWidget(parent);
      lw->setSelectionMode(QAbstractItemView::SingleSelection);
      QObject::connect(lw, &QListWidget::itemClicked, lw, [dlg, id](QListWidgetItem*) { Notify(dlg, id, CBN_SELCHANGE); });
      q = lw;
      break;
    }
    case CtlSlider: {
      auto* s = new QSlider(Qt::Horizontal, parent);
      s->setTickPosition(QSlider::TicksBelow);
      s->setPageStep(1);
      // The new position is stored before the message goes out, so a handler that asks GetPosition
      // gets the same value. WM_HSCROLL carries the position in the first parameter and the
      // control's identifier in the second.
      QObject::connect(s, &QSlider::valueChanged, s, [dlg, id](int v) {
        if (Window* me = Item(dlg, id))
          me->position = v;
        if (IsWindowAlive(dlg))
          SendMessage(dlg, WM_HSCROLL, uintptr_t(v), id);
      });
      q = s;
      break;
    }
    case CtlButton: {
      auto* b = new QPushButton(Latin(c.text), parent);
      // Qt makes push buttons in a dialog auto-default, which would let Return press whichever has
      // the focus. With that off, only a button flagged kDefault answers Return.
      b->setAutoDefault(false);
      b->setDefault(c.flags & kDefault);
      QObject::connect(b, &QPushButton::clicked, b, [dlg, id]() { Notify(dlg, id, BN_CLICKED); });
      q = b;
      break;
    }
    case CtlProgress: {
      auto* p = new QProgressBar(parent);
      p->setRange(0, 100);
      p->setValue(0);
      p->setTextVisible(false);
      q = p;
      break;
    }
    case CtlCustom:
      break;
    case CtlStretch:
      break;
  }
  // A custom control arrives with its own window record, 60 by 60 where the template gives no
  // size. The plain ones get a KindControl record around the Qt widget below, and TearDownDialog
  // ends the two sorts differently.
  if (c.kind == CtlCustom) {
    w = CreateCustomControl(c.text, dlg, parent, id, c.width > 0 ? c.width : 60, c.height > 0 ? c.height : 60);
    if (!w)
      return nullptr;
  } else if (q) {
    w = NewWindowRecord(KindControl);
    w->widget = q;
    w->parent = dlg;
    w->id = id;
    if (c.width > 0)
      q->setMinimumWidth(c.width);
    if (c.height > 0)
      q->setMinimumHeight(c.height);
  }
  if (!w)
    return nullptr;
  w->controlKind = c.kind;
  // The spinner's field is the last edit or number control before it in the template, or null if
  // there is none. The range is 0 to 100 until SetRange changes it.
  if (c.kind == CtlSpin) {
    w->buddy = lastField;
    w->rangeMin = 0;
    w->rangeMax = 100;
  }
  if (c.kind == CtlEdit || c.kind == CtlNumber)
    lastField = w;
  // The first control with an identifier keeps it; later ones with the same number are shown but
  // can't be looked up. The value -1 marks a control nobody needs to find. All of them still enter
  // controls, from which the teardown works.
  if (id != -1 && !dlg->items.count(id))
    dlg->items[id] = w;
  dlg->controls.push_back(w);
  return w;
}

// The focus goes back where it was before a dialog or a box opened: without a
// window manager nobody else hands it back, and the main window's keys (the
// hardware buttons among them) would go nowhere until the map was clicked.
static QWidget* FocusBefore(Window* owner) {
  // Has to be asked before the new window is shown, since showing it moves the focus. The owner's
  // widget stands in when nothing has the focus.
  QWidget* f = QApplication::focusWidget();
  if (!f && IsWindowAlive(owner) && owner->widget)
    f = owner->widget;
  return f;
}

static void GiveFocusBack(const QPointer<QWidget>& before) {
  // The widget may have been deleted while the dialog was up; the QPointer is null then and the
  // focus is left alone.
  if (!before)
    return;
  QWidget* top = before->window();
  if (top && top->isVisible()) {
    top->raise();
    top->activateWindow();
  }
  before->setFocus(Qt::ActiveWindowFocusReason);
}

// The window a new dialog or box belongs to on the screen: the dialog in
// front while one is open (a dialog opened from another one must come up over
// it, not under it behind its owner's other dialogs), else the owner's frame.
static QWidget* ModalParent(Window* owner) {
  // Dialogs not on the screen are passed over. A message box opened during WM_INITDIALOG therefore
  // attaches to the dialog beneath or to the owner's frame, as its own dialog is on the stack but
  // not yet shown.
  for (auto it = dialogStack.rbegin(); it != dialogStack.rend(); ++it)
    if (IsWindowAlive(*it) && (*it)->widget && (*it)->widget->isVisible())
      return (*it)->widget;
  return OwnerWidget(owner);
}

// Builds the dialog's window and controls from the template (not yet shown).
static Window* BuildDialog(Window* owner, const DialogTemplate& t, DialogProc proc) {
  InitUserInterface();
  // The record comes before the widget and the controls, because their signal handlers hold this
  // pointer.
  Window* dlg = NewWindowRecord(KindDialog);
  dlg->dialogProc = proc;
  dlg->proc = DialogWindowProc;
  dlg->parent = owner;
  dlg->resource = t.resource;
  QWidget* ownerWidget = ModalParent(owner);
  auto* widget = new DialogWidget(dlg, ownerWidget);
  dlg->widget = widget;
  dlg->frame = widget;
  widget->setWindowTitle(Latin(t.title));
  widget->setModal(true);
  auto* outer = new QVBoxLayout(widget);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->setSpacing(3);
  if (t.fullScreen) {
    // The title row with the Done button, as on the handheld.
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(Latin(t.title), widget);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    head->addWidget(title, 1);
    auto* done = new QPushButton("ok", widget);
    done->setAutoDefault(false);
    done->setFixedWidth(40);
    // The button sends the same IDOK command as Return, so the procedure can validate or refuse in
    // one place.
    QObject::connect(done, &QPushButton::clicked, done, [dlg]() { Notify(dlg, IDOK, BN_CLICKED); });
    head->addWidget(done);
    outer->addLayout(head);
  }
  auto* body = new QWidget(widget);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  QHBoxLayout* row = nullptr;
  Window* lastField = nullptr;
  QButtonGroup* group = nullptr;
  bool anyExpand = false;
  for (int i = 0; i < t.controlCount; i++) {
    const DialogControl& c = t.controls[i];
    // Text and headings between radio buttons keep the group going; any other control ends it.
    // Radio, label, radio is one group, while radio, edit, radio is two.
    if (c.kind != CtlRadio)
      group = c.kind == CtlStatic || c.kind == CtlHeading ? group : nullptr;
    if (c.kind == CtlStretch) {
      column->addStretch(1);
      anyExpand = true;
      // The next control opens a new row below the stretch, even if it is flagged kSameRow.
      row = nullptr;
      continue;
    }
    // The null result here is a custom control that could not be created; the dialog is built
    // without it.
    Window* w = AddControl(dlg, c, body, lastField, group);
    if (!w)
      continue;
    // kSameRow needs a row to join, so the first control opens one regardless. The row's vertical
    // share is fixed by the control that opens it.
    if (!(c.flags & kSameRow) || !row) {
      row = new QHBoxLayout;
      row->setSpacing(4);
      column->addLayout(row, (c.flags & kExpand) ? 1 : 0);
    }
    // This is the horizontal share within the row: sliders, combo boxes, lists and custom controls
    // widen by themselves, the others need kExpand.
    row->addWidget(w->widget, (c.flags & kExpand) || c.kind == CtlSlider || c.kind == CtlCombo ||
                                          c.kind == CtlList || c.kind == CtlCustom
                                      ? 1
                                      : 0);
    if (c.flags & kExpand)
      anyExpand = true;
  }
  // When nothing else takes up the spare height, a stretch at the end does, and the rows keep
  // their natural height at the top.
  if (!anyExpand)
    column->addStretch(1);
  outer->addWidget(body, 1);
  if (t.menuBar) {
    auto* bar = new QMenuBar(widget);
    // Keeps the bar inside the dialog on desktops that would move it to a global menu bar.
    bar->setNativeMenuBar(false);
    // A top-level entry without a submenu becomes a command of its own. Commands from this bar are
    // sent directly, not posted.
    for (const MenuItem* it = t.menuBar; it->id != 0 || it->text; ++it) {
      if (it->sub) {
        QMenu* m = bar->addMenu(Latin(it->text));
        FillMenu(dlg, m, it->sub, false);
      } else {
        QAction* a = bar->addAction(Latin(it->text));
        AddAction(dlg, it->id, a);
        const int id = it->id;
        QObject::connect(a, &QAction::triggered, a, [dlg, id]() { Notify(dlg, id, 0); });
      }
    }
    outer->addWidget(bar);
  }
  // A full-screen dialog covers the window it belongs to, which may itself be a dialog; 480 by 640
  // is used when there is no such window.
  if (t.fullScreen && ownerWidget) {
    widget->setGeometry(ownerWidget->geometry());
  } else if (t.fullScreen) {
    widget->resize(480, 640);
  }
  return dlg;
}

// Forgets the dialog's controls and the dialog itself after WM_DESTROY.
static void TearDownDialog(Window* dlg) {
  // Taken now because the record it is read from is ended before the widget is dealt with at the
  // bottom.
  QWidget* widget = dlg->widget;
  for (Window* item : dlg->controls) {
    if (!IsWindowAlive(item))
      continue;  // already ended (the record may be gone)
    // A custom control is a window in its own right and goes through DestroyWindow; a plain
    // control has only a record to drop, and its Qt widget goes with the dialog's.
    if (item->kind == KindCustom)
      DestroyWindow(item);
    else
      ForgetWindowRecord(item);
  }
  // Cleared before WM_DESTROY, so a procedure handling that message finds no controls:
  // GetDialogItem gives null and GetItemText an empty string. Values have to be read before the
  // dialog ends.
  dlg->controls.clear();
  dlg->items.clear();
  SendMessage(dlg, WM_DESTROY, 0, 0);
  ForgetWindowRecord(dlg);
  if (widget) {
    widget->hide();
    // Deletion waits for the event loop, since the teardown can be running inside a signal from
    // one of this widget's own children.
    widget->deleteLater();
  }
}

// Unless the dialog's procedure chose a control, typing goes to the first
// field, so that a search can be typed as soon as its dialog is up (the text
// part of a combo box is not a field of its own).
static void FocusFirstField(QWidget* dialog) {
  // Works before the dialog is shown too: Qt remembers the child that setFocus was called on. For
  // this reason it has to run after WM_INITDIALOG, where the procedure makes its choice.
  if (dialog->focusWidget())
    return;
  // isHidden tells whether the field itself was hidden. isVisible would be false for every field
  // here, as the dialog is not on the screen yet.
  for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
    if (e->isEnabled() && !e->isHidden() && !e->isReadOnly() && !qobject_cast<QComboBox*>(e->parentWidget())) {
      e->setFocus(Qt::OtherFocusReason);
      return;
    }
}

// Runs a dialog to its end and returns the value given to EndDialog: build, WM_INITDIALOG, show,
// nested loop, teardown, focus back. Once the program has been told to end, no dialog opens and
// the answer is IDCANCEL.
intptr_t DialogBox(Window* owner, const DialogTemplate& t, DialogProc proc, intptr_t param) {
  InitUserInterface();
  if (EndRequested())
    return IDCANCEL;
  ModalScope modal;
  const QPointer<QWidget> focusBefore(FocusBefore(owner));
  Window* dlg = BuildDialog(owner, t, proc);
  QWidget* widget = dlg->widget;
  // On the stack before WM_INITDIALOG, so OpenDialog already names this dialog while its procedure
  // sets it up.
  dialogStack.push_back(dlg);
  SendMessage(dlg, WM_INITDIALOG, 0, param);
  // The procedure may end the dialog during WM_INITDIALOG. It is then not shown at all, and its
  // result is returned as usual.
  if (!dlg->dialogDone) {
    FocusFirstField(widget);
    widget->show();
    widget->raise();
    widget->activateWindow();
    if (dialogShownHook) {
      const int resource = t.resource;
      // The timer fires inside the nested loop, when the dialog is up. The widget as context drops
      // the call if it is deleted first, and the state is tested again because the dialog may have
      // ended in between.
      QTimer::singleShot(0, widget, [dlg, resource]() {
        if (IsWindowAlive(dlg) && !dlg->dialogDone && dialogShownHook)
          dialogShownHook(dlg, resource);
      });
    }
    RunNestedLoop(&dlg->dialogDone);
  }
  // The loop can also return without EndDialog having been called; that counts as IDCANCEL.
  const intptr_t result = dlg->dialogDone ? dlg->dialogResult : intptr_t(IDCANCEL);
  // Off the stack before the teardown, so a box opened from WM_DESTROY does not take this dialog
  // as its parent. Removing by value takes out this dialog wherever it stands.
  dialogStack.erase(std::remove(dialogStack.begin(), dialogStack.end(), dlg), dialogStack.end());
  TearDownDialog(dlg);
  GiveFocusBack(focusBefore);
  return result;
}

// Returns as soon as the dialog is shown. The caller keeps the pointer and ends it with
// DestroyModelessDialog: EndDialog only marks the dialog done, and there is no loop here to tear
// it down afterwards.
Window* CreateModelessDialog(Window* owner, const DialogTemplate& t, DialogProc proc, intptr_t param) {
  Window* dlg = BuildDialog(owner, t, proc);
  // BuildDialog makes every dialog modal, and this has to be undone before show() for it to take
  // effect.
  static_cast<QDialog*>(dlg->widget.data())->setModal(false);
  SendMessage(dlg, WM_INITDIALOG, 0, param);
  FocusFirstField(dlg->widget);
  dlg->widget->show();
  TakeInWindowEvents();
  return dlg;
}

void DestroyModelessDialog(Window* dialog) {
  if (!IsWindowAlive(dialog) || dialog->kind != KindDialog)
    return;
  // Set first, so that events arriving during the teardown send no more IDOK or IDCANCEL.
  dialog->dialogDone = true;
  TearDownDialog(dialog);
}

// Only records the result; the dialog and its controls stay usable until DialogBox comes out of
// its loop. The first call wins and later ones change nothing.
void EndDialog(Window* dialog, intptr_t result) {
  if (!IsWindowAlive(dialog) || dialog->kind != KindDialog || dialog->dialogDone)
    return;
  dialog->dialogDone = true;
  dialog->dialogResult = result;
  // Wakes the nested loop.
  PostMessage(dialog, WM_NULL, 0, 0);
}

int DialogResource(Window* dialog) { return IsWindowAlive(dialog) ? dialog->resource : 0; }

Window* OpenDialog() { return dialogStack.empty() ? nullptr : dialogStack.back(); }

Window* GetDialogItem(Window* dialog, int id) { return Item(dialog, id); }

// Sets the text without sending EN_CHANGE. On a combo box that is not editable, Qt selects the
// entry with this text and leaves the selection alone if there is none.
static void SetText(Window* dialog, int id, const QString& text) {
  Window* w = Item(dialog, id);
  if (!w || !w->widget)
    return;
  QWidget* q = w->widget;
  if (auto* e = qobject_cast<QLineEdit*>(q))
    e->setText(text);
  else if (auto* l = qobject_cast<QLabel*>(q))
    l->setText(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(q))
    b->setText(text);
  else if (auto* c = qobject_cast<QComboBox*>(q))
    c->setCurrentText(text);
}

// An unknown identifier, or a control without text such as a slider or list, gives an empty
// string.
static QString GetText(Window* dialog, int id) {
  Window* w = Item(dialog, id);
  if (!w || !w->widget)
    return QString();
  QWidget* q = w->widget;
  QString s;
  if (auto* e = qobject_cast<QLineEdit*>(q))
    s = e->text();
  else if (auto* l = qobject_cast<QLabel*>(q))
    s = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(q))
    s = b->text();
  else if (auto* c = qobject_cast<QComboBox*>(q))
    s = c->currentText();
  return s;
}

void SetItemText(Window* dialog, int id, const char* text) { SetText(dialog, id, Latin(text)); }

int GetItemText(Window* dialog, int id, char* buffer, int size) {
  if (buffer && size > 0)
    buffer[0] = 0;
  return CopyOut(GetText(dialog, id), buffer, size);
}

void SetItemTextUtf8(Window* dialog, int id, const char* text) {
  SetText(dialog, id, QString::fromUtf8(text ? text : ""));
}

int GetItemTextUtf8(Window* dialog, int id, char* buffer, int size) {
  if (!buffer || size <= 0)
    return 0;
  buffer[0] = 0;
  QByteArray b = GetText(dialog, id).toUtf8();
  // Cut only at the start of a character.
  int n = std::min<int>(int(b.size()), size - 1);
  // Steps back while the first byte left out is a continuation byte. "aé" is three bytes; with a
  // buffer of 3, n starts at 2, the byte at 2 is the second half of "é", so n drops to 1 and "a"
  // is stored.
  while (n > 0 && n < int(b.size()) && (uint8_t(b[n]) & 0xC0) == 0x80)
    n--;
  std::memcpy(buffer, b.constData(), size_t(n));
  buffer[n] = 0;
  return n;
}

void SetCheck(Window* dialog, int id, bool checked) {
  if (auto* b = ItemAs<QAbstractButton>(dialog, id)) {
    QSignalBlocker block(b);
    // Checking a radio button clears the others of its group by itself; only clearing one needs
    // the detour below.
    if (checked || !qobject_cast<QRadioButton*>(b)) {
      b->setChecked(checked);
    } else if (b->group()) {
      // An exclusive group cannot uncheck its checked button directly.
      b->group()->setExclusive(false);
      b->setChecked(false);
      // Exclusive again, now with no button checked until the next click or SetCheck.
      b->group()->setExclusive(true);
    } else {
      b->setChecked(false);
    }
  }
}

bool GetCheck(Window* dialog, int id) {
  auto* b = ItemAs<QAbstractButton>(dialog, id);
  return b && b->isChecked();
}

// Colours are 0xRRGGBB, so 0xFF0000 is red. The background shows only because autoFillBackground
// is switched on; a label otherwise lets its parent show through.
void SetItemColours(Window* dialog, int id, uint32_t text, uint32_t background) {
  Window* w = Item(dialog, id);
  if (!w || !w->widget)
    return;
  QPalette palette = w->widget->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(QRgb(background)));
  palette.setColor(QPalette::WindowText, QColor::fromRgb(QRgb(text)));
  w->widget->setAutoFillBackground(true);
  w->widget->setPalette(palette);
}

void EnableItem(Window* dialog, int id, bool enabled) {
  if (Window* w = Item(dialog, id))
    if (w->widget)
      w->widget->setEnabled(enabled);
}

void ShowItem(Window* dialog, int id, bool shown) {
  if (Window* w = Item(dialog, id))
    if (w->widget)
      w->widget->setVisible(shown);
}

void ListClear(Window* dialog, int id) {
  if (auto* c = ItemAs<QComboBox>(dialog, id)) {
    QSignalBlocker b(c);
    c->clear();
  } else if (auto* l = ItemAs<QListWidget>(dialog, id)) {
    QSignalBlocker b(l);
    l->clear();
  }
}

// Returns the new entry's index, or -1 when the identifier is neither a combo box nor a list.
int ListAdd(Window* dialog, int id, const char* text) {
  if (auto* c = ItemAs<QComboBox>(dialog, id)) {
    QSignalBlocker b(c);
    c->addItem(Latin(text));
    // Qt makes the first entry of an empty combo box current. Undoing that keeps "nothing
    // selected" true until ListSelect or the user picks one.
    if (c->count() == 1)
      c->setCurrentIndex(-1);
    return c->count() - 1;
  }
  if (auto* l = ItemAs<QListWidget>(dialog, id)) {
    QSignalBlocker b(l);
    l->addItem(Latin(text));
    return l->count() - 1;
  }
  return -1;
}

int ListCount(Window* dialog, int id) {
  if (auto* c = ItemAs<QComboBox>(dialog, id))
    return c->count();
  if (auto* l = ItemAs<QListWidget>(dialog, id))
    return l->count();
  return 0;
}

void ListSelect(Window* dialog, int id, int index) {
  if (auto* c = ItemAs<QComboBox>(dialog, id)) {
    QSignalBlocker b(c);
    // An index outside the list, such as the -1 from a failed ListFind, clears the selection.
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
  } else if (auto* l = ItemAs<QListWidget>(dialog, id)) {
    QSignalBlocker b(l);
    if (index >= 0 && index < l->count()) {
      l->setCurrentRow(index);
      l->item(index)->setSelected(true);
      l->scrollToItem(l->item(index));
    } else {
      // Selection and current row are separate in Qt, so both are reset.
      l->clearSelection();
      l->setCurrentRow(-1);
    }
  }
}

int ListSelection(Window* dialog, int id) {
  if (auto* c = ItemAs<QComboBox>(dialog, id))
    return c->currentIndex();
  if (auto* l = ItemAs<QListWidget>(dialog, id)) {
    // Goes by the selection, not the current row, since a row can be current without being
    // selected.
    auto sel = l->selectedItems();
    return sel.isEmpty() ? -1 : l->row(sel.first());
  }
  return -1;
}

int ListItemText(Window* dialog, int id, int index, char* buffer, int size) {
  if (buffer && size > 0)
    buffer[0] = 0;
  if (auto* c = ItemAs<QComboBox>(dialog, id))
    return index >= 0 && index < c->count() ? CopyOut(c->itemText(index), buffer, size) : 0;
  if (auto* l = ItemAs<QListWidget>(dialog, id))
    return index >= 0 && index < l->count() ? CopyOut(l->item(index)->text(), buffer, size) : 0;
  return 0;
}

// Compares whole entries without regard to case: "com1" finds "COM1" but not "COM10". The first
// match wins, and -1 means none.
int ListFind(Window* dialog, int id, const char* text) {
  const QString t = Latin(text);
  const int n = ListCount(dialog, id);
  for (int i = 0; i < n; i++) {
    char buf[512];
    ListItemText(dialog, id, i, buf, sizeof buf);
    if (QString::fromLatin1(buf).compare(t, Qt::CaseInsensitive) == 0)
      return i;
  }
  return -1;
}

static void ShowSpinBuddy(Window* spin) {
  if (spin->buddy && spin->buddy->widget)
    if (auto* e = qobject_cast<QLineEdit*>(spin->buddy->widget.data()))
      e->setText(QString::number(spin->position));
}

// Needs min no greater than max, as std::clamp requires. The present position is pulled into the
// new range.
void SetRange(Window* dialog, int id, int min, int max) {
  Window* w = Item(dialog, id);
  if (!w)
    return;
  w->rangeMin = min;
  w->rangeMax = max;
  if (auto* s = ItemAs<QSlider>(dialog, id)) {
    // Narrowing the range can move the slider's value; blocked, this sends no WM_HSCROLL.
    QSignalBlocker b(s);
    s->setRange(min, max);
    // Tick marks are shown up to a span of 20: 0 to 20 has them, 0 to 21 does not.
    s->setTickPosition(max - min <= 20 ? QSlider::TicksBelow : QSlider::NoTicks);
  }
  if (auto* p = ItemAs<QProgressBar>(dialog, id))
    p->setRange(min, max);
  w->position = std::clamp(w->position, min, max);
}

void SetPosition(Window* dialog, int id, int pos) {
  Window* w = Item(dialog, id);
  if (!w)
    return;
  if (auto* s = ItemAs<QSlider>(dialog, id)) {
    QSignalBlocker b(s);
    s->setValue(pos);
    // Read back because the slider limits the value to its own range. With its signals blocked,
    // the valueChanged handler does not store it.
    w->position = s->value();
    return;
  }
  w->position = std::clamp(pos, w->rangeMin, w->rangeMax);
  if (auto* p = ItemAs<QProgressBar>(dialog, id))
    p->setValue(w->position);
  if (w->controlKind == CtlSpin)
    ShowSpinBuddy(w);
}

// With a range of 0 to 100, a typed "250" gives 100, while an empty field or "abc" leaves the last
// position in force. The field's text is not corrected here.
int GetPosition(Window* dialog, int id) {
  Window* w = Item(dialog, id);
  if (!w)
    return 0;
  if (w->controlKind == CtlSpin && w->buddy && w->buddy->widget) {
    // The position follows what the field shows when it holds a number.
    if (auto* e = qobject_cast<QLineEdit*>(w->buddy->widget.data())) {
      bool ok = false;
      int v = e->text().trimmed().toInt(&ok);
      if (ok)
        w->position = std::clamp(v, w->rangeMin, w->rangeMax);
    }
  }
  return w->position;
}

// A button takes the same path as a real click, so a disabled one sends nothing. Any other
// identifier is sent as a plain command with code 0.
void ClickItem(Window* dialog, int id) {
  if (auto* b = ItemAs<QAbstractButton>(dialog, id)) {
    b->click();
    return;
  }
  // A menu item or a button of the frame.
  Notify(dialog, id, 0);
}

// Plays a user's choice: the selection is in place before the messages go out, so the procedure
// reads the new entry when it is called.
void ChooseListItem(Window* dialog, int id, int index) {
  if (auto* c = ItemAs<QComboBox>(dialog, id)) {
    {
      QSignalBlocker b(c);
      c->setCurrentIndex(index);
    }
    Notify(dialog, id, CBN_SELCHANGE);
    Notify(dialog, id, CBN_CLOSEUP);
  } else if (ItemAs<QListWidget>(dialog, id)) {
    ListSelect(dialog, id, index);
    Notify(dialog, id, CBN_SELCHANGE);
  }
}

void DropDownList(Window* dialog, int id) { Notify(dialog, id, CBN_DROPDOWN); }

void MoveSlider(Window* dialog, int id, int pos) {
  if (auto* s = ItemAs<QSlider>(dialog, id)) {
    // setValue emits nothing when the value is unchanged, so the message is sent by hand here;
    // otherwise the valueChanged handler sends it.
    if (s->value() == pos)
      SendMessage(dialog, WM_HSCROLL, uintptr_t(pos), id);
    else
      s->setValue(pos);  // notifies
  }
}

// Starts from GetPosition, so a number typed into the field is what gets stepped: "42" and a delta
// of 1 give 43. At the end of the range the value stays, but WM_VSCROLL is still sent.
void StepSpinner(Window* dialog, int id, int delta) {
  Window* w = Item(dialog, id);
  if (!w)
    return;
  int pos = GetPosition(dialog, id);
  pos = std::clamp(pos + delta, w->rangeMin, w->rangeMax);
  w->position = pos;
  ShowSpinBuddy(w);
  SendMessage(dialog, WM_VSCROLL, uintptr_t(pos), id);
}

void TypeText(Window* dialog, int id, const char* text) {
  SetItemText(dialog, id, text);
  // SetItemText is silent, so the change a typing user would cause has to be reported separately.
  Notify(dialog, id, EN_CHANGE);
}

// ---------------------------------------------------------------------------
// Menus.

void CheckMenuItem(Window* w, int id, bool checked) {
  if (!IsWindowAlive(w))
    return;
  // The same identifier may stand in several menus, so each live action under it is updated.
  auto range = w->actions.equal_range(id);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second) {
      // Made checkable only when a mark is wanted; clearing a plain command leaves it a plain
      // command.
      if (checked)
        it->second->setCheckable(true);
      it->second->setChecked(checked);
    }
}

void EnableMenuItem(Window* w, int id, bool enabled) {
  if (!IsWindowAlive(w))
    return;
  auto range = w->actions.equal_range(id);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second)
      it->second->setEnabled(enabled);
  // A command bar button with the same identifier follows the menu item.
  auto b = w->barButtons.find(id);
  if (b != w->barButtons.end() && b->second)
    b->second->setEnabled(enabled);
}

bool MenuItemChecked(Window* w, int id) {
  if (!IsWindowAlive(w))
    return false;
  auto it = w->actions.find(id);
  return it != w->actions.end() && it->second && it->second->isChecked();
}

bool MenuItemEnabled(Window* w, int id) {
  if (!IsWindowAlive(w))
    return false;
  auto it = w->actions.find(id);
  if (it != w->actions.end() && it->second)
    return it->second->isEnabled();
  auto b = w->barButtons.find(id);
  return b != w->barButtons.end() && b->second && b->second->isEnabled();
}

// Cuts one square from a row of pictures: with cells of 16, index 2 takes columns 32 to 47 and
// needs a strip at least 48 wide. A strip that did not load or a cell beyond its end gives an
// empty icon.
static QIcon StripIcon(const QImage& strip, int cell, int index) {
  if (strip.isNull() || index < 0 || (index + 1) * cell > strip.width())
    return QIcon();
  // ARGB32 gives each pixel the QRgb layout the loop writes through, with an alpha channel to
  // clear.
  QImage part = strip.copy(index * cell, 0, cell, std::min(cell, strip.height())).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < part.height(); y++) {
    QRgb* row = reinterpret_cast<QRgb*>(part.scanLine(y));
    for (int x = 0; x < part.width(); x++)
      if ((row[x] & 0xFFFFFF) == 0xFFFFFF)
        row[x] = 0;  // white is transparent
  }
  return QIcon(QPixmap::fromImage(part));
}

// Adds the bar at the bottom of the frame. The frame's layout has to be a QVBoxLayout, because the
// cast near the end does not check it.
void CreateCommandBar(Window* w, const CommandBarButton* buttons, int count, const char* stripPath, int cell) {
  if (!IsWindowAlive(w) || !w->frame)
    return;
  auto* bar = new QWidget(w->frame);
  bar->setAutoFillBackground(true);
  QPalette pal = bar->palette();
  pal.setColor(QPalette::Window, QColor(220, 220, 220));
  bar->setPalette(pal);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(1);
  QImage strip;
  if (stripPath)
    strip.load(QString::fromUtf8(stripPath));
  w->stripPath = stripPath ? stripPath : "";
  w->stripCell = cell;
  for (int i = 0; i < count; i++) {
    const CommandBarButton& b = buttons[i];
    auto* tb = new QToolButton(bar);
    // Pressing a button leaves the keyboard focus where it was, so the main window goes on
    // receiving its keys.
    tb->setFocusPolicy(Qt::NoFocus);
    tb->setAutoRaise(true);
    if (b.picture >= 0) {
      tb->setIcon(StripIcon(strip, cell, b.picture));
      tb->setIconSize(QSize(cell, cell));
    } else {
      tb->setText(Latin(b.tip));
    }
    tb->setToolTip(Latin(b.tip));
    const int id = b.id;
    // A button with a menu sends no command of its own; its menu entries post theirs to the
    // window.
    if (b.menu) {
      tb->setMenu(BuildQtMenu(w, b.menu, tb, true));
      tb->setPopupMode(QToolButton::InstantPopup);
    } else {
      QObject::connect(tb, &QToolButton::clicked, tb, [w, id]() { PostMessage(w, WM_COMMAND, uintptr_t(id), 0); });
    }
    // A hidden button is created all the same, so ShowCommandBarButton can bring it up later in
    // its place in the row.
    tb->setVisible(!b.hidden);
    w->barButtons[id] = tb;
    row->addWidget(tb);
  }
  row->addStretch(1);
  static_cast<QVBoxLayout*>(w->frame->layout())->addWidget(bar, 0);
  w->commandBar = bar;
}

void SetCommandBarMenu(Window* w, int buttonId, const MenuItem* menu) {
  if (!IsWindowAlive(w))
    return;
  auto it = w->barButtons.find(buttonId);
  if (it == w->barButtons.end() || !it->second)
    return;
  QMenu* old = it->second->menu();
  it->second->setMenu(BuildQtMenu(w, menu, it->second, true));
  // The old menu may be the one whose command is being handled, so its deletion is put off to the
  // event loop. The QPointers to its actions turn null then.
  if (old)
    old->deleteLater();
}

void ShowCommandBarButton(Window* w, int id, bool shown) {
  if (!IsWindowAlive(w))
    return;
  auto it = w->barButtons.find(id);
  if (it != w->barButtons.end() && it->second)
    it->second->setVisible(shown);
}

void SetCommandBarPressed(Window* w, int id, bool pressed) {
  if (!IsWindowAlive(w))
    return;
  auto it = w->barButtons.find(id);
  if (it != w->barButtons.end() && it->second) {
    // Only a checkable button can look pressed. From here on a click by the user toggles it too.
    it->second->setCheckable(true);
    it->second->setChecked(pressed);
  }
}

bool CommandBarButtonShown(Window* w, int id) {
  if (!IsWindowAlive(w))
    return false;
  auto it = w->barButtons.find(id);
  // isHidden asks about the button's own setting, so the answer holds even while the window is not
  // on the screen.
  return it != w->barButtons.end() && it->second && !it->second->isHidden();
}

int CommandBarHeight(Window* w) {
  return IsWindowAlive(w) && w->commandBar ? w->commandBar->sizeHint().height() : 0;
}

// Waits for a choice and returns its identifier, or 0 if the menu is dismissed. x and y are screen
// coordinates. The owner serves as parent only and is sent no command.
int TrackPopupMenu(Window* owner, const MenuItem* items, int x, int y) {
  if (popupMenuHook)
    return popupMenuHook(items, CountItems(items));
  InitUserInterface();
  if (EndRequested())
    return 0;
  ModalScope modal;
  QPointer<QMenu> menu = BuildQtMenu(nullptr, items, OwnerWidget(owner), false);
  QAction* chosen = menu->exec(QPoint(x, y));
  // The menu can be deleted along with its parent while it is open, and its actions with it, so
  // the action is read only if the menu is still there.
  int id = chosen && menu ? chosen->data().toInt() : 0;
  if (menu)
    menu->deleteLater();
  return id;
}

// ---------------------------------------------------------------------------
// Message boxes.

// Caption and text are single-byte text, or UTF-8 for programs that show the
// desktop's file names.
static bool ShowBox(Window* owner, int kind, const char* caption, const char* text, bool utf8) {
  // Once the program is told to end, nobody is there to answer: the message
  // goes to stderr and a question gets No.
  if (EndRequested()) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    // Kind 3 is the question, answered false for No; the other kinds report true, as if
    // acknowledged.
    return kind != 3;
  }
  if (messageBoxTestHook)
    return messageBoxTestHook(kind, caption, text);
  InitUserInterface();
  ModalScope modal;
  // On the heap: the owner may go while the box is up, taking the box with it.
  QPointer<QMessageBox> held = new QMessageBox(ModalParent(owner));
  QMessageBox& box = *held;
  auto shown = [utf8](const char* s) { return utf8 ? QString::fromUtf8(s ? s : "") : Latin(s); };
  box.setWindowTitle(shown(caption));
  box.setText(shown(text));
  switch (kind) {
    case 0: box.setIcon(QMessageBox::Critical); break;
    case 1: box.setIcon(QMessageBox::Warning); break;
    case 2: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::Question); break;
  }
  if (kind == 3) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // No is the default, so a stray Return does not confirm the question.
    box.setDefaultButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  // The hourglass gives way to the normal cursor while the box is up.
  const bool waiting = QApplication::overrideCursor() != nullptr;
  // Override cursors stack in Qt. The arrow is pushed only if one is in force, and the same flag
  // decides on the matching restore below.
  if (waiting)
    QApplication::setOverrideCursor(Qt::ArrowCursor);
  if (kind == 0) {
    box.raise();
    box.activateWindow();
  }
  if (messageBoxShownHook)
    QTimer::singleShot(0, &box, []() {
      if (messageBoxShownHook)
        messageBoxShownHook();
    });
  // Taken before exec(), which moves the focus to the box.
  const QPointer<QWidget> focusBefore(FocusBefore(owner));
  const int r = box.exec();
  // The held pointer is null if the box went with its parent, and deleting null does nothing. The
  // reference box must not be used after exec() for the same reason.
  delete held.data();
  if (waiting)
    QApplication::restoreOverrideCursor();
  GiveFocusBack(focusBefore);
  return kind == 3 ? r == QMessageBox::Yes : true;
}

bool ShowMessageBox(Window* owner, int kind, const char* caption, const char* text) {
  return ShowBox(owner, kind, caption, text, false);
}

bool ShowMessageBoxUtf8(Window* owner, int kind, const char* caption, const char* text) {
  return ShowBox(owner, kind, caption, text, true);
}

// ---------------------------------------------------------------------------
// The busy box.

namespace {
// The box belongs to the owner's widget and may be deleted with it, hence the QPointer. busyStatus
// is a plain pointer to a child of the box and may be used only while busyBox is not null.
QPointer<QDialog> busyBox;
QLabel* busyStatus = nullptr;
// Outlives the box: a cancelled job still reads true after the box has gone, until the next
// OpenBusyWindow resets it.
bool busyCancelled = false;
}  // namespace

// There is one box at a time, so an earlier one is closed first. It is not modal and has no loop
// of its own: the working code has to call UpdateBusyWindow regularly for the box to repaint and
// Cancel to be noticed.
void OpenBusyWindow(Window* owner, const char* message, bool cancelButton) {
  InitUserInterface();
  CloseBusyWindow();
  busyCancelled = false;
  auto* d = new QDialog(OwnerWidget(owner));
  d->setWindowTitle("Quillmere");
  auto* l = new QVBoxLayout(d);
  l->addWidget(new QLabel(Latin(message), d));
  busyStatus = new QLabel(d);
  l->addWidget(busyStatus);
  if (cancelButton) {
    auto* b = new QPushButton("Cancel", d);
    QObject::connect(b, &QPushButton::clicked, b, []() { busyCancelled = true; });
    l->addWidget(b);
  }
  d->setModal(false);
  d->show();
  busyBox = d;
  TakeInWindowEvents();
}

// Returns true when the work should stop. A null status keeps the text shown and only checks for
// that.
bool UpdateBusyWindow(const char* status) {
  if (!busyBox)
    return busyCancelled;
  if (status && busyStatus)
    busyStatus->setText(Latin(status));
  // Takes in a waiting click on Cancel, so the flag is read after this call.
  TakeInWindowEvents();
  return busyCancelled || QuitRequested() || EndRequested();
}

void CloseBusyWindow() {
  if (busyBox) {
    busyBox->hide();
    busyBox->deleteLater();
  }
  busyBox = nullptr;
  busyStatus = nullptr;
}

// ---------------------------------------------------------------------------
// File dialogs.

bool SaveFileDialog(Window* owner, const char* title, const char* folder, const char* name, const char* filter,
                    char* path, int size) {
  if (fileDialogTestHook)
    return fileDialogTestHook(true, path, size);
  InitUserInterface();
  if (EndRequested())
    return false;
  ModalScope modal;
  // Folder and name are joined as they are, so the folder has to end in a slash: "/tmp/" and
  // "a.txt" give "/tmp/a.txt".
  QString start = QString::fromUtf8(folder ? folder : "") + QString::fromUtf8(name ? name : "");
  QString chosen = QFileDialog::getSaveFileName(OwnerWidget(owner), Latin(title), start, Latin(filter));
  if (chosen.isEmpty())
    return false;
  QByteArray b = chosen.toUtf8();
  // A path that doesn't fit with its terminator is refused, not cut, as a shortened path would
  // name another file. Nine bytes need a size of 10; otherwise the buffer is left untouched and
  // the result is the same as for Cancel.
  if (b.size() >= size)
    return false;
  std::memcpy(path, b.constData(), size_t(b.size()) + 1);
  return true;
}

// The title and filter are single-byte text, while the folder and the returned path are UTF-8.
// False covers a cancelled dialog, a path too long for the buffer and a program that is ending.
bool OpenFileDialog(Window* owner, const char* title, const char* folder, const char* filter, char* path, int size) {
  if (fileDialogTestHook)
    return fileDialogTestHook(false, path, size);
  InitUserInterface();
  if (EndRequested())
    return false;
  ModalScope modal;
  QString chosen =
      QFileDialog::getOpenFileName(OwnerWidget(owner), Latin(title), QString::fromUtf8(folder ? folder : ""), Latin(filter));
  if (chosen.isEmpty())
    return false;
  QByteArray b = chosen.toUtf8();
  if (b.size() >= size)
    return false;
  // The extra byte is the terminator that QByteArray keeps after its data.
  std::memcpy(path, b.constData(), size_t(b.size()) + 1);
  return true;
}
