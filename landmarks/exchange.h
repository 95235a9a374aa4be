// Landmarks to and from other programs: "Import Landmarks" reads GPX 1.1
// waypoints and CSV lines (name,lat,lon[,description] under a header line)
// into the Pinsets, "Export Landmarks" writes a Pinset as GPX 1.1.
//
// Outside text is UTF-8 (GPX always; CSV when it is valid UTF-8, else it is
// taken as the program's single-byte text); the program's texts are
// single-byte, characters it cannot hold become "?".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/mapstring.h"
#include "mapdata/mapfile.h"

// One landmark read from a file, before it goes into a Pinset.
struct ImportedPoint {
  int32_t x, y;       // map units
  MapString category, name, description;
  int32_t line;       // where it was read (1-based)
};

// What an import did.
struct ImportReport {
  int32_t taken = 0;
  int32_t outside = 0;     // outside every map
  int32_t noName = 0;      // without a name
  int32_t broken = 0;      // broken CSV lines or waypoints without a usable position
  int32_t noRoom = 0;      // no Pinset could take them
  int32_t firstBrokenLine = 0;
  MapString error;         // the file's fault that ended reading (XML error, no header), else empty
  bool cancelled = false;
};

// Reading files into points (no Pinset is touched). False when the file gave
// nothing usable at all and says why in report.error; points read before an
// XML error are kept.
bool ReadGpxPoints(const uint8_t* data, size_t size, std::vector<ImportedPoint>& points, ImportReport& report);
bool ReadCsvPoints(const uint8_t* data, size_t size, std::vector<ImportedPoint>& points, ImportReport& report);

// Whether a position lies in a street map of the catalogue (edges included).
bool InsideSomeMap(int32_t x, int32_t y);

// The points into the Pinsets (FindPinsetFor for each, under the busy box,
// cancellable), then every changed Pinset saved.
void AddImportedPoints(const std::vector<ImportedPoint>& points, ImportReport& report);

// A whole file: GPX when its name ends in ".gpx" or its text starts with
// "<", else CSV. False when the file cannot be read.
bool ImportLandmarksFile(const char* path, ImportReport& report);

// "Imported N landmarks" and the reasons for the others, one line each.
MapString ImportReportText(const ImportReport& report);

// The GPX 1.1 document of a Pinset's landmarks (UTF-8).
void PinsetGpx(const MapFile* map, TextBuffer& out);
// The same as CSV (UTF-8): name,lat,lon,description,category under a header.
void PinsetCsv(const MapFile* map, TextBuffer& out);
// Written whole (temporary file and rename) as CSV when the name ends in
// ".csv", else as GPX; false after the write message.
bool ExportLandmarks(const MapFile* map, const char* path);

// Degrees (1e-7 units) to map units and back.
int32_t MapXFromLon(int64_t lon7);
int32_t MapYFromLat(int64_t lat7);
int64_t Lon7FromMapX(int32_t x);
int64_t Lat7FromMapY(int32_t y);
