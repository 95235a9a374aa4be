// The prompt queue: splitting speech text, the one-word look-ahead, pauses
// stretched by the speed, markers, sound events waiting behind words, and
// speech switched off by the voice volume. Playback goes to ALSA's "null"
// device; the done notification is delivered as the main window would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "platform/audio/audio.h"
#include "speech/speech.h"
#include "tests/speech/voicefixture.h"

namespace {

std::atomic<int> doneCount{0};
void CountDone(platform::WaveOut*, const uint8_t*) { doneCount++; }

std::vector<uint32_t> pauses;
bool RecordPause(uint32_t ms) {
  pauses.push_back(ms);
  return true;
}

std::vector<std::string> soundsPlayed;
void RecordSound(const char* path) { soundsPlayed.push_back(path); }

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUILLMERE_AUDIO", "null", 1);
    settings.speechSpeed = 4;
    settings.voiceVolume = 5;
    image = fixture::TestVoiceImage();
    ASSERT_TRUE(UseVoiceImage(image.data(), uint32_t(image.size())));
    platform::waveDoneHook = CountDone;
    startPauseTimerHook = RecordPause;
    playSoundFileHook = RecordSound;
    ResetSoundEvents();
    doneCount = 0;
    pauses.clear();
    soundsPlayed.clear();
  }
  void TearDown() override {
    StopSpeech();
    DeliverDone();
    platform::waveDoneHook = nullptr;
    startPauseTimerHook = nullptr;
    ResetVoice();
  }
  // Waits for the device's notification and hands it to the queue, as the
  // main window does with the "done" message.
  bool DeliverDone() {
    if (!PcmPlaying()) return false;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (doneCount == 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (doneCount == 0) return false;
    doneCount--;
    OnWaveDone();
    return true;
  }
  std::vector<uint8_t> image;
};

TEST_F(Queue, TextBecomesWordsAndPausesWithOneWordAhead) {
  QueueText(" one hundred, twenty");
  // "one" plays, "hundred" waits synthesised, the pause and "twenty" are queued.
  EXPECT_TRUE(PcmPlaying());
  EXPECT_EQ(QueueLength(), 2);
  ASSERT_TRUE(DeliverDone());  // "one" done: "hundred" plays; the pause waits for it
  EXPECT_TRUE(PcmPlaying());
  EXPECT_EQ(QueueLength(), 2);
  EXPECT_TRUE(pauses.empty());
  ASSERT_TRUE(DeliverDone());  // "hundred" done: the pause starts, "twenty" is synthesised ahead
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0], 400u);
  EXPECT_FALSE(PcmPlaying());
  EXPECT_EQ(QueueLength(), 0);
  OnPauseTimer();  // the pause ends: "twenty" plays
  EXPECT_TRUE(PcmPlaying());
  EXPECT_EQ(QueueLength(), 0);
  ASSERT_TRUE(DeliverDone());
  EXPECT_FALSE(PcmPlaying());
}

TEST_F(Queue, PausesStretchWithTheSpeed) {
  settings.speechSpeed = 0;
  QueuePause(400);
  settings.speechSpeed = 4;
  QueuePause(400);  // waits for the first
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0], 750u);
  OnPauseTimer();
  ASSERT_EQ(pauses.size(), 2u);
  EXPECT_EQ(pauses[1], 400u);
  OnPauseTimer();
  QueuePause(4001);  // longer than 4 s: not queued
  EXPECT_EQ(pauses.size(), 2u);
  EXPECT_EQ(QueueLength(), 0);
}

TEST_F(Queue, CancelToMarkerFlushesUpToIt) {
  QueueText(" main main");
  QueueMarker(12);
  QueueWord("the");
  QueueMarker(7);
  QueueWord("tan");
  EXPECT_EQ(QueueLength(), 4);  // marker 12, the, marker 7, tan (one main plays, one waits ahead)
  EXPECT_FALSE(CancelToMarker(3));
  EXPECT_EQ(QueueLength(), 4);
  EXPECT_TRUE(CancelToMarker(12));
  EXPECT_EQ(QueueLength(), 3);  // the, marker 7, tan
  // The playing word was stopped; its notification comes and the queue goes on.
  ASSERT_TRUE(DeliverDone());
  EXPECT_TRUE(PcmPlaying());  // "the" plays, marker 7 waits
  EXPECT_EQ(QueueLength(), 2);
  StopSpeech();
  EXPECT_EQ(QueueLength(), 0);
}

TEST_F(Queue, ASoundEventWaitsForThePlayingWord) {
  QueueWord("main");
  QueueSound(50);
  EXPECT_TRUE(soundsPlayed.empty());
  ASSERT_TRUE(DeliverDone());
  ASSERT_EQ(soundsPlayed.size(), 1u);
  EXPECT_EQ(soundsPlayed[0], std::string(SoundFilePath("Infbeg").c_str()));
  // Events without a sound and codes out of range are skipped.
  QueueSound(53);
  QueueSound(49);
  QueueSound(58);
  EXPECT_EQ(soundsPlayed.size(), 1u);
  EXPECT_EQ(QueueLength(), 0);
}

TEST_F(Queue, VolumeZeroSkipsWords) {
  settings.voiceVolume = 0;
  QueueText(" main the tan");
  EXPECT_EQ(QueueLength(), 0);
  EXPECT_FALSE(PcmPlaying());
}

TEST_F(Queue, LongRunsSplitAndSeparatorsDivide) {
  QueueWord("main");  // plays; what follows waits behind it
  // 70 letters: a word of 63 and one of 7; "@" and bytes 128..191 separate
  // words, accented letters (192 and above) stay in them; the comma is a pause.
  std::string text = std::string(70, 'a') + "@b\xa0" "c d\xfcrer,";
  QueueText(text.c_str());
  // The 63 letters are synthesised ahead; 7 letters, b, c, "d\xfcrer" and the pause wait.
  EXPECT_EQ(QueueLength(), 5);
}

TEST(Audio, WaveFilesPlaySynchronouslyAndMissingOnesAreSilent) {
  setenv("QUILLMERE_AUDIO", "null", 1);
  std::string path = std::string(QM_BINARY_DIR) + "/speech_test_tone.wav";
  std::vector<uint8_t> tone(2205);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = uint8_t(127 + ((i / 10) % 2 ? 60 : -60));
  ASSERT_TRUE(platform::WriteWaveFile(path.c_str(), tone.data(), uint32_t(tone.size()), 22050));
  EXPECT_TRUE(platform::PlayWaveFile(path.c_str()));
  EXPECT_FALSE(platform::PlayWaveFile((path + ".missing").c_str()));
  std::remove(path.c_str());
  // A file that is not a RIFF wave plays nothing.
  std::string text = std::string(QM_BINARY_DIR) + "/speech_test_not.wav";
  FILE* f = std::fopen(text.c_str(), "wb");
  std::fputs("not a wave file at all", f);
  std::fclose(f);
  EXPECT_FALSE(platform::PlayWaveFile(text.c_str()));
  std::remove(text.c_str());
}

}  // namespace
