// Helpers shared by the core tests: catching the internal-error path, counting
// heap blocks, capturing message boxes and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal.h"

// Thrown by the end-of-program hook so that a test sees Fatal instead of exiting.
struct ProgramEnded {
  int32_t code;
};

struct CapturedMessage {
  MessageKind kind;
  std::string caption;
  std::string text;
};

// Installs hooks that record message boxes and turn the end of the program into
// an exception; restores the previous hooks afterwards.
struct FatalTrap {
  static std::vector<CapturedMessage>& Messages() {
    static std::vector<CapturedMessage> messages;
    return messages;
  }
  static bool& Answer() {
    static bool answer = false;
    return answer;
  }
  static bool Record(MessageKind kind, const char* caption, const char* text) {
    Messages().push_back(CapturedMessage{kind, caption, text});
    return Answer();
  }
  static void Throw(int32_t code) { throw ProgramEnded{code}; }

  MessageBoxHook oldBox;
  EndProgramHook oldEnd;
  FatalTrap() : oldBox(messageBoxHook), oldEnd(endProgramHook) {
    Messages().clear();
    Answer() = false;
    messageBoxHook = Record;
    endProgramHook = Throw;
  }
  ~FatalTrap() {
    messageBoxHook = oldBox;
    endProgramHook = oldEnd;
    routeFailureMode = false;
  }
};

// Counts the blocks alive in the heap through the allocator's hooks.
struct HeapCounter {
  static long& Live() {
    static long live = 0;
    return live;
  }
  static size_t& FailAbove() {
    static size_t limit = 0;
    return limit;
  }
  static void* Alloc(size_t n) {
    if (FailAbove() && n > FailAbove()) return nullptr;
    void* p = std::malloc(n);
    if (p) Live()++;
    return p;
  }
  static void* Realloc(void* p, size_t n) {
    if (FailAbove() && n > FailAbove()) return nullptr;
    void* q = std::realloc(p, n);
    if (q && !p) Live()++;
    return q;
  }
  static void Free(void* p) {
    if (p) Live()--;
    std::free(p);
  }

  void* (*oldAlloc)(size_t);
  void* (*oldRealloc)(void*, size_t);
  void (*oldFree)(void*);
  HeapCounter() : oldAlloc(heapAllocate), oldRealloc(heapReallocate), oldFree(heapFree) {
    Live() = 0;
    FailAbove() = 0;
    heapAllocate = Alloc;
    heapReallocate = Realloc;
    heapFree = Free;
  }
  ~HeapCounter() {
    heapAllocate = oldAlloc;
    heapReallocate = oldRealloc;
    heapFree = oldFree;
  }
  long live() const { return Live(); }
};

// A fresh folder under the system's temporary folder, removed afterwards.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "qmcoreXXXXXX").string();
    path = std::filesystem::path(mkdtemp(t.data()));
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  std::string str() const { return path.string() + "/"; }
};

// Sets an environment variable for the lifetime of the value.
struct ScopedEnv {
  std::string name;
  bool had;
  std::string old;
  ScopedEnv(const char* n, const char* value) : name(n) {
    const char* o = std::getenv(n);
    had = o != nullptr;
    if (o) old = o;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~ScopedEnv() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};
