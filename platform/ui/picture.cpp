// Indexed images over the program's 8-bit pictures.
#include "platform/ui/picture.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QVector>

#include <algorithm>
#include <cmath>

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
    const QImage image = IndexedImage(picture, x, y, w, h);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (scale == 1)
        painter.drawImage(QPoint(x, y), image);
    else
        painter.drawImage(QRect(x * scale, y * scale, w * scale, h * scale), image);
    painter.restore();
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

bool SavePicturePng(const char* path, const PictureData& picture)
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
    if (!image.save(&file, "PNG"))
        return false;
    return file.commit();
}
