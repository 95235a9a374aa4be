// Shared helpers of the landmark tests: a fresh program folder, a street map
// to put landmarks on, Pinsets made with the map writer, and reading a
// Pinset's landmarks back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "landmarks/favorites.h"
#include "landmarks/pinset.h"
#include "tests/mapdata/mapdata_fixture.h"

// Landmarks as read back from a map: text, address, position, class, icon.
struct ReadLandmark {
  std::string text, address;
  MapPoint at;
  int detailClass, icon;
  int32_t block;
};

inline std::vector<ReadLandmark> LandmarksOf(MapFile* map) {
  std::vector<ReadLandmark> out;
  MapWalk w;
  StartMapWalk(w, map);
  while (const uint8_t* r = NextMapRecord(w)) {
    if (RecordKind(r) != 2) continue;
    const LandmarkFields f = FieldsOfLandmark(r);
    ReadLandmark l;
    l.text = RecordName(r);
    l.address = f.address.text;
    l.at = Position(FirstEntry(map, r));
    l.detailClass = RecordClass(r);
    l.icon = LandmarkIcon(r);
    l.block = BlockOf(map, r);
    out.push_back(l);
  }
  return out;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct LandmarkTest : MapSetTest {
  std::string streetMap;

  void SetUp() override {
    MapSetTest::SetUp();
    ResetStateToDefaults();
    favoriteHooks = FavoriteHooks();
    pinsetHooks = PinsetHooks();
    InstallPinsets();
  }

  void TearDown() override {
    ResetMapSet();
    state.favoriteNames.Empty();
    MapSetTest::TearDown();
  }

  // A street map of about 20 km around (cx, cy) on the card, catalogued.
  std::string WriteStreetMap(int32_t cx, int32_t cy, const char* name = "town.mlp") {
    MapWriter m;
    m.kind = 64;
    m.title = "Street Town";
    AddStreet(m, "MAIN ST", 3, {{cx - 10000, cy}, {cx + 10000, cy}});
    AddStreet(m, "ELM ST", 4, {{cx, cy - 10000}, {cx, cy + 10000}});
    streetMap = Write(m, name);
    FindEntry(streetMap.c_str(), true);
    if (MapFile* opened = OpenMap(streetMap.c_str())) CloseMap(opened);
    catalogue.scanned = true;
    return streetMap;
  }

  std::string Home(const char* name) const { return (home / name).string(); }

  // Adds a landmark as the location dialog does.
  static const uint8_t* Put(int32_t x, int32_t y, const char* text, int cls = 3, int icon = 0) {
    MapFile* map = FindPinsetFor(x, y);
    if (!map) return nullptr;
    uint8_t* r = MakeLandmark(map, x, y, text, "", cls, icon);
    const uint8_t* at = AddLandmark(map, r);
    FreeBlock(r);
    return at;
  }

  static MapFile* OpenPinset(const std::string& path) {
    FindEntry(path.c_str(), true);
    return OpenMap(path.c_str());
  }
};
