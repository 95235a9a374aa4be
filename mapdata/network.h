// Street records and their routing network: point entries (short and long),
// nodes with their stretch attributes, links, node numbers and route states,
// the join index shared with neighbouring maps, and the decode buffer.
//
// Every entry is read in place and checked against its map's data area; an
// entry that does not fit ends in Fatal(kFatalBadEntry).
#pragma once

#include <cstdint>

#include "core/mapstring.h"
#include "mapdata/mapfile.h"

// A reference to one point entry: its map and its byte position in the map's
// loaded data. Null (at == nullptr) means none.
struct EntryRef {
  MapFile* map;
  const uint8_t* at;

  bool IsNull() const { return at == nullptr; }
  explicit operator bool() const { return at != nullptr; }
};
inline bool operator==(const EntryRef& a, const EntryRef& b) { return a.map == b.map && a.at == b.at; }
inline bool operator!=(const EntryRef& a, const EntryRef& b) { return !(a == b); }
inline EntryRef NoEntry() { return EntryRef{nullptr, nullptr}; }

// Internal-error codes of the street network.
enum {
  kFatalNoNodeBefore = 8020,
  kFatalNoNumberedNode = 8035,
  kFatalTooManyLinks = 8055,
  kFatalLinksInNoMap = 8056,
  kFatalJoinMissing = 8065,
  kFatalTooManyJoins = 8070,
};

// Flag byte of a long entry.
enum : uint8_t {
  EntryLong = 0x80,
  EntryHasPlaces = 0x40,
  EntryLast = 0x20,
  EntryHasAddress = 0x10,
  EntryNode = 0x08,
  EntryNumbered = 0x04,
  EntryWidthMask = 0x03,
};

// segmentFlags of a node.
enum : uint8_t {
  StretchCrossMap = 0x80,
  StretchRoundabout = 0x40,
  StretchForwardOpen = 0x20,
  StretchBackwardOpen = 0x10,
  StretchPenalised = 0x08,
  StretchToll = 0x04,
};

// A node's extension, decoded.
struct NetworkNode {
  uint8_t segmentFlags;
  uint8_t linkCount;     // 0..15 as stored
  bool delay;
  uint8_t roadClass;     // 0..7
  bool hasNumber;
  uint32_t nodeNumber;   // when hasNumber
  uint16_t storedLength;
  const uint8_t* links;  // linkCount x 4 bytes
};

// One stored link, decoded.
struct NetworkLink {
  uint8_t permissions;   // byte 0 bits 4-7
  uint16_t block;        // 12 bits: the target lies in block table entry block + 1
  uint16_t offset;
};
NetworkLink ReadNetworkLink(const uint8_t* p);

// Everything about one entry, decoded and checked.
struct EntryInfo {
  bool isLong;
  uint8_t flags;          // flag byte (0 for a short entry)
  uint8_t length;         // bytes to the next entry (3 for short)
  uint8_t back;           // back distance
  int32_t dx, dy;
  bool isNode;
  NetworkNode node;       // when isNode
  const uint8_t* address; // address data (flag bit 4), else null
  const uint8_t* addressEnd;  // end of the bytes the address data may use
  uint8_t placeCount;     // trailing values
  const uint8_t* places;  // placeCount x 2 bytes
};
// Decodes the entry at p, which must lie with its whole length before `end`;
// Fatal(kFatalBadEntry) otherwise.
void DecodeEntry(const uint8_t* p, const uint8_t* end, EntryInfo& info);
EntryInfo EntryInfoOf(EntryRef e);

