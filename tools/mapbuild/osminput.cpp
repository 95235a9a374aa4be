// Reading OpenStreetMap files for the map compiler.
//
// The file is read in passes, never whole: the multipolygon and boundary
// relations first, then the member ways of the multipolygons, which together
// are handed to the multipolygon manager; a last pass over everything in
// order keeps the node places in a memory-mapped index and collects streets,
// house numbers, places, railways and the areas the assembler builds from
// closed ways and multipolygon and boundary relations.
#include "tools/mapbuild/osminput.h"

#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/builder/osm_object_builder.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/dense_mmap_array.hpp>
#include <osmium/index/map/sparse_mmap_array.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm/area.hpp>
#include <osmium/tags/tags_filter.hpp>
#include <osmium/visitor.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

MbPoint MapUnitsFromDegrees(double lon, double lat) {
    MbPoint p;
    p.x = (int32_t)std::llround(lon * 85116.05);
    p.y = (int32_t)std::llround(lat * 111111.11);
    return p;
}

static MbPoint PointOf(const osmium::Location& loc) {
    // fixed-point degrees (1e-7) to map units without going through doubles
    int64_t x = (int64_t)loc.x() * 8511605;
    int64_t y = (int64_t)loc.y() * 11111111;
    MbPoint p;
    p.x = (int32_t)((x >= 0 ? x + 500000000 : x - 500000000) / 1000000000);
    p.y = (int32_t)((y >= 0 ? y + 500000000 : y - 500000000) / 1000000000);
    return p;
}

// Capital letter of a code point in the single-byte (Western European)
// character set, or 0 when there is none.
static void AppendCapital(std::string& out, uint32_t c) {
    if (c < 0x20 || c == 0x7F || c == '|') {
        if (c == '|') out += '/';
        return;
    }
    if (c < 0x80) {
        out += (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
        return;
    }
    if (c == 0xDF) { out += "SS"; return; }
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) { out += (char)(c - 0x20); return; }
    if (c == 0xFF) { out += (char)0x9F; return; }
    if (c >= 0xA0 && c <= 0xDE) { out += (char)c; return; }
    // Latin Extended-A and a few punctuation marks
    struct Fold { uint32_t from, to; unsigned char ch; };
    static const Fold folds[] = {
        {0x100, 0x105, 'A'}, {0x106, 0x10D, 'C'}, {0x10E, 0x111, 'D'}, {0x112, 0x11B, 'E'},
        {0x11C, 0x123, 'G'}, {0x124, 0x127, 'H'}, {0x128, 0x131, 'I'}, {0x134, 0x135, 'J'},
        {0x136, 0x138, 'K'}, {0x139, 0x142, 'L'}, {0x143, 0x14B, 'N'}, {0x14C, 0x151, 'O'},
        {0x152, 0x153, 0x8C}, {0x154, 0x159, 'R'}, {0x15A, 0x15F, 'S'}, {0x160, 0x161, 0x8A},
        {0x162, 0x167, 'T'}, {0x168, 0x173, 'U'}, {0x174, 0x175, 'W'}, {0x176, 0x177, 'Y'},
        {0x178, 0x178, 0x9F}, {0x179, 0x17C, 'Z'}, {0x17D, 0x17E, 0x8E},
        {0x2018, 0x2019, '\''}, {0x201C, 0x201E, '"'}, {0x2013, 0x2014, '-'},
    };
    for (const Fold& f : folds) {
        if (c >= f.from && c <= f.to) {
            out += (char)f.ch;
            return;
        }
    }
}

