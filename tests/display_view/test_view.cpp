// The view transform, zooming, detail, rotation and GPS following.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/surface.h"
#include "display/view.h"

namespace {

// The hooks of ViewTest record here: the code of every redraw, in order. SetUp clears this record
// and the two counters, while the button states and the clock carry over from test to test.
std::vector<int> redraws;
int beeps = 0;
bool moreEnabled = false, lessEnabled = false;
int detailCalls = 0;
uint32_t fakeNow = 1000;

// Every look at the clock moves it on by 10 ms, so loops that wait for time to pass come to an end
// without any real delay.
uint32_t FakeTicks()
{
    fakeNow += 10;
    return fakeNow;
}
// Only moves the fake clock, so requested pauses can be measured but cost nothing.
void FakeSleep(uint32_t ms)
{
    fakeNow += ms;
}

// Each test starts unturned on a 100 x 80 view with an empty record. The hook lambdas capture
// nothing, which is why they write to the globals above.
struct ViewTest : ::testing::Test {
    void SetUp() override
    {
        if (iconStrip.count == 0)
            LoadIconsFrom(QM_SHARE_DIR "/icons.bmp");
        theView = ViewState{};
        // Puts the view's centre at pixel (50, 40), which the numbers in many tests below rely on.
        SetViewGeometry(theView, 100, 80);
        theView.centre = MapPoint{1493000, 5948000};
        SetAngle(0);
        redraws.clear();
        beeps = 0;
        detailCalls = 0;
        viewHooks = ViewHooks{};
        viewHooks.redraw = [](int r) { redraws.push_back(r); };
        viewHooks.beep = [] { beeps++; };
        viewHooks.detailButtons = [](bool m, bool l) {
            moreEnabled = m;
            lessEnabled = l;
            detailCalls++;
        };
        viewTicks = FakeTicks;
        viewSleep = FakeSleep;
    }
    // Needed for the tests that set up a surface for animations; the others never create one.
    void TearDown() override { ReleaseSurface(); }
};

TEST_F(ViewTest, UnturnedRoundTripIsExactForEveryPixelAtEveryZoom)
{
    // An even and an odd width, as halving an odd one could lose a pixel on the way back.
    for (int32_t width : {100, 61}) {
        SetViewGeometry(theView, width, 47);
        for (int z = 0; z <= 15; z++) {
            theView.zoomShift = z;
            // Starts three pixels before the edge and ends three after it, so points just off the
            // screen must be exact as well.
            for (int32_t y = -3; y <= 49; y++) {
                for (int32_t x = -3; x <= width + 2; x++) {
                    MapPoint p{x, y};
                    ScreenToMap(p);
                    MapToScreen(p);
                    ASSERT_EQ(p.x, x) << "z " << z << " width " << width;
                    ASSERT_EQ(p.y, y) << "z " << z << " width " << width;
                }
            }
        }
    }
}

TEST_F(ViewTest, KnownPixelsWithAndWithoutRotation)
{
    theView.centre = MapPoint{1000, 2000};
    theView.zoomShift = 3;
    MapPoint p{1064, 2032};
    // One pixel is 8 units: 64 east is 8 pixels right of 50, and 32 north is 4 pixels above row
    // 39. Row 39 is maxY - centreY, because map y grows upwards and screen y downwards.
    MapToScreen(p);
    EXPECT_EQ(p.x, 58);
    EXPECT_EQ(p.y, 35);
    // Heading 90 up: east shows up, north shows left.
    SetAngle(90);
    p = MapPoint{1064, 2032};
    // Turned by 90 the same point lies 8 pixels up, at 39 - 8, and 4 pixels left, at 50 - 4.
    MapToScreen(p);
    EXPECT_EQ(p.x, 46);
    EXPECT_EQ(p.y, 31);
    p = MapPoint{1000, 2000};
    MapToScreen(p);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 39);
}

TEST_F(ViewTest, TurnedRoundTripStaysWithinOnePixelAtEveryZoomAndAngle)
{
    for (int angle = 0; angle < 360; angle++) {
        SetAngle(angle);
        for (int z = 0; z <= 15; z++) {
            theView.zoomShift = z;
            for (int32_t y = 0; y < 80; y += 7) {
                for (int32_t x = 0; x < 100; x += 9) {
                    MapPoint p{x, y};
                    ScreenToMap(p);
                    MapToScreen(p);
                    // A turned view works with rounded sine and cosine values, so one pixel of
                    // difference is allowed, in contrast to the exact unturned case.
                    ASSERT_LE(std::abs(p.x - x), 1) << "angle " << angle << " z " << z;
                    ASSERT_LE(std::abs(p.y - y), 1) << "angle " << angle << " z " << z;
                }
            }
        }
    }
}

