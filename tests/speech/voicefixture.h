// A small voice file made in code: ten phonemes with synthetic diphones, a
// rule tree of single leaves (one context question for a final "e") and a
// dictionary of a few words.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/voicebuild/voicedata.h"

namespace fixture {

struct TestVoiceOptions {
  bool silentPauPau = true;  // (pau, pau) with an all-zero excitation
  int framesPerDiphone = 4;  // half of them belong to the first phoneme
};

voicebuild::VoiceModel TestVoiceModel(const TestVoiceOptions& options = TestVoiceOptions());
std::vector<uint8_t> TestVoiceImage(const TestVoiceOptions& options = TestVoiceOptions());

// The natural number of 16 kHz excitation samples of a diphone of the fixture.
int32_t FixtureFrameSamples(uint8_t first, uint8_t second);

}  // namespace fixture
