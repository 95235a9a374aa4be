// The rasteriser, the brush stamps and the fill rules on small pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/raster.h"

namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> px;
  Picture(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_, 0) {
    SetDrawTarget(px.data(), w, h, w);
  }
  uint8_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  int count(uint8_t v) const {
    int n = 0;
    for (uint8_t p : px) n += p == v;
    return n;
  }
  // Rows as text: '.' for 0, else the value as a digit/letter.
  std::string rows(int x0, int y0, int x1, int y1) const {
    std::string s;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) s += at(x, y) ? char('0' + at(x, y)) : '.';
      s += '\n';
    }
    return s;
  }
};

TEST(Brush, StampShapesByWidth) {
  struct Case {
    int width;
    const char* expect;  // 7x7 around (3, 3)
  };
  const Case cases[] = {
      {1, ".......\n.......\n.......\n...1...\n.......\n.......\n.......\n"},
      {2, ".......\n.......\n..11...\n..11...\n.......\n.......\n.......\n"},
      {3, ".......\n.......\n..111..\n..111..\n..111..\n.......\n.......\n"},
      {4, ".......\n..11...\n.1111..\n.1111..\n..11...\n.......\n.......\n"},
      {5, ".......\n..111..\n.11111.\n.11111.\n.11111.\n..111..\n.......\n"},
      {7, "..111..\n.11111.\n1111111\n1111111\n1111111\n.11111.\n..111..\n"},
  };
  for (const Case& c : cases) {
    Picture p(7, 7);
    SetDrawColour(1);
    SetBrushWidth(c.width);
    StampBrush(3, 3);
    EXPECT_EQ(p.rows(0, 0, 6, 6), c.expect) << "width " << c.width;
  }
}

TEST(Brush, StampsAreClippedToThePicture) {
  Picture p(5, 5);
  SetDrawColour(2);
  SetBrushWidth(9);
  StampBrush(0, 0);
  StampBrush(4, 4);
  StampBrush(-3, 2);
  StampBrush(100, -100);
  EXPECT_EQ(p.at(0, 0), 2);
  EXPECT_EQ(p.at(4, 4), 2);
  EXPECT_GT(p.count(2), 10);
}

TEST(Rasterise, HorizontalDiagonalAndSinglePoint) {
  Picture p(40, 30);
  ScreenPixel line[] = {{2, 5}, {10, 5}};
  ASSERT_EQ(RasterisePoints(line, 2, false), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(pixelList.pixels[i].x, 2 + i);
    EXPECT_EQ(pixelList.pixels[i].y, 5);
  }
  ScreenPixel diag[] = {{0, 0}, {5, 5}, {5, 5}, {8, 2}};
  ASSERT_EQ(RasterisePoints(diag, 4, false), 9);  // shared corner kept once
  EXPECT_EQ(pixelList.pixels[5].x, 5);
  EXPECT_EQ(pixelList.pixels[5].y, 5);
  EXPECT_EQ(pixelList.pixels[8].x, 8);
  EXPECT_EQ(pixelList.pixels[8].y, 2);
  ScreenPixel one[] = {{7, 7}};
  ASSERT_EQ(RasterisePoints(one, 1, false), 1);
  // Every step of a shallow line moves one column and at most one row.
  ScreenPixel shallow[] = {{1, 1}, {31, 11}};
  int n = RasterisePoints(shallow, 2, false);
  ASSERT_EQ(n, 31);
  for (int i = 1; i < n; ++i) {
    EXPECT_EQ(pixelList.pixels[i].x - pixelList.pixels[i - 1].x, 1);
    int dy = pixelList.pixels[i].y - pixelList.pixels[i - 1].y;
    EXPECT_TRUE(dy == 0 || dy == 1);
  }
  EXPECT_EQ(pixelList.pixels[n - 1].y, 11);
}

