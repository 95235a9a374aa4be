// Pictures through Qt: painting with integer scaling and saving as PNG.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <string>

#include "core/settings.h"
#include "display/overlays.h"
#include "display/render.h"
#include "display/surface.h"
#include "display/text.h"
#include "display/surface_picture.h"
#include "display/view.h"
#include "platform/ui/picture.h"
#include "platform/ui/window.h"

namespace {

// Opaque colours as 0xAARRGGBB, so they compare directly with what QImage::pixel returns. Entry 0
// doubles as the expected colour for values beyond the table.
const uint32_t kColours[3] = {0xFFFFFFA0u, 0xFF000000u, 0xFF0000FFu};

// A 5 x 3 picture in rows of 8 bytes; the padding bytes hold a value that
// must never show.
struct OddPicture {
    uint8_t pixels[3 * 8];
    // Refers to the pixels array of this same object, so a copied OddPicture would still refer to
    // the original's bytes. The tests hand it on by reference.
    PictureData data;
    OddPicture()
    {
        // The diagonal pattern makes neighbours differ, so a picture read one column or one row
        // off fails. Padding bytes hold 2, a valid colour that would show as blue if the stride
        // were taken for the width.
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 8; x++)
                pixels[y * 8 + x] = x < 5 ? uint8_t((x + y) % 3) : 2;
        pixels[2 * 8 + 4] = 77;   // beyond the colour table: shows colour 0
        data.pixels = pixels;
        data.width = 5;
        data.height = 3;
        data.stride = 8;
        data.colours = kColours;
        data.colourCount = 3;
    }
};

uint32_t Expected(const OddPicture& p, int x, int y)
{
    // Steps by the stride of 8, not the width of 5: Expected(p, 4, 2) reads byte 20, finds 77 and
    // returns colour 0.
    const uint8_t v = p.pixels[y * 8 + x];
    return v < 3 ? kColours[v] : kColours[0];
}

TEST(Picture, SavedPngHasTheColoursAndTheWidth)
{
    OddPicture p;
    const std::string path = std::string(QM_BINARY_DIR) + "/picture_test.png";
    // Every compression level gives the same pixels.
    for (int level : {-1, 0, 1, 9}) {
        // Each level overwrites the same file. A failed save has to stop the test, or the picture
        // of the previous level would be read back and pass.
        ASSERT_TRUE(SavePicturePng(path.c_str(), p.data, level)) << level;
        QImage back(QString::fromStdString(path));
        ASSERT_FALSE(back.isNull()) << level;
        EXPECT_EQ(back.width(), 5);
        EXPECT_EQ(back.height(), 3);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++)
                EXPECT_EQ(back.pixel(x, y), Expected(p, x, y)) << x << "," << y << " level " << level;
    }
    std::remove(path.c_str());
    EXPECT_FALSE(SavePicturePng((std::string(QM_BINARY_DIR) + "/no/such/folder/x.png").c_str(), p.data));
}

TEST(Picture, PaintScalesEveryPixelToABlock)
{
    OddPicture p;
    // At scale 2 the picture covers 10 x 6 pixels, which leaves two columns and two rows that
    // painting must not touch.
    QImage screen(12, 8, QImage::Format_ARGB32);
    screen.fill(0xFF123456u);
    {
        // The inner block ends the painter before the pixels are read and before a second painter
        // opens on the same image.
        QPainter painter(&screen);
        PaintPicture(painter, p.data, 2);
    }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 12; x++) {
            // Screen pixel (7, 3) belongs to picture pixel (3, 1), whose value is (3 + 1) % 3 = 1,
            // so black is expected there.
            const uint32_t want = (x < 10 && y < 6) ? Expected(p, x / 2, y / 2) : 0xFF123456u;
            EXPECT_EQ(screen.pixel(x, y), want) << x << "," << y;
        }
    // Only the asked rectangle is painted, clipped to the picture.
    screen.fill(0xFF123456u);
    {
        QPainter painter(&screen);
        // The rectangle starts at picture pixel (3, 1) and reaches past the edges, so columns 3 to
        // 4 and rows 1 to 2 remain. They keep their place on the screen, at x 6 to 9 and y 2 to 5.
        PaintPicture(painter, p.data, 2, 3, 1, 10, 10);
    }
    EXPECT_EQ(screen.pixel(5, 1), 0xFF123456u);
    EXPECT_EQ(screen.pixel(6, 2), Expected(p, 3, 1));
    EXPECT_EQ(screen.pixel(9, 5), Expected(p, 4, 2));
    EXPECT_EQ(screen.pixel(10, 5), 0xFF123456u);
}

