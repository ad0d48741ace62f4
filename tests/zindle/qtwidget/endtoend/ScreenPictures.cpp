/*
 * Grabs windows from the primary screen, searches the pictures for icons pixel by pixel and saves
 * them as PNG files. findIcon() relies on near() for each comparison, so a slightly blurred icon
 * is still found.
 */
#include "tests/zindle/qtwidget/endtoend/ScreenPictures.h"

#include "tests/support/TestPaths.h"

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
    // Each channel is compared alone: reds of 100 and 108 are near, 100 and 109 are not.
    return std::abs(qRed(a) - qRed(b)) <= kColourTolerance && std::abs(qGreen(a) - qGreen(b)) <= kColourTolerance
           && std::abs(qBlue(a) - qBlue(b)) <= kColourTolerance;
}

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
    // Without this, an icon with no opaque pixel would match at the very first place.
    if (opaque.isEmpty())
        return {};
    // The last place tried still holds the whole icon: 16 rows in a picture of 376 end at top 360.
    // An icon larger than the picture is never compared.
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

QString outputFolder()
{
    const QString folder = QString::fromStdString(test_paths::built("test-output"));
    QDir().mkpath(folder);
    return folder;
}

bool keep(const QImage &picture, const QString &name)
{
    return picture.save(outputFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace ScreenPictures
