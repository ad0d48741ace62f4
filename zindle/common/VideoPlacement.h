// Where a video picture goes in its item: the part of the picture to draw and the rectangle it
// fills, centred in the item.
#pragma once

#include <QRectF>
#include <QSize>
#include <QSizeF>

struct VideoPlacement
{
    QRectF source;
    QRectF target;
};

// cropped: cover most of the item, cutting from the picture's right or bottom edge; otherwise
// the whole picture, letter-boxed. An empty picture or item places nothing (empty rectangles):
// the fit divides by the picture's sides.
VideoPlacement placeVideo(const QSizeF &item, const QSize &picture, bool cropped);
