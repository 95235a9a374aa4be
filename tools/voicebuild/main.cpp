// voicebuild: builds the voice data file "zEdaze.mlp" from Festival's free kal
// diphones and the CMU dictionary, and speaks text into WAV files with it.
//
//   voicebuild build --out zEdaze.mlp [--group FILE] [--dict FILE] [--rules FILE]
//                    [--words FILE]... [--gain X] [--verbose]
//   voicebuild codes --out voicecodes.cpp [same source options]
//   voicebuild say TEXT --voice zEdaze.mlp --out out.wav [--speed 0-9] [--volume 1-9]
//                  [--street] [--metric]
//   voicebuild phonemes WORD... --voice zEdaze.mlp
//
// "codes" writes the prefix code tables that the speech engine compiles in;
// "build" always codes with the tables compiled into this program, so the
// voice file and the engine match.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/mapstring.h"
#include "core/settings.h"
#include "platform/audio/audio.h"
#include "speech/speech.h"
#include "speech/voicecodes.h"
#include "tools/voicebuild/festvox.h"
#include "tools/voicebuild/voicedata.h"

namespace {

// The exit status is 2 for a command line that cannot be used, while the commands return 1 when
// reading, building or writing fails, so a calling script can tell the two apart.
int Usage() {
  std::fprintf(stderr,
               "usage: voicebuild build --out FILE [--group FILE] [--dict FILE] [--rules FILE] [--words FILE]...\n"
               "       voicebuild codes --out FILE.cpp [source options]\n"
               "       voicebuild say TEXT --voice FILE --out FILE.wav [--speed N] [--volume N] [--street] [--metric]\n"
               "       voicebuild phonemes WORD... --voice FILE\n");
  return 2;
}

// Copies one of the engine's compiled-in node tables into the tree type that the writer takes. The
// pointer carries no length, so the count must match the table exactly.
voicebuild::CodeTree CompiledTree(const uint16_t* nodes, size_t count) {
  voicebuild::CodeTree t;
  t.nodes.assign(nodes, nodes + count);
  return t;
}

// Writes to a temporary name beside the target and renames it only after a complete write, so a
// failed write never leaves a cut-off file under the real name.
bool WriteBytes(const std::string& path, const void* data, size_t size) {
  std::string temporary = path + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // The close comes first in the condition so that it runs even after a short write. Its result
  // counts too, because buffered bytes may reach the disk only here.
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// The speech text split as the prompt queue splits it: words, and a pause
// for each ",".
void SpeechItems(const char* text, std::vector<std::string>& items) {
  std::string word;
  for (const char* p = text;; ++p) {
    signed char c = static_cast<signed char>(*p);
    // As a signed char, bytes 128 to 191 are negative and fail the first test, so they separate
    // words just as spaces, digits and most punctuation do. Bytes from 192 up are let back in by
    // the second test.
    bool wordByte = c >= 65 || uint8_t(*p) >= 192;
    // A word holds at most 63 bytes. A run of 70 letters is cut into one item of 63 and one of 7.
    if (wordByte && word.size() < 63) {
      word += *p;
      continue;
    }
    // Reached at a separator, at the terminating zero or when the word is full. The zero is tested
    // only after this push, so the last word of the text is kept; the empty test stops runs of
    // separators from giving empty items.
    if (!word.empty()) items.push_back(word);
    word.clear();
    // The byte that did not fit in the full word becomes the first of the next one, so no letter
    // is lost at the cut.
    if (wordByte) {
      word += *p;
      continue;
    }
    if (c == 0) break;
    if (c == ',') items.push_back(",");
  }
}

int Say(int argc, char** argv) {
  std::string text, voicePath, outPath;
  bool street = false;
  int speed = 4, volume = 5;
  // Set before the arguments are read, so that --metric can override it.
  settings.useMetric = 0;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--voice" && i + 1 < argc)
      voicePath = argv[++i];
    else if (a == "--out" && i + 1 < argc)
      outPath = argv[++i];
    else if (a == "--speed" && i + 1 < argc)
      speed = std::atoi(argv[++i]);
    else if (a == "--volume" && i + 1 < argc)
      volume = std::atoi(argv[++i]);
    else if (a == "--street")
      street = true;
    else if (a == "--metric")
      settings.useMetric = 1;
    else if (text.empty())
      text = a;
    else
      text += " " + a;
  }
  if (voicePath.empty() || outPath.empty()) return Usage();
  // Checked while the values are still int: the casts to uint8_t below would turn -1 into 255.
  // Text that is no number reads as 0, which passes as a speed but is refused as a volume.
  if (speed < 0 || speed > 9 || volume < 1 || volume > 9) {
    std::fprintf(stderr, "voicebuild: speed is 0-9, volume 1-9\n");
    return 2;
  }
  settings.speechSpeed = uint8_t(speed);
  settings.voiceVolume = uint8_t(volume);
  if (!LoadVoiceFrom(voicePath.c_str())) {
    std::fprintf(stderr, "voicebuild: cannot read the voice file %s\n", voicePath.c_str());
    return 1;
  }
  MapString speech;
  NormaliseForSpeech(speech, text.c_str(), street);
  std::vector<std::string> items;
  SpeechItems(speech.c_str(), items);
  std::vector<uint8_t> samples;
  auto start = std::chrono::steady_clock::now();
  for (const std::string& item : items) {
    if (item == ",") {
      // A comma is a pause of nominally 400 ms, put through ScaleByRate before it is turned into
      // samples.
      int32_t ms = ScaleByRate(400);
      // The samples are unsigned bytes, so 127 lies at the middle of their range and is silent.
      // Multiplying before dividing by 1000 keeps the fraction of a second: 400 ms gives four
      // tenths of the rate.
      samples.insert(samples.end(), size_t(ms) * kPcmRate / 1000, 127);
      continue;
    }
    PcmBuffer b = SynthesizeWord(item.c_str());
    // A word may yield no samples and then adds nothing. Otherwise its samples are copied to the
    // end of the output before the block is freed, which is this loop's duty.
    if (b.samples) {
      samples.insert(samples.end(), b.samples, b.samples + b.length);
      FreeBlock(b.samples);
    }
  }
  // Times the synthesis loop alone, without loading the voice, normalising the text or writing the
  // file.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!platform::WriteWaveFile(outPath.c_str(), samples.data(), uint32_t(samples.size()), kPcmRate)) {
    std::fprintf(stderr, "voicebuild: cannot write %s\n", outPath.c_str());
    return 1;
  }
  // The first character of the normalised text is left out of the printout, unless the text is
  // empty and there is none to skip. One byte is one sample, so size divided by rate gives
  // seconds.
  std::printf("%s\n%.3f s of speech in %.2f ms\n", speech.c_str() + (speech.IsEmpty() ? 0 : 1),
              double(samples.size()) / double(kPcmRate), seconds * 1000);
  return 0;
}

