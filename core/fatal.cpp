// Messages, the wait cursor, the busy box, the guarded allocator and the
// internal-error path.
#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/mapstring.h"
#include "platform/base/filesys.h"

// Reports messages and failures through replaceable hooks, and guards allocation so that callers
// need not test for null. A failed allocation goes from OutOfMemory to Fatal, which either throws
// to a catcher or shows a message through ShowBox and ends the program. The flag routeFailureMode
// chooses between these paths and also decides whether the memory reserve is given up. Message
// boxes and Wait share waitDepth, so a box can hide the hourglass and bring it back at the same
// nesting depth.
const char textCaption[] = "Quillmere";
const char textOutOfMemory[] =
    "Insufficient Memory. Try closing applications or running again with fewer maps open.";
const char textInternalError[] = "Should not occur error. Code = %s";
const char textUnableToRead[] = "Unable to read file: %s";
const char textUnableToWrite[] = "Unable to write file: %s";
const char textConfirmDelete[] = "Are you sure you want to delete \"%s\" ?";
const char textRestoreDefaults[] = "Restore Defaults?";

// ---------------------------------------------------------------------------
// Message boxes.

static bool HeadlessMessageBox(MessageKind kind, const char* caption, const char* text) {
  // The order must follow the values of MessageKind; the mask keeps the index inside the four
  // entries.
  static const char* const kinds[] = {"error", "warning", "info", "question"};
  std::fprintf(stderr, "%s (%s): %s\n", caption, kinds[kind & 3], text);
  return kind != MessageQuestion;
}

MessageBoxHook messageBoxHook = HeadlessMessageBox;

static void NoWaitCursor(bool) {}
WaitCursorHook waitCursorHook = NoWaitCursor;
int32_t waitDepth = 0;

// Shows one box: the text cut to 300 characters, the hourglass suspended while
// the box is up.
static bool ShowBox(MessageKind kind, const char* text) {
  char limited[301];
  BoundedCopy(limited, text ? text : "", sizeof limited);
  // Kept aside because code run by the box may call Wait itself; the old depth is put back
  // afterwards, so the callers' pending Wait(0) calls still balance.
  int32_t depth = waitDepth;
  if (depth > 0) waitCursorHook(false);
  bool yes = messageBoxHook ? messageBoxHook(kind, textCaption, limited) : false;
  if (depth > 0) {
    waitDepth = depth;
    waitCursorHook(true);
  }
  return yes;
}

void ShowError(const char* text) { ShowBox(MessageError, text); }
void ShowWarning(const char* text) { ShowBox(MessageWarning, text); }
void ShowInfo(const char* text) { ShowBox(MessageInfo, text); }

void ShowInfoWith(const char* format, const char* text) {
  MapString s(format);
  s.ReplacePercentS(text);
  ShowInfo(s.text);
}

void ShowInfoWithNumber(const char* format, int32_t n) {
  MapString number(n);
  ShowInfoWith(format, number.text);
}

void ShowWarningWith(const char* format, const char* text) {
  MapString s(format);
  s.ReplacePercentS(text);
  ShowWarning(s.text);
}

bool ConfirmDelete(const char* name) {
  MapString s(textConfirmDelete);
  s.ReplacePercentS(name);
  return ShowBox(MessageQuestion, s.text);
}

bool ConfirmRestoreDefaults() { return ShowBox(MessageQuestion, textRestoreDefaults); }

// ---------------------------------------------------------------------------
// Wait cursor.

void Wait(int mode) {
  if (mode == 1) {
    if (++waitDepth == 1) waitCursorHook(true);
  } else if (mode == 0) {
    // From depth 2 the first call only lowers it to 1 and the second hides the hourglass. A
    // surplus call would reach -1, so the depth is set back to 0.
    if (--waitDepth <= 0) {
      waitDepth = 0;
      waitCursorHook(false);
    }
  } else if (mode == -1) {
    waitDepth = 0;
    waitCursorHook(false);
  }
}

// ---------------------------------------------------------------------------
// Busy box.

static void HeadlessBusyOpen(void*, const char*, int) {}
static bool HeadlessBusyUpdate(const char*) { return false; }
static void HeadlessBusyClose() {}

BusyBoxHooks busyBoxHooks = {HeadlessBusyOpen, HeadlessBusyUpdate, HeadlessBusyClose};