std::string CapitalsFromUtf8(const char* text) {
    std::string out;
    if (!text) return out;
    const unsigned char* s = (const unsigned char*)text;
    while (*s) {
        uint32_t c = *s;
        int more = 0;
        if (c >= 0xF0) { c &= 0x07; more = 3; }
        else if (c >= 0xE0) { c &= 0x0F; more = 2; }
        else if (c >= 0xC0) { c &= 0x1F; more = 1; }
        else if (c >= 0x80) { ++s; continue; }  // stray continuation byte
        ++s;
        bool ok = true;
        for (int i = 0; i < more; ++i) {
            if ((*s & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (*s & 0x3F);
            ++s;
        }
        if (ok) AppendCapital(out, c);
    }
    // trim and squeeze blanks
    std::string t;
    for (char ch : out) {
        if (ch == ' ' && (t.empty() || t.back() == ' ')) continue;
        t += ch;
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.size() > 120) t.resize(120);
    return t;
}

// One table for the street classes: routing speed and drawing both follow it.
static const struct { const char* highway; int roadClass; } roadClasses[] = {
    {"motorway", 0},      {"trunk", 1},          {"motorway_link", 2}, {"primary", 2},
    {"trunk_link", 2},    {"secondary", 3},      {"primary_link", 3},  {"tertiary", 4},
    {"secondary_link", 4}, {"tertiary_link", 5}, {"unclassified", 5},  {"residential", 5},
    {"road", 5},          {"living_street", 6},  {"service", 7},       {"track", 7},
};

int RoadClassOf(const char* highway) {
    if (!highway) return -1;
    for (const auto& r : roadClasses)
        if (!std::strcmp(highway, r.highway)) return r.roadClass;
    return -1;
}

int HouseNumberOf(const char* text) {
    if (!text) return 0;
    while (*text == ' ') ++text;
    long n = 0;
    int digits = 0;
    while (*text >= '0' && *text <= '9' && digits < 7) {
        n = n * 10 + (*text - '0');
        ++text;
        ++digits;
    }
    if (n <= 0 || n > 65535) return 0;
    return (int)n;
}

// Place categories: the first tag that matches gives the category text of a
// point of interest. The quick-find categories are among them. Each text
// begins with a key of the navigator's category icon table, so that its icon
// is the nearest the table has (a car dealer is a shop, not a "P").
static const struct { const char* key; const char* value; const char* category; int detail; } categoryTable[] = {
    {"amenity", "bank", "BANK", 4},
    {"amenity", "atm", "ATM", 5},
    {"amenity", "bus_station", "BUS STATION", 4},
    {"highway", "bus_stop", "BUS STOP", 5},
    {"amenity", "hospital", "HOSPITAL", 3},
    {"amenity", "clinic", "HOSPITAL", 4},
    {"tourism", "hotel", "HOTEL", 4},
    {"tourism", "motel", "HOTEL", 4},
    {"tourism", "guest_house", "HOTEL", 4},
    {"tourism", "hostel", "HOTEL", 4},
    {"tourism", "museum", "MUSEUM", 4},
    {"leisure", "park", "PARK AREA", 4},
    {"amenity", "police", "POLICE STATION", 4},
    {"amenity", "restaurant", "RESTAURANT", 4},
    {"amenity", "fast_food", "RESTAURANT", 5},
    {"amenity", "cafe", "RESTAURANT", 5},
    {"amenity", "pub", "RESTAURANT", 5},
    {"amenity", "biergarten", "RESTAURANT", 5},
    {"amenity", "school", "SCHOOL", 4},
    {"amenity", "college", "SCHOOL", 4},
    {"amenity", "university", "SCHOOL", 3},
    {"amenity", "kindergarten", "SCHOOL", 5},
    {"amenity", "fuel", "PETROL STATION", 4},
    {"leisure", "sports_centre", "SPORTS", 4},
    {"leisure", "stadium", "SPORTS", 4},
    {"leisure", "pitch", "SPORTS", 5},
    {"leisure", "swimming_pool", "SPORTS", 5},
    {"leisure", "ice_rink", "ICE SKATING", 4},
    {"leisure", "golf_course", "GOLF", 4},
    {"tourism", "attraction", "TOURIST ATTRACTION", 4},
    {"tourism", "viewpoint", "TOURIST ATTRACTION", 5},
    {"tourism", "theme_park", "AMUSEMENT PARK", 4},
    {"tourism", "zoo", "TOURIST ATTRACTION", 4},
    {"historic", "", "HISTORIC SITE", 5},
    {"amenity", "library", "LIBRARY", 4},
    {"amenity", "place_of_worship", "RELIGIOUS", 5},
    {"amenity", "townhall", "GOVERNMENT", 4},
    {"amenity", "courthouse", "GOVERNMENT", 4},
    {"amenity", "post_office", "BUSINESS POST OFFICE", 4},
    {"amenity", "pharmacy", "RETAIL PHARMACY", 5},
    {"amenity", "parking", "PARKING", 5},
    {"amenity", "cinema", "AMUSEMENT CINEMA", 4},
    {"amenity", "theatre", "AMUSEMENT THEATRE", 4},
    {"railway", "station", "TRAIN STATION", 3},
    {"railway", "halt", "TRAIN STATION", 4},
    {"aeroway", "aerodrome", "AIRPORT", 3},
    {"shop", "supermarket", "GROCERY", 4},
    {"shop", "convenience", "GROCERY", 5},
    {"shop", "bakery", "GROCERY", 5},
    {"shop", "car", "RETAIL CAR DEALER", 5},
    {"shop", "car_repair", "AUTO", 5},
    {"shop", "", "SHOP", 5},
    {"office", "", "OFFICE", 5},
    {"tourism", "information", "TOURIST INFORMATION", 5},
};

static const char* CategoryOf(const osmium::TagList& tags, int* detail) {
    for (const auto& c : categoryTable) {
        const char* v = tags.get_value_by_key(c.key);
        if (!v) continue;
        if (c.value[0] && std::strcmp(v, c.value)) continue;
        if (!c.value[0] && (!std::strcmp(v, "no") || !std::strcmp(v, "vacant"))) continue;
        *detail = c.detail;
        return c.category;
    }
    return nullptr;
}

static bool IsYes(const char* v) {
    return v && (!std::strcmp(v, "yes") || !std::strcmp(v, "true") || !std::strcmp(v, "1"));
}

// Street names: name, then ref, alt_name and official name, at most four
// parts, each once.
static void StreetNames(const osmium::TagList& tags, std::string* all, std::string* plain) {
    std::vector<std::string> parts;
    auto add = [&](const char* v, bool split) {
        if (!v) return;
        std::string s = v;
        size_t start = 0;
        while (start <= s.size()) {
            size_t end = split ? s.find(';', start) : std::string::npos;
            if (end == std::string::npos) end = s.size();
            std::string c = CapitalsFromUtf8(s.substr(start, end - start).c_str());
            while (!c.empty() && c.front() == ' ') c.erase(c.begin());
            if (!c.empty() && c != "Z" && std::find(parts.begin(), parts.end(), c) == parts.end() &&
                parts.size() < 4)
                parts.push_back(c);
            start = end + 1;
        }
    };
    add(tags.get_value_by_key("name"), false);
    *plain = parts.empty() ? std::string() : parts[0];
    add(tags.get_value_by_key("ref"), true);
    add(tags.get_value_by_key("alt_name"), true);
    add(tags.get_value_by_key("official_name"), false);
    add(tags.get_value_by_key("old_name"), true);
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) s += '|';
        s += parts[i];
    }
    if (s.empty()) s = "Z";
    *all = s;
}

