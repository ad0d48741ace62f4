// A program's call window as the display shows it: where its focused video and its hang-up
// button lie (from the scene's layout), whether it shows a camera, and hanging up with the mouse.
#pragma once

#include "tests/zindle/qtwidget/endtoend/Xdotool.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace CallWindowOnScreen {

// The focused participant's video: below the toolbar, above the bottom row of small videos.
QRect focusedVideoArea(const QSize &window);
// The media engine's synthetic camera fills the focused video.
bool showsCameraPicture(Xdotool::Window window);
// The toolbar's hang-up button, in the window's coordinates.
QPoint hangUpButton(const QSize &window);
// The toolbar's first button, which opens the choice of a screen to share.
QPoint shareScreenButton(const QSize &window);
// Moves the mouse over the window, which shows the toolbar, and clicks its hang-up button once
// it is drawn; false when it never showed.
bool hangUp(Xdotool::Window window, int timeoutMs);
// As hangUp, with the share-screen button.
bool openScreenShare(Xdotool::Window window, int timeoutMs);

} // namespace CallWindowOnScreen
