// The renderer on small fixture maps: golden pictures of the map layers,
// road widths and colours, the fill rule over real records, regathering,
// railroad ties and icon declutter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "display/label.h"
#include "display/render.h"
#include "display/render_offscreen.h"
#include "display/surface.h"
#include "display/view.h"
#include "mapdata/mapset.h"
#include "tools/mapwriter/mapwriter.h"

namespace {

// One file per test process: CTest runs the cases side by side, and two of
// them writing the same fixture would change the map under the other.
// They go when the process ends.
struct WrittenFixtures {
  std::vector<std::string> paths;
  // Several tests in one process may register the same path; the second removal then fails, and
  // its result is ignored.
  ~WrittenFixtures() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
};
WrittenFixtures writtenFixtures;

// Only names and registers the path; the caller writes the file. The same name gives the same path
// within a process, so a later fixture called "town" overwrites the earlier one.
std::string FixturePath(const std::string& name) {
  std::string path = std::string(QM_BINARY_DIR) + "/tests/display_render/" + name + "-" + std::to_string(::getpid()) + ".mlp";
  writtenFixtures.paths.push_back(path);
  return path;
}

// Writes and opens a fixture map; closes every other open map first.
MapFile* OpenFixture(const MapWriter& w, const std::string& name) {
  // Closing comes before writing because the path may be that of a map still open, and an open map
  // can be read in place from its file.
  CloseAllMaps();
  std::string path = FixturePath(name);
  std::string error;
  // These are EXPECT and not ASSERT because a function that returns a value cannot use ASSERT.
  // After a failure the caller may therefore receive null.
  EXPECT_TRUE(WriteMapFile(w, path, error)) << error;
  EXPECT_GE(FindEntry(path.c_str(), true), 0);
  MapFile* m = OpenMap(path.c_str());
  EXPECT_NE(m, nullptr);
  return m;
}

// A closed ring: the first corner is repeated as the fifth point.
std::vector<WriterEntry> Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// The town of the golden pictures: a main road crossed by a minor street, a
// one-way street, a railroad, two overlapping lakes, a park, a campus, a
// city polygon and a restaurant.
MapWriter TownMap() {
  MapWriter w;
  w.kind = 64;
  w.title = "Fixture Town";
  w.boundsGiven = true;
  w.minX = 100000;
  w.minY = 500000;
  w.maxX = 104000;
  w.maxY = 503000;
  int32_t main = AddStreet(w, "MAIN ST", 1, {{100500, 501500}, {102000, 501500}, {103500, 501500}});
  int32_t elm = AddStreet(w, "ELM ST", 3, {{102000, 500400}, {102000, 501500}, {102000, 502600}});
  // Point 1 of both streets is (102000, 501500). The junction links these two indexes, so
  // inserting a point before either one means changing the index here.
  Junction(w, main, 1, elm, 1);
  int32_t oneWay = AddStreet(w, "HIGH ST", 2, {{101000, 502000}, {103000, 502300}});
  // The flag makes the street one-way, which also draws it narrower than a two-way street of its
  // class.
  w.records[oneWay].points[0].segmentFlags = SegmentForwardOpen;
  AddRailway(w, "RAILWAY", 3, {{100600, 500600}, {101800, 501300}, {103400, 502400}});
  AddArea(w, KindWater, "NORTH LAKE", 3, {Box(101200, 500700, 101800, 501200)});
  // Shares x 101500 to 101800 and y 500900 to 501200 with the north lake;
  // OverlappingLakesAndAreaColours samples a point inside that part.
  AddArea(w, KindWater, "SOUTH LAKE", 3, {Box(101500, 500900, 102100, 501400)});
  AddArea(w, KindPark, "CITY PARK", 3, {Box(102400, 500600, 103200, 501100)});
  AddArea(w, KindFacility, "COLLEGE", 3, {Box(102500, 501900, 103000, 502400)});
  AddCity(w, "TESTBURG", 6, {Box(100200, 500200, 103800, 502800)});
  AddPoint(w, 102300, 501700, "RESTAURANT", "CAFE", "", 3);
  return w;
}

struct RenderFixture : ::testing::Test {
  void SetUp() override {
    setenv("QUILLMERE_SHARE", QM_SHARE_DIR, 1);
    // The defaults come first, since they would undo the settings made below.
    ResetStateToDefaults();
    ResetColours();
    settings.showLandmarks = 0;  // icon artwork stays out of the golden pictures
    settings.cityNames = 1;
    settings.cityBoundaries = 1;
    // Hooks are global and outlast a test, so those of an earlier test are cleared here before
    // anything is drawn.
    renderHooks = RenderHooks{};
  }
  void TearDown() override { CloseAllMaps(); }