// The first telephone number of a list, as written (a number in its
// international form is not mistaken for a ten-digit local one).
static std::string PhoneText(const char* v) {
    std::string t;
    if (!v) return t;
    for (const char* p = v; *p && *p != ';' && *p != ','; ++p) t += *p;
    t = CapitalsFromUtf8(t.c_str());
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    if (t.size() > 24) t.resize(24);
    return t;
}

static std::string AddressText(const osmium::TagList& tags) {
    const char* num = tags.get_value_by_key("addr:housenumber");
    const char* street = tags.get_value_by_key("addr:street");
    if (!street) street = tags.get_value_by_key("addr:place");
    std::string s;
    if (num) s = CapitalsFromUtf8(num);
    if (street) {
        if (!s.empty()) s += ' ';
        s += CapitalsFromUtf8(street);
    }
    return s;
}

static std::string TownText(const osmium::TagList& tags) {
    const char* pc = tags.get_value_by_key("addr:postcode");
    const char* city = tags.get_value_by_key("addr:city");
    std::string s;
    if (pc) s = CapitalsFromUtf8(pc);
    if (city) {
        if (!s.empty()) s += ' ';
        s += CapitalsFromUtf8(city);
    }
    return s;
}

// Area kind of a closed way or a multipolygon, or 0 when it is not drawn.
static int AreaKindOf(const osmium::TagList& tags, int* detail) {
    const char* natural = tags.get_value_by_key("natural");
    const char* landuse = tags.get_value_by_key("landuse");
    const char* leisure = tags.get_value_by_key("leisure");
    const char* amenity = tags.get_value_by_key("amenity");
    const char* waterway = tags.get_value_by_key("waterway");
    auto is = [](const char* v, std::initializer_list<const char*> list) {
        if (!v) return false;
        for (const char* l : list)
            if (!std::strcmp(v, l)) return true;
        return false;
    };
    *detail = 4;
    if (is(natural, {"water", "bay"}) || is(landuse, {"reservoir", "basin"}) ||
        is(waterway, {"riverbank", "dock"}))
        return kindWater;
    if (is(leisure, {"park", "garden", "golf_course", "nature_reserve", "recreation_ground",
                     "common", "playground"}) ||
        is(landuse, {"forest", "grass", "meadow", "recreation_ground", "cemetery",
                     "village_green", "allotments", "orchard"}) ||
        is(natural, {"wood", "heath", "scrub", "grassland", "wetland"}) ||
        is(amenity, {"grave_yard"}))
        return kindPark;
    if (is(amenity, {"university", "college", "school", "hospital"}) ||
        is(landuse, {"industrial", "commercial", "retail", "military", "railway"}) ||
        is(tags.get_value_by_key("aeroway"), {"aerodrome"}))
        return kindCampus;
    return 0;
}

// Sums of an area's outer ring for its centre (vertex average).
static bool RingCentre(const std::vector<MbPoint>& ring, MbPoint* c) {
    if (ring.empty()) return false;
    int64_t sx = 0, sy = 0;
    for (const MbPoint& p : ring) {
        sx += p.x;
        sy += p.y;
    }
    c->x = (int32_t)(sx / (int64_t)ring.size());
    c->y = (int32_t)(sy / (int64_t)ring.size());
    return true;
}

// Centroid by the polygon area formula, the vertex average for degenerate rings.
static MbPoint PolygonCentre(const std::vector<MbPoint>& ring) {
    double a = 0, cx = 0, cy = 0;
    size_t n = ring.size();
    if (n >= 3) {
        double ox = ring[0].x, oy = ring[0].y;
        for (size_t i = 0; i + 1 < n; ++i) {
            double x0 = ring[i].x - ox, y0 = ring[i].y - oy;
            double x1 = ring[i + 1].x - ox, y1 = ring[i + 1].y - oy;
            double cr = x0 * y1 - x1 * y0;
            a += cr;
            cx += (x0 + x1) * cr;
            cy += (y0 + y1) * cr;
        }
        if (std::fabs(a) > 1e-6) {
            MbPoint c;
            c.x = (int32_t)std::lround(ox + cx / (3 * a));
            c.y = (int32_t)std::lround(oy + cy / (3 * a));
            return c;
        }
    }
    MbPoint c;
    RingCentre(ring, &c);
    return c;
}

// Removes the items whose mark is set, keeping the order of the others.
template <typename T>
static void KeepUnmarked(std::vector<T>& items, const std::vector<char>& marks) {
    size_t k = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (marks[i]) continue;
        if (k != i) items[k] = std::move(items[i]);
        k++;
    }
    items.resize(k);
}

namespace {

struct Collector : public osmium::handler::Handler {
    OsmInput* in;

    // Where each drawn area of this file came from, so that a closed way
    // that is also an outer member of a multipolygon drawn as the same kind
    // of area is written once, as the multipolygon.
    struct AreaSource {
        size_t area = 0;        // index into the input's areas
        int64_t way = 0;        // the closed way it was made of, or 0
        int64_t relation = 0;   // the relation it was made of, or 0
        long place = -1;        // the place listed for it, or -1
    };
    std::vector<AreaSource> sources;
    std::unordered_map<int64_t, std::vector<int64_t>> outerOf;  // way -> multipolygons it is an outer of

