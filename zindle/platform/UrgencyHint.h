// The X11 urgency hint of a top-level window: the taskbar shows that the window wants the user
// until the hint is cleared. Does nothing without an X display.
#pragma once

void setUrgencyHint(unsigned long window, bool urgent);
