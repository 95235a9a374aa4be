// The map writer: records in, map file bytes out (see mapwriter.h).
#include "tools/mapwriter/mapwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

// BuildMapFile and BuildPinset both put this at the start of the map header.
const uint32_t headerMagic = 0x003CB9C4;
const int headerSize = 271;
// The file starts with this many bytes, then 8 bytes for each container record and 2 more; the map
// header of headerSize bytes follows. Both builders compute their offsets from this sum.
const int fileHeaderSize = 78;

// The Put functions overwrite bytes that must already exist, high byte first, and drop the bits
// that don't fit. The Add functions below append in the same byte order.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 8);
  v[at + 1] = uint8_t(x);
}
void Put24(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 16);
  v[at + 1] = uint8_t(x >> 8);
  v[at + 2] = uint8_t(x);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 24);
  v[at + 1] = uint8_t(x >> 16);
  v[at + 2] = uint8_t(x >> 8);
  v[at + 3] = uint8_t(x);
}
void Add8(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); }
void Add16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void Add24(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void Add32(std::vector<uint8_t>& v, uint32_t x) {
  Add16(v, x >> 16);
  Add16(v, x & 0xFFFF);
}
void AddText(std::vector<uint8_t>& v, const std::string& s) {
  v.insert(v.end(), s.begin(), s.end());
  v.push_back(0);
}
// Cuts the text at maxChars and then writes a terminator, so the field needs maxChars + 1 bytes.
void PutText(std::vector<uint8_t>& v, size_t at, const std::string& s, size_t maxChars) {
  size_t n = std::min(s.size(), maxChars);
  memcpy(&v[at], s.data(), n);
  v[at + n] = 0;
}

// Width in bytes needed for a coordinate step; 0 when it does not fit.
int WidthFor(int64_t d) {
  // The ranges are those of signed numbers, so 127 and -128 take one byte while 128 takes two.
  if (d >= -128 && d <= 127) return 1;
  if (d >= -32768 && d <= 32767) return 2;
  if (d >= -8388608 && d <= 8388607) return 3;
  return 0;
}

// Steps are stored as unsigned numbers with half the range added: -5 becomes 123 in one byte and
// 32763 in two. The width must be at least what WidthFor gives, or the high bits are lost.
void AddDelta(std::vector<uint8_t>& v, int64_t d, int w) {
  if (w == 1) {
    Add8(v, uint32_t(d + 128));
  } else if (w == 2) {
    uint32_t u = uint32_t(d + 32768);
    Add16(v, u);
  } else {
    uint32_t u = uint32_t(d + 8388608);
    Add24(v, u);
  }
}

int32_t Hypot(int64_t dx, int64_t dy) {
  return int32_t(std::llround(std::sqrt(double(dx) * double(dx) + double(dy) * double(dy))));
}

// Lengths up to 32767 are stored as they are. Longer ones are rounded to units of 32 and marked
// with the top bit: 40000 gives 1250, stored as 0x84E2. Anything beyond 32767 units is held at
// that limit, and a negative length becomes 0.
uint32_t StoredLength(int64_t len) {
  if (len < 0) len = 0;
  if (len <= 32767) return uint32_t(len);
  int64_t v = (len + 16) / 32;
  if (v > 0x7FFF) v = 0x7FFF;
  return 0x8000u | uint32_t(v);
}

// The top bits of the first byte tell the form. AddressNone writes nothing, which has to agree
// with the address bit in the entry's flag byte. Run CheckAddress first, since numbers of a list
// are masked to 23 bits here without a warning.
void AddAddress(std::vector<uint8_t>& v, const WriterAddress& a) {
  if (a.form == AddressNone) return;
  if (a.form == AddressNoNumber) {
    Add8(v, 0xC0);
    return;
  }
  if (a.prefixed) Add8(v, 0xE0);
  uint8_t parity = a.swapParity ? 0x20 : 0;
  if (a.form == AddressSingle) {
    Add8(v, 0x00 | parity);
    Add16(v, a.single);
  } else if (a.form == AddressPair) {
    Add8(v, 0x40 | parity);
    Add16(v, a.family1);
    Add16(v, a.family0);
  } else {
    Add8(v, 0x80);
    // Two counts share the byte: 2 starts and 1 end give 0x21. That is why CheckAddress allows no
    // more than 15 of each.
    Add8(v, uint32_t(a.starts.size() << 4) | uint32_t(a.ends.size()));
    // The family goes into the top bit of the 24: number 101 of family 1 is stored as 0x800065.
    for (const WriterHouseNumber& h : a.starts) Add24(v, (h.number & 0x7FFFFF) | (h.family ? 0x800000u : 0));
    for (const WriterHouseNumber& h : a.ends) Add24(v, (h.number & 0x7FFFFF) | (h.family ? 0x800000u : 0));
  }
}

// Refuses the number 0 in each form that carries numbers, and list numbers or counts too big for
// their fields in AddAddress. The forms without numbers pass.
bool CheckAddress(const WriterAddress& a, std::string& error) {
  if (a.form == AddressSingle && a.single == 0) { error = "single address number 0"; return false; }
  if (a.form == AddressPair && (a.family1 == 0 || a.family0 == 0)) { error = "pair address number 0"; return false; }
  if (a.form == AddressList) {
    if (a.starts.size() > 15 || a.ends.size() > 15) { error = "more than 15 address numbers of one role"; return false; }
    for (const auto* list : {&a.starts, &a.ends})
      for (const WriterHouseNumber& h : *list)
        if (h.number == 0 || h.number > 0x7FFFFF) { error = "address number out of range"; return false; }
  }
  return true;
}

// One point entry's resolved node data.
struct NodeInfo {
  bool node = false;
  uint8_t segmentFlags = 0;
  uint8_t roadClass = 0;
  // Stays -1 for a plain point, and is copied as -1 into the layout's nodeNumbers.
  int32_t number = -1;
  // True when the number is written into the entry. Otherwise it is one more than that of the node
  // before it in the record.
  bool stated = false;
  uint32_t storedLength = 0;
  struct Link {
    int32_t record, point;
    // Negative means that the permissions are worked out from the target when the entry is
    // encoded; 16 bits hold this besides the values 0 to 255.
    int16_t permissions;
  };
  std::vector<Link> links;
};

// A link whose four bytes are still zero in the encoded record. The target's block and offset are
// known only after all records are placed, so the bytes are filled in then. Here at counts from
// the start of the record, not of the block.
struct LinkPatch {
  uint32_t at;  // byte in the record
  int32_t record, point;
  uint8_t permissions;
};

struct Encoded {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> entryOffsets;
  std::vector<LinkPatch> patches;
  int64_t minX, minY, maxX, maxY;  // point box in map units
  // Cells are 256 map units wide and counted from the map's minimum corner. The maximum is one
  // past the last cell touched.
  int32_t boxMinX, boxMinY, boxMaxX, boxMaxY;  // cells
};

struct JoinItem {
  uint64_t key;
  int32_t record, point;
};

}  // namespace