    void AddAddress(const osmium::TagList& tags, MbPoint pos, int64_t nodeId) {
        const char* num = tags.get_value_by_key("addr:housenumber");
        const char* street = tags.get_value_by_key("addr:street");
        if (!num || !street) return;
        in->counts.addressObjects++;
        OsmAddress a;
        a.number = HouseNumberOf(num);
        a.street = CapitalsFromUtf8(street);
        const char* pc = tags.get_value_by_key("addr:postcode");
        if (pc) a.postcode = pc;
        a.pos = pos;
        a.nodeId = nodeId;
        in->addresses.push_back(a);
    }

    void AddPlace(const osmium::TagList& tags, MbPoint pos, bool fromArea) {
        int detail = 5;
        const char* cat = CategoryOf(tags, &detail);
        if (!cat) return;
        const char* name = tags.get_value_by_key("name");
        if (fromArea && !name) return;  // unnamed areas are drawn, not listed
        OsmPlace p;
        p.category = cat;
        p.name = name ? CapitalsFromUtf8(name) : CapitalsFromUtf8(cat);
        p.address = AddressText(tags);
        const char* phone = tags.get_value_by_key("phone");
        if (!phone) phone = tags.get_value_by_key("contact:phone");
        p.phone = PhoneText(phone);
        p.town = TownText(tags);
        p.pos = pos;
        p.detail = detail;
        in->places.push_back(p);
    }

    void node(const osmium::Node& node) {
        in->counts.nodes++;
        const osmium::TagList& tags = node.tags();
        if (tags.empty() || !node.location().valid()) return;
        MbPoint pos = PointOf(node.location());
        const char* hw = tags.get_value_by_key("highway");
        if (hw && !std::strcmp(hw, "traffic_signals")) in->signals.insert(node.id());
        AddAddress(tags, pos, node.id());
        AddPlace(tags, pos, false);
        const char* place = tags.get_value_by_key("place");
        const char* name = tags.get_value_by_key("name");
        if (place && name) {
            static const char* const ranks[] = {"city", "town", "suburb", "village", "hamlet"};
            for (int r = 0; r < 5; ++r)
                if (!std::strcmp(place, ranks[r])) {
                    OsmSettlement st;
                    st.name = CapitalsFromUtf8(name);
                    st.pos = pos;
                    st.rank = r;
                    in->settlements.push_back(st);
                }
        }
    }

    void way(const osmium::Way& way) {
        in->counts.ways++;
        const osmium::TagList& tags = way.tags();
        const auto& refs = way.nodes();
        if (refs.size() < 2) return;
        const char* hw = tags.get_value_by_key("highway");
        int cls = RoadClassOf(hw);
        const char* interp = tags.get_value_by_key("addr:interpolation");
        const char* rail = tags.get_value_by_key("railway");
        bool wantRail = rail && (!std::strcmp(rail, "rail") || !std::strcmp(rail, "light_rail") ||
                                 !std::strcmp(rail, "tram") || !std::strcmp(rail, "narrow_gauge"));
        if (cls < 0 && !interp && !wantRail) return;
        std::vector<int64_t> ids;
        std::vector<MbPoint> pts;
        for (const auto& r : refs) {
            if (!r.location().valid()) continue;  // node missing from the extract
            MbPoint p = PointOf(r.location());
            if (!ids.empty() && ids.back() == r.ref()) continue;
            ids.push_back(r.ref());
            pts.push_back(p);
        }
        if (ids.size() < 2) return;
        if (cls >= 0) {
            const char* access = tags.get_value_by_key("access");
            const char* mv = tags.get_value_by_key("motor_vehicle");
            const char* mc = tags.get_value_by_key("motorcar");
            auto no = [](const char* v) { return v && !std::strcmp(v, "no"); };
            const char* area = tags.get_value_by_key("area");
            if (no(access) && !mv && !mc) return;
            if (no(mv) || no(mc) || IsYes(area)) return;
            OsmStreet s;
            s.id = way.id();
            s.nodes = std::move(ids);
            s.points = std::move(pts);
            s.roadClass = cls;
            StreetNames(tags, &s.name, &s.plainName);
            // unnamed motorway and trunk links are ramps to the directions
            if (s.name == "Z" && (!std::strcmp(hw, "motorway_link") || !std::strcmp(hw, "trunk_link")))
                s.name = "RAMP";
            const char* junction = tags.get_value_by_key("junction");
            s.roundabout = junction && (!std::strcmp(junction, "roundabout") || !std::strcmp(junction, "circular"));
            const char* ow = tags.get_value_by_key("oneway");
            if (IsYes(ow)) s.oneway = 1;
            else if (ow && (!std::strcmp(ow, "-1") || !std::strcmp(ow, "reverse"))) s.oneway = -1;
            else if (ow && !std::strcmp(ow, "no")) s.oneway = 0;
            else if (s.roundabout || !std::strcmp(hw, "motorway")) s.oneway = 1;
            s.toll = IsYes(tags.get_value_by_key("toll"));
            // streets a through route should not use unless it must
            auto is = [](const char* v, const char* w) { return v && !std::strcmp(v, w); };
            const char* service = tags.get_value_by_key("service");
            const char* carAccess = mc ? mc : mv ? mv : access;
            s.penalised = !std::strcmp(hw, "track") || is(service, "driveway") || is(service, "parking_aisle") ||
                          is(carAccess, "private") || is(carAccess, "destination") || is(carAccess, "delivery");
            in->streets.push_back(std::move(s));
            return;
        }
        if (interp) {
            OsmInterpolation ip;
            if (!std::strcmp(interp, "all")) ip.step = 1;
            else if (!std::strcmp(interp, "odd") || !std::strcmp(interp, "even")) ip.step = 2;
            else return;  // alphabetic and free-form lines are not numbered
            const char* street = tags.get_value_by_key("addr:street");
            if (street) ip.street = CapitalsFromUtf8(street);
            ip.nodes = std::move(ids);
            ip.points = std::move(pts);
            in->interpolations.push_back(std::move(ip));
            return;
        }
        OsmLine l;
        l.detail = !std::strcmp(rail, "rail") ? 3 : 4;
        const char* name = tags.get_value_by_key("name");
        l.name = name ? CapitalsFromUtf8(name) : "Z";
        l.points = std::move(pts);
        in->rails.push_back(std::move(l));
    }