TEST(Picture, ScaleForDenseScreens)
{
    // The cases fit rounding to the nearest whole scale with 1 as the least, which also covers a
    // reported ratio of 0.
    EXPECT_EQ(PictureScaleFor(1.0), 1);
    EXPECT_EQ(PictureScaleFor(1.25), 1);
    EXPECT_EQ(PictureScaleFor(1.75), 2);
    EXPECT_EQ(PictureScaleFor(2.0), 2);
    EXPECT_EQ(PictureScaleFor(3.0), 3);
    EXPECT_EQ(PictureScaleFor(0.0), 1);
}

TEST(Picture, SurfaceFrontPictureWithOddWidth)
{
    LoadIconsFrom(QM_SHARE_DIR "/icons.bmp");
    uint8_t bgr[kColourCount * 3] = {};
    bgr[8 * 3 + 0] = 200;   // colour 8: blue 200
    bgr[8 * 3 + 2] = 240;   // red 240
    // The palette has to be given before the set-up, because a surface takes over its colours only
    // then.
    SetSurfacePalette(bgr);
    ASSERT_TRUE(SetUpSurface(7, 4));
    // Width 7 is padded to a stride of 8, so this is byte 14, the last visible pixel of row 1.
    surface.front[1 * surface.stride + 6] = PixelValue(8);
    SurfacePicture picture;
    MakeSurfacePicture(picture);
    const std::string path = std::string(QM_BINARY_DIR) + "/surface_test.png";
    ASSERT_TRUE(SavePicturePng(path.c_str(), picture.data));
    QImage back(QString::fromStdString(path));
    EXPECT_EQ(back.width(), 7);
    // Red 240 is 0xF0 and blue 200 is 0xC8. The colour bytes go in as blue, green, red and come
    // out as 0xAARRGGBB.
    EXPECT_EQ(back.pixel(6, 1), 0xFFF000C8u);
    EXPECT_EQ(back.pixel(5, 1), 0xFF000000u);
    std::remove(path.c_str());
    ReleaseSurface();
}

// The overlays with the real system font: the boxes hold their texts.
TEST(Picture, OverlayTextsFitTheirBoxes)
{
    InitUserInterface();
    LoadIconsFrom(QM_SHARE_DIR "/icons.bmp");
    overlayHooks = OverlayHooks{};
    theView = ViewState{};
    theView.zoomShift = 3;
    ResetColours();
    settings.nightColours = 0;
    ApplyPalette();
    ASSERT_TRUE(SetUpSurface(240, 120));
    ASSERT_GT(SystemLineHeight(), 0);
    EXPECT_EQ(surface.lineHeight, SystemLineHeight());
    // Draws straight into the front picture, which is the one the counting loop reads.
    surface.target = surface.front;
    FillPicture(surface.front, 0);
    settings.useMetric = 1;
    DrawScaleBarAlways();
    const NoticeBox b = ShowNoticeBox("Tap New Top of Map", kNoticeTopLeft, false);
    // Measures with the font variant whose width the notice box is checked against, then selects
    // the plain one again.
    SelectFont(0, 1);
    const int32_t w = TextExtent("Tap New Top of Map");
    SelectFont(0, 0);
    // The box edges are inclusive, hence the + 1. The 4 extra pixels are the room around the text
    // in both directions.
    EXPECT_EQ(b.right - b.left + 1, w + 4);
    EXPECT_EQ(b.bottom - b.top + 1, SystemLineHeight() + 4);
    // Text pixels (colour 1) inside the notice box and in the scale bar's label.
    int inNotice = 0, inLabel = 0;
    const int32_t top = surface.mapHeight - surface.lineHeight - 5;
    for (int32_t y = 0; y < surface.height; y++)
        for (int32_t x = 0; x < surface.width; x++) {
            if (surface.front[y * surface.stride + x] != 1)
                continue;
            // Strict comparisons leave out the box's own border, so a frame cannot be counted as
            // text.
            if (x > b.left && x < b.right && y > b.top && y < b.bottom)
                inNotice++;
            if (x >= 19 && y > top && y < top + surface.lineHeight + 2)
                inLabel++;
        }
    // The limits are low because the number of text pixels depends on the system font.
    EXPECT_GT(inNotice, 40);
    EXPECT_GT(inLabel, 10);
    SurfacePicture picture;
    MakeSurfacePicture(picture);
    EXPECT_TRUE(SavePicturePng((std::string(QM_BINARY_DIR) + "/overlay_text.png").c_str(), picture.data));
    ReleaseSurface();
}

}  // namespace