TEST_F(ViewTest, FarPointsLandOnTheRightSideOfATurnedScreen)
{
    theView.zoomShift = 0;
    for (int angle : {1, 30, 135, 200, 315}) {
        SetAngle(angle);
        // The larger offsets times a factor with 14 fractional bits no longer fit in 32 bits. A
        // plain product would wrap and could put the point on the wrong side of the screen.
        for (int32_t d : {40000, 1000000, 5000000, 200000000}) {
            for (int k = 0; k < 8; k++) {
                // Eight directions, 45 degrees apart.
                const double a = k * 0.785398;
                const int32_t dx = int32_t(d * std::cos(a)), dy = int32_t(d * std::sin(a));
                MapPoint p{theView.centre.x + dx, theView.centre.y + dy};
                MapToScreen(p);
                const double r = angle * 0.017453292;
                // The same rotation in floating point, as the reference. At zoom 0 one map unit is
                // one pixel, so no scaling is needed.
                const double ex = theView.centreX + std::cos(r) * dx - std::sin(r) * dy;
                const double ey = theView.maxY - theView.centreY - (std::cos(r) * dy + std::sin(r) * dx);
                // Same side of the screen, and close to the exact position:
                // the pre-shift keeps 12 to 15 significant bits of the offset.
                const double slack = d / 2048.0 + 2;
                // A point this close to the middle line may fall on either side through rounding
                // alone, so it is not checked.
                if (std::fabs(ex - theView.centreX) > slack) {
                    EXPECT_EQ(p.x > theView.centreX, ex > theView.centreX);
                    EXPECT_NEAR(p.x, ex, slack);
                }
                if (std::fabs(ey - theView.centreY) > slack) {
                    EXPECT_EQ(p.y > theView.centreY, ey > theView.centreY);
                    EXPECT_NEAR(p.y, ey, slack);
                }
            }
        }
    }
}

TEST_F(ViewTest, AnglesAndTheirConstants)
{
    SetAngle(30);
    // Sine and cosine are kept times 16384: cos 30 gives 14188.98, which rounds to 14189, and sin
    // 30 gives exactly 8192.
    EXPECT_EQ(theView.cosQ14, 14189);
    EXPECT_EQ(theView.sinQ14, 8192);
    SetAngle(-90);
    // Angles are stored in the range 0 to 359, so negative ones and full turns are folded in.
    EXPECT_EQ(theView.angle, 270);
    EXPECT_EQ(theView.cosQ14, 0);
    EXPECT_EQ(theView.sinQ14, -16384);
    SetAngle(720);
    EXPECT_EQ(theView.angle, 0);
    EXPECT_EQ(NormaliseAngle180(190), -170);
    EXPECT_EQ(NormaliseAngle180(180), 180);
    // The range is open at -180 and closed at 180, so a half turn has only one form.
    EXPECT_EQ(NormaliseAngle180(-180), 180);
}

TEST_F(ViewTest, RotateNext90SnapsToTheNextRightAngle)
{
    // A right angle is not its own next one: 0 goes to 90 and 90 to 180. From 270 on the result
    // wraps to 0.
    const int cases[][2] = {{45, 90}, {350, 0}, {0, 90}, {270, 0}, {89, 90}, {90, 180}};
    for (const auto& c : cases) {
        SetAngle(c[0]);
        redraws.clear();
        RotateNext90();
        EXPECT_EQ(theView.angle, c[1]) << "from " << c[0];
        EXPECT_EQ(redraws, std::vector<int>{23});
    }
}

