// The reader's side of house numbers, for the compiler's own check: the map
// container, the street records' point entries and their address data, and
// the address search's interpolation, all bounds-checked against the bytes.
#include "tools/mapbuild/geocheck.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <climits>
#include <queue>
#include <unordered_map>

namespace {

uint32_t Be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

int32_t IntHypot(int64_t dx, int64_t dy) { return (int32_t)std::lround(std::sqrt((double)(dx * dx + dy * dy))); }

// One decoded point entry.
struct Entry {
    MbPoint pos;
    const uint8_t* address = nullptr;  // address data, or null
};

// Decodes the entries of the record at `rec`; false when they run outside it.
bool DecodeEntries(const CheckedMap& m, size_t rec, std::vector<Entry>* out) {
    out->clear();
    if (rec + 16 > m.size) return false;
    const uint8_t* r = m.bytes + rec;
    size_t len = Be16(r);
    if (len < 16 || rec + len > m.size) return false;
    size_t count = Be16(r + 12);
    size_t pos = 16;
    int64_t x = m.minX, y = m.minY;
    for (size_t i = 0; i < count; ++i) {
        if (pos + 3 > len) return false;
        const uint8_t* e = r + pos;
        Entry entry;
        if (!(e[0] & 0x80)) {
            x += (int)e[1] - 128;
            y += (int)e[2] - 128;
            pos += 3;
        } else {
            size_t elen = e[1];
            int w = e[0] & 3;
            if (w == 0 || elen < 3 + 2 * (size_t)w || pos + elen > len) return false;
            auto coord = [&](const uint8_t* c) -> int64_t {
                if (w == 1) return (int)c[0] - 128;
                if (w == 2) return ((int)c[0] - 128) * 256 + c[1];
                return ((int64_t)c[0] - 128) * 65536 + c[1] * 256 + c[2];
            };
            x += coord(e + 3);
            y += coord(e + 3 + w);
            size_t at = 3 + 2 * w;
            if (e[0] & 0x08) {
                if (at + 2 > elen) return false;
                size_t links = e[at + 1] >> 4;
                at += 2 + ((e[0] & 0x04) ? 3 : 0) + 2 + 4 * links;
            }
            if (e[0] & 0x10) {
                if (at >= elen) return false;
                entry.address = e + at;
            }
            pos += elen;
            bool last = (e[0] & 0x20) != 0;
            entry.pos = MbPoint{(int32_t)x, (int32_t)y};
            out->push_back(entry);
            if (last) break;
            continue;
        }
        entry.pos = MbPoint{(int32_t)x, (int32_t)y};
        out->push_back(entry);
    }
    return true;
}

// The k-th number of a role (0 start, 1 end) and family of an address point;
// 0 when there is none.
uint32_t AddressNumber(const uint8_t* b, int role, int family, int k) {
    uint8_t f = b[0];
    if ((f & 0xC0) == 0xC0) {
        if (!(f & 0x20)) return 0;
        b++;
        f = b[0];
        if ((f & 0xC0) == 0xC0) return 0;
    }
    auto parity = [&](uint32_t n) -> uint32_t {
        bool odd = family == 1;
        if (f & 0x20) odd = !odd;
        if (odd) return n | 1;
        n &= ~1u;
        return n < 2 ? 2 : n;
    };
    switch (f & 0xC0) {
    case 0x00:
        if (k) return 0;
        return Be16(b + 1) ? parity(Be16(b + 1)) : 0;
    case 0x40: {
        if (k) return 0;
        uint32_t n = family == 1 ? Be16(b + 1) : Be16(b + 3);
        return n ? parity(n) : 0;
    }
    default: {
        int h = b[1] >> 4, l = b[1] & 15;
        int first = role == 0 ? 0 : h, count = role == 0 ? h : l;
        int seen = 0;
        for (int i = 0; i < count; ++i) {
            const uint8_t* e = b + 2 + 3 * (first + i);
            uint32_t v = (uint32_t)e[0] << 16 | (uint32_t)e[1] << 8 | e[2];
            if ((int)((v >> 23) & 1) != family) continue;
            if (seen++ == k) return v & 0x7FFFFF;
        }
        return 0;
    }
    }
}

}  // namespace

