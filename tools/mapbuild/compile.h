// The map compiler: OpenStreetMap input to the records of one or more maps.
#pragma once

#include "tools/mapbuild/osminput.h"
#include "tools/mapwriter/mapwriter.h"

#include <map>
#include <string>
#include <vector>

struct BuildOptions {
    std::string title;     // map title; the tile's position is added for tiles
    double tileKm = 0;     // > 0: split into square tiles of this size
    bool progress = false; // progress lines on standard error
};

// A house number that was written, with where it came from, so that the
// compiler (and its tests) can check that the address search finds it there.
struct PlacedAddress {
    int map = 0;           // index into the maps
    std::string street;    // street name in capitals
    int number = 0;
    MbPoint pos;           // where the data maps the house
    bool interpolated = false;
    double setback = 0;    // metres from the house to its street
};

struct BuildReport {
    uint64_t streetsWritten = 0, namedStreets = 0, nodes = 0, links = 0;
    uint64_t restrictionsApplied = 0, restrictionsUnmatched = 0;
    uint64_t addressesInput = 0;        // house numbers with a street name that was written
    uint64_t addressesWritten = 0;      // placed on a street
    uint64_t addressesInterpolated = 0; // of them, from interpolation lines
    uint64_t addressesDropped = 0;      // too far from their street, or no room on it
    uint64_t railways = 0, cities = 0, postalCodes = 0, placeNames = 0;
    std::map<int, uint64_t> areasByKind;
    std::map<std::string, uint64_t> placesByCategory;
    std::vector<PlacedAddress> placed;
    std::vector<std::string> tileNames;  // "" for a single map, else "c-r"
};

// Fills one MapWriter per map (one, or one per non-empty tile).
bool CompileMaps(const OsmInput& in, const BuildOptions& options, std::vector<MapWriter>* maps,
                 BuildReport* report, std::string* error);

// The default title for an input file: its base name in display form and the
// data's attribution, within the 29 characters a map title keeps.
std::string DefaultTitle(const std::string& inputPath);
