/*
 * Reuses one search view for every search and makes a new one when the guarded pointer has turned
 * null. The view gets its address first, and the api's cookieReady signal then makes it load.
 */
#include "zindle/qtwidget/tabcontent/SearchTabOpener.h"

#include "zindle/common/ZinHttpApi.h"
#include "zindle/common/roomnrostermodels/TabModel.h"
#include "zindle/qtwidget/tabcontent/SearchResultConversation.h"
#include "zindle/qtwidget/tabcontent/SearchResultsView.h"

#include <QStackedWidget>

SearchTabOpener::SearchTabOpener(QStackedWidget *tabs, TabModel *tabModel)
    : QObject(tabs)
    , m_tabs(tabs)
    , m_tabModel(tabModel)
{
}

SearchResultsView *SearchTabOpener::createView()
{
    auto *view = new SearchResultsView;
    view->setObjectName(SearchResultConversation::searchJid());
    m_tabs->addWidget(view);
    // The list entry goes with the tab.
    auto *conversation = new SearchResultConversation;
    conversation->setParent(view);
    if (m_tabModel)
        m_tabModel->addConversation(conversation);
    return view;
}

SearchResultsView *SearchTabOpener::open(const QUrl &url, ZinHttpApi *api)
{
    if (!m_view)
        m_view = createView();
    // Set before requestCookie, because cookieReady may come at once and the view then loads
    // whatever searchUrl holds.
    m_view->searchUrl = url;
    if (api) {
        // Repeated searches with the same api keep a single connection, so one signal starts one
        // load.
        connect(api, &ZinHttpApi::cookieReady, m_view.data(), &SearchResultsView::onCookieReady,
                Qt::UniqueConnection);
        api->requestCookie();
    }
    m_view->createSpinner();
    m_tabs->setCurrentWidget(m_view);
    return m_view;
}