bool IndexMapBytes(const uint8_t* bytes, size_t size, CheckedMap* m, std::string* error) {
    *m = CheckedMap();
    m->bytes = bytes;
    m->size = size;
    if (size < 78) return *error = "file too short", false;
    size_t n = Be16(bytes + 76);
    if (n < 2 || 78 + 8 * n + 2 > size) return *error = "bad record list", false;
    size_t header = Be32(bytes + 78);
    if (header + 271 > size || Be32(bytes + header) != 0x003CB9C4) return *error = "bad map header", false;
    m->minX = (int32_t)Be32(bytes + header + 6);
    m->minY = (int32_t)Be32(bytes + header + 10);
    m->dataStart = Be32(bytes + 78 + 8);
    if (m->dataStart >= size) return *error = "bad data area", false;
    for (size_t i = 1; i < n; ++i) {
        size_t off = Be32(bytes + 78 + 8 * i);
        if (off < m->dataStart || off >= size) return *error = "bad record offset", false;
        m->blocks.push_back(off);
    }
    m->blocks.push_back(size);
    const uint8_t* dir = bytes + m->dataStart;
    m->spatialBlocks = (int)Be16(dir);
    if ((size_t)m->spatialBlocks >= n - 1 || m->dataStart + 2 + 12 * (size_t)m->spatialBlocks > size)
        return *error = "bad block directory", false;
    for (int k = 1; k <= m->spatialBlocks; ++k) {
        size_t count = Be16(dir + 2 + 12 * (k - 1) + 2);
        size_t at = m->blocks[k], end = m->blocks[k + 1];
        for (size_t i = 0; i < count; ++i) {
            if (at + 16 > end) return *error = "record outside its block", false;
            size_t len = Be16(bytes + at);
            if (len < 16 || at + len > end) return *error = "bad record length", false;
            if (bytes[at + 11] == 8) {
                size_t name = at + 14 + Be16(bytes + at + 14);
                std::string text;
                while (name < at + len && bytes[name]) text += (char)bytes[name++];
                size_t start = 0;
                for (size_t j = 0; j <= text.size(); ++j)
                    if (j == text.size() || text[j] == '|') {
                        m->streets.push_back({text.substr(start, j - start), at});
                        start = j + 1;
                    }
            }
            at += len;
        }
    }
    return true;
}

namespace {

// The entries that carry address data: at most the first 300, as the address
// search reads them.
void AddressPoints(const std::vector<Entry>& entries, std::vector<size_t>* points) {
    points->clear();
    for (size_t i = 0; i < entries.size() && points->size() < 300; ++i)
        if (entries[i].address) points->push_back(i);
}

// Numbers lo..hi of one parity (0 even, 1 odd).
struct NumberRange {
    uint32_t lo, hi;
    uint32_t parity;
};

// Every range of house numbers that GeocodeAt finds on a record, read from
// the address points the same way; false when the entries do not decode.
bool RecordRanges(const CheckedMap& m, size_t record, std::vector<NumberRange>* ranges, int32_t box[4]) {
    ranges->clear();
    std::vector<Entry> entries;
    if (!DecodeEntries(m, record, &entries)) return false;
    box[0] = box[1] = INT32_MAX;
    box[2] = box[3] = INT32_MIN;
    for (const Entry& e : entries) {
        box[0] = std::min(box[0], e.pos.x);
        box[1] = std::min(box[1], e.pos.y);
        box[2] = std::max(box[2], e.pos.x);
        box[3] = std::max(box[3], e.pos.y);
    }
    std::vector<size_t> points;
    AddressPoints(entries, &points);
    for (size_t j = 0; j + 1 < points.size(); ++j) {
        const uint8_t* a = entries[points[j]].address;
        const uint8_t* b = entries[points[j + 1]].address;
        for (int k = 0; k < 10; ++k) {
            uint32_t sA = AddressNumber(a, 0, 1, k), eA = AddressNumber(b, 1, 1, k);
            uint32_t sB = AddressNumber(a, 0, 0, k), eB = AddressNumber(b, 1, 0, k);
            if (!sA && !eA && !sB && !eB) break;
            if (sA && eA) ranges->push_back({std::min(sA, eA), std::max(sA, eA), sA & 1});
            if (sB && eB) ranges->push_back({std::min(sB, eB), std::max(sB, eB), sB & 1});
        }
    }
    return true;
}

}  // namespace

