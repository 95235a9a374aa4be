// The map compiler: small OpenStreetMap fixtures compiled and read back
// through the map set and the street network, and the real extract.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "core/settings.h"
#include "display/render.h"
#include "display/render_offscreen.h"
#include "search/placeicon.h"
#include "tests/mapdata/mapdata_fixture.h"
#include "tools/mapbuild/build.h"

namespace {

std::string Fixture(const char* name) { return std::string(QM_SOURCE_DIR) + "/tests/mapbuild/fixtures/" + name; }

struct MapbuildTest : MapSetTest {
    BuildResult result;
    std::vector<MapFile*> maps;

    // Compiles a fixture into the card folder and opens every map written.
    void Build(const char* fixture, double tileKm = 0) {
        BuildJob job;
        job.inputs = {Fixture(fixture)};
        job.outDir = card.string();
        job.options.title = "Test";
        job.options.tileKm = tileKm;
        std::string error;
        ASSERT_TRUE(RunBuild(job, &result, &error)) << error;
        for (const std::string& path : result.files) {
            MapFile* m = Open(path);
            ASSERT_NE(m, nullptr) << path;
            maps.push_back(m);
        }
    }

    // Street records by their whole name text, in map order.
    std::vector<const uint8_t*> Records(MapFile* map, int kind, const std::string& name) {
        std::vector<const uint8_t*> out;
        MapWalk w;
        StartMapWalk(w, map);
        while (const uint8_t* r = NextMapRecord(w))
            if (RecordKind(r) == kind && (name.empty() || name == RecordName(r))) out.push_back(r);
        return out;
    }

    const uint8_t* Street(const std::string& name, MapFile* map = nullptr) {
        auto list = Records(map ? map : maps[0], KindStreet, name);
        EXPECT_EQ(list.size(), 1u) << name;
        return list.empty() ? nullptr : list[0];
    }

    EntryRef LastEntry(MapFile* map, const uint8_t* record) {
        EntryRef e = FirstEntry(map, record);
        for (EntryRef n = NextEntry(e); n; n = NextEntry(n)) e = n;
        return e;
    }