// ---------------------------------------------------------------------------

WriterAddress AddressOfSingle(uint16_t n, bool swapParity) {
  WriterAddress a;
  a.form = AddressSingle;
  a.single = n;
  a.swapParity = swapParity;
  return a;
}

WriterAddress AddressOfPair(uint16_t family1, uint16_t family0, bool swapParity) {
  WriterAddress a;
  a.form = AddressPair;
  a.family1 = family1;
  a.family0 = family0;
  a.swapParity = swapParity;
  return a;
}

WriterAddress AddressOfList(std::vector<WriterHouseNumber> starts, std::vector<WriterHouseNumber> ends) {
  WriterAddress a;
  a.form = AddressList;
  a.starts = std::move(starts);
  a.ends = std::move(ends);
  return a;
}

// A zero stands for an absent number. The values 101, 0, 199, 198 give the start 101 of family 1
// and the ends 199 of family 1 and 198 of family 0; four zeros give the "no number" form and not
// an empty list.
WriterAddress AddressOfRanges(uint32_t start1, uint32_t start0, uint32_t end1, uint32_t end0) {
  std::vector<WriterHouseNumber> s, e;
  if (start1) s.push_back({1, start1});
  if (start0) s.push_back({0, start0});
  if (end1) e.push_back({1, end1});
  if (end0) e.push_back({0, end0});
  if (s.empty() && e.empty()) {
    WriterAddress a;
    a.form = AddressNoNumber;
    return a;
  }
  return AddressOfList(std::move(s), std::move(e));
}

// Returns the record's index in w.records, which links and Junction use to name it. Adding more
// records doesn't change it, but reordering or erasing records would make the links point
// elsewhere.
static int32_t AddRecord(MapWriter& w, uint8_t kind, const std::string& name, int detailClass,
                         const std::vector<WriterEntry>& points) {
  WriterRecord r;
  r.kind = kind;
  r.detailClass = uint8_t(detailClass & 7);
  r.name = name;
  r.points = points;
  w.records.push_back(std::move(r));
  return int32_t(w.records.size() - 1);
}

int32_t AddStreet(MapWriter& w, const std::string& name, int detailClass, const std::vector<WriterEntry>& points) {
  return AddRecord(w, KindStreet, name, detailClass, points);
}

int32_t AddRailway(MapWriter& w, const std::string& name, int detailClass, const std::vector<WriterEntry>& points) {
  return AddRecord(w, KindRailway, name, detailClass, points);
}

// The category, name and address travel in the record's name, joined by "|". Without an address
// the second "|" is left out too.
int32_t AddPoint(MapWriter& w, int32_t x, int32_t y, const std::string& category, const std::string& name,
                 const std::string& address, int detailClass) {
  std::string text = category + "|" + name;
  if (!address.empty()) text += "|" + address;
  return AddRecord(w, KindPoint, text, detailClass, {WriterEntry(x, y)});
}

// Joins the rings into one point list and closes each open ring by repeating its first point, so a
// square given by four points takes five entries. Point indices in later rings shift by the points
// added. If every ring is empty, the record has no points and BuildMapFile refuses it.
int32_t AddArea(MapWriter& w, uint8_t kind, const std::string& name, int detailClass,
                const std::vector<std::vector<WriterEntry>>& rings) {
  std::vector<WriterEntry> all;
  for (const auto& ring : rings) {
    if (ring.empty()) continue;
    all.insert(all.end(), ring.begin(), ring.end());
    if (ring.size() > 1 && (ring.front().x != ring.back().x || ring.front().y != ring.back().y))
      all.push_back(WriterEntry(ring.front().x, ring.front().y));
  }
  return AddRecord(w, kind, name, detailClass, all);
}

int32_t AddCity(MapWriter& w, const std::string& name, int detailClass,
                const std::vector<std::vector<WriterEntry>>& rings) {
  return AddArea(w, KindCity, name, detailClass, rings);
}

// Returns the index of an equal name if there is one, so a name is stored once and earlier indices
// keep their meaning.
int32_t AddPlaceName(MapWriter& w, const std::string& name) {
  for (size_t i = 0; i < w.placeNames.size(); i++)
    if (w.placeNames[i] == name) return int32_t(i);
  w.placeNames.push_back(name);
  return int32_t(w.placeNames.size() - 1);
}

void AddPostalCode(MapWriter& w, uint32_t code, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
  w.postalCodes.push_back({code, minX, minY, maxX, maxY});
}

// Links two points both ways and makes both nodes; the -1 leaves the permissions to BuildMapFile.
// The records and points must exist already, as the indices are used unchecked. A second call for
// the same pair adds a second pair of links.
void Junction(MapWriter& w, int32_t ra, int32_t a, int32_t rb, int32_t b) {
  WriterEntry& ea = w.records[ra].points[a];
  WriterEntry& eb = w.records[rb].points[b];
  ea.node = true;
  eb.node = true;
  ea.links.push_back({rb, b, -1});
  eb.links.push_back({ra, a, -1});
}

