// Helpers of the search tests: fixture maps opened through the map set and
// the lookups the tests repeat.
#pragma once

#include <string>
#include <vector>

#include "search/search.h"
#include "tests/mapdata/mapdata_fixture.h"

struct SearchTest : MapSetTest {
  void SetUp() override {
    MapSetTest::SetUp();
    searchFilter = SearchFilter();
    searchFilter.name = kFilterAnywhereName;
    searchOrigin = SearchOrigin();
    scanYieldHook = nullptr;
    ResetPlaceCategories();
  }
  void TearDown() override {
    ResetPlaceCategories();
    MapSetTest::TearDown();
  }

  MapFile* OpenWritten(const MapWriter& w, const std::string& name, WriterLayout* layout = nullptr) {
    MapFile* m = Open(Write(w, name, layout));
    EXPECT_NE(m, nullptr);
    return m;
  }

  // The record of the writer's record index, by the layout.
  static const uint8_t* RecordOf(MapFile* map, const WriterLayout& layout, int32_t index) {
    return map->dataStart + layout.records[size_t(index)].dataOffset;
  }

  // The primary names of a scan's matches, in order.
  static std::vector<std::string> Names(const MatchArray& m) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < m.count; i++)
      names.push_back(PrimaryName(m.items[i].record).text);
    return names;
  }
};
