// Windows and the program's message queue over the Qt event loop.
#include "platform/ui/window.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QGestureEvent>
#include <QPinchGesture>
#include <QWheelEvent>
#include <QWindow>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/filesys.h"
#include "platform/ui/picture.h"
#include "platform/ui/window_qt.h"

namespace {

// QApplication keeps a reference to the argc it is given and goes on using argv, so both must live
// as long as the application. These statics serve when InitUserInterface is called without
// arguments.
int appArgc = 1;
char appName[] = "quillmere";
char* appArgvStore[2] = {appName, nullptr};
QApplication* application = nullptr;

// Messages in order of arrival. The Dispatcher and PumpMessages take from the front, while the pen
// functions, TapAndHold, KillTimer and FreeEndedWindows also remove entries from the middle. The
// code touches it on the user-interface thread; PostMessage hands over messages from other threads
// first.
std::deque<UiMessage> queue;
bool quitRequested = false;
int quitCode = 0;
// Number of DispatchBlock objects in existence. While it is above zero, Qt events are still
// processed and become queue entries, but the wake-up event delivers none of them.
int dispatchBlocked = 0;
// True from the posting of the wake-up event until the Dispatcher receives it, so a burst of
// messages costs one Qt event and not one each.
bool wakePending = false;
std::set<Window*> liveWindows;
std::map<std::string, WindowProc> classes;
Window* captureWindow = nullptr;
// A request to end from outside, and the modal loops still running.
bool endRequested = false;
bool endPosted = false;
Window* endWindow = nullptr;
// Number of ModalScope objects in existence. The WM_CLOSE of an end request is held back until it
// returns to zero, so the window is not asked to close under a loop that still runs on its behalf.
int modalDepth = 0;

// Orders by window and then by id, so two windows may use the same timer id without meeting each
// other's timer.
struct TimerKey {
  Window* window;
  uint32_t id;
  bool operator<(const TimerKey& o) const { return window != o.window ? window < o.window : id < o.id; }
};
std::map<TimerKey, QTimer*> timers;
// Timers whose WM_TIMER is still in the queue. A timer that fires again meanwhile adds nothing, so
// a slow handler faces one waiting tick and not a growing backlog.
std::set<TimerKey> timerQueued;

Window* hotKeyOwner[6] = {};
// The index is the hot-key id given to RegisterHotKey. These are the defaults; ReadHotKeyNames may
// replace single entries at start.
int hotKeyCodes[6] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9, Qt::Key_F10};

std::map<int, QImage> images;
// Ids start at 1 because LoadImageFile returns 0 for failure. They count upward and are not reused
// after FreeImage.
int nextImage = 1;

void Dispatch(const UiMessage& m);

// The object that receives the wake-up event of the program queue.
class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User)
      return QObject::event(e);
    // Cleared before delivery, so that a message queued by a handler posts a fresh wake-up event.
    // A nested loop inside that handler depends on this event. If dispatch is blocked, the
    // messages stay queued and the end of the last DispatchBlock wakes the queue again.
    wakePending = false;
    if (dispatchBlocked > 0)
      return true;
    // Deliver what is queued; a nested loop inside a handler keeps delivering.
    while (!queue.empty() && dispatchBlocked == 0) {
      // Copied and removed before the call, because the handler may run a nested loop or one of
      // the pen functions, which change the queue and would invalidate a reference into it.
      UiMessage m = queue.front();
      queue.pop_front();
      Dispatch(m);
    }
    return true;
  }
};
Dispatcher* dispatcher = nullptr;

// Before InitUserInterface there is no dispatcher; the flag then stays false, so a later call can
// still post the event. The posted event belongs to Qt, which deletes it.
void Wake() {
  if (!wakePending && dispatcher) {
    wakePending = true;
    QCoreApplication::postEvent(dispatcher, new QEvent(QEvent::User));
  }
}

void Enqueue(Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  queue.push_back(UiMessage{w, msg, wp, lp});
  Wake();
}

// The keys the program knows by a virtual-key number.
struct KeyName {
  int qtKey;
  int virtualKey;
};
// Both directions search from the top and take the first match, so order matters where several Qt
// keys share a number: VK_RETURN turns back into Key_Return, VK_TAB into Key_Tab and VK_ADD into
// Key_Plus. Moving the second spelling up would change the keys that PressKey sends.
const KeyName keyNames[] = {
    {Qt::Key_Left, VK_LEFT},     {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Up, VK_UP},
    {Qt::Key_Down, VK_DOWN},     {Qt::Key_Home, VK_HOME},     {Qt::Key_End, VK_END},
    {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},   {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Plus, VK_ADD},      {Qt::Key_Equal, VK_ADD},     {Qt::Key_Minus, VK_SUBTRACT},
};

// Looks in the table first, then computes the function keys, letters and digits from their offset:
// Qt::Key_F3 becomes VK_F1 + 2, and Qt::Key_C becomes 'C'. Zero means that the program has no
// number for the key.
int KeyToVirtual(int key) {
  for (const KeyName& k : keyNames)
    if (k.qtKey == key)
      return k.virtualKey;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return VK_F1 + (key - Qt::Key_F1);
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return '0' + (key - Qt::Key_0);
  return 0;
}

// The reverse of KeyToVirtual, with the same ranges; 0 means no Qt key is known, and PressKey then
// refuses.
int VirtualToKey(int vk) {
  for (const KeyName& k : keyNames)
    if (k.virtualKey == vk)
      return k.qtKey;
  if (vk >= VK_F1 && vk < VK_F1 + 24)
    return Qt::Key_F1 + (vk - VK_F1);
  if (vk >= 'A' && vk <= 'Z')
    return Qt::Key_A + (vk - 'A');
  if (vk >= '0' && vk <= '9')
    return Qt::Key_0 + (vk - '0');
  return 0;
}

// Takes the hardware-button keys wherever the focus is, while a button is taken.
class HotKeyFilter : public QObject {
 public:
  // Installed on the application, so it sees a key press before the focused widget does. Returning
  // true swallows the press, and the owner gets WM_HOTKEY instead. Keys without an owner and
  // auto-repeated presses go on as ordinary input.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      for (int i = 0; i < 6; i++) {
        if (hotKeyOwner[i] && k->key() == hotKeyCodes[i] && !k->isAutoRepeat()) {
          Enqueue(hotKeyOwner[i], WM_HOTKEY, uintptr_t(i), MakeLParam(0x0008, VK_APP1 + i));
          return true;
        }
      }
    }
    return QObject::eventFilter(o, e);
  }
};

// The variable holds a comma-separated list in which the position selects the hot key. An empty
// entry keeps its default: "F1,,F3" changes keys 0 and 2 and leaves key 1 on F6. Entries after the
// sixth are ignored.
void ReadHotKeyNames() {
  const char* env = std::getenv("QUILLMERE_BUTTON_KEYS");
  if (!env || !*env)
    return;
  QStringList names = QString::fromUtf8(env).split(',');
  for (int i = 0; i < 6 && i < names.size(); i++) {
    QKeySequence seq(names[i].trimmed());
    if (seq.count() > 0)
      hotKeyCodes[i] = seq[0].key();
  }
}

}  // namespace

// Widget pixels per program pixel, read from the environment at the first call and fixed from then
// on; 0 marks "not read yet". The clamp gives 1 for text that is not a number and 8 for "12", so
// divisions by the scale cannot meet zero.
int ScaleOf() {
  static int scale = 0;
  if (scale == 0) {
    const char* env = std::getenv("QUILLMERE_SCALE");
    scale = env ? std::clamp(std::atoi(env), 1, 8) : 1;
  }
  return scale;
}