    void relation(const osmium::Relation& rel) {
        in->counts.relations++;
        const osmium::TagList& tags = rel.tags();
        const char* type = tags.get_value_by_key("type");
        if (!type) return;
        if (!std::strcmp(type, "restriction") || !std::strcmp(type, "restriction:motorcar")) {
            const char* r = tags.get_value_by_key("restriction");
            if (!r) r = tags.get_value_by_key("restriction:motorcar");
            if (!r) return;
            OsmRestriction res;
            if (!std::strncmp(r, "no_", 3)) res.only = false;
            else if (!std::strncmp(r, "only_", 5)) res.only = true;
            else return;
            if (std::strstr(r, "left")) res.turn = 'l';
            else if (std::strstr(r, "right")) res.turn = 'r';
            else if (std::strstr(r, "straight")) res.turn = 's';
            else if (std::strstr(r, "u_turn")) res.turn = 'u';
            int froms = 0, vias = 0, tos = 0;
            for (const auto& m : rel.members()) {
                const char* role = m.role();
                if (!std::strcmp(role, "from") && m.type() == osmium::item_type::way) {
                    res.fromWay = m.ref();
                    froms++;
                } else if (!std::strcmp(role, "to") && m.type() == osmium::item_type::way) {
                    res.toWay = m.ref();
                    tos++;
                } else if (!std::strcmp(role, "via")) {
                    if (m.type() == osmium::item_type::node) res.viaNode = m.ref();
                    vias++;
                }
            }
            if (froms == 1 && tos == 1 && vias == 1 && res.viaNode)
                in->restrictions.push_back(res);
            else
                in->counts.restrictionsSkipped++;
        }
    }

    // Areas built by the assembler from closed ways and relations.
    void area(const osmium::Area& area) {
        const osmium::TagList& tags = area.tags();
        std::vector<OsmArea::Part> parts;
        for (const auto& outer : area.outer_rings()) {
            OsmArea::Part part;
            for (const auto& nr : outer)
                if (nr.location().valid()) part.outer.push_back(PointOf(nr.location()));
            for (const auto& inner : area.inner_rings(outer)) {
                std::vector<MbPoint> ring;
                for (const auto& nr : inner)
                    if (nr.location().valid()) ring.push_back(PointOf(nr.location()));
                if (ring.size() >= 4) part.inners.push_back(std::move(ring));
            }
            if (part.outer.size() >= 4) parts.push_back(std::move(part));
        }
        if (parts.empty()) return;
        MbPoint centre = PolygonCentre(parts[0].outer);
        // buildings and other areas with a house number
        AddAddress(tags, centre, 0);
        const char* boundary = tags.get_value_by_key("boundary");
        const char* level = tags.get_value_by_key("admin_level");
        const char* name = tags.get_value_by_key("name");
        if (boundary && !std::strcmp(boundary, "postal_code")) {
            const char* code = tags.get_value_by_key("postal_code");
            if (code) {
                OsmPostal pc;
                pc.code = code;
                pc.minX = pc.maxX = parts[0].outer[0].x;
                pc.minY = pc.maxY = parts[0].outer[0].y;
                for (const auto& part : parts)
                    for (const MbPoint& p : part.outer) {
                        pc.minX = std::min(pc.minX, p.x);
                        pc.maxX = std::max(pc.maxX, p.x);
                        pc.minY = std::min(pc.minY, p.y);
                        pc.maxY = std::max(pc.maxY, p.y);
                    }
                in->postals.push_back(pc);
            }
            return;
        }
        if (boundary && !std::strcmp(boundary, "administrative") && level && name &&
            (!std::strcmp(level, "7") || !std::strcmp(level, "8"))) {
            if (area.from_way()) return;  // boundaries are relations; lone ways are fragments
            OsmArea a;
            a.kind = kindCity;
            a.detail = 6;
            a.rank = !std::strcmp(level, "8") ? 0 : 2;
            a.name = CapitalsFromUtf8(name);
            for (auto& part : parts) part.inners.clear();
            a.parts = std::move(parts);
            in->areas.push_back(std::move(a));
            return;
        }
        const char* place = tags.get_value_by_key("place");
        if (place && name && (!std::strcmp(place, "city") || !std::strcmp(place, "town"))) {
            OsmArea a;
            a.kind = kindCity;
            a.detail = 6;
            a.rank = 1;
            a.name = CapitalsFromUtf8(name);
            for (auto& part : parts) part.inners.clear();
            a.parts = std::move(parts);
            in->areas.push_back(std::move(a));
            return;
        }
        int detail = 4;
        int kind = AreaKindOf(tags, &detail);
        size_t placesBefore = in->places.size();
        AddPlace(tags, centre, true);
        if (kind) {
            OsmArea a;
            a.kind = kind;
            a.detail = detail;
            a.name = name ? CapitalsFromUtf8(name) : "Z";
            a.parts = std::move(parts);
            AreaSource src;
            src.area = in->areas.size();
            (area.from_way() ? src.way : src.relation) = area.orig_id();
            if (in->places.size() > placesBefore) src.place = (long)placesBefore;
            sources.push_back(src);
            in->areas.push_back(std::move(a));
        }
    }

