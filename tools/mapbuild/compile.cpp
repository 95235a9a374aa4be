// The map compiler proper: ways that continue each other joined into streets,
// streets cut into records at tile borders, nodes at every junction, links
// with their turn permissions, house numbers turned into address ranges on
// street points, places, areas, railways, cities, place names and postal
// codes, and the records grouped into spatial blocks.
#include "tools/mapbuild/compile.h"

#include <algorithm>
#include <array>
#include <set>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace {

// ---------------------------------------------------------------------------
// Geometry in map units; ground lengths correct x by the latitude.

double XFactor(int32_t y) {
    // ground metres per x unit at latitude y, times (y units are metres)
    double lat = y / 111111.11 * M_PI / 180.0;
    return std::cos(lat) / std::cos(40.0 * M_PI / 180.0);
}

double GroundLength(MbPoint a, MbPoint b, double xf) {
    double dx = (b.x - a.x) * xf, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Nearest point of segment ab to p, in ground metres: parameter t and distance.
double NearestOnSegment(MbPoint a, MbPoint b, MbPoint p, double xf, double* t) {
    double ax = a.x * xf, ay = a.y, bx = b.x * xf, by = b.y, px = p.x * xf, py = p.y;
    double dx = bx - ax, dy = by - ay;
    double len2 = dx * dx + dy * dy;
    double u = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    if (u < 0) u = 0;
    if (u > 1) u = 1;
    *t = u;
    double qx = ax + u * dx - px, qy = ay + u * dy - py;
    return std::sqrt(qx * qx + qy * qy);
}

// > 0 when p lies left of the direction a -> b.
double SideOf(MbPoint a, MbPoint b, MbPoint p) {
    return (double)(b.x - a.x) * (p.y - a.y) - (double)(b.y - a.y) * (p.x - a.x);
}

bool InsideRing(const std::vector<MbPoint>& ring, MbPoint p) {
    bool in = false;
    size_t n = ring.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const MbPoint& a = ring[i];
        const MbPoint& b = ring[j];
        if ((a.y > p.y) != (b.y > p.y)) {
            double x = a.x + (double)(p.y - a.y) * (b.x - a.x) / (double)(b.y - a.y);
            if (p.x < x) in = !in;
        }
    }
    return in;
}

// Douglas-Peucker thinning of a line, keeping the first and last point.
void Thin(const std::vector<MbPoint>& in, double tolerance, std::vector<MbPoint>* out) {
    size_t n = in.size();
    if (n < 3) {
        *out = in;
        return;
    }
    std::vector<char> keep(n, 0);
    keep[0] = keep[n - 1] = 1;
    std::vector<std::pair<size_t, size_t>> stack{{0, n - 1}};
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        double best = -1;
        size_t at = a;
        double dx = in[b].x - in[a].x, dy = in[b].y - in[a].y;
        double len = std::sqrt(dx * dx + dy * dy);
        for (size_t i = a + 1; i < b; ++i) {
            double d = len > 0 ? std::fabs(dx * (in[i].y - in[a].y) - dy * (in[i].x - in[a].x)) / len
                               : std::hypot(in[i].x - in[a].x, in[i].y - in[a].y);
            if (d > best) {
                best = d;
                at = i;
            }
        }
        if (best > tolerance) {
            keep[at] = 1;
            stack.push_back({a, at});
            stack.push_back({at, b});
        }
    }
    out->clear();
    for (size_t i = 0; i < n; ++i)
        if (keep[i]) out->push_back(in[i]);
}

// ---------------------------------------------------------------------------
// Street records under construction.

struct StreetPoint {
    MbPoint pos;
    int64_t osmNode = 0;   // 0 for points the compiler added
    int way = -1;          // input street of the stretch ahead (of the one behind, at the last point)
    bool node = false;
    // address ranges of the stretch starting here / ending here
    std::vector<WriterHouseNumber> starts, ends;
    bool address = false;
};

struct StreetRecord {
    int tile = 0;
    int street = 0;        // index into the input's streets: the first way of the record
    int oneway = 0;        // 1 forward only, -1 backward only, 0 both, along the record
    std::vector<StreetPoint> points;
    int writerIndex = -1;
    int townPlace = -1;
    int postalPlace = -1;
};

// One house number attached to a street record.
struct Attached {
    int number;
    int family;           // 1 left of the record's direction, 0 right
    double along;         // ground metres from the record's start
    size_t segment;       // segment of the original points
    double t;
    size_t input;         // index into the combined address list
};

struct Tiling {
    bool on = false;
    int32_t originX = 0, originY = 0;
    int32_t sizeX = 1, sizeY = 1;
    int columns = 1, rows = 1;
    int TileOf(MbPoint p) const {
        if (!on) return 0;
        int c = (int)std::clamp<int64_t>(((int64_t)p.x - originX) / sizeX, 0, columns - 1);
        int r = (int)std::clamp<int64_t>(((int64_t)p.y - originY) / sizeY, 0, rows - 1);
        return r * columns + c;
    }
};

// Estimated bytes of a record, generous, for grouping records into blocks
// that stay well inside the 64 KB a link can reach.
size_t EstimateBytes(const WriterRecord& r) {
    size_t bytes = 16 + r.name.size() + 2 + r.afterName.size() + 1;
    int32_t px = 0, py = 0;
    bool first = true;
    for (const WriterEntry& e : r.points) {
        int32_t dx = first ? 1 << 20 : e.x - px, dy = first ? 0 : e.y - py;
        first = false;
        px = e.x;
        py = e.y;
        bool small = dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127;
        bool isLong = e.node || e.address.form != AddressNone || !e.places.empty() || !small ||
                      e.junction >= 0 || e.forceLong;
        if (!isLong) {
            bytes += 3;
            continue;
        }
        size_t b = 3 + 6;
        if (e.node || e.junction >= 0) b += 5 + 3 + 4 * (e.links.size() + 2);
        if (e.address.form != AddressNone) b += 2 + 3 * (e.address.starts.size() + e.address.ends.size()) + 4;
        b += 2 * e.places.size();
        bytes += b;
    }
    return bytes;
}

// Spatial blocks: records of one detail class together, split in halves along
// the longer side until a block is small enough.
void AssignBlocks(MapWriter& w) {
    std::map<int, std::vector<int>> byLevel;
    for (size_t i = 0; i < w.records.size(); ++i) {
        const WriterRecord& r = w.records[i];
        int level = r.kind == KindCity ? 6 : std::min<int>(r.detailClass, 5);
        byLevel[level].push_back((int)i);
    }
    std::vector<size_t> bytes(w.records.size());
    std::vector<MbPoint> centre(w.records.size());
    for (size_t i = 0; i < w.records.size(); ++i) {
        bytes[i] = EstimateBytes(w.records[i]);
        const auto& pts = w.records[i].points;
        int32_t x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
        for (const WriterEntry& e : pts) {
            x0 = std::min(x0, e.x);
            x1 = std::max(x1, e.x);
            y0 = std::min(y0, e.y);
            y1 = std::max(y1, e.y);
        }
        centre[i] = MbPoint{(int32_t)(((int64_t)x0 + x1) / 2), (int32_t)(((int64_t)y0 + y1) / 2)};
    }
    int next = 1;
    const size_t limit = 20000;
    std::function<void(std::vector<int>&)> split = [&](std::vector<int>& group) {
        size_t total = 0;
        for (int i : group) total += bytes[i];
        if ((total <= limit && group.size() <= 600) || group.size() <= 1) {
            for (int i : group) w.records[i].block = next;
            next++;
            return;
        }
        int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
        for (int i : group) {
            x0 = std::min(x0, centre[i].x);
            x1 = std::max(x1, centre[i].x);
            y0 = std::min(y0, centre[i].y);
            y1 = std::max(y1, centre[i].y);
        }
        bool alongX = (int64_t)x1 - x0 >= (int64_t)y1 - y0;
        std::sort(group.begin(), group.end(), [&](int a, int b) {
            return alongX ? centre[a].x < centre[b].x : centre[a].y < centre[b].y;
        });
        // cut where half of the bytes lie on each side
        size_t half = 0, cut = 0;
        while (cut < group.size() - 1 && half + bytes[group[cut]] <= total / 2) half += bytes[group[cut++]];
        if (cut == 0) cut = 1;
        std::vector<int> a(group.begin(), group.begin() + cut), b(group.begin() + cut, group.end());
        split(a);
        split(b);
    };
    for (auto& [level, group] : byLevel) split(group);
}

