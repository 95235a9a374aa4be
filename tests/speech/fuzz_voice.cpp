// Fuzz target: a voice file of any content. Loading and speaking a few words
// either works or ends in the engine's internal-error path, never in a crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/fatal.h"
#include "core/settings.h"
#include "speech/speech.h"

namespace {
struct Ended {};
void ThrowOnEnd(int32_t) { throw Ended{}; }
bool Quiet(MessageKind, const char*, const char*) { return false; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endProgramHook = ThrowOnEnd;
  messageBoxHook = Quiet;
  settings.speechSpeed = data[0 % (size ? size : 1)] % 10;
  settings.voiceVolume = 5;
  std::vector<uint8_t> copy(data, data + size);
  if (UseVoiceImage(copy.data(), uint32_t(copy.size()))) {
    for (const char* w : {"main", "street", "~twenty", "the", "quillmere"}) {
      try {
        IsPronounceable(w);
        PcmBuffer b = SynthesizeWord(w);
        FreeBlock(b.samples);
      } catch (const Ended&) {
      }
    }
  }
  ResetVoice();
  return 0;
}
