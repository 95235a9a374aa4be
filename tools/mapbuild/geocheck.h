// Checking a compiled map from the reader's side: the address search's
// interpolation (Geocode) run over the written bytes, so that the compiler
// can report how many of the houses it wrote are found where they stand.
#pragma once

#include "tools/mapbuild/compile.h"

#include <cstdint>
#include <string>
#include <vector>

struct CheckedMap {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t dataStart = 0;            // file offset of the data area (record 1)
    std::vector<size_t> blocks;      // file offsets: block table entries
    int spatialBlocks = 0;
    int32_t minX = 0, minY = 0;
    // street records (file offsets) by their primary and other names
    std::vector<std::pair<std::string, size_t>> streets;
};

// Indexes a map file's bytes; false when the container is not readable.
bool IndexMapBytes(const uint8_t* bytes, size_t size, CheckedMap* map, std::string* error);

// The house number's position on the street record at file offset `record`
// by the address search's interpolation; false when the record does not
// have the number (or its data is inconsistent).
bool GeocodeAt(const CheckedMap& map, size_t record, int number, MbPoint* pos);

// Ground distance in metres between two map positions.
double GroundMetres(MbPoint a, MbPoint b);

struct GeocodeFigures {
    uint64_t tried = 0, found = 0;
    uint64_t within50 = 0;         // the first street record of the name (in map order) that has the number
    uint64_t nearestWithin50 = 0;  // the nearest of all records of the name that have it (the
                                   // search lists each; same-named streets of other villages)
};

// Geocodes every placed house and counts those within 50 m of their place.
GeocodeFigures CheckPlacedAddresses(const std::vector<CheckedMap>& maps,
                                    const std::vector<PlacedAddress>& placed, bool interpolatedToo);
