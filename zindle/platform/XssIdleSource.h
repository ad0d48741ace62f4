// Idle time from the X screen-saver extension of the display in $DISPLAY.
#pragma once

#include "zindle/platform/IdleSource.h"

struct _XDisplay;

class XssIdleSource : public IdleSource
{
public:
    // Null when there is no X display or it lacks the extension.
    static std::unique_ptr<XssIdleSource> open();
    ~XssIdleSource() override;

    bool idleMilliseconds(qint64 &milliseconds) override;

private:
    explicit XssIdleSource(_XDisplay *display) : m_display(display) {}

    _XDisplay *m_display;
};