TEST_F(ViewTest, VisibleBoxCoversTheWholeTurnedMapArea)
{
    theView.zoomShift = 2;
    MapRect box = VisibleBox(0);
    // At zoom 2 a pixel is 4 units, so half the width of 100 pixels is 200 units and half the
    // height of 80 is 160.
    EXPECT_EQ(box.minX, theView.centre.x - 200);
    EXPECT_EQ(box.maxX, theView.centre.x + 200);
    EXPECT_EQ(box.minY, theView.centre.y - 160);
    EXPECT_EQ(box.maxY, theView.centre.y + 160);
    box = VisibleBox(12);
    // The margin is in map units, not pixels, and is added on each side.
    EXPECT_EQ(box.minX, theView.centre.x - 212);
    for (int angle : {17, 45, 90, 160, 300}) {
        SetAngle(angle);
        box = VisibleBox(0);
        for (MapPoint corner : {MapPoint{0, 0}, MapPoint{100, 0}, MapPoint{0, 79}, MapPoint{100, 79}}) {
            ScreenToMap(corner);
            // The allowance of 4 units is one pixel at this zoom.
            EXPECT_GE(corner.x, box.minX - 4) << angle;
            EXPECT_LE(corner.x, box.maxX + 4) << angle;
            EXPECT_GE(corner.y, box.minY - 4) << angle;
            EXPECT_LE(corner.y, box.maxY + 4) << angle;
        }
    }
}

TEST_F(ViewTest, GeometryFollowsThePane)
{
    SetViewGeometry(theView, 240, 320);
    EXPECT_EQ(theView.centreX, 120);
    EXPECT_EQ(theView.centreY, 160);
    EXPECT_EQ(theView.maxY, 319);
    SetPaneShown(theView, true, 60);
    // The pane takes its 60 rows from the map's height alone; centre and last row follow, and the
    // width stays.
    EXPECT_EQ(theView.mapHeight, 260);
    EXPECT_EQ(theView.centreY, 130);
    EXPECT_EQ(theView.maxY, 259);
    EXPECT_EQ(theView.maxX, 239);
}

TEST(ViewClamp, CentreStaysOnTheMaps)
{
    // The numbers are least x, least y, greatest x and greatest y. Maps 0 and 2 leave a gap from
    // 1000 to 1500.
    const ViewMap maps[] = {
        {{0, 0, 1000, 1000}, true},
        {{2000, 0, 3000, 1000}, false},   // hidden
        {{1500, 0, 2500, 1000}, true},
    };
    struct Case {
        MapPoint centre;
        int current;
        bool force;
        MapPoint expected;
        int expectedMap;
    } cases[] = {
        {{500, 500}, 0, false, {500, 500}, 0},
        {{1600, 500}, 0, false, {1600, 500}, 2},   // another open map takes over
        {{2700, 500}, 0, false, {1000, 500}, 0},   // only the hidden map holds it
        {{1600, 500}, 0, true, {1000, 500}, 0},    // forced: clamped
        {{-50, 5000}, 0, false, {0, 1000}, 0},
        {{100, 100}, 2, false, {100, 100}, 0},     // any open map that holds it
        {{3500, 100}, 2, false, {2500, 100}, 2},
    };
    for (const Case& c : cases) {
        MapPoint p = c.centre;
        // Corrects the point in place and returns the index of the chosen map. A point that no
        // open map holds is moved to the nearest edge of the current map: (-50, 5000) becomes (0,
        // 1000).
        const int chosen = ClampCentreAmong(p, maps, 3, c.current, c.force);
        EXPECT_EQ(chosen, c.expectedMap) << c.centre.x;
        EXPECT_EQ(p.x, c.expected.x) << c.centre.x;
        EXPECT_EQ(p.y, c.expected.y) << c.centre.x;
    }
}

TEST_F(ViewTest, ZoomBoxLevels)
{
    const int w = 240, h = 300;
    // The levels fit the base 2 logarithm of the magnification, rounded: a third gives 1.58 and so
    // 2, a tenth gives 3.32 and so 3.
    EXPECT_EQ(ZoomBoxLevels(w, h, w / 3, h / 3), 2);
    EXPECT_EQ(ZoomBoxLevels(w, h, w / 2, h / 2), 1);
    // A box dragged to the left or upwards has negative sides; only their size counts.
    EXPECT_EQ(ZoomBoxLevels(w, h, -w / 2, -h / 2), 1);
    EXPECT_EQ(ZoomBoxLevels(w, h, w, h), 0);
    EXPECT_EQ(ZoomBoxLevels(w, h, w / 4, h / 4), 2);
    EXPECT_EQ(ZoomBoxLevels(w, h, w / 10, h / 10), 3);
    // A side shorter than 4 pixels means no zoom box at all, which -1 tells apart from 0, a box
    // that changes no level.
    EXPECT_EQ(ZoomBoxLevels(w, h, 3, 100), -1);
    EXPECT_EQ(ZoomBoxLevels(w, h, 100, -3), -1);
    EXPECT_EQ(ZoomBoxLevels(w, h, 4, 4), 6);
    // The narrower side decides.
    EXPECT_EQ(ZoomBoxLevels(w, h, w / 3, h), 0);
}

