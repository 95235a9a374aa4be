// Notice boxes, the scale bar, the compass rose and distance measuring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "display/overlays.h"
#include "display/raster.h"
#include "display/surface.h"
#include "display/view.h"

namespace {

struct DrawnText {
    std::string text;
    int32_t x, y;
};
// The hooks set in SetUp are lambdas without captures, so what they record has to live at
// namespace level and be cleared before each test.
std::vector<DrawnText> texts;
std::vector<int> redraws;
struct Remembered {
    int16_t l, t, r, b;
};
std::vector<Remembered> remembered;
int tapMode = 0;

// Draws the street mask of the "Draw Path" tests: an L of one-pixel streets.
void PaintStreets()
{
    // Paints into whatever surface.target points to when the redraw is asked for. The corner of
    // the L is at (100, 30), so the picture must be more than 100 wide and 30 high.
    uint8_t* mask = surface.target;
    for (int32_t x = 20; x <= 100; x++)
        mask[30 * surface.stride + x] = PixelValue(10);
    for (int32_t y = 5; y <= 30; y++)
        mask[y * surface.stride + 100] = PixelValue(10);
}

struct OverlayTest : ::testing::Test {
    void SetUp() override
    {
        // The strip is kept between tests and loaded only while it is still empty.
        if (iconStrip.count == 0)
            LoadIconsFrom(QM_SHARE_DIR "/icons.bmp");
        theView = ViewState{};
        theView.centre = MapPoint{1300000, 4444444};   // 40 degrees north
        SetAngle(0);
        theView.zoomShift = 0;
        ASSERT_TRUE(SetUpSurface(120, 60));
        // Drawing goes to the target while the checks read the front picture, so the two must be
        // the same buffer.
        surface.target = surface.front;
        // Without this, a bar saved by an earlier test could be copied back and its label would
        // never reach texts.
        ForgetScaleBar();
        texts.clear();
        redraws.clear();
        remembered.clear();
        tapMode = 0;
        settings.useMetric = 1;
        settings.scaleBar = 1;
        overlayHooks = OverlayHooks{};
        // The expected boxes and text positions below rest on these sizes: 6 pixels a character
        // and 10 a line, bold or not.
        overlayHooks.textWidth = [](const char* t, bool) { return int32_t(std::strlen(t)) * 6; };
        overlayHooks.textHeight = [](bool) { return int32_t(10); };
        overlayHooks.drawText = [](const char* t, int32_t x, int32_t y, int, bool) { texts.push_back({t, x, y}); };
        overlayHooks.rememberNotice = [](int16_t l, int16_t t, int16_t r, int16_t b) {
            remembered.push_back({l, t, r, b});
        };
        overlayHooks.tapMode = [] { return tapMode; };
        overlayHooks.tapPrompt = [](int) { return "Tap position"; };
        viewHooks = ViewHooks{};
        // Keeps the code of each redraw asked for; code 8 also supplies the streets that path
        // measuring follows.
        viewHooks.redraw = [](int r) {
            redraws.push_back(r);
            if (r == 8)
                PaintStreets();
        };
    }
    void TearDown() override
    {
        // Runs after a failed ASSERT too, so a test that stops halfway does not leave its mode or
        // its larger pixel list to the next one.
        EndMeasuring();
        ReleaseSurface();
    }
    uint8_t At(const uint8_t* p, int32_t x, int32_t y) const { return p[y * surface.stride + x]; }
};

// One pixel covers 2^z metres and the length is cut to whole pixels: 100 m at zoom 3 is 100 / 8 =
// 12.5, so 12, and 1000 miles at zoom 15 is 1609344 / 32768 = 49.1, so 49.
TEST(ScaleBar, LengthAndLabelByZoomAndUnits)
{
    struct Case {
        int z;
        bool metric;
        int32_t length;
        const char* label;
    } cases[] = {
        {0, true, 10, "10 m"},    {15, true, 30, "1000 km"}, {0, false, 30, "100 ft"}, {15, false, 49, "1000 mi"},
        {3, true, 12, "100 m"},   {5, true, 31, "1 km"},     {3, false, 20, "10th mi"}, {8, true, 39, "10 km"},
        {12, true, 24, "100 km"}, {9, false, 31, "10 mi"},   {12, false, 39, "100 mi"},
    };
    for (const Case& c : cases) {
        const ScaleBarChoice s = ScaleBarFor(c.z, c.metric);
        EXPECT_EQ(s.length, c.length) << c.z << " " << c.metric;
        EXPECT_STREQ(s.label, c.label) << c.z << " " << c.metric;
    }
}

TEST_F(OverlayTest, ScaleBarPicture)
{
    theView.zoomShift = 3;
    DrawScaleBar();
    // Box (2, 45)-(50, 57) framed in colour 1 and filled in 7; the bar a
    // 3-pixel line from x 6 to 16 at y 51.
    std::vector<uint8_t> expected(size_t(surface.pictureBytes), PixelValue(0));
    for (int32_t y = 45; y <= 57; y++)
        for (int32_t x = 2; x <= 50; x++)
            expected[y * surface.stride + x] = (y == 45 || y == 57 || x == 2 || x == 50) ? 1 : 7;
    // The 3-pixel line adds one pixel on every side, so 6 to 16 becomes 5 to 17 and y 51 becomes
    // 50 to 52.
    for (int32_t y = 50; y <= 52; y++)
        for (int32_t x = 5; x <= 17; x++)
            expected[y * surface.stride + x] = 1;
    // The text hook only records, so the label leaves no pixels and the fill behind it must be
    // intact.
    for (int32_t y = 0; y < 60; y++)
        for (int32_t x = 0; x < 120; x++)
            ASSERT_EQ(At(surface.front, x, y), expected[y * surface.stride + x]) << x << "," << y;
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "100 m");
    EXPECT_EQ(texts[0].x, 19);
    EXPECT_EQ(texts[0].y, 47);
}