  // Leaves the picture, theView and drawLists behind for the checks that follow. Overlays are left
  // out, so tests of the north arrow or "MAX" call RenderOffscreen(true) themselves. A failed
  // ASSERT here leaves only this helper, not the calling test.
  void Render(int32_t w, int32_t h, MapPoint centre, int32_t zoom, int32_t angle, bool night = false) {
    OffscreenView v;
    v.width = w;
    v.height = h;
    v.centre = centre;
    v.zoom = zoom;
    v.angle = angle;
    v.night = night;
    ASSERT_TRUE(PrepareOffscreenView(v));
    RenderOffscreen(false);
  }
  uint8_t At(int32_t x, int32_t y) {
    int32_t w, h, stride;
    const uint8_t* p = OffscreenPixels(&w, &h, &stride);
    // Rows are stride bytes apart, which need not equal the width. Nothing checks the range, so
    // callers must stay inside the picture.
    return p[y * stride + x];
  }
  uint8_t AtMap(int32_t x, int32_t y) {
    MapPoint p{x, y};
    // Converts p in place with the view of the last Render, so a sample taken before a Render
    // would use the wrong view.
    MapToScreen(p);
    return At(p.x, p.y);
  }
  // The picture as a PGM image of colour numbers.
  std::string Pgm() {
    int32_t w, h, stride;
    const uint8_t* p = OffscreenPixels(&w, &h, &stride);
    std::string s = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    // Copies only w bytes of each row, which keeps any padding up to the stride out of the golden
    // file.
    for (int32_t y = 0; y < h; ++y) s.append(reinterpret_cast<const char*>(p + y * stride), w);
    return s;
  }
};

TEST_F(RenderFixture, GoldenPicturesOfTheMapLayers) {
  OpenFixture(TownMap(), "town");
  struct Case {
    const char* name;
    int32_t zoom, angle;
    bool night, bold;
  } cases[] = {
      {"town_z3", 3, 0, false, false},
      {"town_z1", 1, 0, false, true},
      {"town_z3_turned", 3, 30, false, false},
      {"town_z4_night", 4, 0, true, true},
  };
  // Any value of the variable, even an empty one, rewrites the golden pictures; the test then
  // passes without comparing anything.
  const bool update = std::getenv("QM_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    settings.boldFont = c.bold;
    Render(200, 160, MapPoint{102000, 501500}, c.zoom, c.angle, c.night);
    std::string picture = Pgm();
    std::string path = std::string(QM_SOURCE_DIR) + "/tests/display_render/golden/" + c.name + ".pgm";
    if (update) {
      std::ofstream(path, std::ios::binary) << picture;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden picture " << path;
    std::stringstream golden;
    golden << in.rdbuf();
    // Compared inside EXPECT_TRUE so that a failure prints the path and not two binary pictures.
    EXPECT_TRUE(golden.str() == picture) << "picture differs from " << path;
  }
}

TEST_F(RenderFixture, OverlappingLakesAndAreaColours) {
  OpenFixture(TownMap(), "town");
  // Names are switched off because a letter or label box over a sample point would change its
  // colour.
  settings.streetNames = settings.cityNames = 0;
  Render(200, 160, MapPoint{102200, 501300}, 4, 0);
  EXPECT_EQ(AtMap(101300, 500800), 6) << "north lake only";
  EXPECT_EQ(AtMap(102050, 501350), 6) << "south lake only";
  EXPECT_EQ(AtMap(101650, 501050), 0) << "the common part stays open";
  EXPECT_EQ(AtMap(102800, 500700), 5) << "park";
  EXPECT_EQ(AtMap(102600, 502000), 4) << "campus";
}

TEST_F(RenderFixture, RoadWidthsAndColoursByZoomAndClass) {
  MapWriter w;
  w.boundsGiven = true;
  w.minX = 0;
  w.minY = 0;
  w.maxX = 20000;
  w.maxY = 20000;
  int32_t twoWay = AddStreet(w, "TWO WAY", 2, {{1000, 10000}, {19000, 10000}});
  int32_t oneWay = AddStreet(w, "ONE WAY", 2, {{1000, 11000}, {19000, 11000}});
  w.records[oneWay].points[0].segmentFlags = SegmentForwardOpen;
  AddStreet(w, "MINOR", 3, {{1000, 12000}, {19000, 12000}});
  (void)twoWay;
  OpenFixture(w, "widths");
  settings.streetNames = 0;
  settings.cityNames = settings.cityBoundaries = 0;
  struct Case {
    int32_t zoom, mapY;
    // width counts outline and fill rows together: 13 is two outline rows, nine of fill and two
    // more of outline. A fill of 0 means outline only and is not counted, as 0 is also the
    // background.
    int32_t width, outline, fillWidth, fill;
  } cases[] = {
      {0, 10000, 13, 1, 9, 13},  // two-way class 2 at z = 0
      {0, 11000, 9, 1, 5, 13},   // the same street one-way
      {3, 12000, 2, 10, 0, 0},   // class 3 at z = 3: outline only
      {3, 10000, 3, 12, 1, 13},
      {5, 10000, 2, 12, 0, 0},
  };
  for (const Case& c : cases) {
    // Centring on the street puts it near row 100, inside the rows counted below. The neighbouring
    // streets are 1000 units away, which at 8 units a pixel (zoom 3) is 125 rows.
    Render(200, 200, MapPoint{10000, c.mapY}, c.zoom, 0);
    // Count the street's colours down the middle column.
    int32_t outline = 0, fill = 0;
    for (int32_t y = 80; y < 120; ++y) {
      uint8_t v = At(100, y);
      if (v == c.outline) ++outline;
      if (c.fill && v == c.fill) ++fill;
    }
    EXPECT_EQ(outline + fill, c.width) << "zoom " << c.zoom << " y " << c.mapY;
    EXPECT_EQ(fill, c.fillWidth) << "zoom " << c.zoom << " y " << c.mapY;
  }
  // Highlighted at width 9: the outline stays, the fill becomes colour 8.
  Render(200, 200, MapPoint{10000, 11000}, 0, 0);
  DrawEntry e{nullptr, nullptr};
  // The list still holds the records gathered by the Render just above, so the entry found here
  // matches the picture being drawn over.
  for (int32_t i = 0; i < drawLists.mainCount; ++i)
    if (RecordKind(drawLists.main[i].record) == 8 && PrimaryName(drawLists.main[i].record).Equals("ONE WAY"))
      e = drawLists.main[i];
  ASSERT_NE(e.record, nullptr);
  // Draws over the finished picture without clearing it. The street keeps the one-way split from
  // the table, 4 outline rows and 5 of fill, and only the fill changes colour.
  DrawStreetHighlighted(e);
  int32_t outline = 0, highlight = 0;
  for (int32_t y = 80; y < 120; ++y) {
    outline += At(100, y) == 1;
    highlight += At(100, y) == 8;
  }
  EXPECT_EQ(highlight, 5);
  EXPECT_EQ(outline, 4);
}

TEST_F(RenderFixture, EmptyLevelIsRegatheredAtFinerLevels) {
  MapWriter w;
  AddStreet(w, "SIDE ST", 4, {{1000, 1000}, {3000, 1000}});
  OpenFixture(w, "finer");
  Render(100, 100, MapPoint{2000, 1000}, 12, 0);  // base level 1
  // The class 4 street is not listed at the base level of 1, so gathering goes on to finer levels
  // and ends at 4, where the list is no longer empty.
  EXPECT_EQ(drawLists.level, 4);
  EXPECT_EQ(drawLists.mainCount, 1);
}

TEST_F(RenderFixture, RailroadTies) {
  MapWriter w;
  w.boundsGiven = true;
  w.minX = 0;
  w.minY = 0;
  w.maxX = 4000;
  w.maxY = 4000;
  // At zoom 3 a pixel spans 8 units: 56 / 8 = 7 steps, and with both end points 8 pixels. The long
  // one takes 800 / 8 = 100 steps, so 101 pixels.
  AddRailway(w, "SHORT", 3, {{1000, 2000}, {1056, 2000}});  // 8 pixels at z = 3
  AddRailway(w, "LONG", 3, {{1000, 1000}, {1800, 1000}});   // 101 pixels
  OpenFixture(w, "rail");
  settings.cityNames = settings.cityBoundaries = 0;
  Render(200, 200, MapPoint{1400, 1500}, 3, 0);
  // Counts colour 1 over the whole picture width: on for the rail's own row, off for the three
  // rows on either side, where only ties can appear. The two railroads are 125 rows apart, so
  // neither enters the other's count.
  auto countAround = [&](int32_t mapY) {
    MapPoint p{1000, mapY};
    MapToScreen(p);
    int32_t on = 0, off = 0;
    for (int32_t x = 0; x < 200; ++x)
      for (int32_t dy = -3; dy <= 3; ++dy) {
        if (At(x, p.y + dy) != 1) continue;
        (dy == 0 ? on : off)++;
      }
    return std::make_pair(on, off);
  };
  auto shortRail = countAround(2000);
  EXPECT_EQ(shortRail.first, 8);
  EXPECT_EQ(shortRail.second, 0) << "a railroad shorter than 9 pixels has no ties";
  auto longRail = countAround(1000);
  EXPECT_EQ(longRail.first, 101);
  // 101 pixels hold 12 whole steps of 8, and each tie adds one pixel above the rail and one below,
  // 24 in all.
  EXPECT_EQ(longRail.second, 2 * 12) << "a tie every 8 pixels, one pixel each side";
}

// One icon number for every place, so the low bits of each flag byte are known to be 7 and the
// tests can compare whole bytes.
int32_t IconOfPlace(const uint8_t*, const MapFile*) { return 7; }

TEST_F(RenderFixture, IconDeclutterKeepsTheImportantOnes) {
  MapWriter w;
  w.boundsGiven = true;
  w.minX = 0;
  w.minY = 0;
  w.maxX = 4000;
  w.maxY = 4000;
  // 300 ordinary places 12 pixels apart at z = 0, then an ordinary one and
  // an important one; two more share one pixel.
  for (int32_t i = 0; i < 300; ++i)
    AddPoint(w, 100 + (i % 20) * 12, 100 + (i / 20) * 12, "SHOP", "S" + std::to_string(i), "", 3);
  AddPoint(w, 400, 400, "SHOP", "LATE", "", 3);
  // The important one comes from a second map, drawn after the first (the
  // map set lists the map opened last first).
  MapWriter second;
  second.boundsGiven = true;
  second.minX = 0;
  second.minY = 0;
  second.maxX = 4000;
  second.maxY = 4000;
  AddPoint(second, 430, 400, "SHOP", "MAIN", "", 1);
  // OpenFixture closes all other maps, so this map has to go through it first; the larger one is
  // then written and opened by hand to keep both open.
  OpenFixture(second, "icons_second");
  std::string path = FixturePath("icons"), error;
  ASSERT_TRUE(WriteMapFile(w, path, error)) << error;
  ASSERT_GE(FindEntry(path.c_str(), true), 0);
  ASSERT_NE(OpenMap(path.c_str()), nullptr);
  settings.showLandmarks = 1;
  renderHooks.placeIcon = IconOfPlace;
  settings.cityNames = settings.cityBoundaries = 0;
  Render(600, 600, MapPoint{300, 300}, 0, 0);
  // 300 places of the grid, LATE and MAIN. The loop below reads exactly this many entries, so a
  // different count must stop the test.
  ASSERT_EQ(drawLists.mainCount, 302);
  int32_t full = 0, late = -1, main = -1;
  for (int32_t i = 0; i < 302; ++i) {
    MapString name = PrimaryName(drawLists.main[i].record);
    // The kind, "SHOP", is the primary name of these records; the place's own name is found in
    // OtherNames.
    if (name.Equals("SHOP") && OtherNames(drawLists.main[i].record).Equals("LATE")) late = i;
    if (OtherNames(drawLists.main[i].record).Equals("MAIN")) main = i;
    // Bit 64 marks a full icon.
    full += (drawLists.mainFlags[i] & 64) != 0;
  }
  ASSERT_GE(late, 300) << "the grid's 300 places come first";
  ASSERT_GE(main, 300);
  EXPECT_EQ(full, 1) << "after the 300th full icon only the important ones stay full";
  EXPECT_EQ(drawLists.mainFlags[late], 128 | 7);
  EXPECT_EQ(drawLists.mainFlags[main], 128 | 64 | 7);
}

std::vector<DrawEntry> shownPlaces;
// Hands out the vector's own storage, so shownPlaces must not change while a picture is being
// drawn.
const DrawEntry* ShownPlaces(int32_t* count) {
  *count = int32_t(shownPlaces.size());
  return shownPlaces.data();
}
int32_t OneIcon() { return 7; }

// Search shows 302 ordinary places under one icon: every icon starts full,
// but once 300 full icons are remembered only level-0/1 places stay full,
// in that mode as in any other.
TEST_F(RenderFixture, PlacesUnderOneIconObeyTheLimitOf300FullIcons) {
  MapWriter w;
  w.boundsGiven = true;
  w.minX = 0;
  w.minY = 0;
  w.maxX = 8000;
  w.maxY = 8000;
  for (int32_t i = 0; i < 302; ++i)
    AddPoint(w, 100 + (i % 20) * 12, 100 + (i / 20) * 12, "SHOP", "S" + std::to_string(i), "", 3);
  AddPoint(w, 430, 400, "SHOP", "MAIN", "", 1);
  MapFile* map = OpenFixture(w, "one_icon");
  // Entries point into the records of an open map, so any left from a map since closed must go
  // before the list is filled again.
  shownPlaces.clear();
  MapWalk walk;
  StartMapWalk(walk, map);
  while (const uint8_t* r = NextMapRecord(walk))
    if (RecordKind(r) == 2) shownPlaces.push_back(DrawEntry{r, map});
  // 302 ordinary places and the important one. The checks below use fixed indexes up to 302, which
  // hold only for this count.
  ASSERT_EQ(shownPlaces.size(), 303u);
  // The important place comes last.
  std::stable_partition(shownPlaces.begin(), shownPlaces.end(),
                        [](const DrawEntry& e) { return !OtherNames(e.record).Equals("MAIN"); });
  settings.showLandmarks = 1;
  settings.cityNames = settings.cityBoundaries = 0;
  renderHooks.oneIconMode = OneIcon;
  renderHooks.selection = ShownPlaces;
  Render(600, 600, MapPoint{300, 300}, 0, 0);
  EXPECT_EQ(drawLists.mainCount, 0) << "the map's own icons are not gathered in that mode";
  int32_t full = 0;
  for (size_t i = 0; i < shownPlaces.size(); ++i) {
    // The mask 0xBF drops bit 64, so the loop accepts full and reduced icons alike; full ones are
    // counted separately.
    EXPECT_EQ(drawLists.selectionFlags[i] & 0xBF, 128 | 7) << i;
    full += (drawLists.selectionFlags[i] & 64) != 0;
  }
  // Index 300 is the 301st place, the first one past the limit.
  EXPECT_EQ(drawLists.selectionFlags[300], 128 | 7) << "ordinary places after the 300th full icon";
  EXPECT_EQ(drawLists.selectionFlags[301], 128 | 7);
  EXPECT_EQ(drawLists.selectionFlags[302], 128 | 64 | 7) << "the important one stays full";
  // The first 300 places are within the limit but stand only 12 pixels from their neighbours, too
  // close to stay full, so just the important one is left.
  EXPECT_EQ(full, 1);
}

TEST_F(RenderFixture, IconsAtOnePixelAndCloseTogether) {
  MapWriter w;
  w.boundsGiven = true;
  w.minX = 0;
  w.minY = 0;
  w.maxX = 4000;
  w.maxY = 4000;
  AddPoint(w, 1000, 1000, "SHOP", "FIRST", "", 3);
  AddPoint(w, 1000, 1000, "SHOP", "SECOND", "", 3);
  AddPoint(w, 1200, 1000, "SHOP", "NEAR A", "", 3);
  AddPoint(w, 1205, 1004, "SHOP", "NEAR B", "", 3);
  AddPoint(w, 1500, 1000, "SHOP", "ALONE", "", 3);
  OpenFixture(w, "icons2");
  settings.showLandmarks = 1;
  renderHooks.placeIcon = IconOfPlace;
  settings.cityNames = settings.cityBoundaries = 0;
  // At zoom 1 the NEAR places, 5 and 4 units apart, come within about two pixels of each other but
  // not onto the same one, so they are reduced and not dropped.
  Render(400, 200, MapPoint{1200, 1000}, 1, 0);
  ASSERT_EQ(drawLists.mainCount, 5);
  // Of two places on one pixel the later in the list survives. A flag byte of 0 means no icon at
  // all, unlike 128 | 7, which is a reduced one.
  EXPECT_EQ(drawLists.mainFlags[0], 0) << "dropped: the same pixel as a later one";
  EXPECT_EQ(drawLists.mainFlags[1], 128 | 64 | 7);
  EXPECT_EQ(drawLists.mainFlags[2], 128 | 7) << "too close: both lose the full icon";
  EXPECT_EQ(drawLists.mainFlags[3], 128 | 7);
  EXPECT_EQ(drawLists.mainFlags[4], 128 | 64 | 7);
  // A full icon is drawn on its place: its cell's centre region is not background.
  MapPoint p{1500, 1000};
  MapToScreen(p);
  int32_t drawn = 0;
  // The window is 15 by 15 pixels, 225 in all. The floor of 20 only shows that artwork was drawn,
  // so new artwork for the icon need not break the test.
  for (int32_t dy = -7; dy <= 7; ++dy)
    for (int32_t dx = -7; dx <= 7; ++dx) drawn += At(p.x + dx, p.y + dy) != 0;
  EXPECT_GT(drawn, 20);
  EXPECT_TRUE(LabelSpaceTaken(p.x, p.y)) << "full icons reserve their box";
}

TEST_F(RenderFixture, OverlaysShowTheNorthArrowOnlyWhenTurned) {
  OpenFixture(TownMap(), "town");
  // Counts colour 18, the north arrow's colour, over the whole picture; it must be absent before
  // the turn for the second count to prove anything.
  auto cyan = [&]() {
    int32_t w, h, stride, n = 0;
    const uint8_t* p = OffscreenPixels(&w, &h, &stride);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) n += p[y * stride + x] == 18;
    return n;
  };
  OffscreenView v;
  v.width = 200;
  v.height = 160;
  v.centre = MapPoint{102000, 501500};
  v.zoom = 3;
  ASSERT_TRUE(PrepareOffscreenView(v));
  RenderOffscreen(true);
  EXPECT_EQ(cyan(), 0);
  v.angle = 30;
  ASSERT_TRUE(PrepareOffscreenView(v));
  RenderOffscreen(true);
  EXPECT_GT(cyan(), 30);
}

// A drag frame as the map interaction shows it while a pass runs: the front
// picture becomes the current surface and gets the north arrow; on every
// second frame the overlays (a scale bar) point the drawing at it and draw
// first.
int32_t dragFrames = 0;
bool DragRuns() { return true; }
// Only surface.target is put back at the end. On odd frames the draw target set by SetDrawTarget
// stays on the front picture, so the running pass has to point drawing at the back picture again
// before its next record.
void ShowDragFrame() {
  uint8_t* keep = surface.target;
  surface.target = surface.front;
  if (dragFrames++ % 2 == 1) {
    SetDrawTarget(surface.front, surface.width, surface.height, surface.stride, surface.mapHeight);
    FillRect(0, 0, 20, 5, 7);
  }
  DrawNorthArrow();
  surface.target = keep;
}

TEST_F(RenderFixture, DragFramesDuringThePassLeaveTheBackPictureAlone) {
  MapWriter w;
  w.boundsGiven = true;
  w.minX = 0;
  w.minY = 0;
  w.maxX = 20000;
  w.maxY = 20000;
  // Forty streets keep the pass busy long enough for the pen hook to run twice, once for each kind
  // of drag frame.
  for (int32_t i = 0; i < 40; ++i) AddStreet(w, "Z", 3, {{1000, 1000 + i * 100}, {9000, 1000 + i * 100}});
  OpenFixture(w, "drag");
  settings.cityNames = settings.cityBoundaries = 0;
  OffscreenView v;
  v.width = 200;
  v.height = 160;
  v.centre = MapPoint{5000, 3000};
  v.zoom = 5;
  // The view is turned because the north arrow is not drawn on a north-up map, and the last check
  // counts its pixels.
  v.angle = 30;
  ASSERT_TRUE(PrepareOffscreenView(v));
  Redraw(kRedrawGather);
  ASSERT_EQ(drawLists.mainCount, 40);
  // Taken from a pass without hooks. The view is then prepared again so that the second pass
  // starts from the same state, and any difference must come from the drag frames.
  const std::vector<uint8_t> still(surface.back, surface.back + surface.pictureBytes);
  ASSERT_TRUE(PrepareOffscreenView(v));
  renderHooks.dragging = DragRuns;
  renderHooks.pumpPenMoves = ShowDragFrame;
  Redraw(kRedrawGather);
  EXPECT_EQ(dragFrames, 2);
  EXPECT_TRUE(std::equal(still.begin(), still.end(), surface.back)) << "the pass draws only into the back picture";
  int32_t arrow = 0;
  for (int32_t i = 0; i < surface.pictureBytes; ++i) arrow += surface.front[i] == 18;
  EXPECT_GT(arrow, 30) << "the drag frame's north arrow is on the front picture";
}

}  // namespace

