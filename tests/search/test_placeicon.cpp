// Place icons: the category icon table and its prefix search, the icon of a
// place or landmark record, the own map of a long-haul map's county places,
// and the renderer's hooks.
#include <cstring>
#include <string>

#include "display/render.h"
#include "search/placeicon.h"
#include "tests/mapdata/mapdata_fixture.h"

namespace {

struct IconCase {
  const char* text;
  int32_t icon;
};

// Every key of the table, as the category text itself, in capitals.
const IconCase everyKey[] = {
    {"AIRPOR", 6},  {"AMUSEM", 25}, {"ATM", 1},     {"AUTO", 30},   {"BANK", 1},
    {"BUS ST", 21}, {"BUSINE", 5},  {"CASINO", 25}, {"CITY", 10},   {"COMMUT", 21},
    {"COUNTY", 20}, {"GOLF", 8},    {"GOVERN", 10}, {"GROCER", 19}, {"HISTOR", 26},
    {"HOSPIT", 4},  {"HOTEL", 11},  {"HOUS", 2},    {"ICE SK", 24}, {"LIBRAR", 16},
    {"MUSEUM", 26}, {"OFFICE", 5},  {"PARK", 8},    {"PARKIN", 30}, {"PETROL", 23},
    {"POLICE", 22}, {"REGION", 20}, {"RELIG", 3},   {"RESIDE", 2},  {"REST A", 8},
    {"RESTAU", 7},  {"RETAIL", 19}, {"SCHOOL", 14}, {"SHOP", 19},   {"SPORTS", 24},
    {"TOURIS", 25}, {"TRAIN ", 21},
};

std::string Lower(const char* s) {
  std::string t = s;
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return t;
}

}  // namespace

TEST(CategoryIcon, EveryKeyFindsItsIconInAnyCaseAndWithTextAfterIt) {
  for (const IconCase& k : everyKey) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(CategoryIcon(k.text), k.icon);
    EXPECT_EQ(CategoryIcon(Lower(k.text).c_str()), k.icon) << "lower case";
    // Words after the key.
    EXPECT_EQ(CategoryIcon((std::string(k.text) + " AND MORE").c_str()), k.icon);
    // A record's name text: the category, then the name and address parts.
    // "|" folds to a byte above the capitals, so PARK| is sent past PARK to
    // PARKIN, like PARKS.
    const int32_t withName = std::strcmp(k.text, "PARK") == 0 ? 9 : k.icon;
    EXPECT_EQ(CategoryIcon((std::string(k.text) + "|SOME NAME|1 MAIN ST").c_str()), withName);
  }
}

TEST(CategoryIcon, CategoryTextsAndPrefixes) {
  const IconCase cases[] = {
      // The categories users meet.
      {"Restaurant", 7},
      {"REST AREA", 8},
      {"Bus Station", 21},
      {"Gas Station", 9},
      {"Motel", 9},
      {"", 9},
      // Keys are prefixes of the category.
      {"Airport", 6},
      {"AMUSEMENT PARK", 25},
      {"Ice Skating", 24},
      {"Housing", 2},
      {"Religious", 3},
      {"Police Station", 22},
      {"Train Station", 21},
      {"Tourist Attraction", 25},
      {"Commuter Rail", 21},
      {"County", 20},
      // The search follows the key order: a longer key that sorts between
      // hides its shorter prefix.
      {"PARKING", 30},
      {"Parking Garage", 30},
      {"PARK", 8},
      {"PARKS", 9},
      {"PARK|STADTPARK", 9},
      {"PARK AND RIDE", 8},
      // A text shorter than every key that would match, or cut before it.
      {"HOT", 9},
      {"TRAIN", 9},
      {"A", 9},
      {"ZOO", 9},
      {"|NAME", 9},
      // Text bytes compare as signed bytes: one of the upper half sorts below
      // the capitals, so PARK\xC9 is sent towards PARK rather than PARKIN.
      {"PARK\xC9", 8},
      {"\xC2" "ANK", 9},
  };
  for (const IconCase& c : cases) EXPECT_EQ(CategoryIcon(c.text), c.icon) << '"' << c.text << '"';
}

// ---------------------------------------------------------------------------
// Records.