TEST_F(OverlayTest, ScaleBarCacheFollowsUnitsZoomAndSize)
{
    theView.zoomShift = 3;
    DrawScaleBar();
    std::vector<uint8_t> first(surface.front, surface.front + surface.pictureBytes);
    // Panning: the saved pixels come back, nothing is drawn again.
    FillPicture(surface.front, 0);
    // The centre is not part of what the saved bar depends on, so moving it must not cause a new
    // drawing.
    theView.centre.x += 5000;
    DrawScaleBar();
    EXPECT_EQ(std::vector<uint8_t>(surface.front, surface.front + surface.pictureBytes), first);
    EXPECT_EQ(texts.size(), 1u);
    // Other units: drawn again with its own length.
    settings.useMetric = 0;
    DrawScaleBar();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].text, "10th mi");
    // The bar for a tenth of a mile is 20 long and covers x 24, where the metric bar of 12 had
    // already ended at 17.
    EXPECT_EQ(At(surface.front, 24, 51), 1);
    // Another zoom, and another window size, draw again too.
    theView.zoomShift = 4;
    DrawScaleBar();
    EXPECT_EQ(texts.size(), 3u);
    ASSERT_TRUE(SetUpSurface(120, 80));
    surface.target = surface.front;
    DrawScaleBar();
    ASSERT_EQ(texts.size(), 4u);
    // The box starts at the height less the text height less 5, here 65, and the text sits 2 below
    // its top.
    EXPECT_EQ(texts[3].y, 80 - 10 - 5 + 2);
    // Switched off: nothing.
    settings.scaleBar = 0;
    FillPicture(surface.front, 0);
    DrawScaleBar();
    // This is where the top left corner of the frame would be at a height of 80.
    EXPECT_EQ(At(surface.front, 2, 65), 0);
}

