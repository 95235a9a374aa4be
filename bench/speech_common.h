// Shared by the speech benchmarks: the prompts, our engine speaking a prompt
// into 22050 Hz 8-bit samples, and flite's kal16 voice speaking the same words.
#pragma once

#include <flite/flite.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/mapstring.h"
#include "core/settings.h"
#include "speech/speech.h"

extern "C" cst_voice* register_cmu_us_kal16(const char* voxdir);

namespace speechbench {

inline std::vector<std::string> Prompts() {
  std::vector<std::string> prompts;
  std::ifstream in(QM_SOURCE_DIR "/bench/speech_prompts.txt");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') prompts.push_back(line);
  return prompts;
}

inline bool LoadOurVoice() {
  settings.speechSpeed = 4;
  settings.voiceVolume = 5;
  settings.useMetric = 0;
  return LoadVoiceFrom(QM_SHARE_DIR "/zEdaze.mlp");
}

// The prompt's speech text, and the plain words it says (for flite and for
// scoring): no "~", no pauses.
inline std::string SpeechTextOf(const std::string& prompt) {
  MapString s;
  NormaliseForSpeech(s, prompt.c_str(), false);
  return s.c_str();
}
inline std::string PlainWords(const std::string& speechText) {
  std::string out;
  for (char c : speechText) {
    if (c == '~') continue;
    if (c == ',') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Our engine as the prompt queue plays it: word after word, 400 ms per pause.
inline std::vector<uint8_t> SpeakOurs(const std::string& speechText) {
  std::vector<uint8_t> samples;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    PcmBuffer b = SynthesizeWord(word.c_str());
    if (b.samples) samples.insert(samples.end(), b.samples, b.samples + b.length);
    FreeBlock(b.samples);
    word.clear();
  };
  for (char c : speechText) {
    if (static_cast<signed char>(c) >= 65 || uint8_t(c) >= 192) {
      word += c;
      continue;
    }
    flush();
    if (c == ',') samples.insert(samples.end(), size_t(ScaleByRate(400)) * kPcmRate / 1000, 127);
  }
  flush();
  return samples;
}

inline cst_voice* FliteVoice() {
  static cst_voice* voice = [] {
    flite_init();
    return register_cmu_us_kal16(nullptr);
  }();
  return voice;
}

// flite's 16 kHz 16-bit samples for the words.
inline std::vector<int16_t> SpeakFlite(const std::string& words) {
  cst_wave* w = flite_text_to_wave(words.c_str(), FliteVoice());
  std::vector<int16_t> out;
  if (w) {
    out.assign(w->samples, w->samples + w->num_samples);
    delete_wave(w);
  }
  return out;
}

}  // namespace speechbench
