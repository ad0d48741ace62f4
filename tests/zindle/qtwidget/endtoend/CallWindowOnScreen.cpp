#include "tests/zindle/qtwidget/endtoend/CallWindowOnScreen.h"

#include "tests/zindle/qtwidget/endtoend/ScreenPictures.h"
#include "tests/zindle/support/CameraPattern.h"

#include <QImage>
#include <QTest>

namespace CallWindowOnScreen {

namespace {

// The toolbar is centred 10 pixels below the top edge: six 32-pixel buttons 10 pixels apart
// inside 10 and 6 pixels of padding, share-screen first, hang-up last.
constexpr int kHangUpRightOfCentre = 105;
constexpr int kShareScreenRightOfCentre = -105;
constexpr int kToolbarMiddle = 32;
constexpr int kButtonSize = 32;
// The toolbar's height and its gap above; the small videos' row and its gap below.
constexpr int kAboveFocusedVideo = 60;
constexpr int kBelowFocusedVideo = 140;

// Most of the button's square is its red disc (its handset is white).
bool showsHangUpButton(Xdotool::Window window)
{
    const QImage picture = ScreenPictures::grab(window);
    const QRect button(hangUpButton(picture.size()) - QPoint(kButtonSize / 2, kButtonSize / 2),
                       QSize(kButtonSize, kButtonSize));
    int red = 0;
    for (int y = button.top(); y <= button.bottom(); ++y) {
        for (int x = button.left(); x <= button.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            red += qRed(pixel) > 200 && qGreen(pixel) < 140 && qBlue(pixel) < 140;
        }
    }
    return red * 2 >= button.width() * button.height();
}

// The toolbar shows while the mouse is over the window; the button is clicked once it is drawn.
bool clickToolbarButton(Xdotool::Window window, const QPoint &button, int timeoutMs)
{
    return Xdotool::moveMouse(window, button)
           && QTest::qWaitFor([&] { return showsHangUpButton(window); }, timeoutMs)
           && Xdotool::click(window, button);
}

} // namespace

QRect focusedVideoArea(const QSize &window)
{
    return QRect(0, kAboveFocusedVideo, window.width(), window.height() - kAboveFocusedVideo - kBelowFocusedVideo);
}

bool showsCameraPicture(Xdotool::Window window)
{
    return CameraPattern::covers(ScreenPictures::grab(window), focusedVideoArea(Xdotool::geometry(window).size()));
}

QPoint hangUpButton(const QSize &window)
{
    return QPoint(window.width() / 2 + kHangUpRightOfCentre, kToolbarMiddle);
}

QPoint shareScreenButton(const QSize &window)
{
    return QPoint(window.width() / 2 + kShareScreenRightOfCentre, kToolbarMiddle);
}

bool hangUp(Xdotool::Window window, int timeoutMs)
{
    return clickToolbarButton(window, hangUpButton(Xdotool::geometry(window).size()), timeoutMs);
}

bool openScreenShare(Xdotool::Window window, int timeoutMs)
{
    return clickToolbarButton(window, shareScreenButton(Xdotool::geometry(window).size()), timeoutMs);
}

} // namespace CallWindowOnScreen
