// Landmarks to and from other programs: GPX and CSV import with their skip
// reasons, GPX export checked against the GPX 1.1 schema and read by
// gpsbabel, round trips, broken and huge input.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "landmarks/exchange.h"
#include "tools/mapbuild/build.h"
#include "landmarks_fixture.h"

namespace {

// Checks how landmarks travel to and from GPX and CSV files: input text is written to the test's
// home folder and imported, then the counts in ImportReport and the landmarks in the open maps are
// compared with what is expected. Exports are judged by importing them again and by outside tools.
// A street map around this centre point decides which positions are accepted, since points outside
// it are skipped. Landmarks end up in Landmarks1.mlp, which outlives a single import, so loops
// over several cases reset the map set and remove that file before each round.
const int32_t kX = 1000000, kY = 5000000;  // lon 11.7485, lat 45.0000

// Reads the output to its end before pclose waits for the command, so a long output cannot leave
// the child stuck on a full pipe. The status is pclose's raw wait status, 0 for a clean exit, or
// -1 if the pipe could not be opened. Error output is included only if the command itself
// redirects it.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  *status = pclose(p);
  return out;
}

// Asks the shell through "command -v". The name goes into the command line as it stands, so it
// must be a plain word.
bool HaveTool(const char* name) {
  int status = 0;
  RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
  return status == 0;
}

// Binary mode keeps CRLF, BOM and Latin-1 bytes as given. The stream closes on return, so the text
// is on file before an importer opens it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

struct Taken {
  std::string text;
  MapPoint at;
};

// The lambda captures nothing, so the vector reaches it through the context pointer. Text and
// position are copied out of the records. The order is that of the walk, and the tests rely on it
// matching the order of import.
std::vector<Taken> AllLandmarks() {
  std::vector<Taken> out;
  ForEachLandmark(
      [](MapFile*, const uint8_t* r, void* c) {
        static_cast<std::vector<Taken>*>(c)->push_back(Taken{RecordName(r), LandmarkPosition(r)});
        return true;
      },
      &out);
  return out;
}

const char kGpx[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
    "  <metadata><name>Trip</name></metadata>\n"
    "  <wpt lat=\"45.0001234\" lon=\"11.7490000\"><name>Caf\xC3\xA9 M\xC3\xBCller</name>"
    "<desc>Open late\nCash only</desc><sym>Restaurant</sym></wpt>\n"
    "  <wpt lat=\"44.99995\" lon=\"11.74\"><name>A &amp; B &lt;c&gt;</name><sym>Fuel</sym></wpt>\n"
    "  <wpt lat=\"45.05\" lon=\"11.80\"><name>Bar|None \xE2\x82\xAC</name>"
    "<desc>A description much longer than forty characters, so it goes on two lines</desc></wpt>\n"
    "  <wpt lat=\"10.0\" lon=\"11.7490000\"><name>Far Away</name></wpt>\n"
    "  <wpt lat=\"45.0001\" lon=\"11.7490\"><desc>no name</desc></wpt>\n"
    "  <wpt lat=\"95.0\" lon=\"11.7490\"><name>Bad Latitude</name></wpt>\n"
    "  <wpt lon=\"11.7490\"><name>No Latitude</name></wpt>\n"
    "  <trk><trkseg><trkpt lat=\"45.0\" lon=\"11.749\"><name>Track Point</name></trkpt></trkseg></trk>\n"
    "</gpx>\n";

}  // namespace

struct ExchangeTest : LandmarkTest {
  void SetUp() override {
    // The base SetUp comes first because it prepares the folders and the map set that
    // WriteStreetMap uses. The streets reach 10000 units from the centre each way.
    LandmarkTest::SetUp();
    WriteStreetMap(kX, kY);
  }
};