namespace {

struct PlaceIconTest : MapSetTest {
  // The first record of the map whose name text begins with `text`.
  static const uint8_t* RecordNamed(const MapFile* map, const char* text) {
    MapWalk w;
    StartMapWalk(w, map);
    while (const uint8_t* r = NextMapRecord(w))
      if (std::strncmp(RecordName(r), text, std::strlen(text)) == 0) return r;
    ADD_FAILURE() << "no record " << text;
    return nullptr;
  }
};

}  // namespace

TEST_F(PlaceIconTest, PinsetIconByteWinsOverTheCategory) {
  PinsetWriter p;
  p.baseName = "Landmarks1";
  p.landmarks.push_back({1005000, 1005000, "Restaurant|Joe's Diner|Open late||", "12 MAIN ST", 3, 13});
  p.landmarks.push_back({1006000, 1005500, "Restaurant|Corner Cafe|||", "", 3, 0});
  p.landmarks.push_back({1007000, 1005500, "Motel|Sleepy Inn|||", "", 1, 0});
  p.landmarks.push_back({1008000, 1005500, "Motel|Rest Stop|||", "", 1, 27});
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildPinset(p, bytes, error)) << error;
  std::string path = (card / "Landmarks1.mlp").string();
  WriteBytes(path, bytes);
  MapFile* pin = Open(path);
  ASSERT_TRUE(pin);
  ASSERT_EQ(pin->flags & MapKindPinset, MapKindPinset);

  EXPECT_EQ(PlaceIcon(RecordNamed(pin, "Restaurant|Joe's"), pin), 13) << "the landmark's own icon";
  EXPECT_EQ(PlaceIcon(RecordNamed(pin, "Restaurant|Corner"), pin), 7) << "no icon byte: the category's";
  EXPECT_EQ(PlaceIcon(RecordNamed(pin, "Motel|Sleepy"), pin), 9);
  EXPECT_EQ(PlaceIcon(RecordNamed(pin, "Motel|Rest"), pin), 27);
}

TEST_F(PlaceIconTest, StreetMapPlacesTakeTheirCategorysIconOnly) {
  MapWriter m;
  m.title = "Town";
  AddStreet(m, "MAIN ST", 3, {{1000000, 1000000}, {1004000, 1000000}});
  AddPoint(m, 1001000, 1001000, "RESTAURANT", "JOE'S DINER", "12 MAIN ST", 4);
  AddPoint(m, 1002000, 1001000, "BUS STATION", "CENTRAL", "", 4);
  int32_t odd = AddPoint(m, 1003000, 1001000, "PHARMACY", "CORNER", "", 4);
  // A byte before the name means nothing outside a Pinset.
  m.records[odd].beforeName = std::string(1, char(13));
  MapFile* map = Open(Write(m, "town.mlp"));
  ASSERT_TRUE(map);
  ASSERT_EQ(map->flags & MapKindPinset, 0);

  EXPECT_EQ(PlaceIcon(RecordNamed(map, "RESTAURANT|"), map), 7);
  EXPECT_EQ(PlaceIcon(RecordNamed(map, "BUS STATION|"), map), 21);
  const uint8_t* r = RecordNamed(map, "PHARMACY|");
  ASSERT_EQ(uint8_t(RecordName(r)[-1]), 13) << "the fixture puts the byte before the name";
  EXPECT_EQ(PlaceIcon(r, map), 9);
}

// ---------------------------------------------------------------------------
// Own maps of county and region places.

namespace {

constexpr int32_t kEssexX = 2000000, kEssexY = 3000000;

MapWriter BoxMap(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY, uint16_t kind,
                 bool longHaul) {
  MapWriter m;
  m.kind = kind;
  m.title = "Box";
  m.boundsGiven = true;
  m.minX = minX;
  m.minY = minY;
  m.maxX = maxX;
  m.maxY = maxY;
  m.joinDeduplication = longHaul;
  AddStreet(m, "MAIN ST", 3, {{minX + 100, minY + 100}, {maxX - 100, minY + 100}});
  return m;
}

}  // namespace

