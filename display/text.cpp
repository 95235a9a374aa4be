// System-font text on the pictures, fitting, word wrapping and styled text.
#include "display/text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display/surface.h"
#include "platform/ui/textmask.h"

namespace {

// Measures, draws, shortens and wraps text with one current font that the picture functions share.
// pictureText offers these functions as a TextDevice, so the wrapping code reaches the picture
// through the same callbacks as any other surface. DrawStyledText makes one or two passes over the
// text; each pass splits it at the style codes and hands the pieces to WrapText, which carries x
// and y from one piece to the next.
struct CachedFont {
  int32_t size, style;
  TextMaskFont* font;
};
// The fonts made so far; those still held at the program's end go with it.
struct FontCache : std::vector<CachedFont> {
  ~FontCache() {
    for (const CachedFont& f : *this) TextMaskDeleteFont(f.font);
  }
};
FontCache fontCache;
// Null stands for the system font. Otherwise this points at a font owned by fontCache, so it must
// be reset whenever the cache is emptied.
TextMaskFont* currentFont = nullptr;

TextMaskFont* Current() { return currentFont ? currentFont : TextMaskSystemFont(); }

int32_t PictureMeasure(void*, const char* text, int32_t length) {
  return TextMaskWidth(Current(), text, length);
}

void PictureDraw(void*, const char* text, int32_t length, int32_t x, int32_t y, const TextClip& clip) {
  if (!surface.target) return;
  TextMaskTarget t{surface.target, surface.width, surface.height, surface.stride,
                   clip.left, clip.top, clip.right, clip.bottom};
  TextMaskDraw(Current(), text, length, t, x, y, PixelValue(surface.textColour));
}

void PictureSelectFont(void*, int32_t size, int32_t style) { SelectFont(size, style); }
void PictureSetColour(void*, int32_t colour) { SetTextColour(colour); }

TextClip WholePicture() { return TextClip{0, 0, surface.width, surface.height}; }

bool IsBreak(char c) { return c == ' ' || c == '-' || c == '/'; }

}  // namespace

TextDevice pictureText = {nullptr, PictureMeasure, PictureDraw, PictureSelectFont, PictureSetColour};

int32_t SystemLineHeight() {
  TextMaskMetrics m;
  if (!TextMaskGetMetrics(TextMaskSystemFont(), &m)) return 0;
  return m.height + m.externalLeading;
}

int32_t SystemInternalLeading() {
  TextMaskMetrics m;
  if (!TextMaskGetMetrics(TextMaskSystemFont(), &m)) return 0;
  return m.internalLeading;
}

void SelectFont(int32_t size, int32_t style) {
  // The system font never enters the cache, so ReleaseFonts does not delete it.
  if (size == 0 && style == 0) {
    currentFont = nullptr;
    return;
  }
  for (const CachedFont& f : fontCache)
    if (f.size == size && f.style == style) {
      currentFont = f.font;
      return;
    }
  TextMaskFont* font = TextMaskCreateFont(size, style);
  // A failure is not cached, so the next call with the same size and style tries again.
  if (!font) {
    currentFont = nullptr;  // the system font stands in
    return;
  }
  fontCache.push_back(CachedFont{size, style, font});
  currentFont = font;
}

void ReleaseFonts() {
  for (const CachedFont& f : fontCache) TextMaskDeleteFont(f.font);
  fontCache.clear();
  currentFont = nullptr;
}

void DrawText(const char* text, int32_t x, int32_t y) {
  TextMaskMetrics m{};
  TextMaskGetMetrics(Current(), &m);
  PictureDraw(nullptr, text, int32_t(std::strlen(text)), x, y - m.internalLeading / 2, WholePicture());
}

int32_t TextExtent(const char* text) { return TextMaskWidth(Current(), text, int32_t(std::strlen(text))); }

int32_t TextExtent(const char* text, int32_t length) { return TextMaskWidth(Current(), text, length); }

void DrawTextCentred(const char* text, int32_t x1, int32_t y, int32_t x2) {
  DrawText(text, x1 + (x2 - TextExtent(text) - x1) / 2, y);
}

void FitText(MapString& text, int32_t maxWidth) {
  int32_t n = text.Length();
  if (n < 1 || n > 249) return;
  if (TextExtent(text.c_str()) <= maxWidth) return;
  // The dots' width is set aside first. This can be negative, and then the loop stops at one
  // character.
  const int32_t room = maxWidth - TextExtent("...");
  while (n > 1 && TextExtent(text.c_str(), n) > room) --n;
  MapString cut = text.Left(n);
  cut += "...";
  text = cut;
}