// ---------------------------------------------------------------------------
// The canvas widget of custom windows and of the main window's client area.

struct UiCanvas {
  QPainter* painter;
};

namespace {

// Turns Qt events into messages in program pixels. Pointer and key input goes through the queue
// and obeys DispatchBlock, whereas painting, focus and size changes call the window procedure
// directly, at the moment Qt reports them.
class CanvasWidget : public QWidget {
 public:
  Window* window;
  explicit CanvasWidget(Window* w, QWidget* parent) : QWidget(parent), window(w) {
    // Tells Qt not to clear the widget before paintEvent. In return paintEvent must cover the
    // whole area, which the WM_ERASEBKGND answer or the white fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!window || !window->alive)
      return;
    QPainter painter(this);
    const int s = ScaleOf();
    painter.scale(s, s);
    UiCanvas canvas{&painter};
    const QRect r = e->rect();
    // Converts the damaged area to program pixels, rounding outward. QRect's right and bottom are
    // inclusive, UiRect's exclusive: at scale 2, columns 3 to 7 give left 3 / 2 = 1 and right (7 +
    // 2) / 2 = 4, which covers columns 2 to 7.
    UiPaint paint{&canvas, {r.left() / s, r.top() / s, (r.right() + s) / s, (r.bottom() + s) / s}};
    // Cleared before the procedure runs, so that an InvalidateWindow made while painting leaves
    // the flag set and is not lost.
    window->invalid = false;
    // A non-zero answer means the procedure has painted the background itself; with 0, or without
    // a procedure, the damaged area is filled white.
    intptr_t erased = window->proc ? window->proc(window, WM_ERASEBKGND, 0, intptr_t(&canvas)) : 0;
    if (!erased)
      painter.fillRect(QRect(paint.rect.left, paint.rect.top, paint.rect.right - paint.rect.left,
                             paint.rect.bottom - paint.rect.top),
                       Qt::white);
    if (window->proc)
      window->proc(window, WM_PAINT, 0, intptr_t(&paint));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton)
      return;
    // Focus is taken before the press is queued. WM_SETFOCUS is a direct call, so the procedure
    // has it before it sees WM_LBUTTONDOWN.
    if (!hasFocus())
      setFocus(Qt::MouseFocusReason);
    const int s = ScaleOf();
    Enqueue(window, WM_LBUTTONDOWN, 1, MakeLParam(int(e->position().x()) / s, int(e->position().y()) / s));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton))
      return;
    const int s = ScaleOf();
    // Moves of a window that captured the pen may lie outside it.
    Enqueue(window, WM_MOUSEMOVE, 1, MakeLParam(int(e->position().x()) / s, int(e->position().y()) / s));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton)
      return;
    const int s = ScaleOf();
    Enqueue(window, WM_LBUTTONUP, 0, MakeLParam(int(e->position().x()) / s, int(e->position().y()) / s));
  }
  void wheelEvent(QWheelEvent* e) override {
    // Whole steps only; a touchpad's small turns add up.
    wheelTurn += e->angleDelta().y();
    // The division truncates toward zero and the remainder keeps its sign. Two turns of half a
    // step thus give nothing and then one step, and a turn back first uses up what is left over.
    const int steps = wheelTurn / kWheelStep;
    wheelTurn -= steps * kWheelStep;
    if (steps != 0) {
      const int s = ScaleOf();
      Enqueue(window, WM_MOUSEWHEEL, MakeWParam(0, steps * kWheelStep),
              MakeLParam(int(e->position().x()) / s, int(e->position().y()) / s));
    }
    e->accept();
  }
  // A pinch: one wheel step each time the fingers' distance doubles or halves
  // since the last step.
  bool Pinch(QGestureEvent* g) {
    auto* pinch = static_cast<QPinchGesture*>(g->gesture(Qt::PinchGesture));
    if (!pinch)
      return false;
    // The total scale factor counts from the start of the gesture, so the reference goes back to 1
    // for each new pinch. Otherwise the base of the last pinch would distort the first steps.
    if (pinch->state() == Qt::GestureStarted || pinchStarts)
      pinchBase = 1.0;
    pinchStarts = false;
    const qreal total = pinch->totalScaleFactor();
    int steps = 0;
    // With base 1 and a total of 4.5 the base doubles twice, to 4, giving two steps. If the total
    // then falls to 1.9, the second loop halves the base to 2 and gives one step back. The limit
    // of 8 also ends the halving when the total is 0.
    while (pinchBase > 0 && total >= pinchBase * 2.0 && steps < 8) {
      pinchBase *= 2.0;
      steps++;
    }
    while (pinchBase > 0 && total <= pinchBase * 0.5 && steps > -8) {
      pinchBase *= 0.5;
      steps--;
    }
    if (steps != 0) {
      // The gesture reports its centre in screen coordinates, while the message carries program
      // pixels relative to this canvas.
      const QPointF at = mapFromGlobal(pinch->centerPoint());
      const int s = ScaleOf();
      Enqueue(window, WM_MOUSEWHEEL, MakeWParam(0, steps * kWheelStep), MakeLParam(int(at.x()) / s, int(at.y()) / s));
    }
    g->accept(pinch);
    return true;
  }
  // Tab must be caught here because QWidget::event uses it to move the focus and may not call
  // keyPressEvent at all. Shift-Tab arrives as Key_Backtab and is queued as VK_TAB too.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Gesture && Pinch(static_cast<QGestureEvent*>(e)))
      return true;
    // Tab and shift-Tab move the focus between a dialog's controls before the
    // key handler sees them, unless the control asks for Tab itself.
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
          !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && InDialog() &&
          (DialogCode(VK_TAB) & (DLGC_WANTTAB | DLGC_WANTALLKEYS))) {
        Enqueue(window, WM_KEYDOWN, VK_TAB, 0);
        return true;
      }
    }
    return QWidget::event(e);
  }
  int wheelTurn = 0;
  qreal pinchBase = 1.0;

 public:
  bool pinchStarts = false;  // simulated input: the next report begins a pinch

 protected:
  // The order of the tests matters. Keys without a number go to Qt's own handling, F1 becomes
  // WM_HELP even inside a dialog, and only then may the dialog claim the key. What remains is
  // queued as WM_KEYDOWN.
  void keyPressEvent(QKeyEvent* e) override {
    const int vk = KeyToVirtual(e->key());
    if (vk == 0) {
      QWidget::keyPressEvent(e);
      return;
    }
    if (vk == VK_F1) {
      Enqueue(window, WM_HELP, 0, 0);
      return;
    }
    if (InDialog() && !WantsKey(vk)) {
      e->ignore();  // on to the dialog: Escape cancels, Return presses the default button
      return;
    }
    Enqueue(window, WM_KEYDOWN, uintptr_t(vk), 0);
  }
  void focusInEvent(QFocusEvent*) override {
    if (window && window->alive && window->proc)
      window->proc(window, WM_SETFOCUS, 0, 0);
  }
  void focusOutEvent(QFocusEvent*) override {
    if (window && window->alive && window->proc)
      window->proc(window, WM_KILLFOCUS, 0, 0);
  }
  void resizeEvent(QResizeEvent*) override {
    // Must come before GetClientSize, which subtracts the width the bar has at that moment.
    LayOutScrollBar();
    // Until `created` is set the procedure may not have finished WM_CREATE, so resizes made while
    // the window is being built send no WM_SIZE.
    if (window && window->alive && window->created && window->proc) {
      int32_t w, h;
      GetClientSize(window, w, h);
      window->proc(window, WM_SIZE, 0, MakeLParam(w, h));
    }
  }

 public:
  // Whether the window is a control of a dialog (the dialog then owns Escape,
  // Return, Tab and the arrow keys unless the control asks for them).
  bool InDialog() const {
    return window && window->alive && window->parent && IsWindowAlive(window->parent) &&
           window->parent->kind == KindDialog;
  }
  // The control's answer to the dialog-code question for a key.
  intptr_t DialogCode(int vk) const {
    return window && window->alive && window->proc ? window->proc(window, WM_GETDLGCODE, uintptr_t(vk), 0) : 0;
  }
  // Asks the procedure through WM_GETDLGCODE. Return and Escape need DLGC_WANTALLKEYS, while Tab
  // and the arrows also accept their own bit. Keys outside the list are not claimed by dialogs and
  // always go to the control.
  bool WantsKey(int vk) const {
    const intptr_t code = DialogCode(vk);
    switch (vk) {
      case VK_ESCAPE:
      case VK_RETURN:
        return code & DLGC_WANTALLKEYS;
      case VK_TAB:
        return code & (DLGC_WANTTAB | DLGC_WANTALLKEYS);
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN:
        return code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS);
      default:
        return true;
    }
  }
  // Keeps the bar at the right edge over the full height. It lies on top of the canvas, which does
  // not shrink; GetClientSize takes its width off instead.
  void LayOutScrollBar() {
    if (!window || !window->scrollBar)
      return;
    const int bw = window->scrollBar->sizeHint().width();
    window->scrollBar->setGeometry(width() - bw, 0, bw, height());
  }
};

