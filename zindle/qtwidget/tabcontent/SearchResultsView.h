// The search tab: shows the service's web search page once the session cookies are ready,
// with a spinner while a page loads. Links to the page's own web host load in the tab; web
// and mail addresses elsewhere go to the desktop, anything else is dropped.
#pragma once

#include "zindle/qtwidget/tabcontent/WebView.h"

#include <QLabel>
#include <QPointer>
#include <QUrl>

class SearchResultsView : public WebView
{
    Q_OBJECT

public:
    explicit SearchResultsView(QWidget *parent = nullptr);
    ~SearchResultsView() override;

    // Loaded at the next onCookieReady; written before each search.
    QUrl searchUrl;

    // A turning spinner in the top left corner until the next load has finished.
    void createSpinner();
    // The newest spinner; null when none is showing.
    QLabel *spinner() const { return m_spinner; }

public slots:
    void onCookieReady();

private:
    void onLinkClicked(const QUrl &url);

    QPointer<QLabel> m_spinner;
};
