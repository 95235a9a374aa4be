// The reader's side of house numbers, for the compiler's own check: the map
// container, the street records' point entries and their address data, and
// the address search's interpolation, all bounds-checked against the bytes.
#include "tools/mapbuild/geocheck.h"

#include <algorithm>
#include <cmath>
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

bool GeocodeAt(const CheckedMap& m, size_t record, int number, MbPoint* pos) {
    std::vector<Entry> entries;
    if (!DecodeEntries(m, record, &entries)) return false;
    std::vector<size_t> points;
    for (size_t i = 0; i < entries.size() && points.size() < 300; ++i)
        if (entries[i].address) points.push_back(i);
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

GeocodeFigures CheckPlacedAddresses(const std::vector<CheckedMap>& maps, const std::vector<PlacedAddress>& placed,
                                    bool interpolatedToo) {
    std::vector<std::unordered_map<std::string, std::vector<size_t>>> byName(maps.size());
    for (size_t i = 0; i < maps.size(); ++i)
        for (const auto& [name, rec] : maps[i].streets) byName[i][name].push_back(rec);
    GeocodeFigures f;
    for (const PlacedAddress& pa : placed) {
        if (pa.interpolated && !interpolatedToo) continue;
        f.tried++;
        bool found = false;
        double first = 0, nearest = 1e18;
        for (size_t i = 0; i < maps.size(); ++i) {
            auto it = byName[i].find(pa.street);
            if (it == byName[i].end()) continue;
            for (size_t rec : it->second) {
                MbPoint pos;
                if (!GeocodeAt(maps[i], rec, pa.number, &pos)) continue;
                double d = GroundMetres(pos, pa.pos);
                if (!found) first = d;
                found = true;
                nearest = std::min(nearest, d);
            }
        }
        if (!found) continue;
        f.found++;
        if (first <= 50) f.within50++;
        if (nearest <= 50) f.nearestWithin50++;
    }
    return f;
}