    // The links of a node: target record name -> permissions.
    std::map<std::string, uint8_t> Links(EntryRef node) {
        EntryRef targets[kMaxLinks];
        uint8_t perms[kMaxLinks];
        int32_t n = DecodeLinks(node, targets, perms);
        std::map<std::string, uint8_t> out;
        for (int32_t i = 0; i < n; ++i) out[RecordName(RecordOf(targets[i]))] = perms[i];
        return out;
    }
};

// Ground metres between two map positions.
double Metres(MbPoint a, MbPoint b) { return GroundMetres(a, b); }

TEST_F(MapbuildTest, StreetsAreClassedAndNamedAndJoinedAtJunctions) {
    Build("classes.osm");
    // motorway 0, residential 5, track and service 7 (drawn with the class-5 streets)
    struct Case { const char* name; int recordClass; int nodeClass; };
    const Case cases[] = {
        {"A 20", 0, 0},
        {"GROSSE STRASSE|L 35|ALTER WEG|MARKTWEG", 5, 5},
    };
    for (const Case& c : cases) {
        const uint8_t* r = Street(c.name);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(RecordClass(r), c.recordClass) << c.name;
        EXPECT_EQ(RoadClass(FirstEntry(maps[0], r)), c.nodeClass) << c.name;
    }
    // the track and the service road are unnamed; the footway is not a street
    auto unnamed = Records(maps[0], KindStreet, "Z");
    ASSERT_EQ(unnamed.size(), 2u);
    int penalised = 0;
    for (const uint8_t* r : unnamed) {
        EXPECT_EQ(RecordClass(r), 5);
        EXPECT_EQ(RoadClass(FirstEntry(maps[0], r)), 7);
        if (SegmentFlags(FirstEntry(maps[0], r)) & StretchPenalised) penalised++;
    }
    EXPECT_EQ(penalised, 1);  // the track, not the service road
    EXPECT_EQ(Records(maps[0], KindStreet, "").size(), 4u);
    // where the residential street crosses the motorway both have a node
    // that links the other
    const uint8_t* big = Street("GROSSE STRASSE|L 35|ALTER WEG|MARKTWEG");
    EntryRef crossing = EntryAt(maps[0], big, 1);
    ASSERT_TRUE(IsNode(crossing));
    auto links = Links(crossing);
    ASSERT_EQ(links.count("A 20"), 1u);
    EXPECT_EQ(links["A 20"], 0xA0);  // the motorway is one-way: only forward
    EntryRef motorway = EntryAt(maps[0], Street("A 20"), 1);
    ASSERT_TRUE(IsNode(motorway));
    EXPECT_EQ(Links(motorway)["GROSSE STRASSE|L 35|ALTER WEG|MARKTWEG"], 0xF0);
    // stretch lengths are ground metres: 0.01 degrees of longitude at 53.5 degrees
    int32_t len = SegmentLength(FirstEntry(maps[0], Street("A 20")));
    EXPECT_NEAR(len, 662, 3);
}

TEST_F(MapbuildTest, OneWaysRoundaboutsAndTolls) {
    Build("oneway.osm");
    const uint8_t* one = Street("EINBAHNWEG");
    ASSERT_TRUE(one);
    EXPECT_EQ(SegmentFlags(FirstEntry(maps[0], one)) & 0x7C, StretchForwardOpen | StretchToll);
    EXPECT_EQ(RoadClass(FirstEntry(maps[0], one)), 2);
    // the other streets are unnamed: tell them by their flags
    int backwardOnly = 0, twoWay = 0, roundabout = 0;
    for (const uint8_t* r : Records(maps[0], KindStreet, "Z")) {
        uint8_t f = SegmentFlags(FirstEntry(maps[0], r)) & 0x7C;
        if (f == StretchBackwardOpen) backwardOnly++;
        if (f == (StretchForwardOpen | StretchBackwardOpen)) twoWay++;
        if (f == (StretchForwardOpen | StretchRoundabout)) roundabout++;
    }
    EXPECT_EQ(backwardOnly, 1);
    EXPECT_EQ(twoWay, 1);
    EXPECT_EQ(roundabout, 1);
    // the one-way street is entered only at its start: links into it at its
    // end allow nothing, links into it at its start allow going forward
    MapPoint start = Position(FirstEntry(maps[0], one)), end = Position(LastEntry(maps[0], one));
    int atStart = 0, atEnd = 0;
    for (const uint8_t* r : Records(maps[0], KindStreet, "")) {
        if (r == one) continue;
        for (EntryRef e = FirstEntry(maps[0], r); e; e = NextEntry(e)) {
            if (!IsNode(e)) continue;
            MapPoint p = Position(e);
            auto links = Links(e);
            if (!links.count("EINBAHNWEG")) continue;
            if (p.x == end.x && p.y == end.y) {
                EXPECT_EQ(links["EINBAHNWEG"], 0);
                atEnd++;
            }
            if (p.x == start.x && p.y == start.y) {
                EXPECT_EQ(links["EINBAHNWEG"], 0xA0);
                atStart++;
            }
        }
    }
    EXPECT_GE(atStart, 2);
    EXPECT_GE(atEnd, 2);
}

TEST_F(MapbuildTest, TurnRestrictionsClearTheirTurnsOnly) {
    Build("restriction.osm");
    MapFile* m = maps[0];
    // from the west: straight on and right allowed, left (north) not
    auto west = Links(LastEntry(m, Street("WEST")));
    EXPECT_EQ(west["EAST"] & 0xC0, 0x80);
    EXPECT_EQ(west["SOUTH"] & 0xC0, 0x80);
    EXPECT_EQ(west["NORTH"] & 0xC0, 0x00);
    // arriving from the west along the other streets is still free
    auto east = Links(FirstEntry(m, Street("EAST")));
    EXPECT_EQ(east["NORTH"] & 0x30, 0x10);
    // from the south: only straight on to the north
    auto south = Links(FirstEntry(m, Street("SOUTH")));
    EXPECT_EQ(south["NORTH"] & 0x30, 0x10);
    EXPECT_EQ(south["WEST"] & 0x30, 0x00);
    EXPECT_EQ(south["EAST"] & 0x30, 0x00);
    EXPECT_EQ(result.report.restrictionsApplied, 2u);
    // the signal at the crossing delays the stretches that lead to it
    EXPECT_TRUE(HasDelay(FirstEntry(m, Street("WEST"))));
    EXPECT_TRUE(HasDelay(FirstEntry(m, Street("NORTH"))));
    EXPECT_FALSE(HasDelay(FirstEntry(m, Street("EAST"))));
}

TEST_F(MapbuildTest, ContinuingWaysBecomeOneStreetWithItsJunctionsKept) {
    Build("continuing.osm");
    MapFile* m = maps[0];
    // the three two-way ways are one record from node 1 to node 6; the one-way
    // way that goes on from there stays a record of its own
    auto lange = Records(m, KindStreet, "LANGE STRASSE");
    ASSERT_EQ(lange.size(), 2u);
    const uint8_t* street = nullptr;
    for (const uint8_t* r : lange)
        if (SegmentFlags(FirstEntry(m, r)) & StretchBackwardOpen) street = r;
    ASSERT_TRUE(street);
    MbPoint west = MapUnitsFromDegrees(13.2000, 53.5000), east = MapUnitsFromDegrees(13.2250, 53.5000);
    MapPoint first = Position(FirstEntry(m, street)), last = Position(LastEntry(m, street));
    ASSERT_EQ(first.x, west.x);
    ASSERT_EQ(first.y, west.y);
    ASSERT_EQ(last.x, east.x);
    ASSERT_EQ(last.y, east.y);
    // every input point is on it, in order; nodes only at the ends, at the
    // junction with Querweg (node 3) and where the living street starts (node 4)
    struct Point { double lon, lat; bool node; int roadClass; };
    const Point points[] = {{13.2000, 53.5000, true, 5}, {13.2050, 53.5001, false, 0}, {13.2100, 53.5000, true, 5},
                            {13.2150, 53.5000, true, 6}, {13.2200, 53.5002, false, 0}, {13.2250, 53.5000, true, 0}};
    std::vector<EntryRef> at;
    for (EntryRef e = FirstEntry(m, street); e; e = NextEntry(e))
        for (const Point& p : points) {
            MbPoint q = MapUnitsFromDegrees(p.lon, p.lat);
            MapPoint pos = Position(e);
            if (pos.x == q.x && pos.y == q.y) at.push_back(e);
        }
    ASSERT_EQ(at.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        if (i > 0) {
            EXPECT_GT(EntryIndex(at[i]), EntryIndex(at[i - 1])) << i;
        }
        ASSERT_EQ(IsNode(at[i]), points[i].node) << i;
        if (points[i].node && i < 5) {
            EXPECT_EQ(RoadClass(at[i]), points[i].roadClass) << i;
        }
    }
    // stretch lengths run from node to node
    EXPECT_NEAR(SegmentLength(at[0]), Metres(MapUnitsFromDegrees(13.2000, 53.5000), MapUnitsFromDegrees(13.2050, 53.5001)) +
                                          Metres(MapUnitsFromDegrees(13.2050, 53.5001), MapUnitsFromDegrees(13.2100, 53.5000)), 2);
    EXPECT_NEAR(SegmentLength(at[2]), 331, 3);
    // the junction links Querweg (which ends there: only north along it);
    // coming south on Querweg the left turn (east, ahead along the street) is
    // forbidden, the right turn is not
    EXPECT_EQ(Links(at[2])["QUERWEG"], 0x50);
    auto querweg = Links(LastEntry(m, Street("QUERWEG")));
    ASSERT_EQ(querweg.count("LANGE STRASSE"), 1u);
    EXPECT_EQ(querweg["LANGE STRASSE"] & 0xC0, 0x40);
    // a house on the middle way (drawn the other way round) and one on the
    // living street are found where they stand
    std::vector<CheckedMap> checked(1);
    std::string error;
    ASSERT_TRUE(IndexMapBytes(result.maps[0].data(), result.maps[0].size(), &checked[0], &error)) << error;
    size_t rec = 0;
    for (const auto& [name, offset] : checked[0].streets) {
        MbPoint unused;
        if (name == "LANGE STRASSE" && GeocodeAt(checked[0], offset, 5, &unused)) rec = offset;
    }
    ASSERT_NE(rec, 0u);
    struct House { int number; double lat, lon; };
    for (const House& h : {House{5, 53.5003, 13.2125}, House{8, 53.4997, 13.2225}}) {
        MbPoint pos;
        ASSERT_TRUE(GeocodeAt(checked[0], rec, h.number, &pos)) << h.number;
        MbPoint house = MapUnitsFromDegrees(h.lon, h.lat);
        EXPECT_LT(std::abs(pos.x - house.x), 6) << h.number;
        EXPECT_LT(Metres(pos, house), 40) << h.number;
    }

    // a street whose ways may not be driven straight through stays cut there,
    // and the link between its pieces forbids going on
    auto gasse = Records(m, KindStreet, "KURZE GASSE");
    ASSERT_EQ(gasse.size(), 2u);
    int arrivals = 0;
    for (const uint8_t* r : gasse) {
        MapPoint p = Position(LastEntry(m, r));
        MbPoint via = MapUnitsFromDegrees(13.2050, 53.4900);
        if (p.x != via.x || p.y != via.y) continue;
        arrivals++;
        auto links = Links(LastEntry(m, r));
        ASSERT_EQ(links.count("KURZE GASSE"), 1u);
        EXPECT_EQ(links["KURZE GASSE"] & 0xC0, 0x00);
    }
    EXPECT_EQ(arrivals, 1);  // the western piece, drawn west to east, ends there
    EXPECT_EQ(result.report.restrictionsApplied, 2u);

    // a loop of three ways is one record that closes on itself
    const uint8_t* ring = Street("RINGWEG");
    ASSERT_TRUE(ring);
    EntryRef a = FirstEntry(m, ring), b = LastEntry(m, ring);
    EXPECT_EQ(Position(a).x, Position(b).x);
    EXPECT_EQ(Position(a).y, Position(b).y);
    EXPECT_EQ(NodeCount(m, ring), 2);
    EXPECT_EQ(Links(a)["RINGWEG"], 0x50);  // from its start: on backward through the last stretch
}

TEST_F(MapbuildTest, HouseNumbersGeocodeWhereTheHousesStand) {
    Build("addresses.osm");
    std::vector<CheckedMap> checked(1);
    std::string error;
    ASSERT_TRUE(IndexMapBytes(result.maps[0].data(), result.maps[0].size(), &checked[0], &error)) << error;
    ASSERT_EQ(checked[0].streets.size(), 1u);
    size_t rec = checked[0].streets[0].second;
    // real houses, those of the interpolation line and the building; the
    // houses stand 28 to 39 m from the street, the search puts them 18 map
    // units beside it, and neighbours along the street are 35 m or more apart
    struct Case { int number; double lat, lon; };
    const Case cases[] = {
        {1, 53.50025, 13.2010}, {9, 53.50025, 13.2050}, {11, 53.50030, 13.2070}, {3, 53.50025, 13.2020},
        {5, 53.50025, 13.2030}, {7, 53.50025, 13.2040}, {2, 53.49975, 13.2015}, {4, 53.49975, 13.2035},
        {10, 53.49965, 13.20825}, {15, 53.50030, 13.2100},
    };
    for (const Case& c : cases) {
        MbPoint pos;
        ASSERT_TRUE(GeocodeAt(checked[0], rec, c.number, &pos)) << c.number;
        MbPoint house = MapUnitsFromDegrees(c.lon, c.lat);
        EXPECT_LT(std::abs(pos.x - house.x), 4) << c.number;  // along the street: at the house
        EXPECT_LT(Metres(pos, house), 24) << c.number;
    }
    // numbers between known houses of a side are found between them
    MbPoint six;
    ASSERT_TRUE(GeocodeAt(checked[0], rec, 6, &six));
    EXPECT_GT(six.x, MapUnitsFromDegrees(13.2035, 53.5).x);
    EXPECT_LT(six.x, MapUnitsFromDegrees(13.20825, 53.5).x);
    EXPECT_LT(six.y, MapUnitsFromDegrees(13.2, 53.5).y);  // on the south side
    // nothing past the last house of a side
    MbPoint none;
    EXPECT_FALSE(GeocodeAt(checked[0], rec, 12, &none));
    EXPECT_FALSE(GeocodeAt(checked[0], rec, 21, &none));

    // read through the street network: the north side (left of the street's
    // direction, family 1) holds only odd numbers, the south side only even
    const uint8_t* street = Street("LINDENWEG");
    ASSERT_TRUE(street);
    int numbers = 0;
    for (EntryRef e = FirstEntry(maps[0], street); e; e = NextEntry(e)) {
        if (!EntryInfoOf(e).address) continue;
        for (int role = 0; role < 2; ++role)
            for (int family = 0; family < 2; ++family)
                for (int k = 0; k < 10; ++k) {
                    int32_t n = AddressNumber(e, role, family, k);
                    if (n < 0) break;
                    numbers++;
                    EXPECT_EQ(n & 1, family) << n;
                }
    }
    EXPECT_GT(numbers, 8);
    // the street's places: the village nearby and the postal code of its houses
    uint16_t places[4];
    int32_t count = EntryPlaces(FirstEntry(maps[0], street), places, 4);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(PlaceCategoryName(maps[0], places[0]), "LINDOW");
    EXPECT_STREQ(PlaceCategoryName(maps[0], places[1]), "# 17033");
    uint32_t codes = 0;
    const uint8_t* table = PostalTable(maps[0], &codes);
    ASSERT_TRUE(table);
    ASSERT_EQ(codes, 1u);
    EXPECT_EQ(GetBE32(table), 17033u);
    // the restaurant: category, name, address and telephone for the pop-up
    EXPECT_EQ(Records(maps[0], KindPoint, "RESTAURANT|ZUR LINDE|15 LINDENWEG||+49 395 1234567").size(), 1u);
    EXPECT_EQ(Records(maps[0], KindPoint, "VILLAGE|LINDOW").size(), 1u);
}

// Even-odd test over a record's points taken as one closed outline, the
// way the renderer fills areas.
bool InsideOutline(const MapPoint* p, int32_t n, MbPoint q) {
    bool in = false;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        if ((p[i].y > q.y) != (p[j].y > q.y)) {
            double x = p[i].x + (double)(q.y - p[i].y) * (p[j].x - p[i].x) / (double)(p[j].y - p[i].y);
            if (q.x < x) in = !in;
        }
    }
    return in;
}

