// House numbers on streets (both ways) and the free-text address lookup.
#include <cstring>

#include "tests/search/search_fixture.h"

namespace {

// One straight street from (1000, 1000) to (2000, 1000), eastwards, one
// address stretch from its first to its last point.
struct StretchMap {
  MapWriter w;
  // Index that AddStreet gave the street. It picks the record in w.records here and the same
  // record in the layout, through RecordOf, once the map is written.
  int32_t street;
  StretchMap(WriterAddress first, WriterAddress last, const char* name = "MAIN ST") {
    w.title = "Stretch";
    // The middle point splits the street into two segments of 500 units. It gets no address, so a
    // lookup has to carry the stretch across it to reach the end values.
    street = AddStreet(w, name, 3, {{1000, 1000}, {1500, 1000}, {2000, 1000}});
    // The callers put the start numbers in the first address and the end numbers in the last, with
    // zeros in the other half of each. A stretch is complete only with both.
    w.records[size_t(street)].points[0].address = first;
    w.records[size_t(street)].points[2].address = last;
  }
};

}  // namespace

// One house number looked up on a StretchMap. The suffix 1 or 0 of a range is the family, which
// means the side of the street: 1 is left of the drawing direction, 0 is right. It does not mean
// odd or even, as family 1 also holds 100 to 200 below. A side with 0 at both ends has no numbers.
struct GeocodeCase {
  const char* what;
  uint32_t start1, start0, end1, end0;
  int32_t number;
  bool found;
  int32_t family;
  MapPoint position;
};

// The street runs east, so left is north with a larger y and right is south with a smaller one.
// The misses have different causes: 13 has the wrong parity for 2 to 98, while 100 lies above the
// ends of both sides.
TEST_F(SearchTest, GeocodeFindsTheNumberOnItsSide) {
  const GeocodeCase cases[] = {
      // 12 on 1..99 / 2..98: even side, offset 10 of 96: 1000 * 10 / 96 = 104
      // along, moved to the right of the street (south).
      {"even side", 1, 2, 99, 98, 12, true, 0, {1104, 1000 - 17}},
      // 150 on 100..200: half way, left (north).
      {"half way", 100, 0, 200, 0, 150, true, 1, {1500, 1018}},
      {"odd on even ranges", 0, 2, 0, 98, 13, false, 0, {0, 0}},
      {"beyond the range", 1, 2, 99, 98, 100, false, 0, {0, 0}},
      // Equal start and end: the middle of the stretch.
      {"equal ends", 7, 0, 7, 0, 7, true, 1, {1500, 1018}},
      // Ranges given downwards.
      {"downwards", 99, 0, 1, 0, 99, true, 1, {1000, 1018}},
  };
  for (const GeocodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with an empty map set, so that the street looked up comes from the map
    // written for this case.
    ResetMapSet();
    StretchMap s(AddressOfRanges(c.start1, c.start0, 0, 0), AddressOfRanges(0, 0, c.end1, c.end0));
    WriterLayout layout;
    // Writing the map fills the layout, so this must come before RecordOf, which adds the record's
    // offset in the layout to the start of the map's data.
    MapFile* m = OpenWritten(s.w, std::string(c.what) + ".mlp", &layout);
    ASSERT_TRUE(m);
    AddressHit hit;
    ASSERT_EQ(Geocode(RecordOf(m, layout, s.street), m, c.number, &hit), c.found);
    // After a miss the contents of the hit are not looked at; only the return value counts.
    if (!c.found)
      continue;
    EXPECT_EQ(hit.family, c.family);
    EXPECT_EQ(hit.houseNumber, c.number);
    EXPECT_EQ(hit.position.x, c.position.x);
    // The house lies 18 units off the street, but rounding makes the sides differ by one: (18000 +
    // 500) / 1000 gives 18, while (-18000 + 500) / 1000 is cut towards zero to -17.
    EXPECT_EQ(hit.position.y, c.position.y);
  }
}