// The frame of a top-level window: the client area and, below it, the command bar.
class FrameWidget : public QWidget {
 public:
  Window* window;
  explicit FrameWidget(Window* w) : QWidget(nullptr), window(w) {}

 protected:
  // A close by the user becomes a WM_CLOSE in the queue and Qt's own close is refused, so the
  // procedure decides. Once the record has ended, the close goes through.
  void closeEvent(QCloseEvent* e) override {
    if (window && window->alive) {
      e->ignore();
      Enqueue(window, WM_CLOSE, 0, 0);
    }
  }
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange && window && window->alive && window->proc)
      window->proc(window, WM_ACTIVATE, isActiveWindow() ? 1 : 0, 0);
    QWidget::changeEvent(e);
  }
};

void DefaultHandling(Window* w, uint32_t msg) {
  if (msg == WM_CLOSE)
    DestroyWindow(w);
}

void Dispatch(const UiMessage& m) {
  if (m.message == WM_QUIT) {
    quitRequested = true;
    return;
  }
  // Done before the check for a live window and before the handler runs: the timer may queue its
  // next tick while the handler still works, and a tick for an ended window does not leave its key
  // behind.
  if (m.message == WM_TIMER)
    timerQueued.erase(TimerKey{m.window, uint32_t(m.wParam)});
  if (!m.window || !liveWindows.count(m.window) || !m.window->alive)
    return;
  SendMessage(m.window, m.message, m.wParam, m.lParam);
}

}  // namespace

// ---------------------------------------------------------------------------

void InitUserInterface(int argc, char** argv) {
  if (application)
    return;
  // An application object made by someone else is adopted and not created twice, since Qt allows
  // one per process.
  if (QApplication::instance()) {
    application = qobject_cast<QApplication*>(QApplication::instance());
  } else {
    if (argc > 0 && argv) {
      // Static because QApplication stores a reference to it; the parameter argc ends with this
      // function.
      static int keptArgc;
      keptArgc = argc;
      application = new QApplication(keptArgc, argv);
    } else {
      application = new QApplication(appArgc, appArgvStore);
    }
  }
  // The end of the program comes through WM_QUIT. Without this, closing the last window would make
  // Qt quit by itself.
  QApplication::setQuitOnLastWindowClosed(false);
  dispatcher = new Dispatcher;
  ReadHotKeyNames();
  application->installEventFilter(new HotKeyFilter);
}

bool UserInterfaceReady() { return application != nullptr; }

// Registering a name again replaces the procedure for windows made later. Existing windows keep
// the pointer copied into their record.
bool RegisterWindowClass(const char* className, WindowProc proc) {
  classes[className] = proc;
  return true;
}

bool WindowClassRegistered(const char* className) { return classes.count(className) > 0; }

namespace {
// Records of ended windows, oldest first. They are kept for a while so that a
// stale pointer does not meet a new window at the same address at once.
struct EndedWindows : std::deque<Window*> {
  ~EndedWindows() {
    for (Window* w : *this)
      delete w;
  }
};
EndedWindows endedWindows;
constexpr size_t kEndedWindowsKept = 256;
size_t windowRecords = 0;

// Goes through the records at most once, oldest first, until 256 remain; `n` stops the loop when
// the rest still have widgets. With 258 records whose two oldest have widgets, those two move to
// the back and the next two are deleted.
void FreeEndedWindows() {
  for (size_t n = endedWindows.size(); n > 0 && endedWindows.size() > kEndedWindowsKept; n--) {
    Window* w = endedWindows.front();
    endedWindows.pop_front();
    if (w->widget || w->frame) {
      endedWindows.push_back(w);  // a widget still points to it: later
      continue;
    }
    // Waiting messages must go before the record does. A new window could be allocated at the same
    // address and would then receive them.
    queue.erase(std::remove_if(queue.begin(), queue.end(), [w](const UiMessage& m) { return m.window == w; }),
                queue.end());
    delete w;
    windowRecords--;
  }
}
}  // namespace

// Adds the record to the live set, without which IsWindowAlive is false and no message is
// delivered. ForgetWindowRecord is the counterpart.
Window* NewWindowRecord(WindowKind kind) {
  Window* w = new Window;
  windowRecords++;
  w->kind = kind;
  liveWindows.insert(w);
  return w;
}

size_t WindowRecordCount() { return windowRecords; }

// Ends a record but does not free it. Erasing it from the live set first makes a second call do
// nothing. Timers, hot keys and the capture are given up here because each of them holds the bare
// pointer.
void ForgetWindowRecord(Window* w) {
  if (!w || !liveWindows.erase(w))
    return;
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->first.window == w) {
      it->second->stop();
      it->second->deleteLater();
      it = timers.erase(it);
    } else {
      ++it;
    }
  }
  for (int i = 0; i < 6; i++)
    if (hotKeyOwner[i] == w)
      hotKeyOwner[i] = nullptr;
  if (captureWindow == w)
    captureWindow = nullptr;
  // Messages queued for it are dropped when they come up.
  w->alive = false;
  endedWindows.push_back(w);
  FreeEndedWindows();
}

// Chooses the parent for boxes and dialogs. An unknown or ended owner falls back to the active
// window, and a control without a frame gives the top-level widget it sits in.
QWidget* OwnerWidget(Window* owner) {
  if (!owner || !liveWindows.count(owner))
    return QApplication::activeWindow();
  if (owner->frame)
    return owner->frame;
  return owner->widget ? owner->widget->window() : nullptr;
}

