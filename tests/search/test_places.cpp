// Crossings of streets, places by name and category, quick find and
// coordinates typed as text.
#include <algorithm>
#include <cstring>

#include "tests/search/search_fixture.h"

namespace {

// Keeps the list's own order, so a comparison with the result also checks the order of the
// crossings. The texts are copied into strings and stay usable after the list is released.
std::vector<std::string> CrossingNames(const CrossingList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.count; i++)
    names.push_back(PrimaryName(list.items[i].other).text);
  return names;
}

}  // namespace

TEST_F(SearchTest, CrossingsOfAStreet) {
  MapWriter w;
  w.title = "Grid";
  // AddStreet returns the record's index in the writer; RecordOf turns it into the record of the
  // opened file through the layout. FIRST AVE is fetched below by the literal index 1, so a street
  // inserted before it would break the second half of the test.
  const int32_t main = AddStreet(w, "MAIN ST", 3, {{1000, 1000}, {2000, 1000}, {3000, 1000}, {4000, 1000}});
  AddStreet(w, "FIRST AVE", 3, {{1500, 500}, {1500, 1500}});
  // Crosses MAIN ST twice: listed once, at the first crossing.
  AddStreet(w, "LOOP RD", 3, {{2500, 500}, {2500, 1500}, {2800, 1500}, {2800, 500}});
  // Ends 2 units short of MAIN ST: counts as crossing.
  AddStreet(w, "SHORT LN", 3, {{3500, 1600}, {3500, 1002}});
  // Ends 3 units short: does not.
  AddStreet(w, "NEAR LN", 3, {{3700, 1600}, {3700, 1003}});
  // Runs beside MAIN ST: parallel lines never cross.
  AddStreet(w, "SIDE RD", 3, {{1000, 1100}, {4000, 1100}});
  // Crosses MAIN ST at x 1800, between FIRST AVE and LOOP RD, and must leave no empty name in the
  // result.
  AddStreet(w, "", 3, {{1800, 500}, {1800, 1500}});  // unnamed
  WriterLayout layout;
  MapFile* m = OpenWritten(w, "grid.mlp", &layout);
  ASSERT_TRUE(m);
  // A street of a neighbouring map that crosses is not listed.
  MapWriter n;
  n.title = "Neighbour";
  // Meets MAIN ST's line at x 3200, so a search that strayed into this map would put OTHER ST
  // between LOOP RD and SHORT LN.
  AddStreet(n, "OTHER ST", 3, {{3200, 500}, {3200, 1500}});
  ASSERT_TRUE(OpenWritten(n, "neighbour.mlp"));

  const uint8_t* first = RecordOf(m, layout, main);
  CrossingList list;
  FindCrossings(first, m, &first, 1, list);
  std::vector<std::string> names = CrossingNames(list);
  EXPECT_EQ(names, (std::vector<std::string>{"FIRST AVE", "LOOP RD", "SHORT LN"}));
  ASSERT_EQ(list.count, 3);
  // The crossing lies inside MAIN ST's first segment, from x 1000 to 2000, so it has to be
  // calculated: neither street has a point there.
  EXPECT_EQ(list.items[0].at.x, 1500);
  EXPECT_EQ(list.items[0].at.y, 1000);
  EXPECT_EQ(list.items[1].at.x, 2500);
  // SHORT LN stops at y 1002, and y is not checked here, so the test leaves open which of the two
  // lines the position is taken from.
  EXPECT_EQ(list.items[2].at.x, 3500);
  EXPECT_EQ(list.items[0].first, first);
  // The list is used again below, and the real-data test gathers the crossings of several records
  // by repeated calls on one list. Without the release the first three could remain. Anything read
  // from the items has to come before it.
  list.Release();

  // A first street chosen twice (both records named MAIN ST) never crosses itself.
  const uint8_t* firstAve = RecordOf(m, layout, 1);
  // The second record is FIRST AVE, not another MAIN ST: standing in the chosen array is enough to
  // drop it from the crossings.
  const uint8_t* chosen[2] = {first, firstAve};
  FindCrossings(first, m, chosen, 2, list);
  EXPECT_EQ(CrossingNames(list), (std::vector<std::string>{"LOOP RD", "SHORT LN"}));
  list.Release();
}