namespace {

const uint8_t* elmRecord = nullptr;
const MapFile* elmMap = nullptr;
RouteLegDraw routeLegs[2];
RouteDraw theRoute;

// Lists the route's records for one map: ELM ST for its own map, a count of 0 for any other. The
// pointer is never null, so the count alone tells whether there is something to read.
const uint8_t* const* ElmLinks(const MapFile* map, int32_t* count) {
  *count = map == elmMap ? 1 : 0;
  return &elmRecord;
}
const RouteDraw* TheRoute() { return &theRoute; }

GpsMarkerDraw gps;
// Returning true means there is a marker to draw; whether it has a fix is told by its valid field,
// which the test switches off later.
bool GpsHere(GpsMarkerDraw* m) {
  *m = gps;
  return true;
}

TEST_F(RenderFixture, RouteRecordsAreAlwaysGatheredAndDrawnInTheRouteColour) {
  MapFile* map = OpenFixture(TownMap(), "town");
  // Find ELM ST (class 3), which zoom 11 (detail level 1) would leave out.
  MapWalk w;
  StartMapWalk(w, map);
  while (const uint8_t* r = NextMapRecord(w))
    if (RecordKind(r) == 8 && PrimaryName(r).Equals("ELM ST")) elmRecord = r;
  ASSERT_NE(elmRecord, nullptr);
  elmMap = map;
  // The leg covers points 0 to 2, the whole of ELM ST, and the route ends below use the same
  // indexes. Leg 0 stays zeroed, with a null record, although legCount includes it.
  routeLegs[1] = RouteLegDraw{elmRecord, map, 0, 2};
  theRoute = RouteDraw{};
  theRoute.legs = routeLegs;
  theRoute.legCount = 2;
  theRoute.start = RouteEndDraw{{102000, 500400}, {102000, 500400}, true, 0, 0};
  theRoute.destination = RouteEndDraw{{102000, 502600}, {102000, 502600}, true, 2, 2};
  theRoute.linksOfMap = ElmLinks;
  renderHooks.route = TheRoute;
  settings.streetNames = settings.cityNames = settings.cityBoundaries = 0;
  Render(200, 160, MapPoint{102000, 501500}, 3, 0);
  bool listed = false;
  for (int32_t i = 0; i < drawLists.mainCount; ++i) listed = listed || drawLists.main[i].record == elmRecord;
  EXPECT_TRUE(listed);
  // Sampled halfway along each part of ELM ST, below and above its junction with MAIN ST, so that
  // both stretches of the leg are checked away from the crossing.
  EXPECT_EQ(AtMap(102000, 501000), 8) << "the route leg in colour 8";
  EXPECT_EQ(AtMap(102000, 502000), 8);
  Render(200, 160, MapPoint{102000, 501500}, 11, 0);
  listed = false;
  for (int32_t i = 0; i < drawLists.mainCount; ++i) listed = listed || drawLists.main[i].record == elmRecord;
  EXPECT_TRUE(listed) << "route records are drawn at every level";
}

TEST_F(RenderFixture, GpsArrowPointsAlongTheCourse) {
  OpenFixture(TownMap(), "town");
  gps = GpsMarkerDraw{{102000, 501500}, 90, 30, true};
  renderHooks.gpsMarker = GpsHere;
  Render(200, 160, MapPoint{102000, 501500}, 3, 0);
  // The view counts centreY from the opposite edge to the picture's rows, hence the subtraction
  // from maxY. The marker stands at the map centre, so its arm is looked for 12 pixels from here.
  const int32_t cx = theView.centreX, cy = theView.maxY - theView.centreY;
  EXPECT_EQ(At(cx + 12, cy), 15) << "course 90 on a north-up map points right";
  EXPECT_NE(At(cx - 12, cy), 15);
  // The map turned to the course: the arrow points up.
  Render(200, 160, MapPoint{102000, 501500}, 3, 90);
  EXPECT_EQ(At(cx, cy - 12), 15);
  gps.valid = false;
  Render(200, 160, MapPoint{102000, 501500}, 3, 90);
  EXPECT_EQ(At(cx, cy - 12), 21) << "orange without a fix";
}

TEST_F(RenderFixture, FoundMarkerSitsBesideItsStreet) {
  OpenFixture(TownMap(), "town");
  Render(200, 160, MapPoint{102000, 501500}, 3, 0);
  FoundMarker m{};
  for (int32_t i = 0; i < drawLists.mainCount; ++i)
    if (PrimaryName(drawLists.main[i].record).Equals("MAIN ST")) {
      m.record = drawLists.main[i].record;
      m.map = drawLists.main[i].map;
    }
  ASSERT_NE(m.record, nullptr);
  m.end0 = MapPoint{101600, 501500};
  m.end1 = MapPoint{102400, 501500};
  // The fraction is in thousandths of the stretch: 500 between x 101600 and 102400 gives 102000,
  // the point used as mid.
  m.fraction = 500;
  MapPoint mid{102000, 501500};
  MapToScreen(mid);
  // Half of the street's width plus 10, rounded down, and one pixel more: a street 5 pixels wide
  // would give 15 / 2 + 1 = 8.
  const int32_t offset = (StreetWidth(m.record, m.map, 3) + 10) / 2 + 1;
  m.side = 1;
  ScreenPixel right = FoundMarkerPosition(m);
  EXPECT_EQ(right.x, mid.x + offset);
  EXPECT_EQ(right.y, mid.y);
  m.side = 0;
  ScreenPixel left = FoundMarkerPosition(m);
  EXPECT_EQ(left.x, mid.x - offset);
  // Near an end of a long stretch the point is pulled 5 pixels inward.
  m.fraction = 0;
  m.side = 1;
  MapPoint a = m.end0;
  MapToScreen(a);
  EXPECT_EQ(FoundMarkerPosition(m).x, a.x + 5 + offset);
}

TEST_F(RenderFixture, FullMainListShowsMax) {
  MapWriter w;
  w.boundsGiven = true;
  w.minX = 0;
  w.minY = 0;
  w.maxX = 20000;
  w.maxY = 20000;
  // 60 short streets to a row and 55 rows, all within 180 units, so every one is in view and only
  // the limit can keep some of them off the list.
  for (int32_t i = 0; i < 3300; ++i)
    AddStreet(w, "Z", 3, {{1000 + (i % 60) * 3, 1000 + (i / 60) * 3}, {1002 + (i % 60) * 3, 1000 + (i / 60) * 3}});
  OpenFixture(w, "full");
  settings.cityNames = settings.cityBoundaries = 0;
  OffscreenView v;
  v.width = 200;
  v.height = 160;
  v.centre = MapPoint{1090, 1080};
  v.zoom = 1;
  ASSERT_TRUE(PrepareOffscreenView(v));
  RenderOffscreen(true);
  // Streets beyond the limit are dropped, and the picture is still drawn with those that fit.
  EXPECT_EQ(drawLists.mainCount, kMainListLimit);
  int32_t highlight = 0;
  // The streets cover only about 90 pixels around the middle, so the colour 8 found in this
  // corner, 34 by 14 pixels, is not theirs.
  for (int32_t y = 160 - 14; y < 160; ++y)
    for (int32_t x = 200 - 34; x < 200; ++x) highlight += At(x, y) == 8;
  EXPECT_GT(highlight, 20) << "\"MAX\" in colour 8 at the bottom right";
}

}  // namespace

