// Name matching, place names and postal codes, the record scan, the area
// filter and the result lists.
#include <cstring>

#include "tests/search/search_fixture.h"

namespace {

// One name and pattern with the expected result of both matchers, since a pattern may fail at the
// start of a name and still fit further in.
struct MatchCase {
  const char* text;
  const char* pattern;
  bool prefix;      // MatchPrefix
  bool anywhere;    // MatchAnyPart, stopping at "|"
};

// An umlaut equals its spelling with an added E, in the name as well as in the pattern, but not
// the bare vowel. An acute accent is simply dropped, so cafe finds its accented form.
const MatchCase matchCases[] = {
    {"MAIN ST", "main", true, true},
    {"N MAIN ST", "main", false, true},
    {"MAIN ST", "ain", false, true},
    {"MAIN ST", "", true, true},
    {"ELM ST|STATE HWY 5", "state", false, false},  // the second part is not searched here
    {"ELM ST|STATE HWY 5", "st|st", false, false},  // never across the bar
    {"MAIN", "main st", false, false},
    // Umlauts and the sharp s as people write them, both ways.
    {"M\xdcHLENSTRASSE", "muehlen", true, true},
    {"MUEHLENSTRASSE", "m\xfchlen", true, true},
    {"HAUPTSTRASSE", "hauptstra\xdf" "e", true, true},
    {"GROSSE STRASSE", "gro\xdf", true, true},
    {"IHLENFELDER STRASSE", "str", false, true},
    {"K\xc4THE-KOLLWITZ-STRASSE", "kaethe", true, true},
    {"\xc4RZTEHAUS", "aerzte", true, true},
    {"CAF\xc9", "cafe", true, true},
    {"MUHLENWEG", "m\xfchlen", false, false},  // Ü is not a plain U
};

}  // namespace

TEST(NameMatching, PrefixAndAnyPartRules) {
  for (const MatchCase& c : matchCases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(MatchPrefix(c.text, c.pattern), c.prefix);
    // The last argument makes the search stop at the first bar, so a second name after it cannot
    // match.
    EXPECT_EQ(MatchAnyPart(c.text, c.pattern, true), c.anywhere);
  }
  // Without stopping at the bar the later parts are searched too.
  EXPECT_TRUE(MatchAnyPart("ELM ST|STATE HWY 5", "state", false));
}

// The result has the sign convention of strcmp. Case and spelling do not count, and a name ends at
// its first bar, so MAIN ST|HWY 1 equals main st.
TEST(NameMatching, SearchNamesCompareAcrossSpellings) {
  EXPECT_EQ(CompareSearchNames("STRASSE", "stra\xdf" "e"), 0);
  EXPECT_EQ(CompareSearchNames("M\xdcHLE", "muehle"), 0);
  EXPECT_EQ(CompareSearchNames("MAIN ST|HWY 1", "main st"), 0);
  EXPECT_LT(CompareSearchNames("ALPHA", "BETA"), 0);
  EXPECT_NE(CompareSearchNames("MUHLE", "MUEHLE"), 0);
}

TEST_F(SearchTest, RecordNameMatchesTriesEveryPart) {
  MapWriter w;
  w.title = "Parts";
  AddStreet(w, "ELM ST|STATE HWY 5", 3, {{1000, 1000}, {1500, 1000}});
  AddStreet(w, "", 3, {{1000, 1200}, {1500, 1200}});
  WriterLayout layout;
  MapFile* m = OpenWritten(w, "parts.mlp", &layout);
  ASSERT_TRUE(m);
  const uint8_t* elm = RecordOf(m, layout, 0);
  ASSERT_STREQ(RecordName(elm), "ELM ST|STATE HWY 5");
  // Starts at a value that no match gives, so that the 0 below must have been written by the call.
  int32_t part = -1;
  EXPECT_NE(RecordNameMatches(elm, "elm", false, &part), nullptr);
  EXPECT_EQ(part, 0);
  // The pointer returned leads into the record's own name, at the part that matched, and the part
  // number counts from 0.
  const char* p = RecordNameMatches(elm, "state", false, &part);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(part, 1);
  EXPECT_EQ(std::strncmp(p, "STATE", 5), 0);
  // Without the any-part flag a pattern has to stand at the start of one of the parts. HWY stands
  // inside the second part, so it is found only with the flag, in the next call.
  EXPECT_EQ(RecordNameMatches(elm, "hwy", false, &part), nullptr);
  EXPECT_NE(RecordNameMatches(elm, "hwy", true, &part), nullptr);
  EXPECT_EQ(part, 1);
  // An unnamed record is never found, not even by an empty pattern.
  const uint8_t* unnamed = RecordOf(m, layout, 1);
  EXPECT_TRUE(IsUnnamed(unnamed));
  EXPECT_EQ(RecordNameMatches(unnamed, "", false), nullptr);
  EXPECT_EQ(RecordNameMatches(unnamed, "", true), nullptr);
}

