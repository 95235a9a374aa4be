// Indexed images over the program's 8-bit pictures.
#include "platform/ui/picture.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstring>

static QVector<QRgb> ColourTable(const PictureData& picture)
{
    // Every byte value gets an entry, so that stray values show colour 0
    // instead of an undefined colour.
    const QRgb fallback = picture.colourCount > 0 && picture.colours ? picture.colours[0] : qRgb(0, 0, 0);
    QVector<QRgb> table(256, fallback);
    for (int32_t i = 0; i < std::min<int32_t>(picture.colourCount, 256); i++)
        table[i] = picture.colours[i];
    return table;
}

// An indexed image that shares the picture's memory (no copy).
static QImage IndexedImage(const PictureData& picture, int32_t x, int32_t y, int32_t w, int32_t h)
{
    QImage image(picture.pixels + size_t(y) * picture.stride + x, w, h, picture.stride, QImage::Format_Indexed8);
    image.setColorTable(ColourTable(picture));
    return image;
}

static bool Valid(const PictureData& picture)
{
    return picture.pixels && picture.width > 0 && picture.height > 0 && picture.stride >= picture.width;
}

void PaintPicture(QPainter& painter, const PictureData& picture, int scale, int32_t x, int32_t y, int32_t w,
                  int32_t h)
{
    if (!Valid(picture))
        return;
    scale = std::max(scale, 1);
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min(w, picture.width - x);
    h = std::min(h, picture.height - y);
    if (w <= 0 || h <= 0)
        return;
    if (scale == 1) {
        painter.drawImage(QPoint(x, y), IndexedImage(picture, x, y, w, h));
        return;
    }
    // Scaled: every pixel becomes a scale x scale block of its colour, written
    // straight into a true-colour image (much faster than letting the painter
    // convert and scale the indexed image).
    const QVector<QRgb> table = ColourTable(picture);
    static QImage block;
    if (block.width() < w * scale || block.height() < h * scale)
        block = QImage(std::max(w * scale, block.width()), std::max(h * scale, block.height()), QImage::Format_RGB32);
    for (int32_t row = 0; row < h; row++) {
        const uint8_t* src = picture.pixels + size_t(y + row) * picture.stride + x;
        QRgb* dst = reinterpret_cast<QRgb*>(block.scanLine(row * scale));
        for (int32_t col = 0; col < w; col++) {
            const QRgb c = table[src[col]];
            for (int k = 0; k < scale; k++)
                *dst++ = c;
        }
        for (int k = 1; k < scale; k++)
            std::memcpy(block.scanLine(row * scale + k), block.scanLine(row * scale), size_t(w) * scale * sizeof(QRgb));
    }
    painter.drawImage(QPoint(x * scale, y * scale), block, QRect(0, 0, w * scale, h * scale));
}

void PaintPicture(QPainter& painter, const PictureData& picture, int scale)
{
    PaintPicture(painter, picture, scale, 0, 0, picture.width, picture.height);
}

int PictureScaleFor(double devicePixelRatio)
{
    if (!(devicePixelRatio >= 1.0))
        return 1;
    return std::clamp(static_cast<int>(std::floor(devicePixelRatio + 0.25)), 1, 8);
}

bool SavePicturePng(const char* path, const PictureData& picture, int level)
{
    if (!path || !Valid(picture))
        return false;
    QImage image = IndexedImage(picture, 0, 0, picture.width, picture.height).copy();
    QVector<QRgb> table = ColourTable(picture);
    table.resize(std::clamp<int32_t>(picture.colourCount, 1, 256));
    // Values beyond the table would fall outside it: show them as colour 0.
    for (int32_t y = 0; y < image.height(); y++) {
        uchar* row = image.scanLine(y);
        for (int32_t x = 0; x < image.width(); x++)
            if (row[x] >= table.size())
                row[x] = 0;
    }
    image.setColorTable(table);
    QSaveFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Qt takes a quality of 0..100 for PNG and compresses at (100 - q) * 9 / 91.
    int quality = -1;
    if (level >= 0)
        quality = 100 - (std::min(level, 9) * 91 + 8) / 9;
    if (!image.save(&file, "PNG", quality))
        return false;
    return file.commit();
}
