// What the test's display shows: a window's picture, a button's icon found in it, and the build
// tree's test-output folder that keeps them.
#pragma once

#include "tests/zindle/qtwidget/endtoend/Xdotool.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

namespace ScreenPictures {

// The window as the display shows it (what lies over it included).
QImage grab(Xdotool::Window window);
// The colours differ by no more than video and scaling blur them.
bool near(QRgb a, QRgb b);
// The centre of the first place in the picture where the icon's opaque pixels are drawn as
// they are in the icon; null when it is nowhere.
QPoint findIcon(const QImage &picture, const QImage &icon);
// The build tree's test-output folder, made when missing.
QString outputFolder();
// Kept as <name>.png in the test-output folder.
bool keep(const QImage &picture, const QString &name);

} // namespace ScreenPictures
