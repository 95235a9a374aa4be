// Speech and sounds: speech text (spoken numbers and normalised names), the
// diphone speech engine with its waveform output, and the prompt queue with
// the sound events.
//
// Speech text is lower-case words, each preceded by one space; a bare ","
// is a short pause. A word beginning with "~" is joined to the next word.
#pragma once

#include <cstdint>

#include "core/mapstring.h"

// ---------------------------------------------------------------------------
// Spoken numbers and text normalisation.

void SayNumber(MapString& out, int32_t n);
void SayOrdinal(MapString& out, uint32_t n);
void SayDigits(MapString& out, const char* digits, int32_t count);
void SayTimeOfDay(MapString& out, int64_t seconds);
void SayDistance(MapString& out, int32_t metres);  // by the "Use Metric Units" setting
void SayDistanceIn(MapString& out, int32_t metres, bool metric);
void SayTenths(MapString& out, int32_t tenths);
void SayRoundedTen(MapString& out, int32_t n);
void NormaliseForSpeech(MapString& out, const char* text, bool streetMode);

// The street-word table: street types and compass words with their groups.
enum { kStreetWordCount = 141, kStreetWordGroups = 65 };
int32_t FindStreetWord(const char* word);     // group, or -1 (case ignored)
const char* StreetWordText(int32_t group);    // the group's spoken form
struct StreetWord {
  const char* word;
  uint8_t group;
};
extern const StreetWord streetWords[kStreetWordCount];  // sorted, case ignored

// ---------------------------------------------------------------------------
// Speech engine.

// Voice data "zEdaze.mlp": mapped on first use, released when the queue drains.
extern const char voiceFileName[];  // "zEdaze.mlp"
bool EnsureVoiceLoaded();
void ReleaseVoice();
// Maps the voice file at path for the tools and tests (no search, no
// messages); false when it cannot be mapped or its size field disagrees.
bool LoadVoiceFrom(const char* path);
// Uses a voice image held in memory by the caller (tests).
bool UseVoiceImage(const uint8_t* data, uint32_t size);
// Forgets the failed flag and the mapping (tests, and a voice file installed later).
void ResetVoice();

// A synthesised word: a heap buffer (FreeBlock) of 8-bit samples at 22050 Hz.
struct PcmBuffer {
  uint8_t* samples;
  uint32_t length;
};
PcmBuffer SynthesizeWord(const char* word);  // {nullptr, 0} when silent
bool IsPronounceable(const char* word);
int32_t ScaleByRate(int32_t v);

// The phoneme string of a word before waveform generation (phoneme codes and
// duration marks '3'..':' as one byte each; for inspection and tests).
int32_t WordPhonemes(const char* word, uint8_t* phonemes, uint8_t* marks, int32_t capacity);
// Letter to sound alone: phoneme codes and marks as the dictionary and rules give them.
int32_t ToPhonemes(const char* word, uint8_t* out, int32_t capacity);

constexpr int32_t kPcmRate = 22050;          // samples per second
constexpr uint32_t kMaxWordSamples = 57344;  // at most per word

// Waveform output: one buffer at a time; the player owns a started buffer.
bool PlayPcm(uint8_t* buffer, uint32_t length);
void FinishPcm();
void StopPcm();
bool PcmPlaying();
// The main window's handler of the waveform "done" message (MM_WOM_DONE):
// finishes the buffer and runs the prompt queue.
void OnWaveDone();
enum { kWaveDoneMessage = 0x3BD };  // MM_WOM_DONE

// ---------------------------------------------------------------------------
// Prompt queue and sound events.

enum { kSoundEventCount = 8, kPauseTimerId = 102 };
extern const char* const soundEventNames[kSoundEventCount];     // "Fix Acquired", ...
extern const char* const soundEventDefaults[kSoundEventCount];  // "Infbeg", ... ("" for none)
// The chosen sound of an event (state.soundChoices), "" for none.
const char* SoundEventChoice(int32_t event);
void ResetSoundEvents();  // the defaults above
// The folder of the sound files ("\Windows\" on the handheld): the read-only
// data folder's "sounds/".
MapString SoundFolder();
MapString SoundFilePath(const char* name);  // folder + name + ".wav"

void QueueSound(int32_t code);  // 50 + event index
void QueuePause(int32_t ms);
void QueueMarker(int32_t id);
void QueueWord(const char* word);
void QueueText(const char* text);
void StopSpeech();
bool CancelToMarker(int32_t id);
int32_t QueueLength();
void RunQueue();
// The main window's handler of timer 102 after it has killed the timer.
void OnPauseTimer();

// Hooks the shell installs. The pause timer is timer 102 of the main window;
// without a hook no pause starts (and the queue goes straight on).
extern bool (*startPauseTimerHook)(uint32_t milliseconds);
// Plays a .wav file synchronously; the default uses the platform's audio output.
extern void (*playSoundFileHook)(const char* path);