// The key depends on the coordinates alone, so two maps sharing a point get the same one.
uint64_t JoinKeyAt(int32_t x, int32_t y) {
  uint64_t ax = x < 0 ? uint64_t(-int64_t(x)) : uint64_t(x);
  // Flipping the top bit turns y into an unsigned number that keeps its order, and a negative x
  // adds 2^32. The result stays below 2^33, less than the factor below, so different points get
  // different keys while the product fits 64 bits. For x = 1, y = 0 the key is 11748665600 +
  // 2147483648 = 13896149248.
  uint64_t low = uint64_t(uint32_t(y) ^ 0x80000000u) + (x < 0 ? (uint64_t(1) << 32) : 0);
  return ax * 11748665600ull + low;
}

// Call this after x and y have their final values, because the key is computed once and isn't
// updated.
void ShareWithNeighbours(WriterEntry& e) {
  e.node = true;
  e.hasJoinKey = true;
  e.joinKey = JoinKeyAt(e.x, e.y);
}

// ---------------------------------------------------------------------------

bool BuildMapFile(const MapWriter& w, std::vector<uint8_t>& out, std::string& error, WriterLayout* layoutOut) {
  // Works in passes, each needing the one before: resolve the nodes, encode the records with empty
  // links, spread them over blocks, fill in the links, then write the container. Use out only when
  // the result is true, as a late failure can leave bytes in it; layoutOut is set on success
  // alone.
  out.clear();
  const size_t nRecords = w.records.size();
  if (w.kind != 8 && w.kind != 16 && w.kind != 32 && w.kind != 64 && w.kind != 128) {
    error = "map kind must be 8, 16, 32, 64 or 128";
    return false;
  }
  if (w.blockBytes < 64 || w.blockBytes > 65535) {
    error = "block size must lie between 64 and 65535";
    return false;
  }

  // Bounds.
  int64_t minX = w.minX, minY = w.minY, maxX = w.maxX, maxY = w.maxY;
  // Bounds that weren't given are taken from the points of all records. Without records the
  // writer's own values stay.
  if (!w.boundsGiven) {
    bool any = false;
    for (const WriterRecord& r : w.records)
      for (const WriterEntry& e : r.points) {
        if (!any) {
          minX = maxX = e.x;
          minY = maxY = e.y;
          any = true;
        }
        minX = std::min<int64_t>(minX, e.x);
        minY = std::min<int64_t>(minY, e.y);
        maxX = std::max<int64_t>(maxX, e.x);
        maxY = std::max<int64_t>(maxY, e.y);
      }
  }
  // The largest extent allowed is 16776959 units: shifted right by 8 it is 65534, and the 1 added
  // to a box's maximum makes 65535, the most 16 bits hold.
  if (maxX - minX >= 65535 * 256 || maxY - minY >= 65535 * 256) {
    error = "map too large for 16-bit cell boxes";
    return false;
  }

  // Resolve the nodes: flags, classes, junction links, numbers.
  std::vector<std::vector<NodeInfo>> nodes(nRecords);
  std::map<int64_t, std::vector<std::pair<int32_t, int32_t>>> junctions;
  for (size_t r = 0; r < nRecords; r++) {
    const WriterRecord& rec = w.records[r];
    // The encoder reads points[0] without asking, so an empty record has to end the build here.
    if (rec.points.empty()) {
      error = "record " + std::to_string(r) + " has no points";
      return false;
    }
    nodes[r].resize(rec.points.size());
    for (size_t i = 0; i < rec.points.size(); i++) {
      const WriterEntry& e = rec.points[i];
      // A point below the minimum would give a negative cell, which the unsigned box fields can't
      // hold.
      if (e.x < minX || e.x > maxX || e.y < minY || e.y > maxY) {
        error = "record " + std::to_string(r) + " has a point outside the map bounds";
        return false;
      }
      NodeInfo& n = nodes[r][i];
      bool last = i + 1 == rec.points.size();
      // A join key, a junction number or a link makes a point a node even if it isn't marked as
      // one, and a street's first and last points are nodes in any case.
      n.node = e.node || e.hasJoinKey || e.junction >= 0 || !e.links.empty() ||
               (rec.kind == KindStreet && (i == 0 || last));
      if (e.junction >= 0) junctions[e.junction].push_back({int32_t(r), int32_t(i)});
    }
  }
  for (auto& [id, members] : junctions) {
    (void)id;
    // Links each member of a junction to all the others: three members get two links each, six in
    // total. These come ahead of the links stated on the entries, which are appended later.
    for (auto& m : members)
      for (auto& o : members)
        if (m != o) nodes[m.first][m.second].links.push_back({o.first, o.second, -1});
  }
  // Without stated numbers, nodes are counted through the records in order. A record with three
  // nodes gets 0, 1 and 2 and writes just the 0; the next record starts at 3. A number given by an
  // entry restarts the count from there, and using one twice is an error.
  int32_t nextNumber = 0;
  int32_t highest = -1;
  std::set<int32_t> numbersUsed;
  for (size_t r = 0; r < nRecords; r++) {
    const WriterRecord& rec = w.records[r];
    int32_t current = -1;
    bool first = true;
    for (size_t i = 0; i < rec.points.size(); i++) {
      NodeInfo& n = nodes[r][i];
      if (!n.node) continue;
      const WriterEntry& e = rec.points[i];
      // A node's flags and length describe the stretch that follows it. A street's last node has
      // none, so its flags default to 0 and its computed length to 0.
      bool isLastNode = true;
      for (size_t j = i + 1; j < rec.points.size(); j++)
        if (nodes[r][j].node) { isLastNode = false; break; }
      int32_t flags = e.segmentFlags >= 0 ? e.segmentFlags : (isLastNode && rec.kind == KindStreet ? 0 : SegmentTwoWay);
      if (e.hasJoinKey) flags |= SegmentCrossMap;
      n.segmentFlags = uint8_t(flags);
      // Three bits, since the class shares its byte with the delay bit and the link count.
      n.roadClass = uint8_t((e.roadClass >= 0 ? e.roadClass : rec.detailClass) & 7);
      if (e.nodeNumber >= 0) {
        current = e.nodeNumber;
        n.stated = true;
      } else if (first) {
        current = nextNumber;
        n.stated = true;
      } else {
        current++;
        n.stated = e.stateNumber;
      }
      // The entry has three bytes for the number.
      if (current > 0xFFFFFF) {
        error = "node number above 24 bits";
        return false;
      }
      if (!numbersUsed.insert(current).second) {
        error = "node number " + std::to_string(current) + " given twice";
        return false;
      }
      n.number = current;
      highest = std::max(highest, current);
      nextNumber = std::max(nextNumber, current + 1);
      first = false;
      for (const WriterLink& l : e.links) n.links.push_back({l.record, l.point, l.permissions});
      if (n.links.size() > 14) {
        error = "a node with more than 14 links";
        return false;
      }
      // Stretch length: along the points to the next node.
      if (e.segmentLength >= 0) {
        n.storedLength = StoredLength(e.segmentLength);
      } else {
        int64_t len = 0;
        // Adds up the distances along plain points until the next node: from (0,0) over (300,400)
        // to a node at (300,500) gives 500 + 100 = 600.
        for (size_t j = i + 1; j < rec.points.size(); j++) {
          len += Hypot(int64_t(rec.points[j].x) - rec.points[j - 1].x, int64_t(rec.points[j].y) - rec.points[j - 1].y);
          if (nodes[r][j].node) break;
        }
        n.storedLength = isLastNode ? 0 : StoredLength(len);
      }
    }
  }
  // Has to wait until all nodes are resolved, because a link may lead to a later record. The
  // encoder and nodeRef index by these values without testing them again.
  for (size_t r = 0; r < nRecords; r++)
    for (NodeInfo& n : nodes[r])
      for (NodeInfo::Link& l : n.links) {
        if (l.record < 0 || size_t(l.record) >= nRecords || l.point < 0 ||
            size_t(l.point) >= w.records[l.record].points.size() || !nodes[l.record][l.point].node) {
          error = "a link to a point that is not a node";
          return false;
        }
      }

  // Encode every record.
  std::vector<Encoded> enc(nRecords);
  std::vector<JoinItem> joins;
  for (size_t r = 0; r < nRecords; r++) {
    const WriterRecord& rec = w.records[r];
    Encoded& E = enc[r];
    std::vector<uint8_t>& b = E.bytes;
    // Room for the record's header, filled in at the end when the length, box and name position
    // are known.
    b.assign(16, 0);
    E.minX = E.maxX = rec.points[0].x;
    E.minY = E.maxY = rec.points[0].y;
    // The first step of each record is counted from the map's minimum corner and later ones from
    // the point before, so changing the bounds changes the bytes of every record.
    int64_t px = minX, py = minY;
    // Each entry stores the length of the one before it, so the start of the previous entry can be
    // found. The first entry stores 0.
    uint32_t previousLength = 0;
    for (size_t i = 0; i < rec.points.size(); i++) {
      const WriterEntry& e = rec.points[i];
      const NodeInfo& n = nodes[r][i];
      E.minX = std::min<int64_t>(E.minX, e.x);
      E.minY = std::min<int64_t>(E.minY, e.y);
      E.maxX = std::max<int64_t>(E.maxX, e.x);
      E.maxY = std::max<int64_t>(E.maxY, e.y);
      int64_t dx = e.x - px, dy = e.y - py;
      px = e.x;
      py = e.y;
      bool last = i + 1 == rec.points.size();
      if (!CheckAddress(e.address, error)) return false;
      if (e.places.size() > 7) {
        error = "more than 7 place indices on one point";
        return false;
      }
      uint32_t start = uint32_t(b.size());
      E.entryOffsets.push_back(start);
      // The short form is three bytes and has no flags, so it serves plain points with small
      // steps. It starts with the previous length, which must stay below 128 because a set top bit
      // marks the long form. The last point is long because its end mark is a flag.
      bool shortForm = !n.node && e.address.form == AddressNone && e.places.empty() && !last && e.width == 0 &&
                       !e.forceLong && dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127 && previousLength <= 127;
      if (shortForm) {
        Add8(b, i == 0 ? 0 : previousLength);
        Add8(b, uint32_t(dx + 128));
        Add8(b, uint32_t(dy + 128));
        previousLength = 3;
        continue;
      }
      int wd = std::max(WidthFor(dx), WidthFor(dy));
      // Both steps are tested, as the maximum above hides a 0: a step that doesn't fit beside a
      // step of 5 would give width 1.
      if (WidthFor(dx) == 0 || WidthFor(dy) == 0) {
        error = "a step too large for 3-byte coordinates in record " + std::to_string(r);
        return false;
      }
      if (e.width > 3) {
        error = "coordinate width above 3";
        return false;
      }
      // An entry may ask for wider coordinates than it needs, but not for narrower ones.
      wd = std::max<int>(wd, e.width);
      // The low two bits hold the width and the others tell which parts follow. The first node of
      // a street with 2-byte steps, its number stated, no address and no places, gets 0x80 + 0x08
      // + 0x04 + 2 = 0x8E. The parts must be written in the order below to agree with the flags.
      uint8_t flag = 0x80 | uint8_t(wd);
      if (!e.places.empty()) flag |= 0x40;
      if (last) flag |= 0x20;
      if (e.address.form != AddressNone) flag |= 0x10;
      if (n.node) flag |= 0x08;
      if (n.node && n.stated) flag |= 0x04;
      Add8(b, flag);
      Add8(b, 0);  // length, below
      Add8(b, i == 0 ? 0 : previousLength);
      AddDelta(b, dx, wd);
      AddDelta(b, dy, wd);
      if (n.node) {
        Add8(b, n.segmentFlags);
        // The link count takes the high four bits, then come the delay bit and the class: 3 links
        // with a delay and class 2 give 0x3A.
        Add8(b, uint32_t(n.links.size() << 4) | (e.delay ? 0x08u : 0) | n.roadClass);
        if (n.stated) Add24(b, uint32_t(n.number));
        Add16(b, n.storedLength);
        for (const NodeInfo::Link& l : n.links) {
          uint8_t perm;
          if (l.permissions >= 0) {
            // The low four bits are dropped because they would run into the block number in the
            // finished link.
            perm = uint8_t(l.permissions) & 0xF0;
          } else {
            const NodeInfo& t = nodes[l.record][l.point];
            perm = 0;
            // Derives what the target street allows. The target's own flags cover the stretch
            // after it, which gives both turns into forward travel, 0xA0. The stretch before it
            // belongs to the previous node, which gives the turns into backward travel, 0x50. A
            // node in the middle of a street open both ways gets 0xF0, its first node 0xA0.
            if (t.segmentFlags & SegmentForwardOpen) perm |= 0xA0;
            for (int32_t j = l.point - 1; j >= 0; j--)
              if (nodes[l.record][j].node) {
                if (nodes[l.record][j].segmentFlags & SegmentBackwardOpen) perm |= 0x50;
                break;
              }
          }
          // Remembers the position before four zero bytes are added; those bytes already count in
          // the entry's length, so filling them later moves nothing.
          E.patches.push_back({uint32_t(b.size()), l.record, l.point, perm});
          Add32(b, 0);
        }
        if (e.hasJoinKey) joins.push_back({e.joinKey, int32_t(r), int32_t(i)});
      }
      AddAddress(b, e.address);
      for (size_t k = 0; k < e.places.size(); k++) {
        uint32_t v = e.places[k] & 0x1FFF;
        // An index has 13 bits, and the last one carries the count in its top three bits, hence
        // the limit of 7. The indices 5 and 9 are stored as 0x0005 and 0x4009.
        if (k + 1 == e.places.size()) v |= uint32_t(e.places.size()) << 13;
        Add16(b, v);
      }
      uint32_t len = uint32_t(b.size()) - start;
      if (len > 255) {
        error = "a point entry longer than 255 bytes";
        return false;
      }
      // Fills the byte left empty after the flags. It also becomes the previous length of the next
      // entry.
      b[start + 1] = uint8_t(len);
      previousLength = len;
    }
    uint32_t entriesEnd = uint32_t(b.size());
    b.insert(b.end(), rec.beforeName.begin(), rec.beforeName.end());
    uint32_t nameAt = uint32_t(b.size());
    // An empty name is stored as "Z".
    AddText(b, rec.name.empty() ? std::string("Z") : rec.name);
    if (!rec.afterName.empty()) AddText(b, rec.afterName);
    (void)entriesEnd;
    if (b.size() > 65535) {
      error = "record " + std::to_string(r) + " longer than 65535 bytes";
      return false;
    }
    // Points lying 600 to 700 units from the minimum both fall in cell 2, and the box becomes 2 to
    // 3. With the 1 added, even a single point has a box one cell wide.
    E.boxMinX = int32_t((E.minX - minX) >> 8);
    E.boxMinY = int32_t((E.minY - minY) >> 8);
    E.boxMaxX = int32_t(((E.maxX - minX) >> 8) + 1);
    E.boxMaxY = int32_t(((E.maxY - minY) >> 8) + 1);
    Put16(b, 0, uint32_t(b.size()));
    Put16(b, 2, uint32_t(E.boxMinX));
    Put16(b, 4, uint32_t(E.boxMinY));
    Put16(b, 6, uint32_t(E.boxMaxX));
    Put16(b, 8, uint32_t(E.boxMaxY));
    b[10] = uint8_t((rec.detailClass & 7) | (rec.classBits & 0xF8));
    b[11] = rec.kind;
    Put16(b, 12, uint32_t(rec.points.size()));
    // The name's position counts from byte 14 itself, so a name at byte 26 is stored as 12.
    Put16(b, 14, nameAt - 14);
  }

  // Spatial layout.
  std::vector<std::vector<int32_t>> blocks;
  bool anyExplicit = false, anyAuto = false;
  for (const WriterRecord& r : w.records) (r.block >= 1 ? anyExplicit : anyAuto) = true;
  // Stated and automatic placement can't be mixed, since automatic blocks are numbered in the
  // order they are made.
  if (anyExplicit && anyAuto) {
    error = "either every record names its block or none does";
    return false;
  }
  if (anyExplicit) {
    int32_t b = 0;
    for (const WriterRecord& r : w.records) b = std::max(b, r.block);
    // Sized by the highest block named. A number no record uses leaves an empty block, which still
    // gets its directory line.
    blocks.resize(b);
    for (size_t r = 0; r < nRecords; r++) blocks[w.records[r].block - 1].push_back(int32_t(r));
  } else {
    // Each detail class is split on its own, so a block made here holds records of one class and
    // the level in its directory line fits all of them.
    for (int c = 0; c < 8; c++) {
      std::vector<int32_t> group;
      for (size_t r = 0; r < nRecords; r++)
        if ((w.records[r].detailClass & 7) == c) group.push_back(int32_t(r));
      if (group.empty()) continue;
      // Split by the longer side at the byte median until a block fits.
      std::vector<std::vector<int32_t>> work{group};
      while (!work.empty()) {
        std::vector<int32_t> g = std::move(work.back());
        work.pop_back();
        size_t bytes = 0;
        for (int32_t r : g) bytes += enc[r].bytes.size();
        // A single record becomes a block even if it is larger than blockBytes, as it can't be
        // split further.
        if (g.size() == 1 || (bytes <= size_t(w.blockBytes) && g.size() <= 65535)) {
          blocks.push_back(std::move(g));
          continue;
        }
        int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
        for (int32_t r : g) {
          // The sum of both edges is twice the centre. It sorts just as the centre would and needs
          // no rounding.
          int64_t cx = enc[r].minX + enc[r].maxX, cy = enc[r].minY + enc[r].maxY;
          x0 = std::min(x0, cx); x1 = std::max(x1, cx);
          y0 = std::min(y0, cy); y1 = std::max(y1, cy);
        }
        bool byX = x1 - x0 >= y1 - y0;
        // The sort is stable so that records with equal centres keep their order and the same
        // input gives the same bytes.
        std::stable_sort(g.begin(), g.end(), [&](int32_t a, int32_t b) {
          return byX ? enc[a].minX + enc[a].maxX < enc[b].minX + enc[b].maxX
                     : enc[a].minY + enc[a].maxY < enc[b].minY + enc[b].maxY;
        });
        // Counts records into the lower part while they stay within half the bytes: sizes 100, 100
        // and 300 give a limit of 250 and k = 2. The loop leaves at least one record for the upper
        // part, and k = 1 covers a large first record, so both parts shrink and the splitting
        // ends.
        size_t half = 0, k = 0;
        while (k < g.size() - 1 && half + enc[g[k]].bytes.size() <= bytes / 2) half += enc[g[k++]].bytes.size();
        if (k == 0) k = 1;
        std::vector<int32_t> lo(g.begin(), g.begin() + k), hi(g.begin() + k, g.end());
        work.push_back(std::move(hi));  // lower half is taken first
        work.push_back(std::move(lo));
      }
    }
  }
  const int32_t B = int32_t(blocks.size());
  // The directory stores the number of blocks in 16 bits.
  if (B > 65534) {
    error = "too many spatial blocks";
    return false;
  }

  // Positions of the records inside their blocks.
  WriterLayout layout;
  layout.records.resize(nRecords);
  std::vector<std::vector<uint8_t>> blockBytes(B);
  for (int32_t k = 0; k < B; k++) {
    // Automatic blocks already keep to this limit; blocks named by the records may not.
    if (blocks[k].size() > 65535) {
      error = "more than 65535 records in a block";
      return false;
    }
    for (int32_t r : blocks[k]) {
      WrittenRecord& wr = layout.records[r];
      wr.block = k + 1;
      wr.dataOffset = uint32_t(blockBytes[k].size());  // block-relative for now
      wr.entryOffsets = enc[r].entryOffsets;
      for (const NodeInfo& n : nodes[r]) wr.nodeNumbers.push_back(n.node ? n.number : -1);
      blockBytes[k].insert(blockBytes[k].end(), enc[r].bytes.begin(), enc[r].bytes.end());
    }
  }
  // A node reference in the link layout: 12-bit block, 16-bit offset.
  auto nodeRef = [&](int32_t r, int32_t p, uint32_t& ref) -> bool {
    // Depends on dataOffset still counting from the block's start, so it has to run before the
    // container is written, where dataOffset is changed.
    const WrittenRecord& wr = layout.records[r];
    uint32_t o = wr.dataOffset + wr.entryOffsets[p];
    if (wr.block - 1 > 0xFFF || o > 0xFFFF) {
      error = "a node beyond the reach of a link (block " + std::to_string(wr.block) + ", offset " + std::to_string(o) + ")";
      return false;
    }
    ref = (uint32_t(wr.block - 1) << 16) | o;
    return true;
  };
  for (int32_t k = 0; k < B; k++)
    for (int32_t r : blocks[k])
      for (const LinkPatch& lp : enc[r].patches) {
        uint32_t ref;
        if (!nodeRef(lp.record, lp.point, ref)) return false;
        // Adds the permissions in the top four bits, which the reference leaves free. Offset
        // 0x0120 in block 3 with permissions 0xA0 becomes 0xA0020120, as the block is stored
        // counted from 0.
        Put32(blockBytes[k], layout.records[r].dataOffset + lp.at, ref | (uint32_t(lp.permissions) << 24));
      }

  // Typed blocks.
  std::vector<std::vector<uint8_t>> typed;
  // The step is at least 1, so a block size of 0 or less can't stall the loop. Names keep their
  // order across blocks, which keeps the indices from AddPlaceName valid.
  for (size_t i = 0; i < w.placeNames.size(); i += size_t(std::max(1, w.placeNamesPerBlock))) {
    size_t n = std::min(w.placeNames.size() - i, size_t(std::max(1, w.placeNamesPerBlock)));
    std::vector<uint8_t> t;
    Add8(t, 't');
    Add16(t, uint32_t(n));
    for (size_t j = 0; j < n; j++) AddText(t, w.placeNames[i + j]);
    typed.push_back(std::move(t));
  }
  if (!w.postalCodes.empty()) {
    std::vector<WriterPostalCode> codes = w.postalCodes;
    // Sorts a copy, as the writer is const. Equal codes keep the order in which they were added.
    std::stable_sort(codes.begin(), codes.end(), [](const WriterPostalCode& a, const WriterPostalCode& b) { return a.code < b.code; });
    std::vector<uint8_t> p;
    Add8(p, 'p');
    Add32(p, uint32_t(codes.size()));
    for (const WriterPostalCode& c : codes) {
      Add32(p, c.code);
      Add32(p, uint32_t(c.minX));
      Add32(p, uint32_t(c.minY));
      Add32(p, uint32_t(c.maxX));
      Add32(p, uint32_t(c.maxY));
    }
    typed.push_back(std::move(p));
  }
  if (!joins.empty()) {
    std::vector<std::pair<uint64_t, uint32_t>> items;
    for (const JoinItem& j : joins) {
      uint32_t ref;
      if (!nodeRef(j.record, j.point, ref)) return false;
      items.push_back({j.key, ref});
    }
    // Orders by key and then by reference, over all joins before they are cut into blocks, so the
    // keys keep rising from one 'u' block to the next.
    std::stable_sort(items.begin(), items.end());
    // The upper limit comes from the 16-bit count at the start of each block.
    size_t per = size_t(std::clamp(w.joinEntriesPerBlock, 1, 65535));
    for (size_t i = 0; i < items.size(); i += per) {
      size_t n = std::min(per, items.size() - i);
      std::vector<uint8_t> u;
      Add8(u, 'u');
      Add16(u, uint32_t(n));
      for (size_t j = 0; j < n; j++) {
        // Twelve bytes for each join: the reference without permissions, then the key with its
        // high half first.
        Add32(u, items[i + j].second);
        Add32(u, uint32_t(items[i + j].first >> 32));
        Add32(u, uint32_t(items[i + j].first));
      }
      typed.push_back(std::move(u));
    }
  }
  for (const WriterTypedBlock& t : w.extraBlocks) {
    std::vector<uint8_t> x;
    Add8(x, t.code);
    x.insert(x.end(), t.body.begin(), t.body.end());
    typed.push_back(std::move(x));
  }

  // Directory.
  std::vector<uint8_t> dir;
  Add16(dir, uint32_t(B));
  for (int32_t k = 0; k < B; k++) {
    // The level becomes the lowest class in the block and the box covers all its records. A block
    // without records keeps level 7 and a box of zeros.
    int level = 7;
    int64_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    bool any = false;
    for (int32_t r : blocks[k]) {
      level = std::min(level, int(w.records[r].detailClass & 7));
      if (!any) {
        bx0 = enc[r].boxMinX; by0 = enc[r].boxMinY; bx1 = enc[r].boxMaxX; by1 = enc[r].boxMaxY;
        any = true;
      }
      bx0 = std::min<int64_t>(bx0, enc[r].boxMinX);
      by0 = std::min<int64_t>(by0, enc[r].boxMinY);
      bx1 = std::max<int64_t>(bx1, enc[r].boxMaxX);
      by1 = std::max<int64_t>(by1, enc[r].boxMaxY);
    }
    Add8(dir, uint32_t(level));
    Add8(dir, 0);
    Add16(dir, uint32_t(blocks[k].size()));
    Add16(dir, uint32_t(bx0));
    Add16(dir, uint32_t(by0));
    Add16(dir, uint32_t(bx1));
    Add16(dir, uint32_t(by1));
  }

  // The container.
  const int32_t N = 2 + B + int32_t(typed.size()) + std::max(0, w.earlyEnd);
  if (N > 65535) {
    error = "too many records for the container";
    return false;
  }
  // With five container records the header starts at 78 + 40 + 2 = 120 and the directory at 391.
  const uint32_t headerAt = fileHeaderSize + 8 * uint32_t(N) + 2;
  const uint32_t dataStart = headerAt + headerSize;
  // Zeroes everything up to the directory, so a header byte not set below is 0.
  out.assign(dataStart, 0);
  PutText(out, 0, w.fileName, 31);
  Put32(out, 36, w.created);
  Put32(out, 40, w.created);
  Put16(out, 76, uint32_t(N));
  std::vector<uint32_t> offsets;
  // The order of the offsets is the order of the container's records: header, directory, spatial
  // blocks, typed blocks. It has to agree with N and with the order in which bytes are appended.
  offsets.push_back(headerAt);
  offsets.push_back(dataStart);
  out.insert(out.end(), dir.begin(), dir.end());
  layout.blockOffsets.push_back(dataStart);
  for (int32_t k = 0; k < B; k++) {
    offsets.push_back(uint32_t(out.size()));
    layout.blockOffsets.push_back(uint32_t(out.size()));
    for (int32_t r : blocks[k]) {
      // Turns the block-relative position into a file offset and then into one counted from the
      // directory's start. The second line needs the first, and from here on nodeRef would give
      // wrong results.
      layout.records[r].fileOffset = uint32_t(out.size()) + layout.records[r].dataOffset;
      layout.records[r].dataOffset = layout.records[r].fileOffset - dataStart;
    }
    out.insert(out.end(), blockBytes[k].begin(), blockBytes[k].end());
  }
  for (const auto& t : typed) {
    offsets.push_back(uint32_t(out.size()));
    layout.blockOffsets.push_back(uint32_t(out.size()));
    out.insert(out.end(), t.begin(), t.end());
  }
  if (offsets.back() == out.size()) {
    error = "the last block is empty (a record at the end of the file is not allowed)";
    return false;
  }
  // These entries point to the end of the file and have no bytes of their own. They come after the
  // check above, which would otherwise refuse them.
  for (int32_t i = 0; i < w.earlyEnd; i++) offsets.push_back(uint32_t(out.size()));
  // Writes the first four bytes of each 8-byte entry; the other four stay 0.
  for (int32_t i = 0; i < N; i++) Put32(out, fileHeaderSize + 8 * size_t(i), offsets[i]);

  // Map header (record 0).
  Put32(out, headerAt + 0, headerMagic);
  Put16(out, headerAt + 4, w.version);
  Put32(out, headerAt + 6, uint32_t(int32_t(minX)));
  Put32(out, headerAt + 10, uint32_t(int32_t(minY)));
  Put32(out, headerAt + 14, uint32_t(int32_t(maxX)));
  Put32(out, headerAt + 18, uint32_t(int32_t(maxY)));
  PutText(out, headerAt + 30, w.title, 29);
  Put32(out, headerAt + 72, 1);
  // Each kind has its own byte in the header; kind 16 is the one that sets none.
  if (w.kind == 32) out[headerAt + 80] = 1;
  if (w.kind == 64) out[headerAt + 95] = 1;
  if (w.kind == 8) out[headerAt + 98] = 1;
  if (w.kind == 128) out[headerAt + 99] = 1;
  if (w.joinDeduplication) out[headerAt + 106] = 1;
  out[headerAt + 116] = w.deviceMarker;
  // A number given by the caller wins over the counted one. A map without nodes gets 0, as highest
  // is then still -1.
  int32_t H = w.highestNode >= 0 ? w.highestNode : std::max(highest, 0);
  Put32(out, headerAt + 120, uint32_t(H));

  layout.spatialBlocks = B;
  layout.recordCount = N;
  layout.highestNode = H;
  layout.dataStart = dataStart;
  if (layoutOut) *layoutOut = std::move(layout);
  return true;
}

