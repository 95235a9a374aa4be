// One run of the map compiler: read the inputs, compile, write the map files
// and check them back (house numbers found where they stand).
#pragma once

#include "tools/mapbuild/compile.h"
#include "tools/mapbuild/geocheck.h"

#include <string>
#include <vector>

struct BuildJob {
    std::vector<std::string> inputs;
    std::string outDir;
    BuildOptions options;
    bool quiet = false;
    bool write = true;  // false: compile and check in memory only
    bool check = true;  // look the written houses up again (the geocode figures)
};

struct BuildResult {
    OsmCounts counts;
    BuildReport report;
    std::vector<std::string> files;          // written map files
    std::vector<std::vector<uint8_t>> maps;  // their bytes
    GeocodeFigures geocode;                  // input houses
    GeocodeFigures geocodeAll;               // with interpolated ones
    double readSeconds = 0, compileSeconds = 0, writeSeconds = 0;
    std::string reportText;
};

bool RunBuild(const BuildJob& job, BuildResult* result, std::string* error);
