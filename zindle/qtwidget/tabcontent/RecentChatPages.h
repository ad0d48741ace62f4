// Keeps the chat pages of only the few conversation widgets shown last. A web page costs
// far more than the blocks it shows, so the page of a widget that fell out of that set is
// dropped while the widget is hidden; the widget builds it again from its blocks when shown.
#pragma once

#include <QList>

class ZinWebView;

class RecentChatPages
{
public:
    static constexpr int defaultLimit = 5;

    static RecentChatPages &instance();

    // How many pages stay loaded; pages still shown stay even beyond it.
    int limit() const { return m_limit; }
    void setLimit(int limit);

    // The widget's page is shown: it becomes the most recent one.
    void pageShown(ZinWebView *view);
    // A widget was hidden: the pages beyond the limit go soon after.
    void pageHidden();
    // A page finished loading: one passed over while it loaded may go now.
    void pageLoaded();
    void forget(ZinWebView *view);

private:
    RecentChatPages() = default;
    // Deferred to the event loop, so that a tab switch has hidden the old tab first.
    void scheduleTrim();
    void trim();

    int m_limit = defaultLimit;
    // Most recently shown first.
    QList<ZinWebView *> m_views;
    bool m_trimScheduled = false;
};
