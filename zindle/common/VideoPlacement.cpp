#include "zindle/common/VideoPlacement.h"

namespace {

// A cropped picture may still leave this much of the item bare on one side rather than cut
// more of the picture away.
constexpr qreal kCropSlack = 150;

} // namespace

VideoPlacement placeVideo(const QSizeF &item, const QSize &picture, bool cropped)
{
    if (picture.isEmpty() || item.isEmpty())
        return {};
    const qreal width = item.width();
    const qreal height = item.height();
    const qreal pictureWidth = picture.width();
    const qreal pictureHeight = picture.height();

    QSizeF fitted(width, pictureHeight * width / pictureWidth);
    if (fitted.height() > height)
        fitted = QSizeF(pictureWidth * height / pictureHeight, height);

    QSizeF wanted = fitted;
    if (cropped) {
        if (width - fitted.width() > kCropSlack)
            wanted = QSizeF(fitted.width() + kCropSlack, fitted.height());
        else if (height - fitted.height() > kCropSlack)
            wanted = QSizeF(fitted.width(), fitted.height() + kCropSlack);
        else
            wanted = item;
    }
    const QSizeF drawn = QSizeF(picture).scaled(wanted, Qt::KeepAspectRatioByExpanding).boundedTo(item);

    QRectF source(QPointF(0, 0), QSizeF(picture));
    if (cropped) {
        const qreal pictureRatio = pictureWidth / pictureHeight;
        const qreal drawnRatio = drawn.width() / drawn.height();
        if (pictureRatio > drawnRatio)
            source.setWidth(pictureHeight * drawnRatio);
        else if (pictureRatio < drawnRatio)
            source.setHeight(pictureWidth / drawnRatio);
    }
    const QRectF target(QPointF((width - drawn.width()) / 2, (height - drawn.height()) / 2), drawn);
    return {source, target};
}