TEST_F(SearchTest, GeocodeWalksToTheSegmentOfTheNumber) {
  // Numbers on the left side only: 100 to 200 over 1000 units, so one number is worth 10 units.
  StretchMap s(AddressOfRanges(100, 0, 0, 0), AddressOfRanges(0, 0, 200, 0));
  WriterLayout layout;
  MapFile* m = OpenWritten(s.w, "walk.mlp", &layout);
  ASSERT_TRUE(m);
  AddressHit hit;
  ASSERT_TRUE(Geocode(RecordOf(m, layout, s.street), m, 180, &hit));
  // 800 units along: the second segment, 300 of its 500.
  EXPECT_EQ(hit.segmentStart, 1);
  // The fraction counts thousandths of the segment, not of the whole street: 300 of 500 units is
  // 600. The position follows from it as 1500 + 500 * 600 / 1000 = 1800.
  EXPECT_EQ(hit.fraction, 600);
  EXPECT_EQ(hit.end0.x, 1500);
  EXPECT_EQ(hit.end1.x, 2000);
  EXPECT_EQ(hit.position.x, 1800);
  // No number, a negative one, or a street without address data.
  EXPECT_FALSE(Geocode(RecordOf(m, layout, s.street), m, 0, &hit));
  // Negative numbers have to fail as well, since ParseAddress leaves -1 for a line without a house
  // number.
  EXPECT_FALSE(Geocode(RecordOf(m, layout, s.street), m, -4, &hit));
}

// The reverse of Geocode: from a tapped point to a number. The offset from the start number is
// brought to an even count, so the result keeps the parity of the range. Half way from 101 to 199
// is 49 numbers on; 48 is used, which gives 149 and not 150.
TEST_F(SearchTest, AddressAtPointInterpolatesWithEvenSteps) {
  struct Case {
    // Numbers of the left side alone; the right side gets zeros. The taps at y 1010 are therefore
    // on the numbered side, and the last one, 5000 units off the street, is too far away to count.
    uint32_t from, to;
    MapPoint tap;
    bool found;
    int32_t number;
    int32_t family;
  } cases[] = {
      {100, 200, {1500, 1010}, true, 150, 1},
      {101, 199, {1500, 1010}, true, 149, 1},
      {100, 200, {1000, 1010}, true, 100, 1},
      {100, 200, {1500, 1000 + 5000}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    ResetMapSet();
    StretchMap s(AddressOfRanges(c.from, 0, 0, 0), AddressOfRanges(0, 0, c.to, 0));
    WriterLayout layout;
    MapFile* m = OpenWritten(s.w, "tap" + std::to_string(c.from) + ".mlp", &layout);
    ASSERT_TRUE(m);
    AddressHit hit;
    ASSERT_EQ(AddressAtPoint(RecordOf(m, layout, s.street), m, c.tap, &hit), c.found);
    if (!c.found)
      continue;
    EXPECT_EQ(hit.houseNumber, c.number);
    EXPECT_EQ(hit.family, c.family);
    // The hit is placed at the house offset of its side, not where the tap was: the tap is 10
    // units off the street, the result 18.
    EXPECT_EQ(hit.position.y, 1018);
  }
  // Right of the street is family 0, which has no numbers here: 0.
  ResetMapSet();
  StretchMap s(AddressOfRanges(100, 0, 0, 0), AddressOfRanges(0, 0, 200, 0));
  WriterLayout layout;
  MapFile* m = OpenWritten(s.w, "right.mlp", &layout);
  AddressHit hit;
  // A side without numbers is still a hit. Callers have to check houseNumber for 0 before they
  // show it.
  ASSERT_TRUE(AddressAtPoint(RecordOf(m, layout, s.street), m, MapPoint{1500, 990}, &hit));
  EXPECT_EQ(hit.family, 0);
  EXPECT_EQ(hit.houseNumber, 0);
  EXPECT_EQ(hit.position.y, 1000 - 17);  // (-18000 + 500) / 1000
}

// ---------------------------------------------------------------------------
// Cleaning and parsing street lines.

struct ParseCase {
  // What ParseAddress should make of one line. A missing house number is -1 and a missing postal
  // code 0. The words are the name words; the groups are the ids of the recognised street-type and
  // direction words in the order they appear, so N Main St gives 23 for N and then 50 for St.
  const char* line;
  const char* postal;
  int32_t number;
  uint32_t code;
  std::vector<std::string> words;
  std::vector<int32_t> groups;
};

// A comma ends the street line only if enough text stands before it. In Ring 1, Neubrandenburg it
// is at index 6 and stays with all that follows; after Friedrich-Engels-Ring 12 it is at index 24
// and the rest is cut. A word that starts with # is dropped alone, so the B after #12 remains.
TEST(FreeText, CleanStreetLine) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"123 N. Main St., Apt #4", "123 N Main St"},
      {"  12  Elm   St ", "12 Elm St"},
      {"5 Oak Ave #12 B", "5 Oak Ave B"},
      {"St.Georg-Str. 4", "St Georg-Str 4"},
      {"Ring 1, Neubrandenburg", "Ring 1, Neubrandenburg"},
      {"4.Ringstr. 423", "4.Ringstr 423"},  // an ordinal keeps its point
      {"1. Werderstr. 2", "1. Werderstr 2"},  // the comma comes before 10 characters
      {"Friedrich-Engels-Ring 12, 17033 Neubrandenburg", "Friedrich-Engels-Ring 12"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(CleanStreetLine(c.in).text, c.out) << c.in;
}