// Keeps a window's frame on the inside of its owner's frame: placed there when
// shown and again whenever the owner moves or changes size (a window manager
// places the owner only after it is shown, and may move it later).
class OverOwner : public QObject {
 public:
  QPointer<QWidget> owned;
  Window* owner;
  // The followed frame is also the QObject parent, so this object is deleted with it and Qt drops
  // the event filter on the owner's frame. The owner can end earlier, hence the check in Place.
  OverOwner(QWidget* o, Window* ownerWindow) : QObject(o), owned(o), owner(ownerWindow) {}
  void Place() {
    if (!owned || !IsWindowAlive(owner) || !owner->widget || !owner->frame)
      return;
    const QWidget* inside = owner->frame;
    const QSize size = inside->size();
    // Size and position are set only when they differ, which avoids needless requests to the
    // window manager. The fixed size keeps the user from resizing the window away from its owner.
    if (owned->size() != size)
      owned->setFixedSize(size);
    const QPoint at = inside->mapToGlobal(QPoint(0, 0));
    if (owned->pos() != at)
      owned->move(at);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (IsWindowAlive(owner) && o == owner->frame.data() &&
        (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show))
      Place();
    // False lets the owner's frame handle its move, resize or show as usual.
    return false;
  }
};

// Builds frame, layout and canvas, sends WM_CREATE and then shows the window. Null means the class
// is not registered. With a live owner that has a frame, size and position come from that frame
// and `width` and `height` are ignored.
static Window* MakeTopWindow(const char* className, const char* title, int width, int height, uint32_t flags,
                             Window* owner) {
  InitUserInterface();
  auto it = classes.find(className);
  if (it == classes.end())
    return nullptr;
  Window* w = NewWindowRecord(KindTop);
  w->proc = it->second;
  w->className = className;
  QWidget* ownerFrame = IsWindowAlive(owner) && owner->frame ? owner->frame.data() : nullptr;
  auto* frame = new FrameWidget(w);
  frame->setWindowTitle(QString::fromLatin1(title));
  // An owned window is the owner's transient: the window manager keeps it
  // above the owner, also above a full-screen one.
  Qt::WindowFlags windowFlags = Qt::Window;
  if (flags & kWindowFrameless)
    windowFlags |= Qt::FramelessWindowHint;
  if (ownerFrame)
    frame->setParent(ownerFrame, windowFlags);
  else if (flags & kWindowFrameless)
    frame->setWindowFlags(windowFlags);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* canvas = new CanvasWidget(w, frame);
  canvas->setMinimumSize(32, 32);
  // Touch events and the grabbed gesture go together: without them Qt does not report a pinch on a
  // touch screen to CanvasWidget::event.
  canvas->setAttribute(Qt::WA_AcceptTouchEvents);
  canvas->grabGesture(Qt::PinchGesture);
  layout->addWidget(canvas, 1);
  w->frame = frame;
  w->widget = canvas;
  const int s = ScaleOf();
  OverOwner* follow = nullptr;
  if (ownerFrame) {
    follow = new OverOwner(frame, owner);
    follow->Place();
    ownerFrame->installEventFilter(follow);
  } else {
    frame->resize(width * s, height * s);
    if (flags & kWindowFrameless)
      frame->setFixedSize(width * s, height * s);
  }
  // By now the record has its frame and canvas, so the handler can call the other window functions
  // on it. The window is not visible yet.
  w->proc(w, WM_CREATE, 0, 0);
  w->created = true;
  if (flags & kWindowFullScreen)
    frame->showFullScreen();
  else
    frame->show();
  // Repeated after showing, because the window manager may have put the frame somewhere else.
  if (follow)
    follow->Place();
  if (ownerFrame) {
    frame->raise();
    frame->activateWindow();
  }
  canvas->setFocus(Qt::OtherFocusReason);
  return w;
}

Window* CreateTopWindow(const char* className, const char* title, int width, int height, uint32_t flags) {
  return MakeTopWindow(className, title, width, height, flags, nullptr);
}

// Waits up to a second for the owner to appear, since its place on the screen is settled only
// then. Without a usable top-level owner it makes an independent window of 240 by 320.
Window* CreateWindowOver(const char* className, const char* title, Window* owner, uint32_t flags) {
  if (!IsWindowAlive(owner) || owner->kind != KindTop || !owner->frame)
    return MakeTopWindow(className, title, 240, 320, flags, nullptr);
  WaitUntilShown(owner, 1000);
  return MakeTopWindow(className, title, 0, 0, flags, owner);
}