TEST(Rasterise, ClipRectangleWithAndWithoutMargin) {
  Picture p(20, 10);  // maxX 19, maxY 9
  ScreenPixel across[] = {{-30, 4}, {50, 4}};
  int n = RasterisePoints(across, 2, false);
  EXPECT_EQ(n, 20);
  EXPECT_EQ(pixelList.pixels[0].x, 0);
  EXPECT_EQ(pixelList.pixels[n - 1].x, 19);
  n = RasterisePoints(across, 2, true);
  EXPECT_EQ(n, 20 + 24);
  EXPECT_EQ(pixelList.pixels[0].x, -12);
  EXPECT_EQ(pixelList.pixels[n - 1].x, 31);
  // Wholly outside: nothing; far away: only the visible part is walked.
  ScreenPixel above[] = {{0, -20}, {19, -13}};
  EXPECT_EQ(RasterisePoints(above, 2, true), 0);
  ScreenPixel far[] = {{-2000000000, 5}, {2000000000, 5}};
  EXPECT_EQ(RasterisePoints(far, 2, false), 20);
  ScreenPixel steepFar[] = {{10, -1500000000}, {11, 1500000000}};
  n = RasterisePoints(steepFar, 2, false);
  EXPECT_EQ(n, 10);
}

TEST(Rasterise, ListGrowsTo2500AndThenTruncates) {
  Picture p(3000, 3000);
  SetPixelListCapacity(1024);
  ScreenPixel mid[] = {{0, 0}, {1499, 0}};
  EXPECT_EQ(RasterisePoints(mid, 2, false), 1500);
  EXPECT_EQ(pixelList.capacity, 1536);
  ScreenPixel longLine[] = {{0, 1}, {2999, 1}};
  EXPECT_EQ(RasterisePoints(longLine, 2, false), pixelList.capacity);
  EXPECT_GE(pixelList.capacity, 2500);
  EXPECT_LT(pixelList.capacity, 2500 + 512);
  SetPixelListCapacity(2500);
}

TEST(Rasterise, StampedListWithTwoPixelBrushPaintsUpperLeftBlocks) {
  Picture p(10, 6);
  ScreenPixel line[] = {{2, 3}, {5, 3}};
  RasterisePoints(line, 2, false);
  SetDrawColour(3);
  SetBrushWidth(2);
  StampPixelList();
  EXPECT_EQ(p.rows(0, 2, 7, 3), ".33333..\n.33333..\n");
  EXPECT_EQ(p.count(3), 10);
}

TEST(AreaFill, SquareFillsInsideHalfOpen) {
  Picture p(20, 20);
  ScreenPixel sq[] = {{2, 2}, {10, 2}, {10, 10}, {2, 10}, {2, 2}};
  BeginAreas(5);
  AddArea(sq, 5, 5);
  EndAreas();
  // Crossings at x = 2 and x = 10 on rows 2..10: columns 2..9 filled.
  EXPECT_EQ(p.count(5), 8 * 9);
  EXPECT_EQ(p.at(2, 2), 5);
  EXPECT_EQ(p.at(9, 10), 5);
  EXPECT_EQ(p.at(10, 5), 0);
  EXPECT_EQ(p.at(5, 11), 0);
}

TEST(AreaFill, OverlappingLakesLeaveTheirCommonPartOpen) {
  Picture p(30, 30);
  ScreenPixel a[] = {{2, 2}, {16, 2}, {16, 16}, {2, 16}};
  ScreenPixel b[] = {{10, 10}, {24, 10}, {24, 24}, {10, 24}};
  BeginAreas(4);
  AddArea(a, 4, 3);
  AddArea(b, 4, 3);
  EndAreas();
  EXPECT_EQ(p.at(5, 5), 6);
  EXPECT_EQ(p.at(20, 20), 6);
  EXPECT_EQ(p.at(12, 12), 0) << "the common part stays open";
  EXPECT_EQ(p.at(15, 15), 0);
  // Two overlapping parks are filled one by one: the common part is park.
  Picture q(30, 30);
  BeginAreas(4);
  AddArea(a, 4, 5);
  AddArea(b, 4, 5);
  EndAreas();
  EXPECT_EQ(q.at(12, 12), 5);
  // A lake and a campus: each in its own layer and colour.
  Picture r(30, 30);
  BeginAreas(4);
  AddArea(a, 4, 3);
  AddArea(b, 4, 4);
  EndAreas();
  EXPECT_EQ(r.at(5, 5), 6);
  EXPECT_EQ(r.at(20, 20), 4);
  EXPECT_EQ(r.at(12, 12), 6) << "water is filled after the land areas";
}

