// Listening by measurement: our engine and flite's kal16 voice speak the same
// forty navigation prompts; flite's output is normalised and passed through
// the same 22050 Hz 8-bit channel as ours; both get 0.3 s of silence at each
// end and are transcribed by Debian's offline recogniser pocketsphinx (with
// pocketsphinx-en-us). Prints the word error rate of each, the durations and
// the synthesis time per second of speech. Another prompt file may be given;
// its lines "## NAME" begin sections (speech_prompts_large.txt has "tune",
// the prompts to tune the voice on, and "measure", the prompts only to
// measure it with), and the rates are given for each section too.
//
//   bench_speech_wer [--keep FOLDER] [--voice FILE] [--prompts FILE]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/speech_common.h"
#include "platform/audio/audio.h"

namespace {

// Splits text into lower-case words of the letters a to z. An apostrophe is dropped without ending
// the word, and any other character separates: "Don't turn" gives dont and turn, "A20 north" gives
// a and north. Reference and transcript both pass through here, so case and punctuation never
// count as errors.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    // The cast matters because tolower is undefined for negative values, which bytes above 127
    // become where char is signed.
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'z') {
      w += c;
    } else if (c == '\'') {
      continue;
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

// The least number of words to insert, delete or replace to turn a into b. From "turn left" to
// "turn lift now" it is 2, one replacement and one insertion. If one list is empty, the result is
// the length of the other.
size_t EditDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // One row of the table is enough: after round i, d[j] is the distance between the first i words
  // of a and the first j of b.
  std::vector<size_t> d(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) d[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = d[0];
    d[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old d[j] is saved before it is overwritten, as the next column needs it as its
      // diagonal.
      size_t up = d[j];
      d[j] = std::min({d[j] + 1, d[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = up;
    }
  }
  return d[b.size()];
}

bool Write16(const std::string& path, const std::vector<int16_t>& s, uint32_t rate) {
  std::ofstream f(path, std::ios::binary);
  // Bytes are written lowest first by shifting, as WAVE requires, whatever the byte order of the
  // machine.
  auto put32 = [&f](uint32_t v) { f.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
  auto put16 = [&f](uint32_t v) { f.put(char(v)).put(char(v >> 8)); };
  uint32_t bytes = uint32_t(s.size() * 2);
  f.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 36 of remaining header plus the samples. One
  // second at 16000 Hz has 32000 bytes of samples and gives 32036.
  put32(36 + bytes);
  f.write("WAVEfmt ", 8);
  put32(16);
  // Format 1 is plain PCM, followed by one channel. The later fields follow from this: rate * 2
  // bytes per second, 2 bytes per sample frame, 16 bits per sample.
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  f.write("data", 4);
  put32(bytes);
  for (int16_t v : s) put16(uint16_t(v));
  return bool(f);
}

// Runs a command of our own making (fixed programs, our temporary paths).
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Quote(const std::string& path) { return "'" + path + "'"; }

// If the recogniser fails or hears nothing, the text is empty, and each reference word then counts
// as an error. The transcript stays on disk beside the recordings.
std::string Transcribe(const std::string& wav, const std::string& out) {
  Run("pocketsphinx_continuous -infile " + Quote(wav) + " -logfn /dev/null > " + Quote(out) + " 2>/dev/null");
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

struct Prompt {
  std::string text, section;
};

// A heading applies to all prompts after it until the next one; prompts before the first heading
// have an empty section. Other lines starting with # are skipped. A file that cannot be opened
// gives an empty list, which main reports.
std::vector<Prompt> ReadPrompts(const std::string& path) {
  std::vector<Prompt> prompts;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      section = line.substr(3);
    } else if (!line.empty() && line[0] != '#') {
      prompts.push_back({line, section});
    }
  }
  return prompts;
}

int main(int argc, char** argv) {
  std::string keep, voicePath, promptsPath = QM_SOURCE_DIR "/bench/speech_prompts.txt";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--keep") {
      keep = argv[i + 1];
    } else if (a == "--voice") {
      voicePath = argv[i + 1];
    } else if (a == "--prompts") {
      promptsPath = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: bench_speech_wer [--keep FOLDER] [--voice FILE] [--prompts FILE]\n");
      return 2;
    }
  }
  // The built voice must load even when --voice names another, which then takes its place.
  if (!speechbench::LoadOurVoice()) {
    std::fprintf(stderr, "bench_speech_wer: no voice file in %s (build the voicedata target)\n", QM_SHARE_DIR);
    return 1;
  }
  // Another voice file (for comparing builds of the voice) replaces the built one.
  if (!voicePath.empty() && !LoadVoiceFrom(voicePath.c_str())) {
    std::fprintf(stderr, "bench_speech_wer: cannot read the voice file %s\n", voicePath.c_str());
    return 1;
  }
  if (!Run("command -v pocketsphinx_continuous >/dev/null && command -v sox >/dev/null")) {
    std::fprintf(stderr, "bench_speech_wer: needs pocketsphinx, pocketsphinx-en-us and sox\n");
    return 1;
  }
  // The process number keeps runs at the same time apart. Only this temporary folder is deleted at
  // the end; one given with --keep stays.
  std::filesystem::path dir = keep.empty() ? std::filesystem::temp_directory_path() /
                                                 ("qm_speech_wer_" + std::to_string(::getpid()))
                                           : std::filesystem::path(keep);
  std::filesystem::create_directories(dir);
  size_t words = 0, oursErrors = 0, fliteErrors = 0;
  double oursSeconds = 0, fliteSeconds = 0, oursCpu = 0, fliteCpu = 0;
  struct Tally {
    size_t words = 0, ours = 0, flite = 0;
  };
  std::vector<std::pair<std::string, Tally>> sections;
  std::vector<Prompt> prompts = ReadPrompts(promptsPath);
  if (prompts.empty()) {
    std::fprintf(stderr, "bench_speech_wer: no prompts in %s\n", promptsPath.c_str());
    return 1;
  }
  for (size_t i = 0; i < prompts.size(); ++i) {
    std::string text = speechbench::SpeechTextOf(prompts[i].text);
    std::string plain = speechbench::PlainWords(text);
    // Both engines are scored against this one list, although ours speaks text and flite speaks
    // plain.
    std::vector<std::string> reference = Words(plain);
    std::string base = (dir / ("p" + std::to_string(i + 1))).string();

    // The three readings enclose just the two synthesis calls, so writing files, sox and the
    // recogniser stay out of the times.
    auto t0 = std::chrono::steady_clock::now();
    std::vector<uint8_t> ours = speechbench::SpeakOurs(text);
    auto t1 = std::chrono::steady_clock::now();
    std::vector<int16_t> flite = speechbench::SpeakFlite(plain);
    auto t2 = std::chrono::steady_clock::now();
    oursCpu += std::chrono::duration<double>(t1 - t0).count();
    fliteCpu += std::chrono::duration<double>(t2 - t1).count();
    // Ours has one byte per sample, so the size divided by the rate is seconds; flite's vector
    // counts 16-bit samples at 16000 per second.
    oursSeconds += double(ours.size()) / kPcmRate;
    fliteSeconds += double(flite.size()) / 16000.0;

    platform::WriteWaveFile((base + "_ours.wav").c_str(), ours.data(), uint32_t(ours.size()), kPcmRate);
    Write16(base + "_flite.wav", flite, 16000);
    // flite through our channel: peak-normalised, 22050 Hz, 8-bit unsigned.
    Run("sox -R --norm=-1 " + Quote(base + "_flite.wav") + " -r 22050 -b 8 -e unsigned " +
        Quote(base + "_flite8.wav") + " 2>/dev/null");
    // Both recordings take the same last step to 16000 Hz and 16 bits. The names made here, such
    // as p1_ours.wav.16k.wav, must match those given to Transcribe below.
    for (const char* which : {"_ours.wav", "_flite8.wav"})
      Run("sox -R " + Quote(base + which) + " -r 16000 -b 16 -e signed " + Quote(base + which + std::string(".16k.wav")) +
          " pad 0.3 0.3 2>/dev/null");
    std::string heardOurs = Transcribe(base + "_ours.wav.16k.wav", base + "_ours.txt");
    std::string heardFlite = Transcribe(base + "_flite8.wav.16k.wav", base + "_flite.txt");
    size_t eo = EditDistance(reference, Words(heardOurs));
    size_t ef = EditDistance(reference, Words(heardFlite));
    words += reference.size();
    oursErrors += eo;
    fliteErrors += ef;
    // A new tally starts whenever the section differs from the previous prompt's, so a name that
    // returns after another section gets a second line of its own.
    if (sections.empty() || sections.back().first != prompts[i].section) sections.push_back({prompts[i].section, {}});
    sections.back().second.words += reference.size();
    sections.back().second.ours += eo;
    sections.back().second.flite += ef;
    std::printf("%2zu %-58s ours %zu (%.2f s), flite %zu (%.2f s)\n", i + 1, plain.c_str(), eo,
                double(ours.size()) / kPcmRate, ef, double(flite.size()) / 16000.0);
  }
  std::printf("\n");
  for (const auto& [name, t] : sections)
    if (!name.empty())
      std::printf("%s: word error rate over %zu words: ours %.3f, flite kal16 %.3f\n", name.c_str(), t.words,
                  double(t.ours) / double(t.words), double(t.flite) / double(t.words));
  // Errors and words are summed before dividing, so long prompts weigh more: 1 error in 4 words
  // and none in 16 give 0.05, not the mean 0.125. Inserted words count too, so a rate can exceed
  // 1.
  std::printf("word error rate over %zu words: ours %.3f, flite kal16 through the 8-bit channel %.3f\n", words,
              double(oursErrors) / double(words), double(fliteErrors) / double(words));
  // Synthesis of 0.5 s for 100 s of speech prints 5 ms. The last figure divides flite's cost per
  // second of speech by ours, so 20 ms against 5 ms gives 4.
  std::printf("speech: ours %.1f s, flite %.1f s; synthesis per second of speech: ours %.2f ms, flite %.2f ms "
              "(ours %.1f times faster)\n",
              oursSeconds, fliteSeconds, 1000 * oursCpu / oursSeconds, 1000 * fliteCpu / fliteSeconds,
              (fliteCpu / fliteSeconds) / (oursCpu / oursSeconds));
  if (keep.empty()) std::filesystem::remove_all(dir);
  return 0;
}