TEST_F(SearchTest, PlaceNamesPlaceIndicesAndPostalCodes) {
  MapWriter w;
  w.title = "Places";
  const int32_t town = AddPlaceName(w, "NEUBRANDENBURG");
  // The leading mark and space are not part of the name that PlaceIndexName returns.
  const int32_t hash = AddPlaceName(w, "# OUTSKIRTS");
  const int32_t s = AddStreet(w, "RING", 3, {{1000, 1000}, {1500, 1000}, {2000, 1000}});
  // The second place is named on two points, which shows below whether duplicates are kept.
  w.records[size_t(s)].points[0].places = {uint16_t(town), uint16_t(hash)};
  w.records[size_t(s)].points[1].places = {uint16_t(hash)};
  AddPostalCode(w, 17033, 900, 900, 2100, 1100);
  WriterLayout layout;
  MapFile* m = OpenWritten(w, "places.mlp", &layout);
  ASSERT_TRUE(m);
  EXPECT_STREQ(PlaceIndexName(m, town).text, "NEUBRANDENBURG");
  EXPECT_STREQ(PlaceIndexName(m, hash).text, "OUTSKIRTS");
  // An index beyond the table or below zero gives a text instead of an access outside the table.
  EXPECT_STREQ(PlaceIndexName(m, 99).text, "Unknown");
  EXPECT_STREQ(PlaceIndexName(m, -1).text, "Unknown");

  const uint8_t* r = RecordOf(m, layout, s);
  uint16_t places[8];
  ASSERT_EQ(PointPlaces(m, r, 0, places), 2);
  EXPECT_EQ(places[0], town);
  EXPECT_EQ(places[1], hash);
  // Counts two places of the first point and one of the second: a place named twice is listed
  // twice. The last argument is the room in the array, and the next call shows that the count
  // stops there.
  EXPECT_EQ(RecordPlaces(m, r, places, 8), 3);
  EXPECT_EQ(RecordPlaces(m, r, places, 1), 1);
  EXPECT_STREQ(PlaceNamesText(m, places, 1).text, "Neubrandenburg");

  MapRect box{};
  EXPECT_EQ(FindPostalCode(m, 17033, &box), PostalFound);
  EXPECT_EQ(box.minX, 900);
  EXPECT_EQ(box.maxY, 1100);
  // The table exists but lacks this code, which is a different answer from a map that has no table
  // at all, as checked at the end.
  EXPECT_EQ(FindPostalCode(m, 17034, &box), PostalNotFound);

  MapWriter plain;
  plain.title = "No codes";
  AddStreet(plain, "ELM", 3, {{1000, 1000}, {1500, 1000}});
  MapFile* p = OpenWritten(plain, "plain.mlp");
  ASSERT_TRUE(p);
  EXPECT_EQ(FindPostalCode(p, 17033, &box), PostalNoTable);
}