// Writes to a temporary file first, so that path itself is touched just by the rename, once all
// bytes are written. If anything fails after the temporary file is created, that file is removed.
static bool WriteBytes(const std::vector<uint8_t>& bytes, const std::string& path, std::string& error) {
  std::string temp = path + ".tmp";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) {
    error = "cannot create " + temp;
    return false;
  }
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The call stands before "&& ok" so that it runs even after a failed write; in the next line
  // this makes sure the file is closed.
  ok = fflush(f) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    remove(temp.c_str());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Nothing reaches the disk if the build fails. The layout may be filled in even when the writing
// fails afterwards.
bool WriteMapFile(const MapWriter& w, const std::string& path, std::string& error, WriterLayout* layout) {
  std::vector<uint8_t> bytes;
  if (!BuildMapFile(w, bytes, error, layout)) return false;
  return WriteBytes(bytes, path, error);
}

// ---------------------------------------------------------------------------
// Pinsets.

std::vector<uint8_t> LandmarkRecord(const WriterLandmark& l, int32_t mapMinX, int32_t mapMinY) {
  // The fixed part is a 16-byte header, one 9-byte point entry and the icon byte; the two texts
  // follow from byte 26. An empty address still adds its terminator.
  std::vector<uint8_t> b(26, 0);
  uint32_t cx = uint32_t((int64_t(l.x) - mapMinX) >> 8), cy = uint32_t((int64_t(l.y) - mapMinY) >> 8);
  Put16(b, 2, cx);
  Put16(b, 4, cy);
  Put16(b, 6, cx);
  Put16(b, 8, cy);
  b[10] = uint8_t((l.detailClass & 7) | 0x28);
  b[11] = 2;
  Put16(b, 12, 1);
  // Counts from byte 14, as in BuildMapFile, so 12 leads to the text at byte 26. The dump looks
  // for this value before it reads the icon.
  Put16(b, 14, 12);
  // The long form flag for a last point with 3-byte steps, and no node, address or places: 0x80 +
  // 0x20 + 3. The entry is therefore 3 + 3 + 3 = 9 bytes long.
  b[16] = 0xA3;
  b[17] = 9;
  b[18] = 0;
  // The same offset as in AddDelta for width 3: a landmark 1000 units from the minimum is stored
  // as 0x8003E8.
  Put24(b, 19, uint32_t(int64_t(l.x) - mapMinX + 0x800000));
  Put24(b, 22, uint32_t(int64_t(l.y) - mapMinY + 0x800000));
  b[25] = l.icon;
  AddText(b, l.text);
  AddText(b, l.address);
  Put16(b, 0, uint32_t(b.size()));
  return b;
}

