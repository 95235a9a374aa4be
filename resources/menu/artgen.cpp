// artgen: the navigator's own artwork as 24-bit bitmaps.
//
//   artgen strip ART OUT.bmp    hand-drawn pictures (one character per pixel,
//                               16 x 16 each, "#" lines are comments) side by
//                               side in one strip; white is the transparent colour
//   artgen menu OUT.bmp         the quick menu picture: 240 x 320 with six
//                               touch rows of 43 pixels from y = 57, 102, 146,
//                               190, 233 and 277, each active from x = 64
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Two modes share one path: strip reads character art and menu draws fixed shapes, each filling an
// Image in memory that WriteBmp then turns into a 24-bit bitmap. Drawing goes through Image::Put,
// which clips, so shapes may overlap the edges, and later drawing covers earlier drawing. The
// bitmap is written under a temporary name and renamed at the end, so a failed write does not
// leave a half-written file under the output name. The exit status is 0 for success, 1 for a
// failed job and 2 for wrong arguments.
struct Rgb {
  uint8_t r, g, b;
};

// Row 0 is the top of the picture; pixel (x, y) lies at y * width + x.
struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Image(int w, int h, Rgb fill) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
  void Put(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < width && y < height)
      pixels[size_t(y) * size_t(width) + size_t(x)] = c;
  }
  // Half-open on both axes: x1 and y1 are not painted, so Fill(0, 0, 240, 56, c) covers rows 0 to
  // 55. An empty or reversed range paints nothing.
  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        Put(x, y, c);
  }
  // Paints the points whose squared distance from the centre is at most r * r, so the disc is 2r +
  // 1 pixels across: radius 16 around x = 32 reaches from 16 to 48.
  void Disc(int cx, int cy, int r, Rgb c) {
    for (int y = -r; y <= r; y++)
      for (int x = -r; x <= r; x++)
        if (x * x + y * y <= r * r)
          Put(cx + x, cy + y, c);
  }
};

// Bitmap header fields are little-endian, so the low byte goes first whatever the host's byte
// order.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

bool WriteBmp(const Image& image, const char* path) {
  // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes (15 +
  // 3) & ~3 = 16.
  const uint32_t rowBytes = (uint32_t(image.width) * 3 + 3) & ~3u;
  const uint32_t dataSize = rowBytes * uint32_t(image.height);
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  // The pixels start after a 14-byte file header and a 40-byte info header; 24-bit images need no
  // palette here.
  Put32(out, 54 + dataSize);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, uint32_t(image.width));
  Put32(out, uint32_t(image.height));  // bottom-up rows
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, dataSize);
  // Pixels per metre, about 72 per inch.
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  // The positive height in the header promises the bottom row first, so the image is walked
  // upwards.
  for (int y = image.height - 1; y >= 0; y--) {
    uint32_t n = 0;
    for (int x = 0; x < image.width; x++, n += 3) {
      const Rgb c = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
      // The format stores blue, green, red.
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
    }
    for (; n < rowBytes; n++)
      out.push_back(0);
  }
  const std::string tmp = std::string(path) + ".tmp";
  std::ofstream f(tmp, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  // Closed before the check, so an error while flushing the last bytes is seen too, and before the
  // rename. A file that could not be opened also fails here.
  f.close();
  if (!f)
    return false;
  return std::rename(tmp.c_str(), path) == 0;
}

// Returns false for an unknown character and leaves out untouched. The '.' gives white, the
// strip's transparent colour.
bool ColourOf(char c, Rgb& out) {
  switch (c) {
    case '.': out = {255, 255, 255}; return true;
    case 'k': out = {0, 0, 0}; return true;
    case 'b': out = {0, 0, 200}; return true;
    case 'c': out = {170, 220, 255}; return true;
    case 'r': out = {220, 0, 0}; return true;
    case 'g': out = {0, 150, 0}; return true;
    case 'y': out = {250, 220, 0}; return true;
    case 's': out = {150, 150, 150}; return true;
    case 'd': out = {80, 80, 80}; return true;
    case 'o': out = {240, 140, 0}; return true;
    default: return false;
  }
}