TEST_F(ExchangeTest, GpxWaypointsAreTakenOrSkippedWithTheirReasons) {
  const std::string path = Home("trip.gpx");
  WriteText(path, kGpx);
  ImportReport report;
  ASSERT_TRUE(ImportLandmarksFile(path.c_str(), report));
  EXPECT_EQ(report.taken, 3);
  EXPECT_EQ(report.outside, 1);
  EXPECT_EQ(report.noName, 1);
  EXPECT_EQ(report.broken, 2);
  EXPECT_EQ(report.firstBrokenLine, 10);  // the first waypoint's description spans two lines
  EXPECT_TRUE(report.error.IsEmpty());
  std::vector<Taken> got = AllLandmarks();
  ASSERT_EQ(got.size(), 3u);
  // The symbol becomes the category, followed by the name and three description lines. UTF-8 turns
  // into Latin-1, and the line break in the description starts a new field.
  EXPECT_EQ(got[0].text, "Restaurant|Caf\xE9 M\xFCller|Open late|Cash only|");
  // The converters take degrees times ten million, so 11.7490000 is written 117490000.
  EXPECT_EQ(got[0].at.x, MapXFromLon(117490000));
  EXPECT_EQ(got[0].at.y, MapYFromLat(450001234));
  EXPECT_EQ(got[1].text, "Fuel|A & B <c>|||");
  // A bar would split the fields, so it becomes a slash, and the euro sign, which Latin-1 lacks,
  // becomes a question mark. The description breaks at a space: "forty" ends at character 36, and
  // the next word would pass 40.
  EXPECT_EQ(got[2].text, "Waypoint|Bar/None ?|A description much longer than forty|characters, so it goes on two lines|");
  // Saved: the Pinset file holds them.
  ResetMapSet();
  FindEntry(Home("Landmarks1.mlp").c_str(), true);
  MapFile* map = OpenMap(Home("Landmarks1.mlp").c_str());
  ASSERT_TRUE(map);
  EXPECT_EQ(LandmarksOf(map).size(), 3u);
  const std::string text = ImportReportText(report).text;
  EXPECT_NE(text.find("Imported 3 landmarks"), std::string::npos) << text;
  EXPECT_NE(text.find("1 skipped: outside every map"), std::string::npos) << text;
  EXPECT_NE(text.find("1 skipped: no name"), std::string::npos) << text;
  EXPECT_NE(text.find("2 skipped: broken line or position (first at line 10)"), std::string::npos) << text;
}