TEST_F(OverlayTest, NoticeBoxPositions)
{
    // "Tap" measures 18 by 10. The box's edges lie 21 and 13 apart, which is the text plus 3 each
    // way, and the text starts 2 inside the corner.
    NoticeBox b = ShowNoticeBox("Tap", kNoticeTopLeft, false);
    EXPECT_EQ(b.left, 2);
    EXPECT_EQ(b.top, 2);
    EXPECT_EQ(b.right, 23);
    EXPECT_EQ(b.bottom, 15);
    EXPECT_EQ(texts.back().x, 4);
    EXPECT_EQ(texts.back().y, 4);
    EXPECT_EQ(At(surface.front, 2, 2), 1);
    EXPECT_EQ(At(surface.front, 3, 3), 7);
    // The centred box is larger: its edges are 23 and 15 apart, and it ends 3 short of the
    // picture's height of 60.
    b = ShowNoticeBox("Tap", kNoticeBottomCentre, false);
    EXPECT_EQ(b.left, 48);
    EXPECT_EQ(b.top, 42);
    EXPECT_EQ(b.right, 71);
    EXPECT_EQ(b.bottom, 57);
    EXPECT_TRUE(remembered.empty());
    // With true as the last argument the box is also passed to rememberNotice; the two calls
    // before passed false and left the list empty.
    b = ShowNoticeBox("Tap", kNoticeBottomLeft, true);
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 43);
    EXPECT_EQ(b.right, 21);
    EXPECT_EQ(b.bottom, 56);
    ASSERT_EQ(remembered.size(), 1u);
    EXPECT_EQ(remembered[0].l, 0);
    EXPECT_EQ(remembered[0].b, 56);
}

TEST_F(OverlayTest, OverlaysShowThePromptOrTheScaleBar)
{
    // Any prompt replaces the scale bar: exactly one text is expected, not two.
    tapMode = 3;
    DrawOverlays();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Tap position");
    tapMode = 0;
    texts.clear();
    SetAngle(30);
    DrawOverlays();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "10 m");
}

