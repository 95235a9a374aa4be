// Street records and the routing network read back from written maps.
#include <cmath>

#include "tests/mapdata/mapdata_fixture.h"

namespace {

const int32_t X0 = 3000000, Y0 = 4000000;

// Gives access to records and entries by the offsets the writer reported. The helpers hold only
// for the map whose layout was stored last in the shared member, so tests with several maps keep
// layouts of their own. Entry does not go through EntryAt, which lets the tests check the reading
// code against the writer.
struct NetworkTest : MapSetTest {
  WriterLayout layout;

  const uint8_t* RecordOfIndex(MapFile* m, int32_t r) { return m->dataStart + layout.records[r].dataOffset; }
  EntryRef Entry(MapFile* m, int32_t r, int32_t i) {
    return EntryRef{m, RecordOfIndex(m, r) + layout.records[r].entryOffsets[i]};
  }
};

}  // namespace

TEST_F(NetworkTest, StreetEntriesNodesAndNumbersReadBack) {
  MapWriter w;
  std::vector<WriterEntry> pts = {{X0, Y0}, {X0 + 50, Y0 + 20}, {X0 + 1050, Y0 + 20}, {X0 + 1060, Y0 + 30},
                                  {X0 + 1100, Y0 - 70000}, {X0 + 1200, Y0 - 70000}};
  // Node numbers are stated only at some nodes and counted on in between. Here 10 is stated, entry
  // 3 follows with 11, entry 5 states 40, and the next record continues with 41 and 42.
  pts[0].nodeNumber = 10;
  pts[3].node = true;
  pts[4].places = {1, 0};
  pts[5].node = true;
  pts[5].nodeNumber = 40;
  int32_t s = AddStreet(w, "OAK AVE", 2, pts);
  AddPlaceName(w, "NORTHTOWN");
  AddPlaceName(w, "SOUTHTOWN");
  // A second record whose numbering starts where the writer's counter stands.
  int32_t t = AddStreet(w, "PINE ST", 4, {{X0, Y0 + 500}, {X0 + 300, Y0 + 500}});
  MapFile* m = Open(Write(w, "oak.mlp", &layout));
  ASSERT_TRUE(m);
  const uint8_t* rec = RecordOfIndex(m, s);

  int32_t n = 0;
  // The points are decoded into a buffer owned by the reading code, and p points into it. Asking
  // for the same record again returns the same pointer.
  const MapPoint* p = DecodeRecordPoints(m, rec, &n);
  ASSERT_EQ(n, 6);
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(p[i].x, pts[i].x) << i;
    EXPECT_EQ(p[i].y, pts[i].y) << i;
    EXPECT_EQ(Position(EntryAt(m, rec, i)).x, pts[i].x);
    EXPECT_EQ(Position(EntryAt(m, rec, i)).y, pts[i].y);
    EXPECT_EQ(EntryIndex(EntryAt(m, rec, i)), i);
    EXPECT_EQ(RecordOf(EntryAt(m, rec, i)), rec);
  }
  // The same record again comes from the buffer unchanged.
  EXPECT_EQ(DecodeRecordPoints(m, rec, &n), p);

  // Short form for the small step, long forms for nodes, places and large steps.
  EXPECT_EQ(EntryAt(m, rec, 1).at[0] & 0x80, 0);
  // In the first byte 0x80 marks the long form and the low two bits give the bytes per coordinate.
  // The step of 1000 to entry 2 needs two.
  EXPECT_EQ(EntryAt(m, rec, 2).at[0] & 0x83, 0x82);  // width 2
  // The step in y from entry 3 is -70030, beyond the 16-bit range, so three bytes are used.
  EXPECT_EQ(EntryAt(m, rec, 4).at[0] & 0x83, 0x83);  // width 3
  const bool nodes[] = {true, false, false, true, false, true};
  // The first entry is a node without having been marked as one. Entry 4 has the long form because
  // of its places but is no node, so the form alone does not tell.
  for (int i = 0; i < 6; i++) EXPECT_EQ(IsNode(EntryAt(m, rec, i)), nodes[i]) << i;
  EXPECT_EQ(NodeCount(m, rec), 3);

  EXPECT_FALSE(PrevEntry(EntryAt(m, rec, 0)));
  EXPECT_FALSE(NextEntry(EntryAt(m, rec, 5)));
  EXPECT_EQ(NextNode(EntryAt(m, rec, 0)), EntryAt(m, rec, 3));
  EXPECT_EQ(PrevNode(EntryAt(m, rec, 3)), EntryAt(m, rec, 0));
  EXPECT_FALSE(NextNode(EntryAt(m, rec, 5)));
  // Entries 1 and 2 are no nodes, so the search goes back to entry 0. Starting on a node returns
  // that node itself, as the next line shows.
  EXPECT_EQ(NodeAtOrBefore(m, rec, 2), EntryAt(m, rec, 0));
  EXPECT_EQ(NodeAtOrBefore(rec, 3), EntryAt(m, rec, 3));
  // An index one past the last entry gives an empty reference, not an error.
  EXPECT_FALSE(EntryAt(m, rec, 6));

  EXPECT_EQ(NodeNumber(EntryAt(m, rec, 0)), 10);
  // Entry 3 states no number: it is one node after the stated 10, hence 11.
  EXPECT_EQ(NodeNumber(EntryAt(m, rec, 3)), 11);
  EXPECT_EQ(NodeNumber(EntryAt(m, rec, 5)), 40);
  // A node has two route states, numbered 2 * node + direction: 2 * 11 + 1 = 23.
  EXPECT_EQ(RouteState(EntryAt(m, rec, 3), 1), 23);
  EXPECT_EQ(NodeNumber(Entry(m, t, 0)), 41);
  EXPECT_EQ(NodeNumber(Entry(m, t, 1)), 42);
  // The highest node is 42, whose last state is 2 * 42 + 1 = 85, so states 0 to 85 need 86 places.
  EXPECT_EQ(m->routeStates, 2u * (42 + 1));

  // Offset is the second position minus the first: (50 - 1200, 20 + 70000) = (-1150, 70020). The
  // order of the arguments sets the sign.
  MapPoint o = Offset(EntryAt(m, rec, 5), EntryAt(m, rec, 1));
  EXPECT_EQ(o.x, pts[1].x - pts[5].x);
  EXPECT_EQ(o.y, pts[1].y - pts[5].y);

  // Stretch lengths are measured along the points to the next node.
  int32_t expected = 0;
  // The steps are rounded one by one before adding: 54 + 1000 + 14 = 1068. Rounding only the sum
  // could give another value.
  for (int i = 1; i <= 3; i++)
    expected += int32_t(std::lround(std::hypot(double(pts[i].x - pts[i - 1].x), double(pts[i].y - pts[i - 1].y))));
  EXPECT_EQ(SegmentLength(EntryAt(m, rec, 0)), expected);
  EXPECT_EQ(RoadClass(EntryAt(m, rec, 0)), 2);
  EXPECT_TRUE(ForwardOpen(EntryAt(m, rec, 0)));
  EXPECT_TRUE(ForwardOpenInto(EntryAt(m, rec, 3)));
  EXPECT_FALSE(ForwardOpenInto(EntryAt(m, rec, 0)));  // nothing behind the first node

  uint16_t places[4];
  ASSERT_EQ(EntryPlaces(EntryAt(m, rec, 4), places, 4), 2);
  EXPECT_EQ(places[0], 1);
  EXPECT_EQ(places[1], 0);
  // The capacity limits the result: of the two places stored, one is returned and nothing is
  // written past the array.
  EXPECT_EQ(EntryPlaces(EntryAt(m, rec, 4), places, 1), 1);
  // Place numbers index the names in the order they were added, so 1 is SOUTHTOWN.
  EXPECT_STREQ(PlaceCategoryName(m, places[0]), "SOUTHTOWN");
}

