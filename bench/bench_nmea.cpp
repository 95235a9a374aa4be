// Framing plus parsing of a real receiver's stream, in sentences per second:
// the three-hour Switzerland drive, fed through the receive buffer in reads of
// the size a serial port gives.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "gps/nmea.h"
#include "gps/receiver.h"

namespace {

std::string LoadLog() {
  std::ifstream in(std::string(QM_DATA_DIR) + "/nmea/switzerland-sirf-3h-drive.nmea",
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long sentences;
void Count(const char*) { sentences++; }

void BM_FrameAndParse(benchmark::State& state) {
  static const std::string log = LoadLog();
  if (log.empty()) {
    state.SkipWithError("switzerland-sirf-3h-drive.nmea not found");
    return;
  }
  static char buffer[kReceiveBufferSize];
  gpsReceiver.buffer = buffer;
  settings.useMetric = 1;
  const int32_t readSize = int32_t(state.range(0));
  long total = 0;
  for (auto _ : state) {
    gpsReceiver.writePos = 0;
    buffer[0] = 0;
    std::memset(&liveFix, 0, sizeof liveFix);
    sentences = 0;
    sentenceObserver = Count;
    const char* p = log.data();
    int64_t left = int64_t(log.size());
    while (left > 0) {
      int32_t n = TakeBytes(p, left < readSize ? int32_t(left) : readSize);
      FrameSentences();
      p += n;
      left -= n;
    }
    sentenceObserver = nullptr;
    total += sentences;
    benchmark::DoNotOptimize(liveFix);
  }
  state.counters["sentences/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
  state.counters["sentences"] = double(sentences);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(log.size()));
}
// 64 bytes: a slow port's read; 3000: a full receive buffer each time.
BENCHMARK(BM_FrameAndParse)->Arg(64)->Arg(512)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
