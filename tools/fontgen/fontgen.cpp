// fontgen: derives the two label fonts of the map (7 and 11 pixels high,
// 155 glyphs each) from public-domain X11 bitmap fonts in PCF form (Debian's
// xfonts-base: 5x7 and 7x13B, ISO 8859-1) and writes them as C++ tables:
// width, upright glyph, glyph turned clockwise and glyph turned
// counter-clockwise. Glyph index 5 holds an ellipsis instead of "%".
//
//   fontgen [--dump] NORMAL.pcf[.gz] BOLD.pcf[.gz] OUT.cpp
//
// The output is committed as display/font_tables.cpp; the build target
// "fontgen_tables" regenerates it.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphs = 155;

struct PcfGlyph {
  int lsb = 0, rsb = 0, width = 0, ascent = 0, descent = 0;
  std::vector<uint32_t> rows;  // bit 31 = column lsb, one entry per row (ascent+descent)
};

struct PcfFont {
  int ascent = 0, descent = 0;
  std::vector<PcfGlyph> glyphs;
  std::vector<int> encoding;  // char code 0..255 -> glyph index or -1
};

std::vector<uint8_t> ReadAll(const char* path) {
  std::vector<uint8_t> data;
  gzFile f = gzopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "fontgen: cannot open %s\n", path);
    std::exit(1);
  }
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
  gzclose(f);
  return data;
}

struct Reader {
  const std::vector<uint8_t>& d;
  size_t pos;
  bool msb;
  uint32_t Byte() {
    if (pos >= d.size()) {
      std::fprintf(stderr, "fontgen: truncated font\n");
      std::exit(1);
    }
    return d[pos++];
  }
  uint32_t U32() {
    uint32_t b0 = Byte(), b1 = Byte(), b2 = Byte(), b3 = Byte();
    return msb ? (b0 << 24 | b1 << 16 | b2 << 8 | b3) : (b3 << 24 | b2 << 16 | b1 << 8 | b0);
  }
  int32_t I32() { return int32_t(U32()); }
  int16_t I16() {
    uint32_t b0 = Byte(), b1 = Byte();
    return int16_t(msb ? (b0 << 8 | b1) : (b1 << 8 | b0));
  }
};

PcfFont LoadPcf(const char* path) {
  std::vector<uint8_t> d = ReadAll(path);
  Reader hdr{d, 0, false};
  if (hdr.U32() != 0x70636601u) {
    std::fprintf(stderr, "fontgen: %s is not a PCF font\n", path);
    std::exit(1);
  }
  int tables = hdr.I32();
  struct Toc { uint32_t type, format, size, offset; };
  std::vector<Toc> toc(tables);
  for (auto& t : toc) {
    t.type = hdr.U32();
    t.format = hdr.U32();
    t.size = hdr.U32();
    t.offset = hdr.U32();
  }
  auto find = [&](uint32_t type) -> const Toc* {
    for (auto& t : toc)
      if (t.type == type) return &t;
    return nullptr;
  };
  const Toc* metrics = find(4);
  const Toc* bitmaps = find(8);
  const Toc* enc = find(32);
  const Toc* accel = find(256) ? find(256) : find(2);
  if (!metrics || !bitmaps || !enc || !accel) {
    std::fprintf(stderr, "fontgen: %s lacks a table\n", path);
    std::exit(1);
  }
  PcfFont font;
  {
    Reader r{d, accel->offset, false};
    uint32_t format = r.U32();
    r.msb = (format & 4) != 0;
    r.pos += 8;
    font.ascent = r.I32();
    font.descent = r.I32();
  }
  {
    Reader r{d, metrics->offset, false};
    uint32_t format = r.U32();
    r.msb = (format & 4) != 0;
    int count;
    if (format & 0x100) {
      count = r.I16();
      font.glyphs.resize(count);
      for (auto& g : font.glyphs) {
        g.lsb = int(r.Byte()) - 0x80;
        g.rsb = int(r.Byte()) - 0x80;
        g.width = int(r.Byte()) - 0x80;
        g.ascent = int(r.Byte()) - 0x80;
        g.descent = int(r.Byte()) - 0x80;
      }
    } else {
      count = r.I32();
      font.glyphs.resize(count);
      for (auto& g : font.glyphs) {
        g.lsb = r.I16();
        g.rsb = r.I16();
        g.width = r.I16();
        g.ascent = r.I16();
        g.descent = r.I16();
        r.I16();
      }
    }
  }
  {
    Reader r{d, bitmaps->offset, false};
    uint32_t format = r.U32();
    r.msb = (format & 4) != 0;
    bool bitMsb = (format & 8) != 0;
    int pad = 1 << (format & 3);
    int count = r.I32();
    std::vector<uint32_t> offsets(count);
    for (auto& o : offsets) o = r.U32();
    r.pos += 16;
    size_t base = r.pos;
    for (int i = 0; i < count && i < int(font.glyphs.size()); ++i) {
      PcfGlyph& g = font.glyphs[i];
      int w = g.rsb - g.lsb, h = g.ascent + g.descent;
      int stride = ((w + 7) / 8 + pad - 1) / pad * pad;
      for (int y = 0; y < h; ++y) {
        uint32_t row = 0;
        for (int x = 0; x < w && x < 32; ++x) {
          size_t at = base + offsets[i] + size_t(y) * stride + x / 8;
          if (at >= d.size()) break;
          int bit = bitMsb ? (d[at] >> (7 - x % 8)) & 1 : (d[at] >> (x % 8)) & 1;
          if (bit) row |= 0x80000000u >> x;
        }
        g.rows.push_back(row);
      }
    }
  }
  {
    Reader r{d, enc->offset, false};
    uint32_t format = r.U32();
    r.msb = (format & 4) != 0;
    int min2 = r.I16(), max2 = r.I16(), min1 = r.I16(), max1 = r.I16();
    r.I16();
    font.encoding.assign(256, -1);
    for (int b1 = min1; b1 <= max1; ++b1)
      for (int b2 = min2; b2 <= max2; ++b2) {
        int index = uint16_t(r.I16());
        int code = b1 * 256 + b2;
        if (code < 256 && index != 0xffff) font.encoding[code] = index;
      }
  }
  return font;
}

