// The pictures a call's scene fetches: the two people and the sources that can be shared.
#include "zindle/common/ProfileImageProvider.h"
#include "zindle/common/ScreenShareImageProvider.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// A new QImage has undefined pixels, so it must be filled. With one flat colour, a single pixel is
// enough to tell which picture came back.
QImage filled(const QSize &size, Qt::GlobalColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(CallImageProvidersTest, ProfilePicturesAreScaledOnlyToAFullRequestedSize)
{
    const QImage own = filled({80, 60}, Qt::green);
    const QImage theirs = filled({30, 30}, Qt::blue);
    // The getters hold references to both images, which must outlive the provider.
    ProfileImageProvider provider([&] { return own; }, [&] { return theirs; });
    // Of these ids only "my_image.png" gives the own picture. Scaling keeps the proportions: 80x60
    // asked for at 40x40 becomes 40x30, and 30x30 at 60x90 grows to 60x60. A negative width or
    // height leaves the picture as it is.
    const struct {
        QString id;
        QSize requested;
        QSize returned;
        QRgb colour;
    } cases[] = {
        {"my_image.png", {80, 60}, {80, 60}, qRgb(0, 255, 0)},
        {"my_image.png", {-1, -1}, {80, 60}, qRgb(0, 255, 0)},
        {"my_image.png", {40, -1}, {80, 60}, qRgb(0, 255, 0)},
        {"my_image.png", {40, 40}, {40, 30}, qRgb(0, 255, 0)},
        {"1a2b", {60, 90}, {60, 60}, qRgb(0, 0, 255)},
        {"my_image", {-1, -1}, {30, 30}, qRgb(0, 0, 255)},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.id.toStdString());
        QSize size;
        const QImage image = provider.requestImage(row.id, &size, row.requested);
        EXPECT_EQ(image.size(), row.returned);
        EXPECT_EQ(image.pixel(0, 0), row.colour);
        // The reported size is that of the unscaled picture, so it stays 80x60 even when 40x30 is
        // returned.
        EXPECT_EQ(size, row.id == "my_image.png" ? own.size() : theirs.size());
    }
}

TEST(CallImageProvidersTest, ScreenPicturesAreFoundByTheirIndexInTheLastList)
{
    ScreenShareImageProvider provider;
    const QImage screen = filled({32, 18}, Qt::red);
    provider.setSources({QVariantMap{{"id", "0"}, {"title", "Screen"}, {"image", screen}},
                         QVariantMap{{"id", "7"}, {"title", "Editor"}, {"image", "not a picture"}}});
    QSize size;
    EXPECT_EQ(provider.requestImage("0", &size, {}), screen);
    EXPECT_EQ(size, QSize(32, 18));
    // "1" is in the list, but its image is text; the others are no index of the list.
    for (const QString &id : {"1", "2", "-1", "x", ""}) {
        EXPECT_TRUE(provider.requestImage(id, &size, {}).isNull()) << id.toStdString();
        // size still holds 32x18 from the request above, so the provider itself must reset it.
        EXPECT_EQ(size, QSize(0, 0)) << id.toStdString();
    }
    provider.setSources({});
    EXPECT_TRUE(provider.requestImage("0", &size, {}).isNull());
}

} // namespace