TEST_F(NetworkTest, StretchLengthsAndFlagsAsStored) {
  // Up to 32767 the stored word is the length itself. With the top bit set, the other 15 bits
  // count in steps of 32, so 32768 gives 0 and 65535 gives 32767 * 32 = 1048544.
  EXPECT_EQ(DecodeSegmentLength(32767), 32767);
  EXPECT_EQ(DecodeSegmentLength(32768), 0);
  EXPECT_EQ(DecodeSegmentLength(65535), 1048544);

  // 32800 is a multiple of 32 (1025 * 32) and comes back exact. 2000000 is beyond the largest
  // storable length and is held at 1048544.
  struct Case {
    int32_t length;
    int32_t decoded;
    uint8_t flags;
    uint8_t roadClass;
    bool delay;
  } cases[] = {
      {0, 0, 0x30, 0, false},          {32767, 32767, 0x20, 1, true},   {32800, 32800, 0x10, 7, false},
      {1048544, 1048544, 0x4C, 3, true}, {2000000, 1048544, 0x24, 5, false},
  };
  MapWriter w;
  for (const Case& c : cases) {
    std::vector<WriterEntry> pts = {{X0, Y0}, {X0 + 100, Y0}};
    // Length, flags, class and delay belong to the stretch ahead and are stored at the node where
    // it begins.
    pts[0].segmentLength = c.length;
    pts[0].segmentFlags = c.flags;
    pts[0].roadClass = c.roadClass;
    pts[0].delay = c.delay;
    AddStreet(w, "", 3, pts);
  }
  MapFile* m = Open(Write(w, "lengths.mlp", &layout));
  ASSERT_TRUE(m);
  for (size_t i = 0; i < std::size(cases); i++) {
    EntryRef e = Entry(m, int32_t(i), 0);
    EXPECT_EQ(SegmentLength(e), cases[i].decoded) << i;
    EXPECT_EQ(SegmentFlags(e), cases[i].flags) << i;
    EXPECT_EQ(RoadClass(e), cases[i].roadClass) << i;
    EXPECT_EQ(HasDelay(e), cases[i].delay) << i;
    EXPECT_EQ(BackwardOpenInto(e), (cases[i].flags & 0x10) != 0) << i;
    // The same bit seen from the other end: entry 1 carries no flags for this stretch, so the
    // reading code has to look back to entry 0.
    EXPECT_EQ(BackwardOpenFrom(Entry(m, int32_t(i), 1)), (cases[i].flags & 0x10) != 0) << i;
  }
}

