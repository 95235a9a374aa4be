// A scratch world for the desktop programs: a configuration folder (the
// registry store), a runtime folder (the installer's lock), a program folder
// and a device folder, all in a fresh temporary folder; message boxes and
// dialogs answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace fs = std::filesystem;

// Gives a desktop test its own folders and environment and answers the user interface for it.
// Creating a DesktopWorld points the environment variables at a fresh temporary folder and
// installs the message box and dialog hooks; destroying it undoes this. The hooks find the world
// through Current(), so one world may exist at a time. A test queues answers and dialog drivers
// before running the program, then looks at the recorded messages, dialogs and files.
struct ShownMessage {
  int kind;
  std::string caption;
  std::string text;
};

struct DesktopWorld {
  static DesktopWorld*& Current() {
    static DesktopWorld* current = nullptr;
    return current;
  }

  fs::path root;
  std::vector<ShownMessage> messages;
  std::deque<bool> answers;  // for questions; No when none is left
  // Dialog drivers by resource, run in turn for each showing of that dialog.
  std::map<int, std::deque<std::function<void(Window*)>>> drivers;
  std::vector<int> dialogsShown;
  std::map<std::string, std::string> oldEnvironment;

  DesktopWorld() {
    InitUserInterface();
    std::string pattern = (fs::temp_directory_path() / "qmdesktopXXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
    root = mkdtemp(pattern.data());
    fs::create_directories(root / "config");
    fs::create_directories(root / "run");
    // The XDG rules want the runtime folder open to its owner alone.
    fs::permissions(root / "run", fs::perms::owner_all);
    fs::create_directories(root / "prog");
    SetEnvironment("XDG_CONFIG_HOME", (root / "config").string());
    SetEnvironment("XDG_RUNTIME_DIR", (root / "run").string());
    // The device folder is named but not created, so a test starts with the link down.
    SetEnvironment("QUILLMERE_DEVICE", (root / "device").string());
    Current() = this;
    messageBoxTestHook = [](int kind, const char* caption, const char* text) {
      DesktopWorld* w = Current();
      w->messages.push_back(ShownMessage{kind, caption, text});
      // Kind 3 is a question and takes the next queued answer; other kinds return false.
      if (kind != 3 || w->answers.empty()) return false;
      bool a = w->answers.front();
      w->answers.pop_front();
      return a;
    };
    dialogShownHook = [](Window* dialog, int resource) {
      DesktopWorld* w = Current();
      w->dialogsShown.push_back(resource);
      auto& queue = w->drivers[resource];
      if (queue.empty()) {
        ADD_FAILURE() << "dialog " << resource << " shown without a driver";
        // Closes the dialog, so a missing driver becomes a test failure and not a run that waits
        // for input.
        EndDialog(dialog, IDCANCEL);
        return;
      }
      auto drive = queue.front();
      // Taken off the queue before it runs, because a driver may itself open a further dialog.
      queue.pop_front();
      drive(dialog);
    };
  }
  ~DesktopWorld() {
    messageBoxTestHook = nullptr;
    dialogShownHook = nullptr;
    Current() = nullptr;
    for (auto& [name, value] : oldEnvironment) {
      if (value == "\x01unset")
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    // The error code overload keeps a failed removal from throwing inside the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void SetEnvironment(const std::string& name, const std::string& value) {
    // Only the first change saves the old value, so setting a variable twice still restores what
    // was there before the world.
    if (!oldEnvironment.count(name)) {
      const char* old = std::getenv(name.c_str());
      // The marker tells a variable that was unset from one that was empty.
      oldEnvironment[name] = old ? old : "\x01unset";
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

  // Ends in a slash, so callers can append a file name directly.
  std::string Prog() const { return (root / "prog").string() + "/"; }
  fs::path Device() const { return root / "device"; }

  static void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Bytes that tell their positions apart.
  static std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> b(n);
    uint32_t x = seed * 2654435761u + 1;
    // The bytes depend on the seed and position alone, so a test can call this again to get the
    // expected contents without keeping a copy.
    for (size_t i = 0; i < n; i++) {
      x = x * 1103515245u + 12345u;
      b[i] = uint8_t(x >> 16);
    }
    return b;
  }
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder gives an empty list, because the error code stops the iterator from
    // throwing.
    for (auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Shown(const std::string& text) const {
    for (const ShownMessage& m : messages)
      if (m.text == text) return true;
    return false;
  }
};
