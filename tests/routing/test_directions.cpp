// Direction texts, maneuvers on small maps, and the exported HTML and GPX.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/files.h"
#include "guidance/directions.h"
#include "tests/routing/routing_fixture.h"

namespace {

// Routes across a small map with one corner and compares the resulting direction texts word for
// word, then saves such a route as HTML and GPX and checks the files. The fixture tests start with
// Route, which writes and opens the map, sets the endpoints and computes. The result stays in the
// global route, which the save calls and the maneuver counts then use, so Route has to run first.
// The word helpers are tested on their own, without a map.
const int32_t X0 = 3000000, Y0 = 4000000;

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs a command, giving its exit status and standard output.
int RunCommand(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buffer[4096];
  size_t n;
  // Output is read to the end even when out is null, so the command never blocks on a full pipe.
  // Text is appended, so callers clear out between commands.
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
    if (out) out->append(buffer, n);
  // This is a wait status, not the bare exit code; the callers only compare it with 0.
  return pclose(p);
}

std::string Directions() {
  std::string all;
  MapString text;
  // Entries are asked for by rising index until DirectionText returns false, which gives one line
  // per entry.
  for (int32_t i = 0; DirectionText(i, text); i++) all += std::string(PlainText(text.text).text) + "\n";
  return all;
}

// An L of two streets: MAIN ST east, then a left turn into ELM ST north;
// ELM ST's northern part is an unnamed continuation, and OAK ST leaves
// MAIN ST to the south at the corner so that the turn is a choice.
MapWriter MakeCorner(const std::string& mainName) {
  MapWriter w;
  w.kind = 64;
  w.title = "Corner";
  const int32_t main = AddStreet(w, mainName, 4, {{X0, Y0}, {X0 + 1000, Y0}, {X0 + 1500, Y0}});
  const int32_t elm = AddStreet(w, "ELM ST", 4, {{X0 + 1000, Y0}, {X0 + 1000, Y0 + 800}});
  const int32_t oak = AddStreet(w, "OAK ST", 4, {{X0 + 1000, Y0}, {X0 + 1000, Y0 - 800}});
  // Point 1 of the main street and point 0 of each side street share the position (X0 + 1000, Y0).
  Junction(w, main, 1, elm, 0);
  Junction(w, main, 1, oak, 0);
  return w;
}

struct DirectionsTest : RoutingTest {
  std::string Route(const MapWriter& w, MapPoint a, MapPoint b) {
    MapFile* m = Open(Write(w, "corner.mlp"));
    EXPECT_TRUE(m);
    EXPECT_TRUE(Endpoints(a, b));
    settings.useMetric = 1;
    EXPECT_EQ(ComputeRouteWith(Options()), 0);
    return Directions();
  }
};

}  // namespace

TEST(DirectionWords, DistancesTimesCompassAndOrdinals) {
  struct DistanceCase { uint32_t d; bool metric; const char* text; };
  // Distances round to the nearest tenth, so 449 gives .4 and 450 gives .5, but never fall below
  // .1, even for 0.
  const DistanceCase distances[] = {
      {40, false, ".1 miles"}, {40, true, ".1 km"}, {449, true, ".4 km"}, {450, true, ".5 km"},
      {1234, true, "1.2 km"}, {1609, false, "1.0 miles"}, {0, true, ".1 km"}, {25000, true, "25.0 km"}};
  for (const DistanceCase& c : distances)
    EXPECT_STREQ(DirectionDistanceText(c.d, c.metric).text, c.text) << c.d;

  struct TimeCase { uint32_t s; const char* text; };
  // Times round to minutes: 3599 s becomes 60 minutes and so "1 hr ", with its trailing space. One
  // second still counts as a minute, while 0 gives no text.
  const TimeCase times[] = {{3599, "1 hr "}, {3900, "1 hr 5 minutes"}, {2700, "45 minutes"},
                            {1, "1 minutes"}, {7200, "2 hr "}, {0, ""}};
  for (const TimeCase& c : times) EXPECT_STREQ(TimeText(c.s).text, c.text) << c.s;

  struct CompassCase { MapPoint q; const char* word; };
  const MapPoint o{1000, 1000};
  // Seen from (1000, 1000), the first point is 1000 east and 100 north, near enough to the axis to
  // read as plain East.
  const CompassCase compass[] = {{{2000, 1100}, "East"}, {{0, 900}, "West"}, {{1100, 2000}, "North"},
                                 {{900, 0}, "South"}, {{2000, 2000}, "NorthEast"}, {{0, 0}, "SouthWest"},
                                 {{2000, 0}, "SouthEast"}, {{0, 2000}, "NorthWest"}};
  for (const CompassCase& c : compass) EXPECT_STREQ(DirectionCompassWord(o, c.q), c.word) << c.word;

  const char* ordinals[] = {"First", "Second", "Third", "Fourth", "5th", "12th"};
  const int32_t numbers[] = {1, 2, 3, 4, 5, 12};
  for (int i = 0; i < 6; i++) EXPECT_STREQ(Ordinal(numbers[i]).text, ordinals[i]);

  struct NameCase { const char* chosen; const char* saved; };
  // Only what follows the last dot of the file name is replaced; a dot in the folder name doesn't
  // count.
  const NameCase names[] = {{"trip.txt", "trip.htm"}, {"trip", "trip.htm"}, {"a.b.c", "a.b.htm"},
                            {"dir.x/trip", "dir.x/trip.htm"}};
  for (const NameCase& c : names) EXPECT_STREQ(HtmlFileName(c.chosen).text, c.saved);
}

