// Side by side with Routino on the same extracts and the same random pairs
// of street positions:
//  - the share of pairs each finds a route for (ours at every effort);
//  - our Shortest length against Routino's shortest (median and worst ratio);
//  - the gap of the pool search to the exact search per effort (Fastest);
//  - time per route in-process (ours) and as whole processes (mapdump route
//    against routino-router), each on the same pairs.
// Usage: bench_route_routino [PAIRS] [PROCESS_PAIRS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/route_common.h"

namespace fs = std::filesystem;

namespace {

// Steady clock readings have no meaning as a time of day; only the difference of two calls is
// used, and clock adjustments do not disturb it.
double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs a command; its standard output.
bool RunCapture(const std::string& command, std::string& out) {
  // Cleared first, so callers can reuse one string for several commands. The command goes through
  // the shell, which is what makes the redirections in it work.
  out.clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // True only when the command ended with status 0. On failure out still holds whatever was read
  // before the end.
  return pclose(p) == 0;
}

// Seven decimals of a degree are about a centimetre, so Routino gets practically the same
// positions as our search. Latitude comes from y and longitude from x.
std::string LatLonArgs(MapPoint a, MapPoint b) {
  char text[160];
  std::snprintf(text, sizeof text, "--lat1=%.7f --lon1=%.7f --lat2=%.7f --lon2=%.7f", MapLat(a.y), MapLon(a.x),
                MapLat(b.y), MapLon(b.x));
  return text;
}

// Routino's shortest route length in metres (the sum of its segment
// distances), -1 when it finds none.
double RoutinoLength(const std::string& dir, MapPoint a, MapPoint b, bool shortest) {
  std::string out;
  const std::string command = "routino-router --dir=" + dir + " --transport=motorcar " +
                              (shortest ? "--shortest " : "--quickest ") + LatLonArgs(a, b) +
                              " --output-text-all --output-stdout --quiet 2>/dev/null";
  if (!RunCapture(command, out)) return -1;
  double total = 0;
  int lines = 0;
  size_t at = 0;
  while (at < out.size()) {
    // Walks the output line by line; a last line without a newline ends at the end of the text,
    // and the step past it then stops the loop.
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    char lat[32], lon[32], node[32], type[32];
    double segment = 0;
    // Only lines with four words followed by a number count. The width of 31 leaves room for the
    // terminating zero in each 32-byte field. The number is in kilometres, so 0.125 adds 125
    // metres.
    if (std::sscanf(line.c_str(), "%31s %31s %31s %31s %lf", lat, lon, node, type, &segment) == 5) {
      total += segment * 1000.0;
      lines++;
    }
  }
  // The line count, not the total, decides whether there was a route, so a route of length 0 is
  // still told apart from none.
  return lines > 0 ? total : -1;
}

// Takes a copy because it sorts. For an even count it returns the upper of the two middle values:
// 1, 2, 3, 4 gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Extract {
  const char* file;
  const char* name;
};

