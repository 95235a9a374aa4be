// The label fonts' tables and the placement of names along roads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/font.h"
#include "display/label.h"
#include "display/raster.h"

namespace {

// The upright tables are the reference. Both turned tables are recomputed from them bit by bit, so
// a change to one glyph's artwork has to be carried into its clockwise and anticlockwise rows as
// well.
TEST(LabelFonts, TablesAreConsistent) {
  for (int g = 0; g < kLabelGlyphs; ++g) {
    const int wn = kNormalFontWidth[g], wb = kBoldFontWidth[g];
    // The loops below visit only 5 and 11 columns, so a wider glyph would go partly unchecked;
    // hence these stop the test.
    ASSERT_LE(wn, 5) << g;
    ASSERT_LE(wb, 11) << g;
    // The leftmost column is the top bit. For width 5 the mask is 0xFF >> 5 = 0x07, the three
    // columns that must stay blank.
    for (int r = 0; r < 7; ++r)
      EXPECT_EQ(kNormalFontUpright[g][r] & (0xFF >> wn), 0) << "ink beyond the width, glyph " << g;
    for (int r = 0; r < 11; ++r)
      EXPECT_EQ(kBoldFontUpright[g][r] & (0xFFFF >> wb), 0) << "bold glyph " << g;
    // Clockwise: row k is column k read from the bottom row up.
    for (int k = 0; k < 5; ++k)
      for (int j = 0; j < 7; ++j) {
        // The test on k makes turned rows past the glyph's width count as blank. With k = 0 and j
        // = 0, the left bit of upright row 6 must equal the left bit of turned row 0.
        bool up = k < wn && (kNormalFontUpright[g][6 - j] & (0x80 >> k));
        bool cw = kNormalFontClockwise[g][k] & (0x80 >> j);
        ASSERT_EQ(up, cw) << "glyph " << g << " column " << k;
        // Counter-clockwise, bottom-aligned: row 4 - k is column k from the top.
        bool top = k < wn && (kNormalFontUpright[g][j] & (0x80 >> k));
        // The 4 - k does not depend on the width, so a glyph 3 wide fills rows 2 to 4 and leaves
        // rows 0 and 1 blank.
        bool ccw = kNormalFontAnticlockwise[g][4 - k] & (0x80 >> j);
        ASSERT_EQ(top, ccw) << "glyph " << g << " column " << k;
      }
    for (int k = 0; k < 11; ++k)
      for (int j = 0; j < 11; ++j) {
        // The same mapping for bold, whose rows are 16 bits wide, so the leftmost column is
        // 0x8000.
        bool up = k < wb && (kBoldFontUpright[g][10 - j] & (0x8000 >> k));
        ASSERT_EQ(up, bool(kBoldFontClockwise[g][k] & (0x8000 >> j))) << "bold " << g;
        bool top = k < wb && (kBoldFontUpright[g][j] & (0x8000 >> k));
        ASSERT_EQ(top, bool(kBoldFontAnticlockwise[g][10 - k] & (0x8000 >> j))) << "bold " << g;
      }
  }
  // Letters and digits have artwork; the ellipsis is three dots on the bottom row.
  for (char c : std::string("AZaz09")) {
    EXPECT_GT(kNormalFontWidth[GlyphIndex(c)], 1) << c;
    EXPECT_GT(kBoldFontWidth[GlyphIndex(c)], 1) << c;
  }
  for (int r = 0; r < 6; ++r) EXPECT_EQ(kNormalFontUpright[kEllipsisGlyph][r], 0);
  EXPECT_EQ(__builtin_popcount(kNormalFontUpright[kEllipsisGlyph][6]), 3);
  EXPECT_EQ(kBoldFontUpright[kEllipsisGlyph][0], 0);
  EXPECT_NE(kBoldFontUpright[kEllipsisGlyph][10], 0);
}

TEST(LabelFonts, GlyphIndexOfCharacters) {
  // The lower codes map to code - 32 ('A' is 65, glyph 33) and those from 192 to code - 101 (255
  // gives 154). The separators and the codes between the ranges fall back to glyph 0, the space.
  struct Case {
    int c, glyph;
  } cases[] = {{' ', 0}, {'!', 1}, {'%', 5}, {'/', 0}, {'0', 16}, {'A', 33}, {'a', 65},
               {123, 91}, {'|', 0}, {127, 0}, {128, 0}, {191, 0}, {192, 91}, {255, 154}};
  for (const Case& c : cases) EXPECT_EQ(GlyphIndex(uint8_t(c.c)), c.glyph) << c.c;
}

// Every character adds its glyph width and a gap, the last one too: one pixel in the normal font,
// two in bold, so "Ab" gains 2 or 4. TextWidthUpTo stops at the given number of characters or at
// '|', whichever comes first.
TEST(LabelFonts, TextWidthsPerFont) {
  SetLabelFontOverride(1);
  int a = kNormalFontWidth[GlyphIndex('A')], b = kNormalFontWidth[GlyphIndex('b')];
  EXPECT_EQ(TextWidth("Ab"), a + b + 2);
  EXPECT_EQ(TextWidthUpTo("Ab|cd", 10), a + b + 2);
  EXPECT_EQ(TextWidthUpTo("Abcd", 1), a + 1);
  EXPECT_EQ(LabelFontHeight(), 7);
  SetLabelFontOverride(2);
  EXPECT_EQ(TextWidth("Ab"), kBoldFontWidth[GlyphIndex('A')] + kBoldFontWidth[GlyphIndex('b')] + 4);
  EXPECT_EQ(LabelFontHeight(), 11);
  SetLabelFontOverride(0);
}

// A picture and a fresh label store for each case.
struct LabelFixture : ::testing::Test {
  std::vector<uint8_t> px;
  // Drawing goes straight into px, so a test that resizes px must set the target again before it
  // draws.
  void SetUp() override {
    px.assign(320 * 240, 0);
    SetDrawTarget(px.data(), 320, 240, 320);
    SetLabelFontOverride(1);
    ResetLabels();
  }
  void TearDown() override { SetLabelFontOverride(0); }
  // Fills the global pixelList, which PlaceName then follows; it takes no road of its own, so it
  // works on the last Road call.
  void Road(std::vector<ScreenPixel> pts) { RasterisePoints(pts.data(), int(pts.size()), false); }
  // Turns glyphs back into characters by adding 32 (glyph 45 is 'M'), which holds only for the
  // lower codes. Box records are skipped and an ellipsis shows as '~'.
  std::string PlacedText() {
    std::string s;
    for (int i = 0; i < labelStore.count; ++i) {
      const LabelRecord& r = labelStore.records[i];
      if (r.kind != kLabelGlyph) continue;
      int g = r.glyph;
      s += g == kEllipsisGlyph ? '~' : char(g + 32);
    }
    return s;
  }
};

TEST_F(LabelFixture, HorizontalRoadEitherWayReadsLeftToRight) {
  for (bool reversed : {false, true}) {
    ResetLabels();
    if (reversed) {
      Road({{280, 120}, {40, 120}});
    } else {
      Road({{40, 120}, {280, 120}});
    }
    ASSERT_TRUE(PlaceName("MAIN ST", 1, false));
    EXPECT_EQ(PlacedText(), "Main St");
    // Spaces have records too, so x must rise strictly from one record to the next, whichever way
    // the road was walked.
    int lastX = -1;
    for (int i = 0; i < labelStore.count; ++i) {
      const LabelRecord& r = labelStore.records[i];
      EXPECT_EQ(r.orientation, 0);
      EXPECT_EQ(r.y, 120);
      EXPECT_EQ(r.bottom, 117) << "upright glyphs sit above the road";
      EXPECT_GT(r.x, lastX);
      lastX = r.x;
    }
  }
}

TEST_F(LabelFixture, VerticalRoadsTurnTheGlyphs) {
  Road({{160, 220}, {160, 20}});  // going up the screen
  ASSERT_TRUE(PlaceName("OAK AVE", 1, false));
  for (int i = 0; i < labelStore.count; ++i) {
    EXPECT_EQ(labelStore.records[i].orientation, 1);
    EXPECT_LT(labelStore.records[i].right, 160) << "reading upwards on the road's left side";
    // Screen rows grow downwards, so text read upwards has a falling y.
    if (i > 0) {
      EXPECT_LT(labelStore.records[i].y, labelStore.records[i - 1].y);
    }
  }
  ResetLabels();
  Road({{100, 20}, {100, 220}});  // going down
  ASSERT_TRUE(PlaceName("OAK AVE", 1, false));
  for (int i = 0; i < labelStore.count; ++i) {
    EXPECT_EQ(labelStore.records[i].orientation, -1);
    EXPECT_GT(labelStore.records[i].left, 100) << "reading downwards on its right side";
  }
}

TEST_F(LabelFixture, WideRoadShiftsTheNameOffItsMiddle) {
  Road({{40, 120}, {280, 120}});
  ASSERT_TRUE(PlaceName("MAIN ST", 9, false));
  // A road 9 pixels wide around row 120 reaches up to row 116; the name's line moves to 115, the
  // first row beyond it.
  for (int i = 0; i < labelStore.count; ++i) EXPECT_EQ(labelStore.records[i].y, 115);
}

TEST_F(LabelFixture, MostlyHorizontalRoadRunningLeftAtItsStartFails) {
  // Reversal looks only at the ends: this road ends right of its start but
  // runs leftwards everywhere a layout could begin.
  Road({{200, 120}, {40, 122}, {41, 130}, {210, 131}});
  int n = pixelList.count;
  ASSERT_GT(n, 50);
  // Every start search meets a leftward stretch or the upright return at
  // positions with too little room; the name is not placed along the top run.
  PlaceName("RIVER RD", 1, false);
  // The result of PlaceName is not checked: no name at all passes, and so does one on the lower
  // return run, but none may sit on the top run at rows 120 to 122.
  for (int i = 0; i < labelStore.count; ++i) EXPECT_GE(labelStore.records[i].y, 125);
}

TEST_F(LabelFixture, BlockedNameEndsInAnEllipsisAndCostsMore) {
  Road({{40, 120}, {280, 120}});
  // A full fit of a ten-character name.
  ASSERT_TRUE(PlaceName("ABCDEFGHIJ", 1, false));
  EXPECT_EQ(PlacedText(), "Abcdefghij");
  EXPECT_EQ(labelStore.lastCost, 0);
  // Another label taken just where the eighth glyph of the leftmost start
  // (pixel index 1, x = 41) would hang: seven glyphs fit, the last an ellipsis.
  ResetLabels();
  Road({{40, 120}, {280, 120}});
  // Widths follow the displayed casing, so the text is measured as "Abcdefghij" and not in
  // capitals.
  int x8 = 41 + TextWidthUpTo("Abcdefghij", 7);
  // The box runs to the right edge, so a start further along the road would lose even more glyphs
  // than the leftmost one.
  ReserveBox(x8 - 1, 100, 319, 130);
  ASSERT_TRUE(PlaceName("ABCDEFGHIJ", 1, false));
  EXPECT_EQ(PlacedText(), "Abcdef~");
  EXPECT_EQ(labelStore.lastCost, 35) << "35 more than the full fit";
  EXPECT_EQ(labelStore.records[0].x, 41);
}

TEST_F(LabelFixture, ShortRoadsAndUnnamedRecords) {
  Road({{100, 100}, {118, 100}});  // 19 pixels
  EXPECT_FALSE(PlaceName("THIRTEEN CHAR", 1, false));
  Road({{40, 120}, {280, 120}});
  EXPECT_FALSE(PlaceName("Z", 1, false));
  EXPECT_FALSE(PlaceName("R", 1, false));
  // No reset comes between the calls, so this also shows that a refused name leaves no partial
  // records behind.
  EXPECT_EQ(labelStore.count, 0);
}

TEST_F(LabelFixture, DisplayCasingOfNames) {
  Road({{20, 120}, {300, 120}});
  ASSERT_TRUE(PlaceName("1ST AVE NE|OTHER NAME", 1, false));
  EXPECT_EQ(PlacedText(), "1st Ave NE");
  ResetLabels();
  Road({{20, 120}, {300, 120}});
  ASSERT_TRUE(PlaceName("US 101", 1, false));
  EXPECT_EQ(PlacedText(), "US 101");
}

TEST_F(LabelFixture, NamesDoNotOverlap) {
  Road({{40, 120}, {280, 120}});
  ASSERT_TRUE(PlaceName("FIRST STREET", 1, false));
  int first = labelStore.count;
  Road({{40, 121}, {280, 121}});
  PlaceName("SECOND STREET", 1, false);
  // Records are appended, so index first divides the two names. The second may be shortened, moved
  // or refused; only overlap counts, and boxes sharing a single pixel row or column already
  // overlap.
  for (int i = first; i < labelStore.count; ++i)
    for (int j = 0; j < first; ++j) {
      const LabelRecord &a = labelStore.records[i], &b = labelStore.records[j];
      bool overlap = a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
      EXPECT_FALSE(overlap);
    }
}

TEST_F(LabelFixture, AreaNameIsBoxedAndCentred) {
  ASSERT_TRUE(PlaceAreaName("NEUBRANDENBURG", 0, 0, 319, 239));
  ASSERT_GT(labelStore.count, 1);
  const LabelRecord& box = labelStore.records[0];
  EXPECT_EQ(box.kind, kLabelBox);
  const LabelRecord& first = labelStore.records[1];
  const LabelRecord& last = labelStore.records[labelStore.count - 1];
  EXPECT_EQ(box.left, first.left - 2);
  EXPECT_EQ(box.top, first.top - 2);
  EXPECT_EQ(box.right, last.right + 2);
  EXPECT_EQ(box.bottom, last.bottom + 2);
  EXPECT_EQ(PlacedText(), "Neubrandenburg");
  EXPECT_EQ(first.y, 132) << "the middle third of the box, its centre row";
  EXPECT_FALSE(PlaceAreaName("TINY", 10, 10, 10, 10));
  // Drawn: the box in colour 7 framed in colour 1, glyphs in colour 14.
  DrawLabels();
  EXPECT_EQ(px[box.top * 320 + box.left], 1);
  // One pixel in from the corner lies within the 2-pixel margin around the glyphs, so no letter
  // can cover the fill here.
  EXPECT_EQ(px[(box.top + 1) * 320 + box.left + 1], 7);
  int glyphPixels = 0;
  for (uint8_t v : px) glyphPixels += v == 14;
  EXPECT_GT(glyphPixels, 40);
}

TEST_F(LabelFixture, StoreStopsAt600Records) {
  px.assign(1200 * 1000, 0);
  SetDrawTarget(px.data(), 1200, 1000, 1200);
  ResetLabels();
  int placed = 0;
  // The name has 53 characters, so twelve full copies would need 636 records, more than the store
  // holds. The 330 roads therefore press well past the limit, and the count must stop exactly at
  // it.
  for (int y = 12; y < 1000; y += 3) {
    Road({{4, y}, {1196, y}});
    placed += PlaceName("ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, false);
  }
  EXPECT_GT(placed, 12);
  EXPECT_EQ(labelStore.count, kLabelStoreSize);
}

}  // namespace