TEST_F(DirectionsTest, ALeftTurnAtACornerReadsAsADriverExpects) {
  const std::string text = Route(MakeCorner("MAIN ST"), MapPoint{X0 + 200, Y0 - 5}, MapPoint{X0 + 1005, Y0 + 600});
  // Start on the right of MAIN ST going east: a right turn out of the kerb.
  EXPECT_NE(text.find("Directions from Start to End"), std::string::npos) << text;
  EXPECT_NE(text.find("(1) Start out by turning Right onto Main St going East."), std::string::npos) << text;
  EXPECT_NE(text.find("(2) Turn Left onto Elm St. Go North"), std::string::npos) << text;
  EXPECT_NE(text.find("(3) End is on Right side of Elm St."), std::string::npos) << text;
  // 800 units along the main street and 600 up Elm St make 1400, shown as 1.4 km.
  EXPECT_NE(text.find("Trip takes about 3 minutes. Distance is about 1.4 km."), std::string::npos) << text;
  EXPECT_EQ(route.maneuverCount, 3);
  // Three maneuvers and five other entries.
  EXPECT_EQ(DirectionEntryCount(), 8);
}

TEST_F(DirectionsTest, HtmlEscapesMapTextAndDeclaresUtf8) {
  // A street name anyone could put into a map file.
  const std::string hostile = "<SCRIPT>ALERT(\"X\")</SCRIPT> & M\xDC" "HLE";
  Route(MakeCorner(hostile), MapPoint{X0 + 200, Y0 - 5}, MapPoint{X0 + 1005, Y0 + 600});
  const std::string path = (home / "trip.htm").string();
  ASSERT_TRUE(SaveDirectionsHtml(path.c_str()));
  const std::string page = ReadText(path);
  EXPECT_EQ(page.rfind("<HTML>", 0), 0u);
  EXPECT_NE(page.find("charset=UTF-8"), std::string::npos);
  // Names are shown with capitals only at word starts, so the tag is looked for in that form as
  // well as in the map's own spelling.
  EXPECT_EQ(page.find("<Script>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<SCRIPT>"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;Script&gt;Alert(&quot;X&quot;)&lt;/Script&gt; &amp; M\xC3\xBChle"), std::string::npos) << page;
  EXPECT_NE(page.find("<center>Map data \xC2\xA9 OpenStreetMap"), std::string::npos) << page;
  EXPECT_EQ(page.substr(page.size() - 14), "</BODY></HTML>");

  // The style codes become the tags of their table.
  TextBuffer b{};
  StyledToHtml(b, "\x05(1)\x01 Turn\x03left\x01");
  EXPECT_STREQ(b.text, "<FONT COLOR=BLUE><I>(1)</FONT></I> Turn<B>left</B>");
  b.Release();
  // The literals are split because a and c are hex digits and would otherwise become part of the
  // escapes before them.
  StyledToHtml(b, "\x04" "a<b\x02" "c");
  EXPECT_STREQ(b.text, "<FONT COLOR=BLUE><B>a&lt;b</FONT></B>c");
  b.Release();
}

TEST_F(DirectionsTest, GpxIsValidAndReadsBackInAnotherProgram) {
  // The ampersand has to be escaped in the file, or xmllint rejects it as malformed XML.
  Route(MakeCorner("MAIN & CO ST"), MapPoint{X0 + 200, Y0 - 5}, MapPoint{X0 + 1005, Y0 + 600});
  const std::string path = (home / "trip.gpx").string();
  ASSERT_TRUE(SaveDirectionsGpx(path.c_str()));
  const std::string schema = std::string(QM_DATA_DIR) + "/schemas/gpx11.xsd";
  if (!FileExists(schema.c_str()) || RunCommand("command -v xmllint gpsbabel >/dev/null 2>&1", nullptr) != 0)
    GTEST_SKIP() << "GPX schema or checkers not present";
  std::string out;
  EXPECT_EQ(RunCommand("xmllint --noout --schema '" + schema + "' '" + path + "' 2>&1", &out), 0) << out;
  out.clear();
  ASSERT_EQ(RunCommand("gpsbabel -r -i gpx -f '" + path + "' -o unicsv -F - 2>&1", &out), 0) << out;
  // A header line and one line per maneuver.
  int lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 1 + route.maneuverCount) << out;
  EXPECT_NE(out.find("Turn Left onto Elm St"), std::string::npos) << out;
  out.clear();
  // With -t gpsbabel reads the track instead of the route, giving a row for each point of the
  // route's line.
  ASSERT_EQ(RunCommand("gpsbabel -t -i gpx -f '" + path + "' -o unicsv -F - 2>&1", &out), 0) << out;
  lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 1 + route.lineCount) << out;
}