int Strip(const char* artPath, const char* outPath) {
  std::ifstream in(artPath);
  if (!in) {
    std::cerr << "artgen: cannot read " << artPath << "\n";
    return 1;
  }
  std::vector<std::string> rows;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    lineNo++;
    // Art saved with CR LF line ends would otherwise have rows of 17 characters.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Skipped before the length check, so blank lines may separate pictures. '#' is free for
    // comments because ColourOf knows no such pixel.
    if (line.empty() || line[0] == '#')
      continue;
    if (line.size() != 16) {
      std::cerr << artPath << ":" << lineNo << ": a picture row has 16 pixels\n";
      return 1;
    }
    rows.push_back(line);
  }
  // Only pixel rows are counted, so a missing row shows up as a total that 16 does not divide.
  if (rows.empty() || rows.size() % 16 != 0) {
    std::cerr << artPath << ": pictures have 16 rows\n";
    return 1;
  }
  const int count = int(rows.size() / 16);
  Image image(16 * count, 16, Rgb{255, 255, 255});
  for (int p = 0; p < count; p++)
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        Rgb c;
        // Pictures lie one below the other in rows but side by side in the image: row 3 of picture
        // 2 is rows[35], painted from column 32 on.
        if (!ColourOf(rows[size_t(p * 16 + y)][size_t(x)], c)) {
          std::cerr << artPath << ": unknown colour '" << rows[size_t(p * 16 + y)][size_t(x)] << "'\n";
          return 1;
        }
        image.Put(p * 16 + x, y, c);
      }
  if (!WriteBmp(image, outPath)) {
    std::cerr << "artgen: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}

// A 5 x 7 capital font, one string of 7 rows of 5 pixels per character.
struct Glyph {
  char c;
  const char* rows[7];
};
// Holds the characters Menu draws, apart from the space. New wording there may need new glyphs,
// since Text leaves a blank for a missing one.
const Glyph font[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
};

// Each character advances 6 * scale, five columns and a gap, whether or not it has a glyph; that
// is how a space works.
void Text(Image& image, int x, int y, const char* text, int scale, Rgb colour) {
  for (const char* p = text; *p; p++, x += 6 * scale) {
    for (const Glyph& g : font) {
      if (g.c != *p)
        continue;
      // Each font pixel becomes a square of scale x scale, so at scale 2 a capital is 10 x 14.
      for (int row = 0; row < 7; row++)
        for (int col = 0; col < 5; col++)
          if (g.rows[row][col] == '#')
            image.Fill(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, colour);
    }
  }
}

int Menu(const char* outPath) {
  Image image(240, 320, Rgb{255, 255, 255});
  // Title band.
  image.Fill(0, 0, 240, 56, Rgb{0, 60, 130});
  // Every second pixel gives a dotted line inside the band, so it has to follow the band's fill.
  for (int x = 0; x < 240; x += 2)
    image.Put(x, 54, Rgb{250, 220, 0});
  Text(image, 16, 14, "QUILLMERE", 3, Rgb{255, 255, 255});
  struct Row {
    int top;
    const char* text;
    Rgb mark;
  };
  const Row rows[6] = {
      {57, "FIND ROUTE", {0, 150, 0}},   {102, "FIND ADDRESS", {0, 90, 200}},
      {146, "SHOW MAP", {240, 140, 0}},  {190, "HELP", {120, 60, 180}},
      {233, "OPTIONS", {90, 90, 90}},    {277, "EXIT", {200, 0, 0}},
  };
  for (int i = 0; i < 6; i++) {
    const Row& r = rows[i];
    // A row reaches down to the next one's top, and the last to the picture's edge: the first
    // covers 57 to 101, the last 277 to 319.
    const int bottom = i + 1 < 6 ? rows[i + 1].top : 320;
    image.Fill(0, r.top, 240, bottom, i % 2 ? Rgb{255, 255, 210} : Rgb{225, 232, 255});
    image.Fill(0, bottom - 1, 240, bottom, Rgb{160, 160, 160});
    // The mark left of the touch area, and the row's word in it.
    const int cy = r.top + 21;
    // The dark disc goes first; the smaller coloured one on top leaves it as a rim two pixels
    // wide.
    image.Disc(32, cy, 16, Rgb{40, 40, 40});
    image.Disc(32, cy, 14, r.mark);
    image.Fill(64, r.top + 3, 66, bottom - 4, Rgb{160, 160, 160});
    // Capitals at scale 2 are 14 pixels high, so starting 7 above cy centres them. The longest
    // text, 12 characters of 12 pixels, ends before x = 220.
    Text(image, 76, cy - 7, r.text, 2, Rgb{0, 0, 0});
  }
  // Symbols in the marks: an arrow, a house, a fold of a map, "?", a grid, a cross.
  const Rgb w{255, 255, 255};
  // The symbols use absolute coordinates matched to the row centres (78, 123, 167, 211, 254, 298),
  // so moving a row in the table means moving its symbol here. They are drawn last, over the
  // discs.
  for (int k = 0; k < 8; k++) {
    image.Fill(22, 76 + k / 2, 36 + k / 2, 77 + k / 2, w);       // arrow shaft, widening head
    image.Fill(36 - k, 72 + k, 38 - k, 73 + k, w);
  }
  image.Fill(24, 124, 40, 132, w);                                // house
  // The roof widens from 1 pixel at y = 116 to 15 at y = 123, directly above the walls.
  for (int k = 0; k < 8; k++)
    image.Fill(32 - k, 116 + k, 33 + k, 117 + k, w);
  image.Fill(22, 160, 42, 174, w);                                // map
  image.Fill(28, 160, 29, 174, Rgb{240, 140, 0});
  image.Fill(35, 160, 36, 174, Rgb{240, 140, 0});
  Text(image, 27, 204, "?", 2, w);                                // help
  for (int k = 0; k < 3; k++)                                     // options
    image.Fill(23, 247 + k * 6, 41, 250 + k * 6, w);
  // Two diagonals of 3 x 3 squares run in opposite directions and cross in the middle.
  for (int k = 0; k < 14; k++) {                                  // exit
    image.Fill(25 + k, 291 + k, 28 + k, 294 + k, w);
    image.Fill(38 - k, 291 + k, 41 - k, 294 + k, w);
  }
  if (!WriteBmp(image, outPath)) {
    std::cerr << "artgen: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "strip") == 0)
    return Strip(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "menu") == 0)
    return Menu(argv[2]);
  std::cerr << "usage: artgen strip ART OUT.bmp | artgen menu OUT.bmp\n";
  return 2;
}