TEST_F(MapbuildTest, AnIslandInALakeStaysLand) {
    Build("lake.osm");
    auto water = Records(maps[0], KindWater, "TOLLENSESEE");
    ASSERT_EQ(water.size(), 1u);
    int32_t n = 0;
    const MapPoint* pts = DecodeRecordPoints(maps[0], water[0], &n);
    ASSERT_GE(n, 10);  // outer ring and island ring, both closed
    EXPECT_TRUE(InsideOutline(pts, n, MapUnitsFromDegrees(13.202, 53.502)));   // open water
    EXPECT_FALSE(InsideOutline(pts, n, MapUnitsFromDegrees(13.2075, 53.5045)));  // the island
    EXPECT_FALSE(InsideOutline(pts, n, MapUnitsFromDegrees(13.220, 53.502)));  // beyond the shore
    EXPECT_EQ(result.report.areasByKind[kindWater], 1u);
}

// Shores shared between a closed way and a multipolygon: each lake is one
// water record, and the water of the whole map, filled even-odd over every
// water record as the renderer fills it, is the lakes with their islands open.
TEST_F(MapbuildTest, SharedShoresMakeOneLakeWithItsIslandsOpen) {
    Build("shared_shore.osm");
    for (const char* name : {"TOLLENSESEE", "LIEPS", "KLEINER SEE", "TEICH"})
        EXPECT_EQ(Records(maps[0], KindWater, name).size(), 1u) << name;
    EXPECT_TRUE(Records(maps[0], KindWater, "RANDSEE").empty());  // cut open by the extract
    EXPECT_EQ(result.report.areasByKind[kindWater], 4u);

    std::vector<std::vector<MapPoint>> outlines;
    for (const uint8_t* r : Records(maps[0], KindWater, "")) {
        int32_t n = 0;
        const MapPoint* p = DecodeRecordPoints(maps[0], r, &n);
        ASSERT_TRUE(p);
        outlines.emplace_back(p, p + n);
    }
    auto water = [&](double lat, double lon) {
        bool in = false;
        for (const auto& o : outlines)
            if (InsideOutline(o.data(), (int32_t)o.size(), MapUnitsFromDegrees(lon, lat))) in = !in;
        return in;
    };
    // lakes and islands of the fixture as boxes: south, west, north, east
    struct Box { double s, w, n, e; };
    const Box lakes[] = {{53.500, 13.200, 53.510, 13.230}, {53.520, 13.200, 53.530, 13.230},
                         {53.540, 13.200, 53.550, 13.230}, {53.5625, 13.205, 53.5675, 13.215}};
    const Box islands[] = {{53.503, 13.203, 53.506, 13.206}, {53.506, 13.224, 53.508, 13.227},
                           {53.523, 13.210, 53.527, 13.214}, {53.543, 13.210, 53.547, 13.214}};
    auto in = [](const Box& b, double lat, double lon) {
        return lat > b.s && lat < b.n && lon > b.w && lon < b.e;
    };
    auto near = [](const Box& b, double lat, double lon) {
        const double m = 0.0002;
        bool inside = lat > b.s - m && lat < b.n + m && lon > b.w - m && lon < b.e + m;
        bool deep = lat > b.s + m && lat < b.n - m && lon > b.w + m && lon < b.e - m;
        return inside && !deep;
    };
    int wrong = 0, checked = 0;
    for (double lat = 53.4985; lat < 53.572; lat += 0.00047)
        for (double lon = 13.1985; lon < 13.2315; lon += 0.00053) {
            bool edge = false, expect = false;
            for (const Box& b : lakes) {
                edge = edge || near(b, lat, lon);
                expect = expect || in(b, lat, lon);
            }
            for (const Box& b : islands) {
                edge = edge || near(b, lat, lon);
                if (in(b, lat, lon)) expect = false;
            }
            if (edge) continue;
            checked++;
            if (water(lat, lon) != expect) {
                if (++wrong <= 5) ADD_FAILURE() << lat << "," << lon << (expect ? " should be water" : " should be land");
            }
        }
    EXPECT_GT(checked, 4000);
    EXPECT_EQ(wrong, 0);
}

