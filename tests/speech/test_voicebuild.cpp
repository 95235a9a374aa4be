// The voice file built from the free sources (Festival's kal diphones and the
// CMU dictionary, when installed): the engine accepts it, navigation words
// get their dictionary pronunciations, the converted letter-to-sound rules
// agree with the dictionary about as often as the original trees, and words
// come out at a speaking pace.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "speech/speech.h"
#include "speech/voicecodes.h"
#include "tools/voicebuild/festvox.h"
#include "tools/voicebuild/voicedata.h"
#include "tests/speech/referencewave.h"

using namespace voicebuild;

namespace {

class FreeVoice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildOptions options;
    options.extraWordFiles.push_back(QM_SOURCE_DIR "/tools/voicebuild/streetwords.txt");
    if (!std::filesystem::exists(options.groupPath) || !std::filesystem::exists(options.dictionaryPath) ||
        !std::filesystem::exists(options.rulesPath))
      return;
    model = new VoiceModel;
    BuildReport report;
    std::string error;
    ASSERT_TRUE(BuildVoiceModel(options, *model, report, error)) << error;
    VoiceCodes codes;
    codes.excitation.nodes.assign(excitationCodeTree, excitationCodeTree + 511);
    codes.letters.nodes.assign(letterCodeTree, letterCodeTree + 55);
    codes.phonemes.nodes.assign(phonemeCodeTree, phonemeCodeTree + 123);
    FitExcitation(*model, codes);
    image = new std::vector<uint8_t>;
    ASSERT_TRUE(WriteVoiceImage(*model, codes, *image, &error)) << error;
  }
  void SetUp() override {
    if (!image) GTEST_SKIP() << "festvox-kallpc16k and festlex-cmu are not installed";
    settings.speechSpeed = 4;
    settings.voiceVolume = 5;
    ASSERT_TRUE(UseVoiceImage(image->data(), uint32_t(image->size())));
  }
  void TearDown() override { ResetVoice(); }
  static VoiceModel* model;
  static std::vector<uint8_t>* image;
};
VoiceModel* FreeVoice::model = nullptr;
std::vector<uint8_t>* FreeVoice::image = nullptr;

std::string Phonemes(const char* word) {
  uint8_t p[64], m[64];
  int32_t n = WordPhonemes(word, p, m, 64);
  std::string s;
  for (int32_t i = 0; i < n; ++i) {
    if (!s.empty()) s += ' ';
    s += PhoneName(p[i]);
    if (m[i] != '7') s += char(m[i]);
  }
  return s;
}

