// Compiling a map from OpenStreetMap data, side by side with osmium reading
// and rewriting the same file (`osmium cat`), on Neubrandenburg (XML, bzip2)
// and Liechtenstein (PBF). The compile figure counts reading, compiling and
// laying out the map bytes (not writing them to disk, not the address check).
// Each compile is followed by one osmium cat of the same file (outside the
// timed part), so that the two meet the same state of the machine.
// Counters: osmium_s (osmium cat's median), ratio (the median of the
// compile / osmium ratios pair by pair),
// peak_kb (the largest resident size of this program so far; osmium's own
// peak is best taken with /usr/bin/time, as a forked child counts its parent).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/mapbuild/build.h"

static const char* const inputs[] = {"neubrandenburg.osm.bz2", "liechtenstein-2013-08-03.osm.pbf"};

static std::string InputPath(int i) { return std::string(QM_DATA_DIR) + "/osm/" + inputs[i]; }

// osmium cat of the file into an uncompressed PBF thrown away; -1 when the
// osmium program is not installed.
static double OsmiumCatOnce(const std::string& path) {
    std::string command = "osmium cat --no-progress --overwrite -f pbf,pbf_compression=none -o /dev/null '" +
                          path + "' 2>/dev/null";
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return rc == 0 ? s : -1;
}

static double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

static long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

static void BM_CompileMap(benchmark::State& state) {
    int i = (int)state.range(0);
    state.SetLabel(inputs[i]);
    BuildJob job;
    job.inputs = {InputPath(i)};
    job.write = false;
    job.check = false;
    job.outDir = "/dev/null";
    std::vector<double> osmium, ratios;
    bool haveOsmium = true;
    for (auto _ : state) {
        BuildResult result;
        std::string error;
        auto t0 = std::chrono::steady_clock::now();
        if (!RunBuild(job, &result, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        double compile = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(result.maps.data());
        if (!haveOsmium) continue;
        state.PauseTiming();
        double o = OsmiumCatOnce(InputPath(i));
        state.ResumeTiming();
        if (o <= 0) {
            haveOsmium = false;
            continue;
        }
        osmium.push_back(o);
        ratios.push_back(compile / o);
    }
    if (haveOsmium && !osmium.empty()) {
        state.counters["osmium_s"] = Median(osmium);
        state.counters["ratio"] = Median(ratios);
    }
    state.counters["peak_kb"] = (double)PeakKb();
}
BENCHMARK(BM_CompileMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void BM_OsmiumCat(benchmark::State& state) {
    int i = (int)state.range(0);
    state.SetLabel(inputs[i]);
    for (auto _ : state) {
        double s = OsmiumCatOnce(InputPath(i));
        if (s < 0) {
            state.SkipWithError("osmium (osmium-tool) is not installed");
            return;
        }
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_OsmiumCat)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