TEST_F(NetworkTest, AddressDataInAllFourForms) {
  // Role 0 asks for a start number and 1 for an end number; family 1 is odd and 0 even unless the
  // parity is swapped; k counts matches within the family from 0. The answer -1 means no number.
  struct Case {
    const char* what;
    WriterAddress address;
    int32_t role, family, k, number;
  };
  WriterAddress prefixed = AddressOfSingle(50);
  prefixed.prefixed = true;
  WriterAddress none;
  none.form = AddressNoNumber;
  // Starts first, then ends, as pairs of family and number. For family 1 the starts are 101 and
  // 201, so k = 1 skips the 102 in between and finds 201.
  WriterAddress list = AddressOfList({{1, 101}, {0, 102}, {1, 201}}, {{0, 198}});
  // A number of the wrong parity is raised by one: 100 asked for odd gives 101, and 1 asked for
  // even gives 2. With swapped parity 100 gives 101 for family 0, while 101 gives 100 for family
  // 1.
  const Case cases[] = {
      {"single, odd side", AddressOfSingle(100), 0, 1, 0, 101},
      {"single, even side", AddressOfSingle(100), 0, 0, 0, 100},
      {"single, end role", AddressOfSingle(100), 1, 1, 0, 101},
      {"single, only k 0", AddressOfSingle(100), 0, 1, 1, -1},
      {"single, even at least 2", AddressOfSingle(1), 0, 0, 0, 2},
      {"single, swapped parity", AddressOfSingle(100, true), 0, 0, 0, 101},
      {"single, swapped parity even", AddressOfSingle(101, true), 0, 1, 0, 100},
      {"pair, family 1", AddressOfPair(7, 8), 0, 1, 0, 7},
      {"pair, family 0", AddressOfPair(7, 8), 1, 0, 0, 8},
      {"pair, parity adjusted", AddressOfPair(8, 7), 0, 1, 0, 9},
      {"list, first start of family 1", list, 0, 1, 0, 101},
      {"list, second start of family 1", list, 0, 1, 1, 201},
      {"list, start of family 0", list, 0, 0, 0, 102},
      {"list, end of family 0", list, 1, 0, 0, 198},
      {"list, no end of family 1", list, 1, 1, 0, -1},
      {"prefix before a form", prefixed, 0, 0, 0, 50},
      {"prefix alone", none, 0, 1, 0, -1},
      {"ranges", AddressOfRanges(1, 2, 99, 98), 1, 1, 0, 99},
  };
  MapWriter w;
  for (const Case& c : cases) {
    std::vector<WriterEntry> pts = {{X0, Y0}, {X0 + 100, Y0}};
    // Only entry 0 gets address data. Entry 1 of the same record is asked the same question below
    // and must answer -1.
    pts[0].address = c.address;
    AddStreet(w, "MAPLE ST", 4, pts);
  }
  MapFile* m = Open(Write(w, "addresses.mlp", &layout));
  ASSERT_TRUE(m);
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    EXPECT_EQ(AddressNumber(Entry(m, int32_t(i), 0), c.role, c.family, c.k), c.number) << c.what;
    EXPECT_EQ(AddressNumber(Entry(m, int32_t(i), 1), c.role, c.family, c.k), -1) << c.what;  // no data
  }
  // A stored zero is an inconsistent map.
  const uint8_t zero[] = {0x00, 0x00, 0x00};
  // The second argument is the end of the data, one past its last byte.
  EXPECT_EQ(FatalCode([&] { AddressNumberIn(zero, zero + 3, 0, 1, 0); }), kFatalBadAddress);
  const uint8_t cut[] = {0x80, 0x20, 0x80, 0x00};
  EXPECT_EQ(FatalCode([&] { AddressNumberIn(cut, cut + 4, 0, 1, 0); }), kFatalBadAddress);
}