// The area records of one kind in a map, each as its outline and box.
struct Outline {
    std::string name;
    std::vector<MapPoint> points;
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
};

std::vector<Outline> Outlines(MapFile* map, int kind) {
    std::vector<Outline> out;
    MapWalk w;
    StartMapWalk(w, map);
    while (const uint8_t* r = NextMapRecord(w)) {
        if (RecordKind(r) != kind) continue;
        int32_t n = 0;
        const MapPoint* p = DecodeRecordPoints(map, r, &n);
        if (!p || n < 3) continue;
        Outline o;
        o.name = RecordName(r);
        o.points.assign(p, p + n);
        for (const MapPoint& q : o.points) {
            o.x0 = std::min(o.x0, q.x);
            o.y0 = std::min(o.y0, q.y);
            o.x1 = std::max(o.x1, q.x);
            o.y1 = std::max(o.y1, q.y);
        }
        out.push_back(std::move(o));
    }
    return out;
}

bool Inside(const Outline& o, MbPoint q) {
    return q.x >= o.x0 && q.x <= o.x1 && q.y >= o.y0 && q.y <= o.y1 &&
           InsideOutline(o.points.data(), (int32_t)o.points.size(), q);
}

// The share of an outline's own area (sampled on a grid over its box) that
// another outline of the list covers as well; -1 when the grid misses it.
double SharedShare(const std::vector<Outline>& all, size_t i) {
    const Outline& o = all[i];
    const int steps = 24;
    int own = 0, shared = 0;
    for (int a = 0; a < steps; ++a)
        for (int b = 0; b < steps; ++b) {
            MbPoint q{(int32_t)(o.x0 + ((int64_t)o.x1 - o.x0) * (2 * a + 1) / (2 * steps)),
                      (int32_t)(o.y0 + ((int64_t)o.y1 - o.y0) * (2 * b + 1) / (2 * steps))};
            if (!Inside(o, q)) continue;
            own++;
            for (size_t k = 0; k < all.size(); ++k)
                if (k != i && Inside(all[k], q)) {
                    shared++;
                    break;
                }
        }
    return own ? (double)shared / own : -1;
}

// The real extracts: no water record lies largely under another one, where
// the even-odd fill of the water would wipe both out.
TEST_F(MapbuildTest, RealExtractsWriteNoWaterTwice) {
    int built = 0;
    for (const char* name : {"neubrandenburg.osm.bz2", "liechtenstein-2013-08-03.osm.pbf", "andorra.osm.pbf",
                             "monaco.osm.gz"}) {
        std::string input = std::string(QM_DATA_DIR) + "/osm/" + name;
        if (!std::filesystem::exists(input)) continue;
        BuildJob job;
        job.inputs = {input};
        job.outDir = (card / std::to_string(built)).string();
        job.check = false;
        BuildResult r;
        std::string error;
        ASSERT_TRUE(RunBuild(job, &r, &error)) << name << ": " << error;
        ASSERT_EQ(r.files.size(), 1u);
        MapFile* m = Open(r.files[0]);
        ASSERT_NE(m, nullptr) << name;
        built++;
        std::vector<Outline> water = Outlines(m, KindWater);
        EXPECT_EQ(water.size(), r.report.areasByKind[kindWater]) << name;
        for (size_t i = 0; i < water.size(); ++i)
            EXPECT_LE(SharedShare(water, i), 0.2) << name << ": " << water[i].name << " (" << water[i].points.size()
                                                  << " points) lies under other water";
    }
    if (!built) GTEST_SKIP() << "no extracts in " << QM_DATA_DIR;
}

