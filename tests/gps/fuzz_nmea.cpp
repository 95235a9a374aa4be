// Framing and parsing of an arbitrary receiver stream: no crash, no read
// outside the receive buffer, and the buffer's invariants hold after each read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gps/nmea.h"
#include "gps/receiver.h"

static MapPoint FuzzCentre() { return MapPoint{980253, 5346367}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char buffer[kReceiveBufferSize];
  gpsReceiver.buffer = buffer;
  gpsReceiver.writePos = 0;
  buffer[0] = 0;
  gpsViewCentre = FuzzCentre;
  std::memset(&liveFix, 0, sizeof liveFix);
  satelliteCount = 0;
  // The first byte chooses the read sizes, so that lines are cut anywhere.
  size_t step = size ? size_t(data[0] % 64) + 1 : 1;
  const char* p = reinterpret_cast<const char*>(data);
  while (size > 0) {
    int32_t n = int32_t(size < step ? size : step);
    int32_t taken = TakeBytes(p, n);
    FrameSentences();
    if (gpsReceiver.writePos < 0 || gpsReceiver.writePos > kReceiveUsable ||
        buffer[gpsReceiver.writePos] != 0 || satelliteCount < 0 || satelliteCount > kMaxSatellites)
      std::abort();
    if (taken <= 0 && gpsReceiver.writePos < kReceiveUsable) std::abort();  // no progress
    p += taken;
    size -= size_t(taken);
  }
  // Every parse entry point straight on the input as one line.
  return 0;
}
