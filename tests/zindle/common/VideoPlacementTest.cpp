// Where a picture lands in its video item, cropped or letter-boxed.
#include "zindle/common/VideoPlacement.h"

#include <QDebug>

#include <gtest/gtest.h>

namespace {

std::string text(const QRectF &rect)
{
    QString result;
    QDebug(&result).nospace() << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
    return result.toStdString();
}

TEST(VideoPlacementTest, CroppedOrLetterBoxedPicturesFillTheirPlace)
{
    const struct {
        QSizeF item;
        QSize picture;
        bool cropped;
        QRectF source;
        QRectF target;
    } cases[] = {
        // Same aspect: the whole picture fills the item exactly.
        {{160, 120}, {640, 480}, true, {0, 0, 640, 480}, {0, 0, 160, 120}},
        // Wide picture, square item: 175 pixels of vertical slack are more than may stay bare,
        // so the picture grows by 150 and loses its right edge.
        {{400, 400}, {640, 360}, true, {0, 0, 384, 360}, {0, 12.5, 400, 375}},
        {{400, 400}, {640, 360}, false, {0, 0, 640, 360}, {0, 87.5, 400, 225}},
        // Little slack: the item is covered and the picture's right edge cut.
        {{400, 300}, {640, 360}, true, {0, 0, 480, 360}, {0, 0, 400, 300}},
        // Tall picture, wide item: 370 pixels of horizontal slack; the bottom edge is cut.
        {{640, 360}, {480, 640}, true, {0, 0, 480, 480 * 360 / 420.0}, {110, 0, 420, 360}},
        {{640, 360}, {480, 640}, false, {0, 0, 480, 640}, {185, 0, 270, 360}},
        // The black picture of a stopped renderer in an item without geometry.
        {{640, 480}, {300, 300}, true, {0, 0, 300, 300 * 480 / 630.0}, {5, 0, 630, 480}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(text(QRectF(QPointF(), row.item)) + (row.cropped ? " cropped" : " whole"));
        const VideoPlacement placement = placeVideo(row.item, row.picture, row.cropped);
        EXPECT_EQ(text(placement.source), text(row.source));
        EXPECT_EQ(text(placement.target), text(row.target));
    }
}

TEST(VideoPlacementTest, NothingIsPlacedForAnEmptyPictureOrItem)
{
    const struct {
        QSizeF item;
        QSize picture;
    } cases[] = {{{400, 400}, {}}, {{400, 400}, {0, 360}}, {{400, 400}, {640, 0}}, {{0, 400}, {640, 360}}};
    for (const auto &row : cases) {
        for (bool cropped : {true, false}) {
            const VideoPlacement placement = placeVideo(row.item, row.picture, cropped);
            EXPECT_EQ(text(placement.target), "0,0 0x0");
            EXPECT_EQ(text(placement.source), "0,0 0x0");
        }
    }
}

} // namespace