// One closed outline of an area's rings, as a record keeps it: the outer ring,
// then every inner ring, each closed and followed by a step back to the outer
// ring's first point. Filled even-odd, every step to a hole and back is
// walked twice and cancels, so the outline is the area with its holes open;
// rings merely strung one after the other would add the polygon through the
// rings' first points (a wedge across the lake) once there are two holes.
std::vector<WriterEntry> JoinedOutline(const std::vector<std::vector<WriterEntry>>& rings) {
    std::vector<WriterEntry> all;
    if (rings.empty()) return all;
    auto same = [](const WriterEntry& a, const WriterEntry& b) { return a.x == b.x && a.y == b.y; };
    const WriterEntry start = rings[0].front();
    for (size_t k = 0; k < rings.size(); ++k) {
        const auto& ring = rings[k];
        if (ring.empty()) continue;
        all.insert(all.end(), ring.begin(), ring.end());
        if (!same(ring.front(), ring.back())) all.push_back(ring.front());
        if (k > 0) all.push_back(start);
    }
    return all;
}

std::string TileLabel(int index, int columns) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d-%d", index % columns + 1, index / columns + 1);
    return buf;
}

// Whether a turn of this many degrees (positive to the left) is the kind of
// turn a restriction names: 'l', 'r', 's', 'u', or 0 for any.
bool TurnMatches(char type, double angle) {
    switch (type) {
    case 'l': return angle > 20 && angle < 170;
    case 'r': return angle < -20 && angle > -170;
    case 's': return std::fabs(angle) < 45;
    case 'u': return std::fabs(angle) > 150;
    default: return true;
    }
}

}  // namespace