TEST_F(ViewTest, SmallZoomBoxIsDroppedWithARedraw)
{
    theView.zoomShift = 5;
    // Only 2 pixels wide, so the zoom is refused, but the screen is still drawn again once.
    ZoomBox(10, 10, 12, 60);
    EXPECT_EQ(theView.zoomShift, 5);
    EXPECT_EQ(redraws, std::vector<int>{17});
}

TEST_F(ViewTest, ZoomBoxOfAThirdZoomsInTwoLevelsAroundItsMiddle)
{
    // A zoom that is carried out animates between pictures and so needs a real surface, unlike the
    // dropped box above.
    ASSERT_TRUE(SetUpSurface(99, 90));
    SetViewGeometry(theView, 99, 90);
    theView.zoomShift = 6;
    const MapPoint before = theView.centre;
    MapPoint expected{10 + 16, 10 + 15};
    // Converted before the call, since ZoomBox changes the centre and the zoom that this depends
    // on. Half of 33 x 30 pixels is 16 and 15.
    ScreenToMap(expected);
    ZoomBox(10, 10, 43, 40);
    EXPECT_EQ(theView.zoomShift, 4);
    EXPECT_EQ(theView.centre.x, expected.x);
    EXPECT_EQ(theView.centre.y, expected.y);
    EXPECT_NE(theView.centre.x, before.x);
    // The new view is drawn unshown into the back picture, then shown.
    ASSERT_EQ(redraws.size(), 2u);
    EXPECT_EQ(redraws[0], 2);
    EXPECT_EQ(redraws[1], 17);
    EXPECT_GE(theView.autoZoomHold, 7000u);
}

TEST_F(ViewTest, ZoomCommandsAtTheirLimitsOnlyBeep)
{
    theView.zoomShift = 0;
    CommandZoomIn();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(theView.zoomShift, 0);
    EXPECT_TRUE(redraws.empty());
    theView.zoomShift = 15;
    CommandZoomOut(1);
    CommandZoomOut(2);
    // One beep from zooming in at 0 and two from zooming out at 15. SetUp alone resets the count.
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(theView.zoomShift, 15);
    EXPECT_TRUE(redraws.empty());
}

TEST_F(ViewTest, ZoomOutAnimatesAndStopsAt15)
{
    ASSERT_TRUE(SetUpSurface(100, 80));
    theView.zoomShift = 13;
    // The clock is never reset between tests, so only the difference can be checked.
    const uint32_t start = fakeNow;
    CommandZoomOut(2);
    EXPECT_EQ(theView.zoomShift, 15);
    EXPECT_EQ(redraws, (std::vector<int>{2, 17}));
    // The first frame stays up 130 ms, the transition runs 230 ms.
    EXPECT_GE(fakeNow - start, 360u);
    redraws.clear();
    theView.zoomShift = 14;
    // Only one level is left above 14, so a step of 2 stops at 15 and does not go past it.
    ZoomOut(2);
    EXPECT_EQ(theView.zoomShift, 15);
}

TEST_F(ViewTest, ZoomToFit)
{
    const MapRect point{5000, 7000, 5000, 7000};
    // A single point would fit at any zoom; the result stops at 2 instead of going all the way in.
    EXPECT_EQ(FitZoomLevel(point, 100, 80), 2);
    // 820 units across need 16 units a pixel on a 100 pixel screen.
    EXPECT_EQ(FitZoomLevel(MapRect{0, 0, 800, 10}, 100, 80), 4);
    // With the same 20 units of margin, 799 units at 8 a pixel take just under 100 pixels, so the
    // level below is enough.
    EXPECT_EQ(FitZoomLevel(MapRect{0, 0, 779, 10}, 100, 80), 3);
    EXPECT_EQ(FitZoomLevel(MapRect{0, 0, 10, 1200}, 100, 80), 4);
    // The width of 4000000000 does not fit in a signed 32-bit number. It must still give the last
    // level rather than a wrapped, small one.
    EXPECT_EQ(FitZoomLevel(MapRect{-2000000000, 0, 2000000000, 10}, 100, 80), 15);
    ZoomToFit(MapRect{1000, 3000, 1800, 3010});
    EXPECT_EQ(theView.zoomShift, 4);
    EXPECT_EQ(theView.centre.x, 1400);
    EXPECT_EQ(theView.centre.y, 3005);
    EXPECT_EQ(redraws, std::vector<int>{23});
    redraws.clear();
    // The least values are above the greatest, which marks an empty rectangle: neither the view
    // nor the screen changes.
    ZoomToFit(MapRect{10, 10, 0, 0});   // nothing to fit
    EXPECT_EQ(theView.zoomShift, 4);
    EXPECT_TRUE(redraws.empty());
}

