// The sound events: their names in the "Sounds" settings, the default sound
// files, and where the sound files live.
#include "core/files.h"
#include "core/settings.h"
#include "speech/speech.h"

const char* const soundEventNames[kSoundEventCount] = {
    "Fix Acquired", "Fix Lost", "Speed Alert", "First Turn Notice", "Turn Coming at Next Street",
    "Turn Complete/On Route", "Re-Routing", "Special Notice",
};

const char* const soundEventDefaults[kSoundEventCount] = {
    "Infbeg", "Infend", "Alarm4", "", "", "Alarm2", "Alarm1", "Alarm1",
};

const char* SoundEventChoice(int32_t event) {
  if (event < 0 || event >= kSoundEventCount || event >= state.soundChoices.count) return "";
  const char* name = state.soundChoices[event];
  return name ? name : "";
}

void ResetSoundEvents() {
  state.soundChoices.Destroy();
  for (int32_t i = 0; i < kSoundEventCount; ++i) state.soundChoices.Add(soundEventDefaults[i]);
}

MapString SoundFolder() { return SharedDataFolder() + "sounds/"; }

MapString SoundFilePath(const char* name) { return SoundFolder() + name + ".wav"; }

// The settings store resets the sound events through this hook.
static const bool soundHookInstalled = (resetSoundEventsHook = ResetSoundEvents, true);
