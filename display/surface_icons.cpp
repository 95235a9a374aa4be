// The icon strip: 4-bit pictures of 16 columns each, 16 rows, the first
// icon's bottom row holding the key from pixel values to palette colours.
#include <cstring>

#include "display/surface.h"

#include "core/fatal.h"
#include "core/files.h"

// Turns an uncompressed 4-bit BMP into a global strip of 16 by 16 icons. DecodeIconStrip checks
// the headers, unpacks the pixels top row first, reads the key row and then derives two colours
// and a bounding box for each icon. LoadIcons decodes the shared file once, while LoadIconsFrom
// decodes the given path on each call and calls Fatal on failure. IconRow reads the global, so a
// load has to come first.
IconStrip iconStrip;

// Palette colours of the key row's columns 0..14.
const uint8_t iconKey[15] = {1, 20, 19, 17, 21, 22, 16, 10, 15, 8, 18, 5, 6, 6, 25};

static uint32_t GetLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static uint16_t GetLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool DecodeIconStrip(const uint8_t* data, int32_t size, IconStrip& strip)
{
    // File header (14 bytes) and an information header of at least 40 bytes.
    if (!data || size < 54 || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t pixelOffset = GetLE32(data + 10);
    const uint32_t infoSize = GetLE32(data + 14);
    // Subtracting from size, which is at least 54 here, keeps a huge infoSize from wrapping a sum.
    if (infoSize < 40 || infoSize > uint32_t(size) - 14)
        return false;
    const int32_t width = static_cast<int32_t>(GetLE32(data + 18));
    const int32_t height = static_cast<int32_t>(GetLE32(data + 22));
    const uint16_t planes = GetLE16(data + 26);
    const uint16_t bits = GetLE16(data + 28);
    const uint32_t compression = GetLE32(data + 30);
    if (planes != 1 || bits != 4 || compression != 0)
        return false;
    if (height != 16 && height != -16)
        return false;
    if (width < 16 || width / 16 > kMaxIcons)
        return false;
    // Rows are padded to whole 32-bit words: a width of 20 gives 111 / 32 = 3 words, so 12 bytes.
    const uint32_t rowBytes = ((uint32_t(width) * 4 + 31) / 32) * 4;
    if (pixelOffset > uint32_t(size) || uint32_t(size) - pixelOffset < rowBytes * 16)
        return false;

    // Filled locally and copied out at the end, so a rejected file leaves the caller's strip
    // unchanged.
    IconStrip s;
    s.count = width / 16;
    for (int row = 0; row < 16; row++) {
        // Bottom-up unless the height is negative.
        const int fileRow = height > 0 ? 15 - row : row;
        const uint8_t* r = data + pixelOffset + size_t(fileRow) * rowBytes;
        for (int x = 0; x < s.count * 16; x++) {
            const uint8_t byte = r[x / 2];
            // The high half is the left pixel: 0x3A gives 3 at an even x and 10 at the odd x after
            // it.
            const uint8_t v = (x & 1) ? (byte & 15) : (byte >> 4);
            s.pixels[x / 16][row][x % 16] = v;
        }
    }
    s.transparent = s.pixels[0][15][15];
    std::memset(s.keyColour, 0, sizeof s.keyColour);
    // Runs downwards so that the leftmost column wins when a pixel value occurs twice in the key
    // row.
    for (int i = 14; i >= 0; i--)
        s.keyColour[s.pixels[0][15][i]] = iconKey[i];
    for (int n = 0; n < s.count; n++) {
        IconInfo& info = s.info[n];
        // The box starts inverted, and an icon with only transparent pixels keeps it that way.
        info = IconInfo{s.transparent, s.transparent, 15, 15, -1, -1};
        bool haveA = false, haveB = false;
        // Row 15 and column 15 are left out, which keeps the first icon's key row from counting as
        // picture.
        for (int y = 0; y < 15; y++) {
            for (int x = 0; x < 15; x++) {
                const uint8_t v = s.pixels[n][y][x];
                if (v == s.transparent)
                    continue;
                if (!haveA) {
                    info.colourA = v;
                    haveA = true;
                } else if (!haveB && v != info.colourA) {
                    info.colourB = v;
                    haveB = true;
                }
                if (x < info.minX) info.minX = static_cast<int8_t>(x);
                if (y < info.minY) info.minY = static_cast<int8_t>(y);
                if (x > info.maxX) info.maxX = static_cast<int8_t>(x);
                if (y > info.maxY) info.maxY = static_cast<int8_t>(y);
            }
        }
        if (haveA && !haveB)
            info.colourB = info.colourA;
    }
    strip = s;
    return true;
}

const uint8_t* IconRow(int icon, int row)
{
    if (icon < 0 || icon >= kMaxIcons)
        icon = 0;
    if (row < 0 || row > 15)
        row = 0;
    return iconStrip.pixels[icon][row];
}

void LoadIconsFrom(const char* path)
{
    uint32_t size = 0;
    uint8_t* data = ReadWholeFile(path, &size);
    const bool ok = data && DecodeIconStrip(data, static_cast<int32_t>(size), iconStrip);
    FreeBlock(data);
    if (!ok)
        Fatal(3060);
}

void LoadIcons()
{
    // A decoded strip has at least one icon, so a positive count means loaded.
    if (iconStrip.count > 0)
        return;
    const MapString path = SharedDataFolder() + "icons.bmp";
    LoadIconsFrom(path.c_str());
}