bool WaitUntilShown(Window* w, int milliseconds) {
  if (!IsWindowAlive(w) || !w->frame)
    return false;
  QElapsedTimer clock;
  clock.start();
  // True also when the window has ended or is hidden, so the wait does not run to its limit for
  // something that cannot appear. The final return tells this apart from a window that is really
  // exposed.
  auto shown = [w]() {
    if (!IsWindowAlive(w) || !w->frame || !w->frame->isVisible())
      return true;  // nothing to wait for
    QWindow* handle = w->frame->windowHandle();
    return handle && handle->isExposed();
  };
  while (!shown() && clock.elapsed() < milliseconds) {
    // Events are processed so that the window can appear, but the program's queued messages wait,
    // so their handlers do not run in the middle of the caller's work.
    DispatchBlock block;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return IsWindowAlive(w) && w->frame && w->frame->windowHandle() && w->frame->windowHandle()->isExposed();
}

// The record of a window of a registered custom class; null for an unknown class.
static Window* NewCustomRecord(const char* className, Window* parent, int id) {
  auto it = classes.find(className);
  if (it == classes.end())
    return nullptr;
  Window* w = NewWindowRecord(KindCustom);
  w->proc = it->second;
  w->className = className;
  w->parent = parent;
  w->id = id;
  return w;
}

// Position and size are in program pixels relative to the parent's canvas, or to its frame if it
// has no canvas. Unlike CreateCustomControl, this places and shows the window itself.
Window* CreateChildWindow(const char* className, Window* parent, int id, int x, int y, int width, int height) {
  InitUserInterface();
  Window* w = NewCustomRecord(className, parent, id);
  if (!w)
    return nullptr;
  QWidget* parentWidget = parent ? (parent->widget ? parent->widget.data() : parent->frame.data()) : nullptr;
  auto* canvas = new CanvasWidget(w, parentWidget);
  const int s = ScaleOf();
  canvas->setGeometry(x * s, y * s, width * s, height * s);
  w->widget = canvas;
  w->proc(w, WM_CREATE, 0, 0);
  w->created = true;
  canvas->show();
  return w;
}

Window* CreateCustomControl(const char* className, Window* parentWindow, QWidget* parentWidget, int id, int width,
                            int height) {
  Window* w = NewCustomRecord(className, parentWindow, id);
  if (!w)
    return nullptr;
  auto* canvas = new CanvasWidget(w, parentWidget);
  const int s = ScaleOf();
  // Given as a minimum, so a layout may enlarge the control but not squeeze it. Placing and
  // showing it is left to the caller.
  canvas->setMinimumSize(width * s, height * s);
  canvas->resize(width * s, height * s);
  w->widget = canvas;
  w->proc(w, WM_CREATE, 0, 0);
  w->created = true;
  return w;
}

// WM_DESTROY comes while the record is still alive, so the handler can use the window for the last
// time. The widgets go through deleteLater because this may run inside one of their own event
// handlers. Windows of other kinds keep their widget.
void DestroyWindow(Window* w) {
  if (!w || !liveWindows.count(w) || !w->alive)
    return;
  if (w->proc)
    w->proc(w, WM_DESTROY, 0, 0);
  ForgetWindowRecord(w);
  if (w->frame && w->kind == KindTop) {
    w->frame->hide();
    w->frame->deleteLater();
  } else if (w->widget && w->kind == KindCustom) {
    w->widget->hide();
    w->widget->deleteLater();
  }
}

// The pointer is looked up in the live set before it is followed, so a stale pointer can be tested
// without reading its memory.
bool IsWindowAlive(Window* w) { return w && liveWindows.count(w) && w->alive; }

void ShowWindow(Window* w, bool shown) {
  if (!IsWindowAlive(w))
    return;
  QWidget* q = w->frame ? w->frame.data() : w->widget.data();
  if (q)
    q->setVisible(shown);
}

// These accessors test for null and not for life, so `w` must be null or a record that still
// exists. The data stays the caller's and is not freed here.
void SetWindowData(Window* w, void* data) {
  if (w)
    w->data = data;
}
void* GetWindowData(Window* w) { return w ? w->data : nullptr; }
Window* GetParentWindow(Window* w) { return w ? w->parent : nullptr; }
int GetControlId(Window* w) { return w ? w->id : 0; }

void SetWindowTitle(Window* w, const char* title) {
  if (IsWindowAlive(w) && w->frame)
    w->frame->setWindowTitle(QString::fromLatin1(title));
}

void GetClientSize(Window* w, int32_t& width, int32_t& height) {
  width = height = 0;
  if (!IsWindowAlive(w) || !w->widget)
    return;
  const int s = ScaleOf();
  int wd = w->widget->width();
  // isHidden and not isVisible: a bar that will appear together with its window already counts.
  // With a canvas of 480 pixels, a bar of 16 and scale 2, the client width is 464 / 2 = 232.
  if (w->scrollBar && !w->scrollBar->isHidden())
    wd -= w->scrollBar->width();
  width = wd / s;
  height = w->widget->height() / s;
}

// The size comes in program pixels but the corner in screen pixels, the unit that MoveWindowTo
// expects.
void GetFrameInside(Window* w, int32_t& width, int32_t& height, UiPoint& screen) {
  width = height = 0;
  screen = UiPoint{0, 0};
  if (!IsWindowAlive(w) || w->kind != KindTop || !w->frame)
    return;
  const int s = ScaleOf();
  width = w->frame->width() / s;
  height = w->frame->height() / s;
  const QPoint g = w->frame->mapToGlobal(QPoint(0, 0));
  screen = UiPoint{g.x(), g.y()};
}

void ResizeWindow(Window* w, int32_t width, int32_t height) {
  if (!IsWindowAlive(w))
    return;
  const int s = ScaleOf();
  if (w->kind == KindTop && w->frame) {
    // What the frame holds besides the canvas keeps its height. With a frame of 340 and a canvas
    // of 320 at scale 1, asking for a height of 200 makes the frame 220 high.
    const int extra = w->frame->height() - w->widget->height();
    w->frame->resize(width * s, height * s + extra);
  } else if (w->widget) {
    w->widget->resize(width * s, height * s);
  }
}

void MoveWindowTo(Window* w, UiPoint screen) {
  if (!IsWindowAlive(w) || !w->frame || w->kind != KindTop)
    return;
  // The frame's own decoration lies outside the client area.
  const QPoint clientOffset = w->widget ? w->widget->mapTo(w->frame, QPoint(0, 0)) : QPoint(0, 0);
  w->frame->move(screen.x - clientOffset.x(), screen.y - clientOffset.y());
}

// Takes program pixels and returns screen pixels. For an ended window the point comes back
// unchanged.
UiPoint ClientToScreen(Window* w, UiPoint p) {
  if (!IsWindowAlive(w) || !w->widget)
    return p;
  const int s = ScaleOf();
  QPoint g = w->widget->mapToGlobal(QPoint(p.x * s, p.y * s));
  return UiPoint{g.x(), g.y()};
}

// Asks Qt for a later paint; several requests before it are merged. The `invalid` flag stays set
// until paintEvent begins.
void InvalidateWindow(Window* w, const UiRect* r, bool) {
  if (!IsWindowAlive(w) || !w->widget)
    return;
  w->invalid = true;
  const int s = ScaleOf();
  if (r)
    w->widget->update(QRect(r->left * s, r->top * s, (r->right - r->left) * s, (r->bottom - r->top) * s));
  else
    w->widget->update();
}

// A window that is not visible gets no paint event to clear its flag, so it is reported as having
// nothing to paint.
bool HasInvalidRegion(Window* w) {
  if (!IsWindowAlive(w) || !w->widget || !w->widget->isVisible())
    return false;
  return w->invalid;
}

// Unlike InvalidateWindow, this paints before it returns, so the procedure gets its paint messages
// inside this call.
void RepaintNow(Window* w, const UiRect* r) {
  if (!IsWindowAlive(w) || !w->widget)
    return;
  const int s = ScaleOf();
  if (r)
    w->widget->repaint(QRect(r->left * s, r->top * s, (r->right - r->left) * s, (r->bottom - r->top) * s));
  else
    w->widget->repaint();
}

void SetFocusTo(Window* w) {
  if (IsWindowAlive(w) && w->widget)
    w->widget->setFocus(Qt::OtherFocusReason);
}

void ActivateWindow(Window* w) {
  if (!IsWindowAlive(w) || !w->widget)
    return;
  QWidget* top = w->widget->window();
  if (top && top->isVisible()) {
    top->raise();
    top->activateWindow();
  }
  w->widget->setFocus(Qt::ActiveWindowFocusReason);
}

bool HasFocus(Window* w) { return IsWindowAlive(w) && w->widget && w->widget->hasFocus(); }

Window* FocusWindow() {
  QWidget* f = QApplication::focusWidget();
  for (Window* w : liveWindows)
    if (w->alive && w->widget == f)
      return w;
  return nullptr;
}

// The window system keeps sending a pressed pen's moves to the widget it went
// down on, so capturing only records the window.
void SetCapture(Window* w) { captureWindow = IsWindowAlive(w) ? w : nullptr; }

void ReleaseCapture() { captureWindow = nullptr; }

Window* CaptureWindow() { return IsWindowAlive(captureWindow) ? captureWindow : nullptr; }

// Asks the window system for the present state and not for that of the last processed event.
// Control and Shift are the keys it can answer for; others give false.
bool KeyIsDown(int vk) {
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  if (vk == VK_CONTROL)
    return m & Qt::ControlModifier;
  if (vk == VK_SHIFT)
    return m & Qt::ShiftModifier;
  return false;
}

// Simulates a key on the focused widget, else on the open modal dialog, else on the active window.
// The events are handled inside the call, but a canvas only queues WM_KEYDOWN, which the procedure
// sees at the next dispatch.
bool PressKey(int vk, bool shift) {
  const int key = VirtualToKey(vk);
  QWidget* target = QApplication::focusWidget();
  if (!target)
    target = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
  if (key == 0 || !target)
    return false;
  const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
  // Qt reports Shift-Tab as Key_Backtab, so the simulated key must use that code for the focus to
  // move backward.
  const int sent = shift && key == Qt::Key_Tab ? int(Qt::Key_Backtab) : key;
  // The press may delete its target, for instance by closing a dialog; the release is then left
  // out.
  QPointer<QWidget> keep(target);
  QKeyEvent press(QEvent::KeyPress, sent, mods);
  QApplication::sendEvent(target, &press);
  if (keep) {
    QKeyEvent release(QEvent::KeyRelease, sent, mods);
    QApplication::sendEvent(keep.data(), &release);
  }
  return true;
}

bool TurnWheel(Window* w, int x, int y, int steps) {
  if (!IsWindowAlive(w) || !w->widget)
    return false;
  const int s = ScaleOf();
  const QPointF at(x * s, y * s);
  QWheelEvent wheel(at, w->widget->mapToGlobal(at), QPoint(), QPoint(0, steps * kWheelStep), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w->widget, &wheel);
  return true;
}

// Limited to top windows: their widget is made as a CanvasWidget in MakeTopWindow, which the cast
// relies on. `totalScale` counts from the start of the pinch, not from the last call.
bool PinchWindow(Window* w, int x, int y, double totalScale, bool begins) {
  if (!IsWindowAlive(w) || !w->widget || w->kind != KindTop)
    return false;
  auto* canvas = static_cast<CanvasWidget*>(w->widget.data());
  const int s = ScaleOf();
  QPinchGesture pinch;
  pinch.setTotalScaleFactor(totalScale);
  pinch.setCenterPoint(canvas->mapToGlobal(QPointF(x * s, y * s)));
  // The state of a hand-made QPinchGesture cannot be set to "started", so this flag tells Pinch to
  // reset its reference.
  canvas->pinchStarts = begins;
  QGestureEvent event(QList<QGesture*>{&pinch});
  QApplication::sendEvent(canvas, &event);
  return true;
}

// An open modal widget comes first. Top windows are matched by their frame and dialogs by their
// widget; a box of Qt's own has no record and gives null.
Window* ActiveWindow() {
  QWidget* a = QApplication::activeModalWidget();
  if (!a)
    a = QApplication::activeWindow();
  for (Window* w : liveWindows)
    if (w->alive && a && (w->frame == a || (w->kind == KindDialog && w->widget == a)))
      return w;
  return nullptr;
}

bool IsWindowEnabled(Window* w) {
  if (!IsWindowAlive(w))
    return false;
  QWidget* q = w->frame ? w->frame.data() : w->widget.data();
  if (!q)
    return false;
  // A window under an open modal dialog takes no input.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != q && !modal->isAncestorOf(q))
    return false;
  return q->isEnabled();
}

// Sets the range and creates the bar at the first call. With min 0, max 99 and page 10 the 100
// lines exceed the page, so the bar shows and runs from 0 to 90. With max 9 everything fits and it
// is hidden.
void SetScrollBar(Window* w, int min, int max, int page, int pos) {
  if (!IsWindowAlive(w) || !w->widget)
    return;
  w->scrollMin = min;
  w->scrollMax = max;
  w->scrollPage = page;
  w->scrollPos = pos;
  if (!w->scrollBar) {
    auto* bar = new QScrollBar(Qt::Vertical, w->widget);
    w->scrollBar = bar;
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [w, bar](int action) {
      if (!IsWindowAlive(w))
        return;
      int code = -1;
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
        case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
        case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
        case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
        case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
        case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
        case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
        default: break;
      }
      if (code < 0)
        return;
      // During this signal the slider position is already the new one while value() is still the
      // old one, so the position is what the message carries.
      w->proc(w, WM_VSCROLL, MakeWParam(code, bar->sliderPosition()), 0);
      // The procedure decides the position; the bar follows it.
      QTimer::singleShot(0, bar, [w, bar]() {
        if (IsWindowAlive(w)) {
          // Runs after the signal because Qt takes over the slider position as the value once the
          // signal returns. A handler that does not store a new position through SetScrollBar sees
          // the bar jump back. The blocker keeps this correction from being reported as another
          // scroll.
          QSignalBlocker block(bar);
          bar->setSliderPosition(w->scrollPos);
        }
      });
    });
  }
  QScrollBar* bar = w->scrollBar;
  // Changes made by the program must not come back to it as scroll messages.
  QSignalBlocker block(bar);
  const bool needed = page > 0 && max - min + 1 > page;
  // The range of the bar is 0..max-page+1 so that the thumb can reach the end.
  bar->setRange(min, std::max(min, max - page + 1));
  bar->setPageStep(std::max(page, 1));
  bar->setSingleStep(1);
  bar->setValue(pos);
  const bool wasVisible = !bar->isHidden();
  bar->setVisible(needed);
  static_cast<CanvasWidget*>(w->widget.data())->LayOutScrollBar();
  // Showing or hiding the bar changes the client width. A handler that calls SetScrollBar again
  // gets another WM_SIZE only if the need for the bar changes once more.
  if (wasVisible != needed && w->created && w->proc) {
    int32_t cw, ch;
    GetClientSize(w, cw, ch);
    w->proc(w, WM_SIZE, 0, MakeLParam(cw, ch));
  }
}

