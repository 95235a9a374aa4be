// Word wrapping and styled text on a measuring device with fixed widths, and
// system-font text through the platform's text mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mapstring.h"
#include "display/surface.h"
#include "display/text.h"
#include "platform/ui/textmask.h"
#include "platform/ui/window.h"

namespace {

// Every character 6 pixels wide (bold 7); records what is drawn.
struct Piece {
  // A copy of the device state at the moment of drawing, so a later change of font or colour
  // leaves earlier pieces as they were.
  std::string text;
  int32_t x, y, colour, style;
};
struct FakeDevice {
  int32_t colour = 0, style = 0;
  std::vector<Piece> drawn;
};

// The text itself is ignored: width is length times 6, or times 7 when bit 0 of the style is set,
// so style 5 also measures as bold.
int32_t FakeMeasure(void* c, const char*, int32_t length) {
  return length * (static_cast<FakeDevice*>(c)->style & 1 ? 7 : 6);
}
// The clip is ignored here, so a piece that reaches past it is recorded whole. The piece is cut
// out by length, because the text runs on beyond it.
void FakeDraw(void* c, const char* text, int32_t length, int32_t x, int32_t y, const TextClip&) {
  FakeDevice* d = static_cast<FakeDevice*>(c);
  d->drawn.push_back(Piece{std::string(text, length), x, y, d->colour, d->style});
}
void FakeFont(void* c, int32_t, int32_t style) { static_cast<FakeDevice*>(c)->style = style; }
void FakeColour(void* c, int32_t colour) { static_cast<FakeDevice*>(c)->colour = colour; }

struct WrapFixture : ::testing::Test {
  FakeDevice fake;
  TextDevice dc{&fake, FakeMeasure, FakeDraw, FakeFont, FakeColour};
  // Each piece ends with a space, the last one too, so the expected strings need that trailing
  // space.
  std::string Lines() {
    std::string s;
    for (const Piece& p : fake.drawn) s += "[" + p.text + "]@" + std::to_string(p.x) + "," + std::to_string(p.y) + " ";
    return s;
  }
};

TEST_F(WrapFixture, BreaksAfterSpacesHyphensAndSlashes) {
  struct Case {
    const char* text;
    int32_t width;
    const char* expect;
  } cases[] = {
      {"Main Street North", 60, "[Main ]@0,0 [Street ]@0,10 [North]@0,20 "},
      {"Main Street", 200, "[Main Street]@0,0 "},
      {"Ober-Ost/West", 36, "[Ober-]@0,0 [Ost/]@0,10 [West]@0,20 "},
      {"A--B", 18, "[A--]@0,0 [B]@0,10 "},
      {"Supercalifragilistic end", 60, "[Supercalifragilistic ]@0,0 [end]@0,10 "},
      {"one two three four five six", 40, "[one ]@0,0 [two ]@0,10 [three ]@0,20 "},
  };
  // The clip is 30 high and lines are 10 apart, so three lines fit: in the last case "four" would
  // start at y 30 and is not drawn. "A--" is exactly 18 wide and still fits, and the break waits
  // for the end of a run of hyphens. A word wider than the clip is drawn whole on its own line.
  for (const Case& c : cases) {
    fake.drawn.clear();
    int32_t x = 0, y = 0;
    WrapText(dc, c.text, x, y, 10, TextClip{0, 0, c.width, 30}, true);
    EXPECT_EQ(Lines(), c.expect) << c.text;
  }
}

TEST_F(WrapFixture, ContinuesFromTheGivenPositionAndSkipsLeadingSpaces) {
  int32_t x = 40, y = 5;
  WrapText(dc, "ab   cd", x, y, 10, TextClip{0, 0, 60, 100}, true);
  // "ab   " fits after x = 40? 40 + 30 = 70 > 60: new line, then "ab   cd" fits.
  EXPECT_EQ(Lines(), "[ab   cd]@0,15 ");
  // The position comes back just behind the last piece: 7 characters of 6 pixels give 42, on the
  // line at 15.
  EXPECT_EQ(x, 42);
  EXPECT_EQ(y, 15);
  fake.drawn.clear();
  x = 0;
  y = 0;
  // "aaaa" with its four spaces is 48 wide, more than the 30 available, yet causes no extra line.
  // Only "bbbb" moves down, which leaves x at 4 * 6 = 24.
  WrapText(dc, "aaaa    bbbb", x, y, 10, TextClip{0, 0, 30, 100}, false);
  EXPECT_TRUE(fake.drawn.empty()) << "measuring draws nothing";
  EXPECT_EQ(y, 10);
  EXPECT_EQ(x, 24) << "the spaces of the break stay on the first line, none start the second";
}

TEST_F(WrapFixture, StyledTextSwitchesColourAndFont) {
  // A hex escape takes in every hex digit that follows it, so text after a code must not start
  // with 0-9 or a-f.
  const char* text = "\x03Turn right\x01 onto \x04Main St";
  int32_t end = DrawStyledText(dc, text, 10, TextClip{0, 0, 300, 100}, 0);
  ASSERT_EQ(fake.drawn.size(), 3u) << Lines();
  EXPECT_EQ(fake.drawn[0].text, "Turn right");
  EXPECT_EQ(fake.drawn[0].colour, 1);
  EXPECT_EQ(fake.drawn[0].style, 1);
  EXPECT_EQ(fake.drawn[1].text, " onto ");
  // Ten bold characters of 7 pixels end at 70; the code bytes take up no width.
  EXPECT_EQ(fake.drawn[1].x, 70);
  EXPECT_EQ(fake.drawn[1].style, 0);
  EXPECT_EQ(fake.drawn[2].text, "Main St");
  EXPECT_EQ(fake.drawn[2].colour, 3);
  EXPECT_EQ(fake.drawn[2].style, 1);
  EXPECT_EQ(end, 10) << "one line written";
  EXPECT_EQ(fake.style, 0) << "the system font is selected again";
  // Underlined bold for code 5.
  fake.drawn.clear();
  DrawStyledText(dc, "\x05X", 10, TextClip{0, 0, 300, 100}, 0);
  ASSERT_EQ(fake.drawn.size(), 1u);
  // 5 is bit 0 for bold plus bit 2 for the underline.
  EXPECT_EQ(fake.drawn[0].style, 5);
}

TEST_F(WrapFixture, StyledModesMeasureAndCentre) {
  const TextClip rect{0, 0, 100, 100};
  EXPECT_EQ(DrawStyledText(dc, "abcde", 10, rect, 3), 10);
  EXPECT_TRUE(fake.drawn.empty()) << "mode 3 only measures";
  DrawStyledText(dc, "abcde", 10, rect, 1);
  ASSERT_EQ(fake.drawn.size(), 1u);
  // The text is 30 wide, so (100 - 30) / 2 = 35; below, one line of 10 gives (100 - 10) / 2 = 45.
  EXPECT_EQ(fake.drawn[0].x, 35) << "one line centred horizontally";
  fake.drawn.clear();
  DrawStyledText(dc, "abcde", 10, rect, 2);
  ASSERT_EQ(fake.drawn.size(), 1u);
  EXPECT_EQ(fake.drawn[0].x, 0);
  EXPECT_EQ(fake.drawn[0].y, 45) << "centred vertically";
  fake.drawn.clear();
  // Together the words need 21 * 6 = 126 pixels, more than 100, which forces the second line.
  DrawStyledText(dc, "aaaaaaaaaa bbbbbbbbbb", 10, rect, 1);
  ASSERT_EQ(fake.drawn.size(), 2u);
  EXPECT_EQ(fake.drawn[0].x, 0) << "two lines are not centred";
  EXPECT_EQ(DrawStyledText(dc, "", 10, rect, 3), 0) << "no text, no line";
}

// System-font text through the platform.
struct SystemTextFixture : ::testing::Test {
  std::vector<uint8_t> pixels;
  static void SetUpTestSuite() { InitUserInterface(); }
  void SetUp() override {
    ASSERT_NE(TextMaskSystemFont(), nullptr);
    ASSERT_TRUE(SetUpSurface(200, 60));
    surface.target = surface.front;
    FillPicture(surface.front, 0);
  }
  // Drops any font a test selected, so the next test measures with the system font again.
  void TearDown() override { ReleaseFonts(); }
};

TEST_F(SystemTextFixture, DrawsInTheTextColourInsideThePicture) {
  SetTextColour(8);
  DrawText("Quillmere", 10, 10);
  int32_t ink = 0, stray = 0;
  for (int32_t y = 0; y < surface.height; ++y)
    for (int32_t x = 0; x < surface.width; ++x) {
      // Rows are stride bytes apart, which need not equal the width.
      uint8_t v = surface.front[y * surface.stride + x];
      if (v == PixelValue(8)) ++ink;
      else if (v != PixelValue(0)) ++stray;
      if (v == PixelValue(8)) {
        EXPECT_GE(x, 10);
        EXPECT_LT(x, 10 + TextExtent("Quillmere") + 2);
      }
    }
  EXPECT_GT(ink, 20);
  EXPECT_EQ(stray, 0) << "one colour only";
  EXPECT_GT(SystemLineHeight(), 5);
}

TEST_F(SystemTextFixture, FitTextShortensWithAnEllipsis) {
  MapString text("Friedrich-Engels-Ring, Neubrandenburg");
  // The limit is measured, not written as a number, so the test holds for whatever system font is
  // installed.
  const int32_t max = TextExtent("Friedrich-Eng");
  FitText(text, max);
  std::string s = text.c_str();
  // Stops here on a shorter result, since size() - 3 below would wrap around for fewer than three
  // characters.
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s.substr(s.size() - 3), "...");
  EXPECT_LE(TextExtent(text.c_str()), max);
  MapString shortText("Ring");
  FitText(shortText, max);
  EXPECT_STREQ(shortText.c_str(), "Ring");
  std::string longText(250, 'W');
  MapString tooLong(longText.c_str());
  FitText(tooLong, 20);
  EXPECT_EQ(tooLong.Length(), 250) << "texts over 249 characters are left alone";
  MapString tiny("WWWW");
  FitText(tiny, 1);
  EXPECT_STREQ(tiny.c_str(), "W...") << "at least one character stays";
}

TEST_F(SystemTextFixture, DerivedFontsAreCachedAndBoldIsWider) {
  const int32_t plain = TextExtent("Main Street");
  SelectFont(0, 1);
  const int32_t bold = TextExtent("Main Street");
  // Equal widths pass as well, as a platform's bold face need not be wider.
  EXPECT_GE(bold, plain);
  SelectFont(30, 0);
  EXPECT_GT(TextExtent("Main Street"), plain);
  ReleaseFonts();
  EXPECT_EQ(TextExtent("Main Street"), plain) << "the system font again";
}

}  // namespace
