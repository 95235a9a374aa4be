// System-font text rendered by Qt into a grey mask and written into an
// 8-bit picture in one pixel value.
#include "platform/ui/textmask.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>

struct TextMaskFont {
  QFont font;
};

static bool HaveApplication() { return QGuiApplication::instance() != nullptr; }

// Text in the picture is drawn without smoothing: the 8-bit picture holds
// one colour per pixel, so half-covered pixels would only blur the letters.
static QFont Crisp(QFont f) {
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

TextMaskFont* TextMaskSystemFont() {
  static TextMaskFont* system = nullptr;
  if (!HaveApplication()) return nullptr;
  if (!system) system = new TextMaskFont{Crisp(QGuiApplication::font())};
  return system;
}

TextMaskFont* TextMaskCreateFont(int32_t size, int32_t style) {
  if (!HaveApplication()) return nullptr;
  QFont f = QGuiApplication::font();
  if (size > 0) f.setPixelSize(size);
  if (size < 0) return nullptr;
  if (style & 1) f.setWeight(QFont::Bold);
  f.setItalic((style & 2) != 0);
  f.setUnderline((style & 4) != 0);
  return new TextMaskFont{Crisp(f)};
}

void TextMaskDeleteFont(TextMaskFont* font) {
  if (font && font != TextMaskSystemFont()) delete font;
}

bool TextMaskGetMetrics(const TextMaskFont* font, TextMaskMetrics* m) {
  if (!font || !HaveApplication()) return false;
  QFontMetrics fm(font->font);
  m->ascent = fm.ascent();
  m->height = fm.ascent() + fm.descent();
  m->externalLeading = std::max(fm.leading(), 0);
  // Qt does not report the leading inside the height; the part of the
  // ascent above the capitals stands for it.
  m->internalLeading = std::max(fm.ascent() - fm.capHeight(), 0);
  m->averageWidth = fm.averageCharWidth();
  return true;
}

int32_t TextMaskWidth(const TextMaskFont* font, const char* text, int32_t length) {
  if (!font || !text || length <= 0 || !HaveApplication()) return 0;
  QFontMetrics fm(font->font);
  return fm.horizontalAdvance(QString::fromLatin1(text, length));
}

void TextMaskDraw(const TextMaskFont* font, const char* text, int32_t length, const TextMaskTarget& t,
                  int32_t x, int32_t y, uint8_t value) {
  if (!font || !text || length <= 0 || !t.pixels || !HaveApplication()) return;
  const int32_t left = std::max(t.clipLeft, 0), top = std::max(t.clipTop, 0);
  const int32_t right = std::min(t.clipRight, t.width), bottom = std::min(t.clipBottom, t.height);
  if (left >= right || top >= bottom) return;
  QString s = QString::fromLatin1(text, length);
  QFontMetrics fm(font->font);
  const int32_t w = fm.horizontalAdvance(s) + 2, h = fm.height() + 1;
  // Only the part of the text inside the clip is rendered.
  const int32_t x0 = std::max(x, left), y0 = std::max(y, top);
  const int32_t x1 = std::min(x + w, right), y1 = std::min(y + h, bottom);
  if (x0 >= x1 || y0 >= y1) return;
  QImage mask(x1 - x0, y1 - y0, QImage::Format_Grayscale8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setFont(font->font);
    p.setPen(Qt::white);
    p.drawText(QPoint(x - x0, y - y0 + fm.ascent()), s);
  }
  for (int32_t r = 0; r < y1 - y0; ++r) {
    const uchar* m = mask.constScanLine(r);
    uint8_t* row = t.pixels + size_t(y0 + r) * t.stride + x0;
    for (int32_t c = 0; c < x1 - x0; ++c)
      if (m[c] >= 128) row[c] = value;
  }
}
