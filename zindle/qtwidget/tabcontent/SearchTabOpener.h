// The window's side of searching: the one search tab in the window's stack of tabs, made on
// the first search and listed among the open conversations while it lives, loading each new
// search page once the service's session cookies are ready.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

class QStackedWidget;
class SearchResultsView;
class TabModel;
class ZinHttpApi;

class SearchTabOpener : public QObject
{
    Q_OBJECT

public:
    // tabs holds the search tab; tabModel lists it. tabs is also the parent.
    SearchTabOpener(QStackedWidget *tabs, TabModel *tabModel);

    // Shows the search tab with a spinner and loads url in it when api reports the cookies
    // ready (at once when its token is valid). Returns the tab.
    SearchResultsView *open(const QUrl &url, ZinHttpApi *api);
    // The search tab; null until the first search and after the user closed it.
    SearchResultsView *view() const { return m_view; }

private:
    SearchResultsView *createView();

    QStackedWidget *m_tabs;
    QPointer<TabModel> m_tabModel;
    QPointer<SearchResultsView> m_view;
};
