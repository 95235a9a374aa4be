// The waveform of a phoneme string computed straight from a voice model, one
// step after the other as the engine's description gives them: frames
// stretched to their durations, the all-pole filter over the whole history,
// 9-sample blocks resampled at the positions k x 8/11 by the general formulas,
// and the volume scaling. Slow and plain, to hold the engine's fast path to
// the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/voicebuild/voicedata.h"

namespace reference {

// rateFactor and volumeFactor as the engine's tables give them for the
// current settings (x 1/32 and x 1/2048).
std::vector<uint8_t> Waveform(const voicebuild::VoiceModel& model, const uint8_t* phonemes, const uint8_t* marks,
                              int32_t count, int32_t rateFactor, int32_t volumeFactor);

}  // namespace reference