// The first number is in tenths of a metre, the second is the screen width in metres. 12340 is
// 1234 m: two decimals up to a width of 16093, one from 16094, none at 160931. Kilometres and
// miles are rounded (0.767 gives 0.77), while whole metres and feet are cut (404.9 gives 404).
TEST(DistanceText, UnitsAndDecimalsFollowTheScreenWidth)
{
    struct Case {
        int64_t t, s;
        bool metric;
        const char* text;
    } cases[] = {
        {12340, 1000, true, "1.23 km"},     {12340, 1000, false, "0.77 mi"},
        {123450, 20000, true, "12.3 km"},   {123450, 20000, false, "7.7 mi"},
        {1234567, 200000, true, "123 km"},  {1234567, 200000, false, "77 mi"},
        {30, 1000, true, "0.00 km"},        {12340, 16093, true, "1.23 km"},
        {12340, 16094, true, "1.2 km"},     {12340, 160931, true, "1 km"},
        {1234, 499, true, "123 meters"},    {1234, 499, false, "404 ft"},
        {5, 100, true, "0 meters"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(DistanceText(c.t, c.s, c.metric).c_str()), c.text) << c.t << " " << c.s;
}

TEST_F(OverlayTest, PathLengthMeasuresStraightRuns)
{
    SetLatitudeFactor(theView.centre.y);
    // 1024 stands for a factor of one, so at zoom 0 a pixel east counts as 10 tenths of a metre,
    // like a pixel north.
    ASSERT_EQ(theView.xScale1024, 1024);
    std::vector<int32_t> xs, ys;
    auto path = [&](std::initializer_list<std::pair<int, int>> steps) {
        xs.assign(1, 0);
        ys.assign(1, 0);
        for (auto [dx, dy] : steps) {
            xs.push_back(xs.back() + dx);
            ys.push_back(ys.back() + dy);
        }
    };
    path({});
    // A single point has no run to measure.
    EXPECT_EQ(PathLengthTenths(xs.data(), ys.data(), 1), 0);
    // 100 steps east.
    xs.clear();
    ys.clear();
    for (int i = 0; i <= 100; i++) {
        xs.push_back(i);
        ys.push_back(0);
    }
    EXPECT_EQ(PathLengthTenths(xs.data(), ys.data(), int32_t(xs.size())), 1000);
    // A staircase at about 27 degrees is one run: its straight length.
    xs.assign(1, 0);
    ys.assign(1, 0);
    for (int i = 0; i < 50; i++) {
        xs.push_back(xs.back() + 1);
        ys.push_back(ys.back());
        xs.push_back(xs.back() + 1);
        ys.push_back(ys.back() - 1);
    }
    // 100 east and 50 north give the square root of 12500, 111.8 m. Adding up the single steps
    // would give 50 + 50 * 1.414, about 120.7 m, far outside the tolerance.
    EXPECT_NEAR(double(PathLengthTenths(xs.data(), ys.data(), int32_t(xs.size()))), 1118.0, 2.0);
    // East then north: two runs, not the diagonal.
    xs.clear();
    ys.clear();
    for (int i = 0; i <= 50; i++) {
        xs.push_back(i);
        ys.push_back(0);
    }
    // Starts at 1 because the corner (50, 0) is already the last point of the first run.
    for (int i = 1; i <= 50; i++) {
        xs.push_back(50);
        ys.push_back(-i);
    }
    // 50 + 50 metres; a straight line between the ends would give only 707.
    EXPECT_EQ(PathLengthTenths(xs.data(), ys.data(), int32_t(xs.size())), 1000);
    // Turned by 90 degrees a screen row runs north-south: no latitude factor.
    theView.xScale1024 = 512;
    const int32_t lx[] = {0, 100}, ly[] = {0, 0};
    // A factor of 512 halves the east-west length: 100 pixels count as 50 m. The two points also
    // show that neighbours in the list may lie far apart.
    EXPECT_EQ(PathLengthTenths(lx, ly, 2), 500);
    SetAngle(90);
    EXPECT_EQ(PathLengthTenths(lx, ly, 2), 1000);
}

TEST_F(OverlayTest, DrawLineMeasuresDirectly)
{
    BeginMeasuring(kModeDrawLine);
    EXPECT_EQ(redraws, std::vector<int>{17});
    EXPECT_EQ(pixelList.capacity, 2500);
    // Gives the back picture a known colour, so the pixels beside the line, and those of the old
    // line once it is gone, can be checked for 0.
    FillPicture(surface.back, 0);
    MeasureDown(10, 30);
    MeasureMove(110, 30);
    // The line from (10, 30) to (110, 30) is three pixels thick and reaches one pixel beyond each
    // end, so (9, 29) and (111, 30) are covered but (60, 33) is not.
    EXPECT_EQ(At(surface.front, 9, 29), 8);
    EXPECT_EQ(At(surface.front, 60, 31), 8);
    EXPECT_EQ(At(surface.front, 111, 30), 8);
    EXPECT_EQ(At(surface.front, 60, 33), 0);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().text, "100 meters");
    ASSERT_EQ(remembered.size(), 1u);
    EXPECT_EQ(remembered[0].l, 0);
    // The line follows the pen from the pen-down point; the old line goes.
    MeasureMove(10, 0);
    EXPECT_EQ(At(surface.front, 60, 30), 0);
    // From (10, 30) to (10, 0) is 30 pixels. Measured from the previous pen position (110, 30) it
    // would be about 104.
    EXPECT_EQ(texts.back().text, "30 meters");
    settings.useMetric = 0;
    MeasureMove(110, 30);
    // The same 100 metres are 328.08 feet; the units are read anew at each move.
    EXPECT_EQ(texts.back().text, "328 ft");
    EndMeasuring();
    EXPECT_EQ(pixelList.capacity, 1024);
    EXPECT_EQ(measure.mode, 0);
}

TEST_F(OverlayTest, DrawLineOnAWideViewShowsKilometres)
{
    theView.zoomShift = 3;   // 960 metres across
    BeginMeasuring(kModeDrawLine);
    MeasureDown(10, 30);
    MeasureMove(110, 30);
    // At 8 metres a pixel, 100 pixels are 800 m, or 0.497 miles below. The view is wide enough for
    // kilometres, unlike the 120 metres of the test before.
    EXPECT_EQ(texts.back().text, "0.80 km");
    settings.useMetric = 0;
    MeasureMove(110, 30);
    EXPECT_EQ(texts.back().text, "0.50 mi");
}

