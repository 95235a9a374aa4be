// State file save and load: what the deferred save and every start cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/fatal.h"
#include "core/mapstring.h"
#include "core/settings.h"

// Times three costs of the program state: writing it to a file, reading it back, and building and
// validating its image in memory. Each benchmark first fills the global state through FillState,
// so none depends on another having run. The two file benchmarks share one path, in TMPDIR or else
// /tmp, and remove the file when done.
static std::string BenchStatePath() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/quillmere-bench-state.bin";
}

// A well-used state: a full catalogue of map paths and long histories.
static void FillState() {
  // The state is global and filled again on every benchmark run, so each fill starts from the
  // defaults.
  ResetStateToDefaults();
  for (int i = 0; i < 200; ++i) {
    MapString path("maps/region-");
    path.AppendNumber(i);
    path.Append(".mlp");
    state.cataloguePaths.Add(path.text);
  }
  // The count must match the block allocated next, which has room for 200 entries.
  state.catalogueCount = 200;
  state.catalogueEntries = AllocateZeroed(200 * kCatalogueEntrySize);
  for (int i = 0; i < 40; ++i) {
    // The number is appended to "1", so the texts differ: i = 0 gives "10 FRIEDRICH...", i = 39
    // gives "139 FRIEDRICH...".
    MapString text("1");
    text.AppendNumber(i);
    text.Append(" FRIEDRICH-ENGELS-RING, NEUBRANDENBURG");
    AddToHistory(state.recentAddresses, text.text, 40);
    AddToHistory(state.recentPlaces, text.text, 40);
  }
}

static void BM_SaveState(benchmark::State& st) {
  FillState();
  const std::string path = BenchStatePath();
  for (auto _ : st) {
    if (!SaveStateTo(path.c_str())) st.SkipWithError("save failed");
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMicrosecond);

static void BM_LoadState(benchmark::State& st) {
  FillState();
  const std::string path = BenchStatePath();
  // The timed loop only reads, so the file has to exist before it starts.
  if (!SaveStateTo(path.c_str())) st.SkipWithError("save failed");
  for (auto _ : st) {
    if (!LoadStateFrom(path.c_str())) st.SkipWithError("load failed");
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMicrosecond);

static void BM_BuildAndValidateImage(benchmark::State& st) {
  FillState();
  for (auto _ : st) {
    uint32_t size = 0;
    uint8_t* image = BuildStateImage(&size);
    benchmark::DoNotOptimize(ValidateStateImage(image, size));
    // Each pass gets a new image and frees it here, so the free is part of the measured time.
    FreeBlock(image);
  }
}
BENCHMARK(BM_BuildAndValidateImage)->Unit(benchmark::kMicrosecond);