int GetScrollPos(Window* w) { return IsWindowAlive(w) ? w->scrollPos : 0; }

// ---------------------------------------------------------------------------
// Messages.

intptr_t SendMessage(Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (!IsWindowAlive(w) || !w->proc)
    return 0;
  intptr_t r = 0;
  try {
    r = w->proc(w, msg, wp, lp);
  } catch (const platform::DamagedFileRead&) {
    // The handler is abandoned and its caller sees 0. Returning here also skips the default
    // handling, so a WM_CLOSE that failed this way does not destroy the window.
    return 0;  // a file cut while mapped; its owner closes it at its next check
  }
  // A top window closes when its procedure answers WM_CLOSE with 0; a non-zero answer keeps it
  // open. If the procedure has already destroyed the window, DestroyWindow finds it no longer live
  // and does nothing.
  if (msg == WM_CLOSE && r == 0 && w->kind == KindTop)
    DefaultHandling(w, msg);
  return r;
}

// On the user-interface thread false means the window has ended. From another thread the result is
// true in either case, because life is checked only when the call arrives on the user-interface
// thread, where the records are kept.
bool PostMessage(Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  if (application && QThread::currentThread() != application->thread()) {
    // From another thread (the GPS reader, the audio thread): the message
    // joins the queue on the user-interface thread.
    QMetaObject::invokeMethod(
        dispatcher,
        [w, msg, wp, lp]() {
          if (IsWindowAlive(w))
            Enqueue(w, msg, wp, lp);
        },
        Qt::QueuedConnection);
    return true;
  }
  if (!IsWindowAlive(w))
    return false;
  Enqueue(w, msg, wp, lp);
  return true;
}

// The quit travels through the queue, so messages posted before it are still delivered. The code
// is stored at once and returned by RunMessageLoop.
void PostQuitMessage(int code) {
  quitCode = code;
  queue.push_back(UiMessage{nullptr, WM_QUIT, uintptr_t(code), 0});
  Wake();
}

bool QuitRequested() { return quitRequested; }

void ResetMessageQueue() {
  // Input still waiting in Qt is turned into messages first, so that the clear below removes it
  // too.
  TakeInWindowEvents();
  queue.clear();
  timerQueued.clear();
  quitRequested = false;
  quitCode = 0;
  endRequested = false;
  endPosted = false;
  endWindow = nullptr;
}

// Called when the end is requested and when the last modal loop leaves; whichever finds no modal
// loop posts the WM_CLOSE. `endPosted` keeps it to one per request.
static void PostEndWhenNoModalLoop() {
  if (!endRequested || endPosted || modalDepth > 0)
    return;
  endPosted = true;
  if (IsWindowAlive(endWindow))
    PostMessage(endWindow, WM_CLOSE, 0, 0);
}

void RequestEnd(Window* window) {
  InitUserInterface();
  // The first request fixes the window that gets WM_CLOSE. Later ones still close popups and
  // dialogs that have opened since.
  if (!endRequested) {
    endRequested = true;
    endWindow = window;
  }
  // Qt's own modal loops (boxes, file dialogs, menus) are closed here; ours
  // look at the request themselves.
  while (QWidget* popup = QApplication::activePopupWidget())
    if (!popup->close())
      break;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<QDialog*>(top);
    if (d && d->isVisible() && d->isModal())
      d->done(QDialog::Rejected);
  }
  // A loop waiting in processEvents must return once to notice `endRequested`; the wake-up event
  // brings that about.
  Wake();
  PostEndWhenNoModalLoop();
}

bool EndRequested() { return endRequested; }

