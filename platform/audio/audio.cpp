// Waveform output over ALSA, one buffer at a time on an audio thread.
#include "platform/audio/audio.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Null means no notification. Audio threads read this pointer without a lock, so install the hook
// before the first WriteWave. It must not call WriteWave or CloseWaveOut on the same device: both
// join the thread it runs on.
void (*waveDoneHook)(WaveOut* device, const uint8_t* data) = nullptr;

// lock guards done, which starts true so that a fresh device accepts its first buffer. stop is
// atomic because other threads raise it during play; data and length are set only while no audio
// thread runs.
struct WaveOut {
  snd_pcm_t* pcm = nullptr;
  uint32_t rate = 0, bits = 0, channels = 0;
  uint32_t frameBytes = 1;
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  bool done = true;
  std::atomic<bool> stop{false};
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

namespace {

// ALSA prints its own diagnostics to stderr; the program reports through its
// own paths, so they are silenced.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void InstallQuietHandler() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsa); });
}

int OpenDevice(snd_pcm_t** pcm, uint32_t rate, uint32_t bits, uint32_t channels) {
  InstallQuietHandler();
  std::string name = AudioDeviceName();
  int rc = snd_pcm_open(pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (rc < 0) return rc;
  snd_pcm_format_t format = bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  // The 1 lets ALSA resample when the hardware lacks the rate; 100000 asks for a latency of 100
  // ms, given in microseconds.
  rc = snd_pcm_set_params(*pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 100000);
  if (rc < 0) {
    snd_pcm_close(*pcm);
    *pcm = nullptr;
  }
  return rc;
}

// Writes frames, recovering from under-runs; false when the device fails or
// the stop flag is raised.
bool WriteFrames(snd_pcm_t* pcm, const uint8_t* data, uint32_t frames, uint32_t frameBytes,
                 const std::atomic<bool>* stop) {
  // Small chunks keep the stop flag responsive, as it is checked before each write. 2500 frames go
  // out as 1024, 1024 and 452 when ALSA takes each chunk whole.
  const uint32_t kChunk = 1024;
  uint32_t done = 0;
  while (done < frames) {
    if (stop && stop->load()) return false;
    uint32_t n = frames - done < kChunk ? frames - done : kChunk;
    snd_pcm_sframes_t w = snd_pcm_writei(pcm, data + size_t(done) * frameBytes, n);
    if (w < 0) {
      if (snd_pcm_recover(pcm, int(w), 1) < 0) return false;
      continue;
    }
    done += uint32_t(w);
  }
  return true;
}

// Waits until what was written has been played, or the stop flag rises.
void WaitPlayed(snd_pcm_t* pcm, uint32_t rate, uint32_t frames, const std::atomic<bool>* stop) {
  // The deadline is the playing time plus one second, so a delay that never reaches zero cannot
  // hold the thread forever: 22050 frames at 11025 Hz give 3000 ms. The division relies on
  // OpenWaveOut refusing a zero rate.
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000 + 1000ull * frames / rate);
  for (;;) {
    if (stop && stop->load()) return;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm, &delay) < 0 || delay <= 0) return;
    if (std::chrono::steady_clock::now() > limit) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PlayThread(WaveOut* device) {
  uint32_t frames = device->length / device->frameBytes;
  bool written = WriteFrames(device->pcm, device->data, frames, device->frameBytes, &device->stop);
  if (written) WaitPlayed(device->pcm, device->rate, frames, &device->stop);
  // A stop or a failed write discards what is still queued. A dropped PCM accepts no writes until
  // snd_pcm_prepare has readied it for the next buffer.
  if (device->stop.load() || !written) snd_pcm_drop(device->pcm);
  snd_pcm_prepare(device->pcm);
  const uint8_t* data = device->data;
  {
    std::lock_guard<std::mutex> g(device->lock);
    device->done = true;
  }
  device->changed.notify_all();
  if (waveDoneHook) waveDoneHook(device, data);
}

uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

// A closed device stays open ("parked") for a moment, so that the words of
// a prompt, each opened and closed by the player, follow each other without
// the delay of opening the sound device. A parked device unused for
// kParkMs is closed by a small reaper thread.
namespace {

constexpr int kParkMs = 1500;

// One slot for an idle device whose audio thread has already been joined. Reap, Unpark and
// CloseParked clear the slot under the lock when they take the device out, so it is closed or
// handed on only once.
struct Parking {
  std::mutex lock;
  std::condition_variable wake;
  WaveOut* device = nullptr;
  std::string name;
  std::chrono::steady_clock::time_point since;
  std::thread reaper;
  bool quitting = false;

