/*
 * Holds back the load of searchUrl until onCookieReady, then sorts each clicked link by its
 * target. Whoever starts a load creates the spinner: the opener for a search, onLinkClicked for a
 * link on the same host.
 */
#include "zindle/qtwidget/tabcontent/SearchResultsView.h"

#include "zindle/common/Utils.h"

#include <QDebug>
#include <QMovie>
#include <QWebPage>

SearchResultsView::SearchResultsView(QWidget *parent)
    : WebView(parent)
{
    // Without delegation the page would follow links itself and linkClicked would not be emitted.
    page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(this, &QWebView::linkClicked, this, &SearchResultsView::onLinkClicked);
}

SearchResultsView::~SearchResultsView() = default;

void SearchResultsView::onCookieReady()
{
    qDebug() << "cookie ready";
    load(searchUrl);
}

void SearchResultsView::createSpinner()
{
    m_spinner = new QLabel(this);
    auto *movie = new QMovie(QStringLiteral(":/icons/spinner.gif"), QByteArray(), m_spinner);
    m_spinner->setMovie(movie);
    m_spinner->move(10, 10);
    m_spinner->setFixedSize(32, 32);
    m_spinner->show();
    m_spinner->raise();
    movie->start();
    qDebug() << "spinner movie valid" << movie->isValid() << "background" << movie->backgroundColor()
             << "format" << movie->format();
    // The guarded pointer turns null with the deletion. An older spinner still showing goes at the
    // same signal.
    connect(this, &QWebView::loadFinished, m_spinner.data(), &QObject::deleteLater);
}

void SearchResultsView::onLinkClicked(const QUrl &url)
{
    // Fragments are left out, so a jump to an anchor in the shown page does not reload it.
    if (url.toString(QUrl::RemoveFragment) == this->url().toString(QUrl::RemoveFragment)) {
        qDebug() << "ignoring link to self";
        return;
    }
    // The web host is host and port: another port is another web host.
    if (url.host(QUrl::FullyDecoded) == this->url().host(QUrl::FullyDecoded) && url.port() == this->url().port()) {
        createSpinner();
        qDebug() << "going to" << url;
        load(url);
        return;
    }
    // Only web and mail addresses leave for the desktop.
    Utils::encodedUrlString(url);
}