    // Drops the areas of closed ways that a multipolygon of theirs already
    // draws as the same kind (the lake's shore way and the lake with its
    // islands would otherwise cancel each other out in the water layer).
    // The multipolygon takes the way's name when it has none of its own.
    void DropDoubledAreas() {
        std::unordered_map<int64_t, const AreaSource*> byRelation;
        for (const AreaSource& s : sources)
            if (s.relation) byRelation[s.relation] = &s;
        std::vector<char> dropArea(in->areas.size(), 0), dropPlace(in->places.size(), 0);
        bool any = false;
        for (const AreaSource& s : sources) {
            if (!s.way) continue;
            auto it = outerOf.find(s.way);
            if (it == outerOf.end()) continue;
            for (int64_t rel : it->second) {
                auto r = byRelation.find(rel);
                if (r == byRelation.end()) continue;  // the multipolygon was not built
                OsmArea& whole = in->areas[r->second->area];
                const OsmArea& own = in->areas[s.area];
                if (whole.kind != own.kind) continue;
                if (whole.name == "Z") whole.name = own.name;
                dropArea[s.area] = 1;
                // its place stays only when the multipolygon lists none
                if (s.place >= 0 && r->second->place >= 0) dropPlace[(size_t)s.place] = 1;
                any = true;
                break;
            }
        }
        sources.clear();
        if (!any) return;
        KeepUnmarked(in->areas, dropArea);
        KeepUnmarked(in->places, dropPlace);
    }
};

}  // namespace

static bool IsMultipolygon(const osmium::Relation& rel) {
    const char* type = rel.tags().get_value_by_key("type");
    return type && !std::strcmp(type, "multipolygon");
}

static bool IsClosed(const osmium::Way& way) {
    return way.nodes().size() >= 4 && way.nodes().front().ref() == way.nodes().back().ref();
}

// Hands the relations to the multipolygon manager. A multipolygon is handed
// as it stands when its tags make it an area and all its member ways are in
// the input. Otherwise the assembler is given what can be drawn soundly:
//  - an old-style multipolygon (the area's tags on its outer way, none on the
//    relation) takes the tags of its first outer way that has them, so that
//    its inner rings are cut out of the area;
//  - a multipolygon cut by the extract's edge (member ways missing) keeps its
//    outer ways that are closed, and its closed inner ways only when every
//    outer way is there and closed; open pieces never make a ring.
// `relations` holds the multipolygon and boundary relations in input order,
// `ways` the member ways of the multipolygons by id.
// outerOf learns, for every way, the multipolygons it is an outer way of.
static void HandMultipolygons(const osmium::memory::Buffer& relations,
                              const std::unordered_map<int64_t, const osmium::Way*>& ways,
                              const osmium::TagsFilter& filter,
                              osmium::area::MultipolygonManager<osmium::area::Assembler>& manager,
                              osmium::memory::Buffer& rebuilt,
                              std::unordered_map<int64_t, std::vector<int64_t>>& outerOf) {
    auto isOuter = [](const osmium::RelationMember& m) { return std::strcmp(m.role(), "inner") != 0; };

    for (const auto& rel : relations.select<osmium::Relation>()) {
            if (!IsMultipolygon(rel)) {
                manager.relation(rel);
                continue;
            }
            bool tagged = osmium::tags::match_any_of(rel.tags(), filter);
            bool complete = true, outersClosed = true;
            const osmium::Way* tagSource = nullptr;
            for (const auto& m : rel.members()) {
                if (m.type() != osmium::item_type::way) continue;
                auto it = ways.find(m.ref());
                if (it == ways.end()) {
                    complete = false;
                    if (isOuter(m)) outersClosed = false;
                    continue;
                }
                if (!isOuter(m)) continue;
                if (!IsClosed(*it->second)) outersClosed = false;
                int detail = 0;
                if (!tagSource && AreaKindOf(it->second->tags(), &detail)) tagSource = it->second;
            }
            if (!tagged && !tagSource) continue;  // not an area we draw
            if (tagged && complete) {
                for (const auto& m : rel.members())
                    if (m.type() == osmium::item_type::way && isOuter(m)) outerOf[m.ref()].push_back(rel.id());
                manager.relation(rel);
                continue;
            }
            // the members the assembler gets
            std::vector<const osmium::RelationMember*> members;
            for (const auto& m : rel.members()) {
                if (m.type() != osmium::item_type::way) continue;
                auto it = ways.find(m.ref());
                if (it == ways.end()) continue;
                if (!complete && (!IsClosed(*it->second) || (!isOuter(m) && !outersClosed))) continue;
                members.push_back(&m);
            }
            if (std::none_of(members.begin(), members.end(), [&](const osmium::RelationMember* m) { return isOuter(*m); }))
                continue;
            {
                osmium::builder::RelationBuilder builder{rebuilt};
                builder.set_id(rel.id());
                builder.set_version(rel.version());
                {
                    osmium::builder::TagListBuilder tags{builder};
                    for (const auto& tag : rel.tags()) tags.add_tag(tag);
                    if (!tagged)
                        for (const auto& tag : tagSource->tags())
                            if (!rel.tags().has_key(tag.key())) tags.add_tag(tag);
                }
                osmium::builder::RelationMemberListBuilder list{builder};
                for (const osmium::RelationMember* m : members) {
                    list.add_member(m->type(), m->ref(), m->role());
                    if (isOuter(*m)) outerOf[m->ref()].push_back(rel.id());
                }
            }
            const size_t offset = rebuilt.commit();
            manager.relation(rebuilt.get<osmium::Relation>(offset));
    }
}

