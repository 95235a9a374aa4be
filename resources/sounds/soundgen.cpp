// soundgen: writes the program's eight event sounds as .wav files (22050 Hz,
// 16-bit mono): short bell chimes and beeps made from decaying sine partials.
//
//   soundgen FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const double kRate = 22050.0;
const double kPi = 3.14159265358979323846;

struct Note {
  double start;     // seconds
  double frequency; // Hz
  double length;    // seconds
  double decay;     // 1/seconds
  bool bell;        // inharmonic bell partials, else a plain beep with soft edges
};

struct Sound {
  const char* name;
  std::vector<Note> notes;
};

std::vector<int16_t> Render(const Sound& s) {
  double end = 0;
  for (const Note& n : s.notes) end = std::fmax(end, n.start + n.length);
  size_t count = size_t(end * kRate) + 1;
  std::vector<double> mix(count, 0.0);
  for (const Note& n : s.notes) {
    size_t from = size_t(n.start * kRate), length = size_t(n.length * kRate);
    for (size_t i = 0; i < length && from + i < count; ++i) {
      double t = double(i) / kRate;
      double v;
      if (n.bell) {
        // Partials of a small bell: 1, 2.76 and 5.40 times the fundamental.
        v = std::sin(2 * kPi * n.frequency * t) * std::exp(-n.decay * t) +
            0.45 * std::sin(2 * kPi * 2.76 * n.frequency * t) * std::exp(-1.8 * n.decay * t) +
            0.20 * std::sin(2 * kPi * 5.40 * n.frequency * t) * std::exp(-3.0 * n.decay * t);
        double attack = std::fmin(1.0, t / 0.004);
        v *= attack;
      } else {
        double edge = std::fmin(1.0, std::fmin(t, n.length - t) / 0.008);
        v = (std::sin(2 * kPi * n.frequency * t) + 0.25 * std::sin(2 * kPi * 2 * n.frequency * t)) * edge *
            std::exp(-n.decay * t);
      }
      mix[from + i] += v;
    }
  }
  double peak = 1e-9;
  for (double v : mix) peak = std::fmax(peak, std::fabs(v));
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = int16_t(std::lround(mix[i] / peak * 0.7 * 32767));
  return out;
}

void Put32(FILE* f, uint32_t v) {
  for (int i = 0; i < 4; ++i) std::fputc(int((v >> (8 * i)) & 0xFF), f);
}
void Put16(FILE* f, uint32_t v) {
  std::fputc(int(v & 0xFF), f);
  std::fputc(int((v >> 8) & 0xFF), f);
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  uint32_t bytes = uint32_t(samples.size() * 2);
  std::fputs("RIFF", f);
  Put32(f, 36 + bytes);
  std::fputs("WAVEfmt ", f);
  Put32(f, 16);
  Put16(f, 1);
  Put16(f, 1);
  Put32(f, uint32_t(kRate));
  Put32(f, uint32_t(kRate) * 2);
  Put16(f, 2);
  Put16(f, 16);
  std::fputs("data", f);
  Put32(f, bytes);
  for (int16_t s : samples) Put16(f, uint16_t(s));
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soundgen FOLDER\n");
    return 2;
  }
  const double C6 = 1046.5, E6 = 1318.5, G6 = 1568.0, C7 = 2093.0, A5 = 880.0;
  const Sound sounds[] = {
      // Fix acquired: a rising pair of bells.
      {"Infbeg", {{0.0, C6, 0.35, 9, true}, {0.15, G6, 0.45, 8, true}}},
      // Fix lost: the same pair falling.
      {"Infend", {{0.0, G6, 0.35, 9, true}, {0.15, C6, 0.45, 8, true}}},
      // Re-routing and special notices: three quick beeps.
      {"Alarm1", {{0.0, A5, 0.09, 0, false}, {0.14, A5, 0.09, 0, false}, {0.28, A5, 0.09, 0, false}}},
      // Turn complete: one soft bell.
      {"Alarm2", {{0.0, E6, 0.6, 6, true}}},
      // Two alternating tones.
      {"Alarm3", {{0.0, A5, 0.12, 0, false}, {0.14, E6, 0.12, 0, false}, {0.28, A5, 0.12, 0, false},
                  {0.42, E6, 0.12, 0, false}}},
      // Speed alert: four fast high beeps.
      {"Alarm4", {{0.0, C7, 0.06, 0, false}, {0.1, C7, 0.06, 0, false}, {0.2, C7, 0.06, 0, false},
                  {0.3, C7, 0.06, 0, false}}},
      // A falling triad of bells.
      {"Alarm5", {{0.0, G6, 0.3, 10, true}, {0.12, E6, 0.3, 10, true}, {0.24, C6, 0.5, 7, true}}},
      // A rising triad of bells.
      {"Chimes", {{0.0, C6, 0.3, 10, true}, {0.12, E6, 0.3, 10, true}, {0.24, G6, 0.5, 7, true}}},
  };
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  for (const Sound& s : sounds)
    if (!WriteWav(folder + s.name + ".wav", Render(s))) {
      std::fprintf(stderr, "soundgen: cannot write %s%s.wav\n", folder.c_str(), s.name);
      return 1;
    }
  return 0;
}
