// The waveform player: one synthesised buffer at a time through the
// platform's audio output, released when the device reports it done.
#include "core/fatal.h"
#include "platform/audio/audio.h"
#include "platform/base/clock.h"
#include "speech/speech.h"

namespace {

struct Player {
  platform::WaveOut* device = nullptr;
  uint8_t* buffer = nullptr;  // the playing buffer (the player owns it)
  uint32_t length = 0;
  uint32_t savedVolume = 0;
  bool volumeChanged = false;
};

Player player;

}  // namespace

bool PcmPlaying() { return player.buffer != nullptr; }

bool PlayPcm(uint8_t* buffer, uint32_t length) {
  // Without a notification target nobody would hear of the buffer's end.
  if (player.buffer || !platform::waveDoneHook || !buffer || length == 0) return false;
  platform::WaveOut* device = nullptr;
  platform::WaveOpenResult result = platform::WaveBusy;
  for (int attempt = 0; attempt < 5; ++attempt) {
    result = platform::OpenWaveOut(&device, kPcmRate, 8, 1);
    if (result != platform::WaveBusy) break;
    platform::SleepMs(100);
  }
  if (result != platform::WaveOpened) return false;
  uint32_t volume = 0;
  player.volumeChanged = false;
  if (platform::GetWaveVolume(device, &volume)) {
    player.savedVolume = volume;
    player.volumeChanged = platform::SetWaveVolume(device, 0xFFFFFFFFu);
  }
  player.device = device;
  player.buffer = buffer;
  player.length = length;
  if (!platform::WriteWave(device, buffer, length)) {
    if (player.volumeChanged) platform::SetWaveVolume(device, player.savedVolume);
    platform::CloseWaveOut(device);
    player = Player();
    return false;
  }
  return true;
}

void FinishPcm() {
  if (!player.device) return;
  if (!platform::WaveDone(player.device)) {
    platform::ResetWave(player.device);
    platform::WaitWaveDone(player.device);
  }
  if (player.volumeChanged) platform::SetWaveVolume(player.device, player.savedVolume);
  platform::CloseWaveOut(player.device);
  FreeBlock(player.buffer);
  player = Player();
}

void StopPcm() {
  if (player.device) platform::ResetWave(player.device);
}

void OnWaveDone() {
  // A notification left over from a buffer already finished is ignored.
  if (!player.device || !platform::WaveDone(player.device)) return;
  FinishPcm();
  RunQueue();
}