// One word can give several groups: SR gives 48 and 37, and Route alone gives 37. One word can
// also be both name and type, as Court in 100 N Court St. In a compound only the ending is a type,
// so 4.Ringstr keeps Ring as a name word although Ring at the end of a name is group 68. Weg alone
// leaves no name word and still parses.
TEST(FreeText, ParseAddressFindsNumberWordsAndGroups) {
  const ParseCase cases[] = {
      // The examples of the rules.
      {"123 N Main St", "", 123, 0, {"Main"}, {23, 50}},
      {"1 Main St", "12345-6789", 1, 12345, {"Main"}, {50}},
      {"1 Main St", "123456789", 1, 12345, {"Main"}, {50}},
      {"100 N Court St", "", 100, 0, {"Court"}, {23, 9, 50}},
      {"12 US 1", "", 12, 0, {"1"}, {59, 49}},
      {"7 SR 20", "", 7, 0, {"20"}, {48, 37}},
      {"7 SH 20", "", 7, 0, {"20"}, {48, 19}},
      {"9 5th Ave", "", 9, 0, {"5"}, {2}},
      {"9 O'Brien Rd", "", 9, 0, {"OBrien"}, {36}},
      {"Elm", "", -1, 0, {"Elm"}, {}},
      // Numbers after the street, European street types, compounds.
      {"Friedrich-Engels-Ring 12", "", 12, 0, {"Friedrich", "Engels"}, {68}},
      {"Ihlenfelder Str 5a", "17033", 5, 17033, {"Ihlenfelder"}, {65}},
      {"Ihlenfelder Stra\xdf" "e 5", "", 5, 0, {"Ihlenfelder"}, {65}},
      {"hauptstrasse 3", "", 3, 0, {"haupt"}, {65}},
      {"Hauptstr 3", "", 3, 0, {"Haupt"}, {65}},
      {"Am Markt 1", "", 1, 0, {"Am"}, {74}},
      {"Lindenweg", "", -1, 0, {"Linden"}, {66}},
      {"Weg", "", -1, 0, {}, {66}},
      {"Platz der Freundschaft 2", "", 2, 0, {"der", "Freundschaft"}, {32}},
      {"Landstrasse 9490", "9490", 9490, 9490, {"Land"}, {65}},
      {"4.Ringstr 423", "", 423, 0, {"4", "Ring"}, {65}},
      {"1 4.RINGSTRASSE", "", 1, 0, {"4", "RING"}, {65}},
      {"Wiesengass 11", "", 11, 0, {"Wiesen"}, {69}},
      // A number after a highway word is the road's.
      {"Hwy 12", "", -1, 0, {"12"}, {19}},
      {"US 1", "", -1, 0, {"1"}, {59, 49}},
      {"Route 66", "", -1, 0, {"66"}, {37}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedAddress p;
    ASSERT_TRUE(ParseAddress(c.line, c.postal, p));
    EXPECT_EQ(p.houseNumber, c.number);
    EXPECT_EQ(p.postalCode, c.code);
    std::vector<std::string> words;
    // Only the first wordCount entries are valid. Copying them into a vector lets one comparison
    // check the number of words, their order and their text.
    for (int32_t i = 0; i < p.wordCount; i++)
      words.push_back(p.words[i]);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(std::vector<int32_t>(p.groups, p.groups + p.groupCount), c.groups);
  }
  // Lines of nothing but separators leave neither a word nor a group, and ParseAddress then
  // returns false.
  ParsedAddress p;
  EXPECT_FALSE(ParseAddress("  , ; ", "", p));
  EXPECT_FALSE(ParseAddress("", "", p));
}

// The number before the comma stays the house number and the digits beside the town become the
// postal code, whichever comes first and whether they are four or five. Without a comma the city
// is an empty string, not null.
TEST(FreeText, ParseAddressLineReadsTownAndPostalCodeInEitherOrder) {
  const struct {
    const char* text;
    int32_t number;
    uint32_t code;
    const char* city;
  } cases[] = {
      {"Friedrich-Engels-Ring 12, 17033 Neubrandenburg", 12, 17033, "Neubrandenburg"},
      {"Friedrich-Engels-Ring 12, Neubrandenburg 17033", 12, 17033, "Neubrandenburg"},
      {"12 Main St, Springfield", 12, 0, "Springfield"},
      {"Aeulestrasse 5, 9490 Vaduz", 5, 9490, "Vaduz"},
      {"Ring 3", 3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedAddress p;
    ASSERT_TRUE(ParseAddressLine(c.text, p));
    EXPECT_EQ(p.houseNumber, c.number);
    EXPECT_EQ(p.postalCode, c.code);
    EXPECT_STREQ(p.city.text, c.city);
  }
}

// ---------------------------------------------------------------------------
// Searching the maps.

namespace {

// The streets of the first town lie at y 1000 to 2400, inside the box of 17033. One more
// IHLENFELDER STRASSE lies at y 30000, inside the box of 17094, so that a town or a postal code
// can tell the two apart.
MapWriter TextMap() {
  MapWriter w;
  w.title = "Text";
  const int32_t town = AddPlaceName(w, "NEUBRANDENBURG");
  const int32_t other = AddPlaceName(w, "BURG STARGARD");
  auto street = [&](const char* name, int32_t y, uint32_t from, uint32_t to, int32_t place) {
    const int32_t s = AddStreet(w, name, 3, {{1000, y}, {2000, y}});
    // The right side gets the numbers one above the left: from 1 to 99 gives 1 to 99 on the left
    // and 2 to 100 on the right. Both parities are then found on a street.
    w.records[size_t(s)].points[0].address = AddressOfRanges(from, from + 1, 0, 0);
    w.records[size_t(s)].points[1].address = AddressOfRanges(0, 0, to, to + 1);
    // The town hangs on the first point alone; that is enough for the search to find the street by
    // its town.
    w.records[size_t(s)].points[0].places = {uint16_t(place)};
    return s;
  };
  street("MAIN ST", 1000, 1, 99, town);
  street("MAIN ST|HWY 12", 1200, 1, 99, town);
  street("MAIN RD", 1400, 1, 99, town);
  street("FRIEDRICH-ENGELS-RING", 1600, 1, 99, town);
  street("IHLENFELDER STRASSE", 1800, 1, 99, town);
  street("M\xdcHLENSTRASSE", 2000, 1, 99, town);
  street("IHLENFELDER STRASSE", 30000, 1, 99, other);
  street("N COURT ST", 2200, 101, 199, town);
  street("4.RINGSTRASSE", 2400, 1, 99, town);
  AddPostalCode(w, 17033, 500, 500, 2500, 2500);
  AddPostalCode(w, 17094, 500, 29000, 2500, 31000);
  return w;
}

// Turns hits into text such as HWY 12/102. The name is cut down to the part that matched, so a
// street with several names shows which one was found.
std::vector<std::string> HitNames(const AddressHit* hits, int32_t n) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < n; i++) {
    std::string name = FieldOf(RecordName(hits[i].record), hits[i].namePart).text;
    names.push_back(name + "/" + std::to_string(hits[i].score));
  }
  return names;
}

}  // namespace

