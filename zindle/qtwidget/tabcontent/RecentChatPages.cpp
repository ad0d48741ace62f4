/*
 * Keeps a list ordered by last showing and trims its tail in one deferred pass, however many calls
 * asked for it.
 */
#include "zindle/qtwidget/tabcontent/RecentChatPages.h"

#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QTimer>

RecentChatPages &RecentChatPages::instance()
{
    static RecentChatPages pages;
    return pages;
}

void RecentChatPages::setLimit(int limit)
{
    m_limit = qMax(1, limit);
    scheduleTrim();
}

void RecentChatPages::pageShown(ZinWebView *view)
{
    m_views.removeOne(view);
    m_views.prepend(view);
    scheduleTrim();
}

void RecentChatPages::pageHidden()
{
    scheduleTrim();
}

void RecentChatPages::pageLoaded()
{
    scheduleTrim();
}

void RecentChatPages::forget(ZinWebView *view)
{
    m_views.removeOne(view);
}

void RecentChatPages::scheduleTrim()
{
    if (m_trimScheduled || m_views.size() <= m_limit)
        return;
    m_trimScheduled = true;
    QTimer::singleShot(0, [this] {
        m_trimScheduled = false;
        trim();
    });
}

void RecentChatPages::trim()
{
    for (int i = m_limit; i < m_views.size();) {
        // A page that refuses to go keeps its place and is asked again at the next trim; after a
        // removal the next view slides into i.
        if (m_views.at(i)->releasePage())
            m_views.removeAt(i);
        else
            ++i;
    }
}