bool GeocodeAt(const CheckedMap& m, size_t record, int number, MbPoint* pos) {
    std::vector<Entry> entries;
    if (!DecodeEntries(m, record, &entries)) return false;
    std::vector<size_t> points;
    AddressPoints(entries, &points);
    for (size_t j = 0; j + 1 < points.size(); ++j) {
        const uint8_t* a = entries[points[j]].address;
        const uint8_t* b = entries[points[j + 1]].address;
        int family = -1;
        uint32_t offset = 0, span = 0;
        for (int k = 0; k < 10 && family < 0; ++k) {
            uint32_t sA = AddressNumber(a, 0, 1, k), eA = AddressNumber(b, 1, 1, k);
            uint32_t sB = AddressNumber(a, 0, 0, k), eB = AddressNumber(b, 1, 0, k);
            if (!sA && !eA && !sB && !eB) break;
            auto inRange = [&](uint32_t s, uint32_t e) {
                if (!s || !e || ((uint32_t)number & 1) != (s & 1)) return false;
                return (uint32_t)number >= std::min(s, e) && (uint32_t)number <= std::max(s, e);
            };
            if (inRange(sA, eA)) {
                family = 1;
                offset = (uint32_t)std::abs(number - (int)sA);
                span = (uint32_t)std::abs((int)eA - (int)sA);
            } else if (inRange(sB, eB)) {
                family = 0;
                offset = (uint32_t)std::abs(number - (int)sB);
                span = (uint32_t)std::abs((int)eB - (int)sB);
            }
        }
        if (family < 0) continue;
        size_t from = points[j], to = points[j + 1];
        int64_t L = 0;
        for (size_t i = from; i < to; ++i)
            L += IntHypot(entries[i + 1].pos.x - entries[i].pos.x, entries[i + 1].pos.y - entries[i].pos.y);
        int64_t d = span > 0 ? L * offset / span : L / 2;
        size_t seg = from;
        int64_t segLen = 0;
        for (;;) {
            segLen = IntHypot(entries[seg + 1].pos.x - entries[seg].pos.x, entries[seg + 1].pos.y - entries[seg].pos.y);
            if (d <= segLen || seg + 1 >= to) break;
            d -= segLen;
            ++seg;
        }
        int64_t fraction = segLen > 0 ? d * 1000 / segLen : 0;
        int64_t vx = entries[seg + 1].pos.x - entries[seg].pos.x, vy = entries[seg + 1].pos.y - entries[seg].pos.y;
        int64_t px = entries[seg].pos.x + (vx * fraction + 500) / 1000;
        int64_t py = entries[seg].pos.y + (vy * fraction + 500) / 1000;
        if (segLen > 0) {
            int64_t nx = -vy, ny = vx;
            if (family == 0) {
                nx = -nx;
                ny = -ny;
            }
            px += (nx * 18 + segLen / 2) / segLen;
            py += (ny * 18 + segLen / 2) / segLen;
        }
        *pos = MbPoint{(int32_t)px, (int32_t)py};
        return true;
    }
    return false;
}

double GroundMetres(MbPoint a, MbPoint b) {
    double lat = (a.y + b.y) / 2.0 / 111111.11 * M_PI / 180.0;
    double xf = std::cos(lat) / std::cos(40.0 * M_PI / 180.0);
    return std::hypot((b.x - a.x) * xf, (double)(b.y - a.y));
}