// One glyph of a label font as a box of h rows; bit 31 of each row is the
// leftmost pixel.
struct Glyph {
  int width = 0;
  std::vector<uint32_t> rows;
};

// Character that glyph index i shows: the inverse of the map from a byte to
// a glyph (index 91 is shared by "{" and the first accented capital; the
// accented capital wins because names use it).
int CodeOfIndex(int i) {
  if (i >= 91) return i + 101;
  return i + 32;
}

// Cuts glyph g of the font into the label font's box of h rows. Rows are
// counted from the top of the box; `top` is the font row (ascent counted
// downwards from the font's top) that becomes row 0. Ink that falls outside
// the box is squeezed in by moving the glyph (accents above capitals).
Glyph CutGlyph(const PcfFont& f, const PcfGlyph& g, int h, int top) {
  Glyph out;
  std::vector<uint32_t> rows(h, 0);
  // Ink rows of the glyph in font-box coordinates.
  int firstInk = 1000, lastInk = -1;
  uint32_t all = 0;
  for (size_t y = 0; y < g.rows.size(); ++y)
    if (g.rows[y]) {
      int fy = f.ascent - g.ascent + int(y);
      firstInk = std::min(firstInk, fy);
      lastInk = std::max(lastInk, fy);
      all |= g.rows[y];
    }
  if (lastInk < 0) return out;
  int left = 0;
  while (!(all & (0x80000000u >> left))) ++left;
  int right = 31;
  while (!(all & (0x80000000u >> right))) --right;
  out.width = right - left + 1;
  // The glyph's rows in font-box coordinates, from its first to its last ink row.
  std::vector<uint32_t> ink(lastInk - firstInk + 1, 0);
  for (size_t y = 0; y < g.rows.size(); ++y) {
    int fy = f.ascent - g.ascent + int(y);
    if (fy >= firstInk && fy <= lastInk) ink[fy - firstInk] = g.rows[y] << left;
  }
  // A glyph reaching above the box (an accent over a capital) first loses the
  // blank rows between accent and letter, keeping its bottom where it was;
  // what still does not fit is cut at the top.
  int bottom = lastInk - top;  // box row of the last ink row
  if (bottom >= h) bottom = h - 1;
  while (int(ink.size()) > bottom + 1) {
    size_t blank = 1;
    while (blank + 1 < ink.size() && ink[blank] != 0) ++blank;
    if (blank + 1 >= ink.size()) break;
    ink.erase(ink.begin() + blank);
  }
  for (int k = 0; k < int(ink.size()); ++k) {
    int by = bottom - (int(ink.size()) - 1 - k);
    if (by >= 0 && by < h) rows[by] = ink[k];
  }
  out.rows = rows;
  return out;
}

std::vector<Glyph> MakeFont(const PcfFont& f, int h, int top, int maxWidth, int spaceWidth) {
  std::vector<Glyph> glyphs(kGlyphs);
  for (int i = 0; i < kGlyphs; ++i) {
    int code = CodeOfIndex(i);
    int gi = f.encoding[code];
    Glyph g;
    if (gi >= 0 && gi < int(f.glyphs.size())) g = CutGlyph(f, f.glyphs[gi], h, top);
    if (g.rows.empty()) g.rows.assign(h, 0);
    if (g.width > maxWidth) g.width = maxWidth;
    glyphs[i] = g;
  }
  glyphs[0].width = spaceWidth;
  glyphs[0].rows.assign(h, 0);
  // Index 5: the ellipsis, three dots on the bottom row.
  Glyph& e = glyphs[5];
  e.rows.assign(h, 0);
  if (h == 7) {
    e.width = 5;
    e.rows[h - 1] = 0xA8000000u;  // X.X.X
  } else {
    e.width = 8;
    e.rows[h - 2] = e.rows[h - 1] = 0xDB000000u;  // XX.XX.XX
  }
  return glyphs;
}