TEST_F(NetworkTest, LinksCarryTheirPermissions) {
  MapWriter w;
  // A two-way east-west street crossed by a one-way north-bound street.
  std::vector<WriterEntry> a = {{X0, Y0}, {X0 + 500, Y0}, {X0 + 1000, Y0}};
  std::vector<WriterEntry> b = {{X0 + 500, Y0 - 500}, {X0 + 500, Y0}, {X0 + 500, Y0 + 500}};
  // Replaces the two-way flags, so travel along the street is open only in the order of its
  // points.
  for (WriterEntry& e : b) e.segmentFlags = SegmentForwardOpen;
  int32_t ra = AddStreet(w, "MAIN ST", 3, a);
  int32_t rb = AddStreet(w, "ONE WAY ST", 4, b);
  Junction(w, ra, 1, rb, 1);
  // A turn restriction stated explicitly: from MAIN ST's end only back onto it.
  int32_t rc = AddStreet(w, "SIDE ST", 5, {{X0 + 1000, Y0}, {X0 + 1000, Y0 + 400}});
  // A link given by hand works in one direction only; nothing is added at the MAIN ST end.
  w.records[rc].points[0].links.push_back({ra, 2, LinkForwardToBackward});
  w.blockBytes = 64;  // each street in its own block
  MapFile* m = Open(Write(w, "links.mlp", &layout));
  ASSERT_TRUE(m);
  // Makes sure that the links tested below really lead from one block into another.
  ASSERT_NE(layout.records[ra].block, layout.records[rb].block);

  EntryRef targets[kMaxLinks];
  uint8_t perms[kMaxLinks];
  ASSERT_EQ(DecodeLinks(Entry(m, ra, 1), targets, perms), 1);
  EXPECT_EQ(targets[0], Entry(m, rb, 1));
  EXPECT_EQ(perms[0], 0xA0);  // onto the one-way street forward only
  ASSERT_EQ(DecodeLinks(Entry(m, rb, 1), targets, perms), 1);
  EXPECT_EQ(targets[0], Entry(m, ra, 1));
  // Permissions describe the target: 0xA0 covers continuing forward on it and 0x50 backward,
  // together 0xF0. MAIN ST is two-way and gets both, although the street being left is one-way.
  EXPECT_EQ(perms[0], 0xF0);
  ASSERT_EQ(DecodeLinks(Entry(m, rc, 0), targets, perms), 1);
  EXPECT_EQ(targets[0], Entry(m, ra, 2));
  EXPECT_EQ(perms[0], LinkForwardToBackward);
  EXPECT_EQ(DecodeLinks(Entry(m, ra, 0), targets, perms), 0);
}

