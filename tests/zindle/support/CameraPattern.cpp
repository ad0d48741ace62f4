#include "tests/zindle/support/CameraPattern.h"

namespace CameraPattern {

namespace {

bool grey(QRgb pixel)
{
    // The camera's field is mid grey; the codec moves it a little.
    const int low = qMin(qRed(pixel), qMin(qGreen(pixel), qBlue(pixel)));
    const int high = qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel)));
    return qAlpha(pixel) == 255 && low >= 104 && high <= 152 && high - low <= 16;
}

bool white(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) >= 220 && qGreen(pixel) >= 220 && qBlue(pixel) >= 220;
}

} // namespace

bool covers(const QImage &picture, const QRect &area)
{
    const QRect inside = area.intersected(picture.rect());
    int samples = 0;
    int greys = 0;
    int whites = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += 4) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            const QRgb pixel = picture.pixel(x, y);
            ++samples;
            greys += grey(pixel);
            whites += white(pixel);
        }
    }
    // The field covers nearly all of it; the bar at least a sliver, wherever it is.
    return samples > 0 && greys * 10 >= samples * 7 && whites * 200 >= samples;
}

int barColumn(const QImage &picture, const QRect &area)
{
    const QRect inside = area.intersected(picture.rect());
    const int y = inside.center().y();
    for (int x = inside.left(); x <= inside.right(); ++x)
        if (white(picture.pixel(x, y)))
            return x;
    return -1;
}

int BarMoves::see(const QImage &picture, const QRect &area)
{
    const int column = covers(picture, area) ? barColumn(picture, area) : -1;
    if (column != -1 && column != m_column) {
        m_moves += m_column != -1;
        m_column = column;
    }
    return m_moves;
}

} // namespace CameraPattern
