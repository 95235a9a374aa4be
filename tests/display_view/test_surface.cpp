// The screen surface: pictures, palette, pixel values, showing, copies, icons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "display/surface.h"
#include "display/view.h"

namespace {

struct Shown {
    int32_t x, y, w, h;
};
// At namespace scope because the showRect lambda captures nothing and can reach only globals.
std::vector<Shown> shown;

void UseBuiltIcons()
{
    // The strip is shared by all tests of the program, so it is loaded only once, yet a test that
    // is run alone still gets it.
    if (iconStrip.count == 0)
        LoadIconsFrom(QM_SHARE_DIR "/icons.bmp");
}

// Gives each test a fresh view, an empty record and hooks that only record. The palette set by
// SetSurfacePalette is not reset, so a test that checks colours has to set its own.
struct SurfaceTest : ::testing::Test {
    void SetUp() override
    {
        UseBuiltIcons();
        theView = ViewState{};
        shown.clear();
        // Clears every hook first, so that none set by an earlier test stays active beside
        // showRect.
        surfaceHooks = SurfaceHooks{};
        surfaceHooks.showRect = [](int32_t x, int32_t y, int32_t w, int32_t h) { shown.push_back({x, y, w, h}); };
    }
    void TearDown() override
    {
        ReleaseSurface();
        // Without this, a test after the palette display one would store device indices instead of
        // colour numbers, and the tests that compare raw pixel values would fail.
        SetDevicePalette(nullptr, 0);
    }
};

// A picture from rows of characters: '0'..'9' and 'a'.. as values.
void Paint(uint8_t* picture, const std::vector<std::string>& rows)
{
    for (size_t y = 0; y < rows.size(); y++)
        for (size_t x = 0; x < rows[y].size(); x++) {
            const char c = rows[y][x];
            // '7' gives 7, 'a' gives 10 and 'g' gives 16. Rows are placed by surface.stride, so
            // the surface must be set up first, and bytes that no character covers keep their
            // value.
            picture[y * surface.stride + x] = uint8_t(c <= '9' ? c - '0' : c - 'a' + 10);
        }
}

// The inverse of Paint for the first w columns of h rows, so expected pictures can be written as
// text. Values up to 35 have a character of their own.
std::vector<std::string> Read(const uint8_t* picture, int32_t w, int32_t h)
{
    std::vector<std::string> rows;
    for (int32_t y = 0; y < h; y++) {
        std::string row;
        for (int32_t x = 0; x < w; x++) {
            const uint8_t v = picture[y * surface.stride + x];
            row += char(v <= 9 ? '0' + v : 'a' + v - 10);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(SurfaceTest, AnyWidthGetsPaddedRows)
{
    // The widths cover every remainder of a division by 4; 5 is padded to 8 and 483 to 484.
    for (int32_t width : {1, 2, 3, 4, 5, 101, 482, 483}) {
        ASSERT_TRUE(SetUpSurface(width, 7));
        EXPECT_EQ(surface.stride % 4, 0) << width;
        EXPECT_GE(surface.stride, width);
        // Together with the two checks above, this allows only the smallest multiple of 4 that
        // holds the width.
        EXPECT_LT(surface.stride - width, 4);
        EXPECT_EQ(surface.pictureBytes, surface.stride * 7);
        EXPECT_EQ(surface.usedBytes, surface.stride * 7);
        EXPECT_EQ(surface.centreX, width / 2);
        EXPECT_EQ(surface.maxX, width - 1);
        EXPECT_EQ(theView.width, width);
        ASSERT_NE(surface.front, nullptr);
        ASSERT_NE(surface.back, nullptr);
        ASSERT_NE(surface.saved, nullptr);
        // Runs over pictureBytes, so the padding at the end of each row must hold colour 0 too.
        for (int32_t i = 0; i < surface.pictureBytes; i++)
            ASSERT_EQ(surface.front[i], PixelValue(0));
    }
    EXPECT_FALSE(SetUpSurface(0, 10));
    // A refused size also gives up the pictures of the set-up before it, so front must not be used
    // after a failure.
    EXPECT_EQ(surface.front, nullptr);
}

TEST_F(SurfaceTest, PaneShortensTheMap)
{
    // The pane is described before the set-up, which subtracts it: 320 - 40 leaves 280 map rows,
    // with 279 as the last and 140 as the centre.
    theView.paneHeight = 40;
    theView.paneShown = true;
    ASSERT_TRUE(SetUpSurface(240, 320));
    EXPECT_EQ(surface.mapHeight, 280);
    EXPECT_EQ(surface.maxY, 279);
    EXPECT_EQ(surface.centreY, 140);
    EXPECT_EQ(surface.usedBytes, 240 * 280);
    // Gives the map the full height again without a new set-up and carries the change over to
    // theView as well.
    SetMapHeight(false);
    EXPECT_EQ(surface.mapHeight, 320);
    EXPECT_EQ(theView.maxY, 319);
}

TEST_F(SurfaceTest, PaletteAndPictureValues)
{
    uint8_t bgr[kColourCount * 3];
    // No two bytes are equal, so swapped channels or shifted entries are caught.
    for (int i = 0; i < kColourCount * 3; i++)
        bgr[i] = uint8_t(i * 3);
    SetSurfacePalette(bgr);
    ASSERT_TRUE(SetUpSurface(8, 2));
    for (int c = 0; c < kColourCount; c++) {
        EXPECT_EQ(surface.paletteRgb[c][0], bgr[c * 3]);
        EXPECT_EQ(surface.paletteRgb[c][1], bgr[c * 3 + 1]);
        EXPECT_EQ(surface.paletteRgb[c][2], bgr[c * 3 + 2]);
        // The fourth byte of a palette entry is unused and stays 0; the opaque alpha appears only
        // in SurfaceColourTable.
        EXPECT_EQ(surface.paletteRgb[c][3], 0);
        EXPECT_EQ(PixelValue(c), c);
    }
    // Numbers outside the palette, negative ones included, fall back to colour 0.
    EXPECT_EQ(PixelValue(26), PixelValue(0));
    EXPECT_EQ(PixelValue(200), PixelValue(0));
    EXPECT_EQ(PixelValue(-1), PixelValue(0));
    EXPECT_EQ(SetPenColour(8), 8);
    EXPECT_EQ(surface.penColour, 8);
    uint32_t table[kColourCount];
    SurfaceColourTable(table);
    // Colour 1 lies in bytes 3 to 5, which hold 9, 12 and 15 as blue, green and red, so the entry
    // is 0xFF0F0C09.
    EXPECT_EQ(table[1], 0xFF000000u | uint32_t(bgr[5]) << 16 | uint32_t(bgr[4]) << 8 | bgr[3]);
}

TEST_F(SurfaceTest, PaletteChangeTakesEffectAtTheNextSetUp)
{
    uint8_t day[kColourCount * 3] = {}, night[kColourCount * 3] = {};
    day[0] = day[1] = day[2] = 200;   // colour 0 light grey by day
    night[0 * 3 + 2] = 30;            // dark red at night
    SetSurfacePalette(day);
    ASSERT_TRUE(SetUpSurface(6, 3));
    uint32_t table[kColourCount];
    SurfaceColourTable(table);
    EXPECT_EQ(table[0], 0xFFC8C8C8u);
    SetSurfacePalette(night);
    // The table still describes the palette that the current surface was set up with.
    SurfaceColourTable(table);
    EXPECT_EQ(table[0], 0xFFC8C8C8u) << "not before the surface is set up again";
    ASSERT_TRUE(SetUpSurface(6, 3));
    SurfaceColourTable(table);
    EXPECT_EQ(table[0], 0xFF1E0000u);
    // Pictures keep colour numbers: icons and map colours follow the palette.
    EXPECT_EQ(PixelValue(0), 0);
    // The stored number is the same by day and by night; only the table that translates it has
    // changed.
    EXPECT_EQ(surface.front[0], 0);
}

TEST_F(SurfaceTest, PaletteDisplayStoresNearestPaletteIndices)
{
    uint8_t bgr[kColourCount * 3] = {};
    bgr[0 * 3 + 2] = 250;   // colour 0 nearly red
    bgr[1 * 3 + 0] = 10;    // colour 1 nearly black
    bgr[2 * 3 + 1] = 200;   // colour 2 greenish
    SetSurfacePalette(bgr);
    // The device entries are blue, green, red and an unused byte: black, red, green, blue.
    const uint8_t device[4][4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    SetDevicePalette(&device[0][0], 4);
    // Set up after both palettes are known, as the matching of one to the other depends on them.
    ASSERT_TRUE(SetUpSurface(4, 4));
    EXPECT_TRUE(surface.paletteDevice);
    // Red 250 is nearest to the pure red of entry 1. From here on a pixel value is a device index
    // and no longer equals its colour number.
    EXPECT_EQ(PixelValue(0), 1);
    EXPECT_EQ(PixelValue(1), 0);
    EXPECT_EQ(PixelValue(2), 2);
    EXPECT_EQ(PixelValue(30), 1);    // out of range: colour 0's value
    EXPECT_EQ(surface.front[0], 1);  // filled with colour 0
    EXPECT_EQ(PixelRgb(1), 0xFF0000u);
}

TEST_F(SurfaceTest, ShowRectClips)
{
    ASSERT_TRUE(SetUpSurface(50, 40));
    // Covers -5 to 4 in both directions, of which 0 to 4 is on the surface, so a 5 x 5 rectangle
    // at 0 is reported.
    ShowRect(-5, -5, 10, 10);
    // Of the 20 x 20 pixels from (45, 30), only 5 columns and 10 rows lie within 50 x 40.
    ShowRect(45, 30, 20, 20);
    ShowRect(60, 0, 10, 10);    // entirely off
    ShowRect(0, -20, 10, 10);   // entirely off
    ShowRect(3, 3, 0, 5);       // empty
    Show();
    // Two clipped rectangles and the whole picture. Rectangles with nothing left must not reach
    // the hook at all.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].x, 0);
    EXPECT_EQ(shown[0].w, 5);
    EXPECT_EQ(shown[0].h, 5);
    EXPECT_EQ(shown[1].w, 5);
    EXPECT_EQ(shown[1].h, 10);
    EXPECT_EQ(shown[2].w, 50);
    EXPECT_EQ(shown[2].h, 40);
}

TEST_F(SurfaceTest, ScaledCopySamplesFromHalfAStepIn)
{
    ASSERT_TRUE(SetUpSurface(8, 8));
    Paint(surface.saved, {"1234", "5678", "9abc", "defg"});
    // The zeros around the result show that the copy writes nothing outside its target size.
    FillPicture(surface.front, 0);
    // The step is 2 and the first sample lies at 1, so columns and rows 1 and 3 are taken: 6 and
    // 8, then e and g.
    ScaledCopy(surface.saved, surface.stride, 4, 4, surface.front, surface.stride, 2, 2);
    EXPECT_EQ(Read(surface.front, 3, 3), (std::vector<std::string>{"680", "eg0", "000"}));
    // The step is a half and the first sample lies at 0.25, so each source pixel is taken twice.
    ScaledCopy(surface.saved, surface.stride, 2, 2, surface.front, surface.stride, 4, 4);
    EXPECT_EQ(Read(surface.front, 4, 4), (std::vector<std::string>{"1122", "1122", "5566", "5566"}));
    // Exact positions would be 0.67, 2 and 3.33. The expected middle value comes from column 1, so
    // that sample falls just short of 2, as it does with a step that is rounded down.
    ScaledCopy(surface.saved, surface.stride, 4, 1, surface.front, surface.stride, 3, 1);
    EXPECT_EQ(Read(surface.front, 3, 1), (std::vector<std::string>{"124"}));
}

TEST_F(SurfaceTest, ShiftedCopyFillsTheUncoveredStrips)
{
    ASSERT_TRUE(SetUpSurface(5, 3));
    FillPicture(surface.saved, 0);
    Paint(surface.saved, {"12345", "6789a", "bcdef"});
    // ShiftedCopy has no target argument; it writes to surface.target.
    surface.target = surface.front;
    // A positive x moves the picture right and a negative y moves it up, so row 0 shows saved row
    // 1 from column 2 on. Colour 0 fills the rest.
    ShiftedCopy(surface.saved, 2, -1);
    EXPECT_EQ(Read(surface.front, 5, 3), (std::vector<std::string>{"00678", "00bcd", "00000"}));
    ShiftedCopy(surface.saved, -1, 1);
    EXPECT_EQ(Read(surface.front, 5, 3), (std::vector<std::string>{"00000", "23450", "789a0"}));
    ShiftedCopy(surface.saved, 0, 0);
    EXPECT_EQ(Read(surface.front, 5, 3), (std::vector<std::string>{"12345", "6789a", "bcdef"}));
    // Shifts larger than the picture leave nothing to copy, and the whole target becomes colour 0.
    ShiftedCopy(surface.saved, 4000, -9000);
    EXPECT_EQ(Read(surface.front, 5, 3), (std::vector<std::string>{"00000", "00000", "00000"}));
}

TEST_F(SurfaceTest, TransitionFramesRunFromTheBoxToTheWholeMap)
{
    ASSERT_TRUE(SetUpSurface(40, 30));
    FillPicture(surface.saved, 3);
    FillPicture(surface.back, 5);
    // The edges are inclusive, so the box is 20 x 10 pixels.
    const PictureBox box{10, 10, 29, 19};
    // At the start the box of the old picture is magnified onto itself.
    TransitionFrame(surface.saved, surface.back, box, 0, 230);
    EXPECT_EQ(surface.front[15 * surface.stride + 20], 3);
    EXPECT_EQ(surface.front[10 * surface.stride + 20], 8);   // frame
    EXPECT_EQ(surface.front[0], 3);
    // At the end the new picture fills the whole map, framed.
    TransitionFrame(surface.saved, surface.back, box, 230, 230);
    EXPECT_EQ(surface.front[0], 8);
    EXPECT_EQ(surface.front[2 * surface.stride + 2], 5);
    EXPECT_EQ(surface.front[15 * surface.stride + 20], 5);
    // Half way the rectangle has grown half way.
    TransitionFrame(surface.saved, surface.back, box, 115, 230);
    // The left and top edges have moved from 10 towards 0 and stand at 5, so the frame's corner is
    // here. Outside it the old picture remains, inside it the new one shows.
    EXPECT_EQ(surface.front[5 * surface.stride + 5], 8);
    EXPECT_EQ(surface.front[2 * surface.stride + 2], 3);
    EXPECT_EQ(surface.front[7 * surface.stride + 7], 5);
    EXPECT_FALSE(shown.empty());
}

// --- icon strip ---------------------------------------------------------------

// A 4-bit strip image of `icons` cells, every pixel `fill`, key row of icon 0.
std::vector<uint8_t> StripImage(int icons, int height = 16, int bits = 4, bool topDown = false)
{
    const int width = icons * 16;
    // Rows of a bitmap end on a multiple of 4 bytes: 3 icons are 48 pixels, or 24 bytes. The size
    // is worked out for 4 bits even when the header is told otherwise.
    const uint32_t rowBytes = ((uint32_t(width) * 4 + 31) / 32) * 4;
    // File header, info header and 16 palette entries of 4 bytes come before the pixels, which
    // therefore start at byte 118.
    std::vector<uint8_t> f(14 + 40 + 64 + rowBytes * uint32_t(std::abs(height)), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            f[at + i] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, 14 + 40 + 64);
    put32(14, 40);
    put32(18, uint32_t(width));
    // A negative height marks an image that is stored from the top row down.
    put32(22, uint32_t(topDown ? -height : height));
    f[26] = 1;
    f[28] = uint8_t(bits);
    // Every pixel transparent (15) except the key row and a few marks.
    const size_t pixels = 14 + 40 + 64;
    for (size_t i = pixels; i < f.size(); i++)
        f[i] = 0xFF;
    auto setPixel = [&](int x, int row, uint8_t v) {
        // Without topDown the last row comes first in the file, so row 2 of 16 is file row 13.
        const int fileRow = topDown ? row : std::abs(height) - 1 - row;
        uint8_t& b = f[pixels + size_t(fileRow) * rowBytes + size_t(x / 2)];
        // Two pixels share a byte, with the left one in the high half. The other half must be
        // kept.
        b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | v << 4);
    };
    if (std::abs(height) == 16) {
        for (int i = 0; i < 15; i++)
            setPixel(i, 15, uint8_t(14 - i));   // reversed key: column i holds value 14 - i
        setPixel(15, 15, 15);
        // Icon 0: values 4 then 4 then 9 in rows 2 and 3; icon 1 only value 2.
        setPixel(3, 2, 4);
        setPixel(6, 2, 4);
        setPixel(1, 3, 9);
        if (icons > 1)
            setPixel(16 + 7, 7, 2);
    }
    return f;
}

TEST(IconStrip, DecodesKeyColoursAndBoxes)
{
    // Both row orders must decode to the same icons.
    for (bool topDown : {false, true}) {
        const std::vector<uint8_t> f = StripImage(3, 16, 4, topDown);
        IconStrip s;
        ASSERT_TRUE(DecodeIconStrip(f.data(), int32_t(f.size()), s));
        EXPECT_EQ(s.count, 3);
        EXPECT_EQ(s.transparent, 15);
        // Key column i holds value 14 - i, so value 14 gets the first key colour. The key decides
        // the colour, not the value itself.
        for (int i = 0; i < 15; i++)
            EXPECT_EQ(s.keyColour[14 - i], iconKey[i]) << i;
        EXPECT_EQ(s.keyColour[15], 0);
        // Going through the rows from the top, 4 is met first and 9 is the first value that
        // differs from it.
        EXPECT_EQ(s.info[0].colourA, 4);
        EXPECT_EQ(s.info[0].colourB, 9);
        // The pixel (1, 3) gives the left edge and (6, 2) the right one. The key in row 15 does
        // not count, or maxY would be 15.
        EXPECT_EQ(s.info[0].minX, 1);
        EXPECT_EQ(s.info[0].maxX, 6);
        EXPECT_EQ(s.info[0].minY, 2);
        EXPECT_EQ(s.info[0].maxY, 3);
        EXPECT_EQ(s.info[1].colourA, 2);
        EXPECT_EQ(s.info[1].colourB, 2);   // no second colour: A again
        // Relative to the icon's own cell: column 23 of the strip is column 7 of icon 1.
        EXPECT_EQ(s.info[1].minX, 7);
        EXPECT_EQ(s.info[1].minY, 7);
        // An icon without pixels has its least x above its greatest, and this order is the mark to
        // test before using the box.
        EXPECT_GT(s.info[2].minX, s.info[2].maxX);   // empty icon
        EXPECT_EQ(s.pixels[1][7][7], 2);
    }
}

TEST(IconStrip, RejectsMalformedStrips)
{
    IconStrip s;
    std::vector<uint8_t> f = StripImage(2, 15);
    EXPECT_FALSE(DecodeIconStrip(f.data(), int32_t(f.size()), s));
    f = StripImage(2, 16, 8);
    EXPECT_FALSE(DecodeIconStrip(f.data(), int32_t(f.size()), s));
    // One icon more than the 32 that the next case still accepts.
    f = StripImage(33);
    EXPECT_FALSE(DecodeIconStrip(f.data(), int32_t(f.size()), s));
    f = StripImage(32);
    EXPECT_TRUE(DecodeIconStrip(f.data(), int32_t(f.size()), s));
    // The cuts leave an empty file, end inside the info header, end inside the colour table and
    // lose the last pixel byte.
    for (size_t cut : {size_t(0), size_t(20), size_t(60), f.size() - 1}) {
        EXPECT_FALSE(DecodeIconStrip(f.data(), int32_t(cut), s)) << cut;
    }
    f = StripImage(2);
    f[30] = 1;   // compressed
    EXPECT_FALSE(DecodeIconStrip(f.data(), int32_t(f.size()), s));
    f = StripImage(2);
    // Moves the pixel offset from 118 to 240. The 256 pixel bytes of two icons would then end at
    // 496, in a file of 374.
    f[10] = 0xF0;   // pixel data beyond the file
    EXPECT_FALSE(DecodeIconStrip(f.data(), int32_t(f.size()), s));
}

TEST(IconStrip, ShippedStripHasTheFixedRoles)
{
    UseBuiltIcons();
    EXPECT_EQ(iconStrip.count, 31);
    EXPECT_EQ(iconStrip.transparent, 15);
    // The shipped strip uses its values in key order, unlike the reversed key of StripImage.
    for (int v = 0; v < 15; v++)
        EXPECT_EQ(iconStrip.keyColour[v], iconKey[v]);
    // The decluttered dot: a small disc, outlined in the text colour.
    const IconInfo& dot = iconStrip.info[kIconDot];
    EXPECT_EQ(iconStrip.keyColour[dot.colourA], 1);
    EXPECT_LE(dot.maxX - dot.minX, 6);
    EXPECT_GE(dot.minX, 4);
    for (int n : {kIconFound, kIconStreetDot, kIconRouteStart, kIconDestination, kIconGps, kIconNorth, kIconVia,
                  kIconOwnMap}) {
        const IconInfo& i = iconStrip.info[n];
        // Fails for an empty icon. The two checks after it keep column 15 and row 15 free, the
        // latter being where the key lies.
        EXPECT_LE(i.minX, i.maxX) << n;
        EXPECT_LE(i.maxX, 14) << n;
        EXPECT_LE(i.maxY, 14) << n;
    }
    // Every icon is drawn.
    for (int n = 0; n < 31; n++)
        EXPECT_LE(iconStrip.info[n].minX, iconStrip.info[n].maxX) << n;
    EXPECT_EQ(iconStrip.keyColour[iconStrip.info[kIconGps].colourB], 15);   // GPS blue
    // This 15 is a raw pixel value and means transparent, while the 15 in the line above is a
    // colour number found through the key.
    EXPECT_EQ(IconRow(kIconNorth, 0)[0], 15);
}

TEST(IconStrip, MissingStripIsInternalError3060)
{
    const EndProgramHook keep = endProgramHook;
    const MessageBoxHook keepBox = messageBoxHook;
    // Answers in place of a real message box, which would wait for a user.
    messageBoxHook = [](MessageKind, const char*, const char*) { return true; };
    // Throwing brings control back to the test instead of ending the whole test program. The code
    // itself is the exception.
    endProgramHook = [](int32_t code) { throw code; };
    int32_t code = 0;
    try {
        LoadIconsFrom(QM_BINARY_DIR "/no-such-icons.bmp");
    } catch (int32_t c) {
        code = c;
    }
    // Both hooks are global, so they are put back before the check and later tests find them as
    // they were.
    endProgramHook = keep;
    messageBoxHook = keepBox;
    EXPECT_EQ(code, 3060);
}

}  // namespace