TEST_F(NetworkTest, JunctionIdsLinkEveryStreetThatMeets) {
  MapWriter w;
  const int32_t cx = X0 + 500, cy = Y0 + 500;
  int32_t r[3];
  r[0] = AddStreet(w, "A", 3, {{X0, cy}, {cx, cy}});
  r[1] = AddStreet(w, "B", 3, {{cx, cy}, {cx + 500, cy}});
  r[2] = AddStreet(w, "C", 3, {{cx, Y0}, {cx, cy}, {cx, cy + 500}});
  // Points with the same junction id are linked with one another by the writer, without a call for
  // each pair.
  w.records[r[0]].points[1].junction = 7;
  w.records[r[1]].points[0].junction = 7;
  w.records[r[2]].points[1].junction = 7;
  MapFile* m = Open(Write(w, "junction.mlp", &layout));
  ASSERT_TRUE(m);
  EntryRef targets[kMaxLinks];
  uint8_t perms[kMaxLinks];
  // The starting entry is not among its own targets, and the other two come in the order of their
  // records.
  ASSERT_EQ(DecodeLinks(Entry(m, r[2], 1), targets, perms), 2);
  EXPECT_EQ(targets[0], Entry(m, r[0], 1));
  EXPECT_EQ(targets[1], Entry(m, r[1], 0));
  // A's end node carries no stretch: continuing forward on A is closed.
  EXPECT_EQ(perms[0], 0x50);
  // B begins at the junction, so there is nothing behind it and only forward travel remains.
  EXPECT_EQ(perms[1], 0xA0);
}

TEST_F(NetworkTest, InconsistentEntriesAreInternalErrors) {
  MapWriter w;
  std::vector<WriterEntry> pts = {{X0, Y0}, {X0 + 10, Y0}, {X0 + 2000, Y0}, {X0 + 3000, Y0 + 10}};
  pts[2].node = true;
  // Address data wide enough to hold 15 links when the link count is damaged.
  std::vector<WriterHouseNumber> many;
  // The entries carry odd numbers from 3 to 31. They serve only as bulk, so that reading 15 links
  // stays within the entry and the count itself is what fails.
  for (uint32_t i = 1; i <= 15; i++) many.push_back({1, 2 * i + 1});
  pts[0].address = AddressOfList(many, many);
  int32_t s = AddStreet(w, "BROKEN RD", 3, pts);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(BuildMapFile(w, bytes, error, &layout));
  // Damage is done to the file bytes, so this is the offset in the file, unlike dataOffset used
  // after opening. The entry offsets are relative to it.
  const uint32_t rec = layout.records[s].fileOffset;
  const uint32_t* e = layout.records[s].entryOffsets.data();
  // A long entry has its flags in byte 0, its length in byte 1 and the distance back in byte 2,
  // followed by two coordinates of the width in the low flag bits. The optional part therefore
  // starts at 3 + 2 * width, for width 1 at byte 5. Its high bit 0x80 marks a crossMap node, and
  // the upper half of the next byte counts the links.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::function<void(MapFile*, const uint8_t*)> use;
    int32_t code;
  } cases[] = {
      {"entry length past the map",
       [&](std::vector<uint8_t>& b) { b[rec + e[3] + 1] = 0xFF; },
       [](MapFile* m, const uint8_t* r) {
         int32_t n;
         DecodeRecordPoints(m, r, &n);
       },
       kFatalBadEntry},
      {"last entry without its end mark",
       [&](std::vector<uint8_t>& b) { b[rec + e[3]] &= ~0x20; },
       [](MapFile* m, const uint8_t* r) {
         int32_t n;
         DecodeRecordPoints(m, r, &n);
       },
       kFatalBadEntry},
      {"no stated node number",
       [&](std::vector<uint8_t>& b) { b[rec + e[0]] &= ~0x04; },
       [](MapFile* m, const uint8_t* r) { NodeNumber(EntryAt(m, r, 2)); }, kFatalNoNumberedNode},
      {"no node before an entry",
       [&](std::vector<uint8_t>& b) { b[rec + e[0]] &= ~0x08; },
       [](MapFile* m, const uint8_t* r) { NodeAtOrBefore(m, r, 1); }, kFatalNoNodeBefore},
      {"more than 14 links",
       [&](std::vector<uint8_t>& b) { b[rec + e[0] + 3 + 2 * (b[rec + e[0]] & 3) + 1] |= 0xF0; },
       [](MapFile* m, const uint8_t* r) {
         // Setting 0xF0 makes the count 15, one above the limit of 14.
         EntryRef t[kMaxLinks];
         uint8_t p[kMaxLinks];
         DecodeLinks(EntryAt(m, r, 0), t, p);
       },
       kFatalTooManyLinks},
      {"crossMap node missing from the join index",
       [&](std::vector<uint8_t>& b) { b[rec + e[0] + 3 + 2 * (b[rec + e[0]] & 3)] |= 0x80; },
       [](MapFile* m, const uint8_t* r) {
         // No point here was shared with neighbours, so the writer made no join index entry that
         // the forced mark could find.
         EntryRef t[kMaxLinks];
         uint8_t p[kMaxLinks];
         DecodeLinks(EntryAt(m, r, 0), t, p);
       },
       kFatalJoinMissing},
      {"back distance before the data",
       [&](std::vector<uint8_t>& b) { b[rec + e[2] + 2] = 0xFF; },
       [](MapFile* m, const uint8_t* r) { RecordOf(EntryAt(m, r, 2)); }, kFatalBadEntry},
  };
  // Numbered names give the cases separate paths, so no case meets the catalogue entry of another.
  int i = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bytes;
    c.damage(b);
    std::string path = (card / ("broken" + std::to_string(i++) + ".mlp")).string();
    WriteBytes(path, b);
    MapFile* m = Open(path);
    // Opening succeeds in spite of the damage: entries are checked when they are used, not when
    // the map is opened.
    ASSERT_TRUE(m) << c.what;
    const uint8_t* r = m->dataStart + layout.records[s].dataOffset;
    EXPECT_EQ(FatalCode([&] { c.use(m, r); }), c.code) << c.what;
    // The map is still open after the reported error and has to be closed by hand.
    CloseMap(m);
  }
  // Address 16 lies in no open map, so the error must come from the lookup, before anything is
  // read there.
  EXPECT_EQ(FatalCode([] { NextEntry(EntryRef{nullptr, reinterpret_cast<const uint8_t*>(16)}); }), kFatalLinksInNoMap);
}