TEST_F(ViewTest, DetailCommandsAndTheirMenuState)
{
    struct Case {
        int z, offset;
        bool more, less;
    } cases[] = {
        {0, 0, false, true}, {3, 0, false, true}, {6, 0, true, true}, {11, 0, true, false},
        {15, 0, true, false}, {6, 10, false, false}, {6, -10, false, false}, {9, -1, true, false},
    };
    for (const Case& c : cases) {
        theView.zoomShift = c.z;
        theView.detailOffset = c.offset;
        EXPECT_EQ(MoreDetailPossible(), c.more) << c.z << " " << c.offset;
        EXPECT_EQ(LessDetailPossible(), c.less) << c.z << " " << c.offset;
        UpdateDetailMenu();
        EXPECT_EQ(moreEnabled, c.more);
        EXPECT_EQ(lessEnabled, c.less);
    }
    // Only a change of state reaches the command bar.
    const int calls = detailCalls;
    UpdateDetailMenu();
    EXPECT_EQ(detailCalls, calls);

    theView.zoomShift = 6;
    theView.detailOffset = 0;
    redraws.clear();
    MoreDetail();
    EXPECT_EQ(theView.detailOffset, 1);
    EXPECT_EQ(EffectiveDetail(), 4);
    EXPECT_EQ(redraws, std::vector<int>{23});
    theView.detailOffset = -4;   // level 1 at base 3: Less does nothing
    redraws.clear();
    LessDetail();
    EXPECT_EQ(theView.detailOffset, -4);
    EXPECT_TRUE(redraws.empty());
    // From a clamped offset, More steps until the level really changes.
    MoreDetail();
    // Offsets -3 and -2 would still give level 1, so a single step would look as if the command
    // had failed.
    EXPECT_EQ(theView.detailOffset, -1);
    EXPECT_EQ(EffectiveDetail(), 2);
}

TEST_F(ViewTest, DetailLevels)
{
    // The base level falls as the zoom goes out. Any offset is added to it, and the sum is held
    // between 1 and 5.
    const int base[16] = {5, 5, 5, 5, 4, 4, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1};
    for (int z = 0; z < 16; z++) {
        EXPECT_EQ(DetailLevelFor(z, 0), base[z]);
        EXPECT_EQ(DetailLevelFor(z, 100), 5);
        EXPECT_EQ(DetailLevelFor(z, -100), 1);
    }
}

TEST_F(ViewTest, TappedNewTopSnapsTo45Degrees)
{
    SetViewGeometry(theView, 100, 80);   // centre (50, 40)
    struct Case {
        int angle, x, y, target;
    } cases[] = {
        {0, 50, 10, 0}, {0, 80, 40, 90}, {0, 20, 40, 270}, {0, 50, 70, 180},
        {0, 80, 10, 45}, {30, 50, 10, 45}, {90, 50, 10, 90}, {0, 58, 10, 0},
        {0, 65, 10, 45}, {350, 50, 10, 0},
    };
    for (const Case& c : cases) {
        SetAngle(c.angle);
        EXPECT_EQ(RotateTarget(c.x, c.y), c.target) << c.angle << " " << c.x << "," << c.y;
    }
}

TEST_F(ViewTest, TurnAnimationEndsOnTheTarget)
{
    SetViewGeometry(theView, 100, 80);
    std::vector<int> angles;
    // Static because the hook lambda captures nothing and so could not reach the local vector
    // directly.
    static std::vector<int>* seen;
    seen = &angles;
    viewHooks.redraw = [](int r) {
        redraws.push_back(r);
        seen->push_back(theView.angle);
    };
    SetAngle(0);
    RotateToward(20, 40);   // west becomes the top: turn by -90
    EXPECT_EQ(theView.angle, 270);
    ASSERT_FALSE(angles.empty());
    for (int r : redraws)
        EXPECT_EQ(r, 6);
    // Turning counter-clockwise through 359, 358, ...
    EXPECT_GT(angles.front(), 180);
}

