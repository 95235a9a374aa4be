// The speech engine on a small voice file made in the test: durations by
// speed, boundaries and joining, transitions, silence, the dictionary and
// rules, pronounceability, a golden checksum of the samples, loading with
// its messages, and the internal errors of inconsistent voice data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/mapstring.h"
#include "core/settings.h"
#include "speech/speech.h"
#include "tests/speech/voicefixture.h"

using namespace voicebuild;

namespace {

struct FatalThrown {
  int32_t code;
};
void ThrowOnEnd(int32_t code) { throw FatalThrown{code}; }

std::vector<std::string> messages;
bool RecordMessage(MessageKind, const char*, const char* text) {
  messages.push_back(text);
  return true;
}

std::vector<uint8_t> Samples(const char* word) {
  PcmBuffer b = SynthesizeWord(word);
  std::vector<uint8_t> v(b.samples, b.samples + b.length);
  FreeBlock(b.samples);
  return v;
}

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

// A phoneme string word ("@" and codes).
std::string At(std::initializer_list<uint8_t> codes) {
  std::string s = "@";
  for (uint8_t c : codes) s += char(c);
  return s;
}

// Resampled output length of S samples at 16 kHz: the first block takes 9,
// each further one 8, and every block gives 11.
uint32_t OutputLength(uint32_t s) { return s >= 9 ? 11 * ((s - 1) / 8) : 0; }

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.speechSpeed = 4;
    settings.voiceVolume = 5;
    image = fixture::TestVoiceImage(options);
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(UseVoiceImage(image.data(), uint32_t(image.size())));
    savedEnd = endProgramHook;
    savedBox = messageBoxHook;
    endProgramHook = ThrowOnEnd;
    messageBoxHook = RecordMessage;
    messages.clear();
  }
  void TearDown() override {
    ResetVoice();
    endProgramHook = savedEnd;
    messageBoxHook = savedBox;
  }
  fixture::TestVoiceOptions options;
  std::vector<uint8_t> image;
  EndProgramHook savedEnd;
  MessageBoxHook savedBox;
};

TEST_F(Engine, DurationsFollowTheSpeedSetting) {
  ResetVoice();
  options.framesPerDiphone = 16;
  image = fixture::TestVoiceImage(options);
  ASSERT_TRUE(UseVoiceImage(image.data(), uint32_t(image.size())));
  std::string word = At({kPhAa, kPhN});
  uint32_t natural = uint32_t(16 * fixture::FixtureFrameSamples(kPhAa, kPhN));
  // Speed 4 and mark '7': every frame once.
  settings.speechSpeed = 4;
  size_t normal = Samples(word.c_str()).size();
  EXPECT_EQ(normal, OutputLength(natural));
  struct Expect {
    uint8_t speed;
    double low, high;
  };
  const Expect table[] = {{0, 1.80, 1.95}, {2, 1.18, 1.32}, {6, 0.62, 0.76}, {9, 0.30, 0.45}};
  for (const Expect& e : table) {
    settings.speechSpeed = e.speed;
    double ratio = double(Samples(word.c_str()).size()) / double(normal);
    EXPECT_GE(ratio, e.low) << int(e.speed);
    EXPECT_LE(ratio, e.high) << int(e.speed);
  }
  // A stressed mark ('8', 1200/1024) lengthens, '3' leaves one frame per half.
  settings.speechSpeed = 4;
  std::string stressed = At({kPhAa, kMarkStressed, kPhN, kMarkStressed});
  std::string zero = At({kPhAa, kMarkZero, kPhN, kMarkZero});
  EXPECT_GT(Samples(stressed.c_str()).size(), normal * 110 / 100);
  EXPECT_EQ(Samples(zero.c_str()).size(), OutputLength(2 * uint32_t(fixture::FixtureFrameSamples(kPhAa, kPhN))));
  EXPECT_EQ(ScaleByRate(400), 400);
  settings.speechSpeed = 0;
  EXPECT_EQ(ScaleByRate(400), 750);
}