TEST_F(OverlayTest, DrawPathFollowsTheStreets)
{
    BeginMeasuring(kModeDrawPath);
    FillPicture(surface.back, 0);
    // The pen goes down 4 pixels below the street at y 30, and the path must still start on the
    // street, at (22, 30).
    MeasureDown(22, 34);
    for (int32_t x = 30; x <= 100; x += 10)
        MeasureMove(x, 31);
    ASSERT_NE(streetMask, nullptr);
    EXPECT_EQ(std::count(redraws.begin(), redraws.end(), 8), 1);   // mask painted once
    MeasureMove(101, 25);
    MeasureMove(101, 15);
    MeasureMove(99, 8);
    // The checks below index pathCount - 1, so an empty path has to stop the test here.
    ASSERT_GT(measure.pathCount, 0);
    EXPECT_EQ(measure.pathX[0], 22);
    EXPECT_EQ(measure.pathY[0], 30);
    EXPECT_EQ(measure.pathX[measure.pathCount - 1], 100);
    // The last move to (99, 8) lands beside the upright street and is drawn over to x 100.
    EXPECT_EQ(measure.pathY[measure.pathCount - 1], 8);
    // Every path pixel lies on a street.
    for (int32_t i = 0; i < measure.pathCount; i++)
        EXPECT_TRUE(measure.pathY[i] == 30 || measure.pathX[i] == 100) << i;
    EXPECT_EQ(texts.back().text, "100 meters");   // 78 east and 22 north
    EXPECT_EQ(At(surface.front, 50, 31), 8);
    EXPECT_EQ(At(surface.front, 101, 20), 8);
    // This point lies inside the corner of the L, away from both streets.
    EXPECT_EQ(At(surface.front, 50, 20), 0);
    EndMeasuring();
    EXPECT_EQ(streetMask, nullptr);
}

TEST_F(OverlayTest, DrawPathAwayFromEveryStreetMeasuresNothing)
{
    BeginMeasuring(kModeDrawPath);
    MeasureDown(22, 45);
    MeasureMove(30, 45);
    // This move is right beside the street, but the pen went down 15 pixels away from it, and
    // later moves do not start a path.
    MeasureMove(40, 31);
    EXPECT_EQ(measure.pathCount, 0);
    EXPECT_TRUE(remembered.empty());
}

TEST_F(OverlayTest, CompassRoseNeedsRoom)
{
    FillPicture(surface.front, 0);
    // Must add no letters either, since the list compared at the end covers both calls.
    DrawCompassRose();   // centreY 30: too small
    for (int32_t i = 0; i < surface.pictureBytes; i++)
        ASSERT_EQ(surface.front[i], 0);
    ASSERT_TRUE(SetUpSurface(200, 200));
    surface.target = surface.front;
    DrawCompassRose();
    // Pixels are counted by colour and only against loose minimums, so the exact shape of the rose
    // is left open. Colour 18 is split at the middle row because at angle 0 it may appear only in
    // the upper half.
    int above18 = 0, below18 = 0, c7 = 0, c2 = 0;
    for (int32_t y = 0; y < 200; y++)
        for (int32_t x = 0; x < 200; x++) {
            const uint8_t v = At(surface.front, x, y);
            if (v == 18)
                (y < 100 ? above18 : below18)++;
            c7 += v == 7;
            c2 += v == 2;
        }
    EXPECT_GT(above18, 20);   // the current top
    EXPECT_EQ(below18, 0);
    EXPECT_GT(c7, 60);
    EXPECT_GT(c2, 60);
    EXPECT_EQ(At(surface.front, 100, 100), 0);   // nothing in the middle
    // The letters of the four main directions.
    std::vector<std::string> letters;
    for (const DrawnText& t : texts)
        letters.push_back(t.text);
    // The order counts as well: the letters are drawn clockwise from north.
    EXPECT_EQ(letters, (std::vector<std::string>{"N", "E", "S", "W"}));
}

}  // namespace