  // The reaper is joined before the device is touched, so the two cannot both close it. Destroying
  // a std::thread that is still joinable would end the program.
  ~Parking() {
    {
      std::lock_guard<std::mutex> g(lock);
      quitting = true;
    }
    wake.notify_all();
    if (reaper.joinable()) reaper.join();
    if (device) {
      snd_pcm_close(device->pcm);
      delete device;
    }
  }
};

Parking parking;

void ReallyClose(WaveOut* device) {
  snd_pcm_close(device->pcm);
  delete device;
}

void Reap() {
  std::unique_lock<std::mutex> g(parking.lock);
  while (!parking.quitting) {
    if (parking.device && std::chrono::steady_clock::now() - parking.since >= std::chrono::milliseconds(kParkMs)) {
      WaveOut* d = parking.device;
      parking.device = nullptr;
      ReallyClose(d);
    }
    // Waiting releases the lock for others. With a check every 200 ms, a device is closed roughly
    // 1500 to 1700 ms after parking; the destructor's notify ends the wait early.
    parking.wake.wait_for(g, std::chrono::milliseconds(200));
  }
}

// The parked device when it matches, else null (a mismatching one is closed).
WaveOut* Unpark(const std::string& name, uint32_t rate, uint32_t bits, uint32_t channels) {
  std::lock_guard<std::mutex> g(parking.lock);
  WaveOut* d = parking.device;
  // The slot is emptied either way: a match now belongs to the caller, and a mismatch is closed
  // before the caller opens anew, which matters where a device allows only one opener.
  parking.device = nullptr;
  if (d && (parking.name != name || d->rate != rate || d->bits != bits || d->channels != channels)) {
    ReallyClose(d);
    d = nullptr;
  }
  return d;
}

void CloseParked() {
  std::lock_guard<std::mutex> g(parking.lock);
  if (parking.device) ReallyClose(parking.device);
  parking.device = nullptr;
}

}  // namespace

std::string AudioDeviceName() {
  const char* name = std::getenv("QUILLMERE_AUDIO");
  return name && *name ? name : "default";
}

WaveOpenResult OpenWaveOut(WaveOut** device, uint32_t rate, uint32_t bits, uint32_t channels) {
  *device = nullptr;
  if ((bits != 8 && bits != 16) || channels < 1 || channels > 2 || rate == 0) return WaveFailed;
  if (WaveOut* parked = Unpark(AudioDeviceName(), rate, bits, channels)) {
    *device = parked;
    return WaveOpened;
  }
  snd_pcm_t* pcm = nullptr;
  int rc = OpenDevice(&pcm, rate, bits, channels);
  if (rc == -EBUSY || rc == -EAGAIN) return WaveBusy;
  if (rc < 0) return WaveFailed;
  WaveOut* d = new WaveOut;
  d->pcm = pcm;
  d->rate = rate;
  d->bits = bits;
  d->channels = channels;
  d->frameBytes = bits / 8 * channels;
  *device = d;
  return WaveOpened;
}

bool WriteWave(WaveOut* device, const uint8_t* data, uint32_t length) {
  if (!device) return false;
  {
    std::lock_guard<std::mutex> g(device->lock);
    if (!device->done) return false;
  }
  // The last thread sets done before it runs the hook and ends, so it may still be joinable here.
  // Assigning over a joinable std::thread would terminate the program.
  if (device->thread.joinable()) device->thread.join();
  device->data = data;
  device->length = length;
  // Clears a reset left from the previous buffer, which would otherwise stop this one at once.
  device->stop = false;
  device->done = false;
  device->thread = std::thread(PlayThread, device);
  return true;
}

bool WaveDone(WaveOut* device) {
  if (!device) return true;
  std::lock_guard<std::mutex> g(device->lock);
  return device->done;
}

void WaitWaveDone(WaveOut* device) {
  if (!device) return;
  std::unique_lock<std::mutex> g(device->lock);
  device->changed.wait(g, [device] { return device->done; });
}

// Only raises the flag and returns; the thread sees it at its next chunk or 5 ms poll. Call
// WaitWaveDone to wait for the actual end.
void ResetWave(WaveOut* device) {
  if (device) device->stop = true;
}

void CloseWaveOut(WaveOut* device) {
  if (!device) return;
  // A buffer still playing is cut off, not played out. The join comes before parking.lock is
  // taken, so other users of the slot are not held up meanwhile.
  device->stop = true;
  if (device->thread.joinable()) device->thread.join();
  device->stop = false;
  std::lock_guard<std::mutex> g(parking.lock);
  if (parking.quitting) {
    ReallyClose(device);
    return;
  }
  if (parking.device) ReallyClose(parking.device);
  parking.device = device;
  parking.name = AudioDeviceName();
  parking.since = std::chrono::steady_clock::now();
  if (!parking.reaper.joinable()) parking.reaper = std::thread(Reap);
}

bool GetWaveVolume(WaveOut*, uint32_t*) { return false; }
bool SetWaveVolume(WaveOut*, uint32_t) { return false; }

bool PlayWaveFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return false;
  uint32_t rate = 0, bits = 0, channels = 0;
  const uint8_t* samples = nullptr;
  uint32_t length = 0;
  // Walks the chunks after the 12-byte RIFF header, each led by a 4-byte tag and a 4-byte size.
  // Bodies are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14.
  for (size_t at = 12; at + 8 <= file.size();) {
    uint32_t size = LE32(file.data() + at + 4);
    const uint8_t* body = file.data() + at + 8;
    size_t available = file.size() - at - 8;
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && size >= 16 && available >= 16) {
      if (LE16(body) != 1) return false;  // PCM only
      channels = LE16(body + 2);
      rate = LE32(body + 4);
      bits = LE16(body + 14);
    } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
      samples = body;
      length = uint32_t(size < available ? size : available);
    }
    if (size > available) break;
    at += 8 + size + (size & 1);
  }
  if (!samples || (bits != 8 && bits != 16) || channels < 1 || channels > 2 || rate < 1000 || rate > 192000)
    return false;
  CloseParked();  // the file may need the device for itself
  snd_pcm_t* pcm = nullptr;
  int rc = -EBUSY;
  // A busy device gets up to five tries with a 100 ms pause after each; success or another error
  // ends the loop at once.
  for (int attempt = 0; attempt < 5 && rc == -EBUSY; ++attempt) {
    rc = OpenDevice(&pcm, rate, bits, channels);
    if (rc == -EBUSY) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (rc < 0) return false;
  uint32_t frameBytes = bits / 8 * channels;
  uint32_t frames = length / frameBytes;
  bool ok = WriteFrames(pcm, samples, frames, frameBytes, nullptr);
  // snd_pcm_drain blocks until the queued frames have played; closing without it could cut off the
  // end.
  if (ok) snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
  return ok;
}

bool WriteWaveFile(const char* path, const uint8_t* samples, uint32_t length, uint32_t rate) {
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file: 44 + length - 8, so 1000 samples give
  // 1036.
  PutLE32(h + 4, 36 + length);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLE32(h + 16, 16);
  PutLE16(h + 20, 1);
  PutLE16(h + 22, 1);
  PutLE32(h + 24, rate);
  PutLE32(h + 28, rate);
  PutLE16(h + 32, 1);
  PutLE16(h + 34, 8);
  std::memcpy(h + 36, "data", 4);
  PutLE32(h + 40, length);
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(h, 1, 44, f) == 44 && std::fwrite(samples, 1, length, f) == length;
  // fclose stands first in the expression so that it runs even after a failed write; its final
  // flush can fail too, and that counts.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace platform