TEST_F(ExchangeTest, ExportedGpxIsValidGpx11AndGpsbabelReadsIt) {
  const std::string in = Home("trip.gpx"), out = Home("out.gpx");
  WriteText(in, kGpx);
  ImportReport report;
  ASSERT_TRUE(ImportLandmarksFile(in.c_str(), report));
  MapFile* map = FindPinsetFor(kX, kY);
  ASSERT_TRUE(map);
  ASSERT_TRUE(ExportLandmarks(map, out.c_str()));
  const std::string schema = std::string(QM_DATA_DIR) + "/schemas/gpx11.xsd";
  int status = 0;
  // A missing validator or schema counts as a failure but lets the test go on, while a missing
  // gpsbabel only skips the rest.
  if (HaveTool("xmllint") && std::filesystem::exists(schema)) {
    const std::string said = RunCommand("xmllint --noout --schema '" + schema + "' '" + out + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
  } else {
    ADD_FAILURE() << "xmllint or the GPX schema is missing; the export was not validated";
  }
  if (!HaveTool("gpsbabel")) GTEST_SKIP() << "gpsbabel is not installed";
  const std::string csv = RunCommand("gpsbabel -i gpx -f '" + out + "' -o unicsv -F - 2>&1", &status);
  ASSERT_EQ(status, 0) << csv;
  // unicsv: a header naming the columns, then one line per waypoint.
  std::istringstream lines(csv);
  std::string header, line;
  std::getline(lines, header);
  EXPECT_NE(header.find("Latitude"), std::string::npos) << header;
  EXPECT_NE(header.find("Name"), std::string::npos) << header;
  std::vector<std::string> rows;
  while (std::getline(lines, line))
    if (!line.empty()) rows.push_back(line);
  ASSERT_EQ(rows.size(), 3u) << csv;
  // The name is kept as Latin-1 in the landmark, so finding UTF-8 here shows that the export
  // converted it back.
  EXPECT_NE(rows[0].find("Caf\xC3\xA9 M\xC3\xBCller"), std::string::npos) << rows[0];
  // Its position within a map unit of the landmark's.
  double lat = 0, lon = 0;
  // The leading row number is read but not stored, and sscanf does not count it, so 2 means that
  // both coordinates were found.
  ASSERT_EQ(sscanf(rows[0].c_str(), "%*d,%lf,%lf", &lat, &lon), 2) << rows[0];
  const MapPoint at = AllLandmarks()[0].at;
  // The factors are map units per degree: latitude 45 times 111111.11 gives 5000000, which is kY.
  EXPECT_LE(std::abs(lat * 111111.11 - at.y), 1.0) << rows[0];
  EXPECT_LE(std::abs(lon * 85116.05 - at.x), 1.0) << rows[0];
  EXPECT_NE(rows[1].find("A & B <c>"), std::string::npos) << rows[1];
}

TEST_F(ExchangeTest, RoundTripsKeepNamesPositionsAndDescriptions) {
  // Landmarks made here, out as GPX or CSV and back into a fresh folder.
  struct L {
    // Offsets from the map's centre. The pair -9999, 9999 lies one unit inside the corner of the
    // area the streets span.
    int32_t dx, dy;
    const char* text;
  } made[] = {
      {0, 0, "Food|Joe's Diner|Open late|Cash only|Closed Mondays"},
      {-9999, 9999, "Fuel|Shell, \"North\"|||"},
      {4321, -1234, "Home|H\xF6henweg 5|second line||"},
      {7, 3, "|No Category|||"},
  };
  for (const char* ext : {"gpx", "csv"}) {
    SCOPED_TRACE(ext);
    ResetMapSet();
    for (const char* f : {"Landmarks1.mlp", "Landmarks2.mlp"}) std::filesystem::remove(Home(f));
    WriteStreetMap(kX, kY);
    for (const L& l : made) ASSERT_TRUE(Put(kX + l.dx, kY + l.dy, l.text));
    const std::string file = Home((std::string("out.") + ext).c_str());
    ASSERT_TRUE(ExportLandmarks(FindPinsetFor(kX, kY), file.c_str()));
    ResetMapSet();
    // Without the removal the four originals would still be there, and the import would leave
    // eight landmarks.
    std::filesystem::remove(Home("Landmarks1.mlp"));
    WriteStreetMap(kX, kY);
    ImportReport report;
    ASSERT_TRUE(ImportLandmarksFile(file.c_str(), report)) << report.error.text;
    EXPECT_EQ(report.taken, 4);
    std::vector<Taken> got = AllLandmarks();
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
      // The expected text goes through MakeLandmark and FieldsOfLandmark as well, so it has the
      // form a stored landmark would have. The record is never added to a map, so it is freed
      // here, and want must hold its own copies because it is read afterwards.
      uint8_t* record = MakeLandmark(openMaps, 0, 0, made[i].text, "", 3, 0);
      const LandmarkFields want = FieldsOfLandmark(record);
      FreeBlock(record);
      // An empty category does not survive the trip: "|No Category|||" comes back as "Waypoint|No
      // Category|||".
      std::string wantText = std::string(want.category.IsEmpty() ? "Waypoint" : want.category.text) + "|" +
                             want.name.text + "|" + want.info[0].text + "|" + want.info[1].text + "|" +
                             want.info[2].text;
      EXPECT_EQ(got[i].text, wantText);
      // One unit of slack, because the position is turned into degrees for the file and back
      // again.
      EXPECT_LE(std::abs(got[i].at.x - (kX + made[i].dx)), 1);
      EXPECT_LE(std::abs(got[i].at.y - (kY + made[i].dy)), 1);
    }
  }
}