// ---------------------------------------------------------------------------
// Two maps meeting at a border join through their join indices.

namespace {

// The border node that the maps below have in common. Joins depend on its position being the same
// in them.
const int32_t BX = 5000000, BY = 4500000;

// West of the border: a street ending at the border node.
MapWriter WestMap() {
  // The border street is record 0 and its border node entry 1; the tests address it by these
  // indices. FILLER stays away from the border and must not turn up among the joins.
  MapWriter w;
  w.kind = 64;
  w.title = "West";
  std::vector<WriterEntry> pts = {{BX - 1000, BY}, {BX, BY}};
  ShareWithNeighbours(pts[1]);
  AddStreet(w, "BORDER RD", 2, pts);
  AddStreet(w, "FILLER", 5, {{BX - 3000, BY - 2000}, {BX - 2000, BY - 2000}});
  return w;
}

// East of the border: the street goes on from the border node.
MapWriter EastMap() {
  // Here the border node is entry 0, with the stretch leading away from it.
  MapWriter w;
  w.kind = 64;
  w.title = "East";
  std::vector<WriterEntry> pts = {{BX, BY}, {BX + 1000, BY}};
  ShareWithNeighbours(pts[0]);
  AddStreet(w, "BORDER RD", 2, pts);
  return w;
}

// A long-haul map over both, its road through the border node going the way
// given by (dx, dy) past it.
MapWriter OverviewMap(int32_t dx, int32_t dy) {
  // The border node is the middle entry, so the road passes through it with a stretch on either
  // side. Deltas of (1000, 0) make it run exactly along West and East.
  MapWriter w;
  w.kind = 128;
  w.joinDeduplication = true;
  w.title = "Long Haul";
  std::vector<WriterEntry> pts = {{BX - 1000, BY}, {BX, BY}, {BX + dx, BY + dy}};
  ShareWithNeighbours(pts[1]);
  AddStreet(w, "BORDER RD", 1, pts);
  return w;
}

}  // namespace

TEST_F(NetworkTest, StreetsJoinAcrossTheBorder) {
  // Two maps are open at once, so the entries are built from separate layouts and not through the
  // fixture's helper.
  WriterLayout west, east;
  MapFile* mw = Open(Write(WestMap(), "west.mlp", &west));
  MapFile* me = Open(Write(EastMap(), "east.mlp", &east));
  ASSERT_TRUE(mw && me);
  EntryRef wEnd{mw, mw->dataStart + west.records[0].dataOffset + west.records[0].entryOffsets[1]};
  EntryRef eStart{me, me->dataStart + east.records[0].dataOffset + east.records[0].entryOffsets[0]};
  // The key follows from the position, so equal border nodes get equal keys in different maps.
  EXPECT_EQ(JoinKeyOf(wEnd), JoinKeyOf(eStart));
  // The search key for an x is a lower bound of the keys at that x, so a search can start there.
  EXPECT_GE(JoinKeyOf(wEnd), JoinSearchKey(BX));

  EntryRef targets[kMaxLinks];
  uint8_t perms[kMaxLinks];
  ASSERT_EQ(DecodeLinks(wEnd, targets, perms), 1);
  EXPECT_EQ(targets[0], eStart);
  EXPECT_EQ(perms[0], 0xA0);  // East's stretch leads away; nothing behind it
  ASSERT_EQ(DecodeLinks(eStart, targets, perms), 1);
  EXPECT_EQ(targets[0], wEnd);
  EXPECT_EQ(perms[0], 0x50);  // West's end node has no stretch ahead; the one behind is two-way

  // Without the partner map open there is nothing to join.
  CloseMap(me);
  // Joins are looked up among the open maps at the time of the call, so closing a partner removes
  // them at once.
  EXPECT_EQ(DecodeLinks(wEnd, targets, perms), 0);
}

