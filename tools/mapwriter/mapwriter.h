// The map writer: builds complete map files (".mlp") from plain records.
//
// Used by the map compiler and by every test that needs a map. The caller
// fills a MapWriter with records (streets, points, areas, railways, cities),
// place names and postal codes; BuildMapFile lays the records out in spatial
// blocks, numbers the nodes, resolves the links, writes the join index and
// the typed blocks, and gives the bytes of the file. The writer uses only the
// standard library, so it can run without the rest of the program.
//
// Quick start (a two-street map):
//
//   MapWriter w;
//   w.kind = 64; w.title = "Test Town";
//   int32_t a = AddStreet(w, "MAIN ST", 3, {{1000, 1000}, {1500, 1000}});
//   int32_t b = AddStreet(w, "ELM ST", 4, {{1500, 800}, {1500, 1200}});
//   Junction(w, a, 1, b, 0);          // A's end and B's start are one junction
//   w.records[a].points[0].address = AddressOfRanges(1, 2, 0, 0);
//   std::vector<uint8_t> bytes; std::string error;
//   bool ok = BuildMapFile(w, bytes, error);   // or WriteMapFile(w, path, error)
//
// Coordinates are absolute map units (x east, y north). Names are written as
// given (map names are stored in capitals: the caller upper-cases them); an
// empty name is written as "Z", the mark of an unnamed record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Address data on one street point: the house numbers at which the address
// stretches starting and ending here begin and end, for the two families
// (sides of the street). Four stored forms:
//   single: one 16-bit value n; family 1 reads it odd, family 0 even
//           (swapped when swapParity); same number for both roles
//   pair:   a value for family 1 and one for family 0 (parity adjusted the same way)
//   list:   up to 15 start and 15 end numbers (23 bits), each of either family
//   prefix: a prefix byte before one of the others (prefixed), or a prefix byte
//           alone meaning "no number" (form AddressNoNumber)
enum WriterAddressForm : uint8_t {
  AddressNone = 0,      // no address data on the point
  AddressSingle = 1,
  AddressPair = 2,
  AddressList = 3,
  AddressNoNumber = 4,  // a lone prefix byte (0xC0): data present, no number
};

struct WriterHouseNumber {
  uint8_t family;   // 1 or 0
  uint32_t number;  // 1 .. 0x7FFFFF
};

struct WriterAddress {
  uint8_t form = AddressNone;
  bool swapParity = false;  // single and pair: family 0 odd, family 1 even
  bool prefixed = false;    // write a 0xE0 prefix byte before the form
  uint16_t single = 0;      // single form
  uint16_t family1 = 0;     // pair form
  uint16_t family0 = 0;
  std::vector<WriterHouseNumber> starts;  // list form: numbers for the "start" role
  std::vector<WriterHouseNumber> ends;    // list form: numbers for the "end" role
};

// Builders for the four forms.
WriterAddress AddressOfSingle(uint16_t n, bool swapParity = false);
WriterAddress AddressOfPair(uint16_t family1, uint16_t family0, bool swapParity = false);
WriterAddress AddressOfList(std::vector<WriterHouseNumber> starts, std::vector<WriterHouseNumber> ends);
// Address ranges the usual way: the stretch that starts at this point begins
// with start1 / start0 on the two sides; the stretch that ends here ends with
// end1 / end0. Zero leaves a number out. Written in list form.
WriterAddress AddressOfRanges(uint32_t start1, uint32_t start0, uint32_t end1, uint32_t end0);

// ---------------------------------------------------------------------------
// Segment flags of a node (the stretch from this node to the next node).
enum : uint8_t {
  SegmentCrossMap = 0x80,     // set by the writer when the node has a join key
  SegmentRoundabout = 0x40,
  SegmentForwardOpen = 0x20,
  SegmentBackwardOpen = 0x10,
  SegmentTwoWay = 0x30,
  SegmentPenalised = 0x08,
  SegmentToll = 0x04,
};

// Link permission bits (byte 0 of a link).
enum : uint8_t {
  LinkForwardToForward = 0x80,   // arrived moving forward, continue forward on the target
  LinkForwardToBackward = 0x40,
  LinkBackwardToForward = 0x20,
  LinkBackwardToBackward = 0x10,
};