TEST(AreaFill, VerticesTopsAndFlatEdges) {
  // A diamond: a local top and bottom vertex, two pass-through vertices.
  Picture p(21, 21);
  ScreenPixel diamond[] = {{10, 2}, {18, 10}, {10, 18}, {2, 10}};
  BeginAreas(4);
  AddArea(diamond, 4, 3);
  EndAreas();
  for (int y = 3; y < 18; ++y) {
    EXPECT_EQ(p.at(10, y), 6) << "row " << y;
    EXPECT_EQ(p.at(0, y), 0);
    EXPECT_EQ(p.at(20, y), 0);
  }
  // Row 10 passes through the side vertices once each.
  EXPECT_EQ(p.at(2, 10), 6);
  EXPECT_EQ(p.at(17, 10), 6);
  // An outline starting on a horizontal edge, with a flat top and a staircase.
  Picture q(20, 20);
  ScreenPixel stairs[] = {{2, 2}, {8, 2}, {8, 6}, {14, 6}, {14, 14}, {2, 14}};
  BeginAreas(6);
  AddArea(stairs, 6, 5);
  EndAreas();
  EXPECT_EQ(q.at(4, 2), 5) << "flat top row is filled";
  EXPECT_EQ(q.at(10, 4), 0) << "outside the step";
  EXPECT_EQ(q.at(10, 8), 5);
  EXPECT_EQ(q.at(3, 10), 5);
  EXPECT_EQ(q.at(15, 10), 0);
  for (int y = 0; y < 20; ++y) EXPECT_EQ(q.at(19, y), 0) << "nothing runs to the row end";
}

TEST(AreaFill, AreasPartlyOffThePicture) {
  Picture p(20, 20);
  ScreenPixel big[] = {{-50, -50}, {10, -50}, {10, 50}, {-50, 50}};
  BeginAreas(4);
  AddArea(big, 4, 3);
  EndAreas();
  EXPECT_EQ(p.at(0, 0), 6);
  EXPECT_EQ(p.at(9, 19), 6);
  EXPECT_EQ(p.at(10, 5), 0);
  // Entirely right of the picture: nothing; an outline beyond the right edge
  // still closes its left part to the row end.
  Picture q(20, 20);
  ScreenPixel right[] = {{30, 0}, {40, 0}, {40, 10}, {30, 10}};
  ScreenPixel wide[] = {{15, 12}, {90, 12}, {90, 15}, {15, 15}};
  BeginAreas(4);
  AddArea(right, 4, 3);
  AddArea(wide, 4, 3);
  EndAreas();
  EXPECT_EQ(q.at(19, 5), 0);
  EXPECT_EQ(q.at(19, 13), 6);
  EXPECT_EQ(q.at(14, 13), 0);
  // Corners two billion pixels away (low zoom, points far off the view).
  Picture huge(20, 20);
  ScreenPixel far[] = {{-2000000000, -2000000000}, {2000000000, -1900000000}, {10, 2000000000}};
  BeginAreas(3);
  AddArea(far, 3, 3);
  EndAreas();
  EXPECT_EQ(huge.count(6), 400) << "the whole picture lies inside";
  // Fewer than three distinct points: nothing.
  Picture r(10, 10);
  ScreenPixel two[] = {{1, 1}, {8, 8}, {1, 1}};
  BeginAreas(3);
  AddArea(two, 3, 3);
  EndAreas();
  EXPECT_EQ(r.count(6), 0);
}

TEST(ConvexFill, TriangleEdgeAndInterior) {
  Picture p(30, 30);
  ScreenPixel tri[] = {{15, 2}, {25, 20}, {5, 20}};
  FillConvex(tri, 3, 1, 18);
  EXPECT_EQ(p.count(254), 0) << "no marker left behind";
  EXPECT_EQ(p.at(15, 2), 1);
  EXPECT_EQ(p.at(15, 12), 18);
  EXPECT_EQ(p.at(5, 20), 1);
  EXPECT_EQ(p.at(15, 20), 1) << "the last row is edge only";
  EXPECT_EQ(p.at(2, 12), 0);
  EXPECT_EQ(p.at(28, 12), 0);
  EXPECT_GT(p.count(18), 50);
}

TEST(Lines, DrawLineUsesTheBrushAndClips) {
  Picture p(10, 10);
  SetDrawColour(8);
  SetBrushWidth(3);
  DrawLine(-100, 5, 100, 5);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(p.at(x, 4), 8);
    EXPECT_EQ(p.at(x, 5), 8);
    EXPECT_EQ(p.at(x, 6), 8);
    EXPECT_EQ(p.at(x, 3), 0);
  }
  SetBrushWidth(1);
}

}  // namespace