TEST_F(Engine, BoundariesJoiningAndTransitions) {
  struct Case {
    std::string word, phonemes;
  };
  const Case cases[] = {
      {"main", "pau3 m ey8 n pau3"},   // dictionary, from silence, to silence
      {"MAIN", "pau3 m ey8 n pau3"},
      {"~main", "pau3 m ey8 n"},       // joined to the next word
      {"the", "dh ax"},                // joined
      {"The", "dh ax"},
      {"tan", "t aa8 n pau3"},         // rules: no boundary in front
      {"hat", "pau3 hh aa8 t pau3"},   // hh takes a boundary in front
      {"tame", "t aa8 m pau3"},        // a final "e" is silent
      {"time", "t aa8 m pau3"},
      {"emt", "ey8 m t pau3"},
      {"mains", "pau3 m aa8 aa8 s pau3"},  // template: three rule phonemes and s
      {"stand", "pau3 t aa8 n pau3"},       // template: drop s, take t a n
      {"tanmain", "t aa8 n m aa8 aa8 n pau3"},   // no prefix of 4: all rules
      {"hatchmain", "pau3 hh aa8 t pau3 m ey8 n pau3"},
      {"mainsxyz", "pau3 m aa8 aa8 s aa8 pau3"},  // prefix of 5, rules for xyz
      {"###", ""},
      {At({kPhDh, kPhHh}), "dh uh3 hh"},        // transition dh hh -> uh
      {At({kPhG, kPhY}), "g iy3 y"},
      {At({kPhK, kPhW, kPhAa}), "k uh3 w aa"},
  };
  for (const Case& c : cases) EXPECT_EQ(Phonemes(c.word.c_str()), c.phonemes) << c.word;
}

TEST_F(Engine, SilenceFromAnAllZeroExcitation) {
  std::vector<uint8_t> s = Samples(At({kPhPau, kPhPau}).c_str());
  ASSERT_GT(s.size(), 100u);
  for (uint8_t b : s) ASSERT_EQ(b, 127);
  // A word of characters outside the letters gives no sound at all.
  PcmBuffer none = SynthesizeWord("#+!");
  EXPECT_EQ(none.samples, nullptr);
  EXPECT_EQ(none.length, 0u);
}

TEST_F(Engine, VolumeScalesTheSamples) {
  auto swing = [](const std::vector<uint8_t>& s) {
    int lo = 255, hi = 0;
    for (uint8_t b : s) lo = std::min<int>(lo, b), hi = std::max<int>(hi, b);
    return hi - lo;
  };
  settings.voiceVolume = 1;
  int quiet = swing(Samples("main"));
  settings.voiceVolume = 9;
  int loud = swing(Samples("main"));
  EXPECT_GT(quiet, 0);
  EXPECT_GT(loud, 4 * quiet);
  EXPECT_LE(loud, 255);
}

TEST_F(Engine, Pronounceability) {
  struct Case {
    const char* word;
    bool pronounceable;
  };
  const Case cases[] = {
      {"", false},     {"a", false},  {"ok", true},   {"st", false},  {"xz", false},
      {"the", true},   {"xyz", true}, {"bcd", false}, {"str\xfc", true}, {"main", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPronounceable(c.word), c.pronounceable) << c.word;
}

TEST_F(Engine, GoldenSamples) {
  // FNV-1a over the samples of a few words: the integer filter, the
  // resampler and the scaling give exactly these bytes on every machine.
  uint64_t hash = 1469598103934665603ull;
  size_t total = 0;
  for (const char* w : {"main", "the", "hatch", "tan", "stand"}) {
    std::vector<uint8_t> s = Samples(w);
    total += s.size();
    for (uint8_t b : s) hash = (hash ^ b) * 1099511628211ull;
  }
  EXPECT_EQ(total, 7953u);
  EXPECT_EQ(hash, 3255440642931371345ull);
}

TEST_F(Engine, InconsistentVoiceDataEndsInInternalErrors) {
  // The voice header: record 0 begins after the record list.
  uint32_t header = GetBE32(image.data() + 78);
  uint32_t diphones = header + 16;
  struct Case {
    const char* what;
    int32_t code;
    void (*spoil)(std::vector<uint8_t>&, uint32_t);
  };
  const Case cases[] = {
      {"record index", 5480, [](std::vector<uint8_t>& v, uint32_t d) { PutLE16(&v[d + 2], 0xFFFF); }},
      {"frame count", 5425, [](std::vector<uint8_t>& v, uint32_t d) { PutLE16(&v[d + 6], 0); }},
      {"frames fill the record", 5440, [](std::vector<uint8_t>& v, uint32_t d) { PutLE16(&v[d + 6], 3); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> spoilt = image;
    // Spoil every entry so that the diphone spoken is among them.
    uint16_t count = GetLE16(&spoilt[header + 14]);
    for (uint16_t i = 0; i < count; ++i) c.spoil(spoilt, diphones + 8u * i);
    ASSERT_TRUE(UseVoiceImage(spoilt.data(), uint32_t(spoilt.size())));
    int32_t code = 0;
    try {
      PcmBuffer b = SynthesizeWord("main");
      FreeBlock(b.samples);
    } catch (const FatalThrown& f) {
      code = f.code;
    }
    EXPECT_EQ(code, c.code) << c.what;
  }
  // A damaged excitation code.
  std::vector<uint8_t> spoilt = image;
  uint32_t firstFrames = GetBE32(&spoilt[78 + 8]);
  spoilt[firstFrames + 1] = uint8_t(spoilt[firstFrames + 1] + 1);  // L of the first frame
  ASSERT_TRUE(UseVoiceImage(spoilt.data(), uint32_t(spoilt.size())));
  int32_t code = 0;
  try {
    PcmBuffer b = SynthesizeWord(At({kPhPau, kPhPau}).c_str());
    FreeBlock(b.samples);
  } catch (const FatalThrown& f) {
    code = f.code;
  }
  EXPECT_TRUE(code == 5440 || code == 5470) << code;
}

// ---------------------------------------------------------------------------
// Loading from the program folder and the search over storage.

class Loading : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    ResetVoice();
    root = std::filesystem::temp_directory_path() / ("qm_voice_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    for (const char* d : {"home", "share", "card1/voice", "card2"}) std::filesystem::create_directories(root / d);
    setenv("QUILLMERE_HOME", (root / "home").c_str(), 1);
    setenv("QUILLMERE_SHARE", (root / "share").c_str(), 1);
    setenv("QUILLMERE_CARDS", ((root / "card1").string() + ":" + (root / "card2").string()).c_str(), 1);
    setenv("USER", "nobody-quillmere-test", 1);  // no mounted media of this machine
    state.speechFolder.Clear();
  }
  void TearDown() override {
    Engine::TearDown();
    std::filesystem::remove_all(root);
    state.speechFolder.Clear();
  }
  void Put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }
  std::filesystem::path root;
};

TEST_F(Loading, AbsentEverywhereIsReportedOnce) {
  EXPECT_FALSE(EnsureVoiceLoaded());
  EXPECT_EQ(SynthesizeWord("main").samples, nullptr);
  EXPECT_FALSE(EnsureVoiceLoaded());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "zEdaze.mlp - Not Found");
  // Every word of two letters or more counts as pronounceable without a voice.
  EXPECT_TRUE(IsPronounceable("xz"));
}

