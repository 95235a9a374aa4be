// Synthesising prompts: our engine and flite (kal16, the same diphone
// recordings) speak the same forty navigation prompts. Each benchmark reports
// seconds of speech made per second of processor time ("speech_x"). Ours runs
// warm (the voice loaded once, the prompts spoken again and again) and cold
// (each pass loads the voice afresh, so that nothing is kept from one pass to
// the next). The end compares processor time per identical text, flite's
// against ours; the last line is the cold case:
//
//   ratio per identical text: R
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/speech_common.h"

namespace {

double oursSpeechPerCpu = 0, fliteSpeechPerCpu = 0;
// Processor time per pass over the prompts.
double oursWarmCpu = 0, oursColdCpu = 0, fliteCpu = 0;

void BM_SpeakPromptsQuillmere(benchmark::State& state) {
  if (!speechbench::LoadOurVoice()) {
    state.SkipWithError("no voice file: build the voicedata target");
    return;
  }
  std::vector<std::string> texts;
  for (const std::string& p : speechbench::Prompts()) texts.push_back(speechbench::SpeechTextOf(p));
  double speech = 0;
  for (auto _ : state) {
    for (const std::string& t : texts) {
      std::vector<uint8_t> s = speechbench::SpeakOurs(t);
      speech += double(s.size()) / kPcmRate;
      benchmark::DoNotOptimize(s.data());
    }
  }
  state.counters["speech_x"] = benchmark::Counter(speech, benchmark::Counter::kIsRate);
  state.counters["speech_s_per_run"] = speech / double(state.iterations());
}
BENCHMARK(BM_SpeakPromptsQuillmere)->Unit(benchmark::kMillisecond);

// A voice just loaded and prompts it has not spoken: the load is timed too.
void BM_SpeakPromptsQuillmereCold(benchmark::State& state) {
  if (!speechbench::LoadOurVoice()) {
    state.SkipWithError("no voice file: build the voicedata target");
    return;
  }
  std::vector<std::string> texts;
  for (const std::string& p : speechbench::Prompts()) texts.push_back(speechbench::SpeechTextOf(p));
  double speech = 0;
  for (auto _ : state) {
    if (!speechbench::LoadOurVoice()) {
      state.SkipWithError("the voice file did not load again");
      return;
    }
    for (const std::string& t : texts) {
      std::vector<uint8_t> s = speechbench::SpeakOurs(t);
      speech += double(s.size()) / kPcmRate;
      benchmark::DoNotOptimize(s.data());
    }
  }
  state.counters["speech_x"] = benchmark::Counter(speech, benchmark::Counter::kIsRate);
  state.counters["speech_s_per_run"] = speech / double(state.iterations());
}
BENCHMARK(BM_SpeakPromptsQuillmereCold)->Unit(benchmark::kMillisecond);

void BM_SpeakPromptsFliteKal16(benchmark::State& state) {
  speechbench::LoadOurVoice();
  std::vector<std::string> words;
  for (const std::string& p : speechbench::Prompts())
    words.push_back(speechbench::PlainWords(speechbench::SpeechTextOf(p)));
  double speech = 0;
  for (auto _ : state) {
    for (const std::string& w : words) {
      std::vector<int16_t> s = speechbench::SpeakFlite(w);
      speech += double(s.size()) / 16000.0;
      benchmark::DoNotOptimize(s.data());
    }
  }
  state.counters["speech_x"] = benchmark::Counter(speech, benchmark::Counter::kIsRate);
  state.counters["speech_s_per_run"] = speech / double(state.iterations());
}
BENCHMARK(BM_SpeakPromptsFliteKal16)->Unit(benchmark::kMillisecond);

// Reads the rates back from the reporter to print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto it = r.counters.find("speech_x");
      if (it == r.counters.end()) continue;
      const std::string name = r.benchmark_name();
      const double cpu = r.GetAdjustedCPUTime();  // all in milliseconds
      if (name.find("QuillmereCold") != std::string::npos) {
        oursColdCpu = cpu;
      } else if (name.find("Quillmere") != std::string::npos) {
        oursSpeechPerCpu = it->second;
        oursWarmCpu = cpu;
      } else if (name.find("Flite") != std::string::npos) {
        fliteSpeechPerCpu = it->second;
        fliteCpu = cpu;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (oursSpeechPerCpu > 0 && fliteSpeechPerCpu > 0)
    std::printf("speech per processor second: ours %.0fx real time, flite kal16 %.0fx; ours is %.1f times faster\n",
                oursSpeechPerCpu, fliteSpeechPerCpu, oursSpeechPerCpu / fliteSpeechPerCpu);
  if (oursWarmCpu > 0 && fliteCpu > 0)
    std::printf("warm: ratio per identical text: %.2f\n", fliteCpu / oursWarmCpu);
  if (oursColdCpu > 0 && fliteCpu > 0) std::printf("ratio per identical text: %.2f\n", fliteCpu / oursColdCpu);
  benchmark::Shutdown();
  return 0;
}