std::string DefaultTitle(const std::string& inputPath) {
    std::string base = inputPath;
    size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    size_t dot = base.find('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    // words of the name, without trailing dates and numbers
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i <= base.size(); ++i) {
        char c = i < base.size() ? base[i] : ' ';
        if (c == '-' || c == '_' || c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    std::string name;
    for (const std::string& w : words) {
        if (std::isdigit((unsigned char)w[0])) break;
        if (!name.empty()) name += ' ';
        for (size_t i = 0; i < w.size(); ++i)
            name += (char)(i == 0 ? std::toupper((unsigned char)w[i]) : std::tolower((unsigned char)w[i]));
    }
    const std::string credit = " (c) OSM ODbL";
    if (name.size() + credit.size() > 29) name.resize(29 - credit.size());
    return name + credit;
}

// The convex hull of points, closed (first point again at the end); fewer
// than four points when they do not span an area.
static std::vector<MbPoint> ConvexHull(std::vector<MbPoint> p) {
    std::sort(p.begin(), p.end(), [](MbPoint a, MbPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3) return {};
    auto cross = [](MbPoint o, MbPoint a, MbPoint b) {
        return (int64_t(a.x) - o.x) * (int64_t(b.y) - o.y) - (int64_t(a.y) - o.y) * (int64_t(b.x) - o.x);
    };
    std::vector<MbPoint> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    h.resize(k);  // closed: the last point is the first
    return h;
}

// The first view of a map starts at its bounds' centre: the bounds of a
// single map grow (never shrink) so that their centre is the centre of its
// addresses, which is where the town is, not where the extract's far corners
// put it.
static void CentreBoundsOnAddresses(MapWriter& w, const std::vector<OsmAddress>& addresses) {
    bool any = false;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const WriterRecord& r : w.records)
        for (const WriterEntry& e : r.points) {
            if (!any) {
                x0 = x1 = e.x;
                y0 = y1 = e.y;
                any = true;
            }
            x0 = std::min<int64_t>(x0, e.x);
            x1 = std::max<int64_t>(x1, e.x);
            y0 = std::min<int64_t>(y0, e.y);
            y1 = std::max<int64_t>(y1, e.y);
        }
    if (!any || addresses.empty()) return;
    double sx = 0, sy = 0;
    for (const OsmAddress& a : addresses) {
        sx += a.pos.x;
        sy += a.pos.y;
    }
    const int64_t cx = std::llround(sx / double(addresses.size())), cy = std::llround(sy / double(addresses.size()));
    if (cx < x0 || cx > x1 || cy < y0 || cy > y1) return;
    // Half the bounds reach twice as far as the farthest data from the centre,
    // so that the other candidates of the first view (a quarter of the bounds
    // away) lie at the edge of the data, where it is thin.
    const int64_t hx = 2 * std::max(cx - x0, x1 - cx), hy = 2 * std::max(cy - y0, y1 - cy);
    const int64_t limit = 65535LL * 256 / 2 - 512;
    if (hx > limit || hy > limit) return;
    w.boundsGiven = true;
    w.minX = (int32_t)(cx - hx);
    w.maxX = (int32_t)(cx + hx);
    w.minY = (int32_t)(cy - hy);
    w.maxY = (int32_t)(cy + hy);
}

bool CompileMaps(const OsmInput& in, const BuildOptions& opt, std::vector<MapWriter>* maps,
                 BuildReport* rep, std::string* error) {
    maps->clear();
    *rep = BuildReport();
    const double xf = XFactor((in.minY + in.maxY) / 2);

    // --- tiles
    Tiling tiling;
    if (opt.tileKm > 0) {
        tiling.on = true;
        tiling.originX = in.minX;
        tiling.originY = in.minY;
        // Sizes and counts in floating point first: near a pole a tile is
        // wider (in x units) than any integer, and a tiny tile over a large
        // area counts more tiles than an int holds.
        const double width = double(in.maxX) - in.minX, height = double(in.maxY) - in.minY;
        const double sizeY = std::max(100.0, opt.tileKm * 1000);
        const double sizeX = std::max(100.0, xf > 0 ? opt.tileKm * 1000 / xf : width + 1);
        const double columns = std::floor(width / sizeX) + 1, rows = std::floor(height / sizeY) + 1;
        if (!(columns * rows <= 4096)) {
            *error = "too many tiles: choose a larger --tile-km";
            return false;
        }
        tiling.sizeY = (int32_t)std::min(sizeY, 2e9);
        tiling.sizeX = (int32_t)std::min(sizeX, 2e9);
        tiling.columns = (int)columns;
        tiling.rows = (int)rows;
    }
    const int tileCount = tiling.columns * tiling.rows;

    // --- junctions: nodes used more than once by streets
    std::unordered_map<int64_t, int> uses;
    for (const OsmStreet& s : in.streets)
        for (int64_t n : s.nodes) uses[n]++;
    std::unordered_map<int64_t, std::vector<const OsmRestriction*>> restrictionsAt;
    for (const OsmRestriction& r : in.restrictions) restrictionsAt[r.viaNode].push_back(&r);

    // Going straight through a node along one record needs no link, so no
    // restriction can forbid it: a record must end at a node where a turn
    // restriction forbids going on from the stretch of way p to that of way q
    // (or back), and only there.
    auto throughForbidden = [&](int64_t node, int p, int q) {
        auto it = restrictionsAt.find(node);
        if (it == restrictionsAt.end()) return false;
        int64_t a = in.streets[p].id, b = in.streets[q].id;
        for (const OsmRestriction* r : it->second) {
            if (r->fromWay != a && r->fromWay != b) continue;
            int64_t other = r->fromWay == a ? b : a;
            if (r->only ? r->toWay != other : (a != b && r->toWay == other)) return true;
        }
        return false;
    };

    // --- streets: ways that continue each other become one street, so that
    // a street is drawn and named as a whole. Two ways continue each other at
    // a node that is the end of both and no turn restriction cuts, when they
    // carry the same names, draw in the same class and agree in their one-way,
    // roundabout, toll and penalty flags (in the direction the street runs
    // through them), and when neither has another such partner there. Side
    // streets at that node stay linked to it: it stays a node of the street.
    std::unordered_map<int64_t, std::vector<std::pair<int, int>>> endsAt;  // node -> (street, 0 first / 1 last)
    for (size_t si = 0; si < in.streets.size(); ++si) {
        const OsmStreet& s = in.streets[si];
        if (s.nodes.size() < 2 || s.nodes.front() == s.nodes.back()) continue;
        endsAt[s.nodes.front()].push_back({(int)si, 0});
        endsAt[s.nodes.back()].push_back({(int)si, 1});
    }
    // one-way sense of a street when it is run through leaving it at `end`
    auto onewayLeaving = [&](int si, int end) { return end == 1 ? in.streets[si].oneway : -in.streets[si].oneway; };
    // whether street t, starting from its end tEnd, runs on from street s arriving at its end sEnd
    auto continues = [&](int si, int sEnd, int ti, int tEnd) {
        if (si == ti) return false;
        const OsmStreet& s = in.streets[si];
        const OsmStreet& t = in.streets[ti];
        return t.name == s.name && t.plainName == s.plainName &&
               std::min(t.roadClass, 5) == std::min(s.roadClass, 5) && t.roundabout == s.roundabout &&
               t.toll == s.toll && t.penalised == s.penalised &&
               onewayLeaving(si, sEnd) == onewayLeaving(ti, 1 - tEnd);
    };
    // the one street continuing street si beyond its end `end`, with the end of it that meets there
    auto continuation = [&](int si, int end) -> std::pair<int, int> {
        const OsmStreet& s = in.streets[si];
        int64_t node = end ? s.nodes.back() : s.nodes.front();
        auto it = endsAt.find(node);
        if (it == endsAt.end()) return {-1, 0};
        std::pair<int, int> found{-1, 0};
        for (auto o : it->second) {
            if (!continues(si, end, o.first, o.second)) continue;
            if (found.first >= 0) return {-1, 0};  // a fork of one name: left apart
            found = o;
        }
        if (found.first < 0) return {-1, 0};
        for (auto o : it->second)
            if (o.first != si && continues(found.first, found.second, o.first, o.second)) return {-1, 0};
        if (throughForbidden(node, si, found.first)) return {-1, 0};
        return found;
    };
    struct ChainStep { int street; bool reversed; };
    std::vector<char> chained(in.streets.size(), 0);
    std::unordered_set<int64_t> mergedAt;  // nodes inside a street that are no junction
    std::vector<StreetRecord> recs;
    for (size_t s0 = 0; s0 < in.streets.size(); ++s0) {
        if (chained[s0] || in.streets[s0].points.size() < 2) continue;
        // back to the first way of the street, then on to its last
        std::vector<ChainStep> chain{{(int)s0, false}};
        chained[s0] = 1;
        bool ring = false;
        {
            int cur = (int)s0, headEnd = 0;
            for (;;) {
                auto [t, tEnd] = continuation(cur, headEnd);
                if (t < 0) break;
                if (t == (int)s0) { ring = true; break; }
                if (chained[t]) break;
                chained[t] = 1;
                chain.insert(chain.begin(), ChainStep{t, tEnd == 0});  // run so that it ends at the node
                cur = t;
                headEnd = 1 - tEnd;
            }
        }
        if (!ring) {
            int cur = (int)s0, tailEnd = 1;
            for (;;) {
                auto [t, tEnd] = continuation(cur, tailEnd);
                if (t < 0 || chained[t]) break;
                chained[t] = 1;
                chain.push_back(ChainStep{t, tEnd == 1});  // run so that it starts at the node
                cur = t;
                tailEnd = 1 - tEnd;
            }
        }
        // the street's points, each with the way its stretch ahead belongs to
        std::vector<MbPoint> pos;
        std::vector<int64_t> nodes;
        std::vector<int> wayOf;
        for (size_t c = 0; c < chain.size(); ++c) {
            const OsmStreet& s = in.streets[chain[c].street];
            size_t n = s.points.size();
            for (size_t k = 0; k < n; ++k) {
                size_t at = chain[c].reversed ? n - 1 - k : k;
                if (c > 0 && k == 0) {
                    // the meeting node: inside the street, a node only at a junction or where the class changes
                    if (uses[s.nodes[at]] == 2 && in.streets[chain[c - 1].street].roadClass == s.roadClass)
                        mergedAt.insert(s.nodes[at]);
                    wayOf.back() = chain[c].street;
                    continue;
                }
                pos.push_back(s.points[at]);
                nodes.push_back(s.nodes[at]);
                wayOf.push_back(chain[c].street);
            }
        }
        // a ring closes at its first node, which stays a node at both ends
        const int oneway = onewayLeaving(chain[0].street, chain[0].reversed ? 0 : 1);
        // cut at tile borders, at turn restrictions and to keep records short
        size_t n = pos.size();
        size_t start = 0;
        for (size_t i = 1; i < n; ++i) {
            bool cut = i == n - 1;
            if (!cut && tiling.on && tiling.TileOf(pos[i]) != tiling.TileOf(pos[start]) && i > start) cut = true;
            if (!cut && throughForbidden(nodes[i], wayOf[i - 1], wayOf[i])) cut = true;
            if (!cut && i - start >= 100 && uses[nodes[i]] > 1 && !mergedAt.count(nodes[i])) cut = true;
            if (!cut && i - start >= 160) cut = true;
            if (!cut) continue;
            StreetRecord r;
            r.street = chain[0].street;
            r.oneway = oneway;
            r.tile = tiling.TileOf(pos[start]);
            for (size_t k = start; k <= i; ++k) {
                StreetPoint p;
                p.pos = pos[k];
                p.osmNode = nodes[k];
                p.way = wayOf[k];
                p.node = k == start || k == i || (uses[nodes[k]] > 1 && !mergedAt.count(nodes[k]));
                r.points.push_back(p);
            }
            r.points.back().way = wayOf[i - 1];
            recs.push_back(std::move(r));
            start = i;
        }
    }
    // a tile border that falls inside a segment: the piece ends at the
    // segment's far point (the first point in the new tile), where the next
    // piece starts, so both maps hold that junction

    // pieces of one street meeting at a cut point become junctions there
    {
        std::unordered_map<int64_t, int> ends;
        for (const StreetRecord& r : recs) {
            ends[r.points.front().osmNode]++;
            ends[r.points.back().osmNode]++;
        }
        for (auto& [node, count] : ends)
            if (count > 1 && uses[node] < 2) uses[node] = 2;
    }

    // --- names of the streets written, for the address matching
    std::unordered_map<std::string, std::vector<int>> recordsByName;
    for (size_t i = 0; i < recs.size(); ++i) {
        const OsmStreet& s = in.streets[recs[i].street];
        if (!s.plainName.empty()) recordsByName[s.plainName].push_back((int)i);
    }

    // --- house numbers: the input's, and those of interpolation lines
    std::vector<OsmAddress> addresses;
    std::unordered_map<int64_t, size_t> addressByNode;
    for (const OsmAddress& a : in.addresses) {
        if (a.nodeId) addressByNode[a.nodeId] = addresses.size();
        addresses.push_back(a);
    }
    for (const OsmInterpolation& ip : in.interpolations) {
        // numbered points of the line, with their distance along it
        std::vector<double> along(ip.points.size(), 0);
        for (size_t i = 1; i < ip.points.size(); ++i)
            along[i] = along[i - 1] + GroundLength(ip.points[i - 1], ip.points[i], xf);
        int prev = -1;
        for (size_t i = 0; i < ip.nodes.size(); ++i) {
            auto it = addressByNode.find(ip.nodes[i]);
            if (it == addressByNode.end() || !addresses[it->second].number) continue;
            if (prev >= 0) {
                // copies: the list grows below
                const OsmAddress a = addresses[addressByNode[ip.nodes[prev]]];
                const OsmAddress b = addresses[it->second];
                std::string street = !ip.street.empty() ? ip.street : !a.street.empty() ? a.street : b.street;
                int lo = a.number, hi = b.number;
                int step = ip.step;
                int dir = hi > lo ? 1 : -1;
                if ((hi - lo) * dir <= 400 && along[i] > along[prev]) {
                    for (int num = lo + dir * step; dir > 0 ? num < hi : num > hi; num += dir * step) {
                        double f = (double)(num - lo) / (hi - lo);
                        double d = along[prev] + f * (along[i] - along[prev]);
                        size_t k = prev;
                        while (k + 1 < (size_t)i && along[k + 1] < d) ++k;
                        double seg = along[k + 1] - along[k];
                        double u = seg > 0 ? (d - along[k]) / seg : 0;
                        OsmAddress g;
                        g.number = num;
                        g.street = street;
                        g.postcode = a.postcode;
                        g.pos.x = (int32_t)std::lround(ip.points[k].x + u * (ip.points[k + 1].x - ip.points[k].x));
                        g.pos.y = (int32_t)std::lround(ip.points[k].y + u * (ip.points[k + 1].y - ip.points[k].y));
                        g.interpolated = true;
                        addresses.push_back(g);
                    }
                }
            }
            prev = (int)i;
        }
    }

    // attach every house number to the nearest record of its street
    std::vector<std::vector<Attached>> attached(recs.size());
    std::vector<int> addressRecord(addresses.size(), -1);
    std::vector<double> addressSetback(addresses.size(), 0);
    std::unordered_map<std::string, std::map<std::string, int>> postcodesOfStreet;
    for (size_t ai = 0; ai < addresses.size(); ++ai) {
        const OsmAddress& a = addresses[ai];
        auto it = recordsByName.find(a.street);
        if (it == recordsByName.end()) continue;
        if (!a.interpolated) rep->addressesInput++;
        if (!a.number) {
            rep->addressesDropped++;
            continue;
        }
        double best = 1e18, bestT = 0;
        int bestRec = -1;
        size_t bestSeg = 0;
        for (int ri : it->second) {
            const auto& pts = recs[ri].points;
            for (size_t k = 0; k + 1 < pts.size(); ++k) {
                // quick box test
                int32_t x0 = std::min(pts[k].pos.x, pts[k + 1].pos.x), x1 = std::max(pts[k].pos.x, pts[k + 1].pos.x);
                int32_t y0 = std::min(pts[k].pos.y, pts[k + 1].pos.y), y1 = std::max(pts[k].pos.y, pts[k + 1].pos.y);
                if (a.pos.x < x0 - 1000 || a.pos.x > x1 + 1000 || a.pos.y < y0 - 1000 || a.pos.y > y1 + 1000)
                    continue;
                double t;
                double d = NearestOnSegment(pts[k].pos, pts[k + 1].pos, a.pos, xf, &t);
                if (d < best) {
                    best = d;
                    bestT = t;
                    bestRec = ri;
                    bestSeg = k;
                }
            }
        }
        if (bestRec < 0 || best > 400) {
            rep->addressesDropped++;
            continue;
        }
        const auto& pts = recs[bestRec].points;
        Attached at;
        at.number = a.number;
        at.family = SideOf(pts[bestSeg].pos, pts[bestSeg + 1].pos, a.pos) >= 0 ? 1 : 0;
        at.segment = bestSeg;
        at.t = bestT;
        at.input = ai;
        double along = 0;
        for (size_t k = 0; k < bestSeg; ++k) along += GroundLength(pts[k].pos, pts[k + 1].pos, xf);
        at.along = along + bestT * GroundLength(pts[bestSeg].pos, pts[bestSeg + 1].pos, xf);
        attached[bestRec].push_back(at);
        addressRecord[ai] = bestRec;
        addressSetback[ai] = best;
        if (!a.postcode.empty()) postcodesOfStreet[a.street][a.postcode]++;
    }

    // --- address points and ranges, record by record
    for (size_t ri = 0; ri < recs.size(); ++ri) {
        std::vector<Attached>& list = attached[ri];
        if (list.empty()) continue;
        StreetRecord& rec = recs[ri];
        // one number once per side: where a number stands several times on
        // one side (entrances of one block, "7a" and "7b"), the middle one
        std::sort(list.begin(), list.end(), [](const Attached& a, const Attached& b) {
            return a.family != b.family ? a.family < b.family
                 : a.number != b.number ? a.number < b.number : a.along < b.along;
        });
        {
            std::vector<Attached> kept;
            for (size_t i = 0; i < list.size();) {
                size_t j = i;
                while (j < list.size() && list[j].family == list[i].family && list[j].number == list[i].number) ++j;
                kept.push_back(list[i + (j - i - 1) / 2]);
                i = j;
            }
            list.swap(kept);
        }
        std::sort(list.begin(), list.end(), [](const Attached& a, const Attached& b) {
            return a.along < b.along || (a.along == b.along && a.number < b.number);
        });
        std::vector<int> numbers;
        for (const Attached& a : list) numbers.push_back(a.number);
        std::sort(numbers.begin(), numbers.end());
        // a range from one house to the next of its side may be used when both
        // have one parity and no other house of the street has a number of that
        // parity between them (the search takes the first range that holds a number)
        auto rangeUsable = [&](const Attached& a, const Attached& b) {
            if ((a.number & 1) != (b.number & 1)) return false;
            int lo = std::min(a.number, b.number), hi = std::max(a.number, b.number);
            for (auto it = std::upper_bound(numbers.begin(), numbers.end(), lo); it != numbers.end() && *it < hi; ++it)
                if ((*it & 1) == (lo & 1)) return false;
            return true;
        };
        // new point list with a point at every house's foot on the street
        std::vector<StreetPoint> old = rec.points;
        std::vector<double> alongOld(old.size(), 0);
        for (size_t k = 1; k < old.size(); ++k)
            alongOld[k] = alongOld[k - 1] + GroundLength(old[k - 1].pos, old[k].pos, xf);
        double total = alongOld.back();
        auto positionAt = [&](double d, size_t* seg) {
            size_t k = 0;
            while (k + 2 < old.size() && alongOld[k + 1] < d) ++k;
            double len = alongOld[k + 1] - alongOld[k];
            double u = len > 0 ? std::clamp((d - alongOld[k]) / len, 0.0, 1.0) : 0;
            *seg = k;
            return MbPoint{(int32_t)std::lround(old[k].pos.x + u * (old[k + 1].pos.x - old[k].pos.x)),
                           (int32_t)std::lround(old[k].pos.y + u * (old[k + 1].pos.y - old[k].pos.y))};
        };
        // which houses need a short stretch of their own: a house is found at
        // its foot when a range of its side ends there, that is when the
        // house before it on its side has the same parity and another foot
        std::vector<double> marks;  // positions along the street that get an address point
        for (const Attached& a : list) marks.push_back(a.along);
        for (int fam = 0; fam < 2; ++fam) {
            const Attached* prev = nullptr;
            for (const Attached& a : list) {
                if (a.family != fam) continue;
                bool anchored = prev && rangeUsable(*prev, a) && a.along - prev->along > 0.75;
                if (!anchored) {
                    // a 3 m stretch before the foot (after it at the street's start)
                    double d = a.along >= 3.5 ? a.along - 3 : a.along + 3;
                    if (d <= total) marks.push_back(d);
                }
                prev = &a;
            }
        }
        std::sort(marks.begin(), marks.end());
        // merge marks closer than 0.75 m; drop those at the street's ends into the end points
        std::vector<double> cuts;
        for (double d : marks) {
            d = std::clamp(d, 0.0, total);
            if (!cuts.empty() && d - cuts.back() < 0.75) continue;
            cuts.push_back(d);
        }
        // rebuild the points: old points and the cuts in order along the street
        std::vector<StreetPoint> pts;
        std::vector<double> alongNew;
        size_t c = 0;
        for (size_t k = 0; k < old.size(); ++k) {
            while (c < cuts.size() && cuts[c] < alongOld[k] - 0.75) {
                size_t seg;
                StreetPoint p;
                p.pos = positionAt(cuts[c], &seg);
                p.way = old[seg].way;
                p.address = true;
                if (!(pts.size() && pts.back().pos == p.pos)) {
                    pts.push_back(p);
                    alongNew.push_back(cuts[c]);
                } else {
                    pts.back().address = true;
                }
                ++c;
            }
            StreetPoint p = old[k];
            if (c < cuts.size() && std::fabs(cuts[c] - alongOld[k]) <= 0.75) {
                p.address = true;
                ++c;
            }
            pts.push_back(p);
            alongNew.push_back(alongOld[k]);
        }
        while (c < cuts.size()) {  // at the very end
            pts.back().address = true;
            ++c;
        }
        // address point index of a position along the street: the nearest one
        std::vector<size_t> addrPoints;
        for (size_t k = 0; k < pts.size(); ++k)
            if (pts[k].address) addrPoints.push_back(k);
        if (addrPoints.size() > 300) addrPoints.resize(300);
        auto nearestAddr = [&](double d) {
            size_t best = 0;
            double bd = 1e18;
            for (size_t i = 0; i < addrPoints.size(); ++i) {
                double e = std::fabs(alongNew[addrPoints[i]] - d);
                if (e < bd) {
                    bd = e;
                    best = i;
                }
            }
            return best;
        };
        // ranges per stretch (index of its first address point) and side
        std::map<size_t, std::vector<std::array<int, 3>>> ranges;  // stretch -> {family, start, end}
        for (int fam = 0; fam < 2; ++fam) {
            const Attached* prev = nullptr;
            size_t prevAt = 0;
            for (const Attached& a : list) {
                if (a.family != fam) continue;
                size_t at = nearestAddr(a.along);
                bool anchored = prev && rangeUsable(*prev, a) && at > prevAt;
                if (anchored) {
                    // the range ends at this house, on the stretch just before it
                    ranges[at - 1].push_back({fam, prev->number, a.number});
                } else if (at > 0 || addrPoints.size() > 1) {
                    // its own short stretch next to the foot: the house stands in its middle
                    size_t before = at > 0 ? at - 1 : at;
                    ranges[before].push_back({fam, a.number, a.number});
                }
                prev = &a;
                prevAt = at;
            }
        }
        for (auto& [stretch, list2] : ranges) {
            if (stretch + 1 >= addrPoints.size()) continue;
            StreetPoint& s = pts[addrPoints[stretch]];
            StreetPoint& e = pts[addrPoints[stretch + 1]];
            int perFamily[2] = {0, 0};
            for (const auto& r : list2) {
                int fam = r[0];
                if (perFamily[fam] >= 10 || s.starts.size() >= 15 || e.ends.size() >= 15) continue;
                perFamily[fam]++;
                s.starts.push_back(WriterHouseNumber{(uint8_t)fam, (uint32_t)r[1]});
                e.ends.push_back(WriterHouseNumber{(uint8_t)fam, (uint32_t)r[2]});
            }
        }
        // every address point carries address data, numbers or not, so that
        // the stretches run between the same points for the reader
        for (size_t i = 0; i < addrPoints.size(); ++i) pts[addrPoints[i]].address = true;
        for (size_t k = 0; k < pts.size(); ++k)
            if (std::find(addrPoints.begin(), addrPoints.end(), k) == addrPoints.end()) pts[k].address = false;
        rec.points = std::move(pts);
    }

    // --- towns and postal codes as place names
    std::vector<const OsmArea*> cities;
    for (const OsmArea& a : in.areas)
        if (a.kind == kindCity) cities.push_back(&a);
    // a street's town is its municipality before any larger unit
    std::stable_sort(cities.begin(), cities.end(), [](const OsmArea* a, const OsmArea* b) { return a->rank < b->rank; });
    // the town of a position: the city polygon holding it, else the
    // nearest settlement within its reach (8 km for a city .. 1 km for a hamlet)
    struct CityRing { const std::vector<MbPoint>* ring; const std::string* name; int32_t x0, y0, x1, y1; };
    std::vector<CityRing> cityRings;
    for (const OsmArea* c : cities)
        for (const auto& part : c->parts) {
            CityRing cr{&part.outer, &c->name, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (MbPoint q : part.outer) {
                cr.x0 = std::min(cr.x0, q.x);
                cr.y0 = std::min(cr.y0, q.y);
                cr.x1 = std::max(cr.x1, q.x);
                cr.y1 = std::max(cr.y1, q.y);
            }
            cityRings.push_back(cr);
        }
    auto townOf = [&](MbPoint p) -> std::string {
        for (const CityRing& cr : cityRings)
            if (p.x >= cr.x0 && p.x <= cr.x1 && p.y >= cr.y0 && p.y <= cr.y1 && InsideRing(*cr.ring, p))
                return *cr.name;
        static const double reach[] = {8000, 4000, 1500, 2000, 1000};
        const OsmSettlement* best = nullptr;
        double bestShare = 1;
        for (const OsmSettlement& st : in.settlements) {
            if (st.rank == 2) continue;  // suburbs are parts of their town
            double d = GroundLength(st.pos, p, xf) / reach[st.rank];
            if (d < bestShare) {
                bestShare = d;
                best = &st;
            }
        }
        return best ? best->name : std::string();
    };

    // --- one writer per tile
    std::vector<MapWriter> writers(tileCount);
    std::vector<std::unordered_map<std::string, int>> placeIndex(tileCount);
    auto placeName = [&](int tile, const std::string& name) {
        auto& m = placeIndex[tile];
        auto it = m.find(name);
        if (it != m.end()) return it->second;
        int i = AddPlaceName(writers[tile], name);
        m[name] = i;
        return i;
    };

    // which tiles each junction appears in
    std::unordered_map<int64_t, uint32_t> tilesOfNode;  // first tile + 1, or ~0 for several
    for (const StreetRecord& r : recs)
        for (const StreetPoint& p : r.points) {
            if (!p.osmNode || !p.node) continue;
            auto it = tilesOfNode.find(p.osmNode);
            if (it == tilesOfNode.end()) tilesOfNode[p.osmNode] = (uint32_t)r.tile + 1;
            else if (it->second != (uint32_t)r.tile + 1) it->second = ~0u;
        }

    // street records
    for (StreetRecord& r : recs) {
        const OsmStreet& s = in.streets[r.street];
        MapWriter& w = writers[r.tile];
        std::vector<WriterEntry> entries;
        uint8_t flags = 0;
        if (r.oneway >= 0) flags |= SegmentForwardOpen;
        if (r.oneway <= 0) flags |= SegmentBackwardOpen;
        if (s.roundabout) flags |= SegmentRoundabout;
        if (s.toll) flags |= SegmentToll;
        if (s.penalised) flags |= SegmentPenalised;
        // node positions for the stretch lengths
        std::vector<size_t> nodeAt;
        for (size_t k = 0; k < r.points.size(); ++k) {
            StreetPoint& p = r.points[k];
            if (p.osmNode && uses[p.osmNode] > 1 && !mergedAt.count(p.osmNode)) p.node = true;
            if (k == 0 || k + 1 == r.points.size()) p.node = true;
            if (p.node) nodeAt.push_back(k);
        }
        for (size_t k = 0; k < r.points.size(); ++k) {
            const StreetPoint& p = r.points[k];
            WriterEntry e(p.pos.x, p.pos.y);
            e.node = p.node;
            if (p.node) {
                e.segmentFlags = k + 1 == r.points.size() ? 0 : flags;
                int way = p.way >= 0 ? p.way : r.street;
                e.roadClass = (int16_t)in.streets[way].roadClass;
                rep->nodes++;
                if (tilesOfNode[p.osmNode] == ~0u) ShareWithNeighbours(e);
            }
            if (!p.starts.empty() || !p.ends.empty()) e.address = AddressOfList(p.starts, p.ends);
            else if (p.address) e.address.form = AddressNoNumber;
            entries.push_back(e);
        }
        // stretch lengths on the ground and the delay at traffic signals
        for (size_t i = 0; i + 1 < nodeAt.size(); ++i) {
            double len = 0;
            bool signal = false;
            for (size_t k = nodeAt[i]; k < nodeAt[i + 1]; ++k) {
                len += GroundLength(r.points[k].pos, r.points[k + 1].pos, xf);
                if (k > nodeAt[i] && r.points[k].osmNode && in.signals.count(r.points[k].osmNode)) signal = true;
            }
            if (r.points[nodeAt[i + 1]].osmNode && in.signals.count(r.points[nodeAt[i + 1]].osmNode)) signal = true;
            entries[nodeAt[i]].segmentLength = (int32_t)std::lround(len);
            entries[nodeAt[i]].delay = signal;
        }
        entries.back().segmentLength = 0;
        // town and postal code of the street on its first point
        MbPoint mid = r.points[r.points.size() / 2].pos;
        std::string town = townOf(mid);
        if (!town.empty()) entries[0].places.push_back((uint16_t)placeName(r.tile, town));
        auto pcs = postcodesOfStreet.find(s.plainName);
        if (pcs != postcodesOfStreet.end() && !pcs->second.empty()) {
            auto best = std::max_element(pcs->second.begin(), pcs->second.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
            entries[0].places.push_back((uint16_t)placeName(r.tile, "# " + best->first));
        }
        r.writerIndex = AddStreet(w, s.name, std::min(s.roadClass, 5), entries);
        rep->streetsWritten++;
        if (s.name != "Z") rep->namedStreets++;
    }

    // links: every node entry at one junction links the others of its map
    {
        struct Occ { int rec; int point; };
        std::unordered_map<int64_t, std::vector<Occ>> at;
        for (size_t ri = 0; ri < recs.size(); ++ri) {
            const StreetRecord& r = recs[ri];
            const WriterRecord& wr = writers[r.tile].records[r.writerIndex];
            for (size_t k = 0; k < r.points.size(); ++k)
                if (wr.points[k].node && r.points[k].osmNode) at[r.points[k].osmNode].push_back({(int)ri, (int)k});
        }
        auto wentry = [&](const Occ& o) -> WriterEntry& {
            const StreetRecord& r = recs[o.rec];
            return writers[r.tile].records[r.writerIndex].points[o.point];
        };
        auto lastIndex = [&](const Occ& o) { return (int)recs[o.rec].points.size() - 1; };
        // the open directions of a node: the stretch ahead forward, the stretch behind backward
        auto forwardOpen = [&](const Occ& o) {
            if (o.point == lastIndex(o)) return false;
            return (wentry(o).segmentFlags & SegmentForwardOpen) != 0;
        };
        auto backwardOpen = [&](const Occ& o) {
            if (o.point == 0) return false;
            const WriterRecord& wr = writers[recs[o.rec].tile].records[recs[o.rec].writerIndex];
            for (int k = o.point - 1; k >= 0; --k)
                if (wr.points[k].node) return (wr.points[k].segmentFlags & SegmentBackwardOpen) != 0;
            return false;
        };
        auto heading = [&](const Occ& o, int step) {
            const auto& pts = recs[o.rec].points;
            int k = o.point + step;
            double dx = (pts[k].pos.x - pts[o.point].pos.x) * xf, dy = pts[k].pos.y - pts[o.point].pos.y;
            return std::atan2(dy, dx);
        };
        // the input way of the stretch ahead of a node (step 1) or behind it (step -1)
        auto wayIdOf = [&](const Occ& o, int step) -> int64_t {
            const auto& pts = recs[o.rec].points;
            int k = step > 0 ? o.point : o.point - 1;
            if (k < 0 || k >= (int)pts.size()) return 0;
            int way = pts[k].way >= 0 ? pts[k].way : recs[o.rec].street;
            return in.streets[way].id;
        };
        for (auto& [osmNode, occs] : at) {
            if (occs.size() < 2) continue;
            // permissions[i][j]
            size_t n = occs.size();
            std::vector<std::vector<uint8_t>> perm(n, std::vector<uint8_t>(n, 0));
            for (size_t i = 0; i < n; ++i)
                for (size_t j = 0; j < n; ++j) {
                    if (i == j || recs[occs[i].rec].tile != recs[occs[j].rec].tile) continue;
                    uint8_t p = 0;
                    if (forwardOpen(occs[j])) p |= 0xA0;
                    if (backwardOpen(occs[j])) p |= 0x50;
                    perm[i][j] = p;
                }
            // turn restrictions at this node
            auto rit = restrictionsAt.find(osmNode);
            if (rit != restrictionsAt.end()) {
                for (const OsmRestriction* res : rit->second) {
                    // candidate turns: arrival (occ i, direction d) to departure (occ j, direction e)
                    struct Turn { size_t i; int d; size_t j; int e; double angle; };
                    std::vector<Turn> turns;
                    for (size_t i = 0; i < n; ++i) {
                        for (int d = 0; d < 2; ++d) {
                            // d 0: arrived moving forward (from the point before)
                            if (d == 0 && occs[i].point == 0) continue;
                            if (d == 1 && occs[i].point == lastIndex(occs[i])) continue;
                            if (wayIdOf(occs[i], d == 0 ? -1 : 1) != res->fromWay) continue;
                            double inH = heading(occs[i], d == 0 ? -1 : 1) + M_PI;
                            for (size_t j = 0; j < n; ++j) {
                                for (int e = 0; e < 2; ++e) {
                                    // on along the arrival's own record: straight through
                                    // the node, which needs no link and is always open
                                    if (j == i && e != d) continue;
                                    if (e == 0 && occs[j].point == lastIndex(occs[j])) continue;
                                    if (e == 1 && occs[j].point == 0) continue;
                                    if (wayIdOf(occs[j], e == 0 ? 1 : -1) != res->toWay) continue;
                                    double outH = heading(occs[j], e == 0 ? 1 : -1);
                                    double a = outH - inH;
                                    while (a > M_PI) a -= 2 * M_PI;
                                    while (a < -M_PI) a += 2 * M_PI;
                                    turns.push_back({i, d, j, e, a * 180 / M_PI});
                                }
                            }
                        }
                    }
                    if (turns.empty() && res->fromWay == res->toWay && !res->only) {
                        // a U-turn back onto the same street: the network never turns
                        // back at a node along one record, so it holds as it stands
                        rep->restrictionsApplied++;
                        continue;
                    }
                    if (turns.empty()) {
                        rep->restrictionsUnmatched++;
                        continue;
                    }
                    // where the from and to streets allow several turns, keep the
                    // ones of the kind the restriction names
                    if (turns.size() > 1 && res->turn) {
                        std::vector<Turn> kind;
                        for (const Turn& t : turns)
                            if (TurnMatches(res->turn, t.angle)) kind.push_back(t);
                        if (!kind.empty()) turns.swap(kind);
                    }
                    rep->restrictionsApplied++;
                    auto bitOf = [](int d, int e) {
                        return (uint8_t)(d == 0 ? (e == 0 ? 0x80 : 0x40) : (e == 0 ? 0x20 : 0x10));
                    };
                    if (!res->only) {
                        for (const Turn& t : turns) perm[t.i][t.j] &= (uint8_t)~bitOf(t.d, t.e);
                        continue;
                    }
                    // only the named turns after that arrival
                    std::set<std::pair<size_t, int>> arrivals;
                    for (const Turn& t : turns) arrivals.insert({t.i, t.d});
                    for (auto [i, d] : arrivals) {
                        uint8_t mask = d == 0 ? 0xC0 : 0x30;
                        for (size_t j = 0; j < n; ++j) {
                            uint8_t allowed = 0;
                            for (const Turn& t : turns)
                                if (t.i == i && t.d == d && t.j == j) allowed |= bitOf(t.d, t.e);
                            perm[i][j] = (uint8_t)((perm[i][j] & ~mask) | (perm[i][j] & allowed));
                        }
                    }
                }
            }
            for (size_t i = 0; i < n; ++i) {
                WriterEntry& e = wentry(occs[i]);
                // a node takes at most 14 targets, its own links and the joins
                // with the same junction in neighbouring maps together
                size_t joined = 0;
                for (size_t j = 0; j < n; ++j)
                    if (recs[occs[j].rec].tile != recs[occs[i].rec].tile) joined++;
                if (joined > 14) {
                    e.hasJoinKey = false;  // too crowded to join: this side stays apart
                    joined = 0;
                }
                for (size_t j = 0; j < n && e.links.size() + joined < 14; ++j) {
                    if (i == j || recs[occs[i].rec].tile != recs[occs[j].rec].tile) continue;
                    WriterLink l;
                    l.record = recs[occs[j].rec].writerIndex;
                    l.point = occs[j].point;
                    l.permissions = perm[i][j];
                    e.links.push_back(l);
                    rep->links++;
                }
            }
        }
    }

    // written house numbers, for the report and the check
    for (size_t ai = 0; ai < addresses.size(); ++ai) {
        int ri = addressRecord[ai];
        if (ri < 0) continue;
        PlacedAddress pa;
        pa.map = recs[ri].tile;
        pa.street = addresses[ai].street;
        pa.number = addresses[ai].number;
        pa.pos = addresses[ai].pos;
        pa.interpolated = addresses[ai].interpolated;
        pa.setback = addressSetback[ai];
        rep->placed.push_back(pa);
        rep->addressesWritten++;
        if (pa.interpolated) rep->addressesInterpolated++;
    }

    // --- places
    for (const OsmPlace& p : in.places) {
        int tile = tiling.TileOf(p.pos);
        MapWriter& w = writers[tile];
        int32_t idx = AddPoint(w, p.pos.x, p.pos.y, p.category, p.name, p.address, p.detail);
        if (!p.phone.empty() || !p.town.empty()) {
            // fields for the pop-up: category, name, address, town, telephone
            WriterRecord& r = w.records[idx];
            r.name = p.category + "|" + p.name + "|" + p.address + "|" + p.town;
            if (!p.phone.empty()) r.name += "|" + p.phone;
        }
        std::string town = townOf(p.pos);
        if (!town.empty()) {
            w.records[idx].points[0].places.push_back((uint16_t)placeName(tile, town));
            w.records[idx].points[0].forceLong = true;
        }
        rep->placesByCategory[p.category]++;
    }

    // --- settlements as places of their own ("Find Place" lists towns)
    for (const OsmSettlement& st : in.settlements) {
        static const char* const category[] = {"CITY", "TOWN", "SUBURB", "VILLAGE", "HAMLET"};
        static const int detail[] = {1, 2, 4, 3, 4};
        int tile = tiling.TileOf(st.pos);
        AddPoint(writers[tile], st.pos.x, st.pos.y, category[st.rank], st.name, "", detail[st.rank]);
        placeName(tile, st.name);
        rep->placesByCategory[category[st.rank]]++;
    }

    // --- areas and cities; every area goes to the one tile holding its
    // centre, so that water drawn from neighbouring maps never doubles
    for (const OsmArea& a : in.areas) {
        for (const auto& part : a.parts) {
            int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
            for (MbPoint p : part.outer) {
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
            double size = std::max((x1 - (double)x0) * xf, y1 - (double)y0);
            std::vector<std::vector<WriterEntry>> rings;
            double tolerance = a.kind == kindCity ? 8.0 : 1.5;
            size_t rawPoints = part.outer.size();
            for (const auto& inner : part.inners) rawPoints += inner.size();
            while (rawPoints / (tolerance * tolerance) > 40000) tolerance *= 2;
            auto addRing = [&](const std::vector<MbPoint>& ring) {
                std::vector<MbPoint> thin;
                Thin(ring, tolerance, &thin);
                if (thin.size() < 4) return;
                std::vector<WriterEntry> r;
                for (MbPoint p : thin) r.emplace_back(p.x, p.y);
                rings.push_back(std::move(r));
            };
            addRing(part.outer);
            if (rings.empty()) continue;
            for (const auto& inner : part.inners) addRing(inner);
            rings = {JoinedOutline(rings)};
            size_t points = rings[0].size();
            if (points > 15000) continue;  // too large for one record
            MbPoint centre{(int32_t)(((int64_t)x0 + x1) / 2), (int32_t)(((int64_t)y0 + y1) / 2)};
            if (a.kind == kindCity) {
                // a city polygon goes to every tile it touches, for names and boundaries
                for (int t = 0; t < tileCount; ++t) {
                    if (tiling.on) {
                        int32_t tx0 = tiling.originX + (t % tiling.columns) * tiling.sizeX;
                        int32_t ty0 = tiling.originY + (t / tiling.columns) * tiling.sizeY;
                        if (x1 < tx0 || x0 > tx0 + tiling.sizeX || y1 < ty0 || y0 > ty0 + tiling.sizeY) continue;
                    }
                    AddCity(writers[t], a.name, 6, rings);
                    placeName(t, a.name);
                }
                rep->cities++;
                continue;
            }
            int detail = size >= 3000 ? 2 : size >= 800 ? 3 : size >= 150 ? 4 : 5;
            int tile = tiling.TileOf(centre);
            uint8_t kind = a.kind == kindWater ? KindWater : a.kind == kindPark ? KindPark : KindFacility;
            AddArea(writers[tile], kind, a.name, detail, rings);
            rep->areasByKind[a.kind]++;
        }
    }

    // --- a city or town that the extract has only as a point (its boundary
    // lies outside it, or is not mapped) is named over the outline of the
    // streets it is the town of (their convex hull), so that its name shows
    // like the names of the places with boundaries
    {
        std::unordered_set<std::string> bounded;
        for (const OsmArea* c : cities) bounded.insert(c->name);
        std::unordered_map<std::string, std::vector<MbPoint>> pointsOf;
        for (const OsmSettlement& st : in.settlements)
            if (st.rank <= 1 && !bounded.count(st.name)) pointsOf[st.name];
        if (!pointsOf.empty())
            for (const OsmStreet& street : in.streets) {
                if (street.points.empty()) continue;
                auto it = pointsOf.find(townOf(street.points[street.points.size() / 2]));
                if (it != pointsOf.end()) it->second.insert(it->second.end(), street.points.begin(), street.points.end());
            }
        std::vector<std::string> names;
        for (const auto& [name, points] : pointsOf) names.push_back(name);
        std::sort(names.begin(), names.end());  // the same map from the same input
        for (const std::string& name : names) {
            std::vector<MbPoint> hull = ConvexHull(pointsOf[name]);
            if (hull.size() < 4) continue;  // no streets of its own
            int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
            std::vector<std::vector<WriterEntry>> rings(1);
            for (MbPoint q : hull) {
                rings[0].emplace_back(q.x, q.y);
                x0 = std::min(x0, q.x);
                y0 = std::min(y0, q.y);
                x1 = std::max(x1, q.x);
                y1 = std::max(y1, q.y);
            }
            for (int t = 0; t < tileCount; ++t) {
                if (tiling.on) {
                    int32_t tx0 = tiling.originX + (t % tiling.columns) * tiling.sizeX;
                    int32_t ty0 = tiling.originY + (t / tiling.columns) * tiling.sizeY;
                    if (x1 < tx0 || x0 > tx0 + tiling.sizeX || y1 < ty0 || y0 > ty0 + tiling.sizeY) continue;
                }
                AddCity(writers[t], name, 6, rings);
                placeName(t, name);
            }
            rep->cities++;
        }
    }

    // --- railways, cut at tile borders
    for (const OsmLine& l : in.rails) {
        size_t start = 0;
        for (size_t i = 1; i < l.points.size(); ++i) {
            bool cut = i + 1 == l.points.size() || i - start >= 200 ||
                       (tiling.on && tiling.TileOf(l.points[i]) != tiling.TileOf(l.points[start]));
            if (!cut) continue;
            std::vector<WriterEntry> pts;
            for (size_t k = start; k <= i; ++k) pts.emplace_back(l.points[k].x, l.points[k].y);
            AddRailway(writers[tiling.TileOf(l.points[start])], l.name, l.detail, pts);
            rep->railways++;
            start = i;
        }
    }

    // --- postal codes: the box of their boundary, else of their houses
    {
        std::map<std::string, std::array<int32_t, 4>> boxes;
        for (const OsmPostal& p : in.postals) boxes[p.code] = {p.minX, p.minY, p.maxX, p.maxY};
        std::map<std::string, std::array<int32_t, 4>> fromHouses;
        for (const OsmAddress& a : addresses) {
            if (a.postcode.empty() || boxes.count(a.postcode)) continue;
            auto it = fromHouses.find(a.postcode);
            if (it == fromHouses.end()) fromHouses[a.postcode] = {a.pos.x, a.pos.y, a.pos.x, a.pos.y};
            else {
                auto& b = it->second;
                b[0] = std::min(b[0], a.pos.x);
                b[1] = std::min(b[1], a.pos.y);
                b[2] = std::max(b[2], a.pos.x);
                b[3] = std::max(b[3], a.pos.y);
            }
        }
        for (auto& [k, v] : fromHouses) boxes[k] = v;
        for (auto& [code, b] : boxes) {
            char* end = nullptr;
            unsigned long v = std::strtoul(code.c_str(), &end, 10);
            if (!v || *end) continue;  // the table keys are numbers
            for (int t = 0; t < tileCount; ++t) AddPostalCode(writers[t], (uint32_t)v, b[0], b[1], b[2], b[3]);
            rep->postalCodes++;
        }
    }

    // --- headers and blocks
    for (int t = 0; t < tileCount; ++t) {
        MapWriter& w = writers[t];
        bool hasStreets = false;
        for (const WriterRecord& r : w.records)
            if (r.kind == KindStreet) hasStreets = true;
        if (!hasStreets) continue;
        w.kind = 64;
        std::string title = opt.title;
        if (tiling.on) {
            // the tile's place goes after the area's name, before the credit
            std::string label = " " + TileLabel(t, tiling.columns);
            const std::string credit = " (c) OSM ODbL";
            std::string tail;
            if (title.size() > credit.size() && title.compare(title.size() - credit.size(), credit.size(), credit) == 0) {
                title.resize(title.size() - credit.size());
                tail = credit;
            }
            if (title.size() + label.size() + tail.size() > 29) title.resize(29 - label.size() - tail.size());
            title += label + tail;
        }
        w.title = title;
        w.fileName = "(c) OpenStreetMap contributors";
        if (!tiling.on) CentreBoundsOnAddresses(w, in.addresses);
        AssignBlocks(w);
        rep->placeNames += w.placeNames.size();
        // tile numbers of the maps that are written
        for (PlacedAddress& pa : rep->placed)
            if (pa.map == t) pa.map = (int)maps->size() | 0x40000000;
        rep->tileNames.push_back(tiling.on ? TileLabel(t, tiling.columns) : std::string());
        maps->push_back(std::move(w));
    }
    for (PlacedAddress& pa : rep->placed) pa.map = (pa.map & 0x40000000) ? (pa.map & 0x3FFFFFFF) : -1;
    if (maps->empty()) {
        *error = "no streets to write";
        return false;
    }
    return true;
}