// A link from a node to a node of another (or the same) record of this map:
// records by their index in MapWriter::records, points by their index in it.
struct WriterLink {
  int32_t record;
  int32_t point;
  int16_t permissions = -1;  // -1: from the target's open directions (0xA0 / 0x50)
};

// One point of a record. A point becomes a long entry when it needs one
// (node, address data, places, last point, a large step); otherwise short.
struct WriterEntry {
  int32_t x = 0, y = 0;

  // Node data (streets). The first and the last point of a street are always nodes.
  bool node = false;
  int16_t segmentFlags = -1;    // -1: SegmentTwoWay (0 on a street's last node)
  int16_t roadClass = -1;       // -1: the record's detail class
  bool delay = false;
  int32_t nodeNumber = -1;      // >= 0: stated explicitly; later nodes of the record follow it
  bool stateNumber = false;     // state the (automatic) number even when not required
  int32_t segmentLength = -1;   // map units to the next node; -1: measured along the points
  int64_t junction = -1;        // points with equal junction ids link each other (and become nodes)
  std::vector<WriterLink> links;  // explicit links, after the junction links
  bool hasJoinKey = false;      // a node shared with a neighbouring map: crossMap and join index
  uint64_t joinKey = 0;         // see JoinKeyAt

  WriterAddress address;
  std::vector<uint16_t> places;  // place indices (13 bits) of the stretch from here, at most 7

  uint8_t width = 0;            // force the coordinate width 1..3 (long form); 0 automatic
  bool forceLong = false;       // long form even when short would do

  WriterEntry() = default;
  WriterEntry(int32_t x_, int32_t y_) : x(x_), y(y_) {}
};

// Record kinds.
enum : uint8_t {
  KindRailway = 1,
  KindPoint = 2,
  KindWater = 3,
  KindFacility = 4,
  KindPark = 5,
  KindCity = 6,
  KindStreet = 8,
};

struct WriterRecord {
  uint8_t kind = KindStreet;
  uint8_t detailClass = 3;       // 0..7, lower is more important (road class of a street)
  uint8_t classBits = 0;         // bits 3-7 of byte 10 (the kind owner's bits)
  std::string name;              // parts separated by "|"; places: "CATEGORY|NAME|ADDRESS"
  std::vector<WriterEntry> points;
  std::string beforeName;        // bytes between the points and the name (a Pinset's icon byte)
  std::string afterName;         // a second NUL-terminated text after the name (written when non-empty)
  int32_t block = 0;             // >= 1: the spatial block the record goes to (explicit layout)
};

struct WriterPostalCode {
  uint32_t code;
  int32_t minX, minY, maxX, maxY;
};

// A raw typed block (type code byte and body) added after the generated ones.
struct WriterTypedBlock {
  uint8_t code;
  std::vector<uint8_t> body;
};

struct MapWriter {
  // Header.
  uint16_t kind = 64;            // 8, 16, 32, 64 or 128 (Pinsets: BuildPinset)
  uint16_t version = 96;
  std::string title;             // at most 29 characters are kept
  bool boundsGiven = false;      // else the box of all points
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool joinDeduplication = false;  // header byte 106 (kinds 64, 128)
  uint8_t deviceMarker = 0;      // header byte 116 (non-zero: not for this device)
  int32_t highestNode = -1;      // H; -1: the highest number given out
  uint32_t created = 0;          // file header creation time (seconds since 1970, local)
  std::string fileName;          // file header name field (optional)

  std::vector<WriterRecord> records;
  std::vector<std::string> placeNames;  // "t" block names (place categories / towns)
  std::vector<WriterPostalCode> postalCodes;  // one "p" block
  std::vector<WriterTypedBlock> extraBlocks;

  // Layout. Automatic unless every record names its block: records are grouped
  // by detail class (the block's level is the lowest class in it), then split
  // along the longer side until a block holds at most blockBytes. Node links
  // reach 4096 blocks and 65535 bytes into a block; the writer refuses more.
  int32_t blockBytes = 16384;    // target size of an automatic spatial block (at most 65535)
  int32_t joinEntriesPerBlock = 4096;
  int32_t placeNamesPerBlock = 2000;
  int32_t earlyEnd = 0;          // kind 8 test maps: extra record offsets equal to the data size
};