void OpenBusyBox(void* parent, const char* message, int flags) {
  if (busyBoxHooks.open) busyBoxHooks.open(parent, message, flags);
}
bool UpdateBusyBox(const char* status) {
  // Without an update hook the work counts as not cancelled and runs on.
  return busyBoxHooks.update ? busyBoxHooks.update(status) : false;
}
void CloseBusyBox() {
  if (busyBoxHooks.close) busyBoxHooks.close();
}

// ---------------------------------------------------------------------------
// The internal-error path.

bool routeFailureMode = false;

// The process ends with a failure status: the internal-error code itself is
// the diagnostic shown to the user, and a code that is a multiple of 256 would
// otherwise read as success to whoever started the program.
static int ExitStatusOf(int32_t code) { return (code & 255) ? (code & 255) : 1; }
static void ExitProgram(int32_t code) { std::exit(ExitStatusOf(code)); }
EndProgramHook endProgramHook = ExitProgram;

void Fatal(int32_t code) {
  // Both throws come before any message, so a catcher can recover without the user seeing an error
  // box. Route mode is tested first and wins when a mapping is damaged as well.
  if (routeFailureMode) throw RouteFailure{code};
  if (platform::AnyMappingDamaged()) throw DamagedFileRead{code};
  if (code == 777) {
    ShowError(textOutOfMemory);
  } else {
    MapString number(code);
    MapString text(textInternalError);
    text.ReplacePercentS(number.text);
    ShowError(text.text);
  }
  if (endProgramHook) endProgramHook(code);
  // Reached when there is no hook or the hook returns; Fatal is declared noreturn, so it must not
  // fall off its end.
  std::exit(ExitStatusOf(code));
}

// ---------------------------------------------------------------------------
// Guarded allocation.

static void* SystemAllocate(size_t size) { return std::malloc(size); }
static void* SystemReallocate(void* block, size_t size) { return std::realloc(block, size); }
static void SystemFree(void* block) { std::free(block); }

void* (*heapAllocate)(size_t) = SystemAllocate;
void* (*heapReallocate)(void*, size_t) = SystemReallocate;
void (*heapFree)(void*) = SystemFree;

static void* memoryReserve = nullptr;

[[noreturn]] static void OutOfMemory() {
  // Gives 4096 bytes back to the heap so that the message has something to work with. During a
  // route computation the reserve stays, since Fatal then throws and shows nothing.
  if (!routeFailureMode && memoryReserve) {
    heapFree(memoryReserve);
    memoryReserve = nullptr;
  }
  Fatal(777);
}

void* Allocate(size_t size) {
  // malloc(0) may return null, which would be taken for an exhausted heap.
  void* p = heapAllocate(size ? size : 1);
  if (!p) OutOfMemory();
  return p;
}

void* AllocateZeroed(size_t size) {
  void* p = Allocate(size);
  std::memset(p, 0, size);
  return p;
}

void* Reallocate(void* block, size_t size) {
  // Handled apart because realloc with size 0 may return null without having failed.
  if (size == 0) {
    if (block) heapFree(block);
    return nullptr;
  }
  void* p = block ? heapReallocate(block, size) : heapAllocate(size);
  // A failed realloc leaves the old block allocated, so a caller unwound by an exception still
  // owns it.
  if (!p) OutOfMemory();
  return p;
}

void FreeBlock(void* block) {
  if (block) heapFree(block);
}

bool EnsureMemoryReserve() {
  if (!memoryReserve) {
    memoryReserve = heapAllocate(4096);
    if (!memoryReserve) return false;
  }
  // The probe is freed at once: true means the memory was available at this moment, not that it is
  // set aside. If the probe fails, the reserve is still held.
  void* probe = heapAllocate(114688);
  if (!probe) return false;
  heapFree(probe);
  return true;
}

bool MemoryReserveHeld() { return memoryReserve != nullptr; }

// ---------------------------------------------------------------------------
// The program lock.

static std::recursive_mutex& ProgramMutex() {
  // A local static is built on the first call, and thread-safely, so even code that runs during
  // static initialisation can lock. Being recursive, it needs one unlock for each lock by the same
  // thread.
  static std::recursive_mutex lock;
  return lock;
}

void LockProgram() { ProgramMutex().lock(); }
void UnlockProgram() { ProgramMutex().unlock(); }