// A way or relation given twice confuses the assembly of multipolygons
// (it reads beyond its own tables), so such a file is refused. Ids in
// ascending order (as extracts come) cannot repeat; only a file out of
// order is read once more to find the first one given twice.
struct RepeatCheck {
    int64_t last = 0;
    bool any = false, ordered = true;
    void See(int64_t id) {
        if (any && id <= last) ordered = false;
        last = id;
        any = true;
    }
};

static void RefuseRepeats(const osmium::io::File& file) {
    std::unordered_set<int64_t> ways, relations;
    osmium::io::Reader reader{file, osmium::osm_entity_bits::way | osmium::osm_entity_bits::relation};
    while (osmium::memory::Buffer buffer = reader.read())
        for (const auto& object : buffer.select<osmium::OSMObject>()) {
            const bool way = object.type() == osmium::item_type::way;
            if (!way && object.type() != osmium::item_type::relation) continue;
            if (!(way ? ways : relations).insert(object.id()).second)
                throw std::runtime_error(std::string(way ? "way " : "relation ") + std::to_string(object.id()) +
                                         " appears more than once in the input");
        }
    reader.close();
}

// Inputs this large (in bytes) hold enough of the world's node ids that an
// array indexed by id takes less memory than a sorted list of id and place.
static const uint64_t denseIndexFrom = 40ull << 30;

// The last pass: nodes, ways and relations in input order, with the places
// of the nodes kept in `Index` for the ways that follow them.
template <typename Index>
static void CollectPass(const osmium::io::File& file, Collector& collector,
                        osmium::area::MultipolygonManager<osmium::area::Assembler>& manager) {
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations{index};
    locations.ignore_errors();
    auto& pass2 = manager.handler([&collector](osmium::memory::Buffer&& areas) { osmium::apply(areas, collector); });
    osmium::io::Reader reader{file};
    while (osmium::memory::Buffer buffer = reader.read()) osmium::apply(buffer, locations, collector, pass2);
    reader.close();
    pass2.flush();
}

// Reads one file (or buffer) of `size` bytes into the input, in three passes
// that keep only what the map needs: the multipolygon and boundary
// relations, then the member ways of the multipolygons, then everything in
// order with the node places in a memory-mapped index.
static void ReadOsmFile(const osmium::io::File& file, uint64_t size, OsmIndex choice, OsmInput* in) {
    osmium::TagsFilter filter{false};
    for (const char* key : {"natural", "landuse", "leisure", "amenity", "waterway", "boundary",
                            "place", "addr:housenumber", "tourism", "aeroway", "shop", "historic", "office"})
        filter.add_rule(true, osmium::TagMatcher{key});

    RepeatCheck wayIds, relationIds;
    osmium::memory::Buffer relations{1 << 16, osmium::memory::Buffer::auto_grow::yes};
    std::unordered_set<int64_t> wanted;
    {
        osmium::io::Reader reader{file, osmium::osm_entity_bits::relation};
        while (osmium::memory::Buffer buffer = reader.read())
            for (const auto& rel : buffer.select<osmium::Relation>()) {
                relationIds.See(rel.id());
                const char* type = rel.tags().get_value_by_key("type");
                if (!type || (std::strcmp(type, "multipolygon") && std::strcmp(type, "boundary"))) continue;
                relations.add_item(rel);
                relations.commit();
                if (IsMultipolygon(rel))
                    for (const auto& m : rel.members())
                        if (m.type() == osmium::item_type::way) wanted.insert(m.ref());
            }
        reader.close();
    }
    osmium::memory::Buffer memberWays{1 << 16, osmium::memory::Buffer::auto_grow::yes};
    {
        std::unordered_set<int64_t> copied;
        osmium::io::Reader reader{file, osmium::osm_entity_bits::way};
        while (osmium::memory::Buffer buffer = reader.read())
            for (const auto& way : buffer.select<osmium::Way>()) {
                wayIds.See(way.id());
                if (!wanted.count(way.id()) || !copied.insert(way.id()).second) continue;
                memberWays.add_item(way);
                memberWays.commit();
            }
        reader.close();
    }
    if (!wayIds.ordered || !relationIds.ordered) RefuseRepeats(file);
    std::unordered_map<int64_t, const osmium::Way*> ways;
    for (const auto& way : memberWays.select<osmium::Way>()) ways[way.id()] = &way;

    osmium::area::Assembler::config_type config;
    osmium::area::MultipolygonManager<osmium::area::Assembler> manager{config, filter};
    Collector collector;
    collector.in = in;
    osmium::memory::Buffer rebuilt{4096, osmium::memory::Buffer::auto_grow::yes};
    HandMultipolygons(relations, ways, filter, manager, rebuilt, collector.outerOf);
    manager.prepare_for_lookup();
    ways.clear();
    memberWays = osmium::memory::Buffer{};
    relations = osmium::memory::Buffer{};

    const bool dense = choice == OsmIndex::dense || (choice == OsmIndex::automatic && size >= denseIndexFrom);
    if (dense)
        CollectPass<osmium::index::map::DenseMmapArray<osmium::unsigned_object_id_type, osmium::Location>>(
            file, collector, manager);
    else
        CollectPass<osmium::index::map::SparseMmapArray<osmium::unsigned_object_id_type, osmium::Location>>(
            file, collector, manager);
    collector.DropDoubledAreas();
}