TEST_F(Loading, TwoCopiesOnCardsTakeTheFirstAndRememberItsFolder) {
  Put(root / "card1/voice/zEdaze.mlp", image);
  Put(root / "card2/zEdaze.mlp", image);
  EXPECT_TRUE(EnsureVoiceLoaded());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "zEdaze.mlp: Multiple copies found");
  EXPECT_EQ(std::string(state.speechFolder.c_str()), (root / "card1/voice").string() + "/");
  EXPECT_FALSE(Samples("main").empty());
  // Released and loaded again from the remembered folder, without a search.
  ReleaseVoice();
  std::filesystem::remove(root / "card2/zEdaze.mlp");
  messages.clear();
  EXPECT_TRUE(EnsureVoiceLoaded());
  EXPECT_TRUE(messages.empty());
}

TEST_F(Loading, TheProgramFolderComesFirst) {
  Put(root / "home/zEdaze.mlp", image);
  Put(root / "card2/zEdaze.mlp", image);
  EXPECT_TRUE(EnsureVoiceLoaded());
  EXPECT_TRUE(messages.empty());
}

TEST_F(Loading, AVoiceFileCutWhileMappedTurnsSpeechOffAtTheNextWord) {
  const std::filesystem::path path = root / "home/zEdaze.mlp";
  Put(path, image);
  ASSERT_TRUE(EnsureVoiceLoaded());
  ASSERT_GT(image.size(), 3u * 4096);
  EXPECT_FALSE(Samples("main").empty());
  // A copy replaced in place: the pages beyond the first are gone.
  std::filesystem::resize_file(path, 4096);
  // The next word reads zeros where the pages were, never a bus error, and
  // what it makes of them turns speech off with the read message.
  EXPECT_TRUE(Samples("street").empty());
  EXPECT_FALSE(EnsureVoiceLoaded());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Unable to read file: " + path.string());
  EXPECT_TRUE(Samples("main").empty());
}

TEST_F(Loading, ASizeFieldThatDisagreesTurnsSpeechOff) {
  std::vector<uint8_t> longer = image;
  longer.push_back(0);
  Put(root / "home/zEdaze.mlp", longer);
  EXPECT_FALSE(EnsureVoiceLoaded());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Unable to read file: " + (root / "home/zEdaze.mlp").string());
  Put(root / "home/zEdaze.mlp", image);
  EXPECT_FALSE(EnsureVoiceLoaded());  // not retried until the program restarts
}

}  // namespace
