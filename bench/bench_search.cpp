// Searching while typing: one keystroke of Find Address (the scan of every
// open map for the typed text, the sort by name, the name groups and the
// texts of the rows a list shows) and one free-text address lookup, on the
// Neubrandenburg map and on ten copies of it open at once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_maps.h"
#include "core/settings.h"
#include "mapdata/mapset.h"
#include "search/search.h"

namespace {

std::string basePath;

bool Prepare(int32_t maps) {
  if (basePath.empty()) {
    const std::string input = std::string(QM_DATA_DIR) + "/osm/neubrandenburg.osm.bz2";
    basePath = std::string(QM_BINARY_DIR) + "/bench/neubrandenburg-search.mlp";
    if (!CompileBenchMap(input, basePath, "bench_search"))
      return false;
    ResetStateToDefaults();
    InitMapSet();
  }
  ResetMapSet();
  for (int32_t i = 0; i < maps; i++) {
    std::string path = basePath;
    if (i > 0) {
      path = std::string(QM_BINARY_DIR) + "/bench/neubrandenburg-search-" + std::to_string(i) + ".mlp";
      // Copies of the map just compiled (never of an older one).
      std::error_code ec;
      std::filesystem::copy_file(basePath, path, std::filesystem::copy_options::overwrite_existing, ec);
    }
    FindEntry(path.c_str(), true);
    if (!OpenMap(path.c_str()))
      return false;
  }
  searchFilter = SearchFilter();
  searchFilter.name = kFilterAnywhereName;
  return true;
}

const char* const kPatterns[] = {"M", "Fri", "Ihlenfelder S"};

// The cycle from a typed letter to a filled list: scan, sort, groups, and the
// first screenful of row texts.
void BM_FindAddressKeystroke(benchmark::State& state) {
  const int32_t maps = int32_t(state.range(0));
  const char* pattern = kPatterns[state.range(1)];
  if (!Prepare(maps)) {
    state.SkipWithError("the Neubrandenburg extract is not fetched");
    return;
  }
  MatchArray matches;
  int64_t rows = 0;
  for (auto _ : state) {
    ScanRequest q;
    q.minKind = 6;
    q.pattern = pattern;
    q.anyPart = state.range(2) != 0;
    ScanRecords(q, matches);
    SortMatchesByName(matches);
    const int32_t n = RowCount(matches.items, matches.count);
    for (int32_t row = 0; row < n && row < 12; row++) {
      const int32_t first = RowToResult(matches.items, matches.count, row);
      MapString text = FieldOf(matches.items[first].part, 0);
      if (GroupSize(matches.items, matches.count, first) > 1)
        text += " (>1)";
      benchmark::DoNotOptimize(text.text);
    }
    rows = n;
  }
  state.counters["matches"] = matches.count;
  state.counters["rows"] = double(rows);
  matches.Release();
}
BENCHMARK(BM_FindAddressKeystroke)
    ->ArgsProduct({{1, 10}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"maps", "pattern", "anyPart"})
    ->Unit(benchmark::kMillisecond);

void BM_FreeTextLookup(benchmark::State& state) {
  if (!Prepare(int32_t(state.range(0)))) {
    state.SkipWithError("the Neubrandenburg extract is not fetched");
    return;
  }
  int32_t n = 0;
  for (auto _ : state) {
    ParsedAddress parsed;
    ParseAddressLine("Friedrich-Engels-Ring 12, 17033 Neubrandenburg", parsed);
    AddressHit hits[kMaxAddressHits];
    n = SearchOpenMaps(parsed, hits);
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = n;
}
BENCHMARK(BM_FreeTextLookup)->Arg(1)->Arg(10)->ArgName("maps")->Unit(benchmark::kMillisecond);

}  // namespace