int Phonemes(int argc, char** argv) {
  std::string voicePath;
  std::vector<std::string> words;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--voice") == 0 && i + 1 < argc)
      voicePath = argv[++i];
    else
      words.push_back(argv[i]);
  }
  if (voicePath.empty() || !LoadVoiceFrom(voicePath.c_str())) return Usage();
  settings.speechSpeed = 4;
  for (const std::string& w : words) {
    uint8_t p[64], m[64];
    int32_t n = WordPhonemes(w.c_str(), p, m, 64);
    std::printf("%s:", w.c_str());
    // The natural mark '7' is printed as a space, so only phonemes with another length stand out;
    // a stressed vowel, for instance, shows as its name followed by 8.
    for (int32_t i = 0; i < n; ++i) std::printf(" %s%c", voicebuild::PhoneName(p[i]), m[i] == '7' ? ' ' : m[i]);
    std::printf("\n");
  }
  return 0;
}

// Serves both "build" and "codes": they share the options and the model, and part once the model
// is built. Unlike the say command, an unknown argument is refused here.
int Build(int argc, char** argv, bool codesOnly) {
  voicebuild::BuildOptions options;
  std::string outPath;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--out" && more)
      outPath = argv[++i];
    else if (a == "--group" && more)
      options.groupPath = argv[++i];
    else if (a == "--dict" && more)
      options.dictionaryPath = argv[++i];
    else if (a == "--rules" && more)
      options.rulesPath = argv[++i];
    else if (a == "--words" && more)
      options.extraWordFiles.push_back(argv[++i]);
    else if (a == "--gain" && more)
      options.excitationGain = std::atof(argv[++i]);
    else if (a == "--half-share" && more)
      options.halfDurationShare = std::atof(argv[++i]);
    else if (a == "--shorten" && more)
      options.shortenOnly = std::atoi(argv[++i]);
    else if (a == "--marks" && i + 2 < argc) {
      // The first character of each argument is the mark itself: "--marks 8 7" stores 56 and 55,
      // which are kMarkStressed and kMarkNatural, the defaults.
      options.stressedMark = uint8_t(argv[++i][0]);
      options.unstressedMark = uint8_t(argv[++i][0]);
    } else if (a == "--no-clusters")
      options.useClusters = false;
    else if (a == "--clusters")
      options.useClusters = true;
    else if (a == "--soft-ends")
      options.softEnds = true;
    else if (a == "--soft-starts")
      options.softStarts = true;
    else if (a == "--no-onset")
      options.onsetFromSilence = false;
    else if (a == "--verbose")
      options.verbose = true;
    else
      return Usage();
  }
  if (outPath.empty()) return Usage();
  auto start = std::chrono::steady_clock::now();
  voicebuild::VoiceModel model;
  voicebuild::BuildReport report;
  std::string error;
  if (!voicebuild::BuildVoiceModel(options, model, report, error)) {
    std::fprintf(stderr, "voicebuild: %s\n", error.c_str());
    return 1;
  }
  voicebuild::VoiceCodes codes;
  if (codesOnly) {
    std::vector<uint64_t> e, l, p;
    // The codes are fitted to this model's own symbol counts, and the function returns before the
    // compiled tables are touched.
    voicebuild::CountSymbols(model, e, l, p);
    codes.excitation = voicebuild::BuildCodeTree(e);
    codes.letters = voicebuild::BuildCodeTree(l);
    codes.phonemes = voicebuild::BuildCodeTree(p);
    std::string source = voicebuild::CodeTablesSource(codes);
    if (!WriteBytes(outPath, source.data(), source.size())) {
      std::fprintf(stderr, "voicebuild: cannot write %s\n", outPath.c_str());
      return 1;
    }
    std::printf("wrote the code tables to %s\n", outPath.c_str());
    return 0;
  }
  // A prefix tree with n leaves has 2n - 1 nodes, so 256, 28 and 62 symbols give 511, 55 and 123.
  // These counts must change along with the alphabets.
  codes.excitation = CompiledTree(excitationCodeTree, 511);
  codes.letters = CompiledTree(letterCodeTree, 55);
  codes.phonemes = CompiledTree(phonemeCodeTree, 123);
  // Changes the model's excitation bytes, so it must run before the image is written, and with the
  // same codes, since the coded length of a frame depends on them.
  int32_t coarsened = voicebuild::FitExcitation(model, codes);
  std::vector<uint8_t> image;
  if (!voicebuild::WriteVoiceImage(model, codes, image, &error)) {
    std::fprintf(stderr, "voicebuild: %s\n", error.c_str());
    return 1;
  }
  // Every diphone once through the engine: inconsistent data would end here
  // with the engine's internal error rather than in the navigator.
  if (!UseVoiceImage(image.data(), uint32_t(image.size()))) {
    std::fprintf(stderr, "voicebuild: the engine does not accept the voice image\n");
    return 1;
  }
  settings.speechSpeed = 4;
  settings.voiceVolume = 5;
  for (const voicebuild::DiphoneEntry& d : model.diphones) {
    // The word is '@' followed by the two phoneme codes as raw bytes, not letters. Phoneme codes
    // start at 1, so neither can end the string early; the pair 38 and 39 gives the bytes 64, 38,
    // 39, 0.
    char word[4] = {'@', char(d.first), char(d.second), 0};
    PcmBuffer b = SynthesizeWord(word);
    FreeBlock(b.samples);
  }
  ResetVoice();
  // Written only after the engine has spoken every diphone, so a run that fails earlier leaves an
  // existing voice file as it was.
  if (!WriteBytes(outPath, image.data(), image.size())) {
    std::fprintf(stderr, "voicebuild: cannot write %s\n", outPath.c_str());
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%s: %zu bytes; %d diphones (%d aliases) over %d frame sets, %d frames (%d split, %d dropped, %d filters widened);\n"
      "excitation gain %.3f (peak %.0f); %d rule nodes (%d leaves approximated); %d dictionary words "
      "(%d extra); %d frames coded coarsely; %.1f s\n",
      outPath.c_str(), image.size(), report.diphones, report.aliases, report.frameSets, report.frames,
      report.framesSplit, report.framesDropped, report.widened, report.gain, report.peakOutput, report.ruleNodes, report.ruleLeavesApproximated,
      report.dictionaryWords, report.extraWords, coarsened, seconds);
  for (const std::string& p : report.rulePruned) std::printf("rules pruned: %s\n", p.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Guards the read of argv[1]. The commands parse from index 2, after the command word.
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "build") return Build(argc, argv, false);
  if (command == "codes") return Build(argc, argv, true);
  if (command == "say") return Say(argc, argv);
  if (command == "phonemes") return Phonemes(argc, argv);
  return Usage();
}
