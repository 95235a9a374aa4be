// What a user waits for when a map goes onto the device: a whole run of
// `loadwell -g` for a 100 MB map with the device connected (read, chunks with
// the progress box, flushed to disk), beside `cp` and a flush of the same file
// to the same disk in the same run. Both copy into a folder of the build tree
// (--folder=PATH for another disk). Reports MB/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/installer/loadwell.h"
#include "platform/base/registry.h"
#include "platform/ui/window.h"

namespace {

namespace fs = std::filesystem;

fs::path& Work() {
  static fs::path work;
  return work;
}
const size_t kMapSize = size_t(100) << 20;

void MakeWorld() {
  if (fs::exists(Work() / "town.mlp")) return;
  fs::create_directories(Work() / "prog");
  fs::create_directories(Work() / "config");
  fs::create_directories(Work() / "run");
  fs::create_directories(Work() / "device" / "maps");
  std::vector<char> bytes(kMapSize);
  uint32_t x = 12345;
  for (size_t i = 0; i < bytes.size(); i++) {
    x = x * 1103515245u + 12345u;
    bytes[i] = char(x >> 16);
  }
  std::ofstream(Work() / "town.mlp", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  setenv("XDG_CONFIG_HOME", (Work() / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (Work() / "run").c_str(), 1);
  setenv("QUILLMERE_DEVICE", (Work() / "device").c_str(), 1);
  InitUserInterface();
}

void BM_LoadwellSend(benchmark::State& state) {
  MakeWorld();
  systemctlHook = [](const char* const*) { return false; };
  const std::string line = "-g " + (Work() / "town.mlp").string();
  const std::string prog = (Work() / "prog").string() + "/";
  // The target folder, stored as the user would have chosen it.
  platform::RegSetString(platform::RegCurrentUser, kInstallerKey, "Target", "/maps");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(Work() / "device" / "maps" / "town.mlp");
    state.ResumeTiming();
    RunInstaller(line.c_str(), prog.c_str());
  }
  if (fs::file_size(Work() / "device" / "maps" / "town.mlp") != kMapSize) state.SkipWithError("not sent");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMapSize));
}

void BM_CpAndSync(benchmark::State& state) {
  MakeWorld();
  const std::string command = "cp '" + (Work() / "town.mlp").string() + "' '" +
                              (Work() / "device" / "maps" / "cp.mlp").string() + "' && sync '" +
                              (Work() / "device" / "maps" / "cp.mlp").string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(Work() / "device" / "maps" / "cp.mlp");
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMapSize));
}

}  // namespace

BENCHMARK(BM_LoadwellSend)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CpAndSync)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string folder = std::string(QM_BINARY_DIR) + "/bench-install";
  std::vector<char*> rest;
  for (int i = 0; i < argc; i++) {
    if (std::strncmp(argv[i], "--folder=", 9) == 0)
      folder = argv[i] + 9;
    else
      rest.push_back(argv[i]);
  }
  Work() = folder;
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Work(), ec);
  return 0;
}