TEST_F(ExchangeTest, CsvLinesAreTakenOrSkippedWithTheirReasons) {
  struct Case {
    const char* what;
    std::string text;
    // Tells whether the file could be read as a whole. A file whose lines are all skipped still
    // gives true; a missing header or an empty file gives false.
    bool ok;
    int32_t taken, outside, noName, broken, firstBroken;
    const char* firstText;
  } cases[] = {
      {"plain lines", "name,lat,lon,description\nJoe's,45.0001,11.749,Open late\n\"Shell, North\",45,11.75,\n", true,
       2, 0, 0, 0, 0, "Waypoint|Joe's|Open late||"},
      {"columns in another order, CRLF, a BOM",
       "\xEF\xBB\xBFLon,Lat,Name\r\n11.749,45.0001,Caf\xC3\xA9\r\n", true, 1, 0, 0, 0, 0, "Waypoint|Caf\xE9|||"},
      {"Latin-1 bytes are taken as they are", "name,lat,lon\nH\xF6he,45.0001,11.749\n", true, 1, 0, 0, 0, 0,
       "Waypoint|H\xF6he|||"},
      {"broken lines", "name,lat,lon\nA,45.0001\nB,north,11.749\nC,91,11.749\nD,45.0001,11.749\n\"E,45,11\n", true,
       1, 0, 0, 4, 2, "Waypoint|D|||"},
      {"outside and nameless", "name,lat,lon\nFar,10,11.749\n  ,45.0001,11.749\n", true, 0, 1, 1, 0, 0, nullptr},
      {"blank lines are no lines", "name,lat,lon\n\n,,\nA,45.0001,11.749\n", true, 1, 0, 0, 0, 0, "Waypoint|A|||"},
      {"no header", "45.0001,11.749,A\n", false, 0, 0, 0, 0, 0, nullptr},
      {"an empty file", "", false, 0, 0, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetMapSet();
    std::filesystem::remove(Home("Landmarks1.mlp"));
    WriteStreetMap(kX, kY);
    const std::string path = Home("in.csv");
    WriteText(path, c.text);
    ImportReport report;
    EXPECT_EQ(ImportLandmarksFile(path.c_str(), report), c.ok) << report.error.text;
    EXPECT_EQ(report.taken, c.taken);
    EXPECT_EQ(report.outside, c.outside);
    EXPECT_EQ(report.noName, c.noName);
    EXPECT_EQ(report.broken, c.broken);
    EXPECT_EQ(report.firstBrokenLine, c.firstBroken);
    if (!c.ok) {
      EXPECT_FALSE(report.error.IsEmpty());
    }
    std::vector<Taken> got = AllLandmarks();
    // Null where no landmark is expected; the counts above then have to tell the outcome.
    if (c.firstText) {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0].text, c.firstText);
    }
  }
}