// Where BuildMapFile put things (for tests and tools).
struct WrittenRecord {
  int32_t block = 0;                  // spatial block number (1..B)
  uint32_t fileOffset = 0;            // of the record's first byte
  uint32_t dataOffset = 0;            // from the start of the data area (record 1)
  std::vector<uint32_t> entryOffsets; // of each point entry, from the record's start
  std::vector<int32_t> nodeNumbers;   // per point: the node number, -1 for other points
};

struct WriterLayout {
  std::vector<WrittenRecord> records;  // parallel to MapWriter::records
  int32_t spatialBlocks = 0;           // B
  int32_t recordCount = 0;             // N
  int32_t highestNode = 0;             // H as written
  uint32_t dataStart = 0;              // file offset of record 1
  std::vector<uint32_t> blockOffsets;  // file offset of record k + 1 for block k (0 = directory)
};

// ---------------------------------------------------------------------------
// Adding records; each returns the record's index in MapWriter::records.
int32_t AddStreet(MapWriter& w, const std::string& name, int detailClass,
                        const std::vector<WriterEntry>& points);
int32_t AddRailway(MapWriter& w, const std::string& name, int detailClass,
                         const std::vector<WriterEntry>& points);
// A place (kind 2): the name text is "CATEGORY|NAME" and "|ADDRESS" when given.
int32_t AddPoint(MapWriter& w, int32_t x, int32_t y, const std::string& category,
                       const std::string& name, const std::string& address, int detailClass);
// An area (kinds 3, 4, 5) or a city (kind 6): every ring is closed and the
// rings follow each other in one point list, so that holes stay open.
int32_t AddArea(MapWriter& w, uint8_t kind, const std::string& name, int detailClass,
                      const std::vector<std::vector<WriterEntry>>& rings);
int32_t AddCity(MapWriter& w, const std::string& name, int detailClass,
                      const std::vector<std::vector<WriterEntry>>& rings);
// A place name ("t" blocks); returns its place index. The same name twice
// gives the first index.
int32_t AddPlaceName(MapWriter& w, const std::string& name);
void AddPostalCode(MapWriter& w, uint32_t code, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY);

// Makes point a of record ra and point b of record rb one junction: both become
// nodes and link each other (automatic permissions).
void Junction(MapWriter& w, int32_t ra, int32_t a, int32_t rb, int32_t b);

// The join key of a junction at (x, y): equal positions give equal keys in
// every map, and the key is never below the reader's search bound for x.
uint64_t JoinKeyAt(int32_t x, int32_t y);
// Marks a node as shared with neighbouring maps under the key of its position.
void ShareWithNeighbours(WriterEntry& e);

// ---------------------------------------------------------------------------
// Writing. False with a reason when the records cannot be written (a step too
// large for 3-byte coordinates, more than 14 links, a block over 65535 bytes,
// a link to a point that is not a node, ...).
bool BuildMapFile(const MapWriter& w, std::vector<uint8_t>& out, std::string& error,
                  WriterLayout* layout = nullptr);
// Writes the file through a temporary file renamed over the path.
bool WriteMapFile(const MapWriter& w, const std::string& path, std::string& error,
                  WriterLayout* layout = nullptr);

// ---------------------------------------------------------------------------
// Pinsets (landmark files, kind 4): pages of 1024 bytes of landmark records.
struct WriterLandmark {
  int32_t x = 0, y = 0;
  std::string text;        // "category|name|info1|info2|info3"
  std::string address;     // address text of the nearest street (may be empty)
  uint8_t detailClass = 3; // 3, or 1 for "show at all zoom levels"
  uint8_t icon = 0;        // 0: from the category
};

struct PinsetWriter {
  std::string baseName;          // file name without folder and extension
  uint32_t created = 0;
  bool boundsGiven = false;      // else the first landmark +- 0x3FFFFF
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::vector<WriterLandmark> landmarks;
};

// The bytes of one landmark record for a map with the given origin.
std::vector<uint8_t> LandmarkRecord(const WriterLandmark& l, int32_t mapMinX, int32_t mapMinY);
bool BuildPinset(const PinsetWriter& p, std::vector<uint8_t>& out, std::string& error);
