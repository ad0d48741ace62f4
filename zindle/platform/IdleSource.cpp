/*
 * Picks the idle-time source: the X screen-saver one when it opens, otherwise a fallback, so the
 * caller gets an object either way.
 */
#include "zindle/platform/IdleSource.h"

#include "zindle/platform/XssIdleSource.h"

#include <QtDebug>

namespace {

class NeverIdleSource : public IdleSource
{
public:
    bool idleMilliseconds(qint64 &milliseconds) override
    {
        if (!m_told) {
            qDebug() << "no idle time on this desktop; the user is never idle";
            m_told = true;
        }
        // Zero together with true reads as an active user, not as a failed query.
        milliseconds = 0;
        return true;
    }

private:
    bool m_told = false;
};

} // namespace

std::unique_ptr<IdleSource> IdleSource::forDesktop()
{
    if (std::unique_ptr<XssIdleSource> xss = XssIdleSource::open())
        return xss;
    return std::make_unique<NeverIdleSource>();
}
