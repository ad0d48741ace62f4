#include "tests/zindle/qtwidget/endtoend/ScreenPictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>

namespace ScreenPictures {

// Video and scaling blur colours a little.
constexpr int kColourTolerance = 8;

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= kColourTolerance && std::abs(qGreen(a) - qGreen(b)) <= kColourTolerance
           && std::abs(qBlue(a) - qBlue(b)) <= kColourTolerance;
}

namespace {

bool grey(QRgb pixel)
{
    // The camera's field is mid grey; the codec moves it a little.
    const int low = qMin(qRed(pixel), qMin(qGreen(pixel), qBlue(pixel)));
    const int high = qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel)));
    return low >= 104 && high <= 152 && high - low <= 16;
}

bool white(QRgb pixel)
{
    return qRed(pixel) >= 220 && qGreen(pixel) >= 220 && qBlue(pixel) >= 220;
}

} // namespace

QImage grab(Xdotool::Window window)
{
    return QGuiApplication::primaryScreen()->grabWindow(WId(window)).toImage().convertToFormat(QImage::Format_RGB32);
}

QPoint findIcon(const QImage &picture, const QImage &icon)
{
    const QImage drawn = icon.convertToFormat(QImage::Format_ARGB32);
    QList<QPoint> opaque;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (qAlpha(drawn.pixel(x, y)) == 255)
                opaque << QPoint(x, y);
    if (opaque.isEmpty())
        return {};
    for (int top = 0; top + drawn.height() <= picture.height(); ++top) {
        for (int left = 0; left + drawn.width() <= picture.width(); ++left) {
            bool matches = true;
            for (const QPoint &point : qAsConst(opaque)) {
                if (!near(picture.pixel(left + point.x(), top + point.y()), drawn.pixel(point))) {
                    matches = false;
                    break;
                }
            }
            if (matches)
                return QPoint(left + drawn.width() / 2, top + drawn.height() / 2);
        }
    }
    return {};
}

bool showsCameraPattern(const QImage &picture, const QRect &area)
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

QString outputFolder()
{
    const QString folder = QStringLiteral(TEST_BINARY_DIR "/test-output");
    QDir().mkpath(folder);
    return folder;
}

bool keep(const QImage &picture, const QString &name)
{
    return picture.save(outputFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace ScreenPictures