// Going by the expected values, a score starts at 100, gains 2 for each type word that both sides
// have and loses 1 for each that only one side has. N Court St shares three and gets 106; Main
// without a type gets 99. Streets below the best score are left out: 5 Main Rd lists MAIN RD with
// 102 but not MAIN ST, which would have 98.
TEST_F(SearchTest, FreeTextScoresStreetTypesAndMatchesWholeWords) {
  ASSERT_TRUE(OpenWritten(TextMap(), "text.mlp"));
  const struct {
    const char* text;
    std::vector<std::string> hits;
  } cases[] = {
      // MAIN ST lacks Road and has Street: 98, like the part MAIN ST of the
      // street also named HWY 12; MAIN RD has what was asked: 102.
      {"5 Main Rd", {"MAIN RD/102"}},
      {"5 Main St", {"MAIN ST/102", "MAIN ST/102"}},
      {"5 Main", {"MAIN ST/99", "MAIN ST/99", "MAIN RD/99"}},
      // Only through the part whose words match.
      {"5 Hwy 12", {"HWY 12/102"}},
      // Only street-type words: the middle one is the name word.
      {"50 N Court St", {}},  // no stretch holds 50
      {"150 N Court St", {"N COURT ST/106"}},
      {"150 Court St", {}},
      {"Friedrich-Engels-Ring 12", {"FRIEDRICH-ENGELS-RING/102"}},
      {"friedrich engels ring 12", {"FRIEDRICH-ENGELS-RING/102"}},
      {"Ihlenfelder Str. 5a, 17033", {"IHLENFELDER STRASSE/102"}},
      {"ihlenfelder 5", {"IHLENFELDER STRASSE/99", "IHLENFELDER STRASSE/99"}},
      {"Ihlenfelder Stra\xdf" "e 5, Neubrandenburg", {"IHLENFELDER STRASSE/102"}},
      {"Ihlenfelder Strasse 5, 17094 Burg Stargard", {"IHLENFELDER STRASSE/102"}},
      {"Muehlenstrasse 7", {"M\xdcHLENSTRASSE/102"}},
      {"M\xfchlenstr. 7", {"M\xdcHLENSTRASSE/102"}},
      {"Muhlenstrasse 7", {}},
      {"4. Ringstrasse 5", {"4.RINGSTRASSE/102"}},
      // A town the street's places do not name: the street anywhere.
      {"Ihlenfelder Strasse 5, Nowhere", {"IHLENFELDER STRASSE/102", "IHLENFELDER STRASSE/102"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedAddress p;
    ASSERT_TRUE(ParseAddressLine(c.text, p));
    // SearchOpenMaps is given no length, so the array needs room for the full kMaxAddressHits.
    // Only the first n entries are read afterwards.
    AddressHit hits[kMaxAddressHits];
    const int32_t n = SearchOpenMaps(p, hits);
    EXPECT_EQ(HitNames(hits, n), c.hits);
  }
}

TEST_F(SearchTest, FreeTextHitsLieAtTheHouse) {
  ASSERT_TRUE(OpenWritten(TextMap(), "text.mlp"));
  ParsedAddress p;
  ASSERT_TRUE(ParseAddressLine("Friedrich-Engels-Ring 50, 17033 Neubrandenburg", p));
  AddressHit hits[kMaxAddressHits];
  ASSERT_EQ(SearchOpenMaps(p, hits), 1);
  // 48 of 98 along the 1000 units (2 to 100), on the even side (right, south).
  EXPECT_EQ(hits[0].houseNumber, 50);
  EXPECT_EQ(hits[0].family, 0);
  // 1000 * 48 / 98 is 489.8, cut to 489.
  EXPECT_EQ(hits[0].position.x, 1489);
  EXPECT_EQ(hits[0].position.y, 1600 - 17);
  EXPECT_STREQ(HitPlaces(hits[0]).text, "Neubrandenburg");
  // Without a number: the street's middle.
  ASSERT_TRUE(ParseAddressLine("Friedrich-Engels-Ring", p));
  ASSERT_EQ(SearchOpenMaps(p, hits), 1);
  // The same ParsedAddress held 50 from the line before, so -1 also shows that parsing starts
  // afresh. Family 2 means neither side, as no number could choose one.
  EXPECT_EQ(hits[0].houseNumber, -1);
  EXPECT_EQ(hits[0].family, 2);
  EXPECT_EQ(hits[0].position.x, 1500);
}

TEST_F(SearchTest, FreeTextKeepsAtMostTenHits) {
  MapWriter w;
  w.title = "Elms";
  // Fourteen equal streets, four more than fit. They have no house numbers, which is why the query
  // below has none either.
  for (int i = 0; i < 14; i++)
    AddStreet(w, "ELM ST", 3, {{1000, 1000 + i * 100}, {2000, 1000 + i * 100}});
  ASSERT_TRUE(OpenWritten(w, "elms.mlp"));
  ParsedAddress p;
  ASSERT_TRUE(ParseAddress("Elm St", "", p));
  AddressHit hits[kMaxAddressHits];
  // The count returned is limited too, so a caller may use it as the loop bound for its array.
  EXPECT_EQ(SearchOpenMaps(p, hits), kMaxAddressHits);
}

// The scoring example as it stands: MAIN ST for the query Main Rd scores
// 100 - 1 - 1 (Road missing, Street not asked).
TEST_F(SearchTest, FreeTextScoreOfAStreetWithOtherTypes) {
  MapWriter w;
  w.title = "Main";
  AddStreet(w, "MAIN ST", 3, {{1000, 1000}, {2000, 1000}});
  AddStreet(w, "MAIN ST|HWY 12", 3, {{1000, 1200}, {2000, 1200}});
  ASSERT_TRUE(OpenWritten(w, "main.mlp"));
  // N Main Rd loses one more point than Main Rd because N is missing in the street as well: 100 -
  // 3 = 97. The two-named street is scored by the part that matches, so its HWY 12 does not lower
  // the score of its MAIN ST.
  const struct {
    const char* text;
    std::vector<std::string> hits;
  } cases[] = {
      {"Main Rd", {"MAIN ST/98", "MAIN ST/98"}},
      {"Main St", {"MAIN ST/102", "MAIN ST/102"}},
      {"N Main Rd", {"MAIN ST/97", "MAIN ST/97"}},
      {"Hwy 12", {"HWY 12/102"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedAddress p;
    ASSERT_TRUE(ParseAddress(c.text, "", p));
    AddressHit hits[kMaxAddressHits];
    // The search runs as an argument, so the hits are filled before HitNames reads them.
    EXPECT_EQ(HitNames(hits, SearchOpenMaps(p, hits)), c.hits);
  }
}
