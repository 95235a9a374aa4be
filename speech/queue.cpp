// The prompt queue: sound events, pauses, markers and words, played one at a
// time with one synthesised word waiting ahead of the one that plays.
#include <cstring>

#include "core/fatal.h"
#include "core/files.h"
#include "core/mapstring.h"
#include "core/settings.h"
#include "platform/audio/audio.h"
#include "speech/speech.h"

namespace {

// Plays prompts in order from one list of strings, whose first byte tells control items (below 6)
// from words. The queueing functions append and call RunQueue, which goes as far as it can and
// returns when it must wait; OnWaveDone and OnPauseTimer call it again. Words pass through the
// single pending slot on their way to PlayPcm.
enum : uint8_t { kItemSound = 1, kItemPause = 2, kItemMarker = 4, kItemWordFirst = 6 };
enum { kMaxWordRun = 63, kTextPauseMs = 400, kMaxPauseMs = 4000 };

struct PromptQueue {
  StringList items;
  // The queue owns these samples until PlayPcm accepts them; from then on the player frees them.
  PcmBuffer pending{nullptr, 0};
  bool pausing = false;
};

PromptQueue queue;

void DefaultPlaySound(const char* path) { platform::PlayWaveFile(path); }

void AddItem(const char* item) { queue.items.Add(item); }

// A value of 0 survives although it ends the string early, because reading item[1] then finds the
// terminator, also 0.
void AddTwoByteItem(uint8_t kind, uint8_t value) {
  char item[3] = {char(kind), char(value), 0};
  AddItem(item);
}

void DropPending() {
  if (queue.pending.samples) FreeBlock(queue.pending.samples);
  queue.pending = PcmBuffer{nullptr, 0};
}

}  // namespace

bool (*startPauseTimerHook)(uint32_t milliseconds) = nullptr;
void (*playSoundFileHook)(const char* path) = DefaultPlaySound;

void QueueSound(int32_t code) {
  AddTwoByteItem(kItemSound, uint8_t(code));
  RunQueue();
}

void QueuePause(int32_t ms) {
  if (ms < 0 || ms > kMaxPauseMs) return;
  // Steps of 16 ms let the longest pause fit one byte (4000 / 16 = 250); 100 ms becomes 6 steps,
  // 96 ms.
  AddTwoByteItem(kItemPause, uint8_t(ms / 16));
  RunQueue();
}

void QueueMarker(int32_t id) {
  AddTwoByteItem(kItemMarker, uint8_t(id));
  RunQueue();
}

void QueueWord(const char* word) {
  if (!word || !word[0]) return;
  AddItem(word);
  RunQueue();
}

void QueueText(const char* text) {
  char word[kMaxWordRun + 1];
  int32_t used = 0;
  for (const char* p = text;; ++p) {
    signed char c = static_cast<signed char>(*p);
    // Letters 65..127, and the accented letters (192 and above) that the
    // normaliser keeps in words and the engine spells out; 1..64 and 128..191
    // separate words.
    bool wordByte = c >= 65 || uint8_t(*p) >= 192;
    if (wordByte && used < kMaxWordRun) {
      word[used++] = *p;
      continue;
    }
    // The word is stored before the end and comma tests, so the last word is not lost and a
    // comma's pause follows the word it stands after.
    if (used > 0) {
      word[used] = 0;
      AddItem(word);
      used = 0;
    }
    if (wordByte) {
      word[used++] = *p;  // a run longer than 63 goes on as the next word
      continue;
    }
    if (c == 0) break;
    if (c == ',') AddTwoByteItem(kItemPause, uint8_t(kTextPauseMs / 16));
  }
  RunQueue();
}

void StopSpeech() {
  // The list is emptied before the sound stops, so that the done notification, which runs the
  // queue again, finds none of the old items.
  queue.items.Empty();
  DropPending();
  StopPcm();
}

bool CancelToMarker(int32_t id) {
  int32_t at = -1;
  for (int32_t i = 0; i < queue.items.count; ++i) {
    const uint8_t* item = reinterpret_cast<const uint8_t*>(queue.items[i]);
    if (item[0] == kItemMarker && item[1] == uint8_t(id)) {
      at = i;
      break;
    }
  }
  if (at < 0) return false;
  for (int32_t i = 0; i <= at; ++i) queue.items.Remove(0);
  // The pending word was taken from the front of the list, so it belongs before the marker and
  // goes too. Items after the marker stay queued.
  DropPending();
  StopPcm();
  return true;
}

int32_t QueueLength() { return queue.items.count; }

void RunQueue() {
  for (;;) {
    if (queue.pending.samples) {
      if (PcmPlaying() || queue.pausing) return;
      // When PlayPcm refuses, the buffer still belongs to the queue and is freed here; the slot is
      // cleared in both cases.
      if (!PlayPcm(queue.pending.samples, queue.pending.length)) FreeBlock(queue.pending.samples);
      queue.pending = PcmBuffer{nullptr, 0};
    }
    if (queue.items.count == 0) {
      ReleaseVoice();
      return;
    }
    const uint8_t* item = reinterpret_cast<const uint8_t*>(queue.items[0]);
    uint8_t kind = item[0];
    if (kind < kItemWordFirst) {
      if (kind == kItemSound || kind == kItemPause || kind == kItemMarker) {
        // Control items wait for the sound before them, so a marker stays in the list, where
        // CancelToMarker can find it, until the words ahead of it have been played.
        if (PcmPlaying() || queue.pausing) return;
      }
      uint8_t value = item[1];
      queue.items.Remove(0);
      if (kind == kItemSound) {
        // Codes start at 50: code 52 is event 2. Codes outside the event range are dropped
        // silently.
        int32_t event = int32_t(value) - 50;
        if (event >= 0 && event < kSoundEventCount) {
          const char* name = SoundEventChoice(event);
          if (name[0] && playSoundFileHook) playSoundFileHook(SoundFilePath(name).c_str());
        }
      } else if (kind == kItemPause) {
        // The flag is set only when a timer really started, since OnPauseTimer alone clears it;
        // without a timer the pause is skipped.
        if (startPauseTimerHook && startPauseTimerHook(uint32_t(ScaleByRate(int32_t(value) * 16))))
          queue.pausing = true;
      }
      continue;
    }
    // A word: synthesised into the pending slot while the previous one plays.
    MapString word(queue.items[0]);
    queue.items.Remove(0);
    // At volume 0 the word is dropped unspoken. If no samples come back, the loop simply takes the
    // next item.
    if (settings.voiceVolume != 0) queue.pending = SynthesizeWord(word.c_str());
  }
}

void OnPauseTimer() {
  queue.pausing = false;
  RunQueue();
}