static bool FinishInput(OsmInput* in, std::string* error);

// The coordinates of XML input are checked before the reader converts them:
// a latitude beyond 90 degrees, a longitude beyond 180 or a number that does
// not fit (lat="13e12") is refused with a message instead of overflowing.
struct CoordinateCheck {
    std::string tail;  // the end of the previous piece, where an attribute may begin
    std::string* error;

    static bool NameChar(char c) { return std::isalnum((unsigned char)c) || c == '_' || c == ':'; }

    // Looks at every lat, lon, minlat, maxlat, minlon and maxlon attribute
    // that begins in text[0, end); false at the first one out of range.
    bool Scan(const std::string& text, size_t end) {
        for (size_t at = text.find("la", 0); at < end; at = text.find("la", at + 1)) {
            if (!Attribute(text, at, "lat", 90)) return false;
        }
        for (size_t at = text.find("lo", 0); at < end; at = text.find("lo", at + 1)) {
            if (!Attribute(text, at, "lon", 180)) return false;
        }
        return true;
    }

    bool Attribute(const std::string& text, size_t at, const char* name, double limit) {
        if (text.compare(at, 3, name) != 0) return true;
        size_t start = at;
        if (start >= 3 && (text.compare(start - 3, 3, "min") == 0 || text.compare(start - 3, 3, "max") == 0)) start -= 3;
        if (start > 0 && NameChar(text[start - 1])) return true;
        size_t p = at + 3;
        while (p < text.size() && std::isspace((unsigned char)text[p])) ++p;
        if (p >= text.size() || text[p] != '=') return true;
        ++p;
        while (p < text.size() && std::isspace((unsigned char)text[p])) ++p;
        if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) return true;
        const char quote = text[p++];
        const size_t close = text.find(quote, p);
        if (close == std::string::npos || close - p > 64) return true;  // the reader's own checks refuse it
        const std::string value = text.substr(p, close - p);
        char* stop = nullptr;
        const double v = std::strtod(value.c_str(), &stop);
        if (stop == value.c_str() || (std::isfinite(v) && std::fabs(v) <= limit)) return true;
        *error = "coordinate out of range: " + text.substr(start, at + 3 - start) + "=\"" + value + "\"";
        return false;
    }

    // The next piece of the text; `last` when no more follows.
    bool Feed(const std::string& piece, bool last) {
        tail += piece;
        const size_t keep = 96;  // longer than any attribute with its value
        const size_t end = last || tail.size() < keep ? tail.size() : tail.size() - keep;
        if (!Scan(tail, end)) return false;
        tail.erase(0, end);
        return true;
    }
};

static bool CheckCoordinates(const osmium::io::File& file, const char* data, size_t size, std::string* error) {
    if (file.format() != osmium::io::file_format::xml) return true;
    CoordinateCheck check{std::string(), error};
    if (data) {
        if (file.compression() != osmium::io::file_compression::none) return true;
        return check.Feed(std::string(data, size), true);
    }
    if (file.filename().empty() || file.filename() == "-") return true;
    const int fd = osmium::io::detail::open_for_reading(file.filename());
    auto decompressor = osmium::io::CompressionFactory::instance().create_decompressor(file.compression(), fd);
    for (;;) {
        std::string piece = decompressor->read();
        if (piece.empty()) break;
        if (!check.Feed(piece, false)) return false;
    }
    decompressor->close();
    return check.Feed(std::string(), true);
}

bool ReadOsm(const std::vector<std::string>& files, OsmInput* in, std::string* error) {
    try {
        for (const std::string& name : files) {
            if (FILE* f = std::fopen(name.c_str(), "rb")) {
                std::fclose(f);
            } else {
                *error = "cannot open the file";
                return false;
            }
            osmium::io::File file{name};
            if (!CheckCoordinates(file, nullptr, 0, error)) return false;
            std::error_code failed;
            const uintmax_t size = std::filesystem::file_size(name, failed);
            ReadOsmFile(file, failed ? 0 : (uint64_t)size, OsmIndex::automatic, in);
        }
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    return FinishInput(in, error);
}

bool ReadOsmBuffer(const char* data, size_t size, const char* format, OsmInput* in, std::string* error,
                   OsmIndex index) {
    try {
        osmium::io::File file{data, size, format};
        if (!CheckCoordinates(file, data, size, error)) return false;
        ReadOsmFile(file, size, index, in);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    return FinishInput(in, error);
}

static bool FinishInput(OsmInput* in, std::string* error) {
    bool first = true;
    auto grow = [&](MbPoint p) {
        if (first) {
            in->minX = in->maxX = p.x;
            in->minY = in->maxY = p.y;
            first = false;
            return;
        }
        in->minX = std::min(in->minX, p.x);
        in->maxX = std::max(in->maxX, p.x);
        in->minY = std::min(in->minY, p.y);
        in->maxY = std::max(in->maxY, p.y);
    };
    for (const auto& s : in->streets)
        for (MbPoint p : s.points) grow(p);
    if (first) {
        *error = "no streets in the input";
        return false;
    }
    return true;
}
