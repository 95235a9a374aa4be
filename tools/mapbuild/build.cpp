// One run of the map compiler, with its report.
#include "tools/mapbuild/build.h"

#include "tools/mapbuild/clip.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>

// Runs one map build through RunBuild, which reads the inputs, cuts them to their declared bounds,
// compiles them into map writers, lays each out as bytes and writes it, then reads the bytes back
// and composes a text report. The steps share the caller's BuildResult: the compiler fills its
// report, the writing loop its files and maps, and the later steps read them. A step that fails
// ends the run with false and a message.
static double SecondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Takes the part between the last slash and the first dot after it, so "data/new-town.osm.pbf"
// gives "new-town". A dot in first place does not cut: ".osm" becomes "_osm". A path ending in a
// slash gives "map".
static std::string BaseName(const std::string& path) {
    std::string base = path;
    size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    size_t dot = base.find('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    std::string safe;
    for (char c : base) safe += (std::isalnum((unsigned char)c) || c == '-' || c == '_') ? c : '_';
    return safe.empty() ? std::string("map") : safe;
}

// Writes a file through a temporary file renamed over it, so that an
// interrupted run never leaves half a map.
static bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        // Closing flushes what is still buffered, so the test below also catches a disk that fills
        // up at the last moment.
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) std::remove(temp.c_str());
    return !ec;
}