void Compare(const Extract& e, int pairs, int processPairs) {
  // Filled in when the map is opened; the whole-process runs at the end need the path to hand the
  // same map to mapdump.
  std::string mapPath;
  MapFile* m = OpenBenchRouteMap(e.file, std::string(e.name) + "-routino", &mapPath);
  if (!m) {
    std::printf("%s: not available\n", e.file);
    return;
  }
  const std::string dir = std::string(QM_BINARY_DIR) + "/bench/routino-" + e.name;
  // Routino's database is built once per extract and kept between runs, with nodes.mem as the sign
  // that it exists. A changed extract or tagging file takes effect only after this folder is
  // removed.
  if (!fs::exists(dir + "/nodes.mem")) {
    fs::create_directories(dir);
    const std::string split = "planetsplitter --dir=" + dir + " --tagging=/usr/share/routino/tagging.xml " +
                              std::string(QM_DATA_DIR) + "/osm/" + e.file + " > " + dir + "/planetsplitter.log 2>&1";
    if (std::system(split.c_str()) != 0) {
      std::printf("%s: planetsplitter failed\n", e.file);
      return;
    }
  }
  // Pair i is made of positions 2i and 2i + 1, so pair 3 uses 6 and 7. The process timings below
  // index the list the same way and so repeat the first pairs.
  const std::vector<MapPoint> pts = RandomStreetPositions(m, 2 * pairs, 29);
  int routinoFound = 0, oursFound[5] = {0, 0, 0, 0, 0}, bothShortest = 0, oursWhereRoutino[5] = {0, 0, 0, 0, 0};
  std::vector<double> ratios;
  double worstRatio = 0, bestRatio = 1e9;
  std::vector<double> gaps[5];
  int within1[5] = {0, 0, 0, 0, 0}, exactFound = 0;
  double oursSeconds = 0, exactSeconds = 0;
  int oursRoutes = 0;
  for (int i = 0; i < pairs; i++) {
    const MapPoint a = pts[size_t(2 * i)], b = pts[size_t(2 * i + 1)];
    // Routino is asked before our endpoints are set, so a pair we cannot set still counts among
    // its finds and against ours.
    const double routino = RoutinoLength(dir, a, b, true);
    if (routino >= 0) routinoFound++;
    if (!SetBenchEndpoints(a, b)) continue;
    // Fastest at every effort against the exact search.
    double t0 = Seconds();
    // Runs once per pair, before the effort loop, because its cost is the baseline for all five
    // efforts.
    RouteSearchResult exact = RunRouteSearch(BenchOptions(2, false, true));
    exactSeconds += Seconds() - t0;
    if (exact.code == 0) exactFound++;
    for (int effort = 0; effort <= 4; effort++) {
      t0 = Seconds();
      RouteSearchResult r = RunRouteSearch(BenchOptions(effort, false));
      // Only effort 2 is timed. The count rises whether or not a route is found, and since each
      // pair that gets here also runs one exact search, it is the right divisor for exactSeconds
      // too.
      if (effort == 2) {
        oursSeconds += Seconds() - t0;
        oursRoutes++;
      }
      if (r.code == 0) {
        oursFound[effort]++;
        if (routino >= 0) oursWhereRoutino[effort]++;
        if (exact.code == 0) {
          // The extra cost as a fraction of the exact cost: 1005 against 1000 gives 0.005 and
          // counts as within 1%, 1020 gives 0.02 and does not. The lower bound of 1 avoids
          // dividing by zero.
          const double gap = double(r.cost) / double(std::max<uint32_t>(exact.cost, 1)) - 1.0;
          gaps[effort].push_back(gap);
          if (gap <= 0.01) within1[effort]++;
        }
      }
      FreeBlock(r.hops);
    }
    FreeBlock(exact.hops);
    // Our Shortest (with its steps, so that the length is the driven one).
    if (routino >= 0 && ComputeRouteWith(BenchOptions(2, true)) == 0) {
      const double ratio = double(route.totalLength) / std::max(routino, 1.0);
      ratios.push_back(ratio);
      worstRatio = std::max(worstRatio, ratio);
      bestRatio = std::min(bestRatio, ratio);
      bothShortest++;
    }
    // Runs also when no Shortest route was computed, so nothing of this pair is carried over to
    // the next.
    ClearRoute();
  }
  std::printf("\n%s, %d random pairs of street positions\n", e.file, pairs);
  std::printf("  Routino (motorcar, shortest) finds a route: %d of %d\n", routinoFound, pairs);
  for (int effort = 0; effort <= 4; effort++)
    std::printf("  ours effort %d finds a route: %d of %d; where Routino finds one: %d of %d\n", effort,
                oursFound[effort], pairs, oursWhereRoutino[effort], routinoFound);
  std::printf("  exact search finds a route: %d of %d\n", exactFound, pairs);
  std::printf("  Shortest length, ours / Routino's, on %d pairs: median %.4f, worst %.4f, best %.4f\n", bothShortest,
              Median(ratios), worstRatio, bestRatio);
  int within2 = 0;
  // Each comparison adds 0 or 1, so this counts the ratios up to 1.02.
  for (double r : ratios) within2 += r <= 1.02;
  std::printf("  pairs within 2%% of Routino's length: %d of %d\n", within2, bothShortest);
  for (int effort = 0; effort <= 4; effort++) {
    double worst = 0;
    // Starts from 0, so an effort without gaps prints 0. The gaps are fractions, and the factor
    // 100 below turns 0.0042 into 0.42%.
    for (double g : gaps[effort]) worst = std::max(worst, g);
    std::printf("  effort %d: cost within 1%% of exact on %d of %d pairs (%.1f%%), median gap %.4f%%, worst %.2f%%\n",
                effort, within1[effort], int(gaps[effort].size()),
                gaps[effort].empty() ? 0.0 : 100.0 * within1[effort] / double(gaps[effort].size()),
                100.0 * Median(gaps[effort]), 100.0 * worst);
  }
  std::printf("  in-process: %.3f ms per route at effort 2, %.3f ms per exact route\n",
              1000.0 * oursSeconds / std::max(oursRoutes, 1), 1000.0 * exactSeconds / std::max(oursRoutes, 1));

  // Whole processes on the first pairs: ours opens the map and snaps, routes
  // and writes the totals; Routino loads its database, routes and writes text.
  const std::string mapdump = std::string(QM_BINARY_DIR) + "/tools/mapdump/mapdump";
  double oursProcess = 0, routinoProcess = 0;
  int n = 0;
  for (int i = 0; i < std::min(processPairs, pairs); i++) {
    const MapPoint a = pts[size_t(2 * i)], b = pts[size_t(2 * i + 1)];
    char args[200];
    std::snprintf(args, sizeof args, " --from %.7f,%.7f --to %.7f,%.7f", MapLat(a.y), MapLon(a.x), MapLat(b.y),
                  MapLon(b.x));
    std::string out;
    double t0 = Seconds();
    // The captured text is not used and the exit status is not looked at; a run counts towards the
    // time whether or not it finds a route. Both programs are asked for the shortest route, to
    // compare like with like.
    RunCapture(mapdump + " route --map " + mapPath + args + " --shortest 2>/dev/null", out);
    oursProcess += Seconds() - t0;
    t0 = Seconds();
    RunCapture("routino-router --dir=" + dir + " --transport=motorcar --shortest " + LatLonArgs(a, b) +
                   " --output-text --output-stdout --quiet 2>/dev/null",
               out);
    routinoProcess += Seconds() - t0;
    n++;
  }
  if (n > 0)
    std::printf("  whole process per route (%d pairs): ours (mapdump route) %.1f ms, routino-router %.1f ms\n", n,
                1000.0 * oursProcess / n, 1000.0 * routinoProcess / n);
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 200;
  const int processPairs = argc > 2 ? std::atoi(argv[2]) : 50;
  const Extract extracts[] = {{"neubrandenburg.osm.bz2", "neubrandenburg"},
                              {"liechtenstein-2013-08-03.osm.pbf", "liechtenstein"}};
  for (const Extract& e : extracts) {
    // Closes the previous extract's map first, so each comparison searches its own map only.
    CloseAllMaps();
    Compare(e, pairs, processPairs);
  }
  return 0;
}
