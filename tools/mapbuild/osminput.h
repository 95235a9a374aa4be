// The map compiler's view of OpenStreetMap input: what is read from .osm,
// .osm.bz2, .osm.gz and .osm.pbf files, already converted to map units and to
// the capitals that map files keep their names in.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct MbPoint {
    int32_t x = 0;
    int32_t y = 0;
};

inline bool operator==(MbPoint a, MbPoint b) { return a.x == b.x && a.y == b.y; }

// A way a car may use.
struct OsmStreet {
    int64_t id = 0;
    std::vector<int64_t> nodes;
    std::vector<MbPoint> points;
    int roadClass = 5;     // 0 motorway .. 7 service and track
    std::string name;      // "|"-separated parts in capitals, "Z" when unnamed
    std::string plainName; // the name tag alone in capitals (addresses refer to it)
    int oneway = 0;        // 1 forward only, -1 backward only, 0 both
    bool roundabout = false;
    bool toll = false;
    bool penalised = false;  // private, destination-only, driveways, parking aisles, tracks
};

// One house number at a position: from a node, a building, or an
// interpolation line between two such.
struct OsmAddress {
    int number = 0;            // leading digits of the house number
    std::string street;        // addr:street in capitals
    std::string postcode;      // addr:postcode as given
    MbPoint pos;
    bool interpolated = false; // made from an addr:interpolation line
    int64_t nodeId = 0;        // node that carries it (0 for buildings)
};

struct OsmInterpolation {
    int step = 2;             // 2 for odd/even, 1 for all
    std::string street;       // addr:street of the line, if any
    std::vector<int64_t> nodes;
    std::vector<MbPoint> points;
};

struct OsmPlace {
    std::string category;     // category text in capitals ("RESTAURANT")
    std::string name;         // capitals
    std::string address;      // "12 MAIN ST" or empty
    std::string town;         // "17033 NEUBRANDENBURG" (postcode and city) or empty
    std::string phone;        // as written ("+49 395 1234567"), or empty
    MbPoint pos;
    int detail = 4;           // detail class of the symbol
};

// Drawing kinds of map records.
enum MbKind {
    kindRailroad = 1,
    kindPlace = 2,
    kindWater = 3,
    kindCampus = 4,
    kindPark = 5,
    kindCity = 6,
    kindStreet = 8,
};

struct OsmArea {
    int kind = kindWater;
    int detail = 4;
    int rank = 0;         // cities: 0 municipality (admin level 8), 1 town polygon, 2 admin level 7
    std::string name;
    // each outer ring with the inner rings that lie in it
    struct Part {
        std::vector<MbPoint> outer;
        std::vector<std::vector<MbPoint>> inners;
    };
    std::vector<Part> parts;
};

struct OsmLine {
    int detail = 3;
    std::string name;
    std::vector<MbPoint> points;
};

struct OsmRestriction {
    int64_t fromWay = 0;
    int64_t viaNode = 0;
    int64_t toWay = 0;
    bool only = false;  // only_* rather than no_*
    char turn = 0;      // 'l', 'r', 's', 'u' from the restriction's name, 0 for others
};

// A named settlement point (place=city, town, village, ...).
struct OsmSettlement {
    std::string name;
    MbPoint pos;
    int rank = 3;     // 0 city, 1 town, 2 suburb, 3 village, 4 hamlet
};

struct OsmPostal {
    std::string code;
    int32_t minX, minY, maxX, maxY;
};

struct OsmCounts {
    uint64_t nodes = 0, ways = 0, relations = 0;
    uint64_t restrictionsSkipped = 0;  // via ways, or malformed
    uint64_t addressObjects = 0;       // objects with addr:housenumber and addr:street
};

struct OsmInput {
    std::vector<OsmStreet> streets;
    std::vector<OsmAddress> addresses;
    std::vector<OsmInterpolation> interpolations;
    std::vector<OsmPlace> places;
    std::vector<OsmArea> areas;   // water, parks, campuses and city polygons
    std::vector<OsmLine> rails;
    std::vector<OsmRestriction> restrictions;
    std::vector<OsmPostal> postals;
    std::vector<OsmSettlement> settlements;
    std::unordered_set<int64_t> signals;  // nodes with traffic signals
    OsmCounts counts;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // bounds of everything read
};

// Map units from degrees, as the map files keep positions.
MbPoint MapUnitsFromDegrees(double lon, double lat);

// Text in capitals as map files keep it: UTF-8 in, single-byte capitals out
// ("Straße" becomes "STRASSE"), "|" and control characters removed.
std::string CapitalsFromUtf8(const char* text);

// The road class of a highway value, or -1 when cars do not use it.
int RoadClassOf(const char* highway);

// Leading digits of a house number ("12a" gives 12), or 0.
int HouseNumberOf(const char* text);

// Reads every file into one input; false with a message in *error when a file
// cannot be read or is not OpenStreetMap data.
bool ReadOsm(const std::vector<std::string>& files, OsmInput* input, std::string* error);
// How the places of nodes are kept while reading: a sorted list of id and
// place, an array indexed by id (for inputs of a large part of the world),
// or chosen by the size of the input.
enum class OsmIndex { automatic, sparse, dense };

// The same from bytes in memory; format "osm" (XML), "pbf", "osm.bz2", ...
bool ReadOsmBuffer(const char* data, size_t size, const char* format, OsmInput* input, std::string* error,
                   OsmIndex index = OsmIndex::automatic);
