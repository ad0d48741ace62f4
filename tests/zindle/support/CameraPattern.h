// The media engine's synthetic camera picture as a window shows it: a grey field crossed by a
// white bar that moves with every picture.
#pragma once

#include <QImage>
#include <QRect>

namespace CameraPattern {

// The field covers most of the area and the bar at least a sliver of it: a transparent or
// empty area does not count.
bool covers(const QImage &picture, const QRect &area);
// The first column of the bar on the area's middle row; -1 when the row holds none.
int barColumn(const QImage &picture, const QRect &area);

// A camera whose bar moved this often sent a stream of pictures, not a few that froze.
constexpr int kMovesOfAStream = 10;

// Follows the bar through pictures of one area taken one after another: a camera whose pictures
// keep coming moves it, a frozen one leaves it in place.
class BarMoves
{
public:
    // Counts the picture when its area shows the camera with the bar elsewhere than in the last
    // such picture. The number of moves counted so far.
    int see(const QImage &picture, const QRect &area);

private:
    int m_column = -1;
    int m_moves = 0;
};

} // namespace CameraPattern