// Two maps: each knows the town under its own index.
TEST_F(SearchTest, AreaFilterByPlaceNameUsesEachMapsOwnIndex) {
  MapWriter a;
  a.title = "West";
  // Takes the first index of this map, so VADUZ gets another index here than in the second map.
  AddPlaceName(a, "OTHER");
  const int32_t ta = AddPlaceName(a, "VADUZ");
  int32_t s1 = AddStreet(a, "MAIN ST", 3, {{1000, 1000}, {1500, 1000}});
  a.records[size_t(s1)].points[0].places = {uint16_t(ta)};
  // Has no place, so a filter by town must leave it out although its map knows the town.
  AddStreet(a, "MAIN ROAD", 3, {{1000, 1500}, {1500, 1500}});
  MapWriter b;
  b.title = "East";
  const int32_t tb = AddPlaceName(b, "VADUZ");
  int32_t s2 = AddStreet(b, "MAIN AVE", 3, {{5000, 1000}, {5500, 1000}});
  b.records[size_t(s2)].points[0].places = {uint16_t(tb)};
  MapWriter c;
  c.title = "Far";
  AddPlaceName(c, "SCHAAN");
  AddStreet(c, "MAIN PLACE", 3, {{9000, 1000}, {9500, 1000}});
  ASSERT_TRUE(OpenWritten(a, "a.mlp"));
  ASSERT_TRUE(OpenWritten(b, "b.mlp"));
  ASSERT_TRUE(OpenWritten(c, "c.mlp"));

  StringList list;
  BuildFilterList(list, true);
  // Three fixed entries and the three different towns of the open maps: Other, Schaan and Vaduz.
  ASSERT_GE(list.count, 6);
  EXPECT_STREQ(list[0], "Anywhere");
  EXPECT_STREQ(list[1], "Within 40 km");
  EXPECT_STREQ(list[2], "Current View Area");
  EXPECT_STREQ(list[3], "Other");
  // Uses the same list again, so building has to replace the old entries: otherwise the metric
  // text would still be at index 1.
  BuildFilterList(list, false);
  EXPECT_STREQ(list[1], "Within 25 Miles");

  ApplyFilter("Vaduz", MapRect{0, 0, 0, 0});
  EXPECT_EQ(searchFilter.mode, FilterPlace);
  // One pair for each map that knows the town; the third map has none.
  EXPECT_EQ(searchFilter.pairCount, 2);
  ScanRequest q;
  q.pattern = "main";
  MatchArray found;
  ASSERT_TRUE(ScanRecords(q, found));
  SortMatchesByName(found);
  EXPECT_EQ(Names(found), (std::vector<std::string>{"MAIN AVE", "MAIN ST"}));

  ApplyFilter("Nowhere Town", MapRect{0, 0, 0, 0});
  EXPECT_EQ(searchFilter.mode, FilterAnywhere);
  EXPECT_STREQ(searchFilter.name.text, "Anywhere");
  ASSERT_TRUE(ScanRecords(q, found));
  // All four streets, and not six: a scan replaces the matches of the one before.
  EXPECT_EQ(found.count, 4);

  // The distance filter: 40000 units around the origin, with metric units too.
  searchOrigin.at = MapPoint{9200, 1000};
  ApplyFilter("Within 40 km", MapRect{0, 0, 0, 0});
  EXPECT_EQ(searchFilter.mode, FilterDistance);
  // The box may reach below zero: 9200 - 40000 is -30800, and it is not cut at the map's edge.
  EXPECT_EQ(searchFilter.box.minX, 9200 - 40000);
  // The view filter.
  ApplyFilter("Current View Area", MapRect{4000, 0, 6000, 2000});
  ASSERT_TRUE(ScanRecords(q, found));
  EXPECT_EQ(Names(found), (std::vector<std::string>{"MAIN AVE"}));
  // The array's storage is given back by this call, after the last scan that used it.
  found.Release();
}

TEST_F(SearchTest, ScanIsAbandonedByNewInput) {
  MapWriter w;
  w.title = "Many";
  // Small blocks spread the 200 streets over many of them, so that the scan has points in between
  // at which it can ask the hook.
  w.blockBytes = 256;
  for (int i = 0; i < 200; i++)
    AddStreet(w, "STREET " + std::to_string(i), 3, {{1000 + i * 600, 1000}, {1400 + i * 600, 1000}});
  MapFile* m = OpenWritten(w, "many.mlp");
  ASSERT_TRUE(m);
  ASSERT_GT(SpatialBlockCount(m), 4);
  // Static, so that the lambda can use it without a capture and still be assigned as a plain
  // function.
  static int calls;
  // Set here and not only at the definition, as a static keeps its value if the test runs again in
  // the same process.
  calls = 0;
  scanYieldHook = [] { return ++calls == 2; };
  ScanRequest q;
  q.pattern = "street";
  MatchArray found;
  EXPECT_FALSE(ScanRecords(q, found));
  // An abandoned scan leaves no partial result, so a caller cannot take the matches found so far
  // for the full list.
  EXPECT_EQ(found.count, 0);
  // Once the hook has returned true it is not asked again.
  EXPECT_EQ(calls, 2);
  scanYieldHook = nullptr;
  EXPECT_TRUE(ScanRecords(q, found));
  EXPECT_EQ(found.count, 200);
  found.Release();
}