TEST_F(NetworkTest, LongHaulJoinsAreDroppedWhenTheyDuplicateARoad) {
  // With (1000, 0) the long-haul road only repeats West and East and its join is dropped, leaving
  // 1 target. With (0, 1000) it leads somewhere new and is kept, giving 2.
  struct Case {
    const char* what;
    int32_t dx, dy;
    int32_t expected;
  } cases[] = {
      {"the same road as West and East", 1000, 0, 1},
      {"a road going north from the border", 0, 1000, 2},
  };
  for (const Case& c : cases) {
    // The same file names are written again with other contents, so the maps of the previous case
    // must be closed first.
    ResetMapSet();
    WriterLayout west, east, over;
    MapFile* mw = Open(Write(WestMap(), "west.mlp", &west));
    MapFile* me = Open(Write(EastMap(), "east.mlp", &east));
    MapFile* mo = Open(Write(OverviewMap(c.dx, c.dy), "overview.mlp", &over));
    ASSERT_TRUE(mw && me && mo) << c.what;
    EXPECT_EQ(openMaps, mo) << "maps marked for de-duplication stand first";
    EntryRef wEnd{mw, mw->dataStart + west.records[0].dataOffset + west.records[0].entryOffsets[1]};
    EntryRef eStart{me, me->dataStart + east.records[0].dataOffset + east.records[0].entryOffsets[0]};
    EntryRef oMid{mo, mo->dataStart + over.records[0].dataOffset + over.records[0].entryOffsets[1]};
    EntryRef targets[kMaxLinks];
    uint8_t perms[kMaxLinks];
    int32_t n = DecodeLinks(wEnd, targets, perms);
    ASSERT_EQ(n, c.expected) << c.what;
    // The long-haul map stands first in the list, yet its join comes after that of the detail map.
    EXPECT_EQ(targets[0], eStart) << c.what;
    if (n == 2) {
      EXPECT_EQ(targets[1], oMid);
      // The middle entry has two-way stretches on both sides, so all four permission bits are set.
      EXPECT_EQ(perms[1], 0xF0);
    }
    // From the long-haul map both detail maps are joined (they are not marked).
    EXPECT_EQ(DecodeLinks(oMid, targets, perms), 2) << c.what;
  }
}

TEST_F(NetworkTest, OneEntryRecordsShortFirstEntriesAndZeroDeltas) {
  MapWriter w;
  // A record with one entry is both first and last: there is no neighbour in either direction, and
  // the position must come out without a step.
  int32_t place = AddPoint(w, X0 + 10, Y0 + 10, "PARK", "GREEN", "", 3);
  // The railway's first entry is short (no node, zero step from the origin).
  int32_t rail = AddRailway(w, "", 5, {{X0, Y0}, {X0 + 5, Y0 + 5}, {X0 + 9, Y0 + 9}});
  std::vector<WriterEntry> pts = {{X0 + 9, Y0 + 9}, {X0 + 9, Y0 + 9}, {X0 + 20, Y0 + 20}};
  pts[1].width = 3;  // a zero step written 0x80 0x00 0x00
  int32_t street = AddStreet(w, "", 3, pts);
  MapFile* m = Open(Write(w, "tiny.mlp", &layout));
  ASSERT_TRUE(m);

  EntryRef only = Entry(m, place, 0);
  EXPECT_FALSE(NextEntry(only));
  EXPECT_FALSE(PrevEntry(only));
  EXPECT_EQ(Position(only).x, X0 + 10);

  EntryRef first = Entry(m, rail, 0);
  EXPECT_EQ(first.at[0], 0) << "short form with back distance 0";
  EXPECT_FALSE(PrevEntry(first));
  // A back distance of 0 marks the start of the record; it must not keep the walk from going
  // forward.
  EXPECT_EQ(NextEntry(first), Entry(m, rail, 1));
  EXPECT_EQ(Position(Entry(m, rail, 2)).y, Y0 + 9);

  EntryRef zero = Entry(m, street, 1);
  ASSERT_EQ(zero.at[0] & 0x03, 3);
  // The zero step in three bytes is stored as 0x800000, the middle of the range and not 0.
  EXPECT_EQ(zero.at[3], 0x80);
  EXPECT_EQ(zero.at[4], 0x00);
  EXPECT_EQ(zero.at[5], 0x00);
  EXPECT_EQ(Offset(Entry(m, street, 0), zero).x, 0);
  // After the zero step the position equals that of entry 0.
  EXPECT_EQ(Position(zero).y, Y0 + 9);
}

