// Messages, the wait cursor, the busy box, the guarded allocator with its
// reserve, the internal-error path and the program lock.
//
// Everything that needs the user interface goes through the hooks below; the
// defaults work without one (messages printed to stderr, No for questions,
// the program ended with exit()). The shell installs the real ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/filesys.h"

// ---------------------------------------------------------------------------
// Texts.
extern const char textCaption[];          // "Quillmere"
extern const char textOutOfMemory[];      // "Insufficient Memory. Try closing ..."
extern const char textInternalError[];    // "Should not occur error. Code = %s"
extern const char textUnableToRead[];     // "Unable to read file: %s"
extern const char textUnableToWrite[];    // "Unable to write file: %s"
extern const char textConfirmDelete[];    // "Are you sure you want to delete \"%s\" ?"
extern const char textRestoreDefaults[];  // "Restore Defaults?"

// ---------------------------------------------------------------------------
// Message boxes, all captioned "Quillmere"; text cut to 300 characters.
enum MessageKind {
  MessageError = 0,     // OK, stop icon, brought to the foreground
  MessageWarning = 1,   // OK, exclamation icon
  MessageInfo = 2,      // OK, information icon
  MessageQuestion = 3,  // Yes and No, question icon
};

// Shows a box and returns true when the user chose Yes (or OK). The hook owns
// the choice of owner window (the active window, else the message owner).
typedef bool (*MessageBoxHook)(MessageKind kind, const char* caption, const char* text);
extern MessageBoxHook messageBoxHook;  // default: prints "Quillmere: text" to stderr, false for questions

void ShowError(const char* text);
void ShowWarning(const char* text);
void ShowInfo(const char* text);
void ShowInfoWith(const char* format, const char* text);
void ShowInfoWithNumber(const char* format, int32_t n);
void ShowWarningWith(const char* format, const char* text);
bool ConfirmDelete(const char* name);
bool ConfirmRestoreDefaults();

// ---------------------------------------------------------------------------
// Wait cursor. Wait(1) raises the depth (the hourglass appears on 0 -> 1),
// Wait(0) lowers it (removed at 0), Wait(-1) removes it at once. A message box
// shown while the hourglass is up shows the normal cursor and restores it after.
extern int32_t waitDepth;
typedef void (*WaitCursorHook)(bool show);
extern WaitCursorHook waitCursorHook;  // default: nothing
void Wait(int mode);

// ---------------------------------------------------------------------------
// Busy box (cancellable, modeless). Window handles are opaque here.
struct BusyBoxHooks {
  void (*open)(void* parent, const char* message, int flags);  // flags bit 0: no Cancel button
  bool (*update)(const char* status);  // status may be null; true when cancelled or quitting
  void (*close)();
};
extern BusyBoxHooks busyBoxHooks;  // default: no window, never cancelled
void OpenBusyBox(void* parent, const char* message, int flags);
bool UpdateBusyBox(const char* status);
void CloseBusyBox();

// ---------------------------------------------------------------------------
// The internal-error path.

// Thrown by Fatal while routeFailureMode is set; the route computation catches
// it and reports the code (777 is an allocation failure).
struct RouteFailure {
  int32_t code;
};

extern bool routeFailureMode;

// Thrown by Fatal (outside route computations) when a file mapping was found
// cut short (platform::MappingDamaged): the inconsistency comes from the zeros
// read in place of the lost pages, not from the program. The drawing and the
// speech catch it; their next check closes the file with its read message.
using DamagedFileRead = platform::DamagedFileRead;

// Ends the program: the default calls exit(code). Tests install a hook that
// throws so that the failure can be observed; a hook that returns is followed
// by exit(code).
typedef void (*EndProgramHook)(int32_t code);
extern EndProgramHook endProgramHook;

// Never returns: unwinds to the route computation, or shows the out-of-memory
// message (777) or "Should not occur error. Code = N" and ends the program.
[[noreturn]] void Fatal(int32_t code);

// ---------------------------------------------------------------------------
// Guarded allocation: never returns null; failure is Fatal(777), freeing the
// reserve first unless a route is being computed.
void* Allocate(size_t size);
void* AllocateZeroed(size_t size);
void* Reallocate(void* block, size_t size);  // size 0 frees and gives null
void FreeBlock(void* block);                 // null is fine

template <class T>
inline void FreeAndClear(T*& p) {
  if (p) {
    FreeBlock(const_cast<void*>(static_cast<const void*>(p)));
    p = nullptr;
  }
}

// Typed helpers over Allocate.
template <class T>
inline T* AllocateArray(size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
template <class T>
inline T* AllocateZeroedArray(size_t n) { return static_cast<T*>(AllocateZeroed(n * sizeof(T))); }

// The platform's own allocation, which may fail (null). Tests replace these to
// simulate an exhausted heap; everything above allocates through them.
extern void* (*heapAllocate)(size_t size);
extern void* (*heapReallocate)(void* block, size_t size);
extern void (*heapFree)(void* block);

// Allocates the 4096-byte reserve when missing, then probes that 114,688 bytes
// can be had. False when either fails. Map opening and route search call it.
bool EnsureMemoryReserve();
bool MemoryReserveHeld();  // whether the reserve exists (for tests)

// ---------------------------------------------------------------------------
// The program's only lock (recursive), created on first use.
void LockProgram();
void UnlockProgram();

struct ProgramLockGuard {
  ProgramLockGuard() { LockProgram(); }
  ~ProgramLockGuard() { UnlockProgram(); }
  ProgramLockGuard(const ProgramLockGuard&) = delete;
  ProgramLockGuard& operator=(const ProgramLockGuard&) = delete;
};
