// Shared helpers of the map data tests: temporary folders, writing fixture
// maps, opening them through the map set, and catching internal errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "mapdata/mapfile.h"
#include "mapdata/mapset.h"
#include "mapdata/network.h"
#include "tests/tempfolder.h"
#include "tools/mapwriter/mapwriter.h"

// The code of the internal error that fn raises, 0 when none.
inline int32_t FatalCode(const std::function<void()>& fn) {
  bool was = routeFailureMode;
  routeFailureMode = true;
  int32_t code = 0;
  try {
    fn();
  } catch (const RouteFailure& f) {
    code = f.code;
  }
  routeFailureMode = was;
  return code;
}

// Messages shown while a test runs.
inline std::vector<std::string>& ShownMessages() {
  static std::vector<std::string> shown;
  return shown;
}
inline bool RecordingMessageBox(MessageKind, const char*, const char* text) {
  ShownMessages().push_back(text);
  return false;
}

// A fresh folder tree per test: $QUILLMERE_HOME, $QUILLMERE_SHARE and one card
// in $QUILLMERE_CARDS, all empty; the map set and the state reset.
struct MapSetTest : ::testing::Test {
  std::filesystem::path root, home, share, card;

  void SetUp() override {
    root = FreshTempFolder("qm-mapdata-");
    ASSERT_FALSE(root.empty());
    home = root / "home";
    share = root / "share";
    card = root / "card";
    for (auto& p : {home, share, card}) std::filesystem::create_directories(p);
    setenv("QUILLMERE_HOME", home.c_str(), 1);
    setenv("QUILLMERE_SHARE", share.c_str(), 1);
    setenv("QUILLMERE_CARDS", card.c_str(), 1);
    setenv("USER", "nobody-quillmere-test", 1);  // no mounted media of this machine
    InitMapSet();
    ResetMapSet();
    state.mapFolder.Clear();
    settings.openContiguous = 0;
    ShownMessages().clear();
    messageBoxHook = RecordingMessageBox;
  }

  void TearDown() override {
    ResetMapSet();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Writes the map; fails the test when the writer refuses.
  std::string Write(const MapWriter& w, const std::string& name, WriterLayout* layout = nullptr,
                    const std::filesystem::path* folder = nullptr) {
    std::string path = ((folder ? *folder : card) / name).string();
    std::string error;
    EXPECT_TRUE(WriteMapFile(w, path, error, layout)) << error;
    return path;
  }

  static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }

  // Adds the file to the catalogue and opens it.
  static MapFile* Open(const std::string& path) {
    FindEntry(path.c_str(), true);
    return OpenMap(path.c_str());
  }
};