TEST_F(SearchTest, PlaceSearchByCategoryAndName) {
  MapWriter w;
  w.title = "Places";
  AddPoint(w, 1000, 1000, "GAS STATION", "ARAL", "", 3);
  AddPoint(w, 1100, 1000, "GAS STATION", "SHELL", "", 3);
  // The name begins with GAS but the category does not, which tells a match on the name from a
  // match on the category in the cases below.
  AddPoint(w, 1200, 1000, "RESTAURANT", "GASTHOF ZUR POST", "", 3);
  AddPoint(w, 1300, 1000, "Gas", "TANKE", "", 3);
  AddStreet(w, "GAS ST", 3, {{1000, 900}, {1500, 900}});
  ASSERT_TRUE(OpenWritten(w, "places.mlp"));

  // The two GAS STATION places share one entry, and capitals come back as capitalised words. "Any
  // Category" stands first, ahead of the sorted categories.
  const StringList& cats = PlaceCategories();
  ASSERT_EQ(cats.count, 4);
  EXPECT_STREQ(cats[0], "Any Category");
  EXPECT_STREQ(cats[1], "Gas");
  EXPECT_STREQ(cats[2], "Gas Station");
  EXPECT_STREQ(cats[3], "Restaurant");

  // A category must match as a whole: "Gas" finds TANKE but not the gas stations, unlike the quick
  // find buttons. A null category leaves the choice to the pattern, which has to begin the name
  // unless anyPart is set, so "post" finds GASTHOF ZUR POST only with it.
  const struct {
    const char* category;
    const char* pattern;
    bool anyPart;
    std::vector<std::string> names;
  } cases[] = {
      {"Any Category", "", false, {"ARAL", "GASTHOF ZUR POST", "SHELL", "TANKE"}},
      {"Gas Station", "", false, {"ARAL", "SHELL"}},
      {"Gas", "", false, {"TANKE"}},
      {"Restaurant", "", false, {"GASTHOF ZUR POST"}},
      {nullptr, "gas", false, {"GASTHOF ZUR POST"}},
      {nullptr, "post", false, {}},
      {nullptr, "post", true, {"GASTHOF ZUR POST"}},
      {"Gas Station", "sh", false, {"SHELL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.category ? c.category : "-") + "/" + c.pattern);
    ScanRequest q;
    // Limits the scan to the kind of the points added above. GAS ST would otherwise answer the
    // pattern "gas" as well.
    q.minKind = q.maxKind = 2;
    q.placeRule = true;
    q.category = c.category;
    q.pattern = c.pattern;
    q.anyPart = c.anyPart;
    MatchArray found;
    ASSERT_TRUE(ScanRecords(q, found));
    // The expected names are in name order, not in the order the places were added, so the matches
    // are sorted before they are compared.
    SortMatchesByName(found);
    std::vector<std::string> names;
    // Fields of the name text are divided by "|": field 0 is the category and field 1 the place's
    // own name.
    for (int32_t i = 0; i < found.count; i++)
      names.push_back(FieldOf(RecordName(found.items[i].record), 1).text);
    EXPECT_EQ(names, c.names);
    found.Release();
  }
}

TEST_F(SearchTest, QuickFindCountsWithinTheCircle) {
  MapWriter w;
  w.title = "Around";
  // Exactly 500 from the origin, and counted below: the radius itself belongs to the circle.
  AddPoint(w, 10000, 10000 + 500, "GAS STATION", "ON THE RADIUS", "", 3);
  AddPoint(w, 10000 + 400, 10000 + 400, "GAS STATION", "IN THE CORNER", "", 3);  // 566 away
  AddPoint(w, 10000 + 100, 10000, "GAS", "NEAR", "", 3);
  AddPoint(w, 10000, 10000 - 200, "RESTAURANT", "DINER", "", 3);
  AddPoint(w, 10000 - 300, 10000, "RESTAURANT", "GRILL", "", 3);
  AddPoint(w, 10000 + 200, 10000, "RESTAURANT", "BISTRO", "", 3);  // same distance as DINER
  AddPoint(w, 20000, 20000, "RESTAURANT", "FAR", "", 3);
  ASSERT_TRUE(OpenWritten(w, "around.mlp"));
  EXPECT_EQ(QuickFindRadius(0, true), 500);
  EXPECT_EQ(QuickFindRadius(6, true), 25000);
  // The mile choices are turned into metres at 1609 to the mile: 20 * 1609 = 32180.
  EXPECT_EQ(QuickFindRadius(6, false), 32180);

  const char* buttons[] = {"GAS", "RESTAURANT", "BANK"};
  QuickFindResult r;
  // The argument after the radius is the index of the button whose places are listed as nearest,
  // here RESTAURANT; the counts cover all three buttons.
  CountNearby(buttons, 3, MapPoint{10000, 10000}, 500, 1, r);
  EXPECT_EQ(r.counts[0], 2);  // GAS counts GAS STATION too; the corner one is outside the circle
  EXPECT_EQ(r.counts[1], 3);
  EXPECT_EQ(r.counts[2], 0);
  ASSERT_EQ(r.nearestCount, 3);
  // Nearest first: DINER and BISTRO are both 200 away and are expected in the order they were
  // added, then GRILL at 300.
  EXPECT_STREQ(FieldOf(RecordName(r.nearest[0].record), 1).text, "DINER");
  EXPECT_STREQ(FieldOf(RecordName(r.nearest[1].record), 1).text, "BISTRO");
  EXPECT_STREQ(FieldOf(RecordName(r.nearest[2].record), 1).text, "GRILL");
  // An earlier button takes the places first.
  const char* reordered[] = {"GAS STATION", "GAS"};
  // ON THE RADIUS goes to GAS STATION and NEAR, whose category is just GAS, to the second button.
  // Index -1 asks for no nearest list.
  CountNearby(reordered, 2, MapPoint{10000, 10000}, 500, -1, r);
  EXPECT_EQ(r.counts[0], 1);
  EXPECT_EQ(r.counts[1], 1);
  EXPECT_EQ(r.nearestCount, 0);
  // A button without a name ends the buttons.
  const char* gap[] = {"", "RESTAURANT"};
  CountNearby(gap, 2, MapPoint{10000, 10000}, 500, 1, r);
  // Three restaurants lie within the radius, yet the button after the gap counts none.
  EXPECT_EQ(r.counts[1], 0);
}

TEST(QuickFind, RadiusLabels) {
  const struct {
    int32_t choice;
    bool metric;
    const char* label;
  } cases[] = {
      {0, false, "Within 0.25 MILES"}, {1, false, "Within 0.5 MILES"}, {2, false, "Within 1.0 MILES"},
      {6, false, "Within 20.0 MILES"}, {0, true, "Within 0.5 KM"},     {3, true, "Within 5.0 KM"},
      {6, true, "Within 25.0 KM"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(QuickFindRadiusLabel(c.choice, c.metric).text, c.label);
}

// Results are millionths of a degree. Two dots mean degrees, minutes and thousandths of a minute:
// N40.07.407 is 40 + 7.407 / 60 = 40.12345. Fractions are cut, not rounded: 33 degrees 52 minutes
// is 33.8666666..., giving 33866666. A text needs a digit before the dot and the dot itself, so
// "40" and ".5" fail, while letters after the number are ignored. "400.0" would fit the integer
// but is refused as out of range.
TEST(Coordinates, ParseCoordinateForms) {
  const struct {
    const char* text;
    bool ok;
    int32_t micro;
  } cases[] = {
      {"N40.07.407", true, 40123450},
      {"-74.123456", true, -74123456},
      {"40", false, 0},
      {"W074.00.000", true, -74000000},
      {"S33.52.000", true, -33866666},
      {"53.5577", true, 53557700},
      {"+13.26", true, 13260000},
      {" e13.1", true, 13100000},
      {"", false, 0},
      {"N", false, 0},
      {".5", false, 0},
      {"abc", false, 0},
      {"99999999999999999999.1", false, 0},
      {"9999999999999999999999999999999999999999.", false, 0},  // no decimals: scaled six times (found by fuzzing)
      {"400.0", false, 0},
      {"53.5577xyz", true, 53557700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v = 0;
    ASSERT_EQ(ParseCoordinate(c.text, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.micro);
    }
  }
}

TEST(Coordinates, ConversionsAndPositions) {
  EXPECT_EQ(LatitudeToY(0), 0);
  EXPECT_EQ(LatitudeToY(100000000), 11111111);
  EXPECT_EQ(LatitudeToY(-45), -5);   // -4.99999995 rounds away from zero
  // The same angle gives fewer units in x than in y: 8511605 here against 11111111 above.
  EXPECT_EQ(LongitudeToX(100000000), 8511605);
  EXPECT_EQ(DegreesMinutes(40, 7, 407), 40123450);
  // 0 degrees 0.000 minutes with S selected gives y = 0.
  EXPECT_EQ(LatitudeToY(-DegreesMinutes(0, 0, 0)), 0);
  MapPoint at;
  const char* message = nullptr;
  // Longitude comes first, then latitude.
  ASSERT_TRUE(ParsePosition("13.26", "53.5577", &at, &message));
  EXPECT_EQ(at.x, LongitudeToX(13260000));
  EXPECT_EQ(at.y, LatitudeToY(53557700));
  // Both texts are bad, "13" for want of a dot, and the message names the longitude: it is checked
  // first. The next call mends it so that the latitude's message appears.
  EXPECT_FALSE(ParsePosition("13", "x", &at, &message));
  EXPECT_STREQ(message, "Check LON format");
  EXPECT_FALSE(ParsePosition("13.0", "x", &at, &message));
  EXPECT_STREQ(message, "Check LAT format");
}

// Landmarks of Pinset files are places too: found by name and category, and
// by the area filter through their additional text.
TEST_F(SearchTest, PlaceSearchFindsLandmarksInPinsets) {
  MapWriter town;
  town.title = "Town";
  const int32_t springfield = AddPlaceName(town, "SPRINGFIELD");
  const int32_t s = AddStreet(town, "MAIN ST", 3, {{1000000, 1000000}, {1004000, 1000000}});
  // Ties the street's first point to the place name. TOWN GRILL is given no such index, which is
  // why the filter at the end drops it.
  town.records[size_t(s)].points[0].places = {uint16_t(springfield)};
  AddPoint(town, 1001000, 1000100, "RESTAURANT", "TOWN GRILL", "", 3);
  ASSERT_TRUE(OpenWritten(town, "town.mlp"));
  PinsetWriter p;
  p.baseName = "Mine";
  p.landmarks.push_back({1005000, 1005000, "Restaurant|Joe's Diner|Open late||", "12 MAIN ST, SPRINGFIELD", 3, 0});
  p.landmarks.push_back({1006000, 1005500, "Motel|Sleepy Inn|||", "", 3, 0});
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildPinset(p, bytes, error)) << error;
  const std::string path = (card / "Mine.mlp").string();
  WriteBytes(path, bytes);
  MapFile* pin = Open(path);
  ASSERT_TRUE(pin);

  auto scan = [](const char* category, const char* pattern) {
    ScanRequest q;
    q.minKind = q.maxKind = 2;
    q.placeRule = true;
    q.category = category;
    q.pattern = pattern;
    MatchArray found;
    // EXPECT, since googletest's ASSERT macros return without a value and cannot stand in a lambda
    // that returns the names.
    EXPECT_TRUE(ScanRecords(q, found));
    SortMatchesByName(found);
    std::vector<std::string> names;
    for (int32_t i = 0; i < found.count; i++)
      names.push_back(FieldOf(RecordName(found.items[i].record), 1).text);
    found.Release();
    return names;
  };
  EXPECT_EQ(scan(nullptr, "joe"), (std::vector<std::string>{"Joe's Diner"}));
  // One scan covers both open maps, and the category matches whether written "Restaurant" in the
  // Pinset or "RESTAURANT" in the street map.
  EXPECT_EQ(scan("Restaurant", ""), (std::vector<std::string>{"Joe's Diner", "TOWN GRILL"}));
  EXPECT_EQ(scan("Motel", ""), (std::vector<std::string>{"Sleepy Inn"}));
  // The town's name filters the street map's places by their place indices
  // and the landmarks by their additional text.
  ApplyFilter("Springfield", MapRect{0, 0, 0, 0});
  // The filter is shared state that later scans read without its being in the request.
  ASSERT_EQ(searchFilter.mode, FilterPlace);
  // Joe's Diner stays because its additional text names SPRINGFIELD; Sleepy Inn has no such text.
  EXPECT_EQ(scan(nullptr, ""), (std::vector<std::string>{"Joe's Diner"}));
}