TEST_F(ExchangeTest, BrokenAndHugeGpxIsReportedAndCut) {
  // Cut off in the middle: the waypoints before the fault are kept.
  std::string cut(kGpx, strstr(kGpx, "<wpt lat=\"44.99995\"") - kGpx + 30);
  // The text ends 30 characters into the second waypoint, just before the quote that closes its
  // longitude, so only the first waypoint is complete.
  const std::string path = Home("cut.gpx");
  WriteText(path, cut);
  ImportReport report;
  // One waypoint was taken, so the import succeeds although the report also carries the XML error.
  ASSERT_TRUE(ImportLandmarksFile(path.c_str(), report));
  EXPECT_EQ(report.taken, 1);
  EXPECT_NE(std::string(report.error.text).find("XML error at line"), std::string::npos) << report.error.text;
  // Nothing usable at all.
  WriteText(path, "<gpx><wpt lat=\"45\" lon=\"11.75\"><name>&bogus;</name></wpt></gpx>");
  ImportReport none;
  // The undefined entity breaks the XML before the only waypoint is complete. With nothing taken,
  // the result is false.
  EXPECT_FALSE(ImportLandmarksFile(path.c_str(), none));
  EXPECT_FALSE(none.error.IsEmpty());
  // A name of a megabyte and an entity bomb.
  std::string huge = "<gpx><wpt lat=\"45.0001\" lon=\"11.749\"><name>" + std::string(1 << 20, 'x') +
                     "</name><desc>" + std::string(1 << 20, 'y') + "</desc></wpt></gpx>";
  WriteText(path, huge);
  ImportReport big;
  ASSERT_TRUE(ImportLandmarksFile(path.c_str(), big));
  EXPECT_EQ(big.taken, 1);
  std::vector<Taken> got = AllLandmarks();
  // The map set was not reset, so the landmark from the cut file is still the first one.
  ASSERT_EQ(got.size(), 2u);
  // Name and description are cut to 40 characters. The description has no space to break at, and
  // what is left over does not run on into the next line.
  EXPECT_EQ(got[1].text, "Waypoint|" + std::string(40, 'x') + "|" + std::string(40, 'y') + "||");
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\">";
  // Defines b to j, each as ten times the one before. Starting from the ten characters of a, b
  // stands for 100 and j would expand to ten thousand million.
  for (int i = 0; i < 9; i++) {
    bomb += "<!ENTITY " + std::string(1, char('b' + i)) + " \"";
    for (int k = 0; k < 10; k++) bomb += "&" + std::string(1, char('a' + i)) + ";";
    bomb += "\">";
  }
  bomb += "]><gpx><wpt lat=\"45.0001\" lon=\"11.749\"><name>&j;</name></wpt></gpx>";
  WriteText(path, bomb);
  ImportReport exploded;
  ImportLandmarksFile(path.c_str(), exploded);
  EXPECT_EQ(exploded.taken, 0);
  EXPECT_FALSE(exploded.error.IsEmpty());
}

TEST_F(ExchangeTest, ThousandsOfPointsFillPagesAndStayInOnePinset) {
  std::string csv = "name,lat,lon,description\n";
  // Adding to 1000 and 4000 keeps four digits throughout, so latitudes run from 45.01000 to
  // 45.03999 and longitudes from 11.74000 to 11.76999, well inside the street map.
  for (int i = 0; i < 3000; i++)
    csv += "Point " + std::to_string(i) + ",45.0" + std::to_string(1000 + i) + ",11.7" + std::to_string(4000 + i) +
           ",note " + std::to_string(i) + "\n";
  const std::string path = Home("many.csv");
  WriteText(path, csv);
  // Static, so the lambdas below can change it without a capture. It keeps its value, hence the
  // reset before the second import.
  static int updates = 0;
  busyBoxHooks.update = [](const char*) {
    updates++;
    return false;
  };
  ImportReport report;
  ASSERT_TRUE(ImportLandmarksFile(path.c_str(), report));
  busyBoxHooks = BusyBoxHooks();
  EXPECT_EQ(report.taken, 3000);
  EXPECT_GE(updates, 10);
  MapFile* map = FindPinsetFor(kX, kY);
  EXPECT_GT(SpatialBlockCount(map), 50);
  EXPECT_EQ(AllLandmarks().size(), 3000u);
  EXPECT_FALSE(std::filesystem::exists(Home("Landmarks2.mlp")));
  // Cancel in the busy box: what was taken so far stays, and is saved.
  ResetMapSet();
  std::filesystem::remove(Home("Landmarks1.mlp"));
  WriteStreetMap(kX, kY);
  updates = 0;
  // The first three calls return false and let the import go on; the fourth returns true and
  // cancels it.
  busyBoxHooks.update = [](const char*) { return ++updates > 3; };
  ImportReport cancelled;
  ASSERT_TRUE(ImportLandmarksFile(path.c_str(), cancelled));
  busyBoxHooks = BusyBoxHooks();
  EXPECT_TRUE(cancelled.cancelled);
  // 250 points for each of the three updates that let the import go on.
  EXPECT_EQ(cancelled.taken, 750);
  EXPECT_NE(std::string(ImportReportText(cancelled).text).find("Cancelled"), std::string::npos);
  // Dropping the open maps first makes the count below come from the file and not from memory.
  ResetMapSet();
  FindEntry(Home("Landmarks1.mlp").c_str(), true);
  MapFile* saved = OpenMap(Home("Landmarks1.mlp").c_str());
  ASSERT_TRUE(saved);
  EXPECT_EQ(LandmarksOf(saved).size(), 750u);
}

