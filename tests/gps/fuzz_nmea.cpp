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
  const uint8_t* start = data;
  size_t whole = size;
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
  data = start;
  size = whole;
  // The parser straight on the input as one line, whatever its tag.
  char line[300];
  size_t n = size < sizeof line - 2 ? size : sizeof line - 2;
  line[0] = '$';
  std::memcpy(line + 1, data, n);
  line[n + 1] = 0;
  for (size_t i = 1; i <= n; i++)
    if (line[i] == 0) line[i] = '#';
  ParseSentence(line);
  if (satelliteCount < 0 || satelliteCount > kMaxSatellites) std::abort();
  return 0;
}
