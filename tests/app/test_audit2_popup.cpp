// The pop-up box's marks and first line: the cross-hair of "Show Coordinates",
// the framed marker of a found address, unnamed streets and roundabouts.
#include <cstring>

#include "mapdata/mapfile.h"
#include "tests/app/app_fixture.h"

namespace {

FoundMarker foundOne;
// The hook takes a plain function pointer, so the marker it hands out has to be a global, filled
// in before the hook is set.
const FoundMarker* FoundOne(int32_t* count) {
  *count = 1;
  return &foundOne;
}

struct PopupMarks : ShellTest {
  void SetUp() override {
    ShellTest::SetUp();
    // A hit left by an earlier test would otherwise still count as the current one.
    interaction = InteractionState{};
  }
  void TearDown() override {
    // Both are globals that outlive the test. A hook left in place would go on handing out a
    // marker with this test's map record.
    renderHooks.foundMarkers = nullptr;
    settings.showCoordinates = 0;
    ShellTest::TearDown();
  }
  static MapPoint Screen(int32_t x, int32_t y) {
    MapPoint p{x, y};
    MapToScreen(p);
    return p;
  }
  // Both corners are included and the box is clipped to the surface, so a marker near the edge is
  // counted in part. A box of 12 pixels either side of a point covers 25 by 25 pixels.
  static int32_t CountColour(int colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t n = 0;
    for (int32_t y = std::max(y0, int32_t(0)); y <= y1 && y < surface.height; y++)
      for (int32_t x = std::max(x0, int32_t(0)); x <= x1 && x < surface.width; x++)
        n += surface.front[y * surface.stride + x] == PixelValue(colour);
    return n;
  }
};

TEST_F(PopupMarks, ShowCoordinatesDrawsTheCrossHairAtTheTappedPoint) {
  OpenMainWindow();
  SetView(MapPoint{1000300, 1000300}, 3);  // the small lake under the centre
  Redraw(kRedrawFull);
  const int32_t cx = theView.centreX, cy = theView.centreY;
  struct Case {
    int coordinates;
    bool crossHair;
  } cases[] = {{0, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coordinates);
    settings.showCoordinates = uint8_t(c.coordinates);
    // Each case starts from a fresh picture, without the marks of the tap before.
    Redraw(kRedrawFull);
    ASSERT_TRUE(ShowInfoAt(cx, cy));
    ASSERT_EQ(interaction.hitKind, kHitWater);
    // The thin arm in colour 7 over the wide one in colour 1.
    const bool drawn = surface.front[(cy - 3) * surface.stride + cx] == PixelValue(7) &&
                       surface.front[(cy - 3) * surface.stride + cx - 1] == PixelValue(1) &&
                       surface.front[(cy - 3) * surface.stride + cx + 1] == PixelValue(1) &&
                       surface.front[(cy - 5) * surface.stride + cx] == PixelValue(1);
    // With the setting off, one differing pixel of the four is enough to pass.
    EXPECT_EQ(drawn, c.crossHair);
  }
}

TEST_F(PopupMarks, AFoundAddressIsFramedWhenTapped) {
  OpenMainWindow();
  Redraw(kRedrawFull);
  const uint8_t* street = nullptr;
  const MapFile* map = nullptr;
  // Only the first eight characters are compared, and the last match wins.
  for (int32_t i = 0; i < drawLists.mainCount; i++)
    if (std::strncmp(RecordName(drawLists.main[i].record), "ROW 2 ST", 8) == 0) {
      street = drawLists.main[i].record;
      map = drawLists.main[i].map;
    }
  ASSERT_TRUE(street);
  foundOne = FoundMarker{street, map, MapPoint{1000000, 1000400}, MapPoint{1001000, 1000400}, 450, 0, 12};
  const ScreenPixel at = FoundMarkerPosition(foundOne);
  // Counted before the tap, so that colour 8 already in the picture is subtracted below.
  const int32_t before = CountColour(8, at.x - 12, at.y - 12, at.x + 12, at.y + 12);
  renderHooks.foundMarkers = FoundOne;  // not in the back picture: only the tap marks it
  ASSERT_TRUE(ShowInfoAt(at.x + 2, at.y));
  ASSERT_EQ(interaction.hitKind, kHitAddress);
  // Two rings of colour 8 around the symbol.
  EXPECT_GE(CountColour(8, at.x - 12, at.y - 12, at.x + 12, at.y + 12) - before, 40);
}

TEST_F(PopupMarks, UnnamedStreetsAndRoundaboutsNameTheirType) {
  OpenMainWindow(false);
  MapWriter m = FixtureMap();
  const int32_t x0 = 1000000, y0 = 1001400;
  // Built on its own because the flags sit on the entry that starts the segment.
  WriterEntry ringStart(x0 + 200, y0);
  ringStart.segmentFlags = SegmentRoundabout | SegmentForwardOpen;
  AddStreet(m, "", 4, {ringStart, {x0 + 400, y0}});
  // The name "Z" must be shown as if the street had none.
  AddStreet(m, "Z", 4, {{x0 + 600, y0}, {x0 + 800, y0}});
  AddStreet(m, "", 4, {{x0 + 200, y0 + 200}, {x0 + 400, y0 + 200}});
  std::filesystem::create_directories(home / "maps");
  mapPath = (home / "maps" / "fixture.mlp").string();
  std::string error;
  ASSERT_TRUE(WriteMapFile(m, mapPath, error)) << error;
  ASSERT_TRUE(OpenSelection(false, nullptr));
  SetAngle(0);
  // The middle of the three streets, which span 200 to 800 across and 0 to 200 up.
  SetView(MapPoint{x0 + 500, y0 + 100}, 1);
  Redraw(kRedrawFull);
  struct Case {
    int32_t x, y;
    const char* first;
  } cases[] = {
      {x0 + 300, y0, "Roundabout"},
      {x0 + 700, y0, "Unnamed Street"},
      {x0 + 300, y0 + 200, "Unnamed Street"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const MapPoint p = Screen(c.x, c.y);
    // PopupLines is given no position: it describes what this hit test found, so the order
    // matters.
    ASSERT_EQ(HitTest(p.x, p.y), kHitLine);
    StringList lines;
    PopupLines(lines, nullptr);
    ASSERT_GE(lines.count, 1);
    EXPECT_STREQ(lines[0], c.first);
  }
}

}  // namespace
