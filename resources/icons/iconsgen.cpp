// iconsgen ART BMP: turns the hand-drawn icon art (one character per pixel,
// 15 x 15 per icon) into the map's icon strip, a 4-bit bitmap of 16 rows with
// one 16-column cell per icon. Pixel value i (0..14) stands for the palette
// colour of key column i; 15 is transparent. The first icon's bottom row is
// the key: column i holds value i, column 15 the transparent value.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kCell = 16;
constexpr int kArt = 15;
constexpr int kTransparent = 15;
const char kCharacters[] = "#ogyOlrsbmcpwW+";  // values 0..14

// Colours of the bitmap's own palette (red, green, blue), for viewers of the
// file: the day colours of the key columns, and a grey for transparent.
const uint8_t kRgb[16][3] = {
    {0, 0, 0},       {240, 184, 0},   {0, 144, 0},     {255, 255, 0},
    {255, 128, 0},   {144, 240, 0},   {255, 0, 0},     {0, 140, 140},
    {64, 32, 255},   {240, 0, 200},   {0, 255, 255},   {32, 255, 32},
    {0, 0, 255},     {0, 0, 255},     {255, 255, 255}, {192, 192, 192},
};

int ValueOf(char c)
{
    if (c == '.')
        return kTransparent;
    for (int i = 0; kCharacters[i]; i++)
        if (kCharacters[i] == c)
            return i;
    return -1;
}

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: iconsgen ART BMP\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "iconsgen: cannot read " << argv[1] << "\n";
        return 1;
    }
    // icons[n][row][column]
    std::vector<std::vector<std::string>> icons;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        lineNumber++;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("icon ", 0) == 0) {
            const int n = std::stoi(line.substr(5));
            if (n != int(icons.size())) {
                std::cerr << "iconsgen: line " << lineNumber << ": icon " << n << " out of order\n";
                return 1;
            }
            icons.emplace_back();
            continue;
        }
        if (icons.empty() || icons.back().size() >= kArt || line.size() != kArt) {
            std::cerr << "iconsgen: line " << lineNumber << ": expected a row of 15 pixels\n";
            return 1;
        }
        for (char c : line) {
            if (ValueOf(c) < 0) {
                std::cerr << "iconsgen: line " << lineNumber << ": unknown pixel '" << c << "'\n";
                return 1;
            }
        }
        icons.back().push_back(line);
    }
    if (icons.empty() || icons.size() > 32) {
        std::cerr << "iconsgen: need 1 to 32 icons\n";
        return 1;
    }
    for (size_t n = 0; n < icons.size(); n++) {
        if (icons[n].size() != kArt) {
            std::cerr << "iconsgen: icon " << n << " has " << icons[n].size() << " rows\n";
            return 1;
        }
    }

    const int width = int(icons.size()) * kCell;
    std::vector<std::vector<uint8_t>> pixels(kCell, std::vector<uint8_t>(width, kTransparent));
    for (size_t n = 0; n < icons.size(); n++)
        for (int y = 0; y < kArt; y++)
            for (int x = 0; x < kArt; x++)
                pixels[y][n * kCell + x] = uint8_t(ValueOf(icons[n][y][x]));
    for (int i = 0; i < kArt; i++)
        pixels[kCell - 1][i] = uint8_t(i);
    pixels[kCell - 1][kCell - 1] = kTransparent;

    const uint32_t rowBytes = ((uint32_t(width) * 4 + 31) / 32) * 4;
    const uint32_t pixelOffset = 14 + 40 + 16 * 4;
    const uint32_t imageBytes = rowBytes * kCell;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, pixelOffset + imageBytes);
    Put32(out, 0);
    Put32(out, pixelOffset);
    Put32(out, 40);
    Put32(out, uint32_t(width));
    Put32(out, kCell);        // bottom-up rows
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, 0);            // no compression
    Put32(out, imageBytes);
    Put32(out, 2835);         // 72 dots per inch
    Put32(out, 2835);
    Put32(out, 16);
    Put32(out, 16);
    for (const auto& c : kRgb) {
        out.push_back(c[2]);
        out.push_back(c[1]);
        out.push_back(c[0]);
        out.push_back(0);
    }
    for (int y = kCell - 1; y >= 0; y--) {
        std::vector<uint8_t> row(rowBytes, 0);
        for (int x = 0; x < width; x++)
            row[x / 2] |= uint8_t((x & 1) ? pixels[y][x] : pixels[y][x] << 4);
        out.insert(out.end(), row.begin(), row.end());
    }

    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        if (!file) {
            std::cerr << "iconsgen: cannot write " << temporary << "\n";
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::cerr << "iconsgen: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
