// Fuzz target: OpenStreetMap XML through the reader, the compiler and the
// map writer. Any input must end in a map or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mapbuild/compile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OsmInput in;
    std::string error;
    if (!ReadOsmBuffer(reinterpret_cast<const char*>(data), size, "osm", &in, &error)) return 0;
    BuildOptions options;
    options.title = "Fuzz";
    options.tileKm = (size & 1) ? 0.5 : 0;
    std::vector<MapWriter> maps;
    BuildReport report;
    if (!CompileMaps(in, options, &maps, &report, &error)) return 0;
    for (const MapWriter& w : maps) {
        std::vector<uint8_t> bytes;
        BuildMapFile(w, bytes, error);
    }
    return 0;
}
