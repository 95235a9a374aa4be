/*
 * Waveform finds the diphone for each pair of neighbouring phonemes and passes its two halves to
 * Half, which decides how often each frame repeats. Filter runs each copy, Resample converts
 * filled blocks and Emit stores bytes. One Generator carries the filter history and the partial
 * block across frames and diphones, so the calls must follow speaking order.
 */
#include "tests/speech/referencewave.h"

#include <algorithm>

namespace reference {

namespace {

// In 1/1024, indexed by mark - '3': '3' gives 0 and '7' leaves the length unchanged.
const int32_t kDurationFactor[8] = {0, 250, 500, 700, 1024, 1200, 1350, 1900};
const uint32_t kMaxBytes = 57344;

struct Generator {
  std::vector<int64_t> outputs;  // every filter output so far
  std::vector<int32_t> block;    // the 9-sample block buffer
  std::vector<uint8_t> bytes;
  int32_t volumeFactor = 0;
};

// Passes through a, b and c at t = -11, 0 and 11.
int32_t Parabola(int32_t a, int32_t b, int32_t c, int32_t t) {
  return b + (((a + c) / 2 - b) * t * t) / 121 + ((c - a) * t) / 22;
}

// Zero maps to 127; the unequal limits 127 and 128 reach exactly 0 and 255.
void Emit(Generator& g, int32_t v) {
  int32_t w = (v * g.volumeFactor) >> 11;
  uint8_t byte = w < 0 ? uint8_t(127 - std::min(-w, 127)) : uint8_t(127 + std::min(w, 128));
  if (g.bytes.size() < kMaxBytes) g.bytes.push_back(byte);
}

void Resample(Generator& g) {
  const std::vector<int32_t>& s = g.block;
  for (int32_t k = 1; k <= 11; ++k) {
    int32_t j = (k * 8) / 11, f = (k * 8) % 11;
    int32_t v;
    if (f == 0)
      v = s[j];
    else if (f <= 3)
      v = Parabola(s[j - 1], s[j], s[j + 1], f);
    else if (f >= 8)
      v = Parabola(s[j], s[j + 1], s[j + 2], f - 11);
    else
      v = (s[j + 1] * f + s[j] * (11 - f)) / 11;
    Emit(g, v);
  }
}

void Filter(Generator& g, const std::vector<int16_t>& excitation, const int32_t* c) {
  for (int16_t x : excitation) {
    int64_t sum = int64_t(x) * 16384;
    size_t n = g.outputs.size();
    for (size_t k = 0; k < 16; ++k)
      if (n >= k + 1) sum += int64_t(c[k]) * g.outputs[n - 1 - k];
    // Division rounds toward zero; a right shift would turn a sum of -1 into -1, not 0.
    int64_t y = sum / 16384;
    g.outputs.push_back(y);
    g.block.push_back(int16_t(uint16_t(uint64_t(y) & 0xFFFF)));
    if (g.block.size() == 9) {
      Resample(g);
      // The ninth sample starts the next block, which then needs only 8 new ones.
      g.block = {g.block[8]};
    }
  }
}

void Half(Generator& g, const std::vector<voicebuild::VoiceFrame>& frames, size_t from, size_t to, uint8_t mark,
          int32_t rateFactor) {
  int64_t natural = 0;
  for (size_t i = from; i < to; ++i) natural += int64_t(frames[i].mulaw.size());
  if (natural == 0) return;
  int64_t scaled = (kDurationFactor[mark - '3'] * natural + 512) >> 10;
  int64_t target = (rateFactor * scaled + 16) >> 5;
  int64_t acc = 0, given = 0;
  for (size_t i = from; i < to; ++i) {
    const voicebuild::VoiceFrame& f = frames[i];
    int64_t n = int64_t(f.mulaw.size());
    std::vector<int16_t> excitation;
    for (uint8_t u : f.mulaw) excitation.push_back(voicebuild::MulawToLinear(u));
    int32_t c[16];
    for (int k = 0; k < 16; ++k) c[k] = ((((int32_t(f.coef[k]) >> 1) * 32404) >> 11) - 261902) / 2;
    // Two 100-sample frames with target 200 each run once; with target 400, twice. Target 0 still
    // passes while given is 0, so one frame remains.
    while (n > 0 && given * natural <= (acc + n / 2) * target) {
      Filter(g, excitation, c);
      given += n;
    }
    acc += n;
  }
}

}  // namespace

std::vector<uint8_t> Waveform(const voicebuild::VoiceModel& model, const uint8_t* phonemes, const uint8_t* marks,
                              int32_t count, int32_t rateFactor, int32_t volumeFactor) {
  Generator g;
  g.volumeFactor = volumeFactor;
  for (int32_t p = 0; p + 1 < count; ++p) {
    for (const voicebuild::DiphoneEntry& d : model.diphones) {
      if (d.first != phonemes[p] || d.second != phonemes[p + 1]) continue;
      const std::vector<voicebuild::VoiceFrame>& frames = model.frameSets[size_t(d.frames)].frames;
      Half(g, frames, 0, size_t(d.firstHalf), marks[p], rateFactor);
      // The second half takes the second phoneme's mark.
      Half(g, frames, size_t(d.firstHalf), frames.size(), marks[p + 1], rateFactor);
      break;
    }
  }
  return g.bytes;
}

}  // namespace reference