TEST_F(SearchTest, ScanSkipsPinsetsOverviewsAndUnroutableWhenAsked) {
  MapWriter plain;
  plain.kind = 32;
  plain.title = "Plain";
  AddStreet(plain, "OAK ST", 3, {{1000, 1000}, {1500, 1000}});
  MapWriter routable;
  routable.kind = 64;
  routable.title = "Routable";
  AddStreet(routable, "OAK AVE", 3, {{3000, 1000}, {3500, 1000}});
  AddCity(routable, "OAKTOWN", 3, {{{2000, 2000}, {2500, 2000}, {2500, 2500}, {2000, 2000}}});
  ASSERT_TRUE(OpenWritten(plain, "plain.mlp"));
  ASSERT_TRUE(OpenWritten(routable, "routable.mlp"));
  ScanRequest q;
  q.pattern = "oak";
  MatchArray found;
  ASSERT_TRUE(ScanRecords(q, found));
  // Both maps and both record types take part as long as the request sets no limits: two streets
  // and the town.
  EXPECT_EQ(found.count, 3);
  // The same request is narrowed for a second scan and keeps its pattern. The two limits together
  // leave only the street of the routable map: the street of the plain map and the town both go.
  q.minKind = 8;
  q.routableOnly = true;
  ASSERT_TRUE(ScanRecords(q, found));
  EXPECT_EQ(Names(found), (std::vector<std::string>{"OAK AVE"}));
  found.Release();
}

TEST(ResultLists, DistanceListKeepsTheNearestInArrivalOrder) {
  static DistanceList list;
  // The list is static, so its count has to be cleared before the first insertion.
  list.count = 0;
  // 1500 matches at distances 750 .. 0, each distance (but 750 and 0) twice:
  // the 1000 nearest reach to the first of the two at 500.
  for (int32_t i = 0; i < 1500; i++) {
    SearchMatch m{};
    m.distance = (1500 - i) / 2;
    m.partIndex = i;  // arrival number
    // The matches arrive from far to near, so nearly every one goes in ahead of those already
    // there, and once the list is full its last entry drops out.
    InsertByDistance(list, m);
  }
  ASSERT_EQ(list.count, kDistanceListSize);
  for (int32_t i = 1; i < list.count; i++) {
    ASSERT_LE(list.items[i - 1].distance, list.items[i].distance);
    // Equal distances keep their order of arrival, which the arrival number in partIndex makes
    // visible.
    if (list.items[i - 1].distance == list.items[i].distance) {
      ASSERT_LT(list.items[i - 1].partIndex, list.items[i].partIndex);
    }
  }
  EXPECT_EQ(list.items[0].distance, 0);
  // Distance 0 comes once and 1 to 499 twice each, which makes 999 entries at indices 0 to 998.
  // The last place goes to the first match at 500.
  EXPECT_EQ(list.items[999].distance, 500);
  // A farther match than all of a full list is dropped.
  SearchMatch far{};
  far.distance = 100000;
  InsertByDistance(list, far);
  EXPECT_EQ(list.items[999].distance, 500);
}