// The check works name by name. The first record of a name (maps in order,
// records in map order) that has a house's number comes from a sweep over the
// numbers with the records' ranges, the nearer ones from a grid of cells of
// the records' boxes; the street records are decoded for their ranges once and
// the houses geocoded only on the records that can answer. The figures are
// those of trying every record of the name for every house.
namespace {

// A record of a name: map, file offset, its number ranges and box.
struct NamedRecord {
    uint32_t map;
    size_t offset;
    std::vector<NumberRange> ranges;
    int32_t box[4];
};

// The geocoded position lies on the record's line, moved off it by at most
// 19 units.
constexpr int32_t kOffStreet = 20;
constexpr int64_t kCell = 4096;  // grid cell, map units

// The least of the east-west scale factors GroundMetres uses at latitudes up
// to |y|, with a little room.
double LeastXFactor(int64_t absY) {
    double lat = std::min(89.9, (double)absY / 111111.11 + 0.01);
    return std::cos(lat * M_PI / 180.0) / std::cos(40.0 * M_PI / 180.0);
}

// Whether a position geocoded on the record can be within `metres` of p.
bool CanBeWithin(const NamedRecord& r, MbPoint p, double metres) {
    int64_t dx = 0, dy = 0;
    if (p.x < (int64_t)r.box[0] - kOffStreet) dx = (int64_t)r.box[0] - kOffStreet - p.x;
    if (p.x > (int64_t)r.box[2] + kOffStreet) dx = p.x - ((int64_t)r.box[2] + kOffStreet);
    if (p.y < (int64_t)r.box[1] - kOffStreet) dy = (int64_t)r.box[1] - kOffStreet - p.y;
    if (p.y > (int64_t)r.box[3] + kOffStreet) dy = p.y - ((int64_t)r.box[3] + kOffStreet);
    int64_t absY = std::max({std::abs((int64_t)p.y), std::abs((int64_t)r.box[1]), std::abs((int64_t)r.box[3])});
    return (double)dy <= metres + 1 && (double)dx * LeastXFactor(absY) <= metres + 1;
}

bool HasNumber(const NamedRecord& r, uint32_t n) {
    for (const NumberRange& g : r.ranges)
        if ((n & 1) == g.parity && n >= g.lo && n <= g.hi) return true;
    return false;
}

int64_t CellOf(int64_t v) { return v >= 0 ? v / kCell : -((-v + kCell - 1) / kCell); }

struct CellKey {
    uint32_t name;
    int64_t cx, cy;
    bool operator==(const CellKey& o) const { return name == o.name && cx == o.cx && cy == o.cy; }
};
struct CellHash {
    size_t operator()(const CellKey& k) const {
        return std::hash<int64_t>()(k.cx * 73856093 ^ k.cy * 19349663) ^ std::hash<uint32_t>()(k.name);
    }
};

}  // namespace

