// A tab's search: opens the search popup over the top right corner of the tab's chat page and,
// when it is submitted, asks for the search page of the typed text.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

class SearchPopup;
class TabContent;

class TabSearch : public QObject
{
    Q_OBJECT

public:
    // The tab is also the parent.
    explicit TabSearch(TabContent *tab);

    // Opens the popup, or gives the open one the focus again. Needs the tab to have a parent
    // widget, which holds the popup.
    void openSearch();
    // The open popup; null when none.
    SearchPopup *popup() const { return m_popup; }

signals:
    void openSearchView(const QUrl &searchUrl);

private:
    void openSearchBrowser();

    TabContent *m_tab;
    QPointer<SearchPopup> m_popup;
};