// Expects matches sorted by name, because a group is a run of neighbours. A name counts up to its
// bar, so MAIN ST and MAIN ST|HWY 2 share a row, but Main St does not: here, unlike in the search,
// case matters.
TEST(ResultLists, NameGroupsAreByteEqualNames) {
  const char* names[] = {"ELM ST", "MAIN ST", "MAIN ST|HWY 2", "Main St", "OAK", "OAK"};
  SearchMatch m[6] = {};
  for (int i = 0; i < 6; i++)
    m[i].part = names[i];
  EXPECT_EQ(RowCount(m, 6), 4);  // ELM, MAIN ST (2), Main St, OAK (2)
  // A row leads to the first result of its group: the four rows start at results 0, 1, 3 and 4. A
  // row past the last gives -1.
  EXPECT_EQ(RowToResult(m, 6, 0), 0);
  EXPECT_EQ(RowToResult(m, 6, 1), 1);
  EXPECT_EQ(RowToResult(m, 6, 2), 3);
  EXPECT_EQ(RowToResult(m, 6, 3), 4);
  EXPECT_EQ(RowToResult(m, 6, 4), -1);
  // The way back works from any member of a group: result 2 is the second of MAIN ST and belongs
  // to row 1.
  EXPECT_EQ(ResultToRow(m, 6, 2), 1);
  EXPECT_EQ(ResultToRow(m, 6, 5), 3);
  // Takes a result index, not a row: result 3 is Main St, alone in its group, whereas row 3 would
  // be OAK with two.
  EXPECT_EQ(GroupSize(m, 6, 1), 2);
  EXPECT_EQ(GroupSize(m, 6, 3), 1);
}

// 1000 units make a kilometre and 1609 a mile, so 16090 units are 10.00 miles. Y grows to the
// north. A distance that rounds to zero still has a direction, and 100 units north on 1000 west
// are too little to turn West into Northwest.
TEST(ResultLists, DistanceLineAndCompass) {
  struct Case {
    MapPoint at;
    bool metric;
    const char* line;
  } cases[] = {
      {{0, 5}, true, "0.00 km North"},
      {{0, 5}, false, "0.00 mi North"},
      {{1234, 0}, true, "1.23 km East"},
      {{0, -16090}, false, "10.00 mi South"},
      {{-1000, -1000}, true, "1.41 km Southwest"},
      {{1000, 1000}, true, "1.41 km Northeast"},
      {{-1000, 100}, true, "1.00 km West"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_STREQ(DistanceLine(MapPoint{0, 0}, c.at, nullptr, nullptr, 0, c.metric).text, c.line);
  }
}

// The box is widened before it is fitted: 900 units still go into the 960 of level 2, but 950 no
// longer do although they are fewer than 960.
TEST(ResultLists, ZoomForBoxFitsTheWidenedBox) {
  MapPoint centre;
  // 240 x 300 pixels: at level 2 (4 units a pixel) 960 x 1200 units fit.
  EXPECT_EQ(ZoomForBox(MapRect{0, 0, 900, 100}, 240, 300, &centre), 2);
  // The centre is the middle of the box passed in, here 900 / 2.
  EXPECT_EQ(centre.x, 450);
  EXPECT_EQ(ZoomForBox(MapRect{0, 0, 950, 100}, 240, 300, &centre), 3);
  // However large the box, the level stops at 15.
  EXPECT_EQ(ZoomForBox(MapRect{0, 0, 100000000, 100}, 240, 300, &centre), 15);
}

TEST_F(SearchTest, FilterAppliedAgainByItsOwnName) {
  MapWriter w;
  w.title = "Town";
  const int32_t t = AddPlaceName(w, "VADUZ");
  const int32_t s = AddStreet(w, "MAIN ST", 3, {{1000, 1000}, {1500, 1000}});
  w.records[size_t(s)].points[0].places = {uint16_t(t)};
  ASSERT_TRUE(OpenWritten(w, "town.mlp"));
  // The place filter takes its area from the town's name, so the view rectangle may be empty.
  ApplyFilter("Vaduz", MapRect{0, 0, 0, 0});
  ASSERT_EQ(searchFilter.mode, FilterPlace);
  // The dialogs reapply the filter from its stored name when they open.
  ApplyFilter(searchFilter.name.text, MapRect{0, 0, 0, 0});
  EXPECT_EQ(searchFilter.mode, FilterPlace);
  // The argument was the text of the very string that ApplyFilter sets, so the name has to be read
  // or copied before the filter is overwritten.
  EXPECT_STREQ(searchFilter.name.text, "Vaduz");
  ApplyFilter(searchFilter.name.text, MapRect{0, 0, 0, 0});
  // Applying the filter again rebuilds the pairs and does not add to them: one map knows the town,
  // so one pair remains after three calls.
  EXPECT_EQ(searchFilter.pairCount, 1);
}
