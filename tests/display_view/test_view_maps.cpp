// The view and the map set: the centre kept on the open maps, the view
// remembered per map and the initial view of a map.
#include <gtest/gtest.h>

#include "display/overlays.h"
#include "display/render_offscreen.h"
#include "display/surface.h"
#include "display/view.h"
#include "tests/mapdata/mapdata_fixture.h"

namespace {

// Builds a map whose bounds come only from the arguments, with one street at mid height running
// from a quarter to half of the width. For the west map that is x 1025000 to 1050000 at y 1050000.
MapWriter AreaMap(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t kind = 64)
{
    MapWriter m;
    m.kind = kind;
    m.boundsGiven = true;
    m.minX = x;
    m.minY = y;
    m.maxX = x + w;
    m.maxY = y + h;
    m.title = "Area";
    AddStreet(m, "FIRST ST", 3, {{x + w / 4, y + h / 2}, {x + w / 2, y + h / 2}});
    return m;
}

std::vector<int> redraws;

struct ViewMapsTest : MapSetTest {
    MapFile* west = nullptr;
    MapFile* east = nullptr;
    void SetUp() override
    {
        MapSetTest::SetUp();
        theView = ViewState{};
        SetViewGeometry(theView, 240, 320);
        viewHooks = ViewHooks{};
        redraws.clear();
        // Records each redraw request's code, so a test can check both how many there were and
        // which kind.
        viewHooks.redraw = [](int r) { redraws.push_back(r); };
        // The two maps share the edge x = 1100000 and the same y range, 1000000 to 1100000, so a
        // centre's x alone decides which map holds it.
        west = Open(Write(AreaMap(1000000, 1000000, 100000, 100000), "west.mlp"));
        east = Open(Write(AreaMap(1100000, 1000000, 100000, 100000), "east.mlp"));
        ASSERT_NE(west, nullptr);
        ASSERT_NE(east, nullptr);
        SetCurrentMap(west);
    }
};

TEST_F(ViewMapsTest, CentreMovesToTheMapThatHoldsIt)
{
    theView.centre = MapPoint{1150000, 1050000};
    ClampCentre(false);
    EXPECT_EQ(currentMap, east);
    EXPECT_EQ(theView.centre.x, 1150000);
    // Off every map: clamped into the current one.
    theView.centre = MapPoint{1300000, 900000};
    // East ends at x 1200000 and both maps begin at y 1000000, so each axis is pulled to its
    // nearest edge separately.
    ClampCentre(false);
    EXPECT_EQ(currentMap, east);
    EXPECT_EQ(theView.centre.x, 1200000);
    EXPECT_EQ(theView.centre.y, 1000000);
    // Forced: clamped even though another map holds it.
    theView.centre = MapPoint{1050000, 1050000};
    // The centre lies inside west, but with true east stays current and x rises to east's left
    // edge. Its y is already in range.
    ClampCentre(true);
    EXPECT_EQ(currentMap, east);
    EXPECT_EQ(theView.centre.x, 1100000);
}

TEST_F(ViewMapsTest, ViewIsRememberedPerMap)
{
    theView.centre = MapPoint{1020000, 1030000};
    theView.zoomShift = 6;
    theView.detailOffset = -2;
    SetAngle(90);
    // The view goes to the entry of the current map, which is still west from SetUp.
    SaveMapView();
    const CatalogueEntry* e = EntryOf(west);
    EXPECT_EQ(e->viewSaved, 1);
    EXPECT_EQ(e->viewX, 1020000);
    EXPECT_EQ(settings.currentIndex, IndexOfMap(west));

    // A map without a saved view starts at zoom 3, detail 0, on its data.
    RestoreMapView(east, true);
    EXPECT_EQ(theView.zoomShift, 3);
    EXPECT_EQ(theView.detailOffset, 0);
    // The angle was 90 for west; zero here shows that the rotation doesn't carry over to a map
    // without a saved view.
    EXPECT_EQ(theView.angle, 0);
    EXPECT_GE(theView.centre.x, 1100000);
    EXPECT_LE(theView.centre.x, 1200000);
    EXPECT_EQ(redraws, std::vector<int>{23});

    RestoreMapView(west, false);
    EXPECT_EQ(theView.centre.x, 1020000);
    EXPECT_EQ(theView.centre.y, 1030000);
    EXPECT_EQ(theView.zoomShift, 6);
    EXPECT_EQ(theView.detailOffset, -2);
    // Still the one redraw from the east call: passing false restores the view without asking for
    // another.
    EXPECT_EQ(redraws.size(), 1u);

    // A centre of (0, 0) is never saved.
    theView.centre = MapPoint{0, 0};
    SetCurrentMap(east);
    SaveMapView();
    EXPECT_EQ(EntryOf(east)->viewSaved, 0);
}

TEST_F(ViewMapsTest, SavedViewOutsideItsMapIsClamped)
{
    CatalogueEntry* e = EntryOf(west);
    e->viewSaved = 1;
    // Far past west's right edge at 1100000, while y is valid, so only x may change.
    e->viewX = 5000000;
    e->viewY = 1050000;
    e->viewZoom = 4;
    RestoreMapView(west, false);
    EXPECT_EQ(theView.centre.x, 1100000);
    EXPECT_EQ(theView.centre.y, 1050000);
}

TEST_F(ViewMapsTest, InitialViewPrefersWhereTheDataIs)
{
    // Data only in the east quarter of the map: the east candidate wins.
    MapWriter m = AreaMap(2000000, 1000000, 400000, 400000);
    // Drops the default street, which would otherwise put data left of the middle.
    m.records.clear();
    // Forty short streets, 200 units apart, fill y 1195000 to 1202800 around x 2300000. That is
    // three quarters across the map and half way up, the centre expected below.
    for (int i = 0; i < 40; i++)
        AddStreet(m, "EAST ST", 3, {{2290000, 1195000 + i * 200}, {2310000, 1195000 + i * 200}});
    MapFile* map = Open(Write(m, "data-east.mlp"));
    ASSERT_NE(map, nullptr);
    RestoreMapView(map, false);
    EXPECT_EQ(theView.centre.x, 2300000);
    EXPECT_EQ(theView.centre.y, 1200000);
}

TEST_F(ViewMapsTest, ViewOfAMapOutsideTheMapSetIsInternalError3710)
{
    MapFile stray{};
    EXPECT_EQ(FatalCode([&] { RestoreMapView(&stray, false); }), 3710);
}

TEST_F(ViewMapsTest, ByStreetFollowsTheRenderedStreet)
{
    // The icon strip outlives a single test, so it is loaded only when still empty.
    if (iconStrip.count == 0)
        LoadIconsFrom(QM_SHARE_DIR "/icons.bmp");
    OffscreenView v;
    v.width = 200;
    v.height = 150;
    v.centre = MapPoint{1040000, 1050000};   // FIRST ST runs along screen row 74
    v.zoom = 2;
    ASSERT_TRUE(PrepareOffscreenView(v));
    RenderOffscreen(false);
    BeginMeasuring(kModeDrawPath);
    // The pointer goes down four rows below the street and then moves three rows below it, yet the
    // path must lie on row 74 itself.
    MeasureDown(20, 78);
    for (int32_t x : {40, 60, 80})
        MeasureMove(x, 77);
    // Columns 20 to 80, both ends included, give 61 points, one per column although only three
    // moves were sent.
    ASSERT_EQ(measure.pathCount, 61);
    for (int32_t i = 0; i < measure.pathCount; i++) {
        EXPECT_EQ(measure.pathY[i], 74);
        EXPECT_EQ(measure.pathX[i], 20 + i);
    }
    // Column 50 is the middle of the path: it must be drawn on the front surface, not merely
    // recorded.
    EXPECT_EQ(surface.front[74 * surface.stride + 50], PixelValue(8));
    EndMeasuring();
    ReleaseSurface();
}

}  // namespace