bool BuildPinset(const PinsetWriter& p, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  int64_t minX = p.minX, minY = p.minY, maxX = p.maxX, maxY = p.maxY;
  if (!p.boundsGiven) {
    if (p.landmarks.empty()) {
      error = "a Pinset without landmarks needs its bounds";
      return false;
    }
    // Centres the bounds on the first landmark. They span 8388606 units, just within the largest
    // 3-byte step, 8388607. Later landmarks must lie inside them, or the build fails.
    minX = int64_t(p.landmarks[0].x) - 0x3FFFFF;
    maxX = int64_t(p.landmarks[0].x) + 0x3FFFFF;
    minY = int64_t(p.landmarks[0].y) - 0x3FFFFF;
    maxY = int64_t(p.landmarks[0].y) + 0x3FFFFF;
  }
  // One 1024-byte block of landmarks with the values for its directory line. The level starts at 3
  // and can only go down, so a page of class 5 landmarks still has level 3.
  struct Page {
    std::vector<uint8_t> bytes;
    int count = 0, level = 3;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  std::vector<Page> pages;
  for (const WriterLandmark& l : p.landmarks) {
    if (l.x < minX || l.x > maxX || l.y < minY || l.y > maxY) {
      error = "a landmark outside the Pinset's bounds";
      return false;
    }
    std::vector<uint8_t> rec = LandmarkRecord(l, int32_t(minX), int32_t(minY));
    if (rec.size() > 1024) {
      error = "a landmark longer than a page";
      return false;
    }
    // Pages are filled in the order given, and a record is never split over two. The size check
    // above makes sure that a new page has room for it.
    if (pages.empty() || pages.back().bytes.size() + rec.size() > 1024) pages.push_back(Page());
    Page& pg = pages.back();
    int64_t cx = (l.x - minX) >> 8, cy = (l.y - minY) >> 8;
    // The first landmark sets the box, because the zeros of a new page would otherwise stretch it
    // to the map's corner.
    if (pg.count == 0) {
      pg.x0 = cx; pg.y0 = cy; pg.x1 = cx + 1; pg.y1 = cy + 1;
    }
    pg.x0 = std::min(pg.x0, cx); pg.y0 = std::min(pg.y0, cy);
    pg.x1 = std::max(pg.x1, cx + 1); pg.y1 = std::max(pg.y1, cy + 1);
    pg.level = std::min(pg.level, int(l.detailClass & 7));
    pg.count++;
    pg.bytes.insert(pg.bytes.end(), rec.begin(), rec.end());
  }
  const int32_t B = int32_t(pages.size());
  const int32_t N = B + 2;
  const uint32_t headerAt = fileHeaderSize + 8 * uint32_t(N) + 2;
  out.assign(headerAt + headerSize, 0);
  std::string title = "Pinset-" + p.baseName;
  PutText(out, 0, title, 31);
  Put32(out, 36, p.created);
  Put32(out, 40, p.created);
  memcpy(&out[62], "PPC", 4);
  Put16(out, 76, uint32_t(N));
  Put32(out, headerAt, headerMagic);
  Put16(out, headerAt + 4, 96);
  Put32(out, headerAt + 6, uint32_t(int32_t(minX)));
  Put32(out, headerAt + 10, uint32_t(int32_t(minY)));
  Put32(out, headerAt + 14, uint32_t(int32_t(maxX)));
  Put32(out, headerAt + 18, uint32_t(int32_t(maxY)));
  PutText(out, headerAt + 30, title, 29);
  Put32(out, headerAt + 72, 1);
  out[headerAt + 77] = 1;
  out[headerAt + 79] = 1;
  PutText(out, headerAt + 100, p.baseName, 9);
  memcpy(&out[headerAt + 246], "PPC", 4);
  Put32(out, fileHeaderSize, headerAt);
  // The directory starts where the file ends at this moment, so its offset must be taken before
  // the block count is appended.
  Put32(out, fileHeaderSize + 8, uint32_t(out.size()));
  Add16(out, uint32_t(B));
  for (const Page& pg : pages) {
    Add8(out, uint32_t(pg.level));
    Add8(out, 0);
    Add16(out, uint32_t(pg.count));
    Add16(out, uint32_t(pg.x0));
    Add16(out, uint32_t(pg.y0));
    Add16(out, uint32_t(pg.x1));
    Add16(out, uint32_t(pg.y1));
  }
  for (int32_t k = 0; k < B; k++) {
    // Entries 0 and 1 are the header and the directory, so page k goes into entry k + 2.
    Put32(out, fileHeaderSize + 8 * size_t(k + 2), uint32_t(out.size()));
    std::vector<uint8_t> page = pages[k].bytes;
    // Pads with zeros to the full 1024 bytes, so the pages follow each other at equal distances;
    // the record count in the directory tells where the records end.
    page.resize(1024, 0);
    out.insert(out.end(), page.begin(), page.end());
  }
  return true;
}