void Dump(const std::vector<Glyph>& glyphs, int h) {
  for (int i = 0; i < kGlyphs; ++i) {
    std::printf("glyph %d (code %d) width %d\n", i, CodeOfIndex(i), glyphs[i].width);
    for (int y = 0; y < h; ++y) {
      std::string s;
      for (int x = 0; x < std::max(glyphs[i].width, 1); ++x)
        s += (glyphs[i].rows[y] & (0x80000000u >> x)) ? '#' : '.';
      std::printf("  %s\n", s.c_str());
    }
  }
}

bool Pixel(const Glyph& g, int row, int col) {
  return col < g.width && (g.rows[row] & (0x80000000u >> col));
}

void WriteFont(FILE* out, const char* prefix, const std::vector<Glyph>& glyphs, int h,
               int turnedRows) {
  bool bold = h > 8;
  const char* type = bold ? "uint16_t" : "uint8_t";
  int topBit = bold ? 15 : 7;
  std::fprintf(out, "const uint8_t %sWidth[%d] = {", prefix, kGlyphs);
  for (int i = 0; i < kGlyphs; ++i)
    std::fprintf(out, "%s%d,", i % 20 == 0 ? "\n    " : " ", glyphs[i].width);
  std::fprintf(out, "\n};\n\n");

  auto row = [&](const char* name, int rowsPer, auto bitsOf) {
    std::fprintf(out, "const %s %s%s[%d][%d] = {\n", type, prefix, name, kGlyphs, rowsPer);
    for (int i = 0; i < kGlyphs; ++i) {
      std::fprintf(out, "    {");
      for (int k = 0; k < rowsPer; ++k) {
        unsigned v = bitsOf(glyphs[i], k);
        std::fprintf(out, bold ? "0x%04X%s" : "0x%02X%s", v, k + 1 < rowsPer ? ", " : "");
      }
      std::fprintf(out, "},  // %d\n", i);
    }
    std::fprintf(out, "};\n\n");
  };
  row("Upright", h, [&](const Glyph& g, int k) {
    unsigned v = 0;
    for (int c = 0; c < g.width; ++c)
      if (Pixel(g, k, c)) v |= 1u << (topBit - c);
    return v;
  });
  // Clockwise: row k is column k read from the bottom row upwards.
  row("Clockwise", turnedRows, [&](const Glyph& g, int k) {
    unsigned v = 0;
    if (k >= g.width) return v;
    for (int j = 0; j < h; ++j)
      if (Pixel(g, h - 1 - j, k)) v |= 1u << (topBit - j);
    return v;
  });
  // Counter-clockwise, bottom-aligned: row (rows-1-k) is column k read from
  // the top down.
  row("Anticlockwise", turnedRows, [&](const Glyph& g, int r) {
    unsigned v = 0;
    int k = turnedRows - 1 - r;
    if (k >= g.width) return v;
    for (int j = 0; j < h; ++j)
      if (Pixel(g, j, k)) v |= 1u << (topBit - j);
    return v;
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool dump = false;
  int a = 1;
  if (a < argc && std::strcmp(argv[a], "--dump") == 0) {
    dump = true;
    ++a;
  }
  if (argc - a != 3) {
    std::fprintf(stderr, "usage: fontgen [--dump] NORMAL.pcf[.gz] BOLD.pcf[.gz] OUT.cpp\n");
    return 2;
  }
  PcfFont normal = LoadPcf(argv[a]);
  PcfFont bold = LoadPcf(argv[a + 1]);
  // 5x7: ascent 6, descent 1, seven rows as they stand. 7x13B: ascent 11,
  // descent 2; the two top rows (accents only) are dropped.
  std::vector<Glyph> n = MakeFont(normal, 7, 0, 5, 2);
  std::vector<Glyph> b = MakeFont(bold, 11, bold.ascent + bold.descent - 11, 11, 3);
  if (dump) {
    Dump(n, 7);
    Dump(b, 11);
  }
  FILE* out = std::fopen(argv[a + 2], "w");
  if (!out) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", argv[a + 2]);
    return 1;
  }
  std::fprintf(out,
               "// Label fonts of the map: generated by tools/fontgen from the X11 misc\n"
               "// bitmap fonts 5x7 and 7x13B (public domain). Do not edit by hand.\n"
               "#include \"display/font.h\"\n\n");
  WriteFont(out, "kNormalFont", n, 7, 5);
  WriteFont(out, "kBoldFont", b, 11, 11);
  std::fclose(out);
  return 0;
}