// The result is filled as the run goes on. After a failure it holds the steps done so far, and
// maps already written stay on disk: if the third of four cannot be written, the first two remain.
bool RunBuild(const BuildJob& job, BuildResult* res, std::string* error) {
    *res = BuildResult();
    auto t0 = std::chrono::steady_clock::now();
    if (job.options.progress) std::fprintf(stderr, "mapbuild: reading %zu file(s)\n", job.inputs.size());
    OsmInput in;
    std::string why;
    if (!ReadOsm(job.inputs, &in, &why)) {
        *error = "cannot read " + (job.inputs.empty() ? std::string() : job.inputs[0]) + ": " + why;
        return false;
    }
    // the map is the extract's area: ways reaching out of it are cut at its bounds
    ClipInput(&in, DeclaredBounds(job.inputs));
    if (in.streets.empty()) {
        *error = "cannot read " + job.inputs[0] + ": no streets inside the extract's bounds";
        return false;
    }
    // ClipInput leaves the counts alone, so they tell what was read, not what remained after the
    // cut.
    res->counts = in.counts;
    // The reader's buffers (and the decoder threads' pools) are free now: give
    // them back before the compiler's own memory grows.
    malloc_trim(0);
    res->readSeconds = SecondsSince(t0);
    if (job.options.progress)
        std::fprintf(stderr, "mapbuild: %llu nodes, %llu ways, %llu relations read in %.2f s; compiling\n",
                     (unsigned long long)in.counts.nodes, (unsigned long long)in.counts.ways,
                     (unsigned long long)in.counts.relations, res->readSeconds);
    auto t1 = std::chrono::steady_clock::now();
    BuildOptions options = job.options;
    if (options.title.empty()) options.title = DefaultTitle(job.inputs[0]);
    std::vector<MapWriter> writers;
    if (!CompileMaps(in, options, &writers, &res->report, error)) return false;
    // the map's date: the input's time of change, so that one input always
    // gives the same bytes
    {
        std::error_code ec;
        auto changed = std::filesystem::last_write_time(job.inputs[0], ec);
        if (!ec) {
            // The file clock's epoch is not fixed by the standard, so the time goes through the
            // system clock to become seconds since 1970.
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(changed).time_since_epoch()).count();
            // A time before 1970 is negative and would wrap to a far future date as unsigned, so
            // it becomes 0.
            for (MapWriter& w : writers) w.created = secs > 0 ? (uint32_t)secs : 0;
        }
    }
    res->compileSeconds = SecondsSince(t1);
    auto t2 = std::chrono::steady_clock::now();
    if (job.write) {
        std::error_code ec;
        std::filesystem::create_directories(job.outDir, ec);
        if (ec) {
            *error = "cannot create " + job.outDir + ": " + ec.message();
            return false;
        }
    }
    std::string base = BaseName(job.inputs[0]);
    for (size_t i = 0; i < writers.size(); ++i) {
        if (job.options.progress)
            std::fprintf(stderr, "mapbuild: writing map %zu of %zu\n", i + 1, writers.size());
        std::vector<uint8_t> bytes;
        if (!BuildMapFile(writers[i], bytes, why)) {
            *error = "cannot lay out map " + std::to_string(i + 1) + ": " + why;
            return false;
        }
        // Without tiles the label is empty and the map gets the plain name; with them "new-town"
        // and tile "2-1" give "new-town-2-1.mlp". tileNames has one entry per writer, in the same
        // order.
        std::string name = base;
        if (!res->report.tileNames[i].empty()) name += "-" + res->report.tileNames[i];
        std::string path = job.outDir + "/" + name + ".mlp";
        if (job.write && !WriteBytes(path, bytes)) {
            *error = "cannot write " + path;
            return false;
        }
        // Paths are listed even when job.write is off, and files[i] belongs to maps[i]; the check
        // and the report rely on that pairing.
        res->files.push_back(path);
        res->maps.push_back(std::move(bytes));
    }
    res->writeSeconds = SecondsSince(t2);

    // the houses written, looked up again as the address search does
    std::vector<CheckedMap> checked(res->maps.size());
    // checked keeps the order of the compiled maps, because each placed address names its map by
    // that index.
    for (size_t i = 0; i < res->maps.size() && job.check; ++i)
        if (!IndexMapBytes(res->maps[i].data(), res->maps[i].size(), &checked[i], &why)) {
            *error = "map " + res->files[i] + " does not read back: " + why;
            return false;
        }
    if (job.check) {
        res->geocode = CheckPlacedAddresses(checked, res->report.placed, false);
        res->geocodeAll = CheckPlacedAddresses(checked, res->report.placed, true);
    }

    // the report
    const BuildReport& r = res->report;
    std::string s;
    char line[256];
    auto add = [&](const char* fmt, auto... v) {
        std::snprintf(line, sizeof line, fmt, v...);
        s += line;
    };
    add("input: %llu nodes, %llu ways, %llu relations\n", (unsigned long long)in.counts.nodes,
        (unsigned long long)in.counts.ways, (unsigned long long)in.counts.relations);
    add("streets: %llu records, %llu named; %llu nodes, %llu links\n", (unsigned long long)r.streetsWritten,
        (unsigned long long)r.namedStreets, (unsigned long long)r.nodes, (unsigned long long)r.links);
    add("turn restrictions: %llu applied, %llu not on written streets, %llu not usable (via ways)\n",
        (unsigned long long)r.restrictionsApplied, (unsigned long long)r.restrictionsUnmatched,
        (unsigned long long)in.counts.restrictionsSkipped);
    // Written houses include interpolated ones but the first figure does not, so it can be the
    // smaller: 100 input houses, 10 of them dropped, and 40 interpolated ones give 130 written.
    add("addresses: %llu with a written street, %llu written (%llu of them interpolated), %llu dropped\n",
        (unsigned long long)r.addressesInput, (unsigned long long)(r.addressesWritten),
        (unsigned long long)r.addressesInterpolated, (unsigned long long)r.addressesDropped);
    // At least 1, so that an input without matched addresses does not divide by zero. The base
    // counts dropped houses too: 150 of 200 within 50 m prints 75.0%, whatever became of the other
    // 50.
    uint64_t base50 = r.addressesInput ? r.addressesInput : 1;
    add("geocodable: %llu of %llu input houses found; within 50 m: %llu by the first street of the name "
        "(%.1f%% of input addresses), %llu by the nearest listed street (%.1f%%)\n",
        (unsigned long long)res->geocode.found, (unsigned long long)res->geocode.tried,
        (unsigned long long)res->geocode.within50, 100.0 * res->geocode.within50 / base50,
        (unsigned long long)res->geocode.nearestWithin50, 100.0 * res->geocode.nearestWithin50 / base50);
    uint64_t places = 0;
    for (auto& [c, n] : r.placesByCategory) places += n;
    add("places: %llu\n", (unsigned long long)places);
    for (auto& [c, n] : r.placesByCategory) add("  %-22s %llu\n", c.c_str(), (unsigned long long)n);
    // A kind that did not occur has no entry, and at() would throw for it, hence the count()
    // tests.
    add("areas: water %llu, facilities %llu, parks %llu; cities %llu; railways %llu; postal codes %llu\n",
        (unsigned long long)(r.areasByKind.count(kindWater) ? r.areasByKind.at(kindWater) : 0),
        (unsigned long long)(r.areasByKind.count(kindCampus) ? r.areasByKind.at(kindCampus) : 0),
        (unsigned long long)(r.areasByKind.count(kindPark) ? r.areasByKind.at(kindPark) : 0),
        (unsigned long long)r.cities, (unsigned long long)r.railways, (unsigned long long)r.postalCodes);
    add("maps: %zu\n", res->files.size());
    for (size_t i = 0; i < res->files.size(); ++i)
        add("  %s  %zu bytes\n", res->files[i].c_str(), res->maps[i].size());
    add("time: read %.2f s, compile %.2f s, write %.2f s\n", res->readSeconds, res->compileSeconds,
        res->writeSeconds);
    res->reportText = s;
    return true;
}
