// Waveform audio output over ALSA: one buffer at a time, played on an audio
// thread, with a "done" notification; and the synchronous playing of .wav
// files through the same device.
//
// The device is $QUILLMERE_AUDIO when set (ALSA names: "default", "null",
// "file:'out.wav',wav", "plughw:1"), else "default".
#pragma once

#include <cstdint>
#include <string>

namespace platform {

std::string AudioDeviceName();

struct WaveOut;  // an open output device

enum WaveOpenResult { WaveOpened, WaveBusy, WaveFailed };

// Opens the device for unsigned 8-bit (bits 8) or signed 16-bit (bits 16)
// interleaved samples at the rate.
WaveOpenResult OpenWaveOut(WaveOut** device, uint32_t rate, uint32_t bits, uint32_t channels);

// Starts playing one buffer on the audio thread. The bytes must stay valid
// until the done notification; false when a buffer is still playing or the
// device fails at once.
bool WriteWave(WaveOut* device, const uint8_t* data, uint32_t length);
// True once the buffer has been played out or reset (the done state).
bool WaveDone(WaveOut* device);
// Waits until the buffer is done (the audio thread has ended it).
void WaitWaveDone(WaveOut* device);
// Stops the playing buffer at once; it is then reported done.
void ResetWave(WaveOut* device);
// Waits for the audio thread and closes the device. The device itself stays
// open for a moment so that an output opened again at once (the next word)
// starts without delay.
void CloseWaveOut(WaveOut* device);

// The device's volume: 0xFFFF per channel in the low and high 16 bits. The
// output has no volume of its own here (the system mixer stays the user's),
// so reading fails and nothing is changed.
bool GetWaveVolume(WaveOut* device, uint32_t* volume);
bool SetWaveVolume(WaveOut* device, uint32_t volume);

// Called on the audio thread when a buffer is done (played out or reset),
// with the device and the buffer's bytes. The shell installs a hook that
// posts the "done" message to the user-interface thread.
extern void (*waveDoneHook)(WaveOut* device, const uint8_t* data);

// Plays a RIFF .wav file (PCM, 8 or 16 bits, mono or stereo) and returns when
// it has finished. A missing or unreadable file plays nothing (false).
bool PlayWaveFile(const char* path);

// Writes a RIFF .wav file of 8-bit unsigned mono samples (tools and tests).
bool WriteWaveFile(const char* path, const uint8_t* samples, uint32_t length, uint32_t rate);

}  // namespace platform