namespace {

TEST_F(RenderFixture, JunctionCleanUpClearsOutlinesWhereStreetsMeet) {
  OpenFixture(TownMap(), "town");
  // Names and city outlines are off, since their pixels over the crossing would upset the exact
  // counts below.
  settings.streetNames = settings.cityNames = settings.cityBoundaries = 0;
  Render(200, 160, MapPoint{102000, 501500}, 0, 0);
  MapPoint j{102000, 501500};
  MapToScreen(j);
  int32_t outline = 0, fill = 0;
  // The main road's surface (rows -4..4) across the width of the crossing
  // street, whose outline columns lie at -6, -5, 5 and 6.
  for (int32_t dy = -4; dy <= 4; ++dy)
    for (int32_t dx = -6; dx <= 6; ++dx) {
      uint8_t v = At(j.x + dx, j.y + dy);
      outline += v == 1;
      // The two streets may be filled in different colours, so either one counts as road surface.
      fill += v == 13 || v == 11;
    }
  EXPECT_EQ(outline, 0) << "no outline crosses the road surface at the junction";
  // 13 columns by 9 rows, 117 pixels: with no outline among them, each one must be road surface
  // and none background.
  EXPECT_EQ(fill, 13 * 9);
  // Away from the junction the outlines are there.
  EXPECT_EQ(At(j.x + 30, j.y - 6), 1);
  // Rows -6 and 6 are the outer edges of a road 13 pixels wide. They show that the clean-up is
  // limited to the crossing and does not strip the outline along the whole road.
  EXPECT_EQ(At(j.x + 30, j.y + 6), 1);
}

}  // namespace