TEST_F(ViewTest, AutoRotate)
{
    struct Case {
        bool valid;
        int course, speed;
        uint32_t idle;
        int startAngle;
        bool turns;
    } cases[] = {
        {true, 90, 50, 10000, 0, true},   {true, 90, 50, 9999, 0, false}, {false, 90, 50, 20000, 0, false},
        {true, 3, 50, 20000, 0, false},   {true, 4, 50, 20000, 0, true},  {true, 90, 2, 20000, 0, false},
        {true, 357, 50, 20000, 0, false}, {true, 355, 3, 20000, 0, true},
    };
    for (const Case& c : cases) {
        SetAngle(c.startAngle);
        EXPECT_EQ(AutoRotate(c.valid, c.course, c.speed, c.idle), c.turns) << c.course;
        EXPECT_EQ(theView.angle, c.turns ? c.course : c.startAngle);
    }
}

TEST_F(ViewTest, FollowingTheGps)
{
    FollowRequest r;
    r.fixValid = false;
    r.gpsRunning = true;
    EXPECT_FALSE(FollowGps(r));
    // Without a valid fix the view stays, with a beep only while the GPS is running. With it
    // switched off the call fails silently.
    EXPECT_EQ(beeps, 1);
    r.gpsRunning = false;
    EXPECT_FALSE(FollowGps(r));
    EXPECT_EQ(beeps, 1);

    r.fixValid = true;
    r.position = MapPoint{1500000, 5950000};
    EXPECT_TRUE(FollowGps(r));
    EXPECT_EQ(theView.centre.x, 1500000);
    EXPECT_EQ(redraws, std::vector<int>{23});

    // Centred forward: the vehicle sits about five sixths of the way down.
    SetViewGeometry(theView, 120, 96);
    SetAngle(40);
    r.autoRotate = r.centreForward = true;
    FollowGps(r);
    MapPoint vehicle = r.position;
    // Converted with the view that FollowGps has just set, so this is where the vehicle really
    // appears. It is expected at row 80 of 96.
    MapToScreen(vehicle);
    EXPECT_NEAR(vehicle.x, 60, 1);
    EXPECT_NEAR(vehicle.y, 96 - 96 / 6, 2);

    // A new zoom out of the foreground is applied without animation.
    redraws.clear();
    r.autoRotate = r.centreForward = false;
    theView.zoomShift = 3;
    r.newZoom = 5;
    FollowGps(r);
    EXPECT_EQ(theView.zoomShift, 5);
    EXPECT_EQ(redraws, std::vector<int>{22});
    // With centreForward off, the remembered centre is the position itself and not a point ahead
    // of it.
    EXPECT_EQ(theView.lastAutoScrollCentre.x, r.position.x);
}

TEST_F(ViewTest, LatitudeFactorAndGroundDistance)
{
    EXPECT_EQ(LatitudeFactor(0), 1337);
    // The factor shrinks with the cosine of the latitude, from 1337 at the equator: cos 40 is
    // 0.766, which gives 1024. The sign does not matter.
    EXPECT_EQ(LatitudeFactor(4444444), 1024);    // 40 degrees north
    EXPECT_EQ(LatitudeFactor(-4444444), 1024);
    EXPECT_EQ(LatitudeFactor(5948000), 794);     // Neubrandenburg, 53.5 degrees
    SetLatitudeFactor(4444444);
    EXPECT_EQ(theView.xScale1024, 1024);
    // At this latitude the x scale is 1024 / 1024, so 3000 and 4000 units form a right triangle
    // with 5000 as its long side.
    EXPECT_EQ(GroundDistance(MapPoint{0, 4444444}, MapPoint{3000, 4448444}), 5000);
    // Cached while y >> 16 is the same.
    theView.xScale1024 = 1000;
    SetLatitudeFactor(4444444 + 10);
    EXPECT_EQ(theView.xScale1024, 1000);
    // Leaves the cached band of 65536 units, so the factor is worked out afresh.
    SetLatitudeFactor(0);
    EXPECT_EQ(theView.xScale1024, 1337);
}

}  // namespace
