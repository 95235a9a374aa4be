// mapbuild: compiles OpenStreetMap data into map files.
//
//   mapbuild INPUT... --out DIR [--title TEXT] [--tile-km N] [--quiet]
#include "tools/mapbuild/build.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Returns the exit status for a bad command line, so that callers can write `return Usage()`;
// --help calls it for the text alone and exits with 0.
static int Usage() {
    std::fprintf(stderr,
                 "usage: mapbuild INPUT... --out DIR [--title TEXT] [--tile-km N] [--quiet]\n"
                 "  INPUT: OpenStreetMap data (.osm, .osm.bz2, .osm.gz, .osm.pbf)\n");
    return 2;
}

int main(int argc, char** argv) {
    BuildJob job;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the option, whatever it looks like, and moves `i` past it so
        // that the loop does not read it again as an input. False when the option came last.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--out") {
            if (!value(&job.outDir)) return Usage();
        } else if (a == "--title") {
            if (!value(&job.options.title)) return Usage();
        } else if (a == "--tile-km") {
            std::string v;
            if (!value(&v)) return Usage();
            char* end = nullptr;
            job.options.tileKm = std::strtod(v.c_str(), &end);
            // `*end` refuses trailing text, so "10km" fails while "10" passes. The negated
            // comparison also refuses NaN, and an empty value, which strtod turns into 0. Exactly
            // 10000 is still accepted.
            if (!end || *end || !(job.options.tileKm > 0) || job.options.tileKm > 10000) {
                std::fprintf(stderr, "mapbuild: --tile-km needs a positive number of kilometres\n");
                return 2;
            }
        } else if (a == "--quiet") {
            job.options.progress = false;
            job.quiet = true;
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" ends up here too, so standard input cannot be named as an input.
            std::fprintf(stderr, "mapbuild: unknown option %s\n", a.c_str());
            return Usage();
        } else {
            job.inputs.push_back(a);
        }
    }
    if (job.inputs.empty() || job.outDir.empty()) return Usage();
    if (!job.quiet) job.options.progress = true;
    std::string error;
    BuildResult result;
    // Status 1 means the build itself failed; 2 is kept for command line mistakes.
    if (!RunBuild(job, &result, &error)) {
        std::fprintf(stderr, "mapbuild: %s\n", error.c_str());
        return 1;
    }
    if (!job.quiet) std::fputs(result.reportText.c_str(), stdout);
    return 0;
}
