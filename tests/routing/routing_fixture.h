// Shared helpers of the routing tests: small street maps, endpoints at
// points, and the checks every found route must pass.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routing/route.h"
#include "routing/search_internal.h"
#include "tests/mapdata/mapdata_fixture.h"

struct RoutingTest : MapSetTest {
  void SetUp() override {
    MapSetTest::SetUp();
    InitRouting();
    routeHooks = RouteHooks{};
    ClearRoute();
    ClearEndpoint(routeStart);
    ClearEndpoint(routeDestination);
    viaCount = 0;
  }
  void TearDown() override {
    ClearRoute();
    ClearEndpoint(routeStart);
    ClearEndpoint(routeDestination);
    viaCount = 0;
    MapSetTest::TearDown();
  }

  // Sets both endpoints at points (snapped); false when either fails.
  static bool Endpoints(MapPoint a, MapPoint b) {
    bool ok = false;
    const int32_t code = FatalCode([&] { ok = SetEndpointFromPoint(true, a, "Start") && SetEndpointFromPoint(false, b, "End"); });
    return code == 0 && ok;
  }

  static RouteOptions Options(uint8_t effort = 2, uint8_t shortest = 0, uint8_t freeways = 0, uint8_t tolls = 0,
                              bool exact = false) {
    RouteOptions o{};
    o.effort = effort;
    o.shortest = shortest;
    o.freeways = freeways;
    o.avoidTolls = tolls;
    o.exact = exact;
    return o;
  }
};

// Every hop joins the next (same position), runs between consecutive nodes
// of one record, is open in its direction, and a change of record goes
// through a link whose permission allows the move.
inline void ExpectDrivableRoute(const RouteSearchResult& r, const std::string& label) {
  ASSERT_GT(r.count, 0) << label;
  const int32_t code = FatalCode([&] {
    for (int32_t k = 0; k < r.count; k++) {
      const RouteHop& h = r.hops[k];
      const bool forward = h.from.at < h.at.at;
      if (forward) {
        EXPECT_EQ(NextNode(h.from), h.at) << label << " hop " << k;
        EXPECT_TRUE(ForwardOpen(h.from)) << label << " one-way driven backward at hop " << k;
      } else {
        EXPECT_EQ(PrevNode(h.from), h.at) << label << " hop " << k;
        EXPECT_TRUE(BackwardOpenInto(h.at)) << label << " one-way driven forward at hop " << k;
      }
      if (k + 1 == r.count) break;
      const RouteHop& n = r.hops[k + 1];
      const MapPoint p = Position(h.at), q = Position(n.from);
      EXPECT_TRUE(p.x == q.x && p.y == q.y) << label << " gap after hop " << k;
      if (h.at == n.from) continue;
      EntryRef targets[kMaxLinks];
      uint8_t permissions[kMaxLinks];
      const int32_t count = DecodeLinks(h.at, targets, permissions);
      int32_t i = 0;
      while (i < count && targets[i] != n.from) i++;
      ASSERT_LT(i, count) << label << " no link after hop " << k;
      const bool nextForward = n.from.at < n.at.at;
      const uint8_t bit = forward ? (nextForward ? 0x80 : 0x40) : (nextForward ? 0x20 : 0x10);
      EXPECT_TRUE(permissions[i] & bit) << label << " forbidden turn after hop " << k;
    }
  });
  EXPECT_EQ(code, 0) << label;
}