ModalScope::ModalScope() { modalDepth++; }
ModalScope::~ModalScope() {
  // Only the outermost scope may post the close that was held back.
  if (--modalDepth == 0)
    PostEndWhenNoModalLoop();
}

int RunMessageLoop() {
  InitUserInterface();
  while (!quitRequested) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Without an event loop started by exec(), processEvents leaves deferred deletes alone. This
    // line is what frees the widgets and timers handed to deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return quitCode;
}

// A handler run from inside the loop must set `*done`, which has to outlive the call. The loop
// also leaves on a quit or an end request, so the caller cannot take its return to mean that
// `*done` is true.
void RunNestedLoop(const bool* done) {
  ModalScope modal;
  while (!*done && !quitRequested && !endRequested)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}


DispatchBlock::DispatchBlock() { dispatchBlocked++; }
DispatchBlock::~DispatchBlock() {
  // Wake-up events that arrived during the block were consumed without delivering anything, so
  // waiting messages need a new one.
  if (--dispatchBlocked == 0 && !queue.empty())
    Wake();
}

// Moves pending window events into the queue without delivering queued messages. Paint, focus and
// size handlers still run, since the widgets call them directly.
void TakeInWindowEvents() {
  DispatchBlock block;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PumpMessages() {
  TakeInWindowEvents();
  // Deliver what is waiting now (what the handlers post goes to the next pump).
  size_t n = queue.size();
  while (n-- > 0 && !queue.empty() && !quitRequested) {
    UiMessage m = queue.front();
    // Stays at the front of the queue for the message loop to find, and the messages behind it
    // wait too.
    if (m.message == WM_QUIT)
      break;
    queue.pop_front();
    Dispatch(m);
  }
}

bool MessageWaiting() {
  TakeInWindowEvents();
  return !queue.empty();
}

static bool IsPen(uint32_t m) { return m == WM_LBUTTONDOWN || m == WM_MOUSEMOVE || m == WM_LBUTTONUP; }

// Finds the oldest pen message of this window, passing over other messages. Without `remove` it
// stays queued and is delivered later as usual.
bool PeekPenMessage(Window* w, UiMessage& out, bool remove) {
  TakeInWindowEvents();
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (it->window == w && IsPen(it->message)) {
      out = *it;
      if (remove)
        queue.erase(it);
      return true;
    }
  }
  return false;
}

// Merges waiting moves into the latest one. From move (1,1), move (2,2), pen-up, move (5,5) it
// returns (2,2) and leaves the pen-up and the last move queued. `newest` is untouched when the
// result is false.
bool TakePenMoves(Window* w, UiPoint& newest) {
  TakeInWindowEvents();
  bool any = false;
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->window == w && it->message == WM_MOUSEMOVE) {
      newest = UiPoint{SignedLow(it->lParam), SignedHigh(it->lParam)};
      any = true;
      it = queue.erase(it);
    } else if (it->window == w && it->message != WM_MOUSEMOVE && IsPen(it->message)) {
      break;  // moves after a pen-up belong to the next stroke
    } else {
      ++it;
    }
  }
  return any;
}

void SetTimer(Window* w, uint32_t id, uint32_t ms) {
  if (!IsWindowAlive(w))
    return;
  TimerKey key{w, id};
  // A reference into the map, so the timer created below is stored at once. Setting an existing
  // timer again restarts it with the new interval.
  QTimer*& t = timers[key];
  if (!t) {
    t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [key]() {
      if (!timerQueued.count(key) && IsWindowAlive(key.window)) {
        timerQueued.insert(key);
        Enqueue(key.window, WM_TIMER, key.id, 0);
      }
    });
  }
  t->start(int(ms));
}

void KillTimer(Window* w, uint32_t id) {
  auto it = timers.find(TimerKey{w, id});
  if (it == timers.end())
    return;
  it->second->stop();
  it->second->deleteLater();
  timers.erase(it);
  timerQueued.erase(TimerKey{w, id});
  // A tick that had fired but was not yet delivered is removed as well, so the window gets no
  // WM_TIMER for this id after the call.
  for (auto q = queue.begin(); q != queue.end();) {
    if (q->window == w && q->message == WM_TIMER && q->wParam == id)
      q = queue.erase(q);
    else
      ++q;
  }
}

// Taking a key the window already owns succeeds again; one owned by another window is refused
// until it is released or that window ends.
bool RegisterHotKey(Window* w, int id) {
  if (id < 0 || id >= 6 || !IsWindowAlive(w))
    return false;
  if (hotKeyOwner[id] && hotKeyOwner[id] != w)
    return false;
  hotKeyOwner[id] = w;
  return true;
}

void UnregisterHotKey(Window* w, int id) {
  if (id >= 0 && id < 6 && hotKeyOwner[id] == w)
    hotKeyOwner[id] = nullptr;
}

bool HotKeyTaken(int id) { return id >= 0 && id < 6 && hotKeyOwner[id] != nullptr; }

// When set, it replaces the whole wait in TapAndHold and its answer is returned as it is.
bool (*tapAndHoldHook)(Window* window, int x, int y) = nullptr;

bool TapAndHold(Window* w, int x, int y) {
  if (tapAndHoldHook)
    return tapAndHoldHook(w, x, y);
  QElapsedTimer clock;
  clock.start();
  // Waits while the pen stays down and near the point; the pen-up or a move
  // beyond 5 pixels ends the wait and stays queued for the window.
  while (clock.elapsed() < 500) {
    {
      // The inner braces end the block before the scan. Messages only gather here, so the scan
      // sees pen input that no handler has consumed.
      DispatchBlock block;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    for (const UiMessage& m : queue) {
      if (m.window != w)
        continue;
      if (m.message == WM_LBUTTONUP)
        return false;
      if (m.message == WM_MOUSEMOVE) {
        // Compares squared distances: an offset of (3,4) gives 25 and still counts as holding,
        // while (4,4) gives 32 and ends the wait.
        const int dx = SignedLow(m.lParam) - x, dy = SignedHigh(m.lParam) - y;
        if (dx * dx + dy * dy > 25)
          return false;
      }
    }
    if (quitRequested || endRequested)
      return false;
  }
  // The small moves within the tolerance are dropped.
  for (auto it = queue.begin(); it != queue.end();)
    it = (it->window == w && it->message == WM_MOUSEMOVE) ? queue.erase(it) : it + 1;
  return true;
}

// ---------------------------------------------------------------------------
// Canvas.

uint32_t Rgb(int r, int g, int b) { return (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255); }

// Resolves the system colour constants; other values are taken as red, green and blue in the low
// 24 bits. The drawing functions reach it through ToQt, so they accept both kinds.
uint32_t SystemColour(uint32_t c) {
  switch (c) {
    case kSysWindow: return Rgb(255, 255, 255);
    case kSysHighlight: return Rgb(0, 0, 128);
    case kSysHighlightText: return Rgb(255, 255, 255);
    case kSysWindowText: return Rgb(0, 0, 0);
    default: return c & 0xFFFFFF;
  }
}

static QColor ToQt(uint32_t c) {
  c = SystemColour(c);
  return QColor(int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255));
}