void WrapText(const TextDevice& dc, const char* text, int32_t& x, int32_t& y, int32_t lineHeight,
              const TextClip& rect, bool draw) {
  const char* p = text;
  while (*p) {
    // Applies to measuring too, so text beyond the bottom of rect adds nothing to the measured
    // height.
    if (y >= rect.bottom) return;
    const int32_t n = int32_t(std::strlen(p));
    int32_t best = 0, bestWidth = 0, first = 0, firstWidth = 0;
    // Each round adds one word with its run of breaks and measures the whole prefix again, so best
    // ends as the longest prefix that fits. For "a-b c" the prefixes tried are 2, 4 and 5 bytes
    // long.
    for (int32_t e = 0; e < n;) {
      while (e < n && !IsBreak(p[e])) ++e;
      while (e < n && IsBreak(p[e])) ++e;
      const int32_t w = dc.measure(dc.context, p, e);
      if (first == 0) {
        first = e;
        firstWidth = w;
      }
      if (x + w > rect.right) break;
      best = e;
      bestWidth = w;
    }
    if (best > 0) {
      if (draw) dc.draw(dc.context, p, best, x, y, rect);
      x = std::min(x + bestWidth, rect.right);
      p += best;
      continue;
    }
    // Moving to a new line only when x is past the left edge prevents an endless loop: at the edge
    // the piece is drawn whatever its width, so p advances. Leading spaces occur only at the start
    // of the text passed in, for example after a style code.
    if (x > rect.left) {
      x = rect.left;
      y += lineHeight;
      while (*p == ' ') ++p;
      continue;
    }
    // A piece wider than the whole line is drawn anyway, clipped.
    if (draw) dc.draw(dc.context, p, first, x, y, rect);
    // Stopping at the right edge makes the following text start a new line.
    x = std::min(x + firstWidth, rect.right);
    p += first;
  }
}

namespace {
// One pass of the styled writer over the rectangle; returns the final y and
// the x where the last line ended.
int32_t StyledPass(const TextDevice& dc, const char* text, int32_t lineHeight, const TextClip& rect,
                   bool draw, int32_t* lastX) {
  // flush passes x and y by reference, so a style change in mid-line goes on where the last piece
  // ended.
  int32_t x = rect.left, y = rect.top;
  dc.setColour(dc.context, 1);
  dc.selectFont(dc.context, 0, 0);
  std::string piece;
  auto flush = [&]() {
    if (!piece.empty()) WrapText(dc, piece.c_str(), x, y, lineHeight, rect, draw);
    piece.clear();
  };
  for (const char* p = text; *p; ++p) {
    const uint8_t c = uint8_t(*p);
    if (c < 1 || c > 5) {
      piece += *p;
      continue;
    }
    // The pending text must go out before the switch, or it would be measured and drawn in the new
    // style.
    flush();
    // Entry 0 only fills the index. Code 5, for example, selects colour 3 with style 5, which is
    // bold (1) plus underline (4).
    static const struct {
      int32_t colour, style;
    } codes[6] = {{1, 0}, {1, 0}, {1, 0}, {1, 1}, {3, 1}, {3, 5}};
    dc.setColour(dc.context, codes[c].colour);
    dc.selectFont(dc.context, 0, codes[c].style);
  }
  flush();
  dc.selectFont(dc.context, 0, 0);
  if (lastX) *lastX = x;
  // A started last line counts as a full one; empty text adds no height.
  if (x > rect.left) y += lineHeight;
  return y;
}
}  // namespace

int32_t DrawStyledText(const TextDevice& dc, const char* text, int32_t lineHeight, const TextClip& rect,
                       int32_t mode) {
  if (mode == 3) return StyledPass(dc, text, lineHeight, rect, false, nullptr);
  if (mode == 2) {
    const int32_t used = StyledPass(dc, text, lineHeight, rect, false, nullptr) - rect.top;
    TextClip r = rect;
    // In a box 100 high, text 40 high starts 30 lower.
    r.top += (rect.bottom - rect.top - used) / 2;
    return StyledPass(dc, text, lineHeight, r, true, nullptr);
  }
  if (mode == 1) {
    int32_t lastX = rect.left;
    const int32_t end = StyledPass(dc, text, lineHeight, rect, false, &lastX);
    // Only a single line is centred: 60 wide in a box of 100, its left edge moves by 20. Longer
    // text is drawn from the left as in mode 0.
    if (end - rect.top == lineHeight) {
      TextClip r = rect;
      r.left += (rect.right - rect.left - (lastX - rect.left)) / 2;
      return StyledPass(dc, text, lineHeight, r, true, nullptr);
    }
  }
  return StyledPass(dc, text, lineHeight, rect, true, nullptr);
}
