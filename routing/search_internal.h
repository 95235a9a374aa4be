// The leg search behind RunRouteSearch (shared with the tests and tools).
#pragma once

#include <cstdint>

#include "routing/route.h"

// Where a leg starts: a start hop (later legs), or a point on a street.
struct LegStart {
  const RouteHop* hop;  // when set, the rest is unused
  const uint8_t* record;
  MapFile* map;
  int32_t pointIndex;
  MapPoint position;
  bool atNode;
  uint8_t directionPreference;
};

// Where a leg ends.
struct LegTarget {
  const uint8_t* record;
  MapFile* map;
  int32_t pointIndex;
  MapPoint position;
  bool atNode;
};

struct LegResult {
  RouteHop* hops;  // heap
  int32_t count;
  uint32_t cost;
  uint64_t expanded;  // nodes taken from the open set
};

// One leg; false when there is no path. Raises internal codes through Fatal.
bool FindLeg(const RouteOptions& options, const LegStart& start, const LegTarget& target,
             const RouteHop* blocked, int32_t blockedCount, LegResult& out);

uint8_t RouteSpeed(int32_t roadClass);
