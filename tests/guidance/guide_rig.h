// A grid town for the guidance tests: streets 300 units apart with a shape
// point between junctions, routes over it, and drives along a route with a
// clock the test advances. Guidance events are read back from the trace.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "core/mapstring.h"

struct TraceEvent {
  uint32_t tick;
  std::string event;
  std::string detail;
};

struct GuideRig {
  std::string home, mapPath, tracePath;
  bool Open(int rows = 8, int columns = 8, bool longHaul = false);
  void Close();
  // Route between two map points (snapped to streets); true with a route.
  bool RouteBetween(MapPoint from, MapPoint to);
  // One fix at a position with a course and speed; the clock advances ms first.
  void Fix(MapPoint p, int course, int speedKmh, uint32_t advanceMs = 1000);
  // Drives along a polyline at a speed, one fix a second; stops early when
  // stop() says so after a fix.
  template <class Stop>
  void DriveLine(const std::vector<MapPoint>& line, int speedKmh, Stop stop);
  void DriveLine(const std::vector<MapPoint>& line, int speedKmh) {
    DriveLine(line, speedKmh, [] { return false; });
  }
  std::vector<TraceEvent> Events() const;
  int Count(const char* event) const;
};

MapPoint GridPoint(int row, int column);  // the junction of a row and a column
std::vector<MapPoint> RouteLine();        // the current route's driven line
int Course(MapPoint a, MapPoint b);       // compass degrees from a to b

extern uint32_t rigTicks;

template <class Stop>
void GuideRig::DriveLine(const std::vector<MapPoint>& line, int speedKmh, Stop stop) {
  if (line.size() < 2) return;
  const double step = speedKmh / 3.6;  // map units a second
  double carried = 0;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const MapPoint a = line[i], b = line[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0) continue;
    const int course = Course(a, b);
    double at = carried;
    for (; at < len; at += step) {
      Fix(MapPoint{int32_t(a.x + dx * at / len), int32_t(a.y + dy * at / len)}, course, speedKmh);
      if (stop()) return;
    }
    carried = at - len;
  }
  // Past the destination and off the street, as a driver looking for a
  // place to park does.
  const MapPoint a = line[line.size() - 2], b = line.back();
  const double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
  if (len > 0) {
    for (int k = 1; k <= 20; ++k) {
      const double at = carried + k * step;
      Fix(MapPoint{int32_t(b.x + dx * at / len), int32_t(b.y + dy * at / len)}, Course(a, b), speedKmh);
      if (stop() || at > 200) break;
    }
  }
}