TEST_F(NetworkTest, JoinsNeedThePartnerWithinTenUnits) {
  WriterLayout west, east;
  std::string wPath = Write(WestMap(), "west.mlp", &west);
  std::vector<uint8_t> eastBytes;
  std::string error;
  ASSERT_TRUE(BuildMapFile(EastMap(), eastBytes, error, &east));
  // Offset of the header in the file; the map's minX stands 6 bytes into it.
  const uint32_t h = GetBE32(&eastBytes[78]);
  struct Case {
    int32_t eastMinX;
    int32_t expected;
  } cases[] = {{BX + 10, 1}, {BX + 11, 0}};
  MapFile* mw = Open(wPath);
  ASSERT_TRUE(mw);
  EntryRef wEnd{mw, mw->dataStart + west.records[0].dataOffset + west.records[0].entryOffsets[1]};
  // Only the stated western bound is moved, while the street still begins at BX. The join
  // therefore fails through the bounds check alone: 10 units away is still accepted, 11 is not.
  for (const Case& c : cases) {
    std::vector<uint8_t> b = eastBytes;
    PutBE32(&b[h + 6], uint32_t(c.eastMinX));
    std::string path = (card / ("east" + std::to_string(c.eastMinX) + ".mlp")).string();
    WriteBytes(path, b);
    MapFile* me = Open(path);
    ASSERT_TRUE(me);
    EntryRef targets[kMaxLinks];
    uint8_t perms[kMaxLinks];
    EXPECT_EQ(DecodeLinks(wEnd, targets, perms), c.expected) << c.eastMinX;
    // An accepted partner left open would still be joined in the next case and hide its result.
    CloseMap(me);
  }
}

TEST_F(NetworkTest, MoreThanFourteenJoinedTargetsIsAnInternalError) {
  WriterLayout west;
  MapFile* mw = Open(Write(WestMap(), "west.mlp", &west));
  ASSERT_TRUE(mw);
  struct Case {
    int32_t streets;
    int32_t code;
  } cases[] = {{14, 0}, {15, kFatalTooManyJoins}};
  // The limit counts the joined targets of one node: 14 are delivered, the fifteenth is an
  // internal error.
  for (const Case& c : cases) {
    MapWriter w;
    for (int32_t i = 0; i < c.streets; i++) {
      // The spokes share the border node and end at different points, so they are separate roads
      // and not repeats.
      std::vector<WriterEntry> pts = {{BX, BY}, {BX + 100 + i, BY + 100}};
      ShareWithNeighbours(pts[0]);
      AddStreet(w, "SPOKE " + std::to_string(i), 4, pts);
    }
    MapFile* hub = Open(Write(w, "hub" + std::to_string(c.streets) + ".mlp"));
    ASSERT_TRUE(hub);
    EntryRef wEnd{mw, mw->dataStart + west.records[0].dataOffset + west.records[0].entryOffsets[1]};
    EntryRef targets[kMaxLinks];
    uint8_t perms[kMaxLinks];
    int32_t n = 0;
    // The code 0 means that no error was raised. Only then is n set to a result, so it is checked
    // in that case alone.
    EXPECT_EQ(FatalCode([&] { n = DecodeLinks(wEnd, targets, perms); }), c.code) << c.streets;
    if (!c.code) {
      EXPECT_EQ(n, 14);
    }
    // Without this the 14 spokes of the first hub would be added to the 15 of the second.
    CloseMap(hub);
  }
}
