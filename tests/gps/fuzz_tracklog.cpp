// A damaged or hostile "maplog.bin" or log backup: validation, then every
// reader of a log that passed it (points, trips, the texts, GPX).
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "gps/tracklog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  std::vector<uint8_t> image(data, data + size);
  if (!AttachLogImage(image.data(), uint32_t(image.size()))) return 0;
  LogPoint p;
  for (int32_t i = 0; i < trackLog.totalPoints; ++i) PointAt(i, &p);
  PointAt(trackLog.totalPoints / 2, &p);
  std::vector<LogTrip> trips;
  FindTrips(trips);
  LogText(true);
  LogText(false);
  LogGpx();
  // Appending and dropping on the hostile image stay inside it (the log the
  // program opens is always at least 10 K: other sizes are rebuilt).
  if (trackLog.size >= uint32_t(kLogMinSizeK) * 1024) {
    LogPosition(MapPoint{1000, 2000}, 1 << 30, 10, 50, 90);
    LogPosition(MapPoint{1300, 2000}, (1 << 30) + 1, 10, 50, 90);
    DropOldest(4096);
  }
  CloseLog();
  return 0;
}
