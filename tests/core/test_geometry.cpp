// Vector and segment helpers on map points.
#include "core/mapstring.h"
#include "core_test_util.h"

// Checks the integer arithmetic on map points: scaling, rotating, projecting onto a segment and
// widening packed coordinates. Most tests walk a table of inputs and exact results, chosen where
// rounding, sign or overflow matters. The helpers change a point in place, so the loops work on a
// copy and keep the table row for the failure message. The two operators here let the test macros
// compare and print points.
static bool operator==(MapPoint a, MapPoint b) { return a.x == b.x && a.y == b.y; }
static std::ostream& operator<<(std::ostream& o, MapPoint p) { return o << "(" << p.x << "," << p.y << ")"; }

TEST(Geometry, AddScaledRoundsHalfUpThenTruncatesTowardZero) {
  // Each axis gains (v * num + den / 2) / den. In the second row (100 + 1) / 3 = 33 and (-100 + 1)
  // / 3 = -33, giving 43 and -23. In the fourth row 1000000 * 3000 is 3000000000, too big for 32
  // bits.
  struct Case {
    MapPoint p, v;
    int32_t num, den;
    MapPoint out;
  } cases[] = {{{0, 0}, {-3, 3}, 1, 2, {-1, 2}},    // (-3 + 1) / 2 = -1, (3 + 1) / 2 = 2
               {{10, 10}, {100, -100}, 1, 3, {43, -23}},
               {{0, 0}, {7, 7}, 0, 5, {0, 0}},
               {{5, 5}, {1000000, 1000000}, 3000, 1000, {3000005, 3000005}},  // 64-bit product
               {{1, 1}, {4, 4}, 1, 0, {1, 1}}};                                // no division by 0
  for (const Case& c : cases) {
    MapPoint p = c.p;
    AddScaled(p, c.v, c.num, c.den);
    EXPECT_EQ(p, c.out) << c.v << " " << c.num << "/" << c.den;
  }
}

TEST(Geometry, SetLength) {
  // Each axis is rounded by itself: (1, 1) at length 3 needs about 2.12 per axis and becomes (2,
  // 2). A zero vector has no direction and stays as it is.
  struct Case {
    MapPoint v;
    int32_t len;
    MapPoint out;
  } cases[] = {{{3, 4}, 10, {6, 8}},    {{-3, 4}, 10, {-6, 8}}, {{-3, -4}, 5, {-3, -4}},
               {{0, 0}, 10, {0, 0}},    {{1, 1}, 3, {2, 2}},    {{0, -9}, 3, {0, -3}},
               {{30, 40}, 1, {1, 1}}};  // 0.6 and 0.8 round to 1
  for (const Case& c : cases) {
    MapPoint v = c.v;
    SetLength(v, c.len);
    EXPECT_EQ(v, c.out) << c.v << " to " << c.len;
  }
}

TEST(Geometry, RotateVectorQ14) {
  // In Q14, 16384 stands for 1.0. 100 * 11585 / 16384 is 70.7 and must give 71, so results are
  // rounded. The last row guards negative rounding: adding 8192 to -16384 and truncating toward
  // zero would give 0 where -1 is due.
  struct Case {
    MapPoint v;
    int32_t c, s;
    MapPoint out;
  } cases[] = {{{100, 0}, 0, 16384, {0, 100}},
               {{-100, 0}, 0, 16384, {0, -100}},
               {{100, 50}, 16384, 0, {100, 50}},
               {{100, 0}, 11585, 11585, {71, 71}},  // 45 degrees
               {{-1, 0}, 16384, 0, {-1, 0}}};
  for (const Case& c : cases) {
    MapPoint v = c.v;
    RotateVector(v, c.c, c.s);
    EXPECT_EQ(v, c.out) << c.v;
  }
  MapPoint v = {1000, 0};
  RotateVectorDegrees(v, 90);
  EXPECT_EQ(v, (MapPoint{0, 1000}));
  // Continues from the vector already turned by 90 degrees, so (0, 1000) becomes (0, -1000).
  RotateVectorDegrees(v, -180);
  EXPECT_EQ(v, (MapPoint{0, -1000}));
}

TEST(Geometry, NearestOnSegment) {
  // Points beyond an end are clamped to that end. For the last row the exact step is -60, but
  // (-600000 + 5000) / 10000 truncates to -59, so x is 41 and the distance from (40, 0) still
  // comes to 100.
  struct Case {
    MapPoint a, b, p, q;
    int32_t dist;
  } cases[] = {
      {{0, 0}, {100, 0}, {50, 30}, {50, 0}, 30},
      {{0, 0}, {100, 0}, {-10, 5}, {0, 0}, IntHypot(10, 5)},
      {{0, 0}, {100, 0}, {150, 0}, {100, 0}, 50},
      {{0, 0}, {100, 0}, {100, 10}, {100, 0}, 10},  // level with B: B itself
      {{0, 0}, {30, 40}, {40, -30}, {0, 0}, 50},    // perpendicular at A
      {{0, 0}, {30, 40}, {15, 20}, {15, 20}, 0},
      {{7, 7}, {7, 7}, {10, 11}, {7, 7}, 5},        // a degenerate segment
      // Moving against the axis rounds toward zero: -59.5 becomes -59.
      {{100, 100}, {0, 100}, {40, 0}, {41, 100}, 100},
  };
  for (const Case& c : cases) {
    // No row expects (-1, -1), so a call that fails to write the nearest point is noticed.
    MapPoint q = {-1, -1};
    EXPECT_EQ(NearestOnSegment(c.a, c.b, c.p, &q), c.dist) << c.p;
    EXPECT_EQ(q, c.q) << c.p;
  }
}

TEST(Geometry, LeftOrOnDotAndWidening) {
  MapPoint a = {0, 0}, b = {10, 0};
  EXPECT_TRUE(LeftOrOn(a, b, MapPoint{5, 5}));
  EXPECT_FALSE(LeftOrOn(a, b, MapPoint{5, -5}));
  EXPECT_TRUE(LeftOrOn(a, b, MapPoint{20, 0}));  // on the line
  EXPECT_EQ(Dot(MapPoint{3, 4}, MapPoint{-2, 5}), 14);
  // The product exceeds the 32-bit range, so Dot has to multiply and return in 64 bits.
  EXPECT_EQ(Dot(MapPoint{2000000000, 0}, MapPoint{2, 0}), 4000000000LL);
  EXPECT_EQ(VectorDiff(MapPoint{5, 1}, MapPoint{2, 7}), (MapPoint{3, -6}));
  MapPoint s = {3, -2};
  ScaleVector(s, -4);
  EXPECT_EQ(s, (MapPoint{-12, 8}));
  int16_t w16[] = {-32768, 32767, 5, -6};
  MapPoint out[2];
  // The count is in points, not numbers: four values make two points. The extreme values show that
  // the sign survives widening.
  WidenPoints16(w16, 2, out);
  EXPECT_EQ(out[0], (MapPoint{-32768, 32767}));
  EXPECT_EQ(out[1], (MapPoint{5, -6}));
  int8_t w8[] = {-128, 127};
  WidenPoints8(w8, 1, out);
  EXPECT_EQ(out[0], (MapPoint{-128, 127}));
}
