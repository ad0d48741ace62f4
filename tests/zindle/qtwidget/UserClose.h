#pragma once

class QWidget;
class QWindow;

// Asks the window to close the way a window manager does when the user clicks its close
// button (WM_DELETE_WINDOW), so the window sees a spontaneous close event. Needs the xcb platform.
bool closeAsTheUser(QWidget *window);
bool closeAsTheUser(QWindow *window);