GeocodeFigures CheckPlacedAddresses(const std::vector<CheckedMap>& maps, const std::vector<PlacedAddress>& placed,
                                    bool interpolatedToo) {
    // the records of each name, maps in order, each map's records in its order
    std::unordered_map<std::string, uint32_t> nameIds;
    std::vector<std::vector<NamedRecord>> byName;
    for (size_t i = 0; i < maps.size(); ++i) {
        std::unordered_map<size_t, std::pair<std::vector<NumberRange>, std::array<int32_t, 4>>> decoded;
        for (const auto& [name, rec] : maps[i].streets) {
            auto [it, fresh] = nameIds.emplace(name, (uint32_t)byName.size());
            if (fresh) byName.emplace_back();
            auto d = decoded.find(rec);
            if (d == decoded.end()) {
                std::pair<std::vector<NumberRange>, std::array<int32_t, 4>> v;
                if (!RecordRanges(maps[i], rec, &v.first, v.second.data())) v.first.clear();
                d = decoded.emplace(rec, std::move(v)).first;
            }
            if (d->second.first.empty()) continue;  // has no number GeocodeAt could find
            NamedRecord r{(uint32_t)i, rec, d->second.first, {}};
            std::copy(d->second.second.begin(), d->second.second.end(), r.box);
            byName[it->second].push_back(std::move(r));
        }
    }
    // the grid: each record in the cells its box, widened by 50 m, reaches
    std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> grid;
    std::vector<std::vector<uint32_t>> everywhere(byName.size());  // boxes too wide for cells
    for (uint32_t name = 0; name < byName.size(); ++name)
        for (uint32_t k = 0; k < byName[name].size(); ++k) {
            const NamedRecord& r = byName[name][k];
            int64_t absY = std::max(std::abs((int64_t)r.box[1]), std::abs((int64_t)r.box[3]));
            int64_t wideX = kOffStreet + (int64_t)std::ceil(52.0 / LeastXFactor(absY)) + 1;
            int64_t wideY = kOffStreet + 52;
            int64_t x0 = CellOf(r.box[0] - wideX), x1 = CellOf(r.box[2] + wideX);
            int64_t y0 = CellOf(r.box[1] - wideY), y1 = CellOf(r.box[3] + wideY);
            if ((x1 - x0 + 1) * (y1 - y0 + 1) > 4096) {
                everywhere[name].push_back(k);
                continue;
            }
            for (int64_t cx = x0; cx <= x1; ++cx)
                for (int64_t cy = y0; cy <= y1; ++cy) grid[CellKey{name, cx, cy}].push_back(k);
        }
    // the first record of the name with each house's number: per name and
    // parity, the houses by number against the ranges by their start, the
    // open ranges by their record's place
    std::vector<const PlacedAddress*> houses;
    for (const PlacedAddress& pa : placed)
        if (!pa.interpolated || interpolatedToo) houses.push_back(&pa);
    std::vector<int64_t> firstOf(houses.size(), -1);
    {
        std::vector<std::vector<size_t>> housesOf(byName.size());
        for (size_t h = 0; h < houses.size(); ++h) {
            auto it = nameIds.find(houses[h]->street);
            if (it != nameIds.end() && houses[h]->number > 0) housesOf[it->second].push_back(h);
        }
        struct Open {
            uint32_t record, hi;
            bool operator<(const Open& o) const { return record > o.record; }  // least record on top
        };
        for (uint32_t name = 0; name < byName.size(); ++name) {
            if (housesOf[name].empty()) continue;
            for (uint32_t parity = 0; parity < 2; ++parity) {
                std::vector<std::pair<uint32_t, size_t>> hs;
                for (size_t h : housesOf[name])
                    if (((uint32_t)houses[h]->number & 1) == parity) hs.push_back({(uint32_t)houses[h]->number, h});
                if (hs.empty()) continue;
                std::sort(hs.begin(), hs.end());
                std::vector<std::pair<uint32_t, Open>> starts;
                for (uint32_t k = 0; k < byName[name].size(); ++k)
                    for (const NumberRange& g : byName[name][k].ranges)
                        if (g.parity == parity) starts.push_back({g.lo, Open{k, g.hi}});
                std::sort(starts.begin(), starts.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
                std::priority_queue<Open> open;
                size_t next = 0;
                for (const auto& [n, h] : hs) {
                    while (next < starts.size() && starts[next].first <= n) open.push(starts[next++].second);
                    while (!open.empty() && open.top().hi < n) open.pop();
                    if (!open.empty()) firstOf[h] = open.top().record;
                }
            }
        }
    }
    GeocodeFigures f;
    for (size_t h = 0; h < houses.size(); ++h) {
        const PlacedAddress& pa = *houses[h];
        f.tried++;
        if (firstOf[h] < 0) continue;
        const std::vector<NamedRecord>& records = byName[nameIds.at(pa.street)];
        // the first record, and should GeocodeAt not place the number there
        // after all, the next ones in order
        bool found = false;
        double first = 0;
        size_t k = (size_t)firstOf[h];
        for (; k < records.size() && !found; ++k) {
            if (!HasNumber(records[k], (uint32_t)pa.number)) continue;
            MbPoint pos;
            if (!GeocodeAt(maps[records[k].map], records[k].offset, pa.number, &pos)) continue;
            first = GroundMetres(pos, pa.pos);
            found = true;
        }
        if (!found) continue;
        f.found++;
        bool near = first <= 50;
        if (first <= 50) f.within50++;
        // a nearer record within 50 m: only those of the house's cell can be
        uint32_t name = nameIds.at(pa.street);
        auto tryRecord = [&](uint32_t r) {
            const NamedRecord& rec = records[r];
            if (near || !CanBeWithin(rec, pa.pos, 50) || !HasNumber(rec, (uint32_t)pa.number)) return;
            MbPoint pos;
            if (GeocodeAt(maps[rec.map], rec.offset, pa.number, &pos) && GroundMetres(pos, pa.pos) <= 50) near = true;
        };
        auto cell = grid.find(CellKey{name, CellOf(pa.pos.x), CellOf(pa.pos.y)});
        if (cell != grid.end())
            for (uint32_t r : cell->second) tryRecord(r);
        for (uint32_t r : everywhere[name]) tryRecord(r);
        if (near) f.nearestWithin50++;
    }
    return f;
}
