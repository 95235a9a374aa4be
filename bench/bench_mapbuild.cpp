// Compiling a map from OpenStreetMap data, side by side with osmium reading
// and rewriting the same file (`osmium cat`), on Neubrandenburg (XML, bzip2)
// and Liechtenstein (PBF). The compile figure counts reading, compiling and
// laying out the map bytes (not writing them to disk, not the address check).
// Counters: osmium_s (osmium cat's best of three), ratio (compile / osmium),
// peak_kb (the largest resident size of this program so far; osmium's own
// peak is best taken with /usr/bin/time, as a forked child counts its parent).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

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

static double OsmiumCatBest(int i) {
    static std::map<int, double> best;
    auto it = best.find(i);
    if (it != best.end()) return it->second;
    double b = -1;
    for (int k = 0; k < 3; ++k) {
        double s = OsmiumCatOnce(InputPath(i));
        if (s < 0) return best[i] = -1;
        if (b < 0 || s < b) b = s;
    }
    return best[i] = b;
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
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        BuildResult result;
        std::string error;
        auto t0 = std::chrono::steady_clock::now();
        if (!RunBuild(job, &result, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        runs++;
        benchmark::DoNotOptimize(result.maps.data());
    }
    double osmium = OsmiumCatBest(i);
    state.counters["osmium_s"] = osmium;
    if (osmium > 0 && runs) state.counters["ratio"] = total / runs / osmium;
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