TEST_F(MapbuildTest, TilesAreContiguousAndJoinedAcrossTheirBorders) {
    Build("tiles.osm", 1.0);
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_STREQ(TitleOf(maps[1]).c_str(), "Test 2-1");
    AssignGroups();
    for (MapFile* m : maps) EXPECT_EQ(EntryOf(m)->group, EntryOf(maps[0])->group);
    // each border node is in both maps, marked as shared, and links across
    for (size_t i = 0; i + 1 < maps.size(); ++i) {
        const uint8_t* west = Street("GRENZWEG", maps[i]);
        const uint8_t* east = Street("GRENZWEG", maps[i + 1]);
        ASSERT_TRUE(west && east);
        EntryRef a = LastEntry(maps[i], west);
        EntryRef b = FirstEntry(maps[i + 1], east);
        ASSERT_TRUE(IsNode(a) && IsNode(b));
        EXPECT_EQ(Position(a).x, Position(b).x);
        EXPECT_EQ(Position(a).y, Position(b).y);
        EXPECT_TRUE(SegmentFlags(a) & StretchCrossMap);
        EXPECT_TRUE(SegmentFlags(b) & StretchCrossMap);
        EntryRef targets[kMaxLinks];
        uint8_t perms[kMaxLinks];
        ASSERT_EQ(DecodeLinks(a, targets, perms), 1);
        EXPECT_TRUE(targets[0] == b);
        EXPECT_EQ(perms[0], 0xA0);  // arriving at the border, go on east
        ASSERT_EQ(DecodeLinks(b, targets, perms), 1);
        EXPECT_TRUE(targets[0] == a);
        EXPECT_EQ(perms[0], 0x50);  // arriving from the east, go on west
    }
}

TEST_F(MapbuildTest, BadInputGivesAnErrorNotAMap) {
    std::string bad = (root / "bad.osm").string();
    std::string pbf = (root / "bad.osm.pbf").string();
    {
        std::ofstream(bad) << "<?xml version=\"1.0\"?><osm version=\"0.6\"><node id=\"1\" lat=\"53\"";
        std::ofstream(pbf) << "this is not a protocol buffer file at all, just text";
    }
    for (const std::string& input : {bad, pbf, (root / "missing.osm").string(), Fixture("../CMakeLists.txt")}) {
        BuildJob job;
        job.inputs = {input};
        job.outDir = (root / "out").string();
        BuildResult r;
        std::string error;
        EXPECT_FALSE(RunBuild(job, &r, &error)) << input;
        EXPECT_FALSE(error.empty()) << input;
        EXPECT_TRUE(r.files.empty());
    }
}