// UiRect excludes its right and bottom edges, so the differences are the width and height that
// QRect wants.
static QRect ToQt(UiRect r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The size is in program pixels. The painter of a canvas is already scaled, so text grows with the
// window while measurements stay the same at each scale.
static QFont SystemFont(bool bold) {
  QFont f = QApplication::font();
  f.setPixelSize(11);
  f.setBold(bold);
  return f;
}

void CanvasFill(UiCanvas* c, UiRect r, uint32_t colour) { c->painter->fillRect(ToQt(r), ToQt(colour)); }

void CanvasFrame(UiCanvas* c, UiRect r, uint32_t colour) {
  c->painter->save();
  c->painter->setPen(ToQt(colour));
  c->painter->setBrush(Qt::NoBrush);
  // With a one-pixel pen drawRect covers one pixel more than its width and height. A rectangle
  // from 0 to 10 is therefore drawn with 9 and fills pixels 0 to 9, staying inside `r`.
  c->painter->drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
  c->painter->restore();
}

void CanvasFocusRect(UiCanvas* c, UiRect r) {
  c->painter->save();
  QPen pen(Qt::black);
  pen.setStyle(Qt::DotLine);
  c->painter->setPen(pen);
  c->painter->setBrush(Qt::NoBrush);
  c->painter->drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
  c->painter->restore();
}

void CanvasLine(UiCanvas* c, int x1, int y1, int x2, int y2, uint32_t colour, int width) {
  c->painter->save();
  c->painter->setPen(QPen(ToQt(colour), std::max(width, 1)));
  c->painter->drawLine(x1, y1, x2, y2);
  c->painter->restore();
}

void CanvasEllipse(UiCanvas* c, UiRect r, uint32_t fill, uint32_t frame) {
  c->painter->save();
  c->painter->setPen(ToQt(frame));
  c->painter->setBrush(ToQt(fill));
  c->painter->drawEllipse(ToQt(r));
  c->painter->restore();
}

void CanvasPolygon(UiCanvas* c, const UiPoint* pts, int n, uint32_t fill, uint32_t frame) {
  QPolygon poly;
  for (int i = 0; i < n; i++)
    poly << QPoint(pts[i].x, pts[i].y);
  c->painter->save();
  c->painter->setPen(ToQt(frame));
  c->painter->setBrush(ToQt(fill));
  c->painter->drawPolygon(poly);
  c->painter->restore();
}

void CanvasText(UiCanvas* c, const char* text, UiRect r, uint32_t colour, bool bold) {
  if (!text)
    return;
  c->painter->save();
  c->painter->setFont(SystemFont(bold));
  c->painter->setPen(ToQt(colour));
  // Intersects with the clip already set, so text cannot leave an area chosen earlier through
  // CanvasClip. The restore below brings that clip back.
  c->painter->setClipRect(ToQt(r), Qt::IntersectClip);
  c->painter->drawText(ToQt(r), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromLatin1(text));
  c->painter->restore();
}

// Replaces the current clip and does not narrow it; null removes clipping altogether.
void CanvasClip(UiCanvas* c, const UiRect* r) {
  if (r)
    c->painter->setClipRect(ToQt(*r));
  else
    c->painter->setClipping(false);
}

void CanvasPicture(UiCanvas* c, const PictureData& picture, int32_t x, int32_t y, int32_t w, int32_t h) {
  PaintPicture(*c->painter, picture, 1, x, y, w, h);
}

void CanvasImage(UiCanvas* c, int image, int x, int y) {
  auto it = images.find(image);
  if (it != images.end())
    c->painter->drawImage(QPoint(x, y), it->second);
}

void CanvasImageScaled(UiCanvas* c, int image, int x, int y, int scale) {
  auto it = images.find(image);
  if (it == images.end() || scale < 1)
    return;
  const QImage& picture = it->second;
  c->painter->save();
  // Without smoothing each picture pixel becomes a sharp square of `scale` by `scale`.
  c->painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  c->painter->drawImage(QRect(x, y, picture.width() * scale, picture.height() * scale), picture);
  c->painter->restore();
}

void CanvasImageCell(UiCanvas* c, int image, int cell, int index, int x, int y) {
  auto it = images.find(image);
  if (it == images.end() || index < 0)
    return;
  // The image is a row of square cells: with cell size 16, index 3 starts at column 48. The loop
  // works on this copy, so the stored image keeps its white pixels; ARGB32 gives the layout QRgb
  // needs and room for transparency. Pure white becomes transparent whatever its alpha.
  QImage part = it->second.copy(index * cell, 0, cell, cell).convertToFormat(QImage::Format_ARGB32);
  for (int yy = 0; yy < part.height(); yy++) {
    QRgb* row = reinterpret_cast<QRgb*>(part.scanLine(yy));
    for (int xx = 0; xx < part.width(); xx++)
      if ((row[xx] & 0xFFFFFF) == 0xFFFFFF)
        row[xx] = 0;
  }
  c->painter->drawImage(QPoint(x, y), part);
}

int SystemFontHeight() {
  InitUserInterface();
  QFontMetrics m(SystemFont(false));
  return m.height() + m.leading();
}

// Half of the room above the capitals, less one pixel. With height 14, capitals of 8 and a descent
// of 3 this is (14 - 8 - 3 - 1) / 2 = 1; a font with no room to spare gives 0.
int SystemFontLeading() {
  InitUserInterface();
  QFontMetrics m(SystemFont(false));
  return std::max(0, m.height() - m.capHeight() - m.descent() - 1) / 2;
}

int SystemFontAverageWidth() {
  InitUserInterface();
  return QFontMetrics(SystemFont(false)).averageCharWidth();
}

int TextWidth(const char* text, bool bold) {
  InitUserInterface();
  return text ? QFontMetrics(SystemFont(bold)).horizontalAdvance(QString::fromLatin1(text)) : 0;
}

// Returns the id for the other image functions, or 0 if the path is null or the file cannot be
// read. The image stays in memory until FreeImage.
int LoadImageFile(const char* path) {
  InitUserInterface();
  QImage image;
  if (!path || !image.load(QString::fromUtf8(path)))
    return 0;
  int id = nextImage++;
  images[id] = image;
  return id;
}

void FreeImage(int image) { images.erase(image); }

bool ImageSize(int image, int& width, int& height) {
  auto it = images.find(image);
  if (it == images.end())
    return false;
  width = it->second.width();
  height = it->second.height();
  return true;
}

int ScreenPictureScale() { return ScaleOf(); }

void Beep() {
  if (application)
    QApplication::beep();
}

// Qt keeps override cursors on a stack. Hiding empties it, so one call with false undoes several
// with true.
void SetWaitCursor(bool shown) {
  if (!application)
    return;
  if (shown)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    while (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
}

bool StartProgram(const char* program, const char* argument) {
  if (!program)
    return false;
  QStringList args;
  if (argument)
    args << QString::fromUtf8(argument);
  // Started directly, never through a shell, so the argument stays one argument.
  return QProcess::startDetached(QString::fromUtf8(program), args);
}

// In screen pixels, not divided by the scale. QRect's right and bottom are inclusive, hence the +
// 1. Without a screen a fixed area of 480 by 800 is returned.
UiRect WorkArea() {
  InitUserInterface();
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s)
    return UiRect{0, 0, 480, 800};
  QRect r = s->availableGeometry();
  return UiRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// Paints the canvas into an image, which runs its paint handlers, and reads one widget pixel per
// program pixel: at scale 2, pixel (5,3) comes from (10,6). Pixels beyond the canvas become 0.
// `pixels` must have room for width times height values.
bool GrabWindow(Window* w, uint32_t* pixels, int32_t width, int32_t height) {
  if (!IsWindowAlive(w) || !w->widget || !pixels)
    return false;
  QImage image = w->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int s = ScaleOf();
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++)
      pixels[size_t(y) * size_t(width) + size_t(x)] =
          x * s < image.width() && y * s < image.height() ? (image.pixel(x * s, y * s) & 0xFFFFFF) : 0;
  return true;
}