// Walking.
EntryRef NextEntry(EntryRef e);
EntryRef PrevEntry(EntryRef e);
bool IsNode(EntryRef e);
EntryRef NextNode(EntryRef e);
EntryRef PrevNode(EntryRef e);
EntryRef NodeAtOrBefore(MapFile* map, const uint8_t* record, int32_t i);  // Fatal 8020 when none
EntryRef EntryAt(MapFile* map, const uint8_t* record, int32_t i);         // none past the last
EntryRef FirstEntry(MapFile* map, const uint8_t* record);
// The same with the map found by the map set (MapOfAddress); Fatal 8056 when
// the record lies in no open map.
EntryRef NodeAtOrBefore(const uint8_t* record, int32_t i);
EntryRef EntryAt(const uint8_t* record, int32_t i);
int32_t EntryIndex(EntryRef e);
const uint8_t* RecordOf(EntryRef e);   // the first entry minus 16
int32_t NodeCount(MapFile* map, const uint8_t* record);

// Positions.
MapPoint Position(EntryRef e);
MapPoint Offset(EntryRef a, EntryRef b);  // position of b minus position of a (one record)

// Nodes.
NetworkNode NodeOf(EntryRef node);
int32_t SegmentLength(EntryRef node);
uint8_t SegmentFlags(EntryRef node);
uint8_t RoadClass(EntryRef node);
bool HasDelay(EntryRef node);
bool ForwardOpen(EntryRef node);
bool BackwardOpenInto(EntryRef node);
bool ForwardOpenInto(EntryRef node);
bool BackwardOpenFrom(EntryRef node);
int32_t NodeNumber(EntryRef node);
inline int32_t RouteState(EntryRef node, int32_t direction) { return 2 * NodeNumber(node) + direction; }
// Decodes a stored length: up to 32767 as it stands, else (v & 0x7FFF) x 32.
inline int32_t DecodeSegmentLength(uint16_t v) { return v <= 32767 ? v : int32_t(v & 0x7FFF) * 32; }

// The node's own links, then its cross-map joins (de-duplicated as described
// in the map set). Up to 14 targets; returns the count.
enum { kMaxLinks = 14 };
int32_t DecodeLinks(EntryRef node, EntryRef* targets, uint8_t* permissions);

// The join index ("u" blocks): a node's search lower bound and its own key.
uint64_t JoinSearchKey(int32_t x);
// The key of a crossMap node in its own map's index (Fatal 8065 when missing).
uint64_t JoinKeyOf(EntryRef node);
// Every entry of a map's join index in order (key and node); false from the
// visitor stops the walk. The entry count is returned.
typedef bool (*JoinVisitor)(uint64_t key, EntryRef node, void* context);
int32_t WalkJoinIndex(MapFile* map, JoinVisitor visit, void* context);

// Places and address data of an entry.
int32_t EntryPlaces(EntryRef e, uint16_t* places, int32_t max);  // at most max values

// Address numbers of a street point with address data: role 0 "start" (the
// stretch beginning here starts with it), 1 "end"; family 1 or 0 (the two
// sides); k from 0. -1 when the point has no such number. A stored 0 is an
// inconsistent map: Fatal(kFatalBadAddress).
enum { kFatalBadAddress = 8016 };
int32_t AddressNumber(EntryRef point, int32_t role, int32_t family, int32_t k);
int32_t AddressNumberIn(const uint8_t* data, const uint8_t* end, int32_t role, int32_t family, int32_t k);

// ---------------------------------------------------------------------------
// The decode buffer: positions of all entries of the last record decoded.
struct DecodeBuffer {
  MapPoint* points;
  int32_t capacity;
  const uint8_t* record;  // the record whose points are held, or null
  int32_t count;
  bool mapPositions;      // true: map positions; false: screen positions (renderer)
};
extern DecodeBuffer decodeBuffer;

// Grows the buffer to hold n points (contents kept).
void GrowDecodeBuffer(int32_t n);
// The map positions of a record's entries (count in *count); returned
// unchanged when the buffer already holds them.
const MapPoint* DecodeRecordPoints(MapFile* map, const uint8_t* record, int32_t* count);
const MapPoint* DecodeRecordPoints(const uint8_t* record, int32_t* count);
// Frees the buffer and forgets its contents.
void FreeDecodeBuffer();
