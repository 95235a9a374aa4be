// mapdump landmarks import and export, and the other sub-commands on a
// Pinset, run as a user runs them.
#include <cstdio>

#include "landmarks_fixture.h"

namespace {

// Runs the tool through the shell and returns what it printed, with stderr folded into stdout so
// that error messages can be looked for in the same text. The shell splits the arguments, so
// callers put paths in single quotes. If popen fails, the text is empty and *status keeps the
// caller's value; the test starts it at -1, which then fails the first status check.
std::string Mapdump(const std::string& arguments, int* status) {
  // The build's data folder holds the icons render draws with.
  const std::string command = std::string("QUILLMERE_SHARE='") + QM_SHARE_DIR + "' " + QM_BINARY_DIR +
                              "/tools/mapdump/mapdump " + arguments + " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  *status = WEXITSTATUS(pclose(p));
  return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

using MapdumpLandmarksTest = LandmarkTest;

TEST_F(MapdumpLandmarksTest, ImportCreatesThenExtendsAPinsetAndExportWritesIt) {
  WriteStreetMap(1000000, 5000000);
  const std::string pins = (root / "pins").string();
  const std::string csv = Home("in.csv");
  {
    std::ofstream f(csv);
    f << "name,lat,lon,description\nJoe's,45.0001,11.749,Open late\nFar,10,11.749,\n,45.0001,11.749,\nBroken,x,y\n";
  }
  int status = -1;
  std::string out = Mapdump("landmarks import '" + csv + "' --into '" + pins + "' --map '" + streetMap + "'", &status);
  // Skipped rows are reported but leave the exit status at 0.
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(Has(out, "Imported 1 landmark\n")) << out;
  EXPECT_TRUE(Has(out, "1 skipped: outside every map")) << out;
  EXPECT_TRUE(Has(out, "1 skipped: no name")) << out;
  EXPECT_TRUE(Has(out, "1 skipped: broken line or position (first at line 5)")) << out;
  const std::string pinset = pins + "/Landmarks1.mlp";
  ASSERT_TRUE(std::filesystem::exists(pinset)) << out;
  // A second import goes into the same Pinset.
  out = Mapdump("landmarks import '" + csv + "' --into '" + pins + "' --map '" + streetMap + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_FALSE(std::filesystem::exists(pins + "/Landmarks2.mlp")) << out;
  // Without street maps everything is outside.
  out = Mapdump("landmarks import '" + csv + "' --into '" + pins + "'", &status);
  // Two, because both named rows with a readable position, Joe's and Far, now lie outside.
  EXPECT_TRUE(Has(out, "Imported 0 landmarks\n2 skipped: outside every map")) << out;

  out = Mapdump("check '" + pinset + "'", &status);
  EXPECT_EQ(status, 0) << out;
  out = Mapdump("info '" + pinset + "'", &status);
  EXPECT_TRUE(Has(out, "kind: 4 (Pinset)")) << out;
  // Joe's is there twice: the first and the second import each added it, and the third added
  // nothing.
  EXPECT_TRUE(Has(out, "block 1: level 3, 2 records")) << out;
  out = Mapdump("record '" + pinset + "' 1 1", &status);
  EXPECT_TRUE(Has(out, "name: Waypoint|Joe's|Open late||")) << out;
  EXPECT_TRUE(Has(out, "icon: 0 (from the category)")) << out;

  // render draws the Pinset's landmarks over the street map.
  auto drawn = [](const std::string& said) {
    // Picks the number in front of the phrase: rfind stops at the space before it and atoi reads
    // on from there. With no such space, npos + 1 wraps to 0 and reading starts at the beginning
    // of the text.
    const size_t at = said.find(" records drawn");
    if (at == std::string::npos) return -1;
    size_t from = said.rfind(' ', at - 1);
    return std::atoi(said.c_str() + from + 1);
  };
  const std::string view = " --centre 45.0001,11.749 --zoom 2 --size 200x200 --out '" + Home("r.png") + "'";
  const std::string plainOut = Mapdump("render --map '" + streetMap + "'" + view, &status);
  ASSERT_EQ(status, 0) << plainOut;
  const std::string withOut = Mapdump("render --map '" + streetMap + "' '" + pinset + "'" + view, &status);
  ASSERT_EQ(status, 0) << withOut;
  // The plain render is the baseline, so only the two imported records may add to it. Were the
  // phrase missing from both outputs, -1 would be compared with 1 and still fail.
  EXPECT_EQ(drawn(withOut), drawn(plainOut) + 2) << plainOut << withOut;

  const std::string gpx = Home("out.gpx");
  out = Mapdump("landmarks export '" + pinset + "' --out '" + gpx + "'", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(Has(out, "Exported 2 landmarks")) << out;
  const std::vector<uint8_t> bytes = FileBytes(gpx);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_TRUE(Has(text, "<name>Joe's</name>")) << text;
  EXPECT_TRUE(Has(text, "lat=\"45.0000995\"")) << text;  // 45.0001 rounded to the map unit

  // check tells a Pinset whose page was cut.
  {
    std::vector<uint8_t> cut = FileBytes(pinset);
    // 100 bytes are less than a page, so the last page is left partial.
    cut.resize(cut.size() - 100);
    WriteBytes(Home("cut.mlp"), cut);
  }
  out = Mapdump("check '" + Home("cut.mlp") + "'", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_TRUE(Has(out, "invalid: data is not the directory and 1024-byte pages")) << out;

  // Not a Pinset, no such file, bad arguments.
  out = Mapdump("landmarks export '" + streetMap + "' --out '" + gpx + "'", &status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(Has(out, "not a Pinset")) << out;
  out = Mapdump("landmarks import '" + Home("none.csv") + "' --into '" + pins + "'", &status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(Has(out, "Unable to read file")) << out;
  Mapdump("landmarks import", &status);
  // Exit status 2 stands for wrong arguments, 1 for input that could not be used.
  EXPECT_EQ(status, 2);
}
