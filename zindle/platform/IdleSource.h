// Milliseconds since the user last touched keyboard or mouse anywhere on the desktop.
#pragma once

#include <QtGlobal>

#include <memory>

class IdleSource
{
public:
    virtual ~IdleSource() = default;
    // False when the desktop could not answer; milliseconds is then left alone.
    virtual bool idleMilliseconds(qint64 &milliseconds) = 0;

    // The X screen-saver extension's idle time; on a desktop without one (Wayland), a source
    // that never reports idle and says so once in the log.
    static std::unique_ptr<IdleSource> forDesktop();
};