TEST_F(FreeVoice, NavigationWordsSayTheirPronunciation) {
  struct Case {
    const char* word;
    const char* phonemes;
  };
  const Case cases[] = {
      {"street", "pau3 s t r iy8 t pau3"},
      {"turn", "pau3 t er8 n pau3"},
      {"left", "pau3 l eh8 f t pau3"},
      {"~twenty", "pau3 t w eh8 n t iy"},
      {"the", "pau3 dh ax"},  // from silence, joined to the next word
      {"oclock", "pau3 ax k l aa8 k pau3"},
      {"hundred", "pau3 hh ah8 n d r ax d pau3"},
      {"kilometers", "pau3 k ax l aa8 m ax t er z pau3"},
      {"roundabout", "pau3 r aw8 n d ax b aw8 t pau3"},
      {"Boulevard", "pau3 b uh8 l ax v aa8 r d pau3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Phonemes(c.word), c.phonemes) << c.word;
}

TEST_F(FreeVoice, TheDictionaryHoldsEverythingNavigationSays) {
  // Dictionary words start with the zero-length boundary; rule output never does.
  const char* const words[] = {
      // prompt phrases
      "about", "ahead", "pass", "through", "roundabout", "staying", "on", "take", "exit", "from", "onto", "the",
      "bear", "to", "continuing", "turn", "slightly", "next", "merges", "into", "becomes", "look", "for",
      "destination", "arrive", "at", "continue", "straight", "then", "prepare", "go", "and", "wrong",
      "direction", "if", "possible", "around", "will", "be", "time", "is", "gps", "not", "active", "waiting",
      "fix", "satellites", "tracked", "going", "stopped", "estimated", "arrival", "distance", "speed",
      "altitude", "step", "left", "right", "testing",
      // numbers, ordinals and units
      "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
      "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty", "~twenty",
      "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "zeroth", "first", "second", "third",
      "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth", "eleventh", "twelfth", "thirteenth",
      "nineteenth", "twentieth", "thirtieth", "fortieth", "ninetieth", "minus", "hundred", "hundredth",
      "thousand", "thousandth", "o", "oclock", "point", "miles", "feet", "kilometers", "meters", "saint",
      "doctor", "slash",
      // street words and compass words as spoken, letters for spelling
      "Alley", "Arcade", "Avenue", "Boulevard", "Bridge", "Bypass", "Causeway", "Circle", "County", "Court",
      "Crescent", "Crossing", "Cv", "Drive", "East", "Expressway", "FMRd", "Freeway", "Grade", "Highway", "Lane",
      "Loop", "Mountainway", "North", "Northeast", "Northwest", "Overpass", "Parkway", "Path", "Pike", "Place",
      "Plaza", "Ramp", "RMRd", "Road", "Route", "Row", "Rue", "Run", "Skyway", "SO", "South", "Southeast",
      "Southwest", "Spur", "Square", "State", "States", "Street", "Terrace", "Tfwy", "Thoroughfare",
      "Throughway", "Trail", "Tunnel", "Turnpike", "Underpass", "United", "Via", "Walk", "Walkway", "Way", "West",
      "b", "c", "x", "z",
      // street names of the Neubrandenburg map
      "friedrich", "engels", "ring", "neubrandenburger", "strasse", "demminer", "gagarin", "woldegker",
  };
  for (const char* w : words) {
    uint8_t p[128];
    int32_t n = ToPhonemes(w[0] == '~' ? w + 1 : w, p, 128);
    EXPECT_TRUE(n > 0 && p[0] == kPhPau) << w;
  }
}

TEST_F(FreeVoice, ConvertedRulesAgreeWithTheDictionary) {
  // The trees were trained to give the dictionary's phones for about two
  // words in three; the conversion (pruned where a letter needs more than
  // 4000 nodes) keeps most of that.
  size_t words = 0, same = 0;
  for (size_t i = 0; i < model->dictionary.size(); i += 7) {
    const DictionaryEntry& e = model->dictionary[i];
    std::vector<uint8_t> rules = ApplyRules(model->ruleNodes, e.word);
    std::vector<uint8_t> dict(e.phonemes.begin(), e.phonemes.end());
    auto phones = [](const std::vector<uint8_t>& v) {
      std::vector<uint8_t> out;
      for (uint8_t c : v)
        if (c >= 1 && c <= 50 && c != kPhPau) out.push_back(c);
      return out;
    };
    ++words;
    if (phones(rules) == phones(dict)) ++same;
  }
  ASSERT_GT(words, 10000u);
  std::printf("rules agree with the dictionary for %.1f%% of %zu words\n", 100.0 * double(same) / double(words), words);
  EXPECT_GT(double(same) / double(words), 0.55);
}

TEST_F(FreeVoice, WordsComeOutAtASpeakingPace) {
  struct Case {
    const char* word;
    double low, high;  // seconds
  };
  const Case cases[] = {{"street", 0.3, 0.8}, {"in", 0.08, 0.3}, {"kilometers", 0.45, 1.0}, {"the", 0.05, 0.25}};
  for (const Case& c : cases) {
    PcmBuffer b = SynthesizeWord(c.word);
    double seconds = double(b.length) / kPcmRate;
    int lo = 255, hi = 0;
    for (uint32_t i = 0; i < b.length; ++i) lo = std::min<int>(lo, b.samples[i]), hi = std::max<int>(hi, b.samples[i]);
    FreeBlock(b.samples);
    EXPECT_GE(seconds, c.low) << c.word;
    EXPECT_LE(seconds, c.high) << c.word;
    EXPECT_GT(hi - lo, 40) << c.word;  // audible at the default volume
  }
}

TEST_F(FreeVoice, SamplesEqualThePlainStepByStepComputation) {
  // Every word of a long phrase at the slowest, the natural and the fastest
  // speed and at three volumes: the engine's samples are byte for byte those
  // of the plain computation from the model.
  const char* const words[] = {
      "in", "two", "hundred", "feet", "turn", "left", "onto", "~neubrandenburger", "strasse", "then", "take",
      "the", "third", "exit", "from", "roundabout", "estimated", "arrival", "time", "is", "twelve", "oclock",
      "arrive", "at", "seventeen", "woldegker", "friedrich", "engels", "ring", "kilometers", "southwest",
      "satellites", "thoroughfare", "jump", "quiz", "vexing", "zh\xe9" "bra", "yacht", "boy", "measure"};
  struct Setting {
    uint8_t speed, volume;
    int32_t rateFactor, volumeFactor;
  };
  const Setting settingsTried[] = {{0, 1, 60, 6}, {4, 5, 32, 30}, {9, 9, 12, 130}, {4, 9, 32, 130}};
  size_t total = 0;
  for (const Setting& t : settingsTried) {
    settings.speechSpeed = t.speed;
    settings.voiceVolume = t.volume;
    for (const char* w : words) {
      uint8_t p[64], m[64];
      int32_t n = WordPhonemes(w, p, m, 64);
      std::vector<uint8_t> expected = reference::Waveform(*model, p, m, n, t.rateFactor, t.volumeFactor);
      PcmBuffer b = SynthesizeWord(w);
      std::vector<uint8_t> got(b.samples, b.samples + b.length);
      FreeBlock(b.samples);
      ASSERT_FALSE(expected.empty()) << w;
      ASSERT_EQ(got.size(), expected.size()) << w << " at speed " << int(t.speed);
      EXPECT_TRUE(got == expected) << w << " at speed " << int(t.speed) << ", volume " << int(t.volume);
      total += got.size();
    }
  }
  EXPECT_GT(total, 22050u * 20);  // more than 20 s of speech compared
}

TEST_F(FreeVoice, AWordLongerThanTheBufferEndsAtItsLastSample) {
  // A phoneme string of long-held sounds at the slowest speed runs past the
  // word's buffer: the engine keeps exactly the first kMaxWordSamples of the
  // plain computation.
  uint8_t p[64], m[64];
  int32_t n = WordPhonemes("measure", p, m, 64);
  ASSERT_GT(n, 2);
  std::string word = "@";
  for (int32_t i = 0; word.size() < 110; i = (i + 1) % n)
    if (p[i] >= 1 && p[i] <= 37) word += {char(p[i]), ':'};  // ':' holds the sound longest
  settings.speechSpeed = 0;
  settings.voiceVolume = 5;
  int32_t count = WordPhonemes(word.c_str(), p, m, 64);
  std::vector<uint8_t> expected = reference::Waveform(*model, p, m, count, 60, 30);
  PcmBuffer b = SynthesizeWord(word.c_str());
  std::vector<uint8_t> got(b.samples, b.samples + b.length);
  FreeBlock(b.samples);
  ASSERT_EQ(expected.size(), kMaxWordSamples);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

}  // namespace
