// Drives the windows of the test's X display from outside, as a person would: finding a
// program's windows, giving one the keyboard focus, typing, pressing keys and clicking.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

namespace Xdotool {

using Window = qulonglong;

// The visible windows of the process down to that depth below the root window: 1 for its
// top-level windows, 2 for those and their child windows (a tray icon lies deeper, in its host).
QList<Window> windows(qint64 processId, int depth);
// The window's size and position; a child window's position is only good for telling where it
// lies against its siblings. Empty once the window is gone.
QRect geometry(Window window);

bool focus(Window window);
// Above the other windows, where nothing covers what a click on it aims at.
bool raise(Window window);
bool type(const QString &text);
// Keys in xdotool's names, e.g. "Return" or "ctrl+shift+s".
bool key(const QString &keys);
// The key pressed, and released after that many milliseconds.
bool holdKey(const QString &key, int milliseconds);
// The mouse to the point, in the window's own coordinates.
bool moveMouse(Window window, const QPoint &point);
// A left click at the point, in the window's own coordinates.
bool click(Window window, const QPoint &point);

} // namespace Xdotool
