// A map file cut short while it is open and read in place (a card copy
// replaced, a sync tool rewriting it): the drawing survives the pages that are
// gone, and the next drawing closes the map with "Unable to read file: %s".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/fatal.h"
#include "core/settings.h"
#include "display/render.h"
#include "display/render_offscreen.h"
#include "mapdata/mapset.h"
#include "tests/mapdata/mapdata_fixture.h"
#include "tools/mapwriter/mapwriter.h"

namespace {

// A grid of streets large enough to span many pages of the file.
MapWriter GridMap() {
  MapWriter w;
  w.kind = 64;
  w.title = "Grid";
  const int32_t x0 = 2000000, y0 = 3000000;
  for (int i = 0; i < 150; i++) {
    AddStreet(w, "ROW " + std::to_string(i) + " ST", 4, {{x0, y0 + i * 50}, {x0 + 7500, y0 + i * 50}});
    AddStreet(w, "COLUMN " + std::to_string(i) + " AVE", 4, {{x0 + i * 50, y0}, {x0 + i * 50, y0 + 7500}});
  }
  return w;
}

struct DamagedMap : MapSetTest {};

TEST_F(DamagedMap, AMapCutWhileOpenIsDrawnThenClosedWithTheReadMessage) {
  ResetColours();
  std::filesystem::copy_file(std::filesystem::path(QM_SHARE_DIR) / "icons.bmp", share / "icons.bmp");
  const std::string path = Write(GridMap(), "grid.mlp");
  const auto whole = std::filesystem::file_size(path);
  ASSERT_GT(whole, 3u * 4096) << "the map must span pages beyond the cut";
  struct Case {
    const char* what;
    uintmax_t keep;
  };
  const Case cases[] = {{"cut after its first page", 4096}, {"emptied", 0}};
  for (const Case& c : cases) {
    ResetMapSet();
    ShownMessages().clear();
    ASSERT_GE(FindEntry(path.c_str(), true), 0);
    MapFile* m = OpenMap(path.c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->view, nullptr) << "read in place";
    SetCurrentMap(m);
    OffscreenView view;
    view.width = 160;
    view.height = 160;
    view.centre = MapPoint{2001500, 3001500};
    view.zoom = 2;
    ASSERT_TRUE(PrepareOffscreenView(view));
    RenderOffscreen(false);
    ASSERT_TRUE(ShownMessages().empty());
    // The file shrinks under the open map; drawing reads the pages that are gone.
    std::filesystem::resize_file(path, c.keep);
    RenderOffscreen(false);
    // The next drawing closes it.
    RenderOffscreen(false);
    EXPECT_EQ(openMaps, nullptr) << c.what;
    EXPECT_EQ(currentMap, nullptr) << c.what;
    ASSERT_EQ(ShownMessages().size(), 1u) << c.what;
    EXPECT_EQ(ShownMessages()[0], "Unable to read file: grid") << c.what;
    // Written again whole, it opens as before.
    Write(GridMap(), "grid.mlp");
    EXPECT_NE(OpenMap(path.c_str()), nullptr) << c.what;
  }
}

}  // namespace