TEST(MapbuildTitle, DefaultTitlesNameTheAreaAndCreditTheData) {
    struct Case { const char* input; const char* title; };
    const Case cases[] = {
        {"data/osm/neubrandenburg.osm.bz2", "Neubrandenburg (c) OSM ODbL"},
        {"liechtenstein-2013-08-03.osm.pbf", "Liechtenstein (c) OSM ODbL"},
        {"west-oakland.osm.bz2", "West Oakland (c) OSM ODbL"},
        {"a-very-long-region-name.osm", "A Very Long Regi (c) OSM ODbL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultTitle(c.input), c.title);
        EXPECT_LE(DefaultTitle(c.input).size(), 29u);
    }
}

TEST_F(MapbuildTest, TileTitlesKeepTheCredit) {
    BuildJob job;
    job.inputs = {Fixture("tiles.osm")};
    job.outDir = card.string();
    job.options.tileKm = 1;
    job.options.title = DefaultTitle("neubrandenburg.osm.bz2");
    std::string error;
    ASSERT_TRUE(RunBuild(job, &result, &error)) << error;
    ASSERT_EQ(result.files.size(), 3u);
    MapFile* m = Open(result.files[2]);
    ASSERT_TRUE(m);
    EXPECT_STREQ(TitleOf(m).c_str(), "Neubrandenbu 3-1 (c) OSM ODbL");
}

// The real extract: every map, tiled, reads back through the street network
// (every record, entry and link, joins across tiles included), and the house
// numbers are found where they stand.
TEST_F(MapbuildTest, RealExtractReadsBackAndGeocodes) {
    std::string input = std::string(QM_DATA_DIR) + "/osm/neubrandenburg.osm.bz2";
    if (!std::filesystem::exists(input)) GTEST_SKIP() << "no " << input;
    BuildJob job;
    job.inputs = {input};
    job.outDir = card.string();
    job.options.tileKm = 12;
    std::string error;
    ASSERT_TRUE(RunBuild(job, &result, &error)) << error;
    ASSERT_GE(result.files.size(), 2u);
    uint64_t joins = 0, nodes = 0;
    for (const std::string& path : result.files) {
        MapFile* m = Open(path);
        ASSERT_NE(m, nullptr) << path;
        maps.push_back(m);
    }
    for (MapFile* m : maps) {
        int32_t code = FatalCode([&] {
            MapWalk w;
            StartMapWalk(w, m);
            while (const uint8_t* r = NextMapRecord(w)) {
                (void)RecordName(r);
                if (RecordKind(r) != KindStreet) continue;
                for (EntryRef e = FirstEntry(m, r); e; e = NextEntry(e)) {
                    if (!IsNode(e)) continue;
                    nodes++;
                    EntryRef targets[kMaxLinks];
                    uint8_t perms[kMaxLinks];
                    int32_t n = DecodeLinks(e, targets, perms);
                    for (int32_t i = 0; i < n; ++i) {
                        EXPECT_TRUE(IsNode(targets[i]));
                        if (targets[i].map != m) joins++;
                    }
                    (void)NodeNumber(e);
                }
            }
        });
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(nodes, result.report.nodes);
    EXPECT_GT(joins, 10u);
    // input houses found within 50 m: the nearest listed street of the name
    // for every house, and the first for at least nine in ten
    const GeocodeFigures& g = result.geocode;
    EXPECT_GE(g.nearestWithin50, result.report.addressesInput * 93 / 100);
    EXPECT_GE(g.within50, result.report.addressesInput * 88 / 100);
}

// The extract's bounds: the street that runs out of them is cut at its last
// point inside, the house beyond them is dropped, and nothing of the map lies
// outside the declared box.
TEST_F(MapbuildTest, TheMapIsTheExtractsAreaAndItsFirstViewTheTown) {
    Build("town.osm");
    ASSERT_EQ(maps.size(), 1u);
    const MbPoint lo = MapUnitsFromDegrees(13.2000, 53.5000), hi = MapUnitsFromDegrees(13.2300, 53.5200);
    MapWalk w;
    StartMapWalk(w, maps[0]);
    int points = 0;
    while (const uint8_t* r = NextMapRecord(w)) {
        if (RecordKind(r) == KindCity) continue;
        for (EntryRef e = FirstEntry(maps[0], r); e; e = NextEntry(e)) {
            const MapPoint p = Position(e);
            EXPECT_TRUE(p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y) << RecordName(r);
            points++;
        }
    }
    EXPECT_GT(points, 10);
    // The Feldweg keeps its three points inside, up to the last one.
    const uint8_t* feld = Street("FELDWEG");
    ASSERT_TRUE(feld);
    EXPECT_EQ(Position(LastEntry(maps[0], feld)).x, MapUnitsFromDegrees(13.2250, 53.5140).x);
    EXPECT_EQ(result.report.addressesInput, 4u);
    // The first view is the centre of the addresses (within 100 m here).
    const MapViewChoice v = DefaultViewCentre(maps[0]);
    MbPoint centre{0, 0};
    {
        int64_t sx = 0, sy = 0;
        for (auto [lon, lat] : {std::pair{13.2100, 53.5062}, {13.2200, 53.5062}, {13.2152, 53.5100}, {13.2100, 53.5142}}) {
            const MbPoint p = MapUnitsFromDegrees(lon, lat);
            sx += p.x;
            sy += p.y;
        }
        centre = MbPoint{int32_t(sx / 4), int32_t(sy / 4)};
    }
    EXPECT_LT(Metres(MbPoint{v.x, v.y}, centre), 100.0);
}

// A town that the extract has as a point only is named on the map: a city
// record of its name, whose label appears in a rendered picture with
// City/Town Names on.
TEST_F(MapbuildTest, ATownWithoutABoundaryIsLabelled) {
    Build("town.osm");
    ASSERT_EQ(maps.size(), 1u);
    ASSERT_EQ(Records(maps[0], KindCity, "TESTBURG").size(), 1u);
    setenv("QUILLMERE_SHARE", QM_SHARE_DIR, 1);  // the icons
    auto render = [](bool names) {
        ResetStateToDefaults();
        settings.cityNames = names ? 1 : 0;
        settings.cityBoundaries = 0;
        OffscreenView view;
        view.width = 240;
        view.height = 240;
        const MbPoint c = MapUnitsFromDegrees(13.2150, 53.5100);
        view.centre = MapPoint{c.x, c.y};
        view.zoom = 2;
        EXPECT_TRUE(PrepareOffscreenView(view));
        RenderOffscreen(false);
        int32_t w = 0, h = 0, stride = 0;
        const uint8_t* p = OffscreenPixels(&w, &h, &stride);
        std::vector<uint8_t> copy;
        for (int32_t y = 0; y < h; ++y) copy.insert(copy.end(), p + size_t(y) * stride, p + size_t(y) * stride + w);
        return copy;
    };
    const std::vector<uint8_t> plain = render(false), named = render(true);
    ASSERT_EQ(plain.size(), named.size());
    size_t differing = 0;
    for (size_t i = 0; i < plain.size(); ++i) differing += plain[i] != named[i];
    EXPECT_GT(differing, 100u);  // the framed label with its letters
    EXPECT_EQ(drawLists.cityCount, 1);
    ResetStateToDefaults();
}

// Every place category the compiler writes has an icon of the category table,
// the one nearest its meaning; a car dealer is no parking place.
TEST_F(MapbuildTest, PlaceCategoriesHaveTheTablesIcons) {
    Build("town.osm");
    ASSERT_EQ(maps.size(), 1u);
    struct Case { const char* name; int32_t icon; };
    const Case cases[] = {
        {"PARKING|PARKING", 30},        {"RETAIL CAR DEALER|AUTOHAUS NORD", 19},
        {"PETROL STATION|TANKSTELLE", 23}, {"RETAIL PHARMACY|LOEWEN", 19},
        {"BUSINESS POST OFFICE|BUSINESS POST OFFICE", 5}, {"AMUSEMENT CINEMA|KINO", 25},
        {"AMUSEMENT THEATRE|SCHAUSPIELHAUS", 25},
    };
    for (const Case& c : cases) {
        const auto found = Records(maps[0], KindPoint, c.name);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(CategoryIcon(RecordName(found[0])), c.icon) << c.name;
    }
}

// On the real extract: the town is labelled and the points of interest all
// have icons of their own kind; the first view lies within 500 m of the
// centre of the addresses.
TEST_F(MapbuildTest, RealExtractNamesItsTownAndCentresOnIt) {
    std::string input = std::string(QM_DATA_DIR) + "/osm/neubrandenburg.osm.bz2";
    if (!std::filesystem::exists(input)) GTEST_SKIP() << "no " << input;
    BuildJob job;
    job.inputs = {input};
    job.outDir = card.string();
    std::string error;
    ASSERT_TRUE(RunBuild(job, &result, &error)) << error;
    ASSERT_EQ(result.files.size(), 1u);
    MapFile* m = Open(result.files[0]);
    ASSERT_NE(m, nullptr);
    maps.push_back(m);
    EXPECT_EQ(Records(m, KindCity, "NEUBRANDENBURG").size(), 1u);
    int64_t sx = 0, sy = 0, n = 0;
    for (const PlacedAddress& a : result.report.placed) {
        sx += a.pos.x;
        sy += a.pos.y;
        n++;
    }
    ASSERT_GT(n, 1000);
    const MapViewChoice v = DefaultViewCentre(m);
    EXPECT_LT(Metres(MbPoint{v.x, v.y}, MbPoint{int32_t(sx / n), int32_t(sy / n)}), 500.0);
    // Points of interest (not the settlements, which the search lists by
    // their own kinds) never fall back to the icon of unknown categories.
    static const char* const settlements[] = {"CITY|", "TOWN|", "SUBURB|", "VILLAGE|", "HAMLET|"};
    MapWalk w;
    StartMapWalk(w, m);
    int pois = 0;
    while (const uint8_t* r = NextMapRecord(w)) {
        if (RecordKind(r) != KindPoint) continue;
        const char* name = RecordName(r);
        bool settlement = false;
        for (const char* s : settlements) settlement = settlement || std::strncmp(name, s, std::strlen(s)) == 0;
        if (settlement) continue;
        EXPECT_NE(CategoryIcon(name), kIconUnknownCategory) << name;
        pois++;
    }
    EXPECT_GT(pois, 500);
}

// The address check's figures are those of trying every record of the name
// for every house, on the real extract in tiles (names on several maps,
// records under two names) and on houses moved, renumbered and made up.
TEST_F(MapbuildTest, AddressCheckCountsAsTryingEveryRecordOfTheName) {
    std::string input = std::string(QM_DATA_DIR) + "/osm/neubrandenburg.osm.bz2";
    if (!std::filesystem::exists(input)) GTEST_SKIP() << "no " << input;
    BuildJob job;
    job.inputs = {input};
    job.outDir = card.string();
    job.options.tileKm = 12;
    std::string error;
    ASSERT_TRUE(RunBuild(job, &result, &error)) << error;
    std::vector<CheckedMap> checked(result.maps.size());
    for (size_t i = 0; i < result.maps.size(); ++i)
        ASSERT_TRUE(IndexMapBytes(result.maps[i].data(), result.maps[i].size(), &checked[i], &error)) << error;
    auto everyRecord = [&](const std::vector<PlacedAddress>& placed, bool interpolatedToo) {
        GeocodeFigures f;
        for (const PlacedAddress& pa : placed) {
            if (pa.interpolated && !interpolatedToo) continue;
            f.tried++;
            bool found = false;
            double first = 0, nearest = 1e18;
            for (const CheckedMap& m : checked)
                for (const auto& [name, rec] : m.streets) {
                    MbPoint pos;
                    if (name != pa.street || !GeocodeAt(m, rec, pa.number, &pos)) continue;
                    double d = GroundMetres(pos, pa.pos);
                    if (!found) first = d;
                    found = true;
                    nearest = std::min(nearest, d);
                }
            if (!found) continue;
            f.found++;
            f.within50 += first <= 50;
            f.nearestWithin50 += nearest <= 50;
        }
        return f;
    };
    struct Variant {
        const char* what;
        int addNumber, timesNumber;
        int32_t dx, dy;
    };
    const Variant variants[] = {
        {"as placed", 0, 1, 0, 0},     {"40 units east", 0, 1, 40, 0}, {"60 units north", 0, 1, 0, 60},
        {"1 km away", 0, 1, 700, 700}, {"next number", 1, 1, 0, 0},    {"number + 2", 2, 1, 30, -30},
        {"number 0", 0, 0, 0, 0},      {"negative", -1000, 1, 0, 0},
    };
    const std::vector<PlacedAddress>& real = result.report.placed;
    ASSERT_GT(real.size(), 1000u);
    for (const Variant& v : variants) {
        std::vector<PlacedAddress> placed = real;
        for (PlacedAddress& pa : placed) {
            pa.number = pa.number * v.timesNumber + v.addNumber;
            pa.pos.x += v.dx;
            pa.pos.y += v.dy;
        }
        // and a street name no map has
        placed.push_back(PlacedAddress{0, "NO SUCH STREET", 1, real[0].pos, false, 0});
        for (bool interpolatedToo : {false, true}) {
            GeocodeFigures want = everyRecord(placed, interpolatedToo), got = CheckPlacedAddresses(checked, placed, interpolatedToo);
            EXPECT_EQ(got.tried, want.tried) << v.what << interpolatedToo;
            EXPECT_EQ(got.found, want.found) << v.what << interpolatedToo;
            EXPECT_EQ(got.within50, want.within50) << v.what << interpolatedToo;
            EXPECT_EQ(got.nearestWithin50, want.nearestWithin50) << v.what << interpolatedToo;
            if (v.timesNumber == 1 && v.addNumber == 0 && v.dx == 0) {
                EXPECT_GT(want.nearestWithin50, 0u);
            }
        }
    }
}

}  // namespace

namespace {

// Two nodes and a street between them.
std::string TwoNodeStreet(const std::string& lat1, const std::string& lon1, const std::string& lat2,
                          const std::string& lon2, const std::string& bounds = "") {
    return "<?xml version=\"1.0\"?><osm version=\"0.6\">" + bounds + "<node id=\"1\" lat=\"" + lat1 + "\" lon=\"" +
           lon1 + "\"/><node id=\"2\" lat=\"" + lat2 + "\" lon=\"" + lon2 +
           "\"/><way id=\"3\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"residential\"/>"
           "<tag k=\"name\" v=\"Randweg\"/></way></osm>";
}

TEST(MapbuildLimits, CoordinatesBeyondTheEarthAreRefusedBeforeTheyAreRead) {
    struct Case {
        std::string xml;
        bool refused;
    };
    const Case cases[] = {
        {TwoNodeStreet("13e12", "13.2", "53.5", "13.2"), true},  // would overflow the reader's arithmetic
        {TwoNodeStreet("53.5", "13.2", "53.5", "-180.5"), true},
        {TwoNodeStreet("90.000001", "13.2", "53.5", "13.2"), true},
        {TwoNodeStreet("53.5", "13.2", "53.5", "13.3", "<bounds minlat=\"-91\" minlon=\"0\" maxlat=\"1\" maxlon=\"1\"/>"),
         true},
        {TwoNodeStreet("53.5", "13.2", "53.5", "1e400"), true},
        {TwoNodeStreet("90", "13.2", "-90", "-180"), false},  // the edges are places
        {TwoNodeStreet("53.5", "13.2", "53.5", "13.3"), false},
    };
    for (const Case& c : cases) {
        OsmInput in;
        std::string error;
        const bool read = ReadOsmBuffer(c.xml.data(), c.xml.size(), "osm", &in, &error);
        EXPECT_EQ(read, !c.refused) << c.xml << ": " << error;
        if (c.refused) {
            EXPECT_EQ(error.rfind("coordinate out of range: ", 0), 0u) << error;
        }
    }
    // The same check reads files, also compressed ones, piece by piece.
    const std::string folder = std::string(::testing::TempDir()) + "/mapbuild-limits";
    std::filesystem::create_directories(folder);
    const std::string plain = folder + "/far.osm";
    std::ofstream(plain) << std::string(200000, ' ') << TwoNodeStreet("53.5", "13.2", "-95", "13.2");
    OsmInput in;
    std::string error;
    EXPECT_FALSE(ReadOsm({plain}, &in, &error));
    EXPECT_EQ(error, "coordinate out of range: lat=\"-95\"");
    std::filesystem::remove_all(folder);
}

TEST(MapbuildLimits, AWayOrRelationGivenTwiceIsRefused) {
    // A lake of a multipolygon whose outer way comes twice, once as a street.
    const std::string nodes =
        "<node id=\"1\" lat=\"53.50\" lon=\"13.20\"/><node id=\"2\" lat=\"53.50\" lon=\"13.23\"/>"
        "<node id=\"3\" lat=\"53.51\" lon=\"13.23\"/><node id=\"4\" lat=\"53.51\" lon=\"13.20\"/>";
    const std::string shore = "<nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/><nd ref=\"4\"/><nd ref=\"1\"/>";
    const std::string street = "<way id=\"20\"><nd ref=\"1\"/><nd ref=\"3\"/><tag k=\"highway\" v=\"residential\"/></way>";
    const std::string lake = "<relation id=\"30\"><member type=\"way\" ref=\"10\" role=\"outer\"/>"
                             "<tag k=\"type\" v=\"multipolygon\"/><tag k=\"natural\" v=\"water\"/></relation>";
    struct Case {
        std::string body;
        const char* error;
    };
    const Case cases[] = {
        {"<way id=\"10\">" + shore + "</way><way id=\"10\">" + shore + "<tag k=\"name\" v=\"Ufer\"/></way>" + street + lake,
         "way 10 appears more than once in the input"},
        {"<way id=\"10\">" + shore + "</way>" + street + lake + lake, "relation 30 appears more than once in the input"},
        {"<way id=\"10\">" + shore + "</way>" + street + lake, ""},
    };
    for (const Case& c : cases) {
        const std::string xml = "<?xml version=\"1.0\"?><osm version=\"0.6\">" + nodes + c.body + "</osm>";
        OsmInput in;
        std::string error;
        EXPECT_EQ(ReadOsmBuffer(xml.data(), xml.size(), "osm", &in, &error), !*c.error) << error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(MapbuildLimits, TilesNearAPoleAndTooManyTilesEndInAMapOrAMessage) {
    struct Case {
        std::string xml;
        double tileKm;
        bool built;
    };
    const Case cases[] = {
        {TwoNodeStreet("89.99999", "10", "90", "10.5"), 0.5, true},   // tiles wider than any integer
        {TwoNodeStreet("-90", "-179", "-89.99", "179"), 0.5, true},
        {TwoNodeStreet("-60", "-179", "60", "179"), 0.5, false},      // millions of tiles
        {TwoNodeStreet("53.5", "13.2", "53.51", "13.21"), 0.5, true},
    };
    for (const Case& c : cases) {
        OsmInput in;
        std::string error;
        ASSERT_TRUE(ReadOsmBuffer(c.xml.data(), c.xml.size(), "osm", &in, &error)) << error;
        BuildOptions options;
        options.title = "Limits";
        options.tileKm = c.tileKm;
        std::vector<MapWriter> maps;
        BuildReport report;
        EXPECT_EQ(CompileMaps(in, options, &maps, &report, &error), c.built) << c.xml << ": " << error;
        if (c.built) {
            EXPECT_FALSE(maps.empty());
            EXPECT_LE(maps.size(), 4096u);
        } else {
            EXPECT_EQ(error, "too many tiles: choose a larger --tile-km");
        }
    }
}

}  // namespace

TEST(MapbuildStreaming, RelationsBeforeTheirWaysAndUnusedAddressNodesAreRead) {
    // The reader passes over the input more than once: a multipolygon may
    // come before its member ways, and a node that no way uses keeps its
    // house number. Both node indexes give the same places.
    const std::string nodes =
        "<node id=\"1000001\" lat=\"53.50\" lon=\"13.20\"/><node id=\"1000002\" lat=\"53.50\" lon=\"13.23\"/>"
        "<node id=\"1000003\" lat=\"53.51\" lon=\"13.23\"/><node id=\"1000004\" lat=\"53.51\" lon=\"13.20\"/>"
        "<node id=\"1000009\" lat=\"53.505\" lon=\"13.25\"><tag k=\"addr:housenumber\" v=\"7\"/>"
        "<tag k=\"addr:street\" v=\"Uferweg\"/></node>";
    const std::string lake = "<relation id=\"30\"><member type=\"way\" ref=\"10\" role=\"outer\"/>"
                             "<tag k=\"type\" v=\"multipolygon\"/><tag k=\"natural\" v=\"water\"/>"
                             "<tag k=\"name\" v=\"Tollensesee\"/></relation>";
    const std::string ways =
        "<way id=\"10\"><nd ref=\"1000001\"/><nd ref=\"1000002\"/><nd ref=\"1000003\"/><nd ref=\"1000004\"/>"
        "<nd ref=\"1000001\"/></way><way id=\"20\"><nd ref=\"1000001\"/><nd ref=\"1000003\"/>"
        "<tag k=\"highway\" v=\"residential\"/><tag k=\"name\" v=\"Uferweg\"/></way>";
    const std::string orders[] = {nodes + ways + lake, nodes + lake + ways};
    for (const std::string& body : orders)
        for (OsmIndex index : {OsmIndex::sparse, OsmIndex::dense, OsmIndex::automatic}) {
            const std::string xml = "<?xml version=\"1.0\"?><osm version=\"0.6\">" + body + "</osm>";
            OsmInput in;
            std::string error;
            ASSERT_TRUE(ReadOsmBuffer(xml.data(), xml.size(), "osm", &in, &error, index)) << error;
            ASSERT_EQ(in.streets.size(), 1u);
            EXPECT_EQ(in.streets[0].name, "UFERWEG");
            ASSERT_EQ(in.streets[0].points.size(), 2u);
            EXPECT_EQ(in.streets[0].points[1], MapUnitsFromDegrees(13.23, 53.51));
            ASSERT_EQ(in.areas.size(), 1u) << body;
            EXPECT_EQ(in.areas[0].kind, kindWater);
            EXPECT_EQ(in.areas[0].name, "TOLLENSESEE");
            ASSERT_EQ(in.areas[0].parts.size(), 1u);
            EXPECT_EQ(in.areas[0].parts[0].outer.size(), 5u);
            ASSERT_EQ(in.addresses.size(), 1u);
            EXPECT_EQ(in.addresses[0].number, 7);
            EXPECT_EQ(in.addresses[0].street, "UFERWEG");
            EXPECT_EQ(in.addresses[0].pos, MapUnitsFromDegrees(13.25, 53.505));
        }
}