TEST_F(PlaceIconTest, CountyPlaceOfALongHaulMapFindsItsDetailMap) {
  // The long-haul map with its county and region places.
  MapWriter haul = BoxMap(1000000, 1000000, 5000000, 5000000, 64, true);
  AddPoint(haul, kEssexX, kEssexY, "COUNTY", "ESSEX COUNTY", "", 1);
  AddPoint(haul, kEssexX + 10, kEssexY, "COUNTY", "MORRIS COUNTY", "", 1);
  AddPoint(haul, kEssexX + 20, kEssexY, "REGION", "ESSEX", "", 3);
  AddPoint(haul, kEssexX + 30, kEssexY, "COUNTY", "COUNTY", "", 0);
  AddPoint(haul, 4000000, 4000000, "COUNTY", "NEWARK COUNTY", "", 1);
  const std::string haulPath = Write(haul, "Long.mlp");
  // Maps that cover Essex but are no answer, named to come first: a Pinset,
  // an overview map and another long-haul map.
  PinsetWriter pins;
  pins.baseName = "Essex A";
  pins.landmarks.push_back({kEssexX, kEssexY, "Home|Home|||", "", 3, 0});
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildPinset(pins, bytes, error)) << error;
  WriteBytes((card / "Essex A.mlp").string(), bytes);
  Write(BoxMap(kEssexX - 5000, kEssexY - 5000, kEssexX + 5000, kEssexY + 5000, 8, false),
        "Essex Banks.mlp");
  Write(BoxMap(kEssexX - 5000, kEssexY - 5000, kEssexX + 5000, kEssexY + 5000, 64, true),
        "Essex Long.mlp");
  // The detail map of Essex; one of Newark whose edge runs through the place.
  MapWriter detail = BoxMap(kEssexX - 5000, kEssexY - 5000, kEssexX + 5000, kEssexY + 5000, 64, false);
  AddPoint(detail, kEssexX, kEssexY, "COUNTY", "ESSEX COUNTY", "", 1);
  const std::string essexPath = Write(detail, "Essex NJ.mlp");
  Write(BoxMap(4000000, 3990000, 4010000, 4010000, 64, false), "Newark.mlp");

  ScanMapFiles();
  ASSERT_EQ(catalogue.count, 6);
  int32_t essex = FindEntry(essexPath.c_str(), false);
  ASSERT_GE(essex, 0);
  ASSERT_GT(essex, FindEntry((card / "Essex Long.mlp").c_str(), false)) << "the fixture's order";
  MapFile* map = OpenMap(haulPath.c_str());
  ASSERT_TRUE(map);
  ASSERT_TRUE(map->flags & MapFlagJoinDedup);

  const uint8_t* county = RecordNamed(map, "COUNTY|ESSEX");
  int32_t index = -7;
  EXPECT_EQ(PlaceOwnMap(county, map, &index), kOwnMapClosed);
  EXPECT_EQ(index, essex);
  EXPECT_EQ(PlaceOwnMap(RecordNamed(map, "COUNTY|MORRIS"), map, &index), kOwnMapAbsent);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(PlaceOwnMap(RecordNamed(map, "REGION|ESSEX"), map), kOwnMapNoCandidate)
      << "detail class 3";
  EXPECT_EQ(PlaceOwnMap(RecordNamed(map, "COUNTY|COUNTY"), map), kOwnMapAbsent)
      << "no letters before COUNTY match nothing";
  EXPECT_EQ(PlaceOwnMap(RecordNamed(map, "COUNTY|NEWARK"), map), kOwnMapAbsent)
      << "a map whose edge runs through the place does not contain it";

  MapFile* opened = OpenMap(essexPath.c_str());
  ASSERT_TRUE(opened);
  EXPECT_EQ(PlaceOwnMap(county, map, &index), kOwnMapOpen);
  EXPECT_EQ(index, essex);
  EXPECT_EQ(PlaceOwnMap(RecordNamed(opened, "COUNTY|ESSEX"), opened), kOwnMapNoCandidate)
      << "the detail map is no long-haul map";

  // The renderer reaches both through its hooks.
  InstallPlaceIcons();
  ASSERT_TRUE(renderHooks.placeIcon);
  ASSERT_TRUE(renderHooks.placeOwnMap);
  EXPECT_EQ(renderHooks.placeIcon(county, map), 20);
  EXPECT_EQ(renderHooks.placeOwnMap(county, map), kOwnMapOpen);
  CloseMap(opened);
  EXPECT_EQ(renderHooks.placeOwnMap(county, map), kOwnMapClosed);
  renderHooks.placeIcon = nullptr;
  renderHooks.placeOwnMap = nullptr;
}
