// mapdump find: the searches as a script runs them, one line per hit, and
// its exit statuses.
#include <cstdio>
#include <sys/wait.h>

#include "tests/search/search_fixture.h"

namespace {

// Result of one run of the tool. The status is its exit status, or -1 if it could not be started
// or did not exit normally.
struct FindRun {
  int status;
  std::string out, err;
};

FindRun RunFind(const std::string& args) {
  // popen delivers standard output only, so standard error goes through a file. The process id in
  // its name keeps test processes that run at the same time apart.
  const std::string errPath = std::string(QM_BINARY_DIR) + "/find-stderr-" + std::to_string(getpid()) + ".txt";
  // The command goes through the shell, so callers have to quote arguments that contain spaces.
  const std::string command = std::string(QM_BINARY_DIR) + "/tools/mapdump/mapdump find " + args + " 2>" + errPath;
  FindRun r{-1, "", ""};
  FILE* p = popen(command.c_str(), "r");
  if (!p)
    return r;
  char buffer[4096];
  size_t n;
  // Reads to the end before pclose, so the tool can write more than the pipe holds without getting
  // stuck.
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
    r.out.append(buffer, n);
  // pclose waits for the tool to end, so the error file is complete when it is read below.
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* e = fopen(errPath.c_str(), "r")) {
    while ((n = fread(buffer, 1, sizeof buffer, e)) > 0)
      r.err.append(buffer, n);
    fclose(e);
  }
  std::remove(errPath.c_str());
  return r;
}

// Streets around 53.5577 N 13.2614 E (map units).
MapWriter FindMap() {
  MapWriter w;
  w.title = "Find Town";
  // Both conversions take degrees times a million.
  const int32_t x0 = LongitudeToX(13261400), y0 = LatitudeToY(53557700);
  const int32_t town = AddPlaceName(w, "NEUBRANDENBURG");
  const int32_t a = AddStreet(w, "IHLENFELDER STRASSE", 3, {{x0, y0}, {x0 + 1000, y0}});
  w.records[size_t(a)].points[0].address = AddressOfRanges(1, 2, 0, 0);
  w.records[size_t(a)].points[1].address = AddressOfRanges(0, 0, 99, 98);
  w.records[size_t(a)].points[0].places = {uint16_t(town)};
  // Crosses the first street at its middle, x0 + 500, which gives the intersection search its hit.
  AddStreet(w, "RING", 3, {{x0 + 500, y0 - 500}, {x0 + 500, y0 + 500}});
  AddPoint(w, x0 + 100, y0 + 50, "RESTAURANT", "TURMCAFE", "", 3);
  // 5000 units east is about 5 km, outside a radius of 1 whether that is counted in kilometres or
  // miles. The other restaurant is about 112 units away.
  AddPoint(w, x0 + 5000, y0 + 50, "RESTAURANT", "FAR AWAY", "", 3);
  return w;
}

}  // namespace

TEST_F(SearchTest, MapdumpFindPrintsOneLinePerHit) {
  // The map is only written here, not opened: the tool reads it in its own process.
  const std::string map = Write(FindMap(), "find.mlp");
  const struct {
    std::string args;
    // 0 for at least one hit, 1 for a valid search without one, 2 for arguments that make no
    // search, such as a map alone, --near without a category or a negative number.
    int status;
    std::string out;  // the start of the output
  } cases[] = {
      {"--map " + map + " 'Ihlenfelder Str. 5a, Neubrandenburg'", 0, "53.55"},
      {"--map " + map + " --street ihlen --number 50", 0, "53.55"},
      {"--map " + map + " --intersection ihlen --and ring", 0, "53.55"},
      {"--map " + map + " --place turm", 0, "53.55"},
      {"--map " + map + " --category restaurant --near 53.5577,13.2614 --radius 1", 0, "53.55"},
      {"--map " + map + " 'Nowhere 5'", 1, ""},
      {"--map " + map + " --street ihlen --number 500", 1, ""},
      {"--map " + map, 2, ""},
      {"--map " + map + " --near 53.5,13.2", 2, ""},
      {"--map " + map + " --category x --near 91,x", 2, ""},
      {"--map " + map + " --street a --number -3", 2, ""},
      {"--bogus", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const FindRun r = RunFind(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // rfind with position 0 tests whether the output starts with the text. For the failing cases
    // that text is empty, which fits any output, so there the status is the real check.
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
  }
  // The free-text hit: latitude, longitude, number, name, places.
  const FindRun hit = RunFind("--map " + map + " 'Ihlenfelder Strasse 5'");
  ASSERT_EQ(hit.status, 0);
  // The search text starts at the tab after the longitude, so the check does not depend on the
  // exact coordinates. The names come out in mixed case although the map has capitals.
  EXPECT_NE(hit.out.find("\t5\tIhlenfelder Strasse\tNeubrandenburg\n"), std::string::npos) << hit.out;
  // The nearby search lists the near restaurant only, and no match says so.
  const FindRun near = RunFind("--map " + map + " --category restaurant --near 53.5577,13.2614 --radius 1");
  EXPECT_NE(near.out.find("Turmcafe"), std::string::npos);
  EXPECT_EQ(near.out.find("Far Away"), std::string::npos);
  const FindRun none = RunFind("--map " + map + " 'Nowhere 5'");
  // The message is expected on standard error, apart from the hits on standard output that a
  // script reads.
  EXPECT_NE(none.err.find("There are no matches for Nowhere 5"), std::string::npos) << none.err;
}