TEST_F(ExchangeTest, WaypointsGoIntoAPinsetOverTheRealMonacoMap) {
  const std::string input = std::string(QM_DATA_DIR) + "/osm/monaco.osm.gz";
  if (!std::filesystem::exists(input)) GTEST_SKIP() << "the Monaco extract is not fetched";
  BuildJob job;
  job.inputs.push_back(input);
  job.quiet = true;
  // Nothing is written by the build; the map comes back as bytes in result.maps and is put on the
  // card below.
  job.write = false;
  job.check = false;
  BuildResult result;
  std::string error;
  ASSERT_TRUE(RunBuild(job, &result, &error)) << error;
  ASSERT_FALSE(result.maps.empty());
  ResetMapSet();
  const std::string monaco = (card / "monaco.mlp").string();
  WriteBytes(monaco, result.maps[0]);
  // From here to the scanned flag the steps are those of WriteStreetMap, for a map that it did not
  // make.
  FindEntry(monaco.c_str(), true);
  if (MapFile* m = OpenMap(monaco.c_str())) CloseMap(m);
  catalogue.scanned = true;
  const std::string gpx = Home("monaco.gpx");
  WriteText(gpx,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
            "<wpt lat=\"43.7384\" lon=\"7.4246\"><name>Casino</name><desc>Place du Casino</desc>"
            "<sym>Casino</sym></wpt>\n"
            "<wpt lat=\"43.7310\" lon=\"7.4197\"><name>Palais Princier</name><sym>Sights</sym></wpt>\n"
            "<wpt lat=\"48.8584\" lon=\"2.2945\"><name>Tour Eiffel</name></wpt>\n"
            "</gpx>\n");
  ImportReport report;
  ASSERT_TRUE(ImportLandmarksFile(gpx.c_str(), report));
  // The two points in Monaco are taken; the third, at 48.86 north and 2.29 east, lies outside the
  // map.
  EXPECT_EQ(report.taken, 2);
  EXPECT_EQ(report.outside, 1);
  // The Pinset opens beside the street map, and its landmarks lie inside it.
  ResetMapSet();
  FindEntry(monaco.c_str(), true);
  MapFile* streets = OpenMap(monaco.c_str());
  MapFile* pinset = OpenPinset(Home("Landmarks1.mlp"));
  ASSERT_TRUE(streets && pinset);
  std::vector<ReadLandmark> got = LandmarksOf(pinset);
  ASSERT_EQ(got.size(), 2u);
  for (const ReadLandmark& l : got) {
    // The bounds count as inside, so a landmark exactly on the map's edge passes.
    EXPECT_TRUE(streets->minX <= l.at.x && l.at.x <= streets->maxX && streets->minY <= l.at.y &&
                l.at.y <= streets->maxY)
        << l.text;
  }
  // The first "Casino" is the category from the symbol, the second is the waypoint's name.
  EXPECT_EQ(got[0].text, "Casino|Casino|Place du Casino||");
  EXPECT_EQ(got[0].at.x, MapXFromLon(74246000));
  EXPECT_EQ(got[0].at.y, MapYFromLat(437384000));
}
