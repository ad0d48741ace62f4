/*
 * Opens a search popup over a tab and, once it is submitted, emits the matching search address and
 * closes it. A popup still open is only focused again.
 */
#include "zindle/qtwidget/tabcontent/TabSearch.h"

#include "zindle/qtwidget/tabcontent/SearchPageUrl.h"
#include "zindle/qtwidget/tabcontent/SearchPopup.h"
#include "zindle/qtwidget/tabcontent/TabContent.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QStyle>

TabSearch::TabSearch(TabContent *tab)
    : QObject(tab)
    , m_tab(tab)
{
}

void TabSearch::openSearch()
{
    // The popup goes into the tab's parent, since a child of the splitter would become another
    // pane.
    if (!m_popup && m_tab->parentWidget()) {
        m_popup = new SearchPopup(m_tab->parentWidget(), m_tab->nickCompleter());
        const int scrollBar = m_tab->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // With a view 800 wide, a popup of 200 and a scroll bar of 16, x is 576.
        m_popup->move(m_tab->webView()->width() - m_popup->sizeHint().width() - scrollBar - 8,
                      m_tab->toolbar()->height());
        connect(m_popup, &SearchPopup::clicked, this, &TabSearch::openSearchBrowser);
    }
    if (m_popup)
        m_popup->setFocus(Qt::ShortcutFocusReason);
}

void TabSearch::openSearchBrowser()
{
    if (!m_popup)
        return;
    emit openSearchView(searchPageUrl(m_tab->wwwHost(), m_popup->text(), m_tab->tabId()));
    m_popup->deleteLater();
}
